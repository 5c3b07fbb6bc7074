#include "engine/FlangerEffect.h"

#include "engine/EffectClock.h"

#include <algorithm>

namespace ovrex
{

void FlangerEffect::prepare (double rate)
{
    sampleRate = rate;
    line.prepare (sampleRate, 0.012);
    lfo.reset (sampleRate, 0.005);
    lfo.setCurrentAndTargetValue (0.0f);
}

void FlangerEffect::processRun (float* left, float* right, int count, const Settings& settings, const float* mixes,
                                const float* glided, int stride) noexcept
{
    jassert (line.getLength() >= 2);
    const float amount = settings.amount;
    const float sweep = 0.004f * amount + 0.001f;
    const auto rate = (float) sampleRate;
    float delays[DelayLine::maxRun];
    for (int i = 0; i < count; ++i)
        delays[i] = rate * (sweep * (0.5f + 0.5f * glided[i * stride]) + 0.0005f);

    DelayLine::RunPositions positions;
    line.positionsOver (delays, count, positions);
    const float feedback = std::clamp (settings.feedbackPercent * 0.01f, 0.0f, 1.5f);

    for (int i = 0; i < count; ++i)
    {
        const auto wet = line.readAt (positions, i);
        float* const frame = line.frameAt (positions, i);
        frame[0] = std::clamp (left[i] + amount * wet.left * 0.62f * feedback, -1.5f, 1.5f);
        frame[1] = std::clamp (right[i] + amount * wet.right * 0.62f * feedback, -1.5f, 1.5f);
        left[i] = blend (left[i], 0.65f * (left[i] + wet.left), mixes[i]);
        right[i] = blend (right[i], 0.65f * (right[i] + wet.right), mixes[i]);
    }

    line.advanceOver (count);
}

void FlangerEffect::reset() noexcept
{
    line.clear();
    lfo.setCurrentAndTargetValue (0.0f);
}

} // namespace ovrex

#include "engine/VibratoEffect.h"

#include "core/JuceCompat.h"
#include "engine/EffectClock.h"

#include <algorithm>

namespace ovrex
{

void VibratoEffect::prepare (double rate)
{
    sampleRate = rate;
    line.prepare (sampleRate, 0.02);
    lfo.reset (sampleRate, 0.005);
    lfo.setCurrentAndTargetValue (0.0f);
}

void VibratoEffect::reset() noexcept
{
    line.clear();
    lfo.setCurrentAndTargetValue (0.0f);
}

void VibratoEffect::process (float& left, float& right, float rateHz, float depth, float mix, const EffectClock& clock, double phase) noexcept
{
    setRampTarget (lfo, EffectClock::sine (phase, cycles.get (clock, std::clamp (rateHz, 0.1f, 10.0f))));
    const float s = lfo.getNextValue();

    float wetLeft = 0.0f;
    float wetRight = 0.0f;
    line.write (0, left);
    if (line.getLength() >= 2)
    {
        const float delay = std::clamp ((float) sampleRate * (depth * s * 0.0025f + 0.0045f),
                                        1.0f, (float) (line.getLength() - 2));
        const auto wet = line.tapBoth (delay);
        wetLeft = wet.left;
        wetRight = wet.right;
    }
    line.write (1, right);
    line.advance();

    left = blend (left, wetLeft, mix);
    right = blend (right, wetRight, mix);
}

} // namespace ovrex

#pragma once

#include "core/JuceCompat.h"
#include "engine/DelayLine.h"
#include "engine/EffectClock.h"
#include "engine/EngineMath.h"

#include <algorithm>

namespace ovrex
{

// A short swept delay (0.5 ms up to 1.5 ms + 4 ms x amount) with feedback,
// summed with the dry signal.
class FlangerEffect
{
public:
    void prepare (double sampleRate);
    void reset() noexcept;

    // The LFO's rate in Hz; amount: 0..1, ratePercent: the advanced ramp.
    static float lfoRate (float amount, float ratePercent) noexcept
    {
        return (0.8f * amount + 0.08f) * std::clamp (ratePercent * 0.01f, 0.25f, 4.0f);
    }

    // amount: 0..1; feedbackPercent: the advanced ramp; mix: the slot's mix,
    // Follow applied; lfoSine: the effect clock's sine of the LFO at lfoRate
    // on this sample.
    void process (float& left, float& right, float amount, float feedbackPercent, float mix, float lfoSine) noexcept;

    // The same with the LFO worked out at the clock phase.
    void process (float& left, float& right, float amount, float ratePercent, float feedbackPercent,
                  float mix, const EffectClock& clock, double phase) noexcept
    {
        process (left, right, amount, feedbackPercent, mix, clock.lfo (phase, lfoRate (amount, ratePercent)));
    }

    const DelayLine& getLine() const noexcept { return line; }

private:
    double sampleRate = 44100.0;
    DelayLine line;
    Ramp lfo;
};

// Inline: the chain runs it on every sample.
inline void FlangerEffect::process (float& left, float& right, float amount, float feedbackPercent, float mix, float lfoSine) noexcept
{
    const float s = lfo.nextTowards (lfoSine);

    const bool readable = line.getLength() >= 2;
    const float delay = std::clamp ((float) sampleRate * ((0.004f * amount + 0.001f) * (0.5f + 0.5f * s) + 0.0005f),
                                    1.0f, std::max (1.0f, (float) (line.getLength() - 2)));
    const float feedback = std::clamp (feedbackPercent * 0.01f, 0.0f, 1.5f);

    // Both taps before the writes: the left write does not touch the right
    // channel, so this reads what tapping between the writes would.
    const auto wet = readable ? line.tapBoth (delay) : DelayLine::Pair { 0.0f, 0.0f };
    const float wetLeft = wet.left;
    const float wetRight = wet.right;
    line.write (0, std::clamp (left + amount * wetLeft * 0.62f * feedback, -1.5f, 1.5f));
    line.write (1, std::clamp (right + amount * wetRight * 0.62f * feedback, -1.5f, 1.5f));
    line.advance();

    left = blend (left, 0.65f * (left + wetLeft), mix);
    right = blend (right, 0.65f * (right + wetRight), mix);
}

} // namespace ovrex

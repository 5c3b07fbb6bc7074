#pragma once

#include "core/JuceCompat.h"
#include "engine/EffectClock.h"
#include "engine/EngineMath.h"

#include <algorithm>

namespace ovrex
{

// Level modulation between 1 and 1 - 0.8 x depth.
class TremoloEffect
{
public:
    void prepare (double sampleRate) noexcept;
    void reset() noexcept;

    // The LFO's rate in Hz for the slot's amount.
    static float lfoRate (float rateHz) noexcept { return std::clamp (rateHz, 0.1f, 12.0f); }

    // depth: 0..1 (the depth ramp x 0.01, Follow applied); lfoSine: the
    // effect clock's sine of the LFO at lfoRate on this sample.
    void process (float& left, float& right, float depth, float mix, float lfoSine) noexcept;

    // The same with the LFO worked out at the clock phase; rateHz: the slot's amount.
    void process (float& left, float& right, float rateHz, float depth, float mix, const EffectClock& clock, double phase) noexcept
    {
        process (left, right, depth, mix, clock.lfo (phase, lfoRate (rateHz)));
    }

private:
    Ramp lfo;
};

// Inline: the chain runs it on every sample.
inline void TremoloEffect::process (float& left, float& right, float depth, float mix, float lfoSine) noexcept
{
    const float s = lfo.nextTowards (lfoSine);
    const float gain = 1.0f + depth * ((0.5f + 0.5f * s) * 0.8f + 0.2f - 1.0f);
    left = blend (left, gain * left, mix);
    right = blend (right, gain * right, mix);
}

} // namespace ovrex

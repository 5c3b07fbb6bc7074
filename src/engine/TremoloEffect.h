#pragma once

#include "engine/EffectClock.h"
#include "engine/EngineMath.h"
#include "engine/Ramp.h"

#include <algorithm>

namespace ovrex
{

// Level modulation between 1 and 1 - 0.8 x depth.
class TremoloEffect
{
public:
    void prepare (double sampleRate) noexcept;
    void reset() noexcept;

    // What the tremolo runs with on one sample.
    struct Settings
    {
        float rateHz = 0.0f; // the slot's amount: sets the LFO
        float depth = 0.0f;  // 0..1 (the depth ramp x 0.01, Follow applied)
        float mix = 0.0f;    // the slot's mix
    };

    // The LFO's rate in Hz for the slot's amount.
    static float lfoRate (float rateHz) noexcept { return std::clamp (rateHz, 0.1f, 12.0f); }

    // lfoSine: the effect clock's sine of the LFO at lfoRate (rateHz) on
    // this sample, which stands in for the rate.
    void process (float& left, float& right, const Settings& settings, float lfoSine) noexcept;

    // process() on the LFO's value after its ramp took lfoSine, worked out
    // beforehand (the rack glides the LFOs of a run at once).
    void processGlided (float& left, float& right, const Settings& settings, float s) noexcept;

    // processGlided on count successive samples, with the same results:
    // sample i at depths[i] and the LFO's value glided[i x stride].
    static void processRun (float* left, float* right, int count, const float* depths, float mix, const float* glided,
                            int stride) noexcept;

    // The ramp that glides the LFO's sine, for a caller that steps it itself.
    Ramp& getLfoRamp() noexcept { return lfo; }

    // The same with the LFO worked out at the clock phase.
    void process (float& left, float& right, const Settings& settings, const EffectClock& clock, double phase) noexcept
    {
        process (left, right, settings, clock.lfo (phase, lfoRate (settings.rateHz)));
    }

private:
    static float gainOf (float depth, float s) noexcept { return 1.0f + depth * ((0.5f + 0.5f * s) * 0.8f + 0.2f - 1.0f); }

    Ramp lfo;
};

// Inline: the chain runs it on every sample.
inline void TremoloEffect::process (float& left, float& right, const Settings& settings, float lfoSine) noexcept
{
    processGlided (left, right, settings, lfo.chaseTowards (lfoSine));
}

inline void TremoloEffect::processGlided (float& left, float& right, const Settings& settings, float s) noexcept
{
    const float mix = settings.mix;
    const float gain = gainOf (settings.depth, s);
    left = blend (left, gain * left, mix);
    right = blend (right, gain * right, mix);
}

} // namespace ovrex

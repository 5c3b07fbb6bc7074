#pragma once

#include "engine/DelayLine.h"
#include "engine/EffectClock.h"
#include "engine/EngineMath.h"
#include "engine/Ramp.h"

#include <algorithm>

namespace ovrex
{

// Pitch wobble: a 4.5 ms delay swung by +-2.5 ms x depth with the LFO.
class VibratoEffect
{
public:
    void prepare (double sampleRate);
    void reset() noexcept;

    // What the vibrato runs with on one sample.
    struct Settings
    {
        float rateHz = 0.0f; // the slot's amount: sets the LFO
        float depth = 0.0f;  // 0..2 (the depth ramp x 0.01, Follow applied)
        float mix = 0.0f;    // the slot's mix
    };

    // The LFO's rate in Hz for the slot's amount.
    static float lfoRate (float rateHz) noexcept { return std::clamp (rateHz, 0.1f, 10.0f); }

    // lfoSine: the effect clock's sine of the LFO at lfoRate (rateHz) on
    // this sample, which stands in for the rate.
    void process (float& left, float& right, const Settings& settings, float lfoSine) noexcept;

    // process() on the LFO's value after its ramp took lfoSine, worked out
    // beforehand (the rack glides the LFOs of a run at once).
    void processGlided (float& left, float& right, const Settings& settings, float s) noexcept;

    // processGlided on count (at most DelayLine::maxRun) successive
    // samples, with the same results: sample i at depths[i] and the LFO's
    // value glided[i x stride]; the reads and writes worked out for the run
    // at once.
    void processRun (float* left, float* right, int count, const float* depths, float mix, const float* glided, int stride) noexcept;

    // The ramp that glides the LFO's sine, for a caller that steps it itself.
    Ramp& getLfoRamp() noexcept { return lfo; }

    // The same with the LFO worked out at the clock phase.
    void process (float& left, float& right, const Settings& settings, const EffectClock& clock, double phase) noexcept
    {
        process (left, right, settings, clock.lfo (phase, lfoRate (settings.rateHz)));
    }

    const DelayLine& getLine() const noexcept { return line; }

private:
    double sampleRate = 44100.0;
    DelayLine line;
    Ramp lfo;
};

// Inline: the chain runs it on every sample.
inline void VibratoEffect::process (float& left, float& right, const Settings& settings, float lfoSine) noexcept
{
    processGlided (left, right, settings, lfo.glideTowards (lfoSine));
}

inline void VibratoEffect::processGlided (float& left, float& right, const Settings& settings, float s) noexcept
{
    const float depth = settings.depth;
    const float mix = settings.mix;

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

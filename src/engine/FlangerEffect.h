#pragma once

#include "engine/DelayLine.h"
#include "engine/EffectClock.h"
#include "engine/EngineMath.h"
#include "engine/Ramp.h"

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

    // What the flanger runs with on one sample.
    struct Settings
    {
        float amount = 0.0f;          // 0..1
        float ratePercent = 0.0f;     // the advanced ramp: sets the LFO with the amount
        float feedbackPercent = 0.0f; // the advanced ramp
        float mix = 0.0f;             // the slot's mix, Follow applied
    };

    // The LFO's rate in Hz; amount: 0..1, ratePercent: the advanced ramp.
    static float lfoRate (float amount, float ratePercent) noexcept
    {
        return (0.8f * amount + 0.08f) * std::clamp (ratePercent * 0.01f, 0.25f, 4.0f);
    }

    // lfoSine: the effect clock's sine of the LFO at lfoRate (amount,
    // ratePercent) on this sample, which stands in for the rate.
    void process (float& left, float& right, const Settings& settings, float lfoSine) noexcept;

    // process() on the LFO's value after its ramp took lfoSine, worked out
    // beforehand (the rack glides the LFOs of a run at once).
    void processGlided (float& left, float& right, const Settings& settings, float s) noexcept;

    // processGlided on count (at most DelayLine::maxRun) successive
    // samples, with the same results: settings' mix is mixes[i] on sample i
    // and the LFO's value glided[i x stride]; the reads and writes worked
    // out for the run at once.
    void processRun (float* left, float* right, int count, const Settings& settings, const float* mixes, const float* glided,
                     int stride) noexcept;

    // The ramp that glides the LFO's sine, for a caller that steps it itself.
    Ramp& getLfoRamp() noexcept { return lfo; }

    // The same with the LFO worked out at the clock phase.
    void process (float& left, float& right, const Settings& settings, const EffectClock& clock, double phase) noexcept
    {
        process (left, right, settings, clock.lfo (phase, lfoRate (settings.amount, settings.ratePercent)));
    }

    const DelayLine& getLine() const noexcept { return line; }

private:
    double sampleRate = 44100.0;
    DelayLine line;
    Ramp lfo;
};

// Inline: the chain runs it on every sample.
inline void FlangerEffect::process (float& left, float& right, const Settings& settings, float lfoSine) noexcept
{
    processGlided (left, right, settings, lfo.glideTowards (lfoSine));
}

inline void FlangerEffect::processGlided (float& left, float& right, const Settings& settings, float s) noexcept
{
    const float amount = settings.amount;
    const float mix = settings.mix;

    const bool readable = line.getLength() >= 2;
    const float delay = std::clamp ((float) sampleRate * ((0.004f * amount + 0.001f) * (0.5f + 0.5f * s) + 0.0005f),
                                    1.0f, std::max (1.0f, (float) (line.getLength() - 2)));
    const float feedback = std::clamp (settings.feedbackPercent * 0.01f, 0.0f, 1.5f);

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

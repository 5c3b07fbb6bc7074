#pragma once

#include "core/TransportSnapshot.h"
#include "engine/EngineMath.h"

#include <cmath>
#include <limits>

namespace ovrex
{

// The clock of the effects that move in time (lo-fi's hold grid and the
// modulation LFOs). On a playing host one cycle is one bar, so every LFO
// runs a whole number of cycles per bar and restarts on each bar line.
// Otherwise one cycle is one slice of the current rate, and the phase runs on
// from block to block instead of restarting at every block start.
class EffectClock
{
public:
    void prepare (double sampleRate) noexcept;

    // Phase 0, cycle unchanged.
    void reset() noexcept;

    // Once per block (or segment) before its samples. rateLengthSamples is the
    // length of one slice of the current rate setting at the block's tempo.
    void startBlock (const TransportSnapshot& transport, int rateLengthSamples, int numSamples) noexcept;

    // Phase 0..1 of sample sampleIndex of the block.
    double phaseAt (int sampleIndex) const noexcept;

    // The cycle in seconds, single precision.
    float getCycleSeconds() const noexcept { return cycleSecondsFloat; }

    // Sine of an LFO of nominal rate rateHz at the given clock phase, running
    // the nearest whole number of cycles (at least one) per clock cycle.
    float lfo (double phase, float rateHz) const noexcept { return sine (phase, cyclesFor (rateHz)); }

    // The whole number of cycles per clock cycle of an LFO of rateHz.
    float cyclesFor (float rateHz) const noexcept;

    // Sine of an LFO running `cycles` cycles per clock cycle, at the phase.
    static float sine (double phase, float cycles) noexcept
    {
        return (float) std::sin (juce::MathConstants<double>::twoPi * fractionalPart (cycles * phase));
    }

    // Whole samples in one cycle, at least 1 (lo-fi's hold grid).
    int getCycleSampleCount() const noexcept { return cycleSampleCount; }

private:
    double sampleRate = 44100.0;
    double cycleSeconds = 1.0;
    float cycleSecondsFloat = 1.0f;
    double samplesPerCycle = 44100.0;
    int cycleSampleCount = 44100;
    double blockStartPhase = 0.0;
    double nextStartPhase = 0.0;
};

// The cycles of one LFO, kept while its rate and the clock's cycle stay as
// they are: both move with a setting or a block at most, the phase with every
// sample.
class LfoCycles
{
public:
    float get (const EffectClock& clock, float rateHz) noexcept
    {
        if (! (rateHz == rate && clock.getCycleSeconds() == cycleSeconds))
        {
            cycles = clock.cyclesFor (rateHz);
            rate = rateHz;
            cycleSeconds = clock.getCycleSeconds();
        }
        return cycles;
    }

private:
    float rate = std::numeric_limits<float>::quiet_NaN();
    float cycleSeconds = std::numeric_limits<float>::quiet_NaN();
    float cycles = 1.0f;
};

} // namespace ovrex

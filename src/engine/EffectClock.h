#pragma once

#include "core/TransportSnapshot.h"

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
    float lfo (double phase, float rateHz) const noexcept;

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

} // namespace ovrex

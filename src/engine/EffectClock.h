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
        return sineAsFloat (juce::MathConstants<double>::twoPi * fraction (cycles * phase));
    }

    // fractionalPart (x), with truncation for floor where x is above 0 and
    // below 2^52 (there the two agree and the subtraction is exact); 0 and
    // anything else go the long way (which turns -0 into +0).
    static double fraction (double x) noexcept
    {
        if (x > 0.0 && x < 4503599627370496.0)
            return x - (double) (long long) x;
        return fractionalPart (x);
    }

    // (float) std::sin (x), for the LFOs' angles (0 to 2 pi) without the
    // library call wherever the float is certain. The reduction by whole
    // quarter turns (pi / 2 in two parts, the first times the quarter exact)
    // and the Taylor series leave well under 2^-47 of relative error; the
    // library's double is within an ulp of the true sine. Where every double
    // within 2^-44 of this one rounds to the same float, so does the library's
    // result; anywhere else (about one angle in a million, and near the zeros)
    // the library gives it.
    static float sineAsFloat (double x) noexcept
    {
        if (x >= 0.0 && x < 6.5)
        {
            constexpr double halfPiHead = 0x1.921fb544p+0;         // 33 bits: times 0..4 exact
            constexpr double halfPiTail = 0x1.0b4611a626331p-34;   // pi / 2 - halfPiHead
            const int quarter = (int) (x * (2.0 / juce::MathConstants<double>::pi) + 0.5);
            const double y = (x - quarter * halfPiHead) - quarter * halfPiTail;
            const double y2 = y * y;
            double s;

            if ((quarter & 1) != 0)
                s = 1.0 + y2 * (-1.0 / 2.0 + y2 * (1.0 / 24.0 + y2 * (-1.0 / 720.0 + y2 * (1.0 / 40320.0
                      + y2 * (-1.0 / 3628800.0 + y2 * (1.0 / 479001600.0 + y2 * (-1.0 / 87178291200.0
                      + y2 * (1.0 / 20922789888000.0 + y2 * (-1.0 / 6402373705728000.0)))))))));
            else
                s = y + y * y2 * (-1.0 / 6.0 + y2 * (1.0 / 120.0 + y2 * (-1.0 / 5040.0 + y2 * (1.0 / 362880.0
                      + y2 * (-1.0 / 39916800.0 + y2 * (1.0 / 6227020800.0 + y2 * (-1.0 / 1307674368000.0
                      + y2 * (1.0 / 355687428096000.0))))))));

            if ((quarter & 2) != 0)
                s = -s;

            const double margin = std::abs (s) * 0x1p-44;
            const auto rounded = (float) (s - margin);
            if (std::abs (s) >= 0x1p-20 && rounded == (float) (s + margin))
                return rounded;
        }

        return (float) std::sin (x);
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

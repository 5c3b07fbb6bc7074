/*
 * Turns a tempo division into quarter notes, then seconds, then samples, and measures how far a
 * host position is from the next grid line. The distance is the division's length times the part
 * of it still ahead, which comes from the phase. Free mode takes its length from milliseconds
 * instead and skips the phase. Sample counts are held from 1 up to the caller's cap.
 */
#include "engine/TempoDivisionCalculator.h"

#include <algorithm>
#include <cmath>

namespace ovrex
{

namespace
{
    constexpr double tripletFactor = 0.6666666666666666;
    constexpr double dottedFactor = 1.5;

    // A position this close to a grid line counts as lying on it.
    constexpr double onLineTolerance = 1e-9;
    // Rounding can leave a position that belongs on a line just short of it, with a phase near 1
    // instead of 0, so both ends of the range count as on the line.
    constexpr double onLineUpper = 0.999999999;

    int capFor (int maxSamples) noexcept { return maxSamples < 2 ? 1 : maxSamples; }

    bool isOnGridLine (double phase) noexcept { return phase <= onLineTolerance || phase >= onLineUpper; }

    // llround's result clamped to 1..limit before it is narrowed to an int.
    int roundedWithin (double value, long long limit) noexcept
    {
        const long long n = std::llround (value);
        return n <= 0 ? 1 : (int) std::min (n, limit);
    }
} // namespace

double TempoDivisionCalculator::quarterNotesForRate (int rate) noexcept
{
    static constexpr double values[] = { 2.0, 1.0, 0.5, 0.25, 0.125, 0.0625 };
    // The clamp keeps the index inside the table: -1 reads 2.0 and 9 reads 0.0625.
    return values[std::clamp (rate, 0, 5)];
}

double TempoDivisionCalculator::divisionQuarterNotes (int rate, int mode) noexcept
{
    const double length = quarterNotesForRate (rate);

    if (mode == tripletMode)
        return length * tripletFactor;

    if (mode == dottedMode)
        return length * dottedFactor;

    return length;
}

double TempoDivisionCalculator::divisionSeconds (double bpm, int rate, int mode, double freeMs) noexcept
{
    if (mode == freeMode)
        return freeMs < 1.0 ? 0.001 : std::min (freeMs, 10000.0) * 0.001;

    return divisionQuarterNotes (rate, mode) * 60.0 / std::clamp (bpm, 20.0, 400.0);
}

double TempoDivisionCalculator::gridPhase (double ppq, int rate, int mode) noexcept
{
    // fmod of an infinity or a NaN is NaN. The 0 returned instead reads as on a grid line, so the
    // distance methods answer with a full division.
    if (mode == freeMode || ! std::isfinite (ppq))
        return 0.0;

    const double length = divisionQuarterNotes (rate, mode);
    double phase = std::fmod (ppq, length) / length;

    // fmod keeps the sign of the position, as before the timeline's start: -0.25 on a quarter note
    // gives -0.25, which becomes 0.75.
    if (phase < 0.0)
        phase += 1.0;

    return phase;
}

int TempoDivisionCalculator::durationSamples (double bpm, double sampleRate, int rate, int mode, double freeMs,
                                              int maxSamples) noexcept
{
    return roundedWithin (divisionSeconds (bpm, rate, mode, freeMs) * sampleRate, capFor (maxSamples));
}

int TempoDivisionCalculator::samplesUntilNextGrid (double ppq, double bpm, double sampleRate, int rate, int mode,
                                                   double freeMs, int maxSamples) noexcept
{
    const int length = durationSamples (bpm, sampleRate, rate, mode, freeMs, maxSamples);

    // Free mode has no grid: a slice always ends a full length from now.
    if (mode == freeMode)
        return length;

    const double phase = gridPhase (ppq, rate, mode);

    // On a line the next one is a whole division away, so the answer is the full length and not 0.
    if (isOnGridLine (phase))
        return length;

    // The remaining fraction scales the rounded length, not the exact one.
    return roundedWithin ((double) length * (1.0 - phase), length);
}

double TempoDivisionCalculator::exactSamplesUntilNextGrid (double ppq, double bpm, double sampleRate, int rate,
                                                           int mode, double freeMs, int maxSamples) noexcept
{
    double exact = divisionSeconds (bpm, rate, mode, freeMs) * std::max (sampleRate, 1.0);
    exact = exact < 1.0 ? 1.0 : std::min (exact, (double) capFor (maxSamples));

    if (mode == freeMode)
        return exact;

    const double phase = gridPhase (ppq, rate, mode);

    if (isOnGridLine (phase))
        return exact;

    // An eighth at 130 BPM and 44100 Hz is 10176.92 samples, so phase 0.5 leaves 5088.46 here,
    // while samplesUntilNextGrid halves the rounded 10177 and returns 5089.
    const double remaining = (1.0 - phase) * exact;
    return remaining < 1.0 ? 1.0 : std::min (remaining, exact);
}

} // namespace ovrex

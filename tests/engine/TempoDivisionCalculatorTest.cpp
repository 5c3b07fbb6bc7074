#include "engine/TempoDivisionCalculator.h"

#include <gtest/gtest.h>

namespace ovrex
{
namespace
{
    using T = TempoDivisionCalculator;

    constexpr int straight = 0;
    constexpr int triplet = 1;
    constexpr int dotted = 2;
    constexpr int freeMode = 3;
    constexpr int roomy = 10'000'000; // a cap that never binds

    struct GridCase
    {
        const char* what;
        double ppq;
        double bpm;
        double sampleRate;
        int rate;
        int mode;
        double freeMs;
        int maxSamples;
        int duration;       // durationSamples
        int untilNext;      // samplesUntilNextGrid
        double exactUntil;  // exactSamplesUntilNextGrid
    };

    const GridCase gridCases[] = {
        // 0.125 s = 5512.5 samples: the half rounds up, the exact form keeps it.
        { "1/16 at 120 BPM on a line", 0.0, 120, 44100, 3, straight, 250, roomy, 5513, 5513, 5512.5 },
        { "1/16 triplet at 48 kHz", 0.0, 120, 48000, 3, triplet, 250, roomy, 4000, 4000, 4000.0 },
        { "1/16 dotted", 0.0, 120, 44100, 3, dotted, 250, roomy, 8269, 8269, 8268.75 },
        // Phase 0.4: the rest of the rounded length, and of the exact one.
        { "phase 0.4", 10.1, 120, 44100, 3, straight, 250, roomy, 5513, 3308, 3307.5 },
        { "negative position", -0.1, 120, 44100, 3, straight, 250, roomy, 5513, 2205, 2205.0 },
        { "exactly on a line", 8.0, 120, 44100, 3, straight, 250, roomy, 5513, 5513, 5512.5 },
        { "just after a line", 8.0 + 1e-10, 120, 44100, 3, straight, 250, roomy, 5513, 5513, 5512.5 },
        { "just before a line", 8.0 - 1e-10, 120, 44100, 3, straight, 250, roomy, 5513, 5513, 5512.5 },
        // Triplet sixteenths are 1/6 quarter note long: 0.25 + 1/24 lies three quarters in.
        { "triplet three quarters in", 0.25 + 1.0 / 24.0, 120, 44100, 3, triplet, 250, roomy, 3675, 919, 918.75 },
        // Dotted eighths are 0.75 quarter notes: 1.0 lies a third in.
        { "dotted a third in", 1.0, 120, 44100, 2, dotted, 250, roomy, 16538, 11025, 11025.0 },
        // Tempo clamps to 20..400 BPM.
        { "10 BPM counts as 20", 0.0, 10, 44100, 0, straight, 250, roomy, 264600, 264600, 264600.0 },
        { "1000 BPM counts as 400", 0.0, 1000, 44100, 5, straight, 250, roomy, 413, 413, 413.4375 },
        // Rate indices clamp to 0..5.
        { "rate -3 reads 1/2", 0.0, 120, 44100, -3, straight, 250, roomy, 44100, 44100, 44100.0 },
        { "rate 9 reads 1/64", 0.0, 120, 44100, 9, straight, 250, roomy, 1378, 1378, 1378.125 },
        // Free time clamps to 1 ms .. 10 s and has no grid.
        { "free 0.5 ms gives 1 ms", 10.1, 120, 44100, 3, freeMode, 0.5, roomy, 44, 44, 44.1 },
        { "free 20 s gives 10 s", 10.1, 120, 44100, 3, freeMode, 20000, roomy, 441000, 441000, 441000.0 },
        { "free time under the cap", 10.1, 120, 48000, 3, freeMode, 250, 5000, 5000, 5000, 5000.0 },
        { "cap binds the division", 10.1, 120, 44100, 0, straight, 250, 30000, 30000, 28500, 28500.0 },
        // A cap of 0 or 1 makes every result 1.
        { "cap 0", 10.1, 120, 44100, 3, straight, 250, 0, 1, 1, 1.0 },
        { "cap 1", 10.1, 120, 44100, 0, triplet, 250, 1, 1, 1, 1.0 },
        // No sample rate: the rounded form gives 1; the exact form uses 1 Hz.
        { "sample rate 0", 0.3, 120, 0, 0, straight, 250, roomy, 1, 1, 1.0 },
    };

    TEST (TempoDivisionCalculator, GridTable)
    {
        for (const auto& c : gridCases)
        {
            SCOPED_TRACE (c.what);
            EXPECT_EQ (T::durationSamples (c.bpm, c.sampleRate, c.rate, c.mode, c.freeMs, c.maxSamples), c.duration);
            EXPECT_EQ (T::samplesUntilNextGrid (c.ppq, c.bpm, c.sampleRate, c.rate, c.mode, c.freeMs, c.maxSamples),
                       c.untilNext);
            EXPECT_NEAR (
                T::exactSamplesUntilNextGrid (c.ppq, c.bpm, c.sampleRate, c.rate, c.mode, c.freeMs, c.maxSamples),
                c.exactUntil, 1e-6);
        }
    }

    TEST (TempoDivisionCalculator, QuarterNotesPerRate)
    {
        const double expected[] = { 2.0, 2.0, 1.0, 0.5, 0.25, 0.125, 0.0625, 0.0625 };

        for (int rate = -1; rate <= 6; ++rate)
            EXPECT_EQ (T::quarterNotesForRate (rate), expected[rate + 1]) << "rate " << rate;

        EXPECT_EQ (T::divisionQuarterNotes (3, triplet), 0.25 * 0.6666666666666666);
        EXPECT_EQ (T::divisionQuarterNotes (3, dotted), 0.375);
        EXPECT_EQ (T::divisionQuarterNotes (3, 7), 0.25); // unknown modes are straight
    }

    TEST (TempoDivisionCalculator, GridNeverReturnsZeroNearALine)
    {
        // Positions a hair before each line of 1/32 across a bar: never 0,
        // never more than one division.
        for (int line = 1; line <= 32; ++line)
        {
            const double ppq = line * 0.125 - 1e-7;
            const int until = T::samplesUntilNextGrid (ppq, 133.0, 44100, 4, straight, 250, roomy);
            const double exact = T::exactSamplesUntilNextGrid (ppq, 133.0, 44100, 4, straight, 250, roomy);
            EXPECT_GE (until, 1);
            EXPECT_LE (until, T::durationSamples (133.0, 44100, 4, straight, 250, roomy));
            EXPECT_GE (exact, 1.0);
        }
    }
} // namespace
} // namespace ovrex

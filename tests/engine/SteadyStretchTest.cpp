#include "engine/SteadyStretch.h"

#include <gtest/gtest.h>

namespace ovrex
{
namespace
{
    // A stretch ends before the first sample at which a capture or a refresh
    // comes due: the sample the loop's own countdowns and position checks
    // would have it at. Counted down, a capture is due at toCapture - 1
    // samples in; the refresh at the first k with toRefresh - k - 1 <= 1e-6;
    // the capture point at the first k with capturePpq <= ppq + (start + k)
    // x quarters per sample + half a sample.
    TEST (SteadyStretch, EndsBeforeTheFirstSampleSomethingComesDue)
    {
        struct Case
        {
            const char* what;
            SteadyStretch::Due due;
            int room;
            int end;
        };

        const auto capture = [] (int toCapture)
        {
            SteadyStretch::Due due;
            due.countsToCapture = true;
            due.toCapture = toCapture;
            return due;
        };
        const auto refresh = [] (double toRefresh)
        {
            SteadyStretch::Due due;
            due.countsToRefresh = true;
            due.toRefresh = toRefresh;
            return due;
        };
        // A sample is 0.01 quarter notes: the point at 1.0 is reached where
        // (start + k) x 0.01 + 0.005 >= 1, from start + k = 100 on (99.5 by
        // the formula, whole samples only).
        const auto point = [] (int start, double quartersPerSample, double ppq = 0.0, double capturePpq = 1.0)
        {
            SteadyStretch::Due due;
            due.watchesCapturePoint = true;
            due.capturePpq = capturePpq;
            due.ppq = ppq;
            due.start = start;
            due.quartersPerSample = quartersPerSample;
            due.halfSample = 0.005;
            return due;
        };
        auto both = capture (40);
        both.countsToRefresh = true;
        both.toRefresh = 25.5;

        const Case cases[] = {
            { "nothing due: the whole room", SteadyStretch::Due {}, 64, 64 },
            { "a capture 10 samples on", capture (10), 64, 9 },
            { "a capture next sample", capture (1), 64, 0 },
            { "a capture beyond the room", capture (100), 64, 64 },
            { "a refresh 20.5 samples on", refresh (20.5), 64, 20 },
            { "a refresh 21 samples on", refresh (21.0), 64, 20 },
            { "a refresh just below a whole sample", refresh (21.0 - 1e-7), 64, 20 },
            { "a refresh within a sample", refresh (0.4), 64, 0 },
            { "the nearer of a capture and a refresh", both, 64, 25 },
            { "a capture point 95 samples on", point (5, 0.01), 128, 95 },
            { "a capture point beyond the room", point (5, 0.01), 64, 64 },
            { "a capture point passed already", point (120, 0.01), 64, 0 },
            // Backwards from 2, the point at 1.5 is reached from the first
            // sample on (halving would look at sample 64 first, past it).
            { "a tempo below zero: each sample in turn", point (0, -0.01, 2.0, 1.5), 128, 0 },
            { "a tempo below zero, never reached", point (0, -0.01, 2.0, 2.5), 128, 128 },
        };

        for (const auto& c : cases)
            EXPECT_EQ (SteadyStretch::endBefore (c.room, c.due), c.end) << c.what;
    }
} // namespace
} // namespace ovrex

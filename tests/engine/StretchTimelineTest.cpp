#include "engine/StretchTimeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using namespace ovrex;

namespace
{
    bool sameBits (double a, double b)
    {
        return std::memcmp (&a, &b, sizeof a) == 0;
    }

    // The sample loop's checks, one phase after another.
    int keptOneByOne (const std::vector<double>& phases, float lastPhase, float holdFrom, float holdTo)
    {
        int k = 0;

        for (; k < (int) phases.size(); ++k)
        {
            const auto now = (float) phases[(size_t) k];

            if (lastPhase > now + 1e-6f || ! (now >= holdFrom && now < holdTo))
                break;

            lastPhase = now;
        }

        return k;
    }
} // namespace

// Every phase is the per-sample formula's, bit for bit: across the cycle's
// wraps, for odd and even counts and starts, and where the cycles are at or
// below zero, past 2^31 or not numbers (where the vectors hand lanes to the
// scalar form).
TEST (StretchTimeline, HostPhasesMatchThePerSampleFormula)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    const double qps = 123.7 / (60.0 * 48000.0);

    struct Case
    {
        double ppq, quartersPerSample, cycle;
        int first, count;
    };

    const Case cases[] = {
        { 0.0, qps, 512 * qps * 0.37, 0, 512 },        // several wraps a block
        { 17.25, qps, 0.25, 3, 509 },                   // odd start and count
        { 1234.5678, 120.0 / (60.0 * 44100.0), 1.0 / 3.0, 1, 1 },
        { 1234.5678, 120.0 / (60.0 * 44100.0), 1.0 / 3.0, 7, 2 },
        { 1234.5678, 120.0 / (60.0 * 44100.0), 1.0 / 3.0, 7, 3 },
        { -0.01, qps, 0.125, 0, 400 },                  // from below zero through it
        { -qps * 5, qps, 0.125, 0, 11 },                // exactly zero on the way
        { 3.0e9, 0.5, 1.0, 0, 64 },                     // cycles past 2^31
        { 2147483647.0 * 0.25 - 2.0, qps * 8000, 0.25, 0, 33 }, // across 2^31
        { nan, qps, 0.25, 0, 9 },
        { 0.0, qps, 0.0, 0, 5 },                        // infinite cycles
        { 10.0, qps, 0.25, 100, 0 },
    };

    for (const auto& c : cases)
    {
        std::vector<double> phases ((size_t) c.count + 1, -7.0);
        StretchTimeline::hostPhases (c.ppq, c.quartersPerSample, c.cycle, c.first, c.count, phases.data());

        for (int k = 0; k < c.count; ++k)
        {
            const double expected =
                FollowModulation::wrappedCycles ((c.ppq + (c.first + k) * c.quartersPerSample) / c.cycle);
            ASSERT_TRUE (sameBits (phases[(size_t) k], expected))
                << "ppq " << c.ppq << " sample " << k << ": " << phases[(size_t) k] << " vs " << expected;
        }

        EXPECT_EQ (phases[(size_t) c.count], -7.0) << "wrote past the count";
    }
}

// The phases kept are those the one-by-one checks keep: a phase that goes
// back (a wrap) or leaves the hold at every place within and around the
// four-wide steps, a step back within the slack, NaN, and a last phase
// before the stretch that is already past its first.
TEST (StretchTimeline, PhasesKeptMatchTheChecksOneByOne)
{
    constexpr float infinity = std::numeric_limits<float>::infinity();

    const auto rising = [] (int count, double from)
    {
        std::vector<double> phases;

        for (int k = 0; k < count; ++k)
            phases.push_back (from + 0.001 * k);

        return phases;
    };

    struct Check
    {
        float lastPhase, holdFrom, holdTo;
    };

    const Check checks[] = { { -infinity, -infinity, infinity }, { 0.1f, 0.0f, 1.0f }, { 0.0f, 0.1f, 0.13f } };

    for (int count = 0; count <= 13; ++count)
    {
        for (const auto& check : checks)
        {
            auto phases = rising (count, 0.1);
            ASSERT_EQ (StretchTimeline::phasesKept (phases.data(), count, check.lastPhase, check.holdFrom,
                                                    check.holdTo),
                       keptOneByOne (phases, check.lastPhase, check.holdFrom, check.holdTo))
                << "count " << count;

            for (int at = 0; at < count; ++at)
            {
                // Steps back are from the phase before (the first's, at the start).
                const double previous = phases[(size_t) std::max (at - 1, 0)];
                const double wrong[] = {
                    0.0001,           // wrapped back
                    previous - 9.0e-7, // back, within the slack
                    previous - 2.0e-6, // back, past it
                    0.5,              // out of a short hold
                    std::numeric_limits<double>::quiet_NaN(),
                };

                for (double value : wrong)
                {
                    auto changed = phases;
                    changed[(size_t) at] = value;

                    ASSERT_EQ (StretchTimeline::phasesKept (changed.data(), count, check.lastPhase, check.holdFrom,
                                                            check.holdTo),
                               keptOneByOne (changed, check.lastPhase, check.holdFrom, check.holdTo))
                        << "count " << count << " at " << at << " value " << value;
                }
            }
        }
    }

    // A stretch that starts behind the gate's last phase keeps nothing.
    const auto phases = rising (8, 0.2);
    EXPECT_EQ (StretchTimeline::phasesKept (phases.data(), 8, 0.5f, 0.0f, 1.0f), 0);
}

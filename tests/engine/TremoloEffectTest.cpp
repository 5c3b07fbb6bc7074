/*
 * Checks the range of the tremolo's gain and that its two processing paths agree. The first test
 * drives process one sample at a time, with phases from an EffectClock whose single block covers
 * the whole loop. The second hands ready-made sweep values to processRun and processGlided, so it
 * needs no clock, and compares the results exactly.
 */
#include "engine/EffectClock.h"
#include "engine/TremoloEffect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace ovrex;

TEST (TremoloEffectTest, LevelSwingsBetweenOneAndOneMinusEightTenthsOfTheDepth)
{
    struct Case
    {
        float depth;
        float lowest;
    };
    // The lowest level is 1 - 0.8 * depth: depth 0.5 gives 1 - 0.4 = 0.6, and depth 0 leaves the
    // level at one.
    for (const Case c : { Case { 1.0f, 0.2f }, Case { 0.5f, 0.6f }, Case { 0.0f, 1.0f } })
    {
        EffectClock clock;
        clock.prepare (44100.0);
        clock.startBlock (TransportSnapshot {}, 44100, 88200);
        TremoloEffect tremolo;
        tremolo.prepare (44100.0);
        tremolo.reset();

        TremoloEffect::Settings settings;
        settings.rateHz = 1.0f;
        settings.depth = c.depth;
        settings.mix = 1.0f;

        float lowest = 2.0f, highest = 0.0f;
        for (int n = 0; n < 88200; ++n)
        {
            // With inputs of 1 and -1 the left output is the gain itself, and left == -right shows
            // that both channels got the same gain.
            float left = 1.0f, right = -1.0f;
            tremolo.process (left, right, settings, clock, clock.phaseAt (n));
            ASSERT_EQ (left, -right);
            lowest = std::min (lowest, left);
            highest = std::max (highest, left);
        }
        EXPECT_NEAR (lowest, c.lowest, 1.0e-3f) << "depth " << c.depth;
        EXPECT_NEAR (highest, 1.0f, 1.0e-3f) << "depth " << c.depth;
    }
}

// The run form (four samples a vector) against processGlided bit for bit,
// with a depth and a sweep that move on every sample, mixes below and above
// one, and run lengths around the vector width.
TEST (TremoloEffectTest, RunMatchesSampleBySampleBitForBit)
{
    for (const float mix : { 0.3f, 1.0f, 1.7f })
    {
        for (int count = 1; count <= 11; ++count)
        {
            constexpr int stride = 3;
            std::vector<float> left ((size_t) count), right (left.size()), depths (left.size()), glided ((size_t) (stride * count));
            // Only every third sweep value is written below; the others stay zero, so a run that
            // ignored the stride would read wrong values.
            for (int i = 0; i < count; ++i)
            {
                left[(size_t) i] = (float) std::sin (0.7 * i) * 0.9f;
                right[(size_t) i] = (float) std::cos (0.3 * i) * -0.8f;
                depths[(size_t) i] = 0.5f + 0.5f * (float) std::sin (1.3 * i);
                glided[(size_t) (stride * i)] = (float) std::sin (0.45 * i + 0.1);
            }
            // Both forms work in place, so the run gets copies and the originals are left for the
            // single-sample pass.
            std::vector<float> runLeft = left, runRight = right;
            TremoloEffect::processRun (runLeft.data(), runRight.data(), count, depths.data(), mix, glided.data(), stride);

            TremoloEffect one;
            for (int i = 0; i < count; ++i)
            {
                one.processGlided (left[(size_t) i], right[(size_t) i], { 1.0f, depths[(size_t) i], mix }, glided[(size_t) (stride * i)]);
                ASSERT_EQ (runLeft[(size_t) i], left[(size_t) i]) << "mix " << mix << ", count " << count << ", sample " << i;
                ASSERT_EQ (runRight[(size_t) i], right[(size_t) i]) << "mix " << mix << ", count " << count << ", sample " << i;
            }
        }
    }
}

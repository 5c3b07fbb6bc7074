/*
 * Measures the vibrato's delay from the outside and checks that its run form equals its
 * single-sample form. An impulse shows the fixed delay at depth zero, and a ramp turns every
 * output sample into a delay reading while the LFO swings. The last test supplies its own LFO
 * values instead of a clock's phases. Each effect is prepared and then reset before it gets
 * samples, since its output depends on what it was fed before.
 */
#include "engine/EffectClock.h"
#include "engine/VibratoEffect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <algorithm>
#include <limits>

using namespace ovrex;

namespace
{
    constexpr double sampleRate = 44100.0;
} // namespace

TEST (VibratoEffectTest, ZeroDepthIsAFixedDelayOfFourAndAHalfMilliseconds)
{
    EffectClock clock;
    clock.prepare (sampleRate);
    clock.startBlock (TransportSnapshot {}, 44100, 400);
    VibratoEffect vibrato;
    vibrato.prepare (sampleRate);
    vibrato.reset();

    VibratoEffect::Settings settings;
    settings.rateHz = 5.0f;
    settings.depth = 0.0f;
    settings.mix = 1.0f;

    // 198.45 samples: the impulse lands 0.55 on sample 198 and 0.45 on 199.
    for (int n = 0; n < 400; ++n)
    {
        float left = n == 0 ? 1.0f : 0.0f;
        float right = n == 0 ? -1.0f : 0.0f;
        vibrato.process (left, right, settings, clock, clock.phaseAt (n));
        const float expected = n == 198 ? 0.55f : n == 199 ? 0.45f : 0.0f;
        ASSERT_NEAR (left, expected, 1.0e-4f) << n;
        ASSERT_NEAR (right, -expected, 1.0e-4f) << n;
    }
}

TEST (VibratoEffectTest, DelaySwingsFourAndAHalfMillisecondsPlusMinusTwoAndAHalfTimesDepth)
{
    struct Case
    {
        float depth;
        // Both limits are delays in samples, the unit the loop below measures in.
        double minimum;
        double maximum;
    };
    // 44.1 kHz: 4.5 ms = 198.45, 2.5 ms = 110.25 samples; at depth 2 the low
    // end (-22.05) is held at 1 sample. The 5 ms LFO smoother trims the
    // 1 Hz swing by about 0.05 %.
    for (const Case c : { Case { 1.0f, 88.2, 308.7 }, Case { 2.0f, 1.0, 418.95 } })
    {
        EffectClock clock;
        clock.prepare (sampleRate);
        clock.startBlock (TransportSnapshot {}, 44100, 88200); // 1 s cycle: 1 Hz runs one cycle
        VibratoEffect vibrato;
        vibrato.prepare (sampleRate);
        vibrato.reset();

        VibratoEffect::Settings settings;
        settings.rateHz = 1.0f;
        settings.depth = c.depth;
        settings.mix = 1.0f;

        // A linear ramp read through linear interpolation gives the delay exactly.
        const double slope = 1.0e-5;
        double lowest = std::numeric_limits<double>::max();
        double highest = 0.0;
        for (int n = 0; n < 88200; ++n)
        {
            const auto input = (float) (slope * n);
            float left = input, right = input;
            vibrato.process (left, right, settings, clock, clock.phaseAt (n));
            // The first second is left out: until the ramp has travelled through the delay, the
            // output does not give a true reading. At n = 0 it would read as a delay of 0, below
            // either minimum. The second that remains still holds one full 1 Hz cycle, so both
            // extremes are seen.
            if (n >= 44100)
            {
                // The output is slope * (n - delay), solved here for the delay: at n = 50000 an
                // output of 0.4980155 means 50000 - 49801.55 = 198.45 samples.
                const double delay = n - left / slope;
                lowest = std::min (lowest, delay);
                highest = std::max (highest, delay);
            }
        }
        EXPECT_NEAR (lowest, c.minimum, 0.2) << "depth " << c.depth;
        EXPECT_NEAR (highest, c.maximum, 0.2) << "depth " << c.depth;
    }
}

TEST (VibratoEffectTest, ARunMatchesItsSamplesOneByOneBitForBit)
{
    // A depth and an LFO that move on every sample, runs of every length up
    // to the longest, the line wrapping within runs.
    for (const int runLength : { 1, 3, 4, 13, DelayLine::maxRun })
    {
        // Two instances, because each carries its own delay history from one call to the next.
        VibratoEffect one, run;
        for (auto* v : { &one, &run })
        {
            v->prepare (sampleRate);
            v->reset();
        }

        const int total = 40 * runLength + 2000;
        std::vector<float> left ((size_t) total), right (left.size()), depths (left.size()), glided (3 * left.size());
        for (size_t i = 0; i < left.size(); ++i)
        {
            left[i] = (float) std::sin (0.07 * (double) i);
            right[i] = (float) std::cos (0.029 * (double) i) * 0.5f;
            // The depth moves between 0 and 2, and even the shortest total, 2040 samples, is long
            // enough to reach both ends.
            depths[i] = 1.0f + (float) std::sin (0.003 * (double) i);
            glided[3 * i] = (float) std::sin (0.011 * (double) i);
        }

        std::vector<float> runLeft = left, runRight = right;
        for (int first = 0; first < total; first += runLength)
        {
            // The last run may be shorter: with runs of 13 the total is 2520, which is 193 full
            // runs and one of 11.
            const int count = std::min (runLength, total - first);
            run.processRun (runLeft.data() + first, runRight.data() + first, count, depths.data() + first, 0.7f,
                            glided.data() + 3 * first, 3);
        }

        for (size_t i = 0; i < left.size(); ++i)
        {
            // processRun is given no rate; here the LFO value is passed in as well, so the 5.0f
            // must not make a difference.
            one.processGlided (left[i], right[i], { 5.0f, depths[i], 0.7f }, glided[3 * i]);
            ASSERT_EQ (runLeft[i], left[i]) << "run " << runLength << ", sample " << i;
            ASSERT_EQ (runRight[i], right[i]) << "run " << runLength << ", sample " << i;
        }
    }
}

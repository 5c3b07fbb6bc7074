#include "../support/StutterEngineTestAccess.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace ovrex
{
namespace
{
    // Slice buffer 0 holds b(i) = (i + 1) / 1000 on the left, the negative on the right.
    float b (int index, int channel = 0) { return (float) (index + 1) * 0.001f * (channel == 0 ? 1.0f : -1.0f); }

    float sinSquared (float w)
    {
        const float s = std::sin (w * 1.5707964f);
        return s * s;
    }

    class SlicePlayback : public testing::Test
    {
    protected:
        void SetUp() override
        {
            engine.prepare (48000, 2);
            auto& buffer = t.plantSliceBuffer (0);

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 2000; ++i)
                    buffer.setSample (c, i, b (i, c));
        }

        float read (int index, int length, int preRoll, bool reversed, int crossfade, int channel = 0) const
        {
            return t.loopSample (0, channel, index, length, preRoll, reversed, crossfade);
        }

        StutterEngine engine;
        StutterEngineTestAccess t { engine };
    };

    TEST_F (SlicePlayback, TheLoopEndRunsIntoThePreRoll)
    {
        // Pre-roll 100, 400 samples of slice, loop crossfade 100.
        EXPECT_EQ (read (0, 400, 100, false, 100), b (100));     // the slice's first sample
        EXPECT_EQ (read (299, 400, 100, false, 100), b (399));   // before the crossfade
        EXPECT_EQ (read (399, 400, 100, false, 100), b (99));    // ends on the sample before the slice
        EXPECT_EQ (read (399, 400, 100, false, 100, 1), b (99, 1));

        const float a = sinSquared (0.51f);
        EXPECT_FLOAT_EQ (read (350, 400, 100, false, 100), (1.0f - a) * b (450) + a * b (50));

        // A crossfade of 1 is none.
        EXPECT_EQ (read (399, 400, 100, false, 1), b (499));
    }

    TEST_F (SlicePlayback, BackwardsTheLoopCoversTheFirstLengthSamples)
    {
        // Index 0 reads buffer sample length - 1, the last index sample 0; the
        // crossfade blends into samples length - 1 + h down to length.
        EXPECT_EQ (read (0, 400, 100, true, 1), b (399));
        EXPECT_EQ (read (299, 400, 100, true, 100), b (100));
        EXPECT_EQ (read (399, 400, 100, true, 100), b (400));

        const float first = sinSquared (0.01f);
        EXPECT_FLOAT_EQ (read (300, 400, 100, true, 100), (1.0f - first) * b (99) + first * b (499));
    }

    TEST_F (SlicePlayback, WithoutPreRollTheEndIsDrawnTowardsTheRestart)
    {
        EXPECT_EQ (read (399, 400, 0, false, 100), b (0));
        EXPECT_EQ (read (399, 400, 0, true, 100), b (399));

        const float a = sinSquared (0.5f);
        EXPECT_FLOAT_EQ (read (349, 400, 0, false, 100), (1.0f - a) * b (349) + a * b (0));
    }

    TEST_F (SlicePlayback, InterpolatedReadsWrapIntoTheLoop)
    {
        // Without a crossfade, so that the plain samples show.
        const auto at = [this] (double position, int length)
        { return t.interpolatedLoopSample (0, 0, position, length, 0, false, 1); };

        EXPECT_FLOAT_EQ (at (-0.25, 100), b (99) + (b (0) - b (99)) * 0.75f); // between samples 99 and 0
        EXPECT_FLOAT_EQ (at (10.5, 100), (b (10) + b (11)) * 0.5f);
        EXPECT_FLOAT_EQ (at (250.25, 100), b (50) + (b (51) - b (50)) * 0.25f);
        EXPECT_FLOAT_EQ (at (-100.0, 100), b (0));
        EXPECT_EQ (at (7.3, 1), b (0));
    }

    TEST_F (SlicePlayback, InterpolatedReadsBlendTheLoopReadsOfTheirTwoSamples)
    {
        // Plain samples are read straight from the buffer, the others through
        // the loop read; either way an interpolated read is the blend of the
        // loop reads at the two indices around it, bit for bit: in and out of
        // the loop-end crossfade, both ways, past the buffer's end and where
        // part of the slice is still in the ring.
        const auto bitsOf = [] (float value)
        {
            uint32_t bits;
            std::memcpy (&bits, &value, sizeof (bits));
            return bits;
        };

        t.plantSliceBuffer (0).setSize (2, 2000, true);
        auto& ring = t.plantRing();

        for (int c = 0; c < ring.getNumChannels(); ++c)
            for (int i = 0; i < ring.getNumSamples(); ++i)
                ring.setSample (c, i, -0.5f + 0.0007f * (float) (i % 1500) + 0.1f * (float) c);

        constexpr int allCopied = std::numeric_limits<int>::max();

        const struct
        {
            const char* name;
            int length, preRoll, crossfade, copiedBelow;
        } cases[] = {
            { "pre-roll and crossfade", 400, 100, 100, allCopied },
            { "crossfade without pre-roll", 400, 0, 60, allCopied },
            { "no crossfade", 400, 100, 1, allCopied },
            { "reads past the buffer's end", 400, 1800, 40, allCopied },
            { "part of the slice in the ring", 400, 100, 50, 300 },
            { "a loop of two samples", 2, 3, 2, allCopied },
        };

        for (const auto& c : cases)
        {
            auto& copy = t.ringCopyState (0);
            const bool inRing = c.copiedBelow != allCopied;
            copy.ringStart = 0;
            copy.copied = inRing ? c.copiedBelow : 0;
            copy.total = inRing ? 2000 : 0;
            copy.ringFrom = c.copiedBelow;

            for (const bool reversed : { false, true })
                for (int step = 0; step < c.length * 8; ++step)
                {
                    const double position = step / 8.0 + 0.03;
                    const int i = (int) position;
                    const int j = i + 1 == c.length ? 0 : i + 1;
                    const auto fraction = (float) (position - i);

                    for (int channel = 0; channel < 2; ++channel)
                    {
                        const float a = t.loopSample (0, channel, i, c.length, c.preRoll, reversed, c.crossfade);
                        const float b = t.loopSample (0, channel, j, c.length, c.preRoll, reversed, c.crossfade);
                        const float read = t.interpolatedLoopSample (0, channel, position, c.length, c.preRoll,
                                                                     reversed, c.crossfade);
                        ASSERT_EQ (bitsOf (read), bitsOf (a + (b - a) * fraction))
                            << c.name << (reversed ? ", backwards" : "") << " at " << position << " channel " << channel;
                    }
                }
        }
    }

    TEST_F (SlicePlayback, TheLoopCrossfadeIsLimitedByPreRollAndAQuarterOfTheSlice)
    {
        const struct
        {
            int length, preRoll, seam, smooth, expected;
        } cases[] = {
            { 5513, 529, 88, 441, 441 },   // Smooth wins over the seam, within the pre-roll
            { 5513, 100, 88, 441, 100 },   // no longer than the pre-roll
            { 5513, 0, 600, 88, 600 },     // without pre-roll a quarter is available
            { 400, 0, 600, 88, 100 },      // ... and no more
            { 6, 1, 50, 50, 1 },           // less than 2 available is none
            { 0, 0, 50, 50, 1 },           // no slice
        };

        for (const auto& c : cases)
            EXPECT_EQ (StutterEngineTestAccess::loopCrossfadeFor (c.length, c.preRoll, c.seam, c.smooth), c.expected)
                << c.length << " " << c.preRoll;
    }

    TEST_F (SlicePlayback, SliceFadesAreRaisedCosinesOfAtMostAQuarter)
    {
        // A 20 ms slice at 48 kHz (960 samples) with a 50 ms fade-in: 240 samples.
        StutterEngineTestAccess::VoiceShape shape;
        shape.fadeInSamples = 2400;
        shape.fadeOutSamples = 48;
        shape.edgeSamples = 96;

        const auto gainAt = [&] (int k) { return t.voiceGain (shape, 0, k, 960, 500, ((float) k + 0.5f) / 960.0f); };

        EXPECT_EQ (gainAt (0), 0.0f);
        EXPECT_FLOAT_EQ (gainAt (120), 0.5f - 0.5f * std::cos (3.14159265f * 120.0f / 239.0f));
        EXPECT_EQ (gainAt (240), 1.0f);
        EXPECT_EQ (gainAt (911), 1.0f);
        EXPECT_FLOAT_EQ (gainAt (935), 0.5f - 0.5f * std::cos (3.14159265f * 24.0f / 47.0f));
        EXPECT_EQ (gainAt (959), 0.0f);

        // The gate gain of the buffer read multiplies in.
        shape.gateGains = { 0.25f, 1.0f };
        EXPECT_EQ (t.voiceGain (shape, 0, 500, 960, 500, 500.5f / 960.0f), 0.25f);
        EXPECT_EQ (t.voiceGain (shape, 1, 500, 960, 500, 500.5f / 960.0f), 1.0f);
    }

    TEST_F (SlicePlayback, ASliceWithoutPreRollIsWindowedAtBothEnds)
    {
        // 2 ms at 48 kHz: W = 95 samples of window at each end of a 6000-sample read.
        StutterEngineTestAccess::VoiceShape shape;
        shape.edgeSamples = 96;
        const auto gainAt = [&] (double position, int preRoll)
        { return t.voiceGain (shape, 0, position, 6000, preRoll, (float) (position / 6000.0)); };

        EXPECT_EQ (gainAt (0.0, 0), 0.0f);
        EXPECT_NEAR (gainAt (95.0 * 0.25, 0), 0.38268346f, 1e-6f);       // where quintic and sine meet
        EXPECT_NEAR (gainAt (95.0 * 0.25 - 0.001, 0), 0.38268346f, 1e-4f); // ... continuously
        EXPECT_NEAR (gainAt (95.0 * 0.5, 0), std::sin (0.5f * 1.5707964f), 1e-6f);
        EXPECT_EQ (gainAt (95.0, 0), 1.0f);
        EXPECT_EQ (gainAt (3000.0, 0), 1.0f);
        EXPECT_EQ (gainAt (5999.0, 0), 0.0f);

        // A pre-roll as long as the edge leaves the ends to the loop crossfade.
        EXPECT_EQ (gainAt (0.0, 96), 1.0f);
    }

    TEST_F (SlicePlayback, ADirectionFlipCrossfadesOverTheSmoothTimeWithinLimits)
    {
        // 44.1 kHz, a 1/16 slice at 120 BPM (5513 samples).
        engine.prepare (44100, 2);

        const struct
        {
            const char* name;
            int sliceLength;
            float smoothMs;
            int expected;
        } cases[] = {
            { "Smooth 10 ms", 5513, 10.0f, 441 },
            { "Smooth at its 2 ms floor: 3 ms", 5513, 2.0f, 132 },
            { "a quarter of a short slice", 1000, 10.0f, 250 },
            { "a slice under 12 samples", 10, 10.0f, 2 },
            { "a slice of 2 samples flips at once", 2, 10.0f, 0 },
        };

        for (const auto& c : cases)
        {
            engine.resetKeepingAudio(); // forward, no reverse crossfade
            // Slice lengths a capture at these rates would not make.
            t.sliceActive() = true;
            t.sliceLength() = c.sliceLength;
            t.toggleReverse (true, c.smoothMs);

            EXPECT_TRUE (t.reader().reversed()) << c.name;
            EXPECT_FALSE (t.reader().previouslyReversed()) << c.name;
            EXPECT_EQ (t.reader().reverseCrossfadeLeft(), c.expected) << c.name;

            if (c.expected > 0)
            {
                EXPECT_EQ (t.reader().reverseCrossfadeSamples(), c.expected) << c.name;
            }
        }
    }

    TEST_F (SlicePlayback, TheSliceCrossfadeKeepsThePowerOfUncorrelatedSlicesWithinOneDecibel)
    {
        const auto weightsAt = [this] (int length, int remaining, float correlation, float oldRms, float newRms)
        {
            // Chosen correlations and levels that no pair of captured slices gives exactly.
            t.sliceCrossfadeLength() = length;
            t.sliceCrossfadeRemaining() = remaining;
            t.sliceCorrelation() = correlation;
            t.previousRms() = oldRms;
            t.newRms() = newRms;
            return t.sliceCrossfadeWeights();
        };

        const auto smootherstep = [] (float x) { return x * x * x * (10.0f - 15.0f * x + 6.0f * x * x); };

        // Identical slices: plain smootherstep weights, from all old to all new.
        for (int remaining = 100; remaining >= 1; --remaining)
        {
            const float u = smootherstep ((float) (100 - remaining) / 99.0f);
            const auto w = weightsAt (100, remaining, 1.0f, 0.3f, 0.3f);
            ASSERT_NEAR (w.previous, 1.0f - u, 1e-6f) << remaining;
            ASSERT_NEAR (w.current, u, 1e-6f) << remaining;
        }

        // Uncorrelated slices: lifted mid-fade, never by more than 1 dB, never cut.
        float largestLift = 1.0f;
        for (int remaining = 100; remaining >= 1; --remaining)
        {
            const float u = smootherstep ((float) (100 - remaining) / 99.0f);
            const auto w = weightsAt (100, remaining, 0.0f, 0.3f, 0.3f);
            if (u > 0.0f)
            {
                ASSERT_GE (w.current / u, 1.0f - 1e-6f) << remaining;
                largestLift = std::max (largestLift, w.current / u);
            }
        }
        EXPECT_NEAR (largestLift, 1.12202f, 1e-5f);

        // Halfway (length 3, remaining 2: U = 0.5), correlated but at different
        // levels: each side moves towards the mean power by at most 1 dB; both
        // from the weights before either was corrected.
        const auto w = weightsAt (3, 2, 1.0f, 0.1f, 0.4f);
        const float target = std::sqrt ((0.01f + 0.16f) * 0.5f);
        EXPECT_FLOAT_EQ (w.previous, 0.5f * (1.0f + (1.12202f - 1.0f)));
        EXPECT_FLOAT_EQ (w.current, 0.5f * (1.0f + (0.89125f - 1.0f)));
        EXPECT_GT (target / 0.1f, 1.12202f);
        EXPECT_LT (target / 0.4f, 0.89125f);

        // The ends are plain.
        EXPECT_EQ (weightsAt (3, 3, 0.0f, 0.1f, 0.4f).previous, 1.0f);
        EXPECT_EQ (weightsAt (3, 1, 0.0f, 0.1f, 0.4f).current, 1.0f);
    }
} // namespace
} // namespace ovrex

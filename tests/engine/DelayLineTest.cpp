#include "engine/DelayLine.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

using namespace ovrex;

namespace
{
    bool sameBits (float a, float b)
    {
        return std::memcmp (&a, &b, sizeof (float)) == 0;
    }
} // namespace

// A kept tap must read exactly what a fresh read at the same delay reads, at
// every write index (wraps included), for whole and fractional delays, at
// both ends of the readable range and outside it, and when the delay moves.
TEST (DelayLineTest, KeptTapReadsExactlyAsAFreshReadAtEveryWriteIndex)
{
    DelayLine line;
    line.prepare (1000.0, 0.013); // 13 + 4 = 17 samples
    const int length = line.getLength();
    const auto top = (float) (length - 2);

    // Delays by run: each holds for a stretch of samples longer than the line.
    const std::vector<float> delays { 1.0f, 1.5f, 2.25f, 7.0f, 7.000001f, 3.9999998f, top, top - 0.125f,
                                      nextafterf (1.0f, 2.0f), 0.5f, 0.0f, top + 0.5f, (float) length, 5.75f, 12.3f };

    juce::Random random (11);
    DelayLine::Tap tap;
    int checked = 0;

    for (float delay : delays)
    {
        for (int n = 0; n < 3 * length + 5; ++n)
        {
            const auto fresh = line.tapBoth (delay);
            const auto kept = line.tapBoth (tap, delay);
            ASSERT_TRUE (sameBits (fresh.left, kept.left)) << "delay " << delay << " sample " << n;
            ASSERT_TRUE (sameBits (fresh.right, kept.right)) << "delay " << delay << " sample " << n;
            ++checked;

            line.write (0, random.nextFloat() * 2.0f - 1.0f);
            line.write (1, random.nextFloat() * 2.0f - 1.0f);
            line.advance();
        }
    }

    // A prepared line of another length starts over with a fresh tap.
    line.prepare (1000.0, 0.005);
    tap = {};
    for (int n = 0; n < 20; ++n)
    {
        line.write (0, (float) n);
        line.write (1, (float) -n);
        line.advance();
        const auto fresh = line.tapBoth (2.5f);
        const auto kept = line.tapBoth (tap, 2.5f);
        ASSERT_TRUE (sameBits (fresh.left, kept.left) && sameBits (fresh.right, kept.right)) << n;
    }

    EXPECT_GT (checked, 0);
}

// A frame counts as silent when both samples are +0; anything else (a
// negative zero, the smallest denormal, NaN) on either side restarts the
// count, and a full line of +0 frames is silent. A silent line is then the
// same from every write index, which lets a silent frame leave it alone.
TEST (DelayLineTest, SilenceCountsFramesOfPositiveZeros)
{
    DelayLine line;
    line.prepare (1000.0, 0.004); // 8 samples
    const int length = line.getLength();

    const auto writeFrames = [&line] (int count, float left, float right)
    {
        for (int n = 0; n < count; ++n)
        {
            line.write (0, left);
            line.write (1, right);
            line.advanceCountingSilence();
        }
    };

    EXPECT_TRUE (line.isSilent());

    struct Case
    {
        float left, right;
    };
    const float tiny = std::numeric_limits<float>::denorm_min();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const Case c : { Case { -0.0f, 0.0f }, Case { 0.0f, -0.0f }, Case { tiny, 0.0f }, Case { 0.0f, -tiny },
                          Case { nan, 0.0f }, Case { 0.0f, nan }, Case { 1.0f, 1.0f } })
    {
        writeFrames (1, c.left, c.right);
        EXPECT_FALSE (line.isSilent()) << c.left << ", " << c.right;
        writeFrames (length - 1, 0.0f, 0.0f);
        EXPECT_FALSE (line.isSilent()) << c.left << ", " << c.right;
        writeFrames (1, 0.0f, 0.0f);
        EXPECT_TRUE (line.isSilent()) << c.left << ", " << c.right;
    }
}

// A caller that writes several frames at once, up to the next wrap of the
// write index and of a kept read, leaves the line as frame-by-frame writes
// do: the same write index, reads and silence, across wraps and with the
// silent frames at the start, the end or throughout a stretch.
TEST (DelayLineTest, StretchesOfFramesAdvanceAsFrameByFrame)
{
    DelayLine byFrame, byStretch;
    for (DelayLine* line : { &byFrame, &byStretch })
        line->prepare (1000.0, 0.013); // 17 samples
    const int length = byFrame.getLength();

    // Frame n: silent in runs of several frames, else a ramp.
    const auto value = [] (int n) { return (n / 7) % 3 == 0 ? 0.0f : 0.25f * (float) (n % 5) - 0.5f; };

    for (const float delay : { 1.0f, 3.5f, (float) (length - 2), 9.25f })
    {
        DelayLine::Tap tapByFrame, tapByStretch;
        for (int n = 0, wanted = 1; n < 4 * length; wanted = wanted % 9 + 1)
        {
            const auto read = byStretch.framesFor (tapByStretch, delay);
            const int count = byStretch.framesBeforeWrap (read, wanted);
            ASSERT_GE (count, 1);
            ASSERT_LE (byStretch.framesBeforeWrap (wanted), length);

            float* frame = byStretch.frameToWrite();
            for (int i = 0; i < count; ++i, ++n)
            {
                // The stretch's frames are consecutive; so are its reads.
                const auto expected = byFrame.tapBoth (tapByFrame, delay);
                const float* first = read.first + 2 * i;
                const float* second = read.second + 2 * i;
                ASSERT_TRUE (sameBits (expected.left, first[0] + read.frac * (second[0] - first[0]))) << n;
                ASSERT_TRUE (sameBits (expected.right, first[1] + read.frac * (second[1] - first[1]))) << n;

                byFrame.write (0, value (n));
                byFrame.write (1, 0.5f * value (n));
                byFrame.advanceCountingSilence();
                frame[2 * i] = value (n);
                frame[2 * i + 1] = 0.5f * value (n);
            }
            byStretch.advanceAfterFrames (count);
            ASSERT_EQ (byFrame.isSilent(), byStretch.isSilent()) << n;
        }
    }

    // After a frame that is not, a line of silent stretches becomes silent
    // after `length` frames.
    byStretch.frameToWrite()[0] = 1.0f;
    byStretch.advanceAfterFrames (1);
    ASSERT_FALSE (byStretch.isSilent());
    for (int n = 0; n < length;)
    {
        const int count = byStretch.framesBeforeWrap (5);
        std::fill (byStretch.frameToWrite(), byStretch.frameToWrite() + 2 * count, 0.0f);
        byStretch.advanceAfterFrames (count);
        n += count;
        EXPECT_EQ (byStretch.isSilent(), n >= length) << n;
    }
}

// A run's positions, worked out at once, must read and write as sample by
// sample: the read tapBoth gives at the delay clamped to the readable range,
// at every write index, the line wrapping several times within a run, for
// whole and fractional delays, both ends of the range and outside it.
TEST (DelayLineTest, PositionsOverARunReadAndWriteAsSampleBySample)
{
    DelayLine bySample, overRuns;
    bySample.prepare (1000.0, 0.013); // 17 samples
    overRuns.prepare (1000.0, 0.013);
    const int length = bySample.getLength();
    const auto top = (float) (length - 2);
    const std::vector<float> delays { 1.0f, 1.5f, 2.25f, 7.0f, 7.000001f, 3.9999998f, top, top - 0.125f,
                                      nextafterf (1.0f, 2.0f), 0.5f, 0.0f, top + 0.5f, (float) length, 5.75f, 12.3f };
    juce::Random random (5);
    int sample = 0;

    for (int round = 0; round < 12; ++round)
    {
        for (const int count : { 1, 3, 4, 7, 17, 40, DelayLine::maxRun })
        {
            std::vector<float> runDelays, left, right;
            for (int i = 0; i < count; ++i)
            {
                runDelays.push_back (delays[(size_t) (sample + 3 * i) % delays.size()]);
                left.push_back (random.nextFloat() * 2.0f - 1.0f);
                right.push_back (random.nextFloat() * 2.0f - 1.0f);
            }

            DelayLine::RunPositions positions;
            overRuns.positionsOver (runDelays.data(), count, positions);

            for (int i = 0; i < count; ++i)
            {
                bySample.write (0, left[(size_t) i]);
                const auto expected = bySample.tapBoth (std::clamp (runDelays[(size_t) i], 1.0f, top));
                bySample.write (1, right[(size_t) i]);
                bySample.advance();

                float* const frame = overRuns.frameAt (positions, i);
                frame[0] = left[(size_t) i];
                const auto read = overRuns.readAt (positions, i);
                frame[1] = right[(size_t) i];
                ASSERT_TRUE (sameBits (read.left, expected.left)) << "sample " << sample << " delay " << runDelays[(size_t) i];
                ASSERT_TRUE (sameBits (read.right, expected.right)) << "sample " << sample << " delay " << runDelays[(size_t) i];
                ++sample;
            }
            overRuns.advanceOver (count);
        }
    }
}

#include "../support/RenderHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace ovrex
{
namespace
{
    using test::RenderHarness;

    // 120 BPM at 48 kHz: a quarter note lasts 24000 samples, a 1/16 slice 6000.
    constexpr double sampleRate = 48000.0;
    constexpr int sixteenth = 6000;
    constexpr int quarter = 24000;

    // Only the repeats at the output, at unity gain, without the filter and
    // with the shortest Smooth: 1/16 slices refreshed every quarter note.
    void cleanWet (RenderHarness& h)
    {
        h.set ("mix", 100.0f);
        h.set ("smooth", 0.1f);
        h.set ("filterMix", 0.0f);
        h.set ("output", 0.0f);
        h.set ("rate", 3.0f);
        h.set ("refresh", 1.0f);
    }

    // Blocks of one sample from two samples before to two after each event
    // (in ascending order), blocks of `size` elsewhere.
    RenderHarness::BlockSizes singleSamplesAround (std::vector<int64_t> events, int size)
    {
        return [events, size] (int64_t first)
        {
            for (const auto event : events)
            {
                if (first >= event - 2 && first <= event + 2)
                    return 1;

                if (first < event - 2)
                    return (int) std::min<int64_t> (size, event - 2 - first);
            }

            return size;
        };
    }

    // The newest published slice (its region without pre-roll).
    juce::AudioBuffer<float> latestSlice (RenderHarness& h)
    {
        juce::AudioBuffer<float> slice;
        ExportSlotHeader header;
        EXPECT_TRUE (h.processor().stutterEngine.copyLatestSlice (slice, header));
        return slice;
    }

    // The slice holds the input samples first .. first + length - 1.
    testing::AssertionResult holdsInput (const juce::AudioBuffer<float>& slice, int64_t first, int length)
    {
        if (slice.getNumSamples() != length)
            return testing::AssertionFailure() << "the slice has " << slice.getNumSamples() << " samples";

        for (int c = 0; c < slice.getNumChannels(); ++c)
            for (int i = 0; i < length; ++i)
                if (slice.getSample (c, i) != RenderHarness::markerAt (c, first + i))
                    return testing::AssertionFailure() << "channel " << c << " sample " << i << " is not input sample "
                                                       << first + i;

        return testing::AssertionSuccess();
    }

    // Where the capture count went up: the first sample of each block after
    // which it was higher than before.
    struct CaptureLog
    {
        std::vector<int64_t> samples;
        int last = 0;

        void watch (RenderHarness& h)
        {
            h.afterBlock = [this, &h] (int64_t first, int)
            {
                const int count = h.processor().stutterEngine.getCaptureCount();

                if (count > last)
                    samples.push_back (first);

                last = count;
            };
        }
    };

    TEST (RepeatCycleRender, TheFirstSliceStartsAtTheOnsetAndEachRefreshTakesTheSixteenthAfterItsQuarterLine)
    {
        RenderHarness h;
        cleanWet (h);
        CaptureLog log;
        log.watch (h);

        // The host plays from position 0; the input starts at sample 10000.
        const auto signal = [] (int c, int64_t s) { return s >= 10000 ? RenderHarness::markerAt (c, s) : 0.0f; };
        const auto blocks = singleSamplesAround ({ 16000, 23999, 30000, 47999, 54000 }, 500);

        // One slice length after the onset: the slice is the input from the onset on.
        h.renderUntil (16001, signal, blocks);
        ASSERT_EQ (log.samples, std::vector<int64_t> { 16000 });
        EXPECT_TRUE (holdsInput (latestSlice (h), 10000, sixteenth));
        EXPECT_EQ (h.display().status.load(), 2);

        // Its repeats: after the 12 ms fade-in, the onset slice plays from its
        // start, softened only by the 2 ms edge window and its loop crossfade.
        const auto repeats = h.renderUntil (23999, signal, blocks);
        for (int64_t n = 16000 + 576; n < 23999; ++n)
        {
            const int64_t j = (n - 16000) % sixteenth;
            if (j < 96 || j >= sixteenth - 600)
                continue;

            ASSERT_NEAR (repeats.getSample (0, (int) (n - 16001)), RenderHarness::markerAt (0, 10000 + j), 1e-5f) << n;
        }

        // The refresh fires on the sample before the quarter line at 24000;
        // from the line on the slice fades into the live input (24 ms), which
        // plays until the capture point a sixteenth later.
        EXPECT_FALSE (h.engine().refreshFired());
        h.renderUntil (24000, signal, blocks);
        EXPECT_TRUE (h.engine().refreshFired());
        EXPECT_EQ (h.engine().refreshCrossfadeMode(), 1);

        const auto passThrough = h.renderUntil (30000, signal, blocks);
        for (int64_t n = 24000 + 1152; n < 30000; ++n)
            ASSERT_NEAR (passThrough.getSample (0, (int) (n - 24000)), RenderHarness::markerAt (0, n), 1e-6f) << n;

        // The slice that follows is exactly the sixteenth that just passed, and
        // plays from its start on the grid, after its 24 ms fade from the input.
        const auto next = h.renderUntil (48000, signal, blocks);
        EXPECT_EQ (log.samples, (std::vector<int64_t> { 16000, 30000 }));
        ASSERT_TRUE (holdsInput (latestSlice (h), 24000, sixteenth));

        for (int64_t n = 30000 + 1152; n < 47999; ++n)
        {
            const int64_t j = (n - 30000) % sixteenth;
            if (j < sixteenth - 600)
                ASSERT_NEAR (next.getSample (0, (int) (n - 30000)), RenderHarness::markerAt (0, 24000 + j), 1e-5f) << n;
        }

        // And so on every quarter note.
        h.renderUntil (60000, signal, blocks);
        EXPECT_EQ (log.samples, (std::vector<int64_t> { 16000, 30000, 54000 }));
        EXPECT_TRUE (holdsInput (latestSlice (h), 48000, sixteenth));
    }
} // namespace
} // namespace ovrex

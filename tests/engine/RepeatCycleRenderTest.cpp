#include "../support/RenderHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace ovrex
{
namespace
{
    using test::RenderHarness;
    using RefreshFade = StutterEngineTestAccess::RefreshFade;

    // 120 BPM at 48 kHz: a quarter note lasts 24000 samples, a 1/16 slice 6000.
    constexpr double sampleRate = 48000.0;
    constexpr int sixteenth = 6000;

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
        EXPECT_EQ (h.engine().refreshFade(), RefreshFade::sliceToInput);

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
            {
                ASSERT_NEAR (next.getSample (0, (int) (n - 30000)), RenderHarness::markerAt (0, 24000 + j), 1e-5f) << n;
            }
        }

        // And so on every quarter note.
        h.renderUntil (60000, signal, blocks);
        EXPECT_EQ (log.samples, (std::vector<int64_t> { 16000, 30000, 54000 }));
        EXPECT_TRUE (holdsInput (latestSlice (h), 48000, sixteenth));
    }

    TEST (RepeatCycleRender, WithCleanWetSettingsTheOutputRepeatsWithTheSlicePeriod)
    {
        // 44.1 kHz, mono, blocks of any size: a 1/16 slice lasts 5512.5
        // samples (5513 read at 5513 / 5512.5 samples per sample), so the
        // output repeats every 11025 samples, two slices.
        RenderHarness h ({ 44100.0, 1, 4096 });
        cleanWet (h);
        h.set ("refresh", 0.0f); // 1/2: the first refresh line is at 44100

        const auto out = h.render (44099, RenderHarness::marker(), RenderHarness::randomBlocks (7, 1, 4096));

        // One slice, from the onset at sample 0, captured at sample 5513.
        EXPECT_EQ (h.processor().stutterEngine.getCaptureCount(), 1);

        for (int n = 5513 + 600; n + 11025 < 44099; ++n)
            ASSERT_NEAR (out.getSample (0, n + 11025), out.getSample (0, n), 1e-5f) << n;

        // Each repeat reads the onset slice (input 0 .. 5512) at 5513 / 5512.5
        // samples per sample, interpolating; away from its windowed edges and
        // its loop crossfade that is the input itself.
        for (int n = 5513 + 600; n < 44099; ++n)
        {
            const double position = std::fmod ((n - 5513) * (5513.0 / 5512.5), 5513.0);
            if (position < 100.0 || position > 5513.0 - 600.0)
                continue;

            const int i = (int) position;
            const float a = RenderHarness::markerAt (0, i), b = RenderHarness::markerAt (0, i + 1);
            ASSERT_NEAR (out.getSample (0, n), a + (b - a) * (float) (position - i), 1e-5f) << n;
        }
    }

    TEST (RepeatCycleRender, TheSameRenderGivesTheSameOutputForAnyBlockSize)
    {
        const auto signal = [] (int c, int64_t s)
        {
            return 0.4f * (float) std::sin (0.013 * (double) s + c) + 0.3f * RenderHarness::markerAt (c, s) - 0.1f;
        };

        // Grid lines exactly on samples, and between samples.
        for (const double start : { 1.3, 1.3 + 0.3 * 120.0 / (60.0 * sampleRate) })
        {
            SCOPED_TRACE (testing::Message() << "starting at " << start);

            const auto renderWith = [&] (const RenderHarness::BlockSizes& blocks)
            {
                RenderHarness h;
                h.set ("mix", 70.0f);
                h.set ("rate", 4.0f);    // 1/32
                h.set ("refresh", 2.0f); // 1/8
                h.set ("gate", 60.0f);
                h.set ("gateAttack", 2.0f);
                h.set ("reverse", 1.0f);
                h.set ("sliceFadeIn", 3.0f);
                h.set ("sliceFadeOut", 3.0f);
                h.set ("filter", -30.0f);
                h.set ("width", 150.0f);
                h.set ("delayMix", 30.0f);
                h.set ("vibratoMix", 50.0f);
                h.transport().startingAt (start);
                return h.render (120000, signal, blocks);
            };

            const auto reference = renderWith (RenderHarness::blocksOf (512));

            const struct
            {
                const char* name;
                RenderHarness::BlockSizes blocks;
            } cases[] = {
                { "64", RenderHarness::blocksOf (64) },
                { "4096", RenderHarness::blocksOf (4096) },
                { "random", RenderHarness::randomBlocks (11, 1, 4096) },
            };

            for (const auto& c : cases)
            {
                const auto out = renderWith (c.blocks);
                float largest = 0.0f;

                for (int ch = 0; ch < 2; ++ch)
                    for (int n = 0; n < out.getNumSamples(); ++n)
                        largest = std::max (largest, std::abs (out.getSample (ch, n) - reference.getSample (ch, n)));

                EXPECT_LT (largest, 1e-5f) << c.name;
            }

            // The render did stutter: the output is not the input.
            float difference = 0.0f;
            for (int n = 0; n < reference.getNumSamples(); ++n)
                difference = std::max (difference, std::abs (reference.getSample (0, n) - signal (0, n) * 0.8912509f));
            EXPECT_GT (difference, 0.1f);
        }
    }

    TEST (RepeatCycleRender, NoEventClicks)
    {
        // A sine through 1/16 slices refreshed every quarter note, fully wet.
        // Around each event the largest step between neighbouring samples
        // stays near that of steady playback (equal-power fades between two
        // phases of the sine may reach the square root of 2 of it).
        const auto sine = RenderHarness::sine (220.0, 0.5f, sampleRate);

        const auto nothing = [] (RenderHarness&) {};

        const struct
        {
            const char* name;
            int64_t at;    // where the event lies on the timeline
            int blockSize; // 500 puts the loop end (96000) on a block boundary, 512 inside a block
            std::function<void (RenderHarness&)> apply;
            std::function<void (RenderHarness&)> setup = [] (RenderHarness&) {};
        } events[] = {
            { "first capture", 6000, 512, nothing },
            { "refresh", 48000, 512, nothing },
            { "refresh with extend loop", 48000, 512, [] (RenderHarness& h) { h.set ("extendLoop", 1.0f); } },
            { "rate change", 40000, 512, [] (RenderHarness& h) { h.set ("rate", 2.0f); } },
            { "timing change", 40000, 512, [] (RenderHarness& h) { h.set ("mode", 1.0f); } },
            { "reverse", 40000, 512, [] (RenderHarness& h) { h.set ("reverse", 1.0f); } },
            { "freeze on", 40000, 512, [] (RenderHarness& h) { h.set ("freeze", 1.0f); } },
            { "freeze during the input of a refresh", 50000, 512, [] (RenderHarness& h) { h.set ("freeze", 1.0f); } },
            { "freeze off", 60000, 512, [] (RenderHarness& h) { h.set ("freeze", 0.0f); },
              [] (RenderHarness& h) { h.set ("freeze", 1.0f); } }, // frozen from the first slice on
            // The host wraps at 96000: blocks of 500 from 90000 end there,
            // blocks of 512 cross it.
            { "loop wrap at a block boundary", 90000, 500, nothing },
            { "loop wrap inside a block", 90000, 512, nothing },
            { "frozen loop wrap at a block boundary", 90000, 500, [] (RenderHarness& h) { h.set ("freeze", 1.0f); } },
            { "frozen loop wrap inside a block", 90000, 512, [] (RenderHarness& h) { h.set ("freeze", 1.0f); } },
            { "tempo change", 52000, 512,
              [] (RenderHarness& h) { h.transport().tempoRamp (h.position(), h.position() + 24000, 90.0); },
              [] (RenderHarness& h) { h.set ("refresh", 0.0f); } }, // no refresh falls into the ramp
            { "stop", 40000, 512, [] (RenderHarness& h) { h.transport().stopAt (h.position()); } },
            { "power off", 40000, 512, [] (RenderHarness& h) { h.set ("power", 0.0f); } },
        };

        for (const auto& e : events)
        {
            RenderHarness h;
            h.set ("mix", 100.0f);
            h.set ("output", 0.0f);
            h.transport().loop (0.0, 4.0);

            e.setup (h);

            const auto before = h.renderUntil (e.at, sine, RenderHarness::blocksOf (e.blockSize));
            const float steady = RenderHarness::largestStep (before, 0, std::max<int64_t> (e.at - 12000, 1), e.at);

            const int64_t eventStart = h.position();
            e.apply (h);
            const auto after = h.render (16000, sine, RenderHarness::blocksOf (e.blockSize));
            float around = RenderHarness::largestStep (after, eventStart, eventStart, eventStart + 16000);

            for (int c = 0; c < 2; ++c)
                around = std::max (around, std::abs (after.getSample (c, 0)
                                                     - before.getSample (c, before.getNumSamples() - 1)));

            EXPECT_GT (steady, 0.0143f) << e.name;
            EXPECT_LT (around, steady * 1.6f) << e.name;
        }
    }
} // namespace
} // namespace ovrex

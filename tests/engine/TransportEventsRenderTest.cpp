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
    constexpr int sixteenth = 6000;

    float gainOf (float dB) { return std::pow (10.0f, dB * 0.05f); }

    // Only the repeats at the output, without the filter and with the
    // shortest Smooth: 1/16 slices refreshed every quarter note.
    void cleanWet (RenderHarness& h)
    {
        h.set ("mix", 100.0f);
        h.set ("smooth", 0.1f);
        h.set ("filterMix", 0.0f);
        h.set ("output", 0.0f);
        h.set ("rate", 3.0f);
        h.set ("refresh", 1.0f);
    }

    // The engine status, capture count and slice flag after each block.
    struct BlockRecord
    {
        int64_t first;
        int status;
        int captures;
        bool sliceAvailable;
        bool sliceActive;
    };

    void record (RenderHarness& h, std::vector<BlockRecord>& records)
    {
        h.afterBlock = [&h, &records] (int64_t first, int)
        {
            records.push_back ({ first, h.display().status.load(), h.processor().stutterEngine.getCaptureCount(),
                                 h.display().sliceAvailable.load(), h.engine().sliceActive() });
        };
    }

    TEST (TransportEventsRender, AStopFadesTheRepeatsOutAndKeepsTheSliceAndAStartBeginsAgain)
    {
        RenderHarness h;
        cleanWet (h);
        h.set ("input", -6.0f);
        h.set ("output", -4.0f);
        std::vector<BlockRecord> blocks;
        record (h, blocks);

        // 84 blocks of 480 samples: the stop falls on sample 40320.
        const auto signal = RenderHarness::marker();
        h.transport().stopAt (40320);
        h.renderUntil (40320, signal, RenderHarness::blocksOf (480));
        ASSERT_EQ (blocks.back().status, 2);
        const int captures = blocks.back().captures;
        ASSERT_GE (captures, 2);

        // Stopping: the repeats fade out over 30 ms (three blocks), then idle.
        blocks.clear();
        const auto out = h.render (48000, signal, RenderHarness::blocksOf (480));
        EXPECT_EQ (blocks[0].status, 4);
        EXPECT_EQ (blocks[1].status, 4);

        for (size_t b = 2; b < blocks.size(); ++b)
        {
            EXPECT_EQ (blocks[b].status, 0) << "block " << b;
            EXPECT_EQ (blocks[b].captures, captures) << "block " << b;
        }

        // The slice is kept.
        EXPECT_TRUE (blocks.back().sliceActive);
        EXPECT_TRUE (blocks.back().sliceAvailable);
        EXPECT_FALSE (h.display().processedValid.load());

        // Once faded, the output is the trimmed input times the output gain.
        for (int c = 0; c < 2; ++c)
            for (int i = 1440; i < out.getNumSamples(); ++i)
                ASSERT_EQ (out.getSample (c, i),
                           RenderHarness::markerAt (c, 40320 + i) * gainOf (-6.0f) * gainOf (-4.0f)) << i;

        // A start counts as a jump: the engine starts over and waits for a slice.
        blocks.clear();
        h.transport().startAt (h.position());
        h.render (480, signal, RenderHarness::blocksOf (480));
        EXPECT_EQ (blocks[0].status, 1);
        EXPECT_EQ (blocks[0].captures, 0);
        EXPECT_FALSE (blocks[0].sliceActive);
    }

    TEST (TransportEventsRender, WithoutPlayingOrPowerNothingIsCaptured)
    {
        // A position that does not play (as the standalone app's), and power
        // off on a playing host: the input passes at the output gain (the
        // default -1 dB) and no slice is ever taken.
        const struct
        {
            const char* name;
            bool playing;
            bool power;
            int status;
        } cases[] = { { "stopped transport", false, true, 0 }, { "power off", true, false, 5 } };

        for (const auto& c : cases)
        {
            RenderHarness h;
            h.set ("power", c.power ? 1.0f : 0.0f);
            h.transport().playing (c.playing);
            std::vector<BlockRecord> blocks;
            record (h, blocks);

            const auto out = h.render (200000, RenderHarness::marker(), RenderHarness::blocksOf (512));

            for (const auto& b : blocks)
            {
                ASSERT_EQ (b.captures, 0) << c.name;
                ASSERT_EQ (b.status, c.status) << c.name;
            }

            EXPECT_FALSE (h.display().sliceAvailable.load()) << c.name;

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < out.getNumSamples(); ++i)
                    ASSERT_EQ (out.getSample (ch, i), RenderHarness::markerAt (ch, i) * gainOf (-1.0f)) << c.name << " " << i;
        }
    }

    TEST (TransportEventsRender, PowerOffFadesTheRepeatsAndPowerOnRepeatsTheKeptSlice)
    {
        RenderHarness h;
        cleanWet (h);
        std::vector<BlockRecord> blocks;
        record (h, blocks);
        const auto signal = RenderHarness::marker();

        h.renderUntil (40320, signal, RenderHarness::blocksOf (480));
        const int captures = blocks.back().captures;

        blocks.clear();
        h.set ("power", 0.0f);
        const auto off = h.render (4800, signal, RenderHarness::blocksOf (480));

        for (const auto& b : blocks)
            EXPECT_EQ (b.status, 5);

        for (int i = 1440; i < off.getNumSamples(); ++i)
            ASSERT_EQ (off.getSample (0, i), RenderHarness::markerAt (0, 40320 + i)) << i;

        // Back on: no reset, the kept slice repeats again.
        blocks.clear();
        h.set ("power", 1.0f);
        h.render (480, signal, RenderHarness::blocksOf (480));
        EXPECT_EQ (blocks[0].status, 2);
        EXPECT_EQ (blocks[0].captures, captures);
    }

    TEST (TransportEventsRender, FreezeDuringTheInputOfARefreshFadesBackAndFreezeOffFindsTheGridAgain)
    {
        RenderHarness h;
        cleanWet (h);
        const auto signal = RenderHarness::marker();

        // The refresh at the quarter line 48000 plays the input until 54000.
        h.renderUntil (50000, signal, RenderHarness::blocksOf (500));
        ASSERT_TRUE (h.engine().refreshFired());
        const int captures = h.processor().stutterEngine.getCaptureCount();

        // Freeze: back to the slice within 6 ms (288 samples), declicked over
        // 4 ms (192), no capture; the refresh grid is found again after Freeze.
        h.set ("freeze", 1.0f);
        h.render (100, signal, RenderHarness::blocksOf (100));
        EXPECT_FALSE (h.engine().refreshFired());
        EXPECT_EQ (h.engine().refreshFade(), RefreshFade::inputToSlice);
        EXPECT_EQ (h.engine().refreshCrossfadeLength(), 288);
        EXPECT_EQ (h.engine().refreshCrossfadeRemaining(), 188);
        EXPECT_EQ (h.engine().output().declickRemaining(), 92); // 192 less the 100 samples rendered
        EXPECT_TRUE (h.engine().recomputeGrid());
        EXPECT_EQ (h.display().status.load(), 3);

        h.renderUntil (60000, signal, RenderHarness::blocksOf (500));
        EXPECT_EQ (h.processor().stutterEngine.getCaptureCount(), captures);

        // Freeze off: the countdown runs to the next quarter line, 72000.
        h.set ("freeze", 0.0f);
        h.render (500, signal, RenderHarness::blocksOf (500));
        EXPECT_FALSE (h.engine().recomputeGrid());
        EXPECT_NEAR (h.engine().refreshCountdown(), 72000.0 - 60500.0, 1e-6);

        h.renderUntil (78001, signal, RenderHarness::blocksOf (500));
        juce::AudioBuffer<float> slice;
        ExportSlotHeader header;
        ASSERT_TRUE (h.processor().stutterEngine.copyLatestSlice (slice, header));
        EXPECT_EQ (h.processor().stutterEngine.getCaptureCount(), captures + 1);
        EXPECT_EQ (slice.getSample (0, 0), RenderHarness::markerAt (0, 72000));
    }

    TEST (TransportEventsRender, ALocateStartsOverUnlessFrozen)
    {
        for (const bool frozen : { false, true })
        {
            SCOPED_TRACE (frozen ? "frozen" : "not frozen");
            RenderHarness h;
            cleanWet (h);
            h.set ("freeze", frozen ? 1.0f : 0.0f);
            std::vector<BlockRecord> blocks;
            record (h, blocks);
            const auto signal = RenderHarness::marker();

            h.renderUntil (40000, signal, RenderHarness::blocksOf (500));
            const int captures = blocks.back().captures;
            ASSERT_GE (captures, 1);

            blocks.clear();
            h.transport().locateAt (40000, 17.3);
            h.render (500, signal, RenderHarness::blocksOf (500));

            if (frozen)
            {
                // The frozen slice restarts from its beginning; the recording
                // starts over and the repeats ramp back in.
                EXPECT_EQ (blocks[0].status, 3);
                EXPECT_EQ (blocks[0].captures, captures);
                EXPECT_TRUE (blocks[0].sliceActive);
                EXPECT_EQ (h.engine().ringFilled(), 500);
                EXPECT_TRUE (h.engine().repeatRamp().isSmoothing());
            }
            else
            {
                EXPECT_EQ (blocks[0].status, 1);
                EXPECT_EQ (blocks[0].captures, 0);
                EXPECT_FALSE (blocks[0].sliceActive);
            }
        }
    }

    TEST (TransportEventsRender, ALocateIsDeclickedLikeALoopWrap)
    {
        // Mix 50 %: the repeats and the dry, ducked to the root of a half,
        // meet under the equal-power law. The locate at 40000 starts the
        // engine over: no slice, so the dry is at unity and the wet is
        // silent. Over 4 ms (192 samples) the output continues from the
        // last wet pair and dry gain before the locate, their differences
        // fading by 1 - smoothstep (k / 191); then it is the input.
        RenderHarness h;
        cleanWet (h);
        h.set ("mix", 50.0f);
        const auto signal = RenderHarness::marker();

        const auto before = h.renderUntil (40000, signal, RenderHarness::blocksOf (500));
        auto e = h.engine();
        ASSERT_TRUE (e.sliceActive());
        const auto wet = e.output().lastWet();
        const float dryGain = e.output().lastDryGain();
        EXPECT_FLOAT_EQ (dryGain, std::sqrt (0.5f));

        h.transport().locateAt (40000, 17.3);
        const auto out = h.render (5000, signal, RenderHarness::blocksOf (500));
        EXPECT_FALSE (e.sliceActive());

        for (int c = 0; c < 2; ++c)
        {
            for (int k = 0; k < 192; ++k)
            {
                const float t = (float) k / 191.0f;
                const float remaining = 1.0f - t * t * (3.0f - 2.0f * t);
                const float expected = RenderHarness::markerAt (c, 40000 + k) * (1.0f + remaining * (dryGain - 1.0f))
                                       + remaining * wet[(size_t) c];
                ASSERT_NEAR (out.getSample (c, k), expected, 1e-6f) << c << " " << k;
            }

            for (int k = 192; k < 5000; ++k)
                ASSERT_EQ (out.getSample (c, k), RenderHarness::markerAt (c, 40000 + k)) << c << " " << k;
        }

        // Before, the output stepped from the repeats and the ducked dry to
        // the dry alone in one sample: by 0.15 on the left and 0.54 on the
        // right here. Now the first sample after the locate moves by the
        // wet's and the dry's own steps, of less than a thousandth.
        for (int c = 0; c < 2; ++c)
            EXPECT_LT (std::abs (out.getSample (c, 0) - before.getSample (c, 39999)), 0.001f) << c;
    }

    TEST (TransportEventsRender, AtMixZeroTheOutputIsTheInputTimesTheOutputGain)
    {
        // Captures, a refresh, Freeze during the input of a refresh, a loop
        // wrap at a block boundary (a four-beat loop, 96000 samples, in
        // blocks of 500), the captures after it, a locate, a stop and a
        // start: whatever the engine does, at mix 0 the output is the input
        // at the output gain (the default -1 dB), bit for bit.
        RenderHarness h;
        h.set ("mix", 0.0f);
        h.transport().loop (0.0, 4.0);
        h.transport().locateAt (120000, 2.5);
        h.transport().stopAt (150000);
        h.transport().startAt (160000);
        const auto signal = RenderHarness::marker();
        std::vector<BlockRecord> blocks;
        record (h, blocks);

        const auto first = h.renderUntil (50000, signal, RenderHarness::blocksOf (500));
        ASSERT_TRUE (h.engine().refreshFired());
        h.set ("freeze", 1.0f);
        const auto frozen = h.renderUntil (60000, signal, RenderHarness::blocksOf (500));
        h.set ("freeze", 0.0f);
        const auto rest = h.renderUntil (200000, signal, RenderHarness::blocksOf (500));

        int64_t n = 0;

        for (const auto* part : { &first, &frozen, &rest })
        {
            for (int i = 0; i < part->getNumSamples(); ++i, ++n)
                for (int c = 0; c < 2; ++c)
                    ASSERT_EQ (part->getSample (c, i), RenderHarness::markerAt (c, n) * gainOf (-1.0f)) << c << " " << n;
        }

        // The engine did capture again after the wrap, the locate and the start.
        int resets = 0;

        for (size_t b = 1; b < blocks.size(); ++b)
            resets += blocks[b].captures < blocks[b - 1].captures ? 1 : 0;

        EXPECT_EQ (resets, 3);
        EXPECT_GE (blocks.back().captures, 1);
    }

    TEST (TransportEventsRender, ALoopWrapEmptiesTheEngineUnlessFrozen)
    {
        // A two-beat loop (48000 samples), wrapping on a block boundary.
        for (const bool frozen : { false, true })
        {
            SCOPED_TRACE (frozen ? "frozen" : "not frozen");
            RenderHarness h;
            cleanWet (h);
            h.transport().loop (0.0, 2.0);
            std::vector<BlockRecord> blocks;
            record (h, blocks);
            const auto signal = RenderHarness::marker();

            h.renderUntil (40000, signal, RenderHarness::blocksOf (500));
            h.set ("freeze", frozen ? 1.0f : 0.0f);
            h.renderUntil (48000, signal, RenderHarness::blocksOf (500));
            const int captures = blocks.back().captures;
            ASSERT_GE (captures, 2);

            juce::AudioBuffer<float> before;
            ExportSlotHeader beforeHeader;
            ASSERT_TRUE (h.processor().stutterEngine.copyLatestSlice (before, beforeHeader));

            blocks.clear();
            h.render (500, signal, RenderHarness::blocksOf (500));

            if (frozen)
            {
                // The frozen slice survives the wrap.
                EXPECT_EQ (blocks[0].status, 3);
                EXPECT_EQ (blocks[0].captures, captures);
                EXPECT_TRUE (blocks[0].sliceAvailable);
                EXPECT_TRUE (blocks[0].sliceActive);
                continue;
            }

            // Emptied: no slice, nothing to drag out, waiting for the next one.
            EXPECT_EQ (blocks[0].status, 1);
            EXPECT_EQ (blocks[0].captures, 0);
            EXPECT_FALSE (blocks[0].sliceAvailable);
            EXPECT_FALSE (blocks[0].sliceActive);

            float largestPeak = 0.0f;
            for (const auto& peak : h.display().slicePeaks)
                largestPeak = std::max (largestPeak, peak.load());
            EXPECT_EQ (largestPeak, 0.0f);

            // The new pass captures its own first slice, from its first sample
            // (the onset after the reset) on.
            h.renderUntil (54001, signal, RenderHarness::blocksOf (500));
            EXPECT_EQ (h.processor().stutterEngine.getCaptureCount(), 1);

            juce::AudioBuffer<float> slice;
            ExportSlotHeader header;
            ASSERT_TRUE (h.processor().stutterEngine.copyLatestSlice (slice, header));
            ASSERT_EQ (slice.getNumSamples(), sixteenth);
            EXPECT_EQ (slice.getSample (0, 0), RenderHarness::markerAt (0, 48000));
            EXPECT_EQ (slice.getSample (1, sixteenth - 1), RenderHarness::markerAt (1, 48000 + sixteenth - 1));
        }
    }

    TEST (TransportEventsRender, WithoutAHostPositionTheFirstSliceComesOnceASliceLengthIsRecorded)
    {
        // Free-running: no grid and no onset needed, silence will do. The
        // block capture looks at each block start.
        const struct
        {
            const char* name;
            int mode;
            int64_t captureBlock;
        } cases[] = {
            { "1/16 at 120 BPM, 6000 samples", 0, 6000 },
            { "free time 100 ms, 4800 samples", 3, 5000 },
        };

        for (const auto& c : cases)
        {
            RenderHarness h;
            h.set ("rate", 3.0f);
            h.set ("mode", (float) c.mode);
            h.set ("freeTime", 100.0f);
            h.transport().withoutPosition();
            std::vector<BlockRecord> blocks;
            record (h, blocks);

            h.render (10000, RenderHarness::silence(), RenderHarness::blocksOf (1000));

            for (const auto& b : blocks)
                EXPECT_EQ (b.captures, b.first >= c.captureBlock ? 1 : 0) << c.name << ", block at " << b.first;

            EXPECT_EQ (blocks.back().status, 2) << c.name;
        }
    }

    TEST (TransportEventsRender, ATempoChangeReplaysTheSliceAtItsNewSpeed)
    {
        // The onset slice (input 0 .. 5999) plays by its own read position;
        // from 120 to 60 BPM its read speed halves, each repeat lasts 12000
        // samples and still spans the whole slice.
        RenderHarness h;
        cleanWet (h);
        h.set ("refresh", 0.0f); // 1/2: the next refresh comes long after
        const auto signal = RenderHarness::marker();

        h.renderUntil (12000, signal, RenderHarness::blocksOf (500));
        ASSERT_NEAR (h.engine().readPosition(), 0.0, 1e-6);
        h.transport().tempoRamp (12000, 12000, 60.0);
        const auto out = h.render (36000, signal, RenderHarness::blocksOf (500));

        EXPECT_EQ (h.processor().stutterEngine.getCaptureCount(), 1);

        for (int i = 0; i < out.getNumSamples(); ++i)
        {
            const double position = std::fmod (i * 0.5, 6000.0);
            if (position < 100.0 || position > 6000.0 - 600.0)
                continue;

            const int k = (int) position;
            const float a = RenderHarness::markerAt (0, k), b = RenderHarness::markerAt (0, k + 1);
            ASSERT_NEAR (out.getSample (0, i), a + (b - a) * (float) (position - k), 1e-5f) << i;
        }
    }

    TEST (TransportEventsRender, ACountInBeforePositionZeroPlaysOnTheGrid)
    {
        // The host starts at -2 quarter notes. The slice captured after the
        // refresh line at -1 plays locked to the grid, where the phase of a
        // negative position still runs 0 .. 1: a 50 % gate silences the
        // second half of every repeat.
        RenderHarness h;
        cleanWet (h);
        h.set ("gate", 50.0f);
        h.transport().startingAt (-2.0);
        const auto signal = RenderHarness::marker();

        h.renderUntil (30001, signal, RenderHarness::blocksOf (500));
        juce::AudioBuffer<float> slice;
        ExportSlotHeader header;
        ASSERT_TRUE (h.processor().stutterEngine.copyLatestSlice (slice, header));
        EXPECT_EQ (slice.getSample (0, 0), RenderHarness::markerAt (0, 24000));

        const auto out = h.renderUntil (47999, signal, RenderHarness::blocksOf (500));

        for (int64_t n = 31200; n < 47999; ++n)
        {
            const int64_t j = (n - 30000) % sixteenth;
            const float sample = out.getSample (0, (int) (n - 30001));

            if (j >= 3000)
            {
                ASSERT_EQ (sample, 0.0f) << n;
            }
            else if (j >= 100 && j < 2900)
            {
                ASSERT_NEAR (sample, RenderHarness::markerAt (0, 24000 + j), 1e-5f) << n;
            }
        }
    }
} // namespace
} // namespace ovrex

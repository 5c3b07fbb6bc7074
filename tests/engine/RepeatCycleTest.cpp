#include "../support/StutterEngineTestAccess.h"

#include <gtest/gtest.h>

#include <cmath>

namespace ovrex
{
namespace
{
    using RefreshFade = StutterEngineTestAccess::RefreshFade;

    TransportSnapshot playingAt (double ppq, double bpm = 120.0)
    {
        TransportSnapshot transport;
        transport.hasPosition = true;
        transport.ppqValid = true;
        transport.playing = true;
        transport.ppq = ppq;
        transport.bpm = bpm;
        return transport;
    }

    class RepeatCycle : public testing::Test
    {
    protected:
        // One block of a steady signal through the engine.
        void process (const TransportSnapshot& transport, int numSamples = 1000)
        {
            juce::AudioBuffer<float> block (2, numSamples);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < numSamples; ++i)
                    block.setSample (c, i, 0.25f * (float) std::sin (0.01 * (double) (written + i)));

            engine.process (block, settings, transport, display);
            written += numSamples;
        }

        // A slice repeating, as after its capture, ready for the refresh to
        // fire, in an engine otherwise just reset.
        void repeating (int length)
        {
            engine.resetKeepingAudio();
            // A capture only makes the lengths a tempo and rate give; these cases pick their own.
            t.sliceActive() = true;
            t.sliceLength() = length;
            t.primed() = true;
        }

        StutterEngine engine;
        StutterEngineTestAccess t { engine };
        StutterSettings settings;
        MeteringData display;
        int64_t written = 0;
    };

    TEST_F (RepeatCycle, ATempoChangeReplaysTheSameSlice)
    {
        // No host position: the engine runs on its own clock and captures
        // its first 1/16 (5513 samples at 44.1 kHz) once that much is recorded.
        engine.prepare (44100, 2);
        TransportSnapshot transport;

        for (int block = 0; block < 7 && engine.getCaptureCount() == 0; ++block)
            process (transport);

        ASSERT_EQ (engine.getCaptureCount(), 1);

        // 120 BPM: 5513 samples per 5512.5.
        const auto advance = [this, &transport]
        {
            const double before = t.readPosition();
            process (transport);
            return std::fmod (t.readPosition() - before + 5513.0, 5513.0);
        };

        EXPECT_NEAR (advance(), 1000.0 * 5513.0 / 5512.5, 1e-6);

        // 60 BPM: half the speed, each repeat twice as many samples; the same slice.
        transport.bpm = 60.0;
        EXPECT_NEAR (advance(), 1000.0 * 5513.0 / 11025.0, 1e-6);
        EXPECT_EQ (engine.getCaptureCount(), 1);
        EXPECT_EQ (t.sliceLength(), 5513);
    }

    TEST_F (RepeatCycle, TempoChangesCountOnceTheyAddUpToMoreThanAHundredthOfABeatPerMinute)
    {
        engine.prepare (48000, 2);

        process (playingAt (0.0, 120.0));
        EXPECT_EQ (t.lastBpm(), 120.0);

        // 0.004 BPM a block: nothing until the change since the last one seen
        // exceeds 0.01.
        const double steps[] = { 120.004, 120.008, 120.012, 120.016 };
        const double seen[] = { 120.0, 120.0, 120.012, 120.012 };

        for (size_t i = 0; i < 4; ++i)
        {
            process (playingAt ((double) written * 120.0 / (60.0 * 48000.0), steps[i]));
            EXPECT_EQ (t.lastBpm(), seen[i]) << steps[i];
        }
    }

    TEST_F (RepeatCycle, ARefreshShorterThanTheSliceWaitsForTheGridOnlyInTheFirstDivisionOfABar)
    {
        // 1/4 slices (24000 samples at 48 kHz, 120 BPM) refreshed every 1/16, 4/4.
        engine.prepare (48000, 2);
        settings.rate = TempoDivisionCalculator::quarter;
        settings.refresh = TempoDivisionCalculator::sixteenth;

        const struct
        {
            const char* name;
            double nextPosition;
            int mode;
            bool synced;
            bool captureNow;
            int captureCountdown;
        } cases[] = {
            { "half a beat into the bar waits for the next quarter line", 0.5, 0, true, false, 12000 },
            { "on a bar line waits a whole quarter", 4.0, 0, true, false, 24000 },
            { "1.5 beats into the bar: at once", 1.5, 0, true, true, 0 },
            { "dotted: always at once", 0.5, 2, true, true, 0 },
            { "without a playing host: at once", 0.5, 0, false, true, 0 },
        };

        for (const auto& c : cases)
        {
            settings.mode = static_cast<TempoDivisionCalculator::Mode> (c.mode);
            repeating (24000);

            auto transport = playingAt (c.nextPosition);
            transport.playing = c.synced;
            t.fireRefresh (settings, t.blockStateFor (settings, transport), c.nextPosition);

            EXPECT_TRUE (t.refreshFired()) << c.name;
            EXPECT_EQ (t.captureNow(), c.captureNow) << c.name;
            EXPECT_EQ (t.captureDue(), c.captureNow) << c.name;
            EXPECT_EQ (t.captureCountdown(), c.captureCountdown) << c.name;
            EXPECT_FALSE (t.capturePointSet()) << c.name;

            // Cut at once, the new slice crossfades from the old one; waiting
            // for the grid, the slice first fades into the input.
            EXPECT_EQ (t.refreshFade(), c.captureNow ? RefreshFade::none : RefreshFade::sliceToInput) << c.name;
        }
    }

    TEST_F (RepeatCycle, ARefreshOfAtLeastASliceCapturesTheSliceAfterTheNearestRefreshLine)
    {
        // 1/16 slices (6000 samples) refreshed every 1/4 (24000).
        engine.prepare (48000, 2);
        settings.rate = TempoDivisionCalculator::sixteenth;
        settings.refresh = TempoDivisionCalculator::quarter;

        const struct
        {
            const char* name;
            double nextPosition;
            double capturePpq;
        } cases[] = {
            { "at a refresh line", 2.0, 2.25 },
            { "a little after one", 2.0000001, 2.25 },
            { "in a count-in", -1.0, -0.75 },
        };

        for (const auto& c : cases)
        {
            repeating (6000);
            t.fireRefresh (settings, t.blockStateFor (settings, playingAt (c.nextPosition)), c.nextPosition);

            EXPECT_FALSE (t.captureNow()) << c.name;
            EXPECT_TRUE (t.capturePointSet()) << c.name;
            EXPECT_DOUBLE_EQ (t.capturePpq(), c.capturePpq) << c.name;
            EXPECT_EQ (t.captureCountdown(), 0) << c.name;

            // The slice fades into the input over a quarter of the shortest of
            // slice, rate and refresh, at most 24 ms, starting a sample later.
            EXPECT_EQ (t.refreshFade(), RefreshFade::sliceToInput) << c.name;
            EXPECT_TRUE (t.refreshCrossfadeHold()) << c.name;
            EXPECT_EQ (t.refreshCrossfadeLength(), 1152) << c.name;
        }

        // Without a playing host the capture counts down to the rate's next grid line.
        repeating (6000);
        auto stopped = playingAt (2.1);
        stopped.playing = false;
        t.fireRefresh (settings, t.blockStateFor (settings, stopped), 2.1);
        EXPECT_FALSE (t.capturePointSet());
        EXPECT_EQ (t.captureCountdown(), 3600);

        // Extend Loop keeps the old slice playing instead of the input.
        settings.extendLoop = true;
        repeating (6000);
        t.fireRefresh (settings, t.blockStateFor (settings, playingAt (2.0)), 2.0);
        EXPECT_TRUE (t.extendLatched());
        EXPECT_EQ (t.refreshFade(), RefreshFade::none);
    }

    TEST_F (RepeatCycle, PhasesOfACountInRunFromZeroToOne)
    {
        engine.prepare (48000, 2);
        settings.rate = TempoDivisionCalculator::sixteenth;
        repeating (6000);
        // The timing a capture would have stored, without capturing.
        t.sliceTiming() = { TempoDivisionCalculator::sixteenth, TempoDivisionCalculator::straightMode, 250.0f, false };

        auto block = t.blockStateFor (settings, playingAt (-0.1));
        t.updateExactLengths (block);

        // -0.1 quarter notes is 0.6 of the way through a 1/16 division.
        EXPECT_NEAR (t.phasesAt (-0.1, block).current, 0.6, 1e-9);
        EXPECT_NEAR (t.phasesAt (0.1, block).current, 0.4, 1e-9);
    }
} // namespace
} // namespace ovrex

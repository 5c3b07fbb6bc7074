#include "core/OvrexAudioProcessor.h"

#include "../support/ProcessorDriver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <iterator>
#include <memory>
#include <vector>

namespace ovrex
{
namespace
{
    using Position = test::ScriptedPlayHead::Position;
    using PositionAt = test::ProcessorDriver::PositionAt;

    // The input level at each sample of a test's timeline.
    using Signal = std::function<float (int64_t sample)>;

    float silence (int64_t) { return 0.0f; }
    float steady (int64_t) { return 0.25f; }

    Signal signalFrom (int64_t onset)
    {
        return [onset] (int64_t sample) { return sample >= onset ? 0.25f : 0.0f; };
    }

    // Signal everywhere except [gapStart, gapEnd).
    Signal signalWithGap (int64_t gapStart, int64_t gapEnd)
    {
        return [=] (int64_t sample) { return sample >= gapStart && sample < gapEnd ? 0.0f : 0.25f; };
    }

    // One thing the scheduler asked of the engine, placed on the test's timeline.
    struct Call
    {
        bool reset = false;
        int64_t start = 0;
        int length = 0;
        int rate = 0;
        int mode = 0;
        TransportSnapshot transport;

        int64_t end() const { return start + length; }
    };

    using Calls = std::vector<Call>;

    Calls segmentsOf (const Calls& calls)
    {
        Calls segments;
        std::copy_if (calls.begin(), calls.end(), std::back_inserter (segments),
                      [] (const Call& c) { return ! c.reset; });
        return segments;
    }

    int resetsIn (const Calls& calls)
    {
        return (int) std::count_if (calls.begin(), calls.end(), [] (const Call& c) { return c.reset; });
    }

    // The segment that rendered this sample of the timeline.
    const Call& segmentAt (const Calls& calls, int64_t sample)
    {
        for (const auto& call : calls)
            if (! call.reset && call.start <= sample && sample < call.end())
                return call;

        ADD_FAILURE() << "no segment rendered sample " << sample;
        static const Call none;
        return none;
    }

    // 120 BPM at 48 kHz: 24000 samples a quarter note, 96000 a 4/4 bar.
    constexpr double sampleRate = 48000.0;
    constexpr double quartersPerSample = 120.0 / (sampleRate * 60.0);
    constexpr int64_t bar44 = 96000;

    // Rate indices: 0 = 1/2, 1 = 1/4, 2 = 1/8, 3 = 1/16, 4 = 1/32, 5 = 1/64.
    class AutoStutterSchedulerTest : public ::testing::Test
    {
    protected:
        void set (const char* id, float plainValue)
        {
            auto* parameter = processor.parameterState.getParameter (id);
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
        }

        void enable (int from, int to, int movement, bool gridSync)
        {
            set ("autoStutterEnabled", 1.0f);
            set ("autoStutterFrom", (float) from);
            set ("autoStutterTo", (float) to);
            set ("autoStutterMovement", (float) movement);
            set ("autoStutterGridSync", gridSync ? 1.0f : 0.0f);
        }

        // A fresh prepare: the scheduler is idle again and the next block is the first.
        void restart()
        {
            driver.reset();
            driver = std::make_unique<test::ProcessorDriver> (processor, sampleRate, 512);
        }

        // One block whose first sample is sample `first` of the timeline.
        Calls runBlock (const Position& position, int numSamples, const Signal& signal = silence, int64_t first = 0)
        {
            juce::AudioBuffer<float> block (2, numSamples);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < numSamples; ++i)
                    block.setSample (ch, i, signal (first + i));

            driver->runBlock (block, position);
            return callsOf (block, first);
        }

        // numSamples of the timeline from sample `first`, in blocks of blockSize.
        Calls play (int64_t first, int64_t numSamples, int blockSize, const PositionAt& positionAt,
                    const Signal& signal)
        {
            Calls calls;
            for (int64_t start = first; start < first + numSamples; start += blockSize)
            {
                const int length = (int) std::min<int64_t> (blockSize, first + numSamples - start);
                const auto block = runBlock (positionAt (start), length, signal, start);
                calls.insert (calls.end(), block.begin(), block.end());
            }
            return calls;
        }

        // Steady playback at this tempo with sample 0 of the timeline at startPpq.
        PositionAt playing (double bpm, double startPpq, int numerator = 4, int denominator = 4) const
        {
            const double q = bpm / (sampleRate * 60.0);
            return [=] (int64_t sample)
            {
                return Position::playingAt (bpm, startPpq + (double) sample * q)
                    .withTimeSignature (numerator, denominator);
            };
        }

        int displayIndex() const { return processor.autoStutterDisplayIndex.load(); }

        juce::ScopedJuceInitialiser_GUI juce;
        OvrexAudioProcessor processor;
        std::unique_ptr<test::ProcessorDriver> driver =
            std::make_unique<test::ProcessorDriver> (processor, sampleRate, 512);

    private:
        // The latest block's engine calls; the segments must be consecutive
        // views of the block's own memory that cover it exactly.
        Calls callsOf (const juce::AudioBuffer<float>& block, int64_t first) const
        {
            const int count = processor.getNumLastEngineCalls();
            EXPECT_LE (count, OvrexAudioProcessor::maxRecordedEngineCalls);

            Calls calls;
            int covered = 0;

            for (int i = 0; i < std::min (count, OvrexAudioProcessor::maxRecordedEngineCalls); ++i)
            {
                const auto& record = processor.getLastEngineCall (i);
                Call call;
                call.reset = record.isReset;

                if (! record.isReset)
                {
                    const auto offset = record.firstSample - block.getReadPointer (0);
                    EXPECT_EQ (offset, covered) << "segment " << i << " of the block at sample " << first;
                    covered += record.numSamples;

                    call.start = first + offset;
                    call.length = record.numSamples;
                    call.rate = record.rate;
                    call.mode = record.mode;
                    call.transport = record.transport;
                }

                calls.push_back (call);
            }

            if (count > 0)
            {
                EXPECT_EQ (covered, block.getNumSamples()) << "the block at sample " << first;
            }

            return calls;
        }
    };

    TEST_F (AutoStutterSchedulerTest, StepSequencesFollowTheHostsBarsOrCountFromTheOnset)
    {
        // Steps for k = 0 .. 9.
        const struct Row
        {
            int from, to, movement;
            std::array<int, 10> steps;
        } rows[] = {
            { 1, 3, 1, { 1, 2, 3, 2, 1, 2, 3, 2, 1, 2 } },
            { 1, 3, 0, { 1, 2, 3, 1, 2, 3, 1, 2, 3, 1 } },
            { 4, 1, 1, { 4, 3, 2, 1, 2, 3, 4, 3, 2, 1 } },
            { 5, 0, 0, { 5, 4, 3, 2, 1, 0, 5, 4, 3, 2 } },
            { 0, 5, 1, { 0, 1, 2, 3, 4, 5, 4, 3, 2, 1 } },
            { 2, 2, 1, { 2, 2, 2, 2, 2, 2, 2, 2, 2, 2 } },
            { 2, 2, 0, { 2, 2, 2, 2, 2, 2, 2, 2, 2, 2 } },
        };

        // 240 BPM: 48000 samples a bar. Playback starts at the line of bar 2,
        // with signal throughout: a grid run plays the steps of bars 2 .. 9,
        // a free run starts over at its onset.
        constexpr int64_t barSamples = 48000;
        constexpr int bars = 8;

        for (const auto& row : rows)
        {
            for (const bool gridSync : { true, false })
            {
                SCOPED_TRACE (testing::Message() << "from " << row.from << " to " << row.to << " movement "
                                                 << row.movement << (gridSync ? " grid" : " free"));
                restart();
                enable (row.from, row.to, row.movement, gridSync);

                const auto calls = play (0, bars * barSamples, 4800, playing (240.0, 8.0), steady);

                for (const auto& segment : segmentsOf (calls))
                {
                    const auto bar = segment.start / barSamples;
                    ASSERT_EQ ((segment.end() - 1) / barSamples, bar)
                        << "a segment crosses a bar line at " << segment.start;
                    EXPECT_EQ (segment.rate, row.steps[(size_t) (gridSync ? bar + 2 : bar)]) << "bar " << bar;
                    EXPECT_EQ (segment.mode, 0);
                }
                EXPECT_EQ (resetsIn (calls), 0);
            }
        }
    }

    TEST_F (AutoStutterSchedulerTest, AGridRunIsCutExactlyAtTheBarLine)
    {
        enable (1, 3, 1, true);
        const auto at = [] (double ppq) { return Position::playingAt (120.0, ppq).withBarStart (0.0); };

        runBlock (at (3.99 - 512 * quartersPerSample), 512);
        const auto calls = runBlock (at (3.99), 512);

        // 0.01 quarter notes to the bar line: 240 samples of bar 0's step, then bar 1's.
        ASSERT_EQ (calls.size(), 2u);
        EXPECT_EQ (calls[0].length, 240);
        EXPECT_EQ (calls[0].rate, 1);
        EXPECT_EQ (calls[1].length, 272);
        EXPECT_EQ (calls[1].rate, 2);
        EXPECT_EQ (displayIndex(), 2);

        // The first segment gets the block's transport as it is; the second
        // continues it from the bar line, without the block-start events.
        const auto& first = calls[0].transport;
        EXPECT_DOUBLE_EQ (first.ppq, 3.99);
        EXPECT_TRUE (first.barStartValid);
        EXPECT_DOUBLE_EQ (first.barStartPpq, 0.0);

        const auto& second = calls[1].transport;
        EXPECT_NEAR (second.ppq, 4.0, 1e-12);
        EXPECT_FALSE (second.barStartValid);
        EXPECT_FALSE (second.jumped);
        EXPECT_FALSE (second.loopWrapped);
        EXPECT_FALSE (second.wrapFaded);
        EXPECT_TRUE (second.playing);
        EXPECT_TRUE (second.hasPosition);
        EXPECT_TRUE (second.ppqValid);
        EXPECT_EQ (second.bpm, 120.0);
        EXPECT_EQ (second.timeSigNumerator, 4);
        EXPECT_EQ (second.timeSigDenominator, 4);
    }

    TEST_F (AutoStutterSchedulerTest, BarLinesComeFromTheHostsBarStart)
    {
        // The host puts its bar start at 1: its bars run 1 .. 5 .. 9, not 0 .. 4 .. 8.
        enable (1, 3, 1, true);
        const auto at = [] (double ppq) { return Position::playingAt (120.0, ppq).withBarStart (1.0); };

        runBlock (at (4.99 - 512 * quartersPerSample), 512);
        const auto calls = runBlock (at (4.99), 512);

        ASSERT_EQ (calls.size(), 2u);
        EXPECT_EQ (calls[0].length, 240);
        EXPECT_EQ (calls[0].rate, 1); // bar 0 by the host's count
        EXPECT_EQ (calls[1].rate, 2);
        EXPECT_NEAR (calls[1].transport.ppq, 5.0, 1e-12);

        // A bar start that does not name the current bar is ignored.
        restart();
        const auto stale = [] (double ppq) { return Position::playingAt (120.0, ppq).withBarStart (-8.0); };
        runBlock (stale (4.99 - 512 * quartersPerSample), 512);
        EXPECT_EQ (runBlock (stale (4.99), 512).size(), 1u);
    }

    TEST_F (AutoStutterSchedulerTest, BarLengthFollowsTheTimeSignature)
    {
        const struct
        {
            int numerator, denominator;
            double barLine;
            int barAfter;
        } cases[] = {
            { 6, 8, 3.0, 1 }, { 6, 8, 6.0, 2 }, { 7, 8, 3.5, 1 }, { 7, 8, 7.0, 2 },
            { 7, 8, 10.5, 3 }, { 5, 4, 5.0, 1 }, { 3, 4, 9.0, 3 },
        };

        // From 1/4 to 1/16 and back: bar k plays the k-th of 1, 2, 3, 2.
        const auto stepOfBar = [] (int bar) { return std::array<int, 4> { 1, 2, 3, 2 }[(size_t) (bar % 4)]; };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (testing::Message() << c.numerator << "/" << c.denominator << " at " << c.barLine);
            restart();
            enable (1, 3, 1, true);
            const auto at = [&] (double ppq)
            { return Position::playingAt (120.0, ppq).withTimeSignature (c.numerator, c.denominator); };

            runBlock (at (c.barLine - 0.01 - 512 * quartersPerSample), 512);
            const auto calls = runBlock (at (c.barLine - 0.01), 512);

            ASSERT_EQ (calls.size(), 2u);
            EXPECT_EQ (calls[0].length, 240);
            EXPECT_EQ (calls[0].rate, stepOfBar (c.barAfter - 1));
            EXPECT_EQ (calls[1].rate, stepOfBar (c.barAfter));
            EXPECT_NEAR (calls[1].transport.ppq, c.barLine, 1e-12);
        }
    }

    TEST_F (AutoStutterSchedulerTest, AFreeRunStepsEveryBarsWorthOfBeatsFromItsOnset)
    {
        // 7/8: a bar is 3.5 quarter notes, 84000 samples. The onset at sample
        // 1000 starts the run; its steps fall 84000 samples apart from there,
        // whatever the host's bar lines at 84000 and 168000 do.
        enable (1, 3, 0, false);
        set ("rate", 5.0f);

        const auto calls = play (0, 180000, 4800, playing (120.0, 0.0, 7, 8), signalFrom (1000));

        EXPECT_EQ (segmentAt (calls, 0).rate, 5); // idle until the onset: the rate parameter
        EXPECT_EQ (segmentAt (calls, 999).end(), 1000);
        EXPECT_EQ (segmentAt (calls, 1000).rate, 1);
        EXPECT_EQ (segmentAt (calls, 84999).rate, 1);
        EXPECT_EQ (segmentAt (calls, 85000).start, 85000);
        EXPECT_EQ (segmentAt (calls, 85000).rate, 2);
        EXPECT_EQ (segmentAt (calls, 168999).rate, 2);
        EXPECT_EQ (segmentAt (calls, 169000).start, 169000);
        EXPECT_EQ (segmentAt (calls, 169000).rate, 3);

        // The host's bar lines still cut, without changing the step.
        EXPECT_EQ (segmentAt (calls, 84000).start, 84000);
        EXPECT_EQ (segmentAt (calls, 84000).rate, 1);
        EXPECT_EQ (resetsIn (calls), 0);
    }

    TEST_F (AutoStutterSchedulerTest, AFreeRunRestartsAfterABarOfSilenceWithOneEngineReset)
    {
        // Signal from sample 100 to 120000, two bars of silence, then signal
        // again from sample 312100 (100 samples into a block).
        const auto signal = [] (int64_t s) { return (s >= 100 && s < 120000) || s >= 312100 ? 0.25f : 0.0f; };

        const struct
        {
            bool power, freeze;
            int resets;
        } cases[] = { { true, false, 1 }, { false, false, 0 }, { true, true, 0 } };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (testing::Message() << "power " << c.power << " freeze " << c.freeze);
            restart();
            enable (1, 3, 1, false);
            set ("rate", 5.0f);
            set ("power", c.power ? 1.0f : 0.0f);
            set ("freeze", c.freeze ? 1.0f : 0.0f);

            const auto before = play (0, 312000, 4800, playing (120.0, 0.0), signal);

            // Idle before the first onset, which then cuts the block.
            EXPECT_EQ (before[0].length, 100);
            EXPECT_EQ (before[0].rate, 5);
            EXPECT_EQ (before[1].start, 100);
            EXPECT_EQ (before[1].rate, 1);
            EXPECT_EQ (segmentAt (before, 96100).start, 96100);
            EXPECT_EQ (segmentAt (before, 96100).rate, 2);
            EXPECT_EQ (segmentAt (before, 311999).rate, 2); // silence holds the step
            EXPECT_EQ (resetsIn (before), 0);

            const auto calls = runBlock (playing (120.0, 0.0) (312000), 4800, signal, 312000);
            const auto segments = segmentsOf (calls);

            ASSERT_EQ (segments.size(), 2u);
            EXPECT_EQ (segments[0].length, 100);
            EXPECT_EQ (segments[0].rate, 2);
            EXPECT_EQ (segments[1].length, 4700);
            EXPECT_EQ (segments[1].rate, 1);
            EXPECT_EQ (displayIndex(), 1);

            // Any reset comes before the 100 samples ahead of the onset.
            EXPECT_EQ (resetsIn (calls), c.resets);
            if (c.resets > 0)
            {
                EXPECT_TRUE (calls[0].reset);
            }

            // The next step falls a bar after the new onset.
            const auto after = play (316800, 96000, 4800, playing (120.0, 0.0), signal);
            EXPECT_EQ (segmentAt (after, 408099).rate, 1);
            EXPECT_EQ (segmentAt (after, 408100).rate, 2);
            EXPECT_EQ (resetsIn (after), 0);
        }
    }

    TEST_F (AutoStutterSchedulerTest, AFreeRunTakesAStepThatFellDueInAShortGapAtTheNextSignal)
    {
        enable (1, 3, 0, false);

        // The step due at 96000 falls into the gap 90000 .. 100000.
        const auto calls = play (0, 200000, 4800, playing (120.0, 0.0), signalWithGap (90000, 100000));

        EXPECT_EQ (segmentAt (calls, 99999).rate, 1);
        EXPECT_EQ (segmentAt (calls, 100000).start, 100000);
        EXPECT_EQ (segmentAt (calls, 100000).rate, 2);
        EXPECT_EQ (segmentAt (calls, 195999).rate, 2);
        EXPECT_EQ (segmentAt (calls, 196000).start, 196000);
        EXPECT_EQ (segmentAt (calls, 196000).rate, 3);
        EXPECT_EQ (resetsIn (calls), 0);
    }

    TEST_F (AutoStutterSchedulerTest, WithoutAPlayingTransportBlocksGoWholeWithTheRateParameters)
    {
        enable (1, 3, 1, true);
        set ("rate", 4.0f);
        set ("mode", 1.0f);

        const auto expectWhole = [&] (const Calls& calls, int numSamples, const char* what)
        {
            ASSERT_EQ (calls.size(), 1u) << what;
            EXPECT_EQ (calls[0].length, numSamples) << what;
            EXPECT_EQ (calls[0].rate, 4) << what;
            EXPECT_EQ (calls[0].mode, 1) << what;
            EXPECT_EQ (displayIndex(), -1) << what;
        };

        expectWhole (runBlock (Position::stopped (120.0, 3.99), 512, steady), 512, "stopped");

        // A run plays; stopping the transport ends it.
        runBlock (Position::playingAt (120.0, 1.0), 512, steady);
        EXPECT_EQ (displayIndex(), 1);
        expectWhole (runBlock (Position::stopped (120.0, 3.99), 512, steady), 512, "stopped after a run");

        auto noPpq = Position::playingAt (120.0, 0.0);
        noPpq.ppq.reset();
        expectWhole (runBlock (noPpq, 512, steady), 512, "no position in quarter notes");
        expectWhole (runBlock (Position::none(), 512, steady), 512, "no position at all");

        // An empty block reaches the engine only when the scheduler is bypassed.
        expectWhole (runBlock (Position::stopped (120.0, 3.99), 0), 0, "an empty stopped block");
        runBlock (Position::playingAt (120.0, 1.0), 512);
        EXPECT_TRUE (runBlock (Position::playingAt (120.0, 1.0 + 512 * quartersPerSample), 0).empty());

        set ("autoStutterEnabled", 0.0f);
        expectWhole (runBlock (Position::playingAt (120.0, 3.99), 512, steady), 512, "Auto Stutter off");
    }

    TEST_F (AutoStutterSchedulerTest, ALocateReArmsAGridRunAtTheStepOfTheNewBar)
    {
        enable (1, 3, 1, true);
        set ("rate", 5.0f);

        runBlock (Position::playingAt (120.0, 0.0), 4800, steady);
        EXPECT_EQ (displayIndex(), 1);

        // Bar 5 plays the second of 1, 2, 3, 2.
        auto calls = runBlock (Position::playingAt (120.0, 22.5), 4800, steady);
        ASSERT_EQ (calls.size(), 1u);
        EXPECT_TRUE (calls[0].transport.jumped);
        EXPECT_EQ (calls[0].rate, 2);

        // A locate just before the next bar line: cut there, the jump only
        // on the first segment.
        calls = runBlock (Position::playingAt (120.0, 23.9), 4800, steady);
        ASSERT_EQ (calls.size(), 2u);
        EXPECT_EQ (calls[0].length, 2400);
        EXPECT_EQ (calls[0].rate, 2);
        EXPECT_TRUE (calls[0].transport.jumped);
        EXPECT_EQ (calls[1].rate, 3);
        EXPECT_FALSE (calls[1].transport.jumped);
        EXPECT_EQ (displayIndex(), 3);

        // Grid sync switched off, then a locate into silence: the run waits
        // for an onset, and the display keeps the last grid step.
        set ("autoStutterGridSync", 0.0f);
        calls = runBlock (Position::playingAt (120.0, 40.5), 4800, silence);
        ASSERT_EQ (calls.size(), 1u);
        EXPECT_EQ (calls[0].rate, 5);
        EXPECT_EQ (displayIndex(), 3);

        // The next onset starts it free-running at the From rate.
        calls = runBlock (Position::playingAt (120.0, 40.7), 4800, steady);
        ASSERT_EQ (calls.size(), 1u);
        EXPECT_EQ (calls[0].rate, 1);
        EXPECT_EQ (displayIndex(), 1);

        // A locate ends a free run; into silence, nothing shows.
        calls = runBlock (Position::playingAt (120.0, 60.5), 4800, silence);
        ASSERT_EQ (calls.size(), 1u);
        EXPECT_EQ (calls[0].rate, 5);
        EXPECT_EQ (displayIndex(), -1);
    }

    TEST_F (AutoStutterSchedulerTest, AGridRunLocatedMidBarAfterGridSyncWentOffStaysOnTheGridToTheBarLine)
    {
        enable (1, 3, 1, true);
        runBlock (playing (120.0, 0.0) (0), 4800, steady);
        set ("autoStutterGridSync", 0.0f);

        // A locate to the middle of bar 5: the run is re-armed on the grid
        // (bar 5's step, not the From rate) and turns free at the bar line.
        const auto calls = play (0, bar44, 4800, playing (120.0, 22.0), steady);
        EXPECT_TRUE (calls[0].transport.jumped);
        EXPECT_EQ (segmentAt (calls, 0).rate, 2);
        EXPECT_EQ (segmentAt (calls, 47999).rate, 2);
        EXPECT_EQ (segmentAt (calls, 48000).start, 48000);
        EXPECT_EQ (segmentAt (calls, 48000).rate, 1);
    }

    TEST_F (AutoStutterSchedulerTest, GridSyncSwitchedMidBarTakesEffectAtTheNextBarLine)
    {
        const struct
        {
            const char* name;
            Signal signal;
            int rateInBar2, displayInBar2, rateInBar3;
        } cases[] = {
            { "signal", steady, 1, 1, 2 },     // free-running from the From rate, stepping a bar later
            { "silence", silence, 5, -1, 5 }, // stopped until an onset
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            restart();
            enable (1, 3, 1, true);
            set ("rate", 5.0f);

            // Sample 0 is the line of bar 1, which plays 1/8 on the grid;
            // switching mid-bar keeps it to the end of the bar.
            runBlock (playing (120.0, 4.0) (0), 4800, c.signal);
            set ("autoStutterGridSync", 0.0f);

            auto calls = play (4800, bar44, 4800, playing (120.0, 4.0), c.signal);
            EXPECT_EQ (segmentAt (calls, bar44 - 1).rate, 2);
            EXPECT_EQ (segmentAt (calls, bar44).start, bar44);
            EXPECT_EQ (segmentAt (calls, bar44).rate, c.rateInBar2);
            EXPECT_EQ (displayIndex(), c.displayInBar2);

            calls = play (bar44 + 4800, bar44, 4800, playing (120.0, 4.0), c.signal);
            EXPECT_EQ (segmentAt (calls, 2 * bar44 - 1).rate, c.rateInBar2);
            EXPECT_EQ (segmentAt (calls, 2 * bar44).rate, c.rateInBar3);
        }
    }

    TEST_F (AutoStutterSchedulerTest, ALoopWrapReArmsAGridRunButNotAFreeOne)
    {
        // A loop over bars 1 and 2 (4 .. 12), blocks of 4800 samples (0.2
        // quarter notes); the wrap lands on the loop start.
        const auto looping = [] (int64_t sample)
        {
            const double ppq = 4.0 + std::fmod ((double) sample / 24000.0, 8.0);
            return Position::playingAt (120.0, ppq).withLoop (4.0, 12.0);
        };

        const struct
        {
            bool gridSync;
            int rateAfterWrap;
        } cases[] = {
            { true, 2 },  // bar 1 again
            { false, 3 }, // the third step since the onset, counted on across the wrap
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.gridSync ? "grid" : "free");
            restart();
            enable (1, 3, 0, c.gridSync);

            const auto calls = play (0, 2 * bar44 + 4800, 4800, looping, steady);
            EXPECT_EQ (segmentAt (calls, 0).rate, c.gridSync ? 2 : 1);
            EXPECT_EQ (segmentAt (calls, bar44).rate, c.gridSync ? 3 : 2);

            const auto& afterWrap = segmentAt (calls, 2 * bar44);
            EXPECT_TRUE (afterWrap.transport.loopWrapped);
            EXPECT_NEAR (afterWrap.transport.ppq, 4.0, 1e-9);
            EXPECT_EQ (afterWrap.rate, c.rateAfterWrap);
            EXPECT_EQ (resetsIn (calls), 0);
        }
    }

    TEST_F (AutoStutterSchedulerTest, AFreeRunWrappingOntoABarLineTakesAGridSyncChangeThere)
    {
        // A one-bar loop over bar 2: the bar index does not change at the wrap.
        const auto looping = [] (int64_t sample)
        {
            const double ppq = 8.0 + std::fmod ((double) sample / 24000.0, 4.0);
            return Position::playingAt (120.0, ppq).withLoop (8.0, 12.0);
        };

        enable (1, 3, 0, false);
        auto calls = play (0, bar44 / 2, 4800, looping, steady);
        EXPECT_EQ (segmentAt (calls, 0).rate, 1);

        set ("autoStutterGridSync", 1.0f);
        calls = play (bar44 / 2, bar44 / 2 + 4800, 4800, looping, steady);
        EXPECT_EQ (segmentAt (calls, bar44 - 1).rate, 1);

        // On the grid now: bar 2's step, where the free run would have taken its second.
        EXPECT_TRUE (segmentAt (calls, bar44).transport.loopWrapped);
        EXPECT_EQ (segmentAt (calls, bar44).rate, 3);
    }

    TEST_F (AutoStutterSchedulerTest, TheDisplayIndexShowsRateAndTimingAndTimingChangesAtTheNextStep)
    {
        enable (1, 3, 1, true);
        set ("autoStutterDotted", 1.0f);

        // Bar 1 plays 1/8 dotted: 2 + 6 x 2.
        auto calls = runBlock (playing (120.0, 4.0) (0), 4800, steady);
        ASSERT_EQ (calls.size(), 1u);
        EXPECT_EQ (calls[0].rate, 2);
        EXPECT_EQ (calls[0].mode, 2);
        EXPECT_EQ (displayIndex(), 14);

        // Triplet on: the step keeps its timing until the next bar line.
        set ("autoStutterTriplet", 1.0f);
        calls = play (4800, bar44, 4800, playing (120.0, 4.0), steady);
        EXPECT_EQ (segmentAt (calls, bar44 - 1).mode, 2);
        EXPECT_EQ (segmentAt (calls, bar44).rate, 3);
        EXPECT_EQ (segmentAt (calls, bar44).mode, 1);
        EXPECT_EQ (displayIndex(), 3 + 6);

        set ("autoStutterTriplet", 0.0f);
        set ("autoStutterDotted", 0.0f);
        calls = play (bar44 + 4800, bar44, 4800, playing (120.0, 4.0), steady);
        EXPECT_EQ (segmentAt (calls, 2 * bar44).rate, 2);
        EXPECT_EQ (segmentAt (calls, 2 * bar44).mode, 0);
        EXPECT_EQ (displayIndex(), 2);

        processor.releaseResources();
        EXPECT_EQ (displayIndex(), -1);
    }
} // namespace
} // namespace ovrex

/*
 * Tests what an engine's buffers, ramps and playback state look like after prepare, after reset
 * and at a first long capture. Most tests prepare an engine, wrap it in a test access object,
 * record a generated signal into the ring and capture from it, which also publishes the slice to
 * an export slot. They then prepare or reset and compare. The two calls differ in one point
 * checked here: prepare forgets the published slice, while reset keeps it readable. The reset
 * tests flatten the engine's state into one list of numbers and compare it with a list shared by
 * both.
 */
#include "../support/StutterEngineTestAccess.h"

#include <gtest/gtest.h>

#include <cmath>

#include <sys/resource.h>

namespace ovrex
{
namespace
{
    using RefreshFade = StutterEngineTestAccess::RefreshFade;

    // One row of the table: the first two fields go into prepare, the others are the values
    // expected back.
    struct GeometryCase
    {
        // A host rate of 0 is expected to come back as a sample rate of 1, which keeps every
        // length derived from it above zero.
        double hostRate;
        // The channel count is held to 1 or 2: the table expects 0 to give 1 and 6 to give 2.
        int hostChannels;
        double sampleRate;
        int channels;
        // Twelve seconds of samples in each row, for example 12 * 44100 = 529200.
        int maxSlice;
        // A twentieth of a second, rounded up to whole samples: 0.05 * 22050 = 1102.5 gives 1103,
        // and the 1 Hz row still has 1.
        int margin;
        // Longest slice plus margin plus one sample: 529200 + 2205 + 1 = 531406.
        int ring;
        // Longest slice plus margin, so one sample shorter than the ring in each row.
        int slice;
        // 24 ms rounded up for the four real rates, as 0.024 * 44100 = 1058.4 gives 1059; the 1 Hz
        // row expects 2.
        int rateCrossfade;
        // The same number as maxSlice in each row: an export slot holds the longest slice without
        // the margin.
        int exportCapacity;
    };

    // The rows cover both channel limits, a rate of zero and a rate at which the margin does not
    // come out whole. A change to the slice limit or the margin moves several columns at once,
    // since ring and slice are sums of them.
    const GeometryCase geometryCases[] = {
        { 44100, 2, 44100, 2, 529200, 2205, 531406, 531405, 1059, 529200 },
        { 48000, 1, 48000, 1, 576000, 2400, 578401, 578400, 1152, 576000 },
        { 0, 2, 1, 2, 12, 1, 14, 13, 2, 12 },   // no rate counts as 1 Hz
        { 96000, 0, 96000, 1, 1152000, 4800, 1156801, 1156800, 2304, 1152000 },
        { 22050, 6, 22050, 2, 264600, 1103, 265704, 265703, 530, 264600 },
    };

    TEST (StutterEnginePreparation, GeometryForRateAndChannels)
    {
        for (const auto& c : geometryCases)
        {
            // The trace names the row in a failure message, because the checks below are the same
            // lines for every row.
            SCOPED_TRACE (testing::Message() << c.hostRate << " Hz, " << c.hostChannels << " channels");
            StutterEngine engine;
            engine.prepare (c.hostRate, c.hostChannels);
            StutterEngineTestAccess t { engine };

            EXPECT_EQ (engine.getSampleRate(), c.sampleRate);
            EXPECT_EQ (engine.getNumChannels(), c.channels);
            EXPECT_EQ (t.maxSliceSamples(), c.maxSlice);
            EXPECT_EQ (t.marginSamples(), c.margin);

            EXPECT_EQ (t.ring().getNumChannels(), c.channels);
            EXPECT_EQ (t.ring().getNumSamples(), c.ring);

            for (int i = 0; i < 2; ++i)
            {
                EXPECT_EQ (t.sliceBuffer (i).getNumChannels(), c.channels);
                EXPECT_EQ (t.sliceBuffer (i).getNumSamples(), c.slice);
            }

            EXPECT_EQ (t.rateCrossfadeBuffer().getNumChannels(), 3); // old voice, input weight
            EXPECT_EQ (t.rateCrossfadeBuffer().getNumSamples(), c.rateCrossfade);

            EXPECT_EQ (t.handOff().format().channels, c.channels);
            EXPECT_EQ (t.handOff().format().capacity, c.exportCapacity);
            EXPECT_EQ (t.handOff().format().sampleRate, c.sampleRate);

            for (int slot = 0; slot < 3; ++slot)
            {
                EXPECT_EQ (t.exportBuffer (slot).getNumChannels(), c.channels);
                EXPECT_EQ (t.exportBuffer (slot).getNumSamples(), c.exportCapacity);
            }

            // Slot numbers start at 0, so -1 stands for no slot: nothing is published and no
            // reader holds one.
            EXPECT_EQ (t.newestExportSlot(), -1);
            EXPECT_EQ (t.heldExportSlot(), -1);
            EXPECT_EQ (t.publishedCount(), 0);
        }
    }

    TEST (StutterEnginePreparation, RampsAndFollowAfterPreparation)
    {
        StutterEngine engine;
        engine.prepare (48000, 2);
        StutterEngineTestAccess t { engine };

        // Holds a reference, so the loop below moves the engine's own ramps. Each is checked at
        // rest first and moved afterwards.
        struct RampCase
        {
            const char* name;
            Ramp& ramp;
            int steps;
            float value;
        };

        // The step counts are times at 48 kHz: 576 is 12 ms, 720 is 15 ms, 960 is 20 ms, 1200 is
        // 25 ms, 1440 is 30 ms and 1680 is 35 ms. The output gain of 0.8912509 is -1 dB,
        // 10^(-1/20).
        const RampCase ramps[] = {
            { "repeat", t.repeatRamp(), 576, 0.0f },       { "power", t.powerRamp(), 576, 0.0f },
            { "mix", t.mixRamp(), 720, 0.5f },             { "width", t.widthRamp(), 1440, 1.0f },
            { "output", t.outputGainRamp(), 1200, 0.8912509f }, { "gate mix", t.gateMixRamp(), 576, 1.0f },
            { "attack", t.attackRamp(), 1200, 0.0f },      { "release", t.releaseRamp(), 1680, 0.0f },
            // 0.018 * 48000 is a hair under 864 in double precision.
            { "filter mix", t.filterMixRamp(), 863, 1.0f }, { "short slice", t.shortSliceRamp(), 960, 0.0f },
            { "smooth", t.smoothRamp(), 1680, 480.0f },    { "fade in", t.fadeInRamp(), 1440, 0.0f },
            { "fade out", t.fadeOutRamp(), 1440, 0.0f },
        };

        for (const auto& r : ramps)
        {
            SCOPED_TRACE (r.name);
            // Value and rest are checked before a target is set, since setting one starts the
            // ramp.
            EXPECT_EQ (r.ramp.getCurrentValue(), r.value);
            EXPECT_FALSE (r.ramp.isSmoothing());

            // The ramp length shows as the number of steps a new target takes.
            r.ramp.setTargetValue (r.value + 1.0f);
            int steps = 0;

            while (r.ramp.isSmoothing())
            {
                // Taking a value is what advances the ramp; without this call the loop would not
                // end.
                r.ramp.getNextValue();
                ++steps;
            }

            EXPECT_EQ (steps, r.steps);
        }

        // The coefficient of a one-pole smoother with a time constant of 96 samples, 2 ms at 48
        // kHz: about 0.0104 of the remaining distance per step.
        EXPECT_FLOAT_EQ (t.followCoefficient(), 1.0f - std::exp (-1.0f / 96.0f));

        for (auto& row : t.followRows())
        {
            row.enable.setTargetValue (1.0f);
            int steps = 0;

            while (row.enable.isSmoothing())
            {
                row.enable.getNextValue();
                ++steps;
            }

            // 480 steps are 10 ms at 48 kHz, the same for each follow row.
            EXPECT_EQ (steps, 480);
        }
    }

    TEST (StutterEnginePreparation, PreparingAgainKeepsMemoryAndForgetsThePublishedSlice)
    {
        StutterEngine engine;
        engine.prepare (44100, 2);
        StutterEngineTestAccess t { engine };
        MeteringData display;

        // The channels differ in level, and the sawtooth keeps most samples away from zero, so
        // audio that survives can be told from cleared memory.
        t.record (20000, [] (int c, int i) { return (float) (c + 1) * 0.001f * (float) (i % 500); });
        StutterSettings settings;
        ASSERT_TRUE (t.capture (settings, TransportSnapshot(), display, StutterEngine::CaptureEnd::endNow));
        ASSERT_EQ (t.newestExportSlot(), 0);

        // Equal addresses before and after show that preparing with the same rate and channel
        // count allocates nothing anew. They have to be read before the second prepare.
        const float* ringMemory = t.ring().getReadPointer (0);
        const float* sliceMemory = t.sliceBuffer (0).getReadPointer (1);
        const float* exportMemory = t.exportBuffer (0).getReadPointer (1);
        const float exported = t.exportBuffer (0).getSample (1, 10);
        // A zero here would let the later comparison pass even if the slot had been cleared.
        ASSERT_NE (exported, 0.0f);

        engine.prepare (44100, 2);

        EXPECT_EQ (t.ring().getReadPointer (0), ringMemory);
        EXPECT_EQ (t.sliceBuffer (0).getReadPointer (1), sliceMemory);
        EXPECT_EQ (t.exportBuffer (0).getReadPointer (1), exportMemory);

        // The ring and the slices are silent again and nothing is published,
        // although the slot still holds its old audio.
        EXPECT_EQ (t.ring().findMinMax (0, 0, t.ring().getNumSamples()), juce::Range<float>());
        EXPECT_EQ (t.sliceBuffer (0).findMinMax (1, 0, t.sliceBuffer (0).getNumSamples()), juce::Range<float>());
        EXPECT_EQ (t.ringFilled(), 0);
        EXPECT_EQ (t.ringWritePosition(), 0);
        EXPECT_EQ (t.newestExportSlot(), -1);
        EXPECT_EQ (t.exportBuffer (0).getSample (1, 10), exported);

        // The numbering starts again with the next slice.
        t.record (20000, [] (int, int i) { return 0.001f * (float) (i % 300); });
        ASSERT_TRUE (t.capture (settings, TransportSnapshot(), display, StutterEngine::CaptureEnd::endNow));
        // The count would be 2 here if the second prepare had not set it back to 0.
        EXPECT_EQ (t.publishedCount(), 1);
    }

    TEST (StutterEnginePreparation, PreparationLeavesAHeldSlotAlone)
    {
        StutterEngine engine;
        engine.prepare (44100, 2);
        StutterEngineTestAccess t { engine };
        MeteringData display;
        StutterSettings settings;

        // The signal stays between 0.25 and 0.26, so a cleared or replaced slot could not match
        // the sample read below.
        t.record (20000, [] (int, int i) { return 0.25f + 0.0001f * (float) (i % 100); });
        ASSERT_TRUE (t.capture (settings, TransportSnapshot(), display, StutterEngine::CaptureEnd::endNow));

        // The editor is copying slot 0 when the device restarts at another rate.
        ASSERT_EQ (engine.claimLatestSlice(), 0);
        const float* heldMemory = t.exportBuffer (0).getReadPointer (0);
        const float held = t.exportBuffer (0).getSample (0, 100);

        engine.prepare (96000, 2);

        // The claim outlives prepare. A slot being read keeps its address, length and audio,
        // because resizing it would pull the memory away from the reader.
        EXPECT_EQ (t.heldExportSlot(), 0);
        EXPECT_EQ (t.exportBuffer (0).getReadPointer (0), heldMemory);
        // Slot 0 keeps twelve seconds at the old rate, 12 * 44100, while the free slots grow to 12
        // * 96000 = 1152000.
        EXPECT_EQ (t.exportBuffer (0).getNumSamples(), 529200);
        EXPECT_EQ (t.exportBuffer (0).getSample (0, 100), held);
        EXPECT_EQ (t.exportBuffer (1).getNumSamples(), 1152000);
        EXPECT_EQ (t.exportBuffer (2).getNumSamples(), 1152000);
        EXPECT_EQ (t.newestExportSlot(), -1);

        // While the reader still holds slot 0, slices go to the other slots;
        // once released, the undersized slot is passed over for a longer slice.
        settings.mode = TempoDivisionCalculator::freeMode;
        settings.freeTime = 1000; // 96000 samples
        t.record (100000, [] (int, int) { return 0.5f; });
        ASSERT_TRUE (t.capture (settings, TransportSnapshot(), display, StutterEngine::CaptureEnd::endNow));
        EXPECT_EQ (t.newestExportSlot(), 1);
        engine.releaseSlice();

        settings.freeTime = 6000; // 576000 samples, more than slot 0 holds
        // The slice needs 576000 samples, so more than that is recorded first. Slot 0 is free
        // again but holds only 529200, and slot 1 has the newest slice, which leaves slot 2.
        t.record (600000, [] (int, int) { return 0.5f; });
        ASSERT_TRUE (t.capture (settings, TransportSnapshot(), display, StutterEngine::CaptureEnd::endNow));
        EXPECT_EQ (t.newestExportSlot(), 2);
        EXPECT_EQ (engine.exportSlotHeader (2).samples, 576000);
        EXPECT_EQ (engine.exportSlotHeader (2).sampleRate, 96000.0);

        // A slice that fits may use it again.
        settings.freeTime = 100;
        // No new recording is needed: 100 ms at 96 kHz are 9600 samples, which the ring already
        // has and slot 0 can hold.
        ASSERT_TRUE (t.capture (settings, TransportSnapshot(), display, StutterEngine::CaptureEnd::endNow));
        EXPECT_EQ (t.newestExportSlot(), 0);
        EXPECT_EQ (engine.exportSlotHeader (0).samples, 9600);
    }

    // Every member that reset() clears, as numbers, in declaration order.
    std::vector<double> clearedState (StutterEngineTestAccess& t)
    {
        // The lists are compared position by position, so the order must be the same for every
        // engine. A member that reset clears but that is not added here goes unnoticed by both
        // reset tests.
        std::vector<double> v;
        // Takes the current value, the target and whether the ramp is moving. The ramp's length in
        // steps is not part of the list.
        const auto rampState = [&v] (Ramp& r)
        {
            v.push_back (r.getCurrentValue());
            v.push_back (r.getTargetValue());
            v.push_back (r.isSmoothing() ? 1 : 0);
        };

        v.push_back (t.ringWritePosition());
        v.push_back (t.ringFilled());

        for (auto& row : t.followRows())
        {
            rampState (row.enable);
            v.insert (v.end(), { row.smoothedValue, row.heldValue, (double) row.initialised, (double) row.heldEnabled });
        }

        v.insert (v.end(), { t.lastSlicePhase(), (double) t.hasLastSlicePhase() });

        // Each gate as it stands, and the gains a copy of it gives over a
        // repeat whose gate of 40 % glides in from its last gain (a gate
        // that had processed a sample glides, a fresh one starts on it).
        for (int i = 0; i < 2; ++i)
        {
            const auto& g = t.gateEnvelope (i);
            v.insert (v.end(), { g.lastSlicePhase(), g.followedGate(), g.currentGain(), (double) g.gliding(),
                                 (double) g.followsGate(), (double) g.glidePending() });
            // Processing changes a gate, so a copy is run and the engine under test stays as it
            // was found.
            auto copy = g;
            StutterSettings gated;
            // The phases passed below are the middles of 64 equal steps, from 0.008 to 0.992. A
            // gate of 0.4 falls between n = 25 (0.398) and n = 26 (0.414), so the list covers both
            // sides of it.
            gated.gate = 0.4f;

            for (int n = 0; n < 64; ++n)
                v.push_back (copy.process (gated, ((float) n + 0.5f) / 64.0f, 0.0f, 64, 4, 4, 1.0f, 0.01f));
        }

        v.push_back (t.refreshCyclePhase());

        for (auto* ramp : { &t.repeatRamp(), &t.powerRamp(), &t.attackRamp(), &t.releaseRamp(), &t.smoothRamp() })
            rampState (*ramp);

        // Used for the current and the previous slice alike, so both timings are listed in the
        // same order.
        const auto timing = [&v] (const StutterEngine::CaptureTiming& c)
        { v.insert (v.end(), { (double) c.rate, (double) c.mode, c.freeTime, (double) c.fromOnset }); };

        v.push_back (t.sliceLength());
        timing (t.sliceTiming());
        v.insert (v.end(), { (double) t.sliceCopied(), (double) t.preRoll(), t.readPosition(),
                             (double) t.sliceBufferIndex(), (double) t.previousBufferIndex(),
                             (double) t.previousLength() });
        timing (t.previousTiming());
        v.insert (v.end(),
                  { (double) t.previousPreRoll(), t.previousReadPosition(), (double) t.seamCrossfade(),
                    (double) t.previousSeamCrossfade(), t.sliceCorrelation(), t.previousRms(), t.newRms(),
                    (double) t.sliceCrossfadeLength(), (double) t.sliceCrossfadeRemaining(),
                    (double) t.extendCrossfade(), (double) t.reader().reversed(), (double) t.reader().previouslyReversed(),
                    (double) t.sliceActive(), (double) t.captureDue(), (double) t.captureCount(),
                    t.refreshCountdown(), (double) t.captureCountdown(), t.capturePpq(), (double) t.refreshFired(),
                    (double) t.captureNow(), (double) t.extendLatched(), (double) t.recomputeGrid(),
                    (double) t.reader().reverseCrossfadeSamples(), (double) t.reader().reverseCrossfadeLeft(),
                    (double) t.output().declickRemaining(), t.output().lastWet()[0], t.output().lastWet()[1],
                    t.output().lastDryGain(),
                    (double) t.rateCrossfadeLength(), (double) t.rateCrossfadeRemaining(),
                    (double) t.refreshCrossfadeLength(), (double) t.refreshCrossfadeRemaining(),
                    (double) t.refreshCrossfadeHold(), (double) t.refreshFade(), (double) t.processedBin(),
                    t.processedBinMin(), t.processedBinMax(), (double) t.processedBinning(),
                    (double) t.fadeFromSilence(), (double) t.signalSeen(), (double) t.signalBeforeRun(),
                    (double) t.samplesSinceSignal(), (double) t.lastJump(), (double) t.primed(),
                    (double) t.lastRate(), (double) t.lastRefresh(), (double) t.lastMode(), t.lastFreeTime(),
                    t.lastBpm(), (double) t.status() });
        return v;
    }

    // The list comes from an engine that was prepared but has neither recorded nor captured, so
    // reset is held to the state that prepare leaves. The static is built on the first call and
    // lives until the program ends, which makes the returned reference valid in every test.
    const std::vector<double>& resetState()
    {
        // What reset leaves, written out once: the same list as above.
        static const std::vector<double> expected = []
        {
            StutterEngine reference;
            // The rate matches the engine that the reset test prepares. Values that depend on the
            // rate would differ for an engine prepared at another one.
            reference.prepare (44100, 2);
            StutterEngineTestAccess t { reference };
            return clearedState (t);
        }();
        return expected;
    }

    // This engine is never prepared, so its members' initial values alone have to give the same
    // list. A new member needs the same start value in its declaration as after a reset.
    TEST (StutterEngineReset, ConstructionMatchesReset)
    {
        StutterEngine fresh;
        StutterEngineTestAccess t { fresh };
        EXPECT_EQ (clearedState (t), resetState());
    }

    TEST (StutterEngineReset, ClearsThePlaybackStateAndKeepsTheRest)
    {
        StutterEngine engine;
        engine.prepare (44100, 2);
        StutterEngineTestAccess t { engine };
        MeteringData display;
        StutterSettings settings;

        t.record (30000, [] (int c, int i) { return c == 0 ? 0.3f : -0.2f + 0.00001f * (float) i; });
        ASSERT_TRUE (t.capture (settings, TransportSnapshot(), display, StutterEngine::CaptureEnd::endNow));
        // The second capture takes the published count to 2, which is checked again after the
        // reset.
        ASSERT_TRUE (t.capture (settings, TransportSnapshot(), display, StutterEngine::CaptureEnd::endNow));

        // Dirty everything reset clears, and move the ramps it keeps: no
        // render leaves all of these set at once, so they are written here.
        t.primed() = true;
        t.refreshFired() = true;
        // Mixing one frame leaves last wet values and a last dry gain behind, which the list
        // includes.
        t.output().mix ({ 0.1f, 0.1f }, { 0.4f, -0.4f }, { 0.5f, 1.0f, 1.0f }, 1.0f);
        t.output().armDeclick (7);
        t.rateCrossfadeRemaining() = 9;
        t.refreshFade() = RefreshFade::sliceToInput;
        t.processedBin() = 12;
        t.lastRate() = TempoDivisionCalculator::sixteenth;
        t.lastBpm() = 120;
        t.reader().setReverse (true, 0);
        t.refreshCyclePhase() = 0.7;
        // Steps of the free refresh phase counted but not yet taken.
        t.follow().startBlock (settings, TransportSnapshot(), true);
        for (int i = 0; i < 10; ++i)
            t.follow().skipRefreshPhase();
        // One step towards a new target leaves the ramp moving, so its current value, its target
        // and its moving flag all differ from the reset state.
        t.followRows()[(size_t) FollowEffect::phone].enable.setTargetValue (1.0f);
        t.followRows()[(size_t) FollowEffect::phone].enable.getNextValue();
        t.followRows()[(size_t) FollowEffect::phone].initialised = true;
        // Gate 1 processes one sample, so its last phase and gain are no longer those of a fresh
        // gate.
        t.gateEnvelope (1).process (settings, 0.2f, 0.1f, 100, 4, 4, 1.0f, 0.01f);
        t.attackRamp().setTargetValue (40.0f);
        t.attackRamp().getNextValue();

        for (auto* ramp : { &t.mixRamp(), &t.widthRamp(), &t.outputGainRamp(), &t.gateMixRamp(), &t.filterMixRamp(),
                            &t.fadeInRamp(), &t.fadeOutRamp() })
        {
            // These ramps are stopped one step into their way. If reset jumped to the target or
            // back to the start, the mix value compared below would change.
            ramp->setTargetValue (0.25f);
            ramp->getNextValue();
        }

        t.smoothRamp().setTargetValue (100.0f);
        t.smoothRamp().getNextValue();

        const float keptMix = t.mixRamp().getCurrentValue();
        const float keptShort = t.shortSliceRamp().getCurrentValue();
        // Preparation leaves this ramp at 0, so a value of 1 makes the check after the reset able
        // to tell kept from cleared.
        ASSERT_EQ (keptShort, 1.0f);
        // Slot, header and sample are read before the reset, as they are what the hand-off must
        // still give afterwards.
        const int published = t.newestExportSlot();
        const ExportSlotHeader header = engine.exportSlotHeader (published);
        const float exported = t.exportBuffer (published).getSample (0, 5);

        engine.reset();

        EXPECT_EQ (clearedState (t), resetState());
        // A default range runs from 0 to 0, so equality means that the lowest and the highest
        // sample are both zero.
        EXPECT_EQ (t.ring().findMinMax (0, 0, t.ring().getNumSamples()), juce::Range<float>());

        for (int i = 0; i < 2; ++i)
            for (int c = 0; c < 2; ++c)
                EXPECT_EQ (t.sliceBuffer (i).findMinMax (c, 0, t.sliceBuffer (i).getNumSamples()),
                           juce::Range<float>());

        // Kept: sizes, the hand-off and the output-side ramps mid-flight.
        EXPECT_EQ (engine.getNumChannels(), 2);
        EXPECT_EQ (t.ring().getNumSamples(), 531406);
        EXPECT_EQ (t.newestExportSlot(), published);
        EXPECT_EQ (t.publishedCount(), 2);
        EXPECT_EQ (engine.exportSlotHeader (published).sequence, header.sequence);
        EXPECT_EQ (t.exportBuffer (published).getSample (0, 5), exported);
        EXPECT_EQ (t.mixRamp().getCurrentValue(), keptMix);
        EXPECT_TRUE (t.mixRamp().isSmoothing());
        EXPECT_EQ (t.shortSliceRamp().getCurrentValue(), keptShort);

        juce::AudioBuffer<float> copy;
        ExportSlotHeader copied;
        // The slice can still be copied although the ring and both slice buffers are now silent,
        // so the copy must come from the export slot.
        ASSERT_TRUE (engine.copyLatestSlice (copy, copied));
        EXPECT_EQ (copy.getSample (0, 5), exported);
    }

    // RUSAGE_THREAD counts the calling thread alone, so faults taken by other threads do not
    // disturb the difference. Minor faults are those served without disk access, such as the first
    // touch of a fresh page.
    long minorPageFaults()
    {
        rusage usage {};
        getrusage (RUSAGE_THREAD, &usage);
        return usage.ru_minflt;
    }

    // A first capture of the longest slice (a dotted half at 20 BPM, 9 s)
    // writes into slice and export memory that preparation has already
    // mapped: the audio thread takes no page faults for it (unmapped, the
    // two channels of both buffers would take some 4000).
    TEST (StutterEnginePreparation, TheFirstLongCaptureFindsItsMemoryMapped)
    {
        StutterEngine engine;
        engine.prepare (48000, 2);
        StutterEngineTestAccess t { engine };
        MeteringData display;

        // The recording is longer than the 432000 samples captured later and runs before counting
        // starts, so the pages it touches are not counted.
        t.record (440000, [] (int c, int i) { return (float) (c + 1) * 0.001f * (float) (i % 500); });

        StutterSettings settings;
        settings.rate = TempoDivisionCalculator::half;
        settings.mode = TempoDivisionCalculator::dottedMode;
        TransportSnapshot transport;
        transport.bpm = 20.0;

        // Read right before the capture, with settings and transport already built, so that little
        // else falls between the two readings.
        const long before = minorPageFaults();
        ASSERT_TRUE (t.capture (settings, transport, display, StutterEngine::CaptureEnd::endNow));
        // The limit is above zero to leave room for a few faults unrelated to the buffers, such as
        // code run for the first time.
        EXPECT_LT (minorPageFaults() - before, 100);
        // A dotted half is 3 quarter notes, at 20 BPM 3 s each: 9 * 48000 = 432000. This confirms
        // that the capture was not shortened, which would have lowered the fault count as well.
        EXPECT_EQ (t.sliceLength(), 432000);
    }
} // namespace
} // namespace ovrex

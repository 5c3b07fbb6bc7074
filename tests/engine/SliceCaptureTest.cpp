/*
 * Drives the step that cuts a slice out of the recorded input, and checks the slice's place, its
 * pre-roll, the crossfades chosen for it and the countdown to the next refresh. Each test prepares
 * the engine, records a computed signal, sets any state that rendering would have left, then
 * captures and compares. No audio is rendered: the state is read and written through the test
 * access object, so the order prepare, record, capture matters. Lengths come from the tempo and
 * the sample rate, and expected samples from the signal function at the same index.
 */
#include "../support/StutterEngineTestAccess.h"

#include <gtest/gtest.h>

#include <cmath>

namespace ovrex
{
namespace
{
    using End = StutterEngine::CaptureEnd;
    using RefreshFade = StutterEngineTestAccess::RefreshFade;

    // Distinct, exactly representable values, different per channel.
    float marker (int channel, int index)
    {
        // Twelve-bit steps over a power of two lose nothing in a float, so copies can be compared
        // with EXPECT_EQ. Index 0 gives -0.5 on the left and 0.25 on the right; index 2048 gives
        // zero on both. The pattern repeats after 4096 samples, so a shift by exactly that much
        // would look the same.
        return (float) ((index % 4096) - 2048) / 4096.0f * (channel == 0 ? 1.0f : -0.5f);
    }

    // Googletest builds this fixture anew for every test, but not for each case of a table inside
    // one. Tests that loop over cases therefore call prepare again in each pass, so that neither
    // recorded input nor an earlier slice carries over.
    class SliceCapture : public testing::Test
    {
    protected:
        void prepare (double sampleRate, int numChannels) { engine.prepare (sampleRate, numChannels); }

        // Sets the position alone. The tempo stays at the snapshot's default, which the expected
        // lengths take as 120 BPM: a 1/16 at 44.1 kHz is 0.125 s, or 5512.5 samples, rounded to a
        // slice of 5513.
        TransportSnapshot at (double ppq) const
        {
            TransportSnapshot snapshot;
            snapshot.ppq = ppq;
            return snapshot;
        }

        // Uses the fixture's settings as they stand at the call, so a test has to change them
        // first. The default position 0 lies on a grid line, so there a capture at the last grid
        // line ends at the newest sample.
        bool capture (End end, double ppq = 0.0) { return t.capture (settings, at (ppq), display, end); }

        // Records a signal given per slice sample j: the slice that an endNow
        // capture after numSamples takes spans j = 0 .. length - 1.
        void recordSlice (int numSamples, int length, const std::function<float (int channel, int j)>& signal)
        {
            // Samples ahead of the slice reach the signal with a negative j, and the signal has to
            // cope with that. With 8513 samples and a length of 5513, i = 3000 becomes j = 0 and i
            // = 8512 becomes j = 5512.
            t.record (numSamples, [&] (int c, int i) { return signal (c, i - (numSamples - length)); });
        }

        StutterEngine engine;
        // Bound to the engine declared just above; members are initialised in declaration order,
        // so the engine has to stay first.
        StutterEngineTestAccess t { engine };
        MeteringData display;
        // The defaults matter: 1/16 rate, 1/4 refresh and 10 ms of Smooth underlie the expected
        // numbers. Within a table test, a field that a case doesn't assign keeps the value of the
        // case before.
        StutterSettings settings;
    };

    // Follows one capture through everything it touches: the copied audio, the timing, the ramps,
    // the display and the exported slice. The capture comes after its grid line has passed, so the
    // slice ends before the newest sample.
    TEST_F (SliceCapture, GridCaptureEndsAtTheLastGridLine)
    {
        prepare (44100, 2);
        constexpr int written = 20000;
        t.record (written, marker);

        // 1/16 at 120 BPM: L = 5513; ppq 10.1 lies 0.4 into the division, so
        // the slice ended K = round(0.4 * 5513) = 2205 samples ago.
        ASSERT_TRUE (capture (End::endAtLastGridLine, 10.1));

        // 12 ms at 44.1 kHz is 529.2 samples, rounded to 529.
        constexpr int length = 5513, gridOffset = 2205, preRoll = 529; // 12 ms of pre-roll
        // Counted from the start of the recording: 20000 - 2205 - 5513 = 12282. The pre-roll comes
        // before it, so the buffer's sample 0 is recorded sample 11753.
        constexpr int firstSlice = written - gridOffset - length;

        EXPECT_EQ (t.sliceLength(), length);
        EXPECT_EQ (t.preRoll(), preRoll);
        EXPECT_EQ (t.sliceCopied(), preRoll + length);
        // The repeat counts as having begun on the grid line, 2205 samples back, so reading starts
        // that far into the slice and stays in step with the grid.
        EXPECT_EQ (t.readPosition(), gridOffset);
        EXPECT_EQ (t.sliceBufferIndex(), 0);
        EXPECT_EQ (t.sliceTiming().rate, 3);
        EXPECT_EQ (t.sliceTiming().mode, 0);
        EXPECT_FALSE (t.sliceTiming().fromOnset);

        auto& slice = t.sliceBuffer (0);

        // Looks at the first and last sample of both the pre-roll and the slice, where a copy
        // shifted by one sample or joined at the wrong place would show.
        for (int c = 0; c < 2; ++c)
            for (int j : { 0, preRoll - 1, preRoll, preRoll + length - 1 })
                EXPECT_EQ (slice.getSample (c, j), marker (c, firstSlice - preRoll + j)) << "channel " << c << " j " << j;

        // The first slice after a reset: no crossfade, repeats fade in from silence.
        EXPECT_TRUE (t.sliceActive());
        EXPECT_EQ (t.captureCount(), 1);
        EXPECT_TRUE (t.fadeFromSilence());
        EXPECT_EQ (t.previousLength(), 0);
        EXPECT_EQ (t.sliceCrossfadeRemaining(), 0);
        EXPECT_EQ (t.output().declickRemaining(), 0);
        EXPECT_EQ (t.shortSliceRamp().getCurrentValue(), 1.0f);
        EXPECT_FALSE (t.shortSliceRamp().isSmoothing());
        // The ramp aims at full level but is still moving, which is the fade from silence; the
        // short-slice ramp above already rests at 1.
        EXPECT_EQ (t.repeatRamp().getTargetValue(), 1.0f);
        EXPECT_TRUE (t.repeatRamp().isSmoothing());

        EXPECT_EQ (t.status(), EngineStatus::repeating);
        EXPECT_EQ (display.status.load(), 2);
        EXPECT_TRUE (display.sliceAvailable.load());

        // Next refresh (1/4) line: 0.9 of 22050 samples away.
        EXPECT_NEAR (t.refreshCountdown(), 19845.0, 1e-6);
        EXPECT_EQ (t.captureCountdown(), 0);
        EXPECT_EQ (t.capturePpq(), -1.0);
        EXPECT_FALSE (t.refreshFired());

        // Published without pre-roll, and outlined channel 0 only.
        juce::AudioBuffer<float> exported;
        ExportSlotHeader header;
        ASSERT_TRUE (engine.copyLatestSlice (exported, header));
        EXPECT_EQ (header.channels, 2);
        EXPECT_EQ (header.samples, length);
        EXPECT_EQ (header.sampleRate, 44100.0);
        EXPECT_EQ (header.sequence, 1);

        for (int c = 0; c < 2; ++c)
            for (int k : { 0, 1, length - 1 })
                EXPECT_EQ (exported.getSample (c, k), marker (c, firstSlice + k));

        // Rebuilds the outline from the signal itself. Integer division spreads the 5513 samples
        // over 128 bins without gaps or overlap: bin 0 covers 0 to 42 and bin 127 covers 5469 to
        // 5512.
        for (int bin = 0; bin < 128; ++bin)
        {
            const int from = bin * length / 128;
            // The lower bound of one sample keeps a bin from being empty, which would happen with
            // slices shorter than 128 samples.
            const int to = std::max ((bin + 1) * length / 128, from + 1);
            float peak = 0.0f;

            for (int k = from; k < to; ++k)
                peak = std::max (peak, std::abs (marker (0, firstSlice + k)));

            EXPECT_EQ (display.slicePeaks[(size_t) bin].load(), peak) << "bin " << bin;
        }
    }

    // A refused capture has to leave slice, count and export as they were. The same capture then
    // succeeds once the missing samples arrive, which pins the limit to the exact sample.
    TEST_F (SliceCapture, TooLittleRecordedChangesNothingButTheStatus)
    {
        prepare (44100, 2);
        t.record (6000, marker);

        // L + K = 5513 + 2205 = 7718 > 6000.
        EXPECT_FALSE (capture (End::endAtLastGridLine, 10.1));
        EXPECT_EQ (t.status(), EngineStatus::waiting);
        EXPECT_EQ (display.status.load(), 1);
        EXPECT_FALSE (t.sliceActive());
        EXPECT_EQ (t.captureCount(), 0);
        EXPECT_EQ (t.sliceLength(), 0);
        // -1 stands for no slice published yet.
        EXPECT_EQ (t.newestExportSlot(), -1);
        EXPECT_FALSE (display.sliceAvailable.load());

        // Exactly enough: the slice fits, with no room for a pre-roll.
        t.record (1718, marker);
        EXPECT_TRUE (capture (End::endAtLastGridLine, 10.1));
        EXPECT_EQ (t.preRoll(), 0);
        EXPECT_EQ (t.sliceBuffer (0).getSample (0, 0), marker (0, 0));
    }

    // The write position ends at 3000, while slice and pre-roll together need 5513 + 529 = 6042
    // samples. The first 3042 of them therefore lie at the end of the ring and the rest at its
    // start, so the copy has to be made in two pieces.
    TEST_F (SliceCapture, CopiesAcrossTheRingsWrapPoint)
    {
        prepare (44100, 1);
        const int written = t.ring().getNumSamples() + 3000;
        t.record (written, marker);
        ASSERT_EQ (t.ringWritePosition(), 3000);

        ASSERT_TRUE (capture (End::endNow));
        const int first = written - 5513 - t.preRoll();

        // Steps of 97 sample both pieces cheaply, but stop at 6014 of 6042; the check after the
        // loop covers the very last sample.
        for (int j = 0; j < t.sliceCopied(); j += 97)
            ASSERT_EQ (t.sliceBuffer (0).getSample (0, j), marker (0, first + j)) << j;

        EXPECT_EQ (t.sliceBuffer (0).getSample (0, t.sliceCopied() - 1), marker (0, written - 1));
    }

    // The wish is the larger of 12 ms and the effective Smooth time, cut down to a quarter of the
    // slice, the margin and what was recorded before the slice. Half mix blends Smooth towards 2
    // ms: 2 + 0.5 * (30 - 2) = 16 ms, or 768 samples. At 50 ms the wish is 2400, but a 1/16 slice
    // allows 6000 / 4 = 1500.
    TEST_F (SliceCapture, PreRoll)
    {
        struct Case
        {
            const char* what;
            int rate;
            int mode;
            float smooth;
            float smoothMix;
            int extra; // recorded beyond the slice
            int preRoll;
        };

        // 48 kHz, 120 BPM: 1/16 = 6000 samples, 1/64 = 1500, margin 2400.
        const Case cases[] = {
            { "12 ms floor", 3, 0, 10, 1, 5000, 576 },
            { "quarter of a 1/64 slice", 5, 0, 10, 1, 5000, 375 },
            { "Smooth 30 ms at half mix is 16 ms", 3, 0, 30, 0.5f, 5000, 768 },
            { "Smooth 0.1 ms counts as 2 ms", 3, 0, 0.1f, 1, 5000, 576 },
            { "Smooth 50 ms capped at a quarter", 3, 0, 50, 1, 5000, 1500 },
            { "only 100 samples before the slice", 3, 0, 10, 1, 100, 100 },
            { "long free slice capped by the margin", 0, 3, 50, 1, 5000, 2400 },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            // Starts the recording over. Without this, input from earlier cases would lie before
            // the slice, and the case with 100 samples to spare would find more.
            prepare (48000, 1);
            settings.rate = static_cast<TempoDivisionCalculator::Rate> (c.rate);
            settings.mode = static_cast<TempoDivisionCalculator::Mode> (c.mode);
            settings.freeTime = 1000; // 48000 samples in free mode
            settings.smooth = c.smooth;
            settings.smoothMix = c.smoothMix;
            // Mode 3 takes its length from the free time, whatever the rate: 1000 ms at 48 kHz is
            // 48000 samples.
            const int length = c.mode == 3 ? 48000 : (c.rate == 5 ? 1500 : 6000);

            t.record (length + c.extra, marker);
            ASSERT_TRUE (capture (End::endNow));
            EXPECT_EQ (t.sliceLength(), length);
            EXPECT_EQ (t.preRoll(), c.preRoll);
            // The slice proper starts right behind the pre-roll in the buffer, and in the
            // recording right behind the extra samples, so the two indices must meet at the same
            // value.
            EXPECT_EQ (t.sliceBuffer (0).getSample (0, c.preRoll), marker (0, c.extra));
        }
    }

    // Adds a signal whose faint start and actual hit lie apart, so that the tests can tell a slice
    // cut at the onset from one cut at the attack.
    class OnsetCapture : public SliceCapture
    {
    protected:
        // 48 kHz, 1/16 at 120 BPM = 6000 samples. Silence, a faint floor from
        // the onset at sample 1000 (above the detection level, far below 0.1 %
        // of the hit), then the hit itself.
        static constexpr int onset = 1000;

        // The hit begins attackDelay samples after the onset, and written counts the whole
        // recording, silence included: 7300 samples leave 6300 from the onset on. The last
        // argument tells whether the transport runs meanwhile.
        void recordOnset (int attackDelay, int written, bool running)
        {
            t.record (written,
                      [=] (int, int i) { return i < onset ? 0.0f : (i < onset + attackDelay ? 2e-5f : 0.5f); },
                      running);
        }
    };

    // The 6300 samples since the onset cover a whole slice of 6000, and an attack 15 ms in is near
    // enough to keep the onset as the start.
    TEST_F (OnsetCapture, StartsAtTheOnsetWhenTheAttackFollowsSoon)
    {
        prepare (48000, 2);
        recordOnset (720, 7300, true); // attack 15 ms after the onset

        // The onset sample is counted: 6300 samples since the signal began.
        ASSERT_TRUE (t.signalSeen());
        ASSERT_EQ (t.samplesSinceSignal(), 6300);
        EXPECT_FALSE (t.signalBeforeRun());

        ASSERT_TRUE (capture (End::startAtOnset, 3.3));
        EXPECT_TRUE (t.sliceTiming().fromOnset);
        // The 1000 samples of silence before the onset would have left room for a pre-roll, yet an
        // onset slice takes none. Reading also starts at 0, although ppq 3.3 lies off the grid.
        EXPECT_EQ (t.preRoll(), 0);
        EXPECT_EQ (t.readPosition(), 0.0);
        EXPECT_EQ (t.samplesSinceSignal(), 6300);
        EXPECT_EQ (t.sliceBuffer (0).getSample (0, 0), 2e-5f);
        // Samples 719 and 720 are the last of the floor and the first of the hit, so the slice
        // starts on the onset to the exact sample.
        EXPECT_EQ (t.sliceBuffer (0).getSample (1, 719), 2e-5f);
        EXPECT_EQ (t.sliceBuffer (0).getSample (1, 720), 0.5f);

        // With a slice playing, onsets are no longer counted.
        t.record (100, [] (int, int) { return 0.5f; });
        EXPECT_EQ (t.samplesSinceSignal(), 6300);
    }

    // With 25 ms of faint floor before the hit, the capture is refused and the count moves on to
    // the attack, so that a later capture can start there.
    TEST_F (OnsetCapture, RefusesASliceThatStartsLongBeforeTheAttack)
    {
        prepare (48000, 2);
        recordOnset (1200, 7300, false); // attack 25 ms after the onset, while stopped
        ASSERT_TRUE (t.signalBeforeRun());

        EXPECT_FALSE (capture (End::startAtOnset));
        // The count now runs from the attack: 6300 - 1200 = 5100 samples. The 900 recorded below
        // complete the 6000 that a slice needs.
        EXPECT_EQ (t.samplesSinceSignal(), 6300 - 1200);
        EXPECT_FALSE (t.signalBeforeRun());
        EXPECT_FALSE (t.sliceActive());
        EXPECT_EQ (t.status(), EngineStatus::waiting);
        EXPECT_EQ (t.newestExportSlot(), -1);

        // A full rate length after the attack, the slice starts on it.
        t.record (900, [] (int, int) { return 0.5f; });
        ASSERT_EQ (t.samplesSinceSignal(), 6000);
        ASSERT_TRUE (capture (End::startAtOnset));
        EXPECT_EQ (t.sliceBuffer (0).getSample (0, 0), 0.5f);
        EXPECT_EQ (t.sliceLength(), 6000);
    }

    // The seam grows from 2 ms for a smooth loop point to 12 ms for a harsh one, and the harsher
    // channel decides. Half severity gives 400 samples, about 9.07 ms, which is 2 + 10 * sqrt(0.5)
    // and not the 7 ms midway. A quarter of the slice is the upper limit: 1378 / 4 gives 344.
    TEST_F (SliceCapture, SeamCrossfadeFollowsTheHarshnessOfTheLoopPoint)
    {
        struct Case
        {
            const char* what;
            int rate;
            // Gets the slice length as well, so that a case can place its jump on the last sample,
            // n - 1, which meets sample 0 when the slice loops.
            std::function<float (int channel, int j, int length)> signal;
            int seam;
        };

        const Case cases[] = {
            { "silence: 2 ms", 3, [] (int, int, int) { return 0.0f; }, 88 },
            { "jump 0.6 to 0: 12 ms", 3, [] (int, int j, int n) { return j == n - 1 ? 0.6f : 0.0f; }, 529 },
            { "jump on the right only", 3, [] (int c, int j, int n) { return c == 1 && j == n - 1 ? 0.6f : 0.0f; },
              529 },
            { "half-severe jump, gentle slope", 3,
              [] (int, int j, int n) { return 0.31f * (float) j / (float) (n - 1); }, 400 },
            { "half-severe slope, no jump", 3, [] (int, int j, int) { return j == 1 ? 0.19f : 0.0f; }, 400 },
            { "12 ms capped at a quarter of 1/64", 5, [] (int, int j, int n) { return j == n - 1 ? 0.6f : 0.0f; },
              344 },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            prepare (44100, 2);
            settings.rate = static_cast<TempoDivisionCalculator::Rate> (c.rate);
            const int length = c.rate == 5 ? 1378 : 5513;
            // The 3000 samples before the slice are silent in every case, so the cases differ in
            // the slice itself.
            recordSlice (length + 3000, length, [&] (int ch, int j) { return j < 0 ? 0.0f : c.signal (ch, j, length); });

            ASSERT_TRUE (capture (End::endNow));
            ASSERT_EQ (t.sliceLength(), length);
            EXPECT_EQ (t.seamCrossfade(), c.seam);
        }
    }

    // A kick: a hit decaying over 300 samples, then near silence.
    float kick (int j) { return j < 300 ? 0.8f * (1.0f - (float) j / 300.0f) : 0.001f; }

    // After a refresh that faded the slice out to the input, the new slice fades in from that
    // input and not from the old slice. The old slice must still stay untouched in its own buffer.
    TEST_F (SliceCapture, PlainRefreshFadesInFromTheInput)
    {
        struct Case
        {
            const char* what;
            bool percussiveSignal;
            bool reversed;
            // In samples. The kick opens with its hit, which a long fade would swallow, so its
            // fade is short; played backwards it opens with near silence and gets the full 24 ms.
            int crossfade;
        };

        // 44.1 kHz, rate and refresh 1/16: a quarter of 5513, capped at
        // 24 ms = 1058; a percussive slice at most 6 ms = 265.
        const Case cases[] = {
            { "kick", true, false, 265 },
            { "sustained tone", false, false, 1058 },
            { "kick played backwards", true, true, 1058 },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            prepare (44100, 2);
            settings.refresh = TempoDivisionCalculator::sixteenth;
            constexpr int length = 5513;
            // Restarts the kick every 5513 samples, so each slice holds one whole hit from its
            // start. The double modulo keeps the index from 0 to 5512 even for a negative i.
            const auto signal = [&] (int, int i)
            { return c.percussiveSignal ? kick (((i % length) + length) % length) : 0.5f; };

            t.record (2 * length, signal);
            ASSERT_TRUE (capture (End::endNow));
            const float firstSliceSample = t.sliceBuffer (0).getSample (0, t.preRoll());

            t.record (length, signal);
            // A refresh that has faded the slice into the input, as render would leave it at this capture.
            t.reader().setReverse (c.reversed, 0);
            // These three states go together: the test after this one sets refreshFired without
            // the other two and gets no fade at all.
            t.primed() = true;
            t.refreshFired() = true;
            t.refreshFade() = RefreshFade::sliceToInput;
            ASSERT_TRUE (capture (End::endAtLastGridLine));

            EXPECT_EQ (t.refreshFade(), RefreshFade::inputToSlice);
            EXPECT_EQ (t.refreshCrossfadeLength(), c.crossfade);
            EXPECT_EQ (t.refreshCrossfadeRemaining(), c.crossfade);
            EXPECT_FALSE (t.refreshCrossfadeHold());
            EXPECT_EQ (t.sliceCrossfadeLength(), c.crossfade);
            // No crossfade between slices runs, and no previous slice is kept for one, because the
            // input already stands between the old slice and the new.
            EXPECT_EQ (t.sliceCrossfadeRemaining(), 0);
            EXPECT_EQ (t.previousLength(), 0);
            EXPECT_FALSE (t.extendCrossfade());
            EXPECT_EQ (t.output().declickRemaining(), 0);
            EXPECT_FALSE (t.refreshFired());
            EXPECT_FALSE (t.fadeFromSilence());

            // The new slice went to the spare buffer; the old one is intact.
            EXPECT_EQ (t.sliceBufferIndex(), 1);
            // Both slices have the same 12 ms pre-roll, so the new one's preRoll() still points to
            // the old slice's first sample.
            EXPECT_EQ (t.sliceBuffer (0).getSample (0, t.preRoll()), firstSliceSample);
            EXPECT_EQ (t.captureCount(), 2);
        }
    }

    // Here nothing is marked as primed, so there is no earlier sound to fade from and the new
    // slice starts without a crossfade.
    TEST_F (SliceCapture, PlainRefreshBeforeAnyOutputTakesOverAtOnce)
    {
        prepare (44100, 2);
        t.record (12000, marker);
        ASSERT_TRUE (capture (End::endNow));

        // A refresh fired with a chosen crossfade length, which no tempo makes exactly 77.
        t.refreshFired() = true;
        t.refreshCrossfadeLength() = 77;
        ASSERT_TRUE (capture (End::endAtLastGridLine));
        // The length set with the refresh is taken over as it is and not worked out again, though
        // nothing is left to count down.
        EXPECT_EQ (t.sliceCrossfadeLength(), 77);
        EXPECT_EQ (t.sliceCrossfadeRemaining(), 0);
        EXPECT_EQ (t.previousLength(), 0);
        EXPECT_EQ (t.refreshFade(), RefreshFade::none);
        EXPECT_EQ (t.output().declickRemaining(), 0);
    }

    // Captures that do not follow a plain refresh keep the old slice as the previous one, with its
    // buffer, position and seam, and fade from it to the new slice. The table varies what sets the
    // fade's length, the correlation and the declick.
    TEST_F (SliceCapture, OtherCapturesCrossfadeFromTheOldSlice)
    {
        struct Case
        {
            const char* what;
            float oldLevel;
            float newLevel;
            bool refreshFired;
            bool extend;
            bool rateCrossfadeRunning;
            int newMode;    // 3: a free slice of 10 ms
            // In samples. Smooth's 441 is cut to 6 ms, or 265. The extended refresh is cut from
            // 5513 / 4 = 1378 to 1058. A free slice of 10 ms has 441 samples, a quarter of which
            // is 110.
            int crossfade;
            // Equal audio gives 1, and so does a silent old slice, which has nothing to correlate
            // with. Exact opposites stop at -0.95 instead of reaching -1.
            float correlation;
            // A declick of 12 ms (529 samples) is expected unless a rate crossfade is running or
            // the refresh extends the loop.
            bool declick;
        };

        // 44.1 kHz, Smooth 10 ms: the crossfade is the longest of the seams
        // and Smooth, at most 6 ms (265); after a refresh with Extend Loop a
        // quarter of the shortest length, at most 24 ms (1058).
        const Case cases[] = {
            { "rate change, same audio", 0.5f, 0.5f, false, false, false, 0, 265, 1.0f, true },
            { "opposite polarity", 0.5f, -0.5f, false, false, false, 0, 265, -0.95f, true },
            { "old slice silent", 0.0f, 0.5f, false, false, false, 0, 265, 1.0f, true },
            { "during a rate crossfade", 0.5f, 0.5f, false, false, true, 0, 265, 1.0f, false },
            { "extended refresh", 0.5f, 0.5f, true, true, false, 0, 1058, 1.0f, false },
            { "short new slice", 0.5f, 0.5f, false, false, false, 3, 110, 1.0f, true },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            prepare (44100, 2);
            // Clears the free mode and time that the previous case set, so that the first capture
            // is a plain 1/16 slice of 5513 samples again.
            settings = StutterSettings();

            t.record (12000, [&] (int, int) { return c.oldLevel; });
            ASSERT_TRUE (capture (End::endNow));
            const int oldPreRoll = t.preRoll();
            const int oldSeam = t.seamCrossfade();
            t.readPosition() = 1234.5; // a known place to fade from, without rendering to it

            // 12000 samples are more than slice and pre-roll need, so the new slice holds nothing
            // of the old level and both RMS values below equal the plain magnitudes.
            t.record (12000, [&] (int, int) { return c.newLevel; });
            // Every combination of the states a capture meets; renders reach them only one by one.
            t.primed() = true;
            t.output().mix ({}, { 0.3f, -0.2f }, { 1.0f, 1.0f, 1.0f }, 1.0f); // the last wet pair
            t.refreshFired() = c.refreshFired;
            t.extendLatched() = c.extend;
            t.rateCrossfadeRemaining() = c.rateCrossfadeRunning ? 100 : 0;
            settings.mode = static_cast<TempoDivisionCalculator::Mode> (c.newMode);
            settings.freeTime = 10;
            ASSERT_TRUE (capture (End::endNow));

            EXPECT_EQ (t.previousBufferIndex(), 0);
            EXPECT_EQ (t.sliceBufferIndex(), 1);
            EXPECT_EQ (t.previousLength(), 5513);
            EXPECT_EQ (t.previousPreRoll(), oldPreRoll);
            EXPECT_EQ (t.previousReadPosition(), 1234.5);
            EXPECT_EQ (t.previousSeamCrossfade(), oldSeam);
            EXPECT_EQ (t.previousTiming().rate, 3);
            EXPECT_EQ (t.extendCrossfade(), c.extend);

            EXPECT_EQ (t.sliceCrossfadeLength(), c.crossfade);
            EXPECT_EQ (t.sliceCrossfadeRemaining(), c.crossfade);
            EXPECT_FLOAT_EQ (t.sliceCorrelation(), c.correlation);
            EXPECT_FLOAT_EQ (t.previousRms(), std::abs (c.oldLevel));
            EXPECT_FLOAT_EQ (t.newRms(), std::abs (c.newLevel));
            EXPECT_FALSE (t.fadeFromSilence());

            if (c.declick)
            {
                EXPECT_EQ (t.output().declickRemaining(), 529);
                // It starts from the last wet pair: its first sample, of silence
                // with no wet gain, is that pair.
                const auto first = t.output().mix ({}, {}, { 1.0f, 0.0f, 0.0f }, 1.0f);
                EXPECT_EQ (first[0], 0.3f);
                EXPECT_EQ (first[1], -0.2f);
            }
            else
            {
                EXPECT_EQ (t.output().declickRemaining(), 0);
            }
        }
    }

    // On the grid, the countdown runs to the next refresh line, except that a grid cut with equal
    // rate and refresh waits a whole slice. In free mode it is one free length, whatever the
    // refresh: 11025 samples, or 250 ms.
    TEST_F (SliceCapture, RefreshCountdownAfterACapture)
    {
        struct Case
        {
            const char* what;
            int rate;
            int refresh;
            int mode;
            End end;
            double ppq;
            double countdown;
        };

        // 120 BPM, 44.1 kHz: 1/16 is 5512.5 samples exactly, 1/4 is 22050.
        const double nearLine = 10.25 - 0.3 * 0.25 / 5512.5; // 0.3 samples before a 1/16 line
        // At ppq 10.1, 0.6 of a 1/16 remains: 0.6 * 5512.5 = 3307.5. A cut made 0.3 samples before
        // a line skips that line and waits 0.3 + 5512.5 = 5512.8, as otherwise a refresh would
        // follow at once. The grid cut at the same place keeps the line, but its countdown is
        // raised from 0.3 to one full sample.
        const Case cases[] = {
            { "rate equals refresh: a whole slice", 3, 3, 0, End::endAtLastGridLine, 10.1, 5512.5 },
            { "longer refresh: to its next line", 3, 1, 0, End::endAtLastGridLine, 10.1, 19845.0 },
            { "cut now: to the next line", 3, 3, 0, End::endNow, 10.1, 3307.5 },
            { "cut now 0.3 samples before a line: skip it", 3, 3, 0, End::endNow, nearLine, 5512.8 },
            { "grid cut just before a line: no skip", 4, 3, 0, End::endAtLastGridLine, nearLine, 1.0 },
            { "free: one free length", 3, 1, 3, End::endAtLastGridLine, 10.1, 11025.0 },
            { "free cut now: one free length", 3, 1, 3, End::endNow, 10.1, 11025.0 },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            prepare (44100, 1);
            settings.rate = static_cast<TempoDivisionCalculator::Rate> (c.rate);
            settings.refresh = static_cast<TempoDivisionCalculator::Rate> (c.refresh);
            settings.mode = static_cast<TempoDivisionCalculator::Mode> (c.mode);
            t.record (30000, marker);
            ASSERT_TRUE (capture (c.end, c.ppq));
            // The countdown keeps its fraction of a sample, so it is compared as a double, with a
            // tolerance for the rounding in the ppq arithmetic.
            EXPECT_NEAR (t.refreshCountdown(), c.countdown, 1e-6);
        }
    }
} // namespace
} // namespace ovrex

#include "../support/RenderHarness.h"

#include "engine/EngineMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace ovrex
{
namespace
{
    using test::RenderHarness;
    using RefreshFade = StutterEngineTestAccess::RefreshFade;

    // 120 BPM at 48 kHz: 1/16 slices of 6000 samples refreshed every quarter
    // note (24000); the refresh fires at 48000 and the input then passes
    // (after a 24 ms fade, 1152 samples) until the capture at 54000.
    constexpr double sampleRate = 48000.0;

    // A sine whose period does not divide the slice, so that two voices at
    // different places in it do not line up.
    const auto sine = RenderHarness::sine (97.0, 0.5f, sampleRate);

    void fullyWet (RenderHarness& h)
    {
        h.set ("mix", 100.0f);
        h.set ("output", 0.0f);
    }

    // The largest step between neighbouring samples of out in [from, to).
    float largestStep (const juce::AudioBuffer<float>& out, int from, int to)
    {
        return RenderHarness::largestStep (out, 0, from, to);
    }

    // The largest second difference (a jump shows as a spike) in [from, to).
    float largestBend (const juce::AudioBuffer<float>& out, int from, int to)
    {
        float largest = 0.0f;

        for (int c = 0; c < out.getNumChannels(); ++c)
            for (int n = std::max (from, 1); n + 1 < std::min (to, out.getNumSamples()); ++n)
                largest = std::max (largest, std::abs (out.getSample (c, n + 1) - 2.0f * out.getSample (c, n)
                                                       + out.getSample (c, n - 1)));

        return largest;
    }

    // A part of a render, copied into the whole output at its place.
    void keepAt (juce::AudioBuffer<float>& out, const juce::AudioBuffer<float>& part, int at)
    {
        for (int c = 0; c < 2; ++c)
            out.copyFrom (c, at, part, c, 0, part.getNumSamples());
    }

    // Renders up to `at` in blocks of 512, applies the change and renders on;
    // returns the whole output.
    juce::AudioBuffer<float> renderAround (RenderHarness& h, int64_t at, int64_t after,
                                           const std::function<void (RenderHarness&)>& change)
    {
        juce::AudioBuffer<float> out (2, (int) (at + after));
        keepAt (out, h.renderUntil (at, sine, RenderHarness::blocksOf (512)), 0);
        change (h);
        keepAt (out, h.render (after, sine, RenderHarness::blocksOf (512)), (int) at);
        return out;
    }

    TEST (RateCrossfade, ChangesWhileRepeatingShowNoClick)
    {
        // Each change is seen at `at`. Without the look-ahead crossfade the
        // voice jumps there (by up to the sine's whole swing when it leaves
        // the input that passes during a refresh); with it, the largest step
        // stays near that of steady playback.
        const auto tempo = [] (double bpm)
        { return [bpm] (RenderHarness& h) { h.transport().tempoRamp (h.position(), h.position(), bpm); }; };

        const struct
        {
            const char* name;
            int64_t at;
            std::function<void (RenderHarness&)> change;
            int length; // samples of the crossfade
            std::function<void (RenderHarness&)> setup = [] (RenderHarness&) {};
        } cases[] = {
            { "rate", 40000, [] (RenderHarness& h) { h.set ("rate", 2.0f); }, 1152 },
            { "timing", 40000, [] (RenderHarness& h) { h.set ("mode", 1.0f); }, 1000 },
            { "free time", 40000, [] (RenderHarness& h) { h.set ("freeTime", 180.0f); }, 1152,
              [] (RenderHarness& h) { h.set ("mode", 3.0f); } },
            { "rate during the fade into the input", 48300, [] (RenderHarness& h) { h.set ("rate", 2.0f); }, 1152 },
            { "rate during the input", 50000, [] (RenderHarness& h) { h.set ("rate", 2.0f); }, 1152 },
            { "refresh during the fade into the input", 48300, [] (RenderHarness& h) { h.set ("refresh", 0.0f); },
              1152 },
            { "refresh during the input", 50000, [] (RenderHarness& h) { h.set ("refresh", 0.0f); }, 1152 },
            { "tempo during the fade into the input", 48300, tempo (110.0), 1152 },
            { "tempo during the input", 50000, tempo (110.0), 1152 },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            RenderHarness h;
            fullyWet (h);
            c.setup (h);

            const auto out = renderAround (h, c.at, 16000, c.change);
            EXPECT_EQ (h.engine().rateCrossfadeLength(), c.length);

            const float steady = largestStep (out, (int) c.at - 12000, (int) c.at);
            EXPECT_GT (steady, 0.006f);
            EXPECT_LT (largestStep (out, (int) c.at, (int) c.at + 16000), steady * 1.2f);
        }
    }

    TEST (RateCrossfade, LengthIsAQuarterOfTheShortestOfSliceRateAndRefreshAtMost24Ms)
    {
        // 44.1 kHz, 120 BPM, refresh 1/4 (22050 samples): 1/8 -> 1/16 gives
        // min(5513, 22050, 11025) / 4 = 1378, capped at 1058 (24 ms);
        // 1/16 -> 1/64 gives min(1378, 22050, 5513) / 4 = 344.
        const struct
        {
            float from, to;
            int length;
        } cases[] = { { 2.0f, 3.0f, 1058 }, { 3.0f, 5.0f, 344 } };

        for (const auto& c : cases)
        {
            RenderHarness h ({ 44100.0, 2, 4096 });
            fullyWet (h);
            h.set ("rate", c.from);
            h.renderUntil (30000, sine, RenderHarness::blocksOf (100));
            ASSERT_TRUE (h.engine().sliceActive());

            h.set ("rate", c.to);
            h.render (100, sine, RenderHarness::blocksOf (100));
            EXPECT_EQ (h.engine().rateCrossfadeLength(), c.length) << c.to;
            EXPECT_EQ (h.engine().rateCrossfadeRemaining(), c.length - 100) << c.to;
        }
    }

    TEST (RateCrossfade, TheRenderSpreadOverBlocksGivesTheOutputOfOneRenderAtTheChange)
    {
        // After the change's block, the old voice is rendered a block ahead
        // of its use from what it read at the change. Rendered whole at the
        // change instead (read out after every block), the output must be
        // the same bit for bit: across the capture the change makes, a
        // second change (and capture) inside the crossfade, a direction
        // flip, the fade into the input, and host blocks of 1 sample.
        struct Change
        {
            int64_t at;
            const char* parameter;
            float value;
        };

        const struct
        {
            const char* name;
            int blockSize;
            std::vector<Change> changes;
        } cases[] = {
            { "rate, blocks of 1", 1, { { 40000, "rate", 2.0f } } },
            { "rate, blocks of 512", 512, { { 40000, "rate", 2.0f } } },
            { "a second rate inside the crossfade", 7, { { 40000, "rate", 2.0f }, { 40240, "rate", 4.0f } } },
            { "a second rate, blocks of 1", 1, { { 40000, "rate", 2.0f }, { 40001, "rate", 4.0f } } },
            { "rate during a direction flip", 32, { { 39900, "reverse", 1.0f }, { 40000, "rate", 2.0f } } },
            { "a flip inside the crossfade", 32, { { 40000, "rate", 2.0f }, { 40320, "reverse", 1.0f } } },
            { "refresh during the fade into the input", 32, { { 48300, "refresh", 0.0f } } },
            { "rate during the input", 1, { { 50000, "rate", 2.0f } } },
        };

        constexpr int64_t from = 36000, to = 60000;

        for (const auto& c : cases)
        {
            int renderedAtChange = -1;

            const auto run = [&] (bool atOnce)
            {
                RenderHarness h;
                fullyWet (h);
                juce::AudioBuffer<float> out (2, (int) (to - from));
                h.renderUntil (from, sine, RenderHarness::blocksOf (512));
                size_t next = 0;

                for (int64_t n = from; n < to; n += c.blockSize)
                {
                    const bool changing = next < c.changes.size() && c.changes[next].at <= n;

                    for (; next < c.changes.size() && c.changes[next].at <= n; ++next)
                        h.set (c.changes[next].parameter, c.changes[next].value);

                    const int size = (int) std::min ((int64_t) c.blockSize, to - n);
                    keepAt (out, h.render (size, sine, RenderHarness::blocksOf (size)), (int) (n - from));

                    if (atOnce)
                        h.engine().rateCrossfadeBuffer(); // renders the rest now
                    else if (changing && next == c.changes.size())
                        renderedAtChange = h.engine().rateRenderedAhead();
                }

                return out;
            };

            const auto spread = run (false);
            const auto whole = run (true);

            // The render was spread: the last change's block left some of it.
            EXPECT_GE (renderedAtChange, 0) << c.name;
            EXPECT_LT (renderedAtChange, 1152) << c.name;

            int differing = 0;

            for (int ch = 0; ch < 2; ++ch)
                for (int n = 0; n < spread.getNumSamples(); ++n)
                    differing += spread.getSample (ch, n) != whole.getSample (ch, n) ? 1 : 0;

            EXPECT_EQ (differing, 0) << c.name;
        }
    }

    TEST (RateCrossfade, AChangeWhileTheInputPassesRendersAllInputWeight)
    {
        // At 50000 the refresh's fade into the input is over and the input
        // plays until the capture: the render is the input throughout.
        RenderHarness h;
        fullyWet (h);
        h.renderUntil (50000, sine, RenderHarness::blocksOf (500));
        ASSERT_TRUE (h.engine().refreshFired());
        ASSERT_EQ (h.engine().refreshFade(), RefreshFade::none);

        h.set ("rate", 2.0f);
        h.render (1, sine, RenderHarness::blocksOf (1));
        ASSERT_EQ (h.engine().rateCrossfadeLength(), 1152);

        const auto& rendered = h.engine().rateCrossfadeBuffer();

        for (int k = 0; k < 1152; ++k)
        {
            ASSERT_EQ (rendered.getSample (0, k), 0.0f) << k;
            ASSERT_EQ (rendered.getSample (1, k), 0.0f) << k;
            ASSERT_EQ (rendered.getSample (2, k), 1.0f) << k;
        }
    }

    TEST (RateCrossfade, AChangeDuringTheFadeIntoTheInputRendersTheFadeAndCancelsIt)
    {
        RenderHarness h;
        fullyWet (h);
        h.renderUntil (48300, sine, RenderHarness::blocksOf (500));

        auto e = h.engine();
        ASSERT_EQ (e.refreshFade(), RefreshFade::sliceToInput);
        const int length = e.refreshCrossfadeLength();
        const int remaining = e.refreshCrossfadeRemaining();
        const int hold = e.refreshCrossfadeHold() ? 1 : 0;

        h.set ("refresh", 0.0f);
        h.render (1, sine, RenderHarness::blocksOf (1));

        // The slice's fade into the input lives on in the render's input
        // weight; the live voice no longer fades.
        EXPECT_EQ (e.refreshFade(), RefreshFade::none);
        EXPECT_EQ (e.refreshCrossfadeRemaining(), 0);
        EXPECT_FALSE (e.refreshCrossfadeHold());

        for (int k = 0; k < e.rateCrossfadeLength(); ++k)
        {
            const int j = k - hold;
            const float expected = j < 0 ? 0.0f
                                   : j < remaining ? smootherstep ((float) (j + length - remaining) / (float) (length - 1))
                                                   : 1.0f;
            ASSERT_NEAR (e.rateCrossfadeBuffer().getSample (2, k), expected, 1e-6f) << k;
        }
    }

    TEST (RateCrossfade, ASecondChangeInsideARunningCrossfadeCarriesItOn)
    {
        // 1/16 -> 1/8 at 40000, then 5 ms (240 samples) later -> 1/32.
        RenderHarness h;
        fullyWet (h);
        juce::AudioBuffer<float> out (2, 60000);
        keepAt (out, h.renderUntil (40000, sine, RenderHarness::blocksOf (500)), 0);
        h.set ("rate", 2.0f);
        keepAt (out, h.render (240, sine, RenderHarness::blocksOf (240)), 40000);
        ASSERT_EQ (h.engine().rateCrossfadeRemaining(), 1152 - 240);

        // The new render carries the running crossfade on from where it had
        // got to (240 of 1152 samples): its first sample is mostly the old
        // render's sample 240.
        auto e = h.engine();
        const float oldRendered = e.rateCrossfadeBuffer().getSample (0, 240);
        const float oldWeight = e.rateCrossfadeBuffer().getSample (2, 240);

        h.set ("rate", 4.0f);
        keepAt (out, h.render (19760, sine, RenderHarness::blocksOf (512)), 40240);
        EXPECT_EQ (e.rateCrossfadeLength(), 750); // a quarter of the 1/32 slice, 3000 samples
        EXPECT_EQ (oldWeight, 0.0f);

        const float u = smootherstep (240.0f / 1151.0f);
        EXPECT_NEAR (e.rateCrossfadeBuffer().getSample (0, 0) - (1.0f - u) * oldRendered, 0.0f, u * 0.5f + 1e-6f);

        // Neither change makes the output jump: where each takes effect the
        // output bends no more than a steady sine does.
        const float steadyBend = largestBend (out, 28000, 40000);
        EXPECT_LT (largestBend (out, 39990, 40010), steadyBend * 1.5f);
        EXPECT_LT (largestBend (out, 40230, 40250), steadyBend * 1.5f);

        // The two crossfades, of sines at different phases, steepen the
        // signal for a while but never step like a click.
        EXPECT_LT (largestStep (out, 40000, 60000), largestStep (out, 28000, 40000) * 2.0f);
    }

    TEST (RateCrossfade, ALongerRateBeforeTheRingHoldsASliceHandsTheOldSliceToTheNewOne)
    {
        // 1/16 -> 1/4 at 12288, in the first beat: the capture needs the
        // quarter note up to its last grid line, 24000 + 12288 samples, and
        // the ring holds 12288, so it stays due. The refresh fires on the
        // sample before the quarter line 24000 and arms the slice's fade
        // into the input, starting one sample later; the due capture comes
        // at 24000, before that fade has moved the voice, and takes it over:
        // the old slice crossfades into the new one over a quarter of the
        // old slice, at most 24 ms (1152 samples), and the fade ends.
        RenderHarness h;
        fullyWet (h);
        auto out = renderAround (h, 12288, 24001 - 12288, [] (RenderHarness& r) { r.set ("rate", 1.0f); });

        auto e = h.engine();
        EXPECT_EQ (h.processor().stutterEngine.getCaptureCount(), 2);
        EXPECT_EQ (e.sliceLength(), 24000);
        EXPECT_EQ (e.previousLength(), 6000);
        EXPECT_EQ (e.sliceCrossfadeLength(), 1152);
        EXPECT_EQ (e.sliceCrossfadeRemaining(), 1151);
        EXPECT_EQ (e.refreshFade(), RefreshFade::none);
        EXPECT_EQ (e.output().declickRemaining(), 0);

        // Before, the capture counted as a plain refresh whose fade from the
        // input replaced the one armed a sample earlier: the voice jumped
        // from the old slice to the input, a step of 0.22 here. Now the
        // output bends there no more than the repeats of the sine do.
        out.setSize (2, 36000, true);
        keepAt (out, h.renderUntil (36000, sine, RenderHarness::blocksOf (512)), 24001);
        const float steadyBend = largestBend (out, 16000, 23000);
        EXPECT_LT (largestBend (out, 23990, 24010), steadyBend * 1.5f);
        EXPECT_LT (largestStep (out, 23990, 36000), largestStep (out, 16000, 23000) * 1.2f);
    }

    TEST (RateCrossfade, FreezeWhileTheSliceFadesIntoTheInputTurnsTheFadeBack)
    {
        // The refresh fired on the sample before 48000; 300 samples into the
        // slice's 1152-sample fade into the input, Freeze calls the refresh
        // off. The input's weight falls back along the same curve from
        // where it got to: smootherstep (300 / 1151) at the first frozen
        // sample, as the fade would have given, down to 0 300 samples later.
        RenderHarness h;
        fullyWet (h);
        auto e = h.engine();
        float weightBefore = 0.0f;
        auto out = renderAround (h, 48300, 1,
                                 [&] (RenderHarness& r)
                                 {
                                     ASSERT_EQ (e.refreshFade(), RefreshFade::sliceToInput);
                                     ASSERT_EQ (e.refreshCrossfadeLength(), 1152);
                                     ASSERT_EQ (e.refreshCrossfadeRemaining(), 852);
                                     weightBefore = e.inputWeightAhead (0);
                                     r.set ("freeze", 1.0f);
                                 });
        EXPECT_FLOAT_EQ (weightBefore, smootherstep (300.0f / 1151.0f));
        EXPECT_FALSE (e.refreshFired());
        EXPECT_EQ (e.refreshFade(), RefreshFade::inputToSlice);
        EXPECT_EQ (e.refreshCrossfadeRemaining(), 300);
        EXPECT_EQ (e.output().declickRemaining(), 0); // nothing jumped

        for (int k = 0; k < 302; ++k)
            ASSERT_NEAR (e.inputWeightAhead (k), smootherstep ((float) std::max (299 - k, 0) / 1151.0f), 1e-6f) << k;

        // Before, the fade back started from the whole input: the voice
        // jumped there, which a 4 ms declick only spread out, to steps of
        // 0.056 (nine times the sine's own). Now the output steps as the
        // sine does and only bends where the input's weight turns: its
        // slope, 30 t^2 (1 - t)^2 / 1151 per sample at t = 300 / 1151,
        // changes sign, on a difference of input and slice of at most 1.
        out.setSize (2, 60000, true);
        keepAt (out, h.renderUntil (60000, sine, RenderHarness::blocksOf (500)), 48301);
        const float steadyBend = largestBend (out, 36000, 47000);
        const float t = 300.0f / 1151.0f;
        const float turn = 2.0f * 30.0f * t * t * (1.0f - t) * (1.0f - t) / 1151.0f;
        EXPECT_LT (largestBend (out, 48290, 48310), steadyBend * 1.5f + turn);
        EXPECT_LT (largestStep (out, 48290, 60000), largestStep (out, 36000, 47000) * 1.2f);

        // Armed but not started (the refresh fired on the block's last
        // sample), the fade simply ends.
        e.refreshFade() = RefreshFade::sliceToInput;
        e.refreshCrossfadeHold() = true;
        e.refreshCrossfadeRemaining() = e.refreshCrossfadeLength();
        e.turnRefreshFadeBack();
        EXPECT_EQ (e.refreshFade(), RefreshFade::none);
        EXPECT_EQ (e.refreshCrossfadeRemaining(), 0);
        EXPECT_FALSE (e.refreshCrossfadeHold());
    }

    TEST (RateCrossfade, ATempoChangeUnderAHundredthOfABpmRendersNothing)
    {
        // Seen during the slice's fade into the input, where a tempo change
        // is crossfaded.
        const struct
        {
            double bpm;
            bool rendered;
        } cases[] = { { 120.005, false }, { 120.02, true } };

        for (const auto& c : cases)
        {
            RenderHarness h;
            fullyWet (h);
            h.renderUntil (48300, sine, RenderHarness::blocksOf (500));
            ASSERT_EQ (h.engine().refreshFade(), RefreshFade::sliceToInput);

            h.transport().tempoRamp (h.position(), h.position(), c.bpm);
            h.render (1, sine, RenderHarness::blocksOf (1));
            EXPECT_EQ (h.engine().rateCrossfadeRemaining() > 0, c.rendered) << c.bpm;
            EXPECT_EQ (h.engine().refreshFade() == RefreshFade::sliceToInput, ! c.rendered) << c.bpm;
            EXPECT_EQ (h.engine().lastBpm(), c.rendered ? c.bpm : 120.0) << c.bpm;
        }
    }

    TEST (RateCrossfade, PlaybackStartsOnTheOldVoiceWithTheLiveInputAndEndsOnTheNewOne)
    {
        StutterEngine engine;
        engine.prepare (48000.0, 2);
        StutterEngineTestAccess t { engine };

        // Three samples of old voice 0.2 / -0.2 with half the input in it,
        // written in: render fills the buffer with at least 24 ms of voice.
        for (int k = 0; k < 3; ++k)
        {
            t.rateCrossfadeBuffer().setSample (0, k, 0.2f);
            t.rateCrossfadeBuffer().setSample (1, k, -0.2f);
            t.rateCrossfadeBuffer().setSample (2, k, 0.5f);
        }

        // A three-sample crossfade: armed by render, it lasts at least 24 ms.
        t.rateCrossfadeLength() = 3;
        t.rateCrossfadeRemaining() = 3;
        const StutterEngineTestAccess::Pair input { 0.4f, 0.6f };
        const float expected[3][2] = { { 0.4f, 0.1f }, { 0.4f + (0.7f - 0.4f) * 0.5f, 0.1f + (-0.3f - 0.1f) * 0.5f },
                                       { 0.7f, -0.3f } };

        for (int k = 0; k < 3; ++k)
        {
            StutterEngineTestAccess::Pair voice { 0.7f, -0.3f };
            t.playRateCrossfade (voice, input);
            EXPECT_NEAR (voice[0], expected[k][0], 1e-6f) << k;
            EXPECT_NEAR (voice[1], expected[k][1], 1e-6f) << k;
        }

        EXPECT_EQ (t.rateCrossfadeRemaining(), 0);
        StutterEngineTestAccess::Pair voice { 0.7f, -0.3f };
        t.playRateCrossfade (voice, input);
        EXPECT_EQ (voice[0], 0.7f);
    }
} // namespace
} // namespace ovrex

#include "../support/ShortcutCheck.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

namespace ovrex
{
namespace
{
    using test::RenderHarness;

    using Script = RenderHarness::Script;

    // A script and the block sizes it is rendered in.
    struct Scenario
    {
        Script script;
        std::function<RenderHarness::BlockSizes()> sizes;
    };

    void resonantFilter (RenderHarness& h)
    {
        h.set ("filter", -50.0f);
        h.set ("lowPassResonance", 80.0f);
        h.set ("lowPassSlope", 3.0f);
        h.set ("mix", 80.0f);
    }

    // A host or a test may write a parameter's value without telling anyone.
    void setRaw (RenderHarness& h, const char* id, float value)
    {
        h.processor().parameterState.getRawParameterValue (id)->store (value);
    }

    // A long stopped stretch renders the same audio and shows the same
    // display, bit for bit, whether the blocks that follow an unchanged idle
    // block skip the block steps or not: when a parameter moves after a long
    // idle run (also one written without notification), when the tempo or
    // the position moves while stopped, across a second preparation, when
    // the transport starts after a long idle run, and while a slice cut just
    // before a locate and a stop is still being copied out of the ring, and
    // when the host stops reporting a position after a long idle run.
    TEST (SteadyIdleRender, MatchesTheFullBlockWhereverItStartsAndEnds)
    {
        const auto stoppedThenMoves = [] (int channels, const char* name,
                                          std::function<RenderHarness::BlockSizes()> sizes)
        {
            return Scenario {
                { name, channels,
                [] (RenderHarness& h)
                {
                    resonantFilter (h);
                    h.transport().playing (false).startAt (420000);
                },
                {
                    { 60000, [] (RenderHarness& h) { h.set ("filter", 40.0f); } },
                    { 90000, [] (RenderHarness& h) { setRaw (h, "width", 150.0f); } },
                    { 120000, [] (RenderHarness& h) { h.set ("output", -6.0f); } },
                    { 150000, [] (RenderHarness& h) { h.set ("reverse", 1.0f); } },
                    { 180000, [] (RenderHarness& h) { setRaw (h, "gate", 40.0f); } },
                    { 200000, [] (RenderHarness& h) { h.set ("gateMix", 50.0f); } },
                    { 230000, [] (RenderHarness& h) { h.set ("input", 4.0f); } },
                    { 260000, [] (RenderHarness& h) { h.transport().locateAt (260000, 7.25); } },
                    { 290000, [] (RenderHarness& h) { h.transport().tempoRamp (290000, 290000, 93.0); } },
                    { 320000, [] (RenderHarness& h) { h.processor().prepareToPlay (48000.0, 1024); } },
                    { 350000, [] (RenderHarness& h) { h.set ("autoStutterEnabled", 1.0f); } },
                    { 380000, [] (RenderHarness& h) { setRaw (h, "filterMix", 60.0f); } },
                },
                500000 },
                std::move (sizes),
            };
        };

        // The longest slice at 20 BPM, a locate 5 ms after it was cut (the
        // engine empties while the slice is still copied out of the ring),
        // then a stop while the copy, the slice's publication and its
        // outline are still going on; idle blocks follow once the ramps
        // have come to rest.
        static constexpr int64_t cutAndLocate = 435200; // the slice is cut at 434976
        const Scenario copyStillPending {
            { "stopped while the longest slice is still copied out of the ring", 2,
            [] (RenderHarness& h)
            {
                h.transport().tempo (20.0);
                h.set ("rate", 0.0f);
                h.set ("refresh", 0.0f);
                h.set ("mode", 2.0f);
                h.transport().locateAt (cutAndLocate, 0.0).stopAt (cutAndLocate + 64);
            },
            {
                { cutAndLocate + 96,
                  [] (RenderHarness& h)
                  {
                      const auto engine = h.engine();
                      EXPECT_TRUE (engine.ringCopy (0).pending() || engine.ringCopy (1).pending());
                      EXPECT_FALSE (h.transport().isPlaying());
                  } },
            },
            700000 },
            [] { return RenderHarness::blocksOf (32); },
        };

        // The effects' clock runs free while no bar position is known: the
        // idle blocks move it on, and a host that stops reporting a position
        // makes the running engine's tremolo and flanger follow it.
        const Scenario positionLost {
            { "stopped, then the host reports no position", 2,
            [] (RenderHarness& h)
            {
                h.set ("tremoloMix", 100.0f);
                h.set ("flangerMix", 100.0f);
                h.transport().playing (false);
            },
            {
                { 70001, [] (RenderHarness& h) { h.transport().withoutPosition(); } },
            },
            150000 },
            [] { return RenderHarness::randomBlocks (13, 1, 700); },
        };

        const Scenario scenarios[] = {
            stoppedThenMoves (2, "stereo, uneven blocks", [] { return RenderHarness::randomBlocks (5, 1, 700); }),
            stoppedThenMoves (2, "stereo, 32-sample blocks", [] { return RenderHarness::blocksOf (32); }),
            stoppedThenMoves (1, "mono, uneven blocks", [] { return RenderHarness::randomBlocks (9, 1, 700); }),
            copyStillPending,
            positionLost,
        };

        for (const auto& [script, sizes] : scenarios)
        {
            int64_t blocks = 0, steadyBlocks = 0;
            test::ShortcutRenders renders;
            // A tone with a quiet start and a loud stretch (the soft knee bends it).
            renders.signal = [] (int channel, int64_t n)
            {
                const float level = n < 3000 ? 0.0f : (n % 96000 < 24000 ? 1.4f : 0.5f);
                return level * RenderHarness::sine (220.0 + 110.0 * channel, 1.0f, 48000.0) (channel, n);
            };
            renders.sizes = sizes;
            renders.record = test::appendDisplay;
            renders.watch = [&] (const Script&, RenderHarness& h)
            {
                ++blocks;
                steadyBlocks = h.engine().steadyIdleBlocks();
            };

            test::expectShortcutMatches (script, &Shortcuts::steadyIdle, renders);
            EXPECT_LT (steadyBlocks, blocks) << script.name;
        }
    }

    // The meters after each block follow their formula from the samples
    // themselves: max (meter x 0.86, largest magnitude of the block), the
    // input measured after the trim, the output as the block left it (the
    // idle blocks measure it while they render it; a mono block renders its
    // one channel twice). Loud enough for the soft knee, with uneven blocks.
    TEST (SteadyIdleRender, MetersFollowTheBlocksPeaks)
    {
        for (const int channels : { 2, 1 })
        {
            RenderHarness h ({ 48000.0, channels, 1024 });
            h.set ("input", 6.0f);
            h.set ("output", 6.0f);
            h.set ("filter", -30.0f);
            h.transport().playing (false).startAt (60000);

            const float gain = std::pow (10.0f, 6.0f * 0.05f);
            const auto signal = RenderHarness::sine (330.0, 0.9f, 48000.0);
            float inMeter = h.display().inPeak.load();
            float outMeter = h.display().outPeak.load();
            int64_t checked = 0;

            juce::AudioBuffer<float> block (channels, 1024);
            const auto sizes = RenderHarness::randomBlocks (3, 1, 700);

            while (h.position() < 90000)
            {
                const int64_t first = h.position();
                const int length = (int) std::min<int64_t> (sizes (first), 1024);
                block.setSize (channels, length, false, false, true);

                float inPeak = 0.0f;
                for (int c = 0; c < channels; ++c)
                    for (int i = 0; i < length; ++i)
                    {
                        const float x = signal (c, first + i);
                        block.setSample (c, i, x);
                        inPeak = std::max (inPeak, std::abs (x * gain));
                    }

                h.renderBlock (block);

                float outPeak = 0.0f;
                for (int c = 0; c < channels; ++c)
                    for (int i = 0; i < length; ++i)
                        outPeak = std::max (outPeak, std::abs (block.getSample (c, i)));

                inMeter = std::max (inMeter * 0.86f, inPeak);
                outMeter = std::max (outMeter * 0.86f, outPeak);

                // Past the input trim's ramp from 0 dB.
                if (first >= 2000)
                {
                    EXPECT_EQ (h.display().inPeak.load(), inMeter) << channels << " channels at " << first;
                    ++checked;
                }

                EXPECT_EQ (h.display().outPeak.load(), outMeter) << channels << " channels at " << first;
                inMeter = h.display().inPeak.load();
                outMeter = h.display().outPeak.load();
            }

            EXPECT_GT (checked, 100);
            EXPECT_GT (h.engine().steadyIdleBlocks(), 100);
        }
    }
} // namespace
} // namespace ovrex

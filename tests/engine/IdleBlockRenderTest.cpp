#include "../support/ShortcutCheck.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace ovrex
{
namespace
{
    using test::RenderHarness;

    using Scenario = RenderHarness::Script;

    void resonantFilter (RenderHarness& h)
    {
        h.set ("filter", -50.0f);
        h.set ("lowPassResonance", 80.0f);
        h.set ("lowPassSlope", 3.0f);
        h.set ("highPassResonance", 60.0f);
        h.set ("highPassSlope", 2.0f);
    }

    // The idle block's result is the sample loop's, bit for bit, from the
    // block where it starts (the repeats have faded out after a stop, the
    // power is off, the ramps have come to rest) to where it ends (a ramp
    // moves again, the transport starts, the power comes back on and the
    // filter's state from the idle stretch is heard with the first slices).
    TEST (IdleBlockRender, MatchesTheSampleLoopWhereverItStartsAndEnds)
    {
        const auto stopThenMoveThenStart = [] (int channels, const char* name)
        {
            return Scenario {
                name, channels,
                [] (RenderHarness& h)
                {
                    resonantFilter (h);
                    h.set ("mix", 80.0f);
                    // A stop keeps the slice, which leaves the idle block out
                    // until the next start has reset the engine.
                    h.transport().playing (false).startAt (216000).stopAt (300000).startAt (340000);
                },
                {
                    { 36000, [] (RenderHarness& h) { h.set ("filter", 60.0f); } }, // high-pass side
                    { 60000, [] (RenderHarness& h) { h.set ("filterMix", 50.0f); } },
                    { 96000, [] (RenderHarness& h) { h.set ("width", 160.0f); } },
                    { 132000, [] (RenderHarness& h) { h.set ("output", -9.0f); } },
                    { 170000, [] (RenderHarness& h) { h.set ("mix", 30.0f); } },
                    { 190000, [] (RenderHarness& h) { h.set ("filter", -80.0f); } },
                },
                400000,
            };
        };

        const std::vector<Scenario> scenarios {
            stopThenMoveThenStart (2, "stereo: stopped, moves settle, start, stop with a slice, start"),
            stopThenMoveThenStart (1, "mono: the same"),
            { "power off from the start, on again while playing", 2,
              [] (RenderHarness& h)
              {
                  resonantFilter (h);
                  h.set ("power", 0.0f);
              },
              {
                  { 60000, [] (RenderHarness& h) { h.set ("filter", 35.0f); } },
                  { 90000, [] (RenderHarness& h) { h.set ("power", 1.0f); } },
                  { 160000, [] (RenderHarness& h) { h.set ("power", 0.0f); } },
              },
              230000 },
            // Input and output gains that drive the soft knee on the loud
            // part of each cycle, with quiet stretches between.
            { "stopped and loud: the soft knee bends some samples of the idle blocks", 2,
              [] (RenderHarness& h)
              {
                  h.set ("input", 6.0f);
                  h.set ("output", 6.0f);
                  h.set ("width", 140.0f);
                  h.transport().playing (false).startAt (150000);
              },
              { { 60000, [] (RenderHarness& h) { h.set ("filter", -30.0f); } } },
              200000 },
            { "mono, stopped and loud", 1,
              [] (RenderHarness& h)
              {
                  h.set ("input", 6.0f);
                  h.set ("output", 6.0f);
                  h.transport().playing (false);
              },
              {},
              90000 },
            { "stopped from the start, then played", 2,
              [] (RenderHarness& h)
              {
                  h.set ("filter", 20.0f);
                  h.set ("highPassSlope", 1.0f);
                  h.transport().playing (false).startAt (72000);
              },
              {},
              130000 },
        };

        // Blocks, and idle blocks among them, per scenario.
        struct Blocks
        {
            int64_t all = 0, idle = 0;
        };
        std::map<std::string, Blocks> blocks;
        test::ShortcutRenders renders;
        // A tone with a quiet start, so that the onset falls inside a block;
        // uneven blocks move the filter's chunks and the block edges about.
        renders.signal = [] (int channel, int64_t n)
        { return n < 3000 ? 0.0f : RenderHarness::sine (220.0 + 110.0 * channel, 0.6f, 48000.0) (channel, n); };
        renders.sizes = [] { return RenderHarness::randomBlocks (7, 1, 700); };
        renders.record = [] (RenderHarness& h, std::vector<uint32_t>& out)
        { out.push_back ((uint32_t) h.display().status.load()); };
        renders.watch = [&] (const Scenario& scenario, RenderHarness& h)
        {
            ++blocks[scenario.name].all;
            blocks[scenario.name].idle = h.engine().idleBlocksRendered();
        };

        test::expectShortcutMatches (scenarios, &Shortcuts::idleBlocks, renders);

        for (const auto& scenario : scenarios)
        {
            EXPECT_GT (blocks[scenario.name].idle, 0) << scenario.name;
            EXPECT_LT (blocks[scenario.name].idle, blocks[scenario.name].all) << scenario.name;
        }
    }
} // namespace
} // namespace ovrex

#include "../support/RenderHarness.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

namespace ovrex
{
namespace
{
    using test::RenderHarness;

    using Step = RenderHarness::Step;

    struct Scenario
    {
        const char* name;
        int numChannels;
        std::function<void (RenderHarness&)> setUp;
        std::vector<Step> steps;
    };

    struct Render
    {
        std::vector<uint32_t> bits; // every output sample, channel by channel
        std::vector<int> statuses;  // after each block
        int64_t idleBlocks = 0;
        int64_t blocks = 0;
    };

    Render render (const Scenario& scenario, bool idleBlocksAllowed)
    {
        RenderHarness h ({ 48000.0, scenario.numChannels, 1024 });
        h.engine().idleBlocksAllowed() = idleBlocksAllowed;
        scenario.setUp (h);

        Render result;
        h.afterBlock = [&] (int64_t, int)
        {
            result.statuses.push_back (h.display().status.load());
            ++result.blocks;
        };

        // Uneven blocks move the filter's chunks and the block edges about.
        const auto sizes = RenderHarness::randomBlocks (7, 1, 700);
        const auto signal = [] (int channel, int64_t n)
        {
            // A tone with a quiet start, so that the onset falls inside a block.
            return n < 3000 ? 0.0f : RenderHarness::sine (220.0 + 110.0 * channel, 0.6f, 48000.0) (channel, n);
        };

        h.renderSteps (scenario.steps, signal, sizes, result.bits);

        result.idleBlocks = h.engine().idleBlocksRendered();
        return result;
    }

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
                    { 400000, {} },
                },
            };
        };

        const Scenario scenarios[] = {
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
                  { 230000, {} },
              } },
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
              { { 60000, [] (RenderHarness& h) { h.set ("filter", -30.0f); } }, { 200000, {} } } },
            { "mono, stopped and loud", 1,
              [] (RenderHarness& h)
              {
                  h.set ("input", 6.0f);
                  h.set ("output", 6.0f);
                  h.transport().playing (false);
              },
              { { 90000, {} } } },
            { "stopped from the start, then played", 2,
              [] (RenderHarness& h)
              {
                  h.set ("filter", 20.0f);
                  h.set ("highPassSlope", 1.0f);
                  h.transport().playing (false).startAt (72000);
              },
              { { 130000, {} } } },
        };

        for (const auto& scenario : scenarios)
        {
            const auto fast = render (scenario, true);
            const auto loop = render (scenario, false);

            EXPECT_GT (fast.idleBlocks, 0) << scenario.name;
            EXPECT_LT (fast.idleBlocks, fast.blocks) << scenario.name;
            EXPECT_EQ (loop.idleBlocks, 0) << scenario.name;
            EXPECT_EQ (fast.statuses, loop.statuses) << scenario.name;
            ASSERT_EQ (fast.bits.size(), loop.bits.size()) << scenario.name;

            EXPECT_EQ (RenderHarness::differingBits (fast.bits, loop.bits), 0u) << scenario.name;
        }
    }
} // namespace
} // namespace ovrex

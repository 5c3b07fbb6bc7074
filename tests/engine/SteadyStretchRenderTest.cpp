#include "../support/ShortcutCheck.h"

#include "core/ParameterIDs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace ovrex
{
namespace
{
    using test::RenderHarness;
    using test::setFollow;

    using Script = RenderHarness::Script;

    // A playing slice whose steady stretches meet every edge the sample
    // loop has: captures on the grid and at once, refreshes that fade into
    // the input and back, slice, rate, refresh and direction crossfades,
    // the read position's wraps, a gate that holds, moves or latches GATE
    // Follow, a filter that moves, settles and follows, ramps of the width,
    // the mix and the power, Freeze, Extend Loop and a stopped host; the
    // fade effect reads every sample's slice phase.
    Script changes (int channels, const char* name)
    {
        return {
            name, channels,
            [] (RenderHarness& h)
            {
                h.transport().tempo (123.7); // read positions between samples
                h.transport().stopAt (131000).startAt (136000);
                h.set ("rate", 3.0f);    // 1/16
                h.set ("refresh", 2.0f); // 1/8: the input plays between refresh and capture
                h.set ("filter", 25.0f);
                h.set ("fade", 60.0f); // reads each sample's slice phase
                h.set ("fadeMix", 100.0f);
            },
            {
                { 14000, [] (RenderHarness& h) { h.set ("refresh", 4.0f); } }, // shorter than the slice
                { 22000, [] (RenderHarness& h) { h.set ("refresh", 1.0f); } }, // four repeats a slice
                { 30000, [] (RenderHarness& h) { h.set ("gate", 55.0f); } },
                { 36000, [] (RenderHarness& h) { h.set ("gateAttack", 3.0f); } },
                { 42000, [] (RenderHarness& h) { h.set ("gate", 100.0f); } },
                { 45000, [] (RenderHarness& h) { h.set ("width", 160.0f); } },
                { 47000, [] (RenderHarness& h) { setFollow (h, FollowEffect::gate, true, 30.0f, 90.0f, 1); } },
                { 52000, [] (RenderHarness& h) { h.set ("mix", 40.0f); } },
                { 60000, [] (RenderHarness& h) { setFollow (h, FollowEffect::gate, false); } },
                { 63000, [] (RenderHarness& h) { setFollow (h, FollowEffect::filter, true, -60.0f, -60.0f); } },
                { 66000, [] (RenderHarness& h) { h.set ("sliceFadeIn", 3.0f); } },
                { 72000, [] (RenderHarness& h) { h.set ("reverse", 1.0f); } },
                { 76000, [] (RenderHarness& h) { setFollow (h, FollowEffect::filter, false); } },
                { 80000, [] (RenderHarness& h) { h.set ("rate", 2.0f); } },
                { 90000, [] (RenderHarness& h) { h.set ("freeze", 1.0f); } },
                { 97000, [] (RenderHarness& h) { h.set ("freeze", 0.0f); } },
                { 100000, [] (RenderHarness& h) { h.set ("extendLoop", 1.0f); } },
                { 110000, [] (RenderHarness& h) { h.set ("power", 0.0f); } },
                { 114000, [] (RenderHarness& h) { h.set ("power", 1.0f); } },
                { 124000, [] (RenderHarness& h) { h.set ("reverse", 0.0f); } },
                { 140000, [] (RenderHarness& h) { h.set ("filter", -40.0f); } },
            },
            160000,
        };
    }

    // The stretches render the samples of a playing slice that nothing
    // disturbs in one go. Their output, the display and the engine's
    // records are those of the sample loop alone, bit for bit, in stereo
    // and mono blocks, in blocks of any size down to one sample (a stretch
    // ends with the block and the effects run), with free timing, and over
    // the input ring's wrap.
    TEST (SteadyStretchRender, MatchesTheSampleLoop)
    {
        const std::vector<Script> scripts {
            changes (2, "stereo"),
            changes (1, "mono"),
            test::freeTimingScript(),
            // Longer than the ring: its write wraps within stretches.
            { "past the ring's end", 2,
              [] (RenderHarness& h)
              {
                  h.transport().tempo (87.0);
                  h.set ("rate", 1.0f);
              },
              {},
              (int64_t) (13.5 * 48000) },
        };

        std::map<std::string, int64_t> stretches;
        test::ShortcutRenders renders;
        renders.record = test::appendDisplay;
        renders.watch = [&] (const Script& script, RenderHarness& h)
        { stretches[script.name] = h.engine().shortcuts().timesTaken (Shortcuts::Site::steadyStretch); };

        test::expectShortcutMatches (scripts, &Shortcuts::steadyStretches, renders);

        for (const auto& script : scripts)
            EXPECT_GT (stretches[script.name], 0) << script.name;
    }

    // Blocks of one to eight samples: every stretch is cut short by the
    // block's end, and a run is finished by the stretch or the sample loop.
    TEST (SteadyStretchRender, MatchesTheSampleLoopInTinyBlocks)
    {
        const auto script = changes (2, "tiny blocks");
        test::ShortcutRenders renders;
        renders.sizes = [] { return RenderHarness::randomBlocks (3, 1, 8); };
        renders.record = test::appendDisplay;
        test::expectShortcutMatches (script, &Shortcuts::steadyStretches, renders);
    }
} // namespace
} // namespace ovrex

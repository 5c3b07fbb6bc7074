#include "../support/ShortcutCheck.h"

#include "core/ParameterIDs.h"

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
    using test::setFollow;

    using Scenario = RenderHarness::Script;

    // The sample loop works out the previous slice's phase only while a
    // slice crossfade runs, and reads plain slice samples directly. Its
    // output is the one without either shortcut, bit for bit, where the
    // crossfades start and stop (refreshes shorter than the slice, Extend
    // Loop, a rate change), where the gate, the fades and the direction
    // change mid-slice, where Follow rows switch on and off (the
    // evaluation of steady rows is skipped too: rows off, or on with From
    // equal to To, once settled), where the output stage's ramps move
    // (the mix, the power, the repeats at each capture) and where an open
    // gate, which keeps its state, closes or latches GATE Follow.
    TEST (VoiceShortcutRender, MatchesTheRenderWithoutShortcuts)
    {
        const auto changes = [] (int channels, const char* name)
        {
            return Scenario {
                name, channels,
                [] (RenderHarness& h)
                {
                    h.set ("mix", 80.0f);
                    h.set ("rate", 3.0f);    // 1/16
                    h.set ("refresh", 4.0f); // shorter than the slice: crossfades
                    h.set ("smooth", 4.0f);
                    h.set ("filter", 25.0f); // the filter row's lag starts away from where it settles
                },
                {
                    { 20000, [] (RenderHarness& h) { setFollow (h, FollowEffect::delay, true, 40.0f, 40.0f, 1); } },
                    { 26000, [] (RenderHarness& h) { setFollow (h, FollowEffect::delay, true, 40.0f, 10.0f, 1); } },
                    { 28000, [] (RenderHarness& h) { setFollow (h, FollowEffect::delay, false); } },
                    { 30000, [] (RenderHarness& h) { h.set ("gate", 55.0f); } },
                    { 36000, [] (RenderHarness& h) { h.set ("gateAttack", 3.0f); } },
                    { 42000, [] (RenderHarness& h) { h.set ("gate", 100.0f); } },
                    { 47000, [] (RenderHarness& h) { setFollow (h, FollowEffect::gate, true, 30.0f, 90.0f, 1); } },
                    { 52000, [] (RenderHarness& h) { h.set ("mix", 40.0f); } },
                    { 60000, [] (RenderHarness& h) { setFollow (h, FollowEffect::gate, false); } },
                    { 66000, [] (RenderHarness& h) { h.set ("sliceFadeIn", 3.0f); } },
                    { 72000, [] (RenderHarness& h) { h.set ("reverse", 1.0f); } },
                    // GATE Follow holds the gate open whatever the knob says,
                    // then closes it from a repeat's start.
                    { 74000, [] (RenderHarness& h) { setFollow (h, FollowEffect::gate, true, 100.0f, 100.0f, 1); } },
                    { 76000, [] (RenderHarness& h) { h.set ("gate", 40.0f); } },
                    { 77000, [] (RenderHarness& h) { setFollow (h, FollowEffect::gate, true, 100.0f, 50.0f, 1); } },
                    { 78000, [] (RenderHarness& h) { h.set ("gate", 100.0f); } },
                    { 79000, [] (RenderHarness& h) { setFollow (h, FollowEffect::gate, false); } },
                    { 80000, [] (RenderHarness& h) { setFollow (h, FollowEffect::filter, true, -60.0f, 40.0f); } },
                    { 88000, [] (RenderHarness& h) { h.set ("refresh", 1.0f); } }, // four repeats a slice
                    // The open gate closes mid-repeat at different points of
                    // the repeats, and latches GATE Follow at a repeat's start.
                    { 88300, [] (RenderHarness& h) { h.set ("gate", 60.0f); } },
                    { 88800, [] (RenderHarness& h) { h.set ("gate", 100.0f); } },
                    { 89000, [] (RenderHarness& h) { setFollow (h, FollowEffect::gate, true, 30.0f, 90.0f, 1); } },
                    { 95000, [] (RenderHarness& h) { setFollow (h, FollowEffect::gate, false); } },
                    { 96000, [] (RenderHarness& h) { h.set ("extendLoop", 1.0f); } },
                    { 100000, [] (RenderHarness& h) { h.set ("power", 0.0f); } },
                    { 104000, [] (RenderHarness& h) { h.set ("power", 1.0f); } },
                    { 110000, [] (RenderHarness& h) { h.set ("rate", 2.0f); } },
                    { 118000, [] (RenderHarness& h) { setFollow (h, FollowEffect::filter, false); } },
                    { 124000, [] (RenderHarness& h) { h.set ("reverse", 0.0f); } },
                },
                150000,
            };
        };

        const std::vector<Scenario> scenarios {
            changes (2, "stereo"),
            changes (1, "mono"),
            test::freeTimingScript(),
        };

        // Blocks that end within a slice crossfade, and with every Follow
        // row steady, per scenario.
        struct Blocks
        {
            int64_t crossfade = 0, steadyFollow = 0;
        };
        std::map<std::string, Blocks> blocks;
        test::ShortcutRenders renders;
        renders.sizes = [] { return RenderHarness::randomBlocks (5, 1, 900); };
        renders.watch = [&] (const Scenario& scenario, RenderHarness& h)
        {
            blocks[scenario.name].crossfade += h.engine().sliceCrossfadeRemaining() > 0 ? 1 : 0;
            blocks[scenario.name].steadyFollow += h.engine().follow().isSteady() ? 1 : 0;
        };

        test::expectShortcutMatches (scenarios, &Shortcuts::voice, renders);

        for (const auto& scenario : scenarios)
        {
            EXPECT_GT (blocks[scenario.name].crossfade, 0) << scenario.name;
            EXPECT_GT (blocks[scenario.name].steadyFollow, 0) << scenario.name;
        }
    }
} // namespace
} // namespace ovrex

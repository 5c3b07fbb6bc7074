#include "../support/ShortcutCheck.h"

#include "core/ParameterIDs.h"

#include <gtest/gtest.h>

#include <algorithm>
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
    using Step = RenderHarness::Step;

    using Scenario = RenderHarness::Script;

    // Blocks that end with a kept read of the current slice of each kind.
    struct KeptReads
    {
        int64_t faded = 0;
        int64_t reversed = 0;
        int64_t windowed = 0;
        int64_t fadeTables = 0;    // the slice fades' gains are in their tables
        int64_t loopFadeTable = 0; // the loop crossfade's weights are in the table (any read)
    };

    // The signal and blocks of every render here, and the kept reads per
    // scenario.
    test::ShortcutRenders rendersCounting (std::map<std::string, KeptReads>& kept)
    {
        test::ShortcutRenders renders;
        renders.signal = [] (int channel, int64_t n)
        { return 0.5f * (float) std::sin (0.017 * (double) n + channel) + 0.2f * RenderHarness::markerAt (channel, n); };
        renders.sizes = [] { return RenderHarness::randomBlocks (7, 1, 900); };
        renders.watch = [&kept] (const Scenario& scenario, RenderHarness& h)
        {
            const auto& reader = h.engine().reader();

            if (reader.hasKeptRead())
            {
                const auto& read = reader.keptRead();
                auto& counts = kept[scenario.name];
                counts.faded += read.faded ? 1 : 0;
                counts.windowed += read.windowed ? 1 : 0;
                counts.reversed += reader.reversed() ? 1 : 0;
                counts.fadeTables += read.fadeTables ? 1 : 0;
            }

            kept[scenario.name].loopFadeTable += reader.loopFadeTableLength() > 1 ? 1 : 0;
        };
        return renders;
    }

    // Faded slices played both ways, with fades, direction and slice
    // length changing mid-slice (the fade ramps move, a direction flip
    // crossfades, the loop-end crossfade follows the Smooth time).
    Scenario shapedSlices (int channels, const char* name)
    {
        return {
            name, channels,
            [] (RenderHarness& h)
            {
                h.transport().tempo (123.7); // read positions between samples
                h.set ("rate", 3.0f);    // 1/16
                h.set ("refresh", 1.0f); // 1/4: four repeats a slice
                h.set ("sliceFadeIn", 12.0f);
                h.set ("sliceFadeOut", 20.0f);
            },
            {
                { 21000, [] (RenderHarness& h) { h.set ("reverse", 1.0f); } },
                { 33000, [] (RenderHarness& h) { h.set ("sliceFadeIn", 1.0f); } },
                { 45000, [] (RenderHarness& h) { h.set ("smooth", 30.0f); } },
                { 52000, [] (RenderHarness& h) { h.set ("reverse", 0.0f); } },
                { 61000, [] (RenderHarness& h) { h.set ("sliceFadeOut", 0.0f); } },
                { 68000, [] (RenderHarness& h) { h.set ("reverse", 1.0f); } },
                { 75000, [] (RenderHarness& h) { h.set ("sliceFadeIn", 30.0f); } },
                { 83000, [] (RenderHarness& h) { h.set ("rate", 5.0f); } }, // 1/64: the fades take a quarter
                { 95000, [] (RenderHarness& h) { h.set ("reverse", 0.0f); } },
            },
            110000,
        };
    }

    // A slice cut at the onset has no pre-roll: its ends take the edge
    // window. It plays from the first grid line until the first refresh,
    // and again after the transport stops and starts.
    Scenario onsetSlices (int channels, const char* name)
    {
        return {
            name, channels,
            [] (RenderHarness& h)
            {
                h.transport().tempo (117.3);
                h.set ("rate", 4.0f);    // 1/32
                h.set ("refresh", 0.0f); // 1/2
                h.set ("sliceFadeOut", 3.0f);
                h.transport().stopAt (60000).startAt (70000);
            },
            {
                { 16000, [] (RenderHarness& h) { h.set ("reverse", 1.0f); } },
                { 31000, [] (RenderHarness& h) { h.set ("sliceFadeOut", 0.0f); } },
                { 40000, [] (RenderHarness& h) { h.set ("reverse", 0.0f); } },
                { 76000, [] (RenderHarness& h) { h.set ("reverse", 1.0f); } },
            },
            100000,
        };
    }

    // A slice with a few samples of pre-roll (captured just as the ring
    // holds enough) has a loop crossfade shorter than the edge window's
    // fall: here the onset slices are given one.
    Scenario shortPreRoll (Scenario scenario)
    {
        for (const int64_t at : { 9000, 74000 })
            scenario.steps.push_back ({ at, [] (RenderHarness& h) { h.engine().preRoll() = 10; } });

        std::sort (scenario.steps.begin(), scenario.steps.end(),
                   [] (const Step& a, const Step& b) { return a.until < b.until; });
        return scenario;
    }

    // The middle of a slice, where neither the edge window nor the fades
    // act, and its end into the loop-end crossfade are read directly,
    // forwards and backwards. Their output is the full read's, bit for
    // bit, where slices start and end, where the fades, the direction, the
    // crossfade and the slice length change and where the window applies.
    TEST (SliceShapeShortcut, MiddleReadsMatchTheFullRead)
    {
        std::map<std::string, KeptReads> kept;
        const std::vector<Scenario> shaped { shapedSlices (2, "shaped, stereo"), shapedSlices (1, "shaped, mono") };
        const std::vector<Scenario> onset { onsetSlices (2, "onset, stereo"), onsetSlices (1, "onset, mono"),
                                            shortPreRoll (onsetSlices (2, "short pre-roll")) };
        auto scenarios = shaped;
        scenarios.insert (scenarios.end(), onset.begin(), onset.end());

        test::expectShortcutMatches (scenarios, &Shortcuts::middleReads, rendersCounting (kept));

        for (const auto& scenario : shaped)
        {
            EXPECT_GT (kept[scenario.name].faded, 0) << scenario.name;
            EXPECT_GT (kept[scenario.name].reversed, 0) << scenario.name;
        }

        for (const auto& scenario : onset)
            EXPECT_GT (kept[scenario.name].windowed, 0) << scenario.name;
    }

    // The loop-end crossfade's weights, kept in a table for the crossfade's
    // length, are the ones worked out per read, as slices, their pre-roll
    // and the Smooth time change the crossfade.
    TEST (SliceShapeShortcut, LoopFadeTableMatchesTheWeightsWorkedOut)
    {
        std::map<std::string, KeptReads> kept;
        const std::vector<Scenario> scenarios { shapedSlices (2, "shaped"),
                                                shortPreRoll (onsetSlices (1, "short pre-roll")) };
        test::expectShortcutMatches (scenarios, &Shortcuts::loopFadeTable, rendersCounting (kept));

        for (const auto& scenario : scenarios)
            EXPECT_GT (kept[scenario.name].loopFadeTable, 0) << scenario.name;
    }

    // The slice fades' gains, kept in tables for the fades' lengths, are
    // the ones worked out per read, as the fades and the slice length
    // change (and the fades are shortened to a quarter of the slice).
    TEST (SliceShapeShortcut, FadeTablesMatchTheFadesWorkedOut)
    {
        std::map<std::string, KeptReads> kept;
        const std::vector<Scenario> scenarios { shapedSlices (2, "shaped, stereo"), shapedSlices (1, "shaped, mono") };
        test::expectShortcutMatches (scenarios, &Shortcuts::fadeTables, rendersCounting (kept));

        for (const auto& scenario : scenarios)
            EXPECT_GT (kept[scenario.name].fadeTables, 0) << scenario.name;
    }

    void setGateFollow (RenderHarness& h, bool enabled, float from, float to)
    {
        const auto* const* ids = followParameterIds[(int) FollowEffect::gate];
        h.set (ids[followEnabled], enabled ? 1.0f : 0.0f);
        h.set (ids[followSource], 1.0f);
        h.set (ids[followFrom], from);
        h.set (ids[followTo], to);
    }

    // A gate shorter than the slice keeps its gain where it is closed, and
    // where it is fully open between its attack and its release, once at
    // rest. Its output is process's, bit for bit, where the gate, its edges
    // (longer than half the gate too) and its mix change mid-slice, where
    // GATE Follow moves the gate from repeat to repeat and switches on and
    // off, where the slice length changes and the gate opens fully.
    TEST (SliceShapeShortcut, GateHoldsMatchTheGateEnvelope)
    {
        const Scenario gated {
            "gated", 2,
            [] (RenderHarness& h)
            {
                h.transport().tempo (121.3);
                h.set ("rate", 3.0f);    // 1/16
                h.set ("refresh", 1.0f); // 1/4
                h.set ("gate", 60.0f);
                h.set ("gateAttack", 4.0f);
                h.set ("gateRelease", 9.0f);
            },
            {
                { 20500, [] (RenderHarness& h) { h.set ("gate", 35.0f); } },
                // The mix moves the closed gain (and not the open one).
                { 30300, [] (RenderHarness& h) { h.set ("gateMix", 70.0f); } },
                { 33700, [] (RenderHarness& h) { h.set ("gateMix", 40.0f); } },
                { 36100, [] (RenderHarness& h) { h.set ("gateMix", 90.0f); } },
                { 38900, [] (RenderHarness& h) { h.set ("gateMix", 60.0f); } },
                { 40100, [] (RenderHarness& h) { h.set ("gateAttack", 0.0f); } },
                { 50000, [] (RenderHarness& h) { setGateFollow (h, true, 30.0f, 90.0f); } },
                { 64000, [] (RenderHarness& h) { setGateFollow (h, false, 0.0f, 0.0f); } },
                { 70700, [] (RenderHarness& h) { h.set ("gateRelease", 60.0f); } },
                { 80200, [] (RenderHarness& h) { h.set ("rate", 5.0f); } }, // 1/64
                { 90000, [] (RenderHarness& h) { h.set ("gate", 100.0f); } },
                { 94500, [] (RenderHarness& h) { h.set ("gate", 20.0f); } },
                { 99000, [] (RenderHarness& h) { h.set ("reverse", 1.0f); } },
            },
            110000,
        };

        std::map<std::string, KeptReads> kept;
        test::expectShortcutMatches (gated, &Shortcuts::gateHolds, rendersCounting (kept));
    }
} // namespace
} // namespace ovrex

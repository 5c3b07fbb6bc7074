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

    constexpr auto bitsOf = RenderHarness::bitsOf;

    void setFollow (RenderHarness& h, FollowEffect target, int column, float value)
    {
        h.set (followParameterIds[(int) target][column], value);
    }

    // Work kept from one block to the next for unchanged settings gives the
    // same audio and display, bit for bit, as working it out anew: when a
    // parameter changes during idle blocks and when it changes back, when the
    // transport then starts (the engine's reset moves ramp targets while the
    // settings stay the same), while slices play, across stops with a kept
    // slice, Auto Stutter's step settings and loop wraps.
    TEST (SettingsVersionRender, KeptBlockWorkMatchesWorkingItOutAnew)
    {
        const std::vector<Scenario> scenarios {
            { "stopped: changes and changes back, then starts, plays, stops with a slice, starts", 2,
              [] (RenderHarness& h)
              {
                  h.set ("filter", -50.0f);
                  h.set ("lowPassResonance", 80.0f);
                  h.set ("mix", 80.0f);
                  h.set ("gate", 60.0f);
                  h.set ("gateAttack", 5.0f);
                  h.set ("gateRelease", 20.0f);
                  h.set ("smooth", 30.0f);
                  h.transport().playing (false).startAt (120000).stopAt (260000).startAt (340000);
              },
              {
                  { 30000, [] (RenderHarness& h) { h.set ("mix", 30.0f); } },
                  { 50000, [] (RenderHarness& h) { h.set ("mix", 80.0f); } },
                  { 60000, [] (RenderHarness& h) { setFollow (h, FollowEffect::delay, followEnabled, 1.0f); } },
                  { 70000, [] (RenderHarness& h) { h.set ("delayMix", 50.0f); } },
                  { 90000, [] (RenderHarness& h)
                    {
                        h.set ("delayMix", 0.0f);
                        setFollow (h, FollowEffect::delay, followEnabled, 0.0f);
                    } },
                  { 100000, [] (RenderHarness& h) { h.set ("filter", 40.0f); } },
                  { 110000, [] (RenderHarness& h) { h.set ("filter", -50.0f); } },
                  { 180000, [] (RenderHarness& h) { h.set ("gateAttack", 10.0f); } },
                  { 200000, [] (RenderHarness& h) { h.set ("gateAttack", 5.0f); } },
                  { 230000, [] (RenderHarness& h) { setFollow (h, FollowEffect::filter, followEnabled, 1.0f); } },
                  { 300000, [] (RenderHarness& h) { h.set ("width", 150.0f); } },
              },
              420000 },
            { "Auto Stutter stepping in a loop (its steps' settings have no version), a change and back, then off", 2,
              [] (RenderHarness& h)
              {
                  h.set ("autoStutterEnabled", 1.0f);
                  h.set ("autoStutterFrom", 1.0f);
                  h.set ("autoStutterTo", 4.0f);
                  h.set ("phaser", 80.0f);
                  h.set ("phaserMix", 60.0f);
                  h.transport().loop (0.0, 6.0);
              },
              {
                  { 70000, [] (RenderHarness& h) { h.set ("output", -6.0f); } },
                  { 90000, [] (RenderHarness& h) { h.set ("output", -1.0f); } },
                  { 150000, [] (RenderHarness& h) { h.set ("autoStutterEnabled", 0.0f); } },
              },
              250000 },
        };

        // The processor hands the engine a settings version that stays the
        // same while no parameter changes; with versions ignored the engine
        // works everything out anew in every block.
        test::ShortcutRenders renders;
        renders.signal = [] (int channel, int64_t n)
        { return n < 3000 ? 0.0f : RenderHarness::sine (220.0 + 110.0 * channel, 0.6f, 48000.0) (channel, n); };
        // Uneven blocks, so that changes land at any point of a block.
        renders.sizes = [] { return RenderHarness::randomBlocks (11, 1, 700); };
        renders.record = [] (RenderHarness& h, std::vector<uint32_t>& out)
        {
            const auto& display = h.display();
            out.push_back ((uint32_t) display.status.load());
            out.push_back (bitsOf (display.gateDisplay.load()));
            out.push_back (bitsOf ((float) display.sliceMs.load()));

            for (const auto& value : display.followDisplay)
                out.push_back (bitsOf (value.load()));
        };
        std::map<std::string, int64_t> keptBlocks;
        renders.watch = [&] (const Scenario& scenario, RenderHarness& h)
        { keptBlocks[scenario.name] = h.engine().targetsKeptBlocks(); };

        test::expectShortcutMatches (scenarios, &Shortcuts::settingsVersions, renders);

        for (const auto& scenario : scenarios)
            EXPECT_GT (keptBlocks[scenario.name], 0) << scenario.name;
    }
} // namespace
} // namespace ovrex

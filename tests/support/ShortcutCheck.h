#pragma once

#include "RenderHarness.h"

#include "core/ParameterIDs.h"
#include "engine/Shortcuts.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

namespace ovrex::test
{

// How the two renders of a shortcut check run and what, besides the output,
// they must agree on.
struct ShortcutRenders
{
    RenderHarness::Signal signal = [] (int channel, int64_t n)
    { return 0.5f * (float) std::sin (0.021 * (double) n + channel) + 0.2f * RenderHarness::markerAt (channel, n); };

    // A fresh generator for each render, so that both get the same blocks.
    std::function<RenderHarness::BlockSizes()> sizes = [] { return RenderHarness::randomBlocks (7, 1, 900); };

    // Appends, after each block, what else must come out the same (the
    // display, the status).
    std::function<void (RenderHarness&, std::vector<uint32_t>&)> record;

    // Called after each block of the render that takes the shortcut, to
    // see what the script went through.
    std::function<void (const RenderHarness::Script&, RenderHarness&)> watch;
};

// Renders each script at 48 kHz with the shortcut allowed and again without
// it, and expects the same output bits and records from both renders, no
// site the switch guards taken without it, and each of them taken with it
// (in one script at least).
void expectShortcutMatches (const std::vector<RenderHarness::Script>& scripts, Shortcuts::Switch shortcut,
                            const ShortcutRenders& renders = {});

// Free timing without a host position (read positions of their own): a
// refresh shorter than the slice, a change of the free time, then reverse.
RenderHarness::Script freeTimingScript();

// Switches a Follow row on (its range and source) or off.
void setFollow (RenderHarness& h, FollowEffect target, bool enabled, float from = 0.0f, float to = 0.0f,
                int source = 0);

// Appends everything the processor shows the editor, with the engine's
// counts of idle blocks and kept ramp targets and the latest block's
// records (for ShortcutRenders::record).
void appendDisplay (RenderHarness& h, std::vector<uint32_t>& out);

inline void expectShortcutMatches (const RenderHarness::Script& script, Shortcuts::Switch shortcut,
                                   const ShortcutRenders& renders = {})
{
    expectShortcutMatches (std::vector<RenderHarness::Script> { script }, shortcut, renders);
}

} // namespace ovrex::test

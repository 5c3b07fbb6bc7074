#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// The test targets compile the engine with this set to 1, so that each place
// that takes a shortcut counts it; elsewhere counting compiles to nothing.
#ifndef OVREX_SHORTCUT_COVERAGE
    #define OVREX_SHORTCUT_COVERAGE 0
#endif

namespace ovrex
{

// The engine's exact shortcuts: less work for the same output bits. Each has
// a switch, so that a test can render the same audio both ways and compare
// bit for bit, and each place that takes one (a site) counts how often it
// did in test builds, so that the test knows the shortcut really ran.
struct Shortcuts
{
    // An idle block (not running, no slice, every ramp at rest) renders the
    // filter and the output stage over the whole block.
    bool idleBlocks = true;
    // A steady idle block (stopped in the same place, same settings
    // version) skips the block steps as well.
    bool steadyIdle = true;
    // Block steps done for a settings version are kept for the next block
    // with the same version.
    bool settingsVersions = true;
    // The sample loop skips the previous slice's phase outside a slice
    // crossfade, steady Follow rows' evaluation, the refresh phase where
    // nothing reads it, an open gate at rest and settled output gains, keeps
    // the current slice's read for the block and reads plain slice samples
    // directly.
    bool voice = true;
    // A kept read reads the middle of a slice, where neither its window nor
    // its fades act, and its end into the loop-end crossfade directly.
    bool middleReads = true;
    // The current slice's gate keeps its gain where it holds.
    bool gateHolds = true;
    // The loop-end crossfade's weights are kept in a table.
    bool loopFadeTable = true;
    // The slice fades' gains are kept in tables.
    bool fadeTables = true;
    // Samples of a playing slice that take the sample loop's plain path
    // (nothing comes due, nothing crossfades, nothing moves but the phase)
    // render a stretch at a time.
    bool steadyStretches = true;

    using Switch = bool Shortcuts::*;

    enum class Site : int
    {
        idleBlock,
        steadyIdleBlock,
        keptSettingsTerms,
        keptFollowStart,
        keptRampTargets,
        currentPhaseOnly,
        steadyFollowRows,
        refreshPhaseSkipped,
        keptSliceRead,
        openGate,
        heldOutputGains,
        directSlicePair,
        middleRead,
        loopEndRead,
        gateHold,
        loopFadeTableKept,
        loopFadeTableRead,
        fadeTablesKept,
        fadeTableRead,
        steadyStretch,
        count
    };

    static constexpr size_t siteCount = (size_t) Site::count;

    struct SiteInfo
    {
        Switch guard;
        const char* name;
    };

    // The switch that guards each site, in the order of Site.
    static constexpr std::array<SiteInfo, siteCount> sites { {
        { &Shortcuts::idleBlocks, "idle block" },
        { &Shortcuts::steadyIdle, "steady idle block" },
        { &Shortcuts::settingsVersions, "kept settings terms" },
        { &Shortcuts::settingsVersions, "kept Follow block start" },
        { &Shortcuts::settingsVersions, "kept ramp targets" },
        { &Shortcuts::voice, "current phase only" },
        { &Shortcuts::voice, "steady Follow rows" },
        { &Shortcuts::voice, "refresh phase skipped" },
        { &Shortcuts::voice, "kept slice read" },
        { &Shortcuts::voice, "open gate at rest" },
        { &Shortcuts::voice, "held output gains" },
        { &Shortcuts::voice, "direct slice pair" },
        { &Shortcuts::middleReads, "middle read" },
        { &Shortcuts::middleReads, "loop-end read" },
        { &Shortcuts::gateHolds, "gate hold" },
        { &Shortcuts::loopFadeTable, "loop fade table kept" },
        { &Shortcuts::loopFadeTable, "loop fade table read" },
        { &Shortcuts::fadeTables, "fade tables kept" },
        { &Shortcuts::fadeTables, "fade table read" },
        { &Shortcuts::steadyStretches, "steady stretch" },
    } };

    static constexpr bool countsCoverage = OVREX_SHORTCUT_COVERAGE != 0;

    void taken ([[maybe_unused]] Site site) const noexcept
    {
        if constexpr (countsCoverage)
            ++coverage[(size_t) site];
    }

    int64_t timesTaken (Site site) const noexcept { return coverage[(size_t) site]; }

    // Present in every build, so that the engine's layout is the same
    // whether or not a file counts. Counting changes nothing the engine does.
    mutable std::array<int64_t, siteCount> coverage {};
};

} // namespace ovrex

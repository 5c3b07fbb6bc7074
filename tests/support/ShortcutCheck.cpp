/*
 * Checks that an engine shortcut changes nothing in the result. Each script is rendered twice,
 * with the shortcut allowed and forbidden, and the output samples and any extra records must agree
 * bit for bit. Coverage counts then show that the shortcut really was taken in the first render
 * and not in the second. The helpers at the end supply a script, a Follow setting and a record of
 * the display state for such comparisons.
 */
#include "ShortcutCheck.h"

#include <gtest/gtest.h>

namespace ovrex::test
{

static_assert (Shortcuts::countsCoverage, "the test targets build the engine with OVREX_SHORTCUT_COVERAGE=1");

namespace
{
    struct Render
    {
        std::vector<uint32_t> bits; // every output sample, channel by channel
        std::vector<uint32_t> records;
        Shortcuts taken;
    };

    // Builds a new harness for each render, so nothing carries over from one to the other.
    Render render (const RenderHarness::Script& script, Shortcuts::Switch shortcut, bool allowed,
                   const ShortcutRenders& renders)
    {
        RenderHarness h ({ 48000.0, script.numChannels, 1024 });
        // The member pointer picks the flag to set. This comes before the set-up and the first
        // block, so it holds for the whole render.
        h.engine().shortcuts().*shortcut = allowed;
        script.setUp (h);

        Render result;
        h.afterBlock = [&] (int64_t, int)
        {
            // Recording happens in both renders because the records are compared; watching is for
            // the render that may take the shortcut.
            if (renders.record)
                renders.record (h, result.records);

            if (allowed && renders.watch)
                renders.watch (script, h);
        };

        // The closing step changes nothing but renders the rest of the timeline up to the script's
        // length, which must not lie before the last step.
        auto steps = script.steps;
        steps.push_back ({ script.length, {} });
        // The block sizes are made anew for each render, so a generator with state starts from the
        // same point both times.
        h.renderSteps (steps, renders.signal, renders.sizes(), result.bits);
        result.taken = h.engine().shortcuts();
        return result;
    }
} // namespace

void expectShortcutMatches (const std::vector<RenderHarness::Script>& scripts, Shortcuts::Switch shortcut,
                            const ShortcutRenders& renders)
{
    std::array<int64_t, Shortcuts::siteCount> taken {};

    for (const auto& script : scripts)
    {
        const auto with = render (script, shortcut, true, renders);
        const auto without = render (script, shortcut, false, renders);

        // The bit comparison needs equal lengths, so a mismatch ends the whole check here, before
        // the remaining scripts.
        ASSERT_EQ (with.bits.size(), without.bits.size()) << script.name;
        EXPECT_EQ (RenderHarness::differingBits (with.bits, without.bits), 0u) << script.name;
        ASSERT_EQ (with.records.size(), without.records.size()) << script.name;
        EXPECT_EQ (RenderHarness::differingBits (with.records, without.records), 0u) << script.name;

        for (size_t site = 0; site < Shortcuts::siteCount; ++site)
        {
            // Sites under other guards are free to be taken in either render.
            if (Shortcuts::sites[site].guard != shortcut)
                continue;

            EXPECT_EQ (without.taken.coverage[site], 0) << script.name << ": " << Shortcuts::sites[site].name;
            taken[site] += with.taken.coverage[site];
        }
    }

    // Equal output proves nothing if the shortcut never ran, so each of its sites must be reached
    // by at least one script.
    for (size_t site = 0; site < Shortcuts::siteCount; ++site)
    {
        if (Shortcuts::sites[site].guard == shortcut)
        {
            EXPECT_GT (taken[site], 0) << Shortcuts::sites[site].name << " never taken";
        }
    }
}

RenderHarness::Script freeTimingScript()
{
    return { "free timing, no host position", 2,
             [] (RenderHarness& h)
             {
                 h.set ("mode", 2.0f);
                 h.set ("freeTime", 90.0f);
                 h.set ("refresh", 4.0f);
                 h.transport().withoutPosition();
             },
             { { 40000, [] (RenderHarness& h) { h.set ("freeTime", 130.0f); } },
               { 70000, [] (RenderHarness& h) { h.set ("reverse", 1.0f); } } },
             100000 };
}

void setFollow (RenderHarness& h, FollowEffect target, bool enabled, float from, float to, int source)
{
    const auto* const* ids = followParameterIds[(int) target];
    h.set (ids[followEnabled], enabled ? 1.0f : 0.0f);
    h.set (ids[followSource], (float) source);
    h.set (ids[followFrom], from);
    h.set (ids[followTo], to);
}

// Values go in by position, so both renders must append them in the same order.
void appendDisplay (RenderHarness& h, std::vector<uint32_t>& out)
{
    constexpr auto bitsOf = RenderHarness::bitsOf;
    const auto& d = h.display();
    // Splits a double into its nearest float and the remainder, so two values that round to the
    // same float still differ. For 120.1 the remainder is about 0.0000015.
    const auto doubleBits = [&out] (double x)
    {
        out.push_back (bitsOf ((float) x));
        out.push_back (bitsOf ((float) (x - (double) (float) x)));
    };

    for (const auto& value : d.followDisplay)
        out.push_back (bitsOf (value.load()));

    for (const auto* value : { &d.inPeak, &d.outPeak, &d.playPosition, &d.gateDisplay })
        out.push_back (bitsOf (value->load()));

    doubleBits (d.bpm.load());
    doubleBits (d.sliceMs.load());
    out.push_back ((uint32_t) d.status.load());
    // Three flags share one word: reverse is bit 0, sliceAvailable bit 1 and processedValid bit 2,
    // so the first and last together give 5.
    out.push_back ((uint32_t) d.reverse.load() | (uint32_t) d.sliceAvailable.load() << 1
                   | (uint32_t) d.processedValid.load() << 2);

    for (const auto* bins : { &d.slicePeaks, &d.processedMin, &d.processedMax })
        for (const auto& value : *bins)
            out.push_back (bitsOf (value.load()));

    auto& p = h.processor();
    out.push_back ((uint32_t) p.autoStutterDisplayIndex.load());
    out.push_back ((uint32_t) p.getNumLastBlockParts());
    out.push_back ((uint32_t) p.getLastBlockPart (0).numSamples);
    doubleBits (p.getLastBlockPart (0).transport.ppq);
    out.push_back ((uint32_t) p.getNumLastEngineCalls());
    out.push_back ((uint32_t) p.getLastEngineCall (0).numSamples);

    const auto engine = h.engine();
    // These engine counters are part of the record too, so a shortcut that changes how they count
    // shows up as a difference.
    out.push_back ((uint32_t) engine.idleBlocksRendered());
    out.push_back ((uint32_t) engine.targetsKeptBlocks());
}

} // namespace ovrex::test

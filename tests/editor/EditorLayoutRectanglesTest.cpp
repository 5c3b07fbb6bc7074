#include "editor/EditorKnobTable.h"
#include "editor/EditorLayout.h"

#include <gtest/gtest.h>

// The editor's layout as a function of its size, page and mode, without any
// component: every rectangle of the window at 930 x 601 and worked examples
// of the scaling rules at other sizes.

namespace ovrex
{
namespace
{
    using R = juce::Rectangle<int>;

    R knob (const EditorLayout& layout, const char* parameterId)
    {
        const int row = editorKnobIndex (parameterId);
        EXPECT_GE (row, 0) << parameterId;
        const auto& bounds = layout.knobs[(size_t) row];
        EXPECT_TRUE (bounds.has_value()) << parameterId << " is not placed";
        return bounds.value_or (R (-1, -1, -1, -1));
    }

    bool placed (const EditorLayout& layout, const char* parameterId)
    {
        return layout.knobs[(size_t) editorKnobIndex (parameterId)].has_value();
    }

    TEST (EditorLayoutRectangles, AtTheDesignSizeEveryControlSitsOnItsDesignRectangle)
    {
        const auto l = EditorLayout::forSize (930, 601, { 0, false });

        EXPECT_FLOAT_EQ (l.scale.s, 1.0f);
        EXPECT_FLOAT_EQ (l.scale.S, 1.0f);

        // The window's rectangles at 930 x 601.
        const std::pair<const char*, std::pair<R, R>> controls[] = {
            { "previous preset", { l.header.previousPreset, { 223, 13, 36, 36 } } },
            { "preset box", { l.header.presetBox, { 276, 13, 318, 36 } } },
            { "next preset", { l.header.nextPreset, { 611, 13, 36, 36 } } },
            { "star", { l.header.favourite, { 664, 13, 36, 36 } } },
            { "save", { l.header.save, { 717, 13, 36, 36 } } },
            { "POWER", { l.header.power, { 801, 13, 112, 36 } } },
            { "header component", { l.header.area(), { 223, 13, 690, 36 } } },
            { "title", { l.title, { 293, 78, 344, 34 } } },
            { "INPUT", { knob (l, "input"), { 65, 79, 136, 46 } } },
            { "OUTPUT", { knob (l, "output"), { 731, 79, 136, 46 } } },
            { "MIX", { knob (l, "mix"), { 316, 143, 298, 49 } } },
            { "IN meter", { l.inputMeter, { 23, 132, 42, 259 } } },
            { "OUT meter", { l.outputMeter, { 865, 132, 42, 259 } } },
            { "processed strip", { l.processedView, { 303, 217, 320, 57 } } },
            { "slice waveform", { l.waveformView, { 294, 276, 338, 47 } } },
            { "page label", { l.pageLabel, { 868, 409, 43, 19 } } },
            { "previous page", { l.previousPage, { 11, 462, 32, 42 } } },
            { "next page", { l.nextPage, { 887, 462, 32, 42 } } },
            { "effects panel", { l.effectsPanelArea, { 11, 401, 908, 161 } } },
            { "waveform panel", { l.waveformPanelArea, { 288, 206, 350, 123 } } },
            { "header band", { l.headerArea, { 0, 0, 930, 75 } } },
            { "body band", { l.bodyArea, { 0, 59, 930, 542 } } },
            // Here the effects-panel term places the dials: 401 - 56 - 181 = 164 against r(174.5) - 8 = 166.
            { "STUTTER", { knob (l, "rate"), { 93, 164, 181, 233 } } },
            { "REFRESH", { knob (l, "refresh"), { 657, 164, 181, 233 } } },
            // Centred under REFRESH, level with and as tall as AUTO under STUTTER.
            { "EXTEND LOOP", { l.extendLoop, { 699, 370, 96, 24 } } },
            { "FREE TIME outside Free mode", { knob (l, "freeTime"), {} } },
        };

        for (const auto& [what, rects] : controls)
            EXPECT_EQ (rects.first, rects.second) << what;

        // The timing row in five cells of 77 x 33.
        const int timingX[] = { 261, 343, 425, 507, 589 };
        for (size_t i = 0; i < 5; ++i)
            EXPECT_EQ (l.timingRow[i], R (timingX[i], 342, 77, 33)) << i;

        // Page 1: four cells, the last one a unit wider; the knobs inset by 9 and 3.
        const R cells[] = { { 42, 411, 200, 141 }, { 257, 411, 200, 141 }, { 472, 411, 200, 141 }, { 687, 411, 201, 141 } };
        const char* pageKnobs[] = { "gate", "smooth", "fade", "filter" };

        for (size_t i = 0; i < 8; ++i)
            EXPECT_EQ (l.effectCells[i], i < 4 ? cells[i] : R()) << i;

        for (size_t i = 0; i < 4; ++i)
            EXPECT_EQ (knob (l, pageKnobs[i]), cells[i].reduced (9, 3)) << pageKnobs[i];

        EXPECT_EQ (knob (l, "filter"), R (696, 414, 183, 135));

        // Knobs of the other pages keep whatever bounds they had.
        for (const auto* id : { "width", "phone", "vibrato", "delay", "reverb" })
            EXPECT_FALSE (placed (l, id)) << id;

        EXPECT_FLOAT_EQ (l.titleFontHeight, 31.0f);
        EXPECT_FLOAT_EQ (l.pageLabelFontHeight, 12.0f);
    }

    TEST (EditorLayoutRectangles, FreeTimeGetsItsDesignRectangleOnlyInFreeMode)
    {
        EXPECT_EQ (knob (EditorLayout::forSize (930, 601, { 0, true }), "freeTime"), R (667, 128, 162, 38));
        EXPECT_EQ (knob (EditorLayout::forSize (930, 601, { 0, false }), "freeTime"), R());
    }

    TEST (EditorLayoutRectangles, ScalesByTheWorkedExamples)
    {
        // The default size: s = 1.0215 from the width, sy = 1.0483.
        const auto normal = EditorLayout::forSize (950, 630, { 0, false });
        EXPECT_EQ (normal.header.previousPreset, R (228, 14, 37, 37));
        EXPECT_EQ (normal.header.presetBox, R (282, 14, 325, 37));
        EXPECT_EQ (normal.headerArea.getHeight(), 79);
        EXPECT_EQ (normal.bodyArea, R (0, 62, 950, 568));

        // The smallest: geometry shrinks, text does not; the title is held at 26.
        const auto smallest = EditorLayout::forSize (775, 525, { 0, false });
        EXPECT_NEAR (smallest.scale.s, 0.8333f, 1e-4f);
        EXPECT_FLOAT_EQ (smallest.scale.S, 1.0f);
        EXPECT_EQ (smallest.header.previousPreset, R (186, 12, 30, 30));
        EXPECT_EQ (knob (smallest, "rate"), R (77, 143, 151, 203)); // 151 + r(52 x 1)
        EXPECT_FLOAT_EQ (smallest.pageLabelFontHeight, 12.0f);
        EXPECT_FLOAT_EQ (smallest.titleFontHeight, 26.0f);

        // The largest: the second term places STUTTER's top; the title stops at 40.
        const auto largest = EditorLayout::forSize (1375, 950, { 0, false });
        EXPECT_NEAR (largest.scale.S, 1.4785f, 1e-4f);
        EXPECT_EQ (knob (largest, "rate"), R (137, 267, 268, 345));
        EXPECT_FLOAT_EQ (largest.titleFontHeight, 40.0f);
        EXPECT_FLOAT_EQ (largest.pageLabelFontHeight, 12.0f * 1375.0f / 930.0f);

        // EXTEND LOOP under REFRESH, its top and height AUTO's at r(25 S) and
        // r(24 S) under the dial: 345 - 268 = r(52 S). REFRESH is centred on
        // r(747 sx) = 1104, so it spans 970..1238; EXTEND LOOP is r(96 S) =
        // 142 wide, 267 + 268 + 37 down and 35 high.
        EXPECT_EQ (knob (largest, "refresh"), R (970, 267, 268, 345));
        EXPECT_EQ (largest.extendLoop, R (1033, 572, 142, 35));
        const auto stutter = knob (largest, "rate");
        const auto refresh = knob (largest, "refresh");
        EXPECT_EQ (largest.extendLoop.getCentreX(), refresh.getCentreX());
        EXPECT_EQ (largest.extendLoop.getY(), stutter.getY() + 268 + juce::roundToInt (25.0f * largest.scale.S));
        EXPECT_EQ (largest.extendLoop.getHeight(), juce::roundToInt (24.0f * largest.scale.S));
        EXPECT_EQ (largest.extendLoop.getWidth(), juce::roundToInt (96.0f * largest.scale.S));
    }

    TEST (EditorLayoutRectangles, AWideWindowKeepsProportionsAndSpreadsTheCentresAndStretchedAreas)
    {
        const auto l = EditorLayout::forSize (1375, 601, { 0, false });
        const float sx = 1375.0f / 930.0f;

        EXPECT_FLOAT_EQ (l.scale.s, 1.0f);
        EXPECT_EQ (l.header.presetBox.getWidth(), 318);
        EXPECT_EQ (l.header.presetBox.getHeight(), 36);
        EXPECT_NEAR (l.header.presetBox.getCentreX(), (276.0f + 159.0f) * sx, 1.0f);
        EXPECT_EQ (l.effectsPanelArea, R (juce::roundToInt (11.0f * sx), 401, juce::roundToInt (908.0f * sx), 161));
        EXPECT_EQ (l.waveformPanelArea.getWidth(), juce::roundToInt (350.0f * sx));
        EXPECT_EQ (l.headerArea.getWidth(), 1375);
        EXPECT_EQ (l.header.area(), l.header.previousPreset.getUnion (l.header.power));
    }

    TEST (EditorLayoutRectangles, EachPageShowsItsKnobsInOrderAndAShortPageIsCentredInFullPageCells)
    {
        struct Page
        {
            int page;
            std::vector<const char*> knobs;
        };

        // The knobs of each effect page, left to right.
        const Page pages[] = {
            { 0, { "gate", "smooth", "fade", "filter" } },
            { 1, { "width", "phone", "distort", "loFi" } },
            { 2, { "vibrato", "tremolo", "flanger", "phaser" } },
            { 3, { "delay", "reverb" } },
        };

        for (const auto& p : pages)
        {
            SCOPED_TRACE (p.page);
            const auto l = EditorLayout::forSize (930, 601, { p.page, false });
            int placedKnobs = 0;

            for (const auto& row : editorKnobs())
                placedKnobs += row.place.kind == KnobPlace::Kind::page && placed (l, row.parameterId) ? 1 : 0;

            EXPECT_EQ (placedKnobs, static_cast<int> (p.knobs.size()));

            for (size_t i = 0; i < p.knobs.size(); ++i)
                EXPECT_EQ (knob (l, p.knobs[i]), l.effectCells[i].reduced (9, 3)) << p.knobs[i];
        }

        // Two knobs: cells of a full page's width at x 257 and 472, the rest empty.
        const auto last = EditorLayout::forSize (930, 601, { 3, false });
        EXPECT_EQ (last.effectCells[0], R (257, 411, 200, 141));
        EXPECT_EQ (last.effectCells[1], R (472, 411, 200, 141));
        for (size_t i = 2; i < 8; ++i)
            EXPECT_EQ (last.effectCells[i], R()) << i;
        EXPECT_EQ (knob (last, "delay"), R (266, 414, 182, 135));
        EXPECT_EQ (knob (last, "reverb"), R (481, 414, 182, 135));
    }
} // namespace
} // namespace ovrex

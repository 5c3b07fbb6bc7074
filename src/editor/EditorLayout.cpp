/*
 * Turns a window size and a state into the rectangles of the editor's parts, starting from a
 * design drawn at 930 x 601. Panels are stretched with the window on both axes, while controls
 * keep their proportions and are centred in the place the stretch would give them. The order of
 * the steps in forSize matters: the division dials hang from the effects panel, and EXTEND LOOP is
 * placed from the finished dials. Knob rectangles are stored under the row indices of the knob
 * table, and those of pages not shown stay without a value.
 */
#include "editor/EditorLayout.h"

#include "controls/ParameterKnob.h"
#include "editor/EditorKnobTable.h"
#include "look/Theme.h"

#include <algorithm>

namespace ovrex
{

namespace
{
    int r (float v) { return juce::roundToInt (v); }

    // Design rectangles at 930 x 601.
    const juce::Rectangle<int> effectsPanelDesign { 11, 401, 908, 161 };
    // In the design this panel encloses both waveform views. It is stretched while they are
    // centred, so in a window of other proportions the margins around the views grow and the views
    // stay inside.
    const juce::Rectangle<int> waveformPanelDesign { 288, 206, 350, 123 };
    const juce::Rectangle<int> inputMeterDesign { 23, 132, 42, 259 };
    const juce::Rectangle<int> outputMeterDesign { 865, 132, 42, 259 };
    const juce::Rectangle<int> titleDesign { 293, 78, 344, 34 };
    const juce::Rectangle<int> processedViewDesign { 303, 217, 320, 57 };
    const juce::Rectangle<int> waveformViewDesign { 294, 276, 338, 47 };
    const juce::Rectangle<int> timingRowDesign { 261, 342, 406, 33 };
    const juce::Rectangle<int> pageLabelDesign { 868, 409, 43, 19 };
    const juce::Rectangle<int> previousPageDesign { 11, 462, 32, 42 };
    const juce::Rectangle<int> nextPageDesign { 887, 462, 32, 42 };

    enum class LastCell
    {
        // The modes differ in the last cell only. A row 103 wide cut into three cells of 30 with
        // gaps of 5 has 33 left for the last one: sameWidth makes it 30 and leaves 3 empty,
        // takesTheRest makes it 33.
        sameWidth,
        takesTheRest
    };

    // Cuts `count` cells of `cell` width from the left of a row, with `gap`
    // between them; nothing is wider than what is still free.
    template <size_t n>
    void cutRow (juce::Rectangle<int> row, int count, int cell, int gap, LastCell last,
                 std::array<juce::Rectangle<int>, n>& cells)
    {
        // x and free move together, so x + free stays at the row's right edge. In a row 50 wide
        // with cells of 30 and gaps of 5, the second cell gets the remaining 15 and a third gets
        // width 0 at the edge.
        int x = row.getX();
        int free = row.getWidth();

        // count must not exceed n. Array elements from count onwards are not written.
        for (int i = 0; i < count; ++i)
        {
            const bool rest = i == count - 1 && last == LastCell::takesTheRest;
            const int width = std::min (rest ? free : cell, free);
            cells[(size_t) i] = { x, row.getY(), width, row.getHeight() };
            x += width;
            free -= width;

            const int skip = std::min (gap, free);
            x += skip;
            free -= skip;
        }
    }
} // namespace

// s is the smaller factor, so a control scaled by it fits its stretched place; S is s but never
// below 1, for sizes that must not shrink under the design. A window of 1860 x 601 gives sx 2, sy
// 1, s 1 and S 1. Members are initialized in the order of their declaration, so the header must
// declare sx and sy before s, and s before S.
EditorLayout::Scale::Scale (int w, int h)
    : sx (static_cast<float> (w) / static_cast<float> (designWidth)),
      sy (static_cast<float> (h) / static_cast<float> (designHeight)),
      s (std::min (sx, sy)),
      S (std::max (1.0f, s))
{
}

// Scales the size by s and shifts the corner by half of the room left over on each axis. With sx
// 2, sy 1 and s 1, the title at x 293 and 344 wide lands at 586 + 172 = 758 with its width
// unchanged, centred on 930 as the stretched one would be.
juce::Rectangle<int> EditorLayout::Scale::centred (juce::Rectangle<int> design) const
{
    const auto x = static_cast<float> (design.getX()), y = static_cast<float> (design.getY());
    const auto w = static_cast<float> (design.getWidth()), h = static_cast<float> (design.getHeight());
    return { r (x * sx + w * (sx - s) / 2.0f), r (y * sy + h * (sy - s) / 2.0f), r (w * s), r (h * s) };
}

juce::Rectangle<int> EditorLayout::Scale::stretched (juce::Rectangle<int> design) const
{
    // Position and size are rounded separately, so the right or lower edge can differ by a pixel
    // from the rounded design edge.
    return { r (static_cast<float> (design.getX()) * sx), r (static_cast<float> (design.getY()) * sy),
             r (static_cast<float> (design.getWidth()) * sx), r (static_cast<float> (design.getHeight()) * sy) };
}

// The smallest rectangle around the six header controls, gaps included. At design size it runs
// from x 223 to 913, unlike headerArea, which spans the window.
juce::Rectangle<int> EditorLayout::Header::area() const
{
    return previousPreset.getUnion (presetBox).getUnion (nextPreset).getUnion (favourite).getUnion (save).getUnion (
        power);
}

EditorLayout::EditorLayout (int width, int height) : scale (width, height) {}

EditorLayout EditorLayout::forSize (int width, int height, State state)
{
    EditorLayout l (width, height);
    const auto& sc = l.scale;

    l.titleFontHeight = juce::jlimit (26.0f, 40.0f, 31.0f * sc.s); // shrinks with the window, never below 26
    l.pageLabelFontHeight = 12.0f * sc.S;

    // Bands and panels; the body starts 16 design units above the header's lower edge.
    const int bodyTop = r (59.0f * sc.sy);
    // The two bands overlap: at design height the header covers 0 to 75 and the body starts at 59.
    // The body's height is what remains below its top, so it ends exactly at the window's edge.
    l.headerArea = { 0, 0, width, r (75.0f * sc.sy) };
    l.bodyArea = { 0, bodyTop, width, height - bodyTop };
    l.effectsPanelArea = sc.stretched (effectsPanelDesign);
    l.waveformPanelArea = sc.stretched (waveformPanelDesign);

    l.header = { sc.centred ({ 223, 13, 36, 36 }), sc.centred ({ 276, 13, 318, 36 }), sc.centred ({ 611, 13, 36, 36 }),
                 sc.centred ({ 664, 13, 36, 36 }), sc.centred ({ 717, 13, 36, 36 }),
                 sc.centred ({ 801, 13, 112, 36 }) };
    l.title = sc.centred (titleDesign);
    l.processedView = sc.centred (processedViewDesign);
    l.waveformView = sc.centred (waveformViewDesign);
    l.inputMeter = sc.centred (inputMeterDesign);
    l.outputMeter = sc.centred (outputMeterDesign);

    // The timing row in five cells; what the division leaves over stays empty at the right.
    const auto row = sc.centred (timingRowDesign);
    // At design size the row is 406 wide and the gap 5, so each cell gets (406 - 20) / 5 = 77 and
    // one pixel is left.
    const int timingGap = std::max (3, r (5.0f * sc.sx));
    cutRow (row, 5, (row.getWidth() - 4 * timingGap) / 5, timingGap, LastCell::sameWidth, l.timingRow);

    l.previousPage = sc.centred (previousPageDesign);
    l.nextPage = sc.centred (nextPageDesign);
    l.pageLabel = sc.centred (pageLabelDesign);

    const auto& table = editorKnobs();
    // No value means a knob of a page that is not shown; an empty rectangle means a free mode knob
    // that is hidden now.
    l.knobs.assign (table.size(), std::nullopt);

    // The division dials are centred on their stretched design x; each dial's
    // square ends at least r(56 S) above the effects panel.
    const int dial = r (181.0f * sc.s);
    // The higher of two positions wins. At design size the panel limits the dial: 401 - 56 - 181 =
    // 164. In a window of 930 x 1202 that limit would be 565, and the second term keeps the dial
    // near 336.
    const int dialTop = std::min (l.effectsPanelArea.getY() - r (56.0f * sc.S) - dial,
                                  r (170.0f * sc.sy + 4.5f * sc.s) - 8);

    for (size_t i = 0; i < table.size(); ++i)
    {
        const auto& place = table[i].place;

        // The bounds reach r(52 S) below the dial's square, which stays within the r(56 S) kept
        // free above the panel.
        if (place.kind == KnobPlace::Kind::division)
            l.knobs[i] = juce::Rectangle<int> (r (place.centreX * sc.sx) - dial / 2, dialTop, dial,
                                               dial + r (52.0f * sc.S));
        else if (place.kind == KnobPlace::Kind::design)
            l.knobs[i] = table[i].freeModeOnly && ! state.freeModeKnobs ? juce::Rectangle<int>()
                                                                         : sc.centred (place.design);
    }

    // EXTEND LOOP sits centred under REFRESH, level with and as tall as AUTO under STUTTER.
    const auto& stutter = *l.knobs[(size_t) editorKnobIndex ("rate")];
    // Must follow the loop above, which gives both division knobs their rectangles; reading them
    // earlier would dereference an empty optional.
    const auto& refresh = *l.knobs[(size_t) editorKnobIndex ("refresh")];
    const auto autoToggle = ParameterKnob::plainKnobParts (stutter.getWidth(), stutter.getHeight(),
                                                           Theme::limitedLayoutScale (sc.S))
                                .autoToggle;
    // Scaled by S, so the button never gets narrower than 96 pixels.
    const int extendWidth = r (96.0f * sc.S);
    l.extendLoop = { refresh.getX() + refresh.getWidth() / 2 - extendWidth / 2, stutter.getY() + autoToggle.getY(),
                     extendWidth, autoToggle.getHeight() };

    // The page's knobs in cells across the panel, inset by 31 x 10 design
    // units. A page of fewer than four knobs keeps a full page's cell width
    // and is centred.
    const auto& panel = l.effectsPanelArea;
    const int padX = r (31.0f * sc.sx);
    const int padY = r (10.0f * sc.sy);
    // At design size this is 846 x 141 at (42, 411). The lower limit of 0 keeps tiny windows from
    // giving negative sizes.
    const juce::Rectangle<int> inner { panel.getX() + padX, panel.getY() + padY,
                                       std::max (0, panel.getWidth() - 2 * padX),
                                       std::max (0, panel.getHeight() - 2 * padY) };

    const auto pageKnobs = editorKnobsOfPage (state.page);
    const int n = static_cast<int> (pageKnobs.size());

    if (n == 0)
        return l;

    // At design size four knobs get cells of (846 - 45) / 4 = 200, and the last takes 201. Two
    // knobs also get 200 each, in a row 415 wide that starts at 42 + 215 = 257.
    const int gap = std::max (6, r (15.0f * sc.sx));
    const int cell = n >= 4 ? (inner.getWidth() - (n - 1) * gap) / n : (inner.getWidth() - 3 * gap) / 4;
    const int rowWidth = n >= 4 ? inner.getWidth() : n * cell + (n - 1) * gap;
    const int rowX = n >= 4 ? inner.getX() : inner.getX() + (inner.getWidth() - rowWidth) / 2;
    cutRow (inner.withX (rowX).withWidth (rowWidth), n, cell, gap, LastCell::takesTheRest, l.effectCells);

    // Knobs sit in their cells with unscaled insets of 9 and 3.
    for (int i = 0; i < n; ++i)
    {
        // Cells go to knobs by their rank after sorting, not by slot number, so a page with slots
        // 0 and 2 would fill the first two cells.
        const auto& c = l.effectCells[(size_t) i];
        l.knobs[(size_t) pageKnobs[(size_t) i]] = juce::Rectangle<int> (c.getX() + 9, c.getY() + 3,
                                                                        std::max (0, c.getWidth() - 18),
                                                                        std::max (0, c.getHeight() - 6));
    }

    return l;
}

} // namespace ovrex

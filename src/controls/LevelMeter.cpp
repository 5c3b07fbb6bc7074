/*
 * Draws a vertical level meter: a dark column of segments lit from the bottom, with decibel marks
 * beside it. Each paint reads the level source once, turns the value into a number of lit segments
 * with litSegmentsFor, and lays out the column and marks from the component's bounds and the
 * layout scale. The edge decides on which side of the marks the column stands. The column goes
 * through the look and feel's render cache where there is one; the marks are drawn directly each
 * time. Nothing here asks for a repaint, so the owner has to trigger one when the level changes.
 */
#include "controls/LevelMeter.h"

#include "look/FittedText.h"
#include "look/OvrexLookAndFeel.h"
#include "look/Palette.h"
#include "look/Theme.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace ovrex
{
namespace
{
    const juce::Colour columnOutline { 0xa6151615 };
    const juce::Colour unlitSegment { 0x1af7f4ef }; // faint paper

    struct MeterMark
    {
        const char* text;
        float position; // (dB + 60) / 60 on the column
    };

    // These positions follow the same scale as litSegmentsFor (-12 dB gives 48 / 60 = 0.8); change
    // both together, or the marks no longer match the segments.
    constexpr MeterMark meterMarks[] = {
        { "0", 1.0f }, { "-6", 0.9f }, { "-12", 0.8f }, { "-18", 0.7f },
        { "-24", 0.6f }, { "-36", 0.4f }, { "-48", 0.2f }, { "-60", 0.0f },
    };

    int scaled (float v, float scale) noexcept { return juce::roundToInt (v * scale); }
} // namespace

LevelMeter::LevelMeter (Edge meterEdge, LevelSource levelSource)
    : edge (meterEdge), level (std::move (levelSource))
{
    // Clicks pass through to whatever lies behind the meter.
    setInterceptsMouseClicks (false, false);
}

LevelMeter::~LevelMeter() = default;

int LevelMeter::litSegmentsFor (float level) noexcept
{
    // Zero, negative and NaN levels fail the comparison and count as -60 dB, which keeps them out
    // of the logarithm.
    const float dB = level > 0.0f ? std::max (20.0f * std::log10 (level), -60.0f) : -60.0f;
    const float f = (dB + 60.0f) / 60.0f;
    // Rounded up, so anything above -60 dB lights at least one segment, and levels above 1.0 light
    // them all. A level of 0.5 is about -6.02 dB, f = 0.8997; of 20 segments, for example, that
    // would light 18.
    return f >= 0.0f ? static_cast<int> (std::ceil (static_cast<float> (segmentCount) * std::min (f, 1.0f))) : 0;
}

void LevelMeter::paint (juce::Graphics& g)
{
    // Drawn in the parent's coordinates, as the window drew its meters
    // before they were a component: the anti-aliased rounded corners come
    // out a level apart here and there at other coordinates, and the
    // window's pictures stay the same to the bit.
    const juce::Graphics::ScopedSaveState saved (g);
    const auto area = getBounds();
    g.setOrigin (-area.getPosition());

    const float scale = Theme::layoutScaleFor (this);
    const int x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    const int reservedBelow = std::min (scaled (19.0f, scale), h);
    // The 10 is a margin of 5 above the column and 5 below it; the reserved strip under that stays
    // empty.
    const int columnHeight = std::max (0, h - reservedBelow - 10);
    const int usableWidth = std::max (0, w - 2);
    const int columnWidth = std::min ({ scaled (22.0f, scale), juce::roundToInt (0.44f * static_cast<float> (w)),
                                        usableWidth });
    const int spacing = scaled (4.0f, scale);
    const int marksWidth = std::max (0, usableWidth - columnWidth - spacing);

    const bool onRight = edge == Edge::right;
    // At scale 1 and w = 60 the column is 22 wide and the marks 32. On the right edge the marks
    // start at x + 1 and the column at x + 37, which leaves the spacing of 4 between them.
    const int columnX = onRight ? x + 1 + usableWidth - columnWidth : x + 1;
    const int marksX = onRight ? x + 1 : x + 1 + columnWidth + spacing;
    const auto marksJustification = onRight ? juce::Justification::centredRight : juce::Justification::centredLeft;

    const juce::Rectangle<int> column { columnX, y + 5, columnWidth, columnHeight };
    const int inset = scaled (8.0f, scale);
    const juce::Rectangle<int> segments { columnX + spacing, y + 5 + inset, std::max (0, columnWidth - 2 * spacing),
                                          std::max (0, columnHeight - 2 * inset) };
    const int gap = std::max (1, scaled (2.0f, scale));
    // Whole pixels only: the remainder of the division stays free above the top segment, as the
    // stack is built from the bottom.
    const int segmentHeight = std::max (2, (segments.getHeight() - (segmentCount - 1) * gap) / segmentCount);
    // Without a source the meter shows an unlit column.
    const int lit = litSegmentsFor (level != nullptr ? level() : 0.0f);

    if (columnWidth > 0 && columnHeight > 0)
    {
        // Besides the column rectangle, this drawing may vary only with what the cache key below
        // names, the lit count and the scale. Anything new that changes the picture must join the
        // key.
        auto renderColumn = [&] (juce::Graphics& cg)
        {
            cg.setColour (Palette::darkFill);
            cg.fillRoundedRectangle (column.toFloat(), 5.0f);
            cg.setColour (columnOutline);
            cg.drawRoundedRectangle (juce::Rectangle<float> (static_cast<float> (columnX + 1),
                                                             static_cast<float> (column.getY() + 1),
                                                             static_cast<float> (std::max (0, columnWidth - 2)),
                                                             static_cast<float> (std::max (0, columnHeight - 2))),
                                     4.0f, 1.0f);

            // Segment 0 is the lowest. With a height of 5 and a gap of 2, it starts 5 above the
            // bottom and segment 1 starts 12 above it.
            for (int i = 0; i < segmentCount; ++i)
            {
                const juce::Rectangle<int> segment { segments.getX(),
                                                     segments.getBottom() - (i + 1) * segmentHeight - i * gap,
                                                     segments.getWidth(), segmentHeight };
                cg.setColour (i < lit ? Palette::accent : unlitSegment);
                const float corner = std::min (0.28f * static_cast<float> (segmentHeight), 1.5f);
                cg.fillRoundedRectangle (segment.toFloat(), corner);
            }
        };

        // The column is the same for every meter of a size with as many
        // segments lit, so the look and feel's cache keeps it.
        if (auto* ovrexLook = dynamic_cast<OvrexLookAndFeel*> (&getLookAndFeel()))
            ovrexLook->renderCache.draw (g, "meter:" + juce::String (lit) + ":" + juce::String (scale, 9), column,
                                         renderColumn);
        else
            renderColumn (g);
    }

    const float pixelScale = Theme::sanitisedScale (g.getInternalContext().getPhysicalPixelScaleFactor());
    g.setColour (Palette::ink);
    const juce::Font marksFont (Theme::exactFontOptionsWithStyle (Theme::snapHeight (10.0f * scale, pixelScale),
                                                                  Theme::regularStyle, 0.0f, false));

    for (const auto& mark : meterMarks)
    {
        // The box is 12 high and starts 6 above the mark's level, so the text is centred on it: in
        // a segment area 255 high, -12 dB lies 204 above the bottom.
        const int above = juce::roundToInt (static_cast<float> (segments.getHeight()) * mark.position);
        const juce::Rectangle<int> box { marksX, segments.getBottom() - (above + scaled (6.0f, scale)), marksWidth,
                                         std::max (0, scaled (12.0f, scale)) };
        FittedText::line (mark.text, marksFont, box.toFloat(), marksJustification).draw (g);
    }
}

} // namespace ovrex

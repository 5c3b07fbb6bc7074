/*
 * Paints a fixed caption with a chevron beside it and passes clicks to onClick, while
 * showingUserPresets is only read here, so whoever changes it must also call repaint to turn the
 * chevron.
 */
#include "controls/PinnedPresetHeader.h"

#include "look/FittedText.h"
#include "look/Palette.h"
#include "look/Theme.h"

namespace ovrex
{
namespace
{

constexpr int chevronSpace = 42;

} // namespace

PinnedPresetHeader::PinnedPresetHeader()
{
    setOpaque (false);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setTooltip ("Show My presets. Click again to return to all presets.");
}

PinnedPresetHeader::~PinnedPresetHeader() = default;

void PinnedPresetHeader::mouseUp (const juce::MouseEvent& e)
{
    if (! e.mouseWasDraggedSinceMouseDown() && onClick != nullptr)
        onClick();
}

void PinnedPresetHeader::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    const auto h = getHeight();
    const auto scale = Theme::deviceScaleFor (this);

    g.setColour (Palette::ink);
    // The text box is centred on h / 2 - 3, the same height as the chevron's cy: at h = 40 it
    // spans y 2 to 32, middle 17. The clamps keep a narrow header from giving a negative width.
    FittedText::lines ("My presets",
                       Theme::exactFontOptionsWithStyle (Theme::snapHeight (20.0f, scale), Theme::semiboldStyle, 0.0f,
                                                         false),
                       { 13, 2, juce::jmax (juce::jmax (w - 26, 0) - chevronSpace, 0), juce::jmax (h - 10, 0) },
                       juce::Justification::centredLeft, 1)
        .draw (g);

    const auto x0 = static_cast<float> (w - 24);
    const auto cy = static_cast<float> (h) * 0.5f - 3.0f;
    // Mirrors the chevron about x0: at 1 its tip lies 2.5 px to the right of x0, at -1 as far to
    // the left.
    const auto d = showingUserPresets ? -1.0f : 1.0f;

    juce::Path chevron;
    chevron.startNewSubPath (x0 - 2.5f * d, cy - 5.0f);
    chevron.lineTo (x0 + 2.5f * d, cy);
    chevron.lineTo (x0 - 2.5f * d, cy + 5.0f);
    g.strokePath (chevron, { 1.7f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded });
}

} // namespace ovrex

/*
 * Paints the button through a picture cache. paintButton gathers the toggle state, the size and
 * the device pixel scale, names the state with cacheKey and hands renderCache a callback that runs
 * drawArtwork. drawArtwork is static and takes all it needs as arguments, so the same state, size
 * and scale give the same artwork. Whatever else the artwork comes to depend on has to go into the
 * key too, or two different looks would share one cache entry.
 */
#include "controls/AdvancedSettingsButton.h"

#include "look/Palette.h"

#include <cmath>

namespace ovrex
{

namespace
{
const juce::Colour lineColour { 0xE0171817 };
const juce::Colour handleOutlineColour { 0xE6171817 };

constexpr float cornerSize = 4.0f;
constexpr float inset = 0.75f;

struct SliderLine
{
    float height;  // proportion of the body's height
    float handle;  // handle position along the line
};

constexpr SliderLine sliderLines[] { { 0.3f, 0.6f }, { 0.5f, 0.27f }, { 0.7f, 0.6f } };

juce::Colour fillFor (bool highlighted, bool down, bool toggled)
{
    // Tested before hover, since a pressed button is normally highlighted as well. A toggled
    // button therefore keeps this fill while it is hovered or pressed.
    if (down || toggled)
        return Palette::paper.interpolatedWith (Palette::accent, 0.12f);

    return highlighted ? Palette::paper.interpolatedWith (Palette::accent, 0.04f) : Palette::paper;
}
} // namespace

AdvancedSettingsButton::AdvancedSettingsButton (const juce::String& name) : juce::Button (name)
{
    setButtonText (name);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setWantsKeyboardFocus (false);
}

juce::String AdvancedSettingsButton::cacheKey (bool highlighted, bool down, bool toggled)
{
    const auto digit = [] (bool b) { return b ? "1" : "0"; };
    return juce::String ("settings:") + digit (highlighted) + ":" + digit (down) + ":" + digit (toggled);
}

void AdvancedSettingsButton::drawArtwork (juce::Graphics& g, float w, float h, float s,
                                          bool highlighted, bool down, bool toggled)
{
    // Stroke and handle sizes scale with the shorter side: u is 1 for a 24 px button.
    const auto u = juce::jmin (w, h) / 24.0f;
    // Moves a coordinate to the centre of its device pixel, so that thin lines stay sharp: at s =
    // 2, 7.6 becomes (15 + 0.5) / 2 = 7.75.
    const auto snap = [s] (float v) { return (std::floor (v * s) + 0.5f) / s; };
    // The 1.5 is the inset on both sides. The outline, 1 px wide and centred on this edge, thus
    // ends 0.25 px inside the button.
    const juce::Rectangle<float> body { inset, inset, juce::jmax (0.0f, w - 1.5f), juce::jmax (0.0f, h - 1.5f) };

    g.setColour (fillFor (highlighted, down, toggled));
    g.fillRoundedRectangle (body, cornerSize);
    g.setColour (toggled ? Palette::accent : Palette::lightOutline);
    g.drawRoundedRectangle (body, cornerSize, 1.0f);

    const auto xL = inset + 0.22f * body.getWidth();
    const auto xR = inset + body.getWidth() - 0.22f * body.getWidth();
    const juce::PathStrokeType stroke { u, juce::PathStrokeType::curved, juce::PathStrokeType::rounded };
    const auto radius = 1.2f * u;

    for (const auto& line : sliderLines)
    {
        const auto y = snap (inset + line.height * body.getHeight());
        juce::Path path;
        path.startNewSubPath (xL, y);
        path.lineTo (xR, y);
        g.setColour (lineColour);
        g.strokePath (path, stroke);

        // In a 24 px wide button the line runs from 5.7 to 18.3; a handle at 0.6 falls on 13.26
        // and snaps to 13.5 at s = 1.
        const auto x = snap (xL + line.handle * (xR - xL));
        const juce::Rectangle<float> handle { x - radius, y - radius, 2.0f * radius, 2.0f * radius };
        g.setColour (juce::Colours::white);
        g.fillEllipse (handle);
        g.setColour (handleOutlineColour);
        g.drawEllipse (handle, 0.9f * u);
    }
}

void AdvancedSettingsButton::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted,
                                          bool shouldDrawButtonAsDown)
{
    const auto toggled = getToggleState();
    const auto s = g.getInternalContext().getPhysicalPixelScaleFactor();
    const auto w = static_cast<float> (getWidth());
    const auto h = static_cast<float> (getHeight());

    renderCache.draw (g, cacheKey (shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown, toggled), getWidth(),
                      getHeight(), [&] (juce::Graphics& target) {
                          drawArtwork (target, w, h, s, shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown,
                                       toggled);
                      });
}

} // namespace ovrex

#pragma once

#include "look/FontCompat.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace ovrex
{

// The one place where drawing code gets its fonts and its layout scale:
// every font is built in one family, can be snapped to whole device pixels
// of the component it is drawn in, and the layout scale of a component is
// read from one property with one default and one clamp.
class Theme
{
public:
    Theme() = delete;

    // The process-wide family name (the framework's default sans-serif).
    static const juce::String& fontFamily();

    static juce::FontOptions exactFontOptionsWithStyle (float height, const juce::String& styleName,
                                                        float kerning, bool underline);

    // Only the bold bit of the style flags counts.
    static juce::Font exactFont (float height, int styleFlags, float kerning);
    static juce::Font exactFontFor (const juce::Component* component, float height, int styleFlags, float kerning);

    // The font in the theme family, its style, kerning and underline kept,
    // its height snapped to device pixels of the component.
    static juce::Font pixelAlignedFontFor (const juce::Component* component, const juce::Font& font);

    static juce::Font smallLabelFont (float height);
    static juce::Font numericFont (float height);
    static juce::Font font (float height = 12.0f, int styleFlags = juce::Font::plain, float kerning = 0.0f);

    // The component's own "ovrexLayoutScale", clamped to 1..1.6.
    static float layoutScaleFor (const juce::Component* component);

    // A layout scale as a component reads it: clamped to 1..1.6, 1 when not finite.
    static float limitedLayoutScale (float scale);

    // The nearest "ovrexSmoothFollowGlyphs" on the component or its ancestors.
    static bool usesSmoothFollowGlyphs (const juce::Component* component);

    // The device-pixel scale of a component: its approximate scale factor,
    // or 1 when that is not a positive finite number.
    static float deviceScaleFor (const juce::Component* component);

    // A valid device scale for k: k itself when positive and finite, else 1.
    static float sanitisedScale (float k) noexcept;

    // max(round(height x k) / k, 1 / k), halves rounded away from zero.
    static float snapHeight (float height, float k) noexcept;

    // A text too wide for its area is squeezed horizontally down to this
    // share of its width (as the framework's fitted text is), and only then
    // drawn smaller, down to the smallest height the design draws text at
    // (the waveform view's captions).
    static constexpr float minimumHorizontalScale = 0.7f;
    static constexpr float smallestFontHeight = 9.0f;

    static constexpr const char* regularStyle = "Regular";
    static constexpr const char* boldStyle = "Bold";
    static constexpr const char* semiboldStyle = "Semibold";
};

} // namespace ovrex

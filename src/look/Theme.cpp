/*
 * Builds fonts in a single family and reads drawing settings from components. The font makers all
 * end in exactFontOptionsWithStyle; those taking a component first snap the height to its device
 * pixels, while smallLabelFont, numericFont and font enlarge it and don't snap. Device scales that
 * aren't positive and finite become 1, so snapHeight can divide by them.
 */
#include "look/Theme.h"

#include "look/PropertyKeys.h"

#include <cmath>

namespace ovrex
{

namespace
{
    const char* styleNameFor (int styleFlags) noexcept
    {
        return (styleFlags & juce::Font::bold) != 0 ? Theme::boldStyle : Theme::regularStyle;
    }
} // namespace

const juce::String& Theme::fontFamily()
{
    static const juce::String family { juce::Font::getDefaultSansSerifFontName() };
    return family;
}

float Theme::sanitisedScale (float k) noexcept
{
    return std::isfinite (k) && k > 0.0f ? k : 1.0f;
}

float Theme::snapHeight (float height, float k) noexcept
{
    const float scale = sanitisedScale (k);
    // At scale 1.5 a height of 13 is 19.5 pixels, rounds to 20 and returns as about 13.33. The
    // lower bound keeps one pixel when rounding gives 0.
    return std::max (std::round (height * scale) / scale, 1.0f / scale);
}

float Theme::deviceScaleFor (const juce::Component* component)
{
    if (component == nullptr)
        return 1.0f;

    return sanitisedScale (juce::Component::getApproximateScaleFactorForComponent (component));
}

juce::FontOptions Theme::exactFontOptionsWithStyle (float height, const juce::String& styleName,
                                                    float kerning, bool underline)
{
    return juce::FontOptions (fontFamily(), styleName, height)
        .withUnderline (underline)
        .withKerningFactor (kerning);
}

juce::Font Theme::exactFont (float height, int styleFlags, float kerning)
{
    return exactFontOptionsWithStyle (height, styleNameFor (styleFlags), kerning, false);
}

juce::Font Theme::exactFontFor (const juce::Component* component, float height, int styleFlags, float kerning)
{
    return exactFont (snapHeight (height, deviceScaleFor (component)), styleFlags, kerning);
}

juce::Font Theme::pixelAlignedFontFor (const juce::Component* component, const juce::Font& font)
{
    const float height = snapHeight (font.getHeight(), deviceScaleFor (component));
    // The style goes over by name, since styleNameFor knows just two styles and would lose
    // Semibold.
    return exactFontOptionsWithStyle (height, font.getTypefaceStyle(), font.getExtraKerningFactor(),
                                      font.isUnderlined());
}

juce::Font Theme::smallLabelFont (float height)
{
    return exactFontOptionsWithStyle (height * 1.2f + 3.0f, semiboldStyle, 0.0f, false);
}

juce::Font Theme::numericFont (float height)
{
    const float x = height * 1.2f;
    // The result stays within 14.4 and 15.6, so just heights between 12 and 13 change it: 10 gives
    // 14.4, 12.5 gives 15 and 20 gives 15.6.
    const float limited = x < 14.4f ? 14.4f : std::min (x, 15.6f);
    return exactFontOptionsWithStyle (limited, semiboldStyle, 0.0f, false);
}

juce::Font Theme::font (float height, int styleFlags, float kerning)
{
    return exactFont (height * 1.2f, styleFlags, kerning);
}

float Theme::layoutScaleFor (const juce::Component* component)
{
    if (component == nullptr)
        return 1.0f;

    return limitedLayoutScale (static_cast<float> (static_cast<double> (
        component->getProperties().getWithDefault (PropertyKeys::ovrexLayoutScale, 1.0))));
}

float Theme::limitedLayoutScale (float scale)
{
    // Without the test, jlimit would let NaN through and turn positive infinity into 1.6.
    return std::isfinite (scale) ? juce::jlimit (1.0f, 1.6f, scale) : 1.0f;
}

bool Theme::usesSmoothFollowGlyphs (const juce::Component* component)
{
    // getVarPointer tells an absent key from a false one, so false on a child overrides true on
    // its parent.
    for (auto* c = component; c != nullptr; c = c->getParentComponent())
        if (const auto* value = c->getProperties().getVarPointer (PropertyKeys::ovrexSmoothFollowGlyphs))
            return static_cast<bool> (*value);

    return false;
}

} // namespace ovrex

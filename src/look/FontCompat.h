#pragma once

// The font facilities of later JUCE releases that the drawing code is
// written against, in the smallest form of our own. Nothing else belongs here.

#include <juce_graphics/juce_graphics.h>

#if JUCE_MAJOR_VERSION < 8
namespace juce
{

// A font description built up by value: family, style, height, kerning and
// underline. Converts to a Font, which limits the height to 0.1..10000.
class FontOptions
{
public:
    FontOptions() = default;

    FontOptions (const String& typefaceName, const String& typefaceStyle, float fontHeight)
        : name (typefaceName), style (typefaceStyle), height (fontHeight)
    {
    }

    [[nodiscard]] FontOptions withName (const String& x) const { auto o = *this; o.name = x; return o; }
    [[nodiscard]] FontOptions withStyle (const String& x) const { auto o = *this; o.style = x; return o; }
    [[nodiscard]] FontOptions withHeight (float x) const { auto o = *this; o.height = x; return o; }
    [[nodiscard]] FontOptions withUnderline (bool x = true) const { auto o = *this; o.underline = x; return o; }
    [[nodiscard]] FontOptions withKerningFactor (float x) const { auto o = *this; o.kerning = x; return o; }

    const String& getName() const noexcept { return name; }
    const String& getStyle() const noexcept { return style; }
    float getHeight() const noexcept { return height; }
    bool getUnderline() const noexcept { return underline; }
    float getKerningFactor() const noexcept { return kerning; }

    operator Font() const
    {
        Font font (name, style, height);
        font.setUnderline (underline);
        font.setExtraKerningFactor (kerning);
        return font;
    }

private:
    String name;
    String style { Font::getDefaultStyle() };
    float height = 14.0f;
    bool underline = false;
    float kerning = 0.0f;
};

} // namespace juce
#endif

namespace ovrex::compat
{

// Asks the Direct2D renderer for hinted glyphs. Only that renderer (Windows,
// later JUCE) knows the flag; everywhere else text is drawn as it always is.
inline void setDirect2DHinting (juce::Font&, bool) noexcept {}

// The bounds of the text laid out on one line in the font, whitespace
// included: the same layout that Graphics::drawText uses.
inline juce::Rectangle<float> getStringBounds (const juce::Font& font, const juce::String& text)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);
    return glyphs.getBoundingBox (0, -1, true);
}

} // namespace ovrex::compat

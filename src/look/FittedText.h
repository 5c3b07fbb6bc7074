#pragma once

#include "look/FontCompat.h"

#include <juce_graphics/juce_graphics.h>

#include <optional>

namespace ovrex
{

// One text as it is drawn: what, in which font (its height and horizontal
// scale), into which area. Every text of the window is fitted and drawn
// through here, so that what paint draws can also be measured.
//
// A text that fits its area is drawn exactly as Graphics::drawText or
// Graphics::drawFittedText draws it. One that does not is wrapped onto the
// lines it may take, then squeezed horizontally, to no less than
// Theme::minimumHorizontalScale of its width, and then drawn at a smaller
// height, down to Theme::smallestFontHeight: never cut mid-word, never
// ellipsised. Only a text fitted with Overflow::ellipsis (a preset name,
// which a user may make as long as they like) is ellipsised, on one line,
// and only when it still does not fit at the smallest horizontal scale.
class FittedText
{
public:
    enum class Overflow
    {
        shrink,
        ellipsis
    };

    // A line as Graphics::drawText lays it out in the area.
    static FittedText line (const juce::String& text, const juce::Font& font, juce::Rectangle<float> area,
                            juce::Justification justification);

    // Text as Graphics::drawFittedText lays it out in the area: up to
    // maximumLines lines, wrapped at spaces, squeezed to no less than
    // minimumHorizontalScale (0 for the framework's default). When that
    // layout loses characters, the words are wrapped onto up to maximumLines
    // lines, broken where the widest line is narrowest, and drawn in the
    // font that fits that line (squeezed, then smaller); a text that takes
    // only one line, or that does not fit even so, is fitted on one line.
    static FittedText lines (const juce::String& text, const juce::Font& font, juce::Rectangle<int> area,
                             juce::Justification justification, int maximumLines,
                             float minimumHorizontalScale = 1.0f, Overflow overflow = Overflow::shrink);

    // The font that fits the text on one line into the width (the font
    // itself when it fits): squeezed, then smaller.
    static juce::Font fontFitting (const juce::String& text, const juce::Font& font, float width);

    // Sets the font and draws the text (the colour is the caller's).
    void draw (juce::Graphics& g) const;

    const juce::String& getText() const noexcept { return text; }
    juce::Rectangle<float> getArea() const noexcept { return area; }
    juce::Justification getJustification() const noexcept { return justification; }

    // The font the text is drawn in; a squeeze the framework applies while
    // laying it out (a lower minimum horizontal scale) shows in the glyphs.
    const juce::Font& getFont() const noexcept { return font; }

    // Whether the font differs from the one asked for.
    bool isFitted() const noexcept { return fitted; }

    // The glyphs as drawn, in the area's coordinates: their fonts carry the
    // horizontal scale they are drawn with.
    const juce::GlyphArrangement& getGlyphs() const;

    // Every character is drawn, none replaced by an ellipsis, and the glyphs
    // lie inside the area.
    bool isWhole() const;

    // Where the glyphs leave ink, left to right, in the area's coordinates.
    juce::Range<float> getInkExtent() const;

    // Told of every text drawn, while it lives (one at a time, message
    // thread only): how the tests measure what paint draws.
    class Observer
    {
    public:
        Observer();
        virtual ~Observer();

        virtual void textDrawn (const FittedText& text, juce::Graphics& g) = 0;

    private:
        Observer* previous;

        JUCE_DECLARE_NON_COPYABLE (Observer)
    };

private:
    enum class Layout
    {
        singleLine,
        wrapped,
        brokenLines // the lines in lineTexts, each laid out as a single line
    };

    FittedText (const juce::String& text, const juce::Font& font, juce::Rectangle<float> area,
                juce::Justification justification, Layout layout, int maximumLines, float minimumHorizontalScale);

    // The laid-out width of the text on one line, as the layout measures it.
    float lineWidth() const;
    bool fitsAsLaidOut() const;
    bool fitOntoLines();
    void fitToOneLine (Overflow overflow);

    // Calls use (text, area, justification) for each line laid out as
    // Graphics::drawText lays out one.
    template <typename Use>
    void forEachLine (Use&& use) const;

    juce::String text;
    juce::Font font;
    juce::Rectangle<float> area;
    juce::Rectangle<float> layoutArea; // the area, or more for a text too wide even at the smallest height
    juce::StringArray lineTexts;       // the broken lines, top to bottom
    juce::Justification justification;
    Layout layout;
    int maximumLines;
    float minimumHorizontalScale;
    bool fitted = false;

    mutable std::optional<juce::GlyphArrangement> glyphs;
};

} // namespace ovrex

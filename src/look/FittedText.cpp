#include "look/FittedText.h"

#include "look/Theme.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace ovrex
{

namespace
{
    // Graphics::drawText draws a line whose last glyph ends up to one pixel
    // past its area; that much counts as inside.
    constexpr float lineOverrun = 1.0f;

    FittedText::Observer* currentObserver = nullptr;

    // The width of the text laid out on one line: where its last glyph ends.
    float advanceWidth (const juce::Font& font, const juce::String& text)
    {
        juce::Array<int> glyphNumbers;
        juce::Array<float> offsets;
        font.getGlyphPositions (text, glyphNumbers, offsets);
        return offsets.isEmpty() ? 0.0f : offsets.getLast();
    }

    // The words on up to maximumLines lines, broken where the widest line is
    // narrowest (so that it needs the least squeeze), each line taking as
    // many words as that width holds.
    juce::StringArray wrappedEvenly (const juce::String& text, const juce::Font& font, int maximumLines)
    {
        juce::StringArray words;
        words.addTokens (text, " \t", {});
        words.removeEmptyStrings();

        const auto n = static_cast<size_t> (words.size());
        std::vector<float> widths ((n + 1) * (n + 1), -1.0f);

        // Words first to end - 1 on one line, each span measured once.
        const auto width = [&] (size_t first, size_t end)
        {
            auto& w = widths[first * (n + 1) + end];

            if (w < 0.0f)
                w = advanceWidth (font, words.joinIntoString (" ", static_cast<int> (first), static_cast<int> (end - first)));

            return w;
        };

        // narrowest[end]: the least widest line that the first `end` words
        // take on the lines counted so far.
        constexpr float none = std::numeric_limits<float>::max();
        std::vector<float> narrowest (n + 1, none);
        narrowest[0] = 0.0f;

        for (size_t line = 0; line < std::min (static_cast<size_t> (std::max (maximumLines, 0)), n); ++line)
        {
            auto next = narrowest;

            for (size_t end = 1; end <= n; ++end)
                for (size_t first = 0; first < end; ++first)
                    if (narrowest[first] < none)
                        next[end] = std::min (next[end], std::max (narrowest[first], width (first, end)));

            narrowest = std::move (next);
        }

        // Each line as full as the narrowest widest line allows.
        juce::StringArray lines;
        size_t first = 0;

        for (size_t end = first + 2; end <= n; ++end)
            if (width (first, end) > narrowest[n])
            {
                lines.add (words.joinIntoString (" ", static_cast<int> (first), static_cast<int> (end - 1 - first)));
                first = end - 1;
            }

        if (first < n)
            lines.add (words.joinIntoString (" ", static_cast<int> (first), static_cast<int> (n - first)));

        return lines;
    }

    juce::String withoutWhitespace (const juce::String& text)
    {
        juce::String result;

        for (auto p = text.getCharPointer(); ! p.isEmpty();)
            if (const auto c = p.getAndAdvance(); ! juce::CharacterFunctions::isWhitespace (c))
                result += c;

        return result;
    }
} // namespace

FittedText::Observer::Observer()
    : previous (currentObserver)
{
    currentObserver = this;
}

FittedText::Observer::~Observer() { currentObserver = previous; }

FittedText::FittedText (const juce::String& textToDraw, const juce::Font& fontToUse, juce::Rectangle<float> areaToUse,
                        juce::Justification justificationToUse, Layout layoutToUse, int lines, float minimumScale)
    : text (textToDraw),
      font (fontToUse),
      area (areaToUse),
      layoutArea (areaToUse),
      justification (justificationToUse),
      layout (layoutToUse),
      maximumLines (lines),
      minimumHorizontalScale (minimumScale)
{
}

FittedText FittedText::line (const juce::String& text, const juce::Font& font, juce::Rectangle<float> area,
                             juce::Justification justification)
{
    FittedText result (text, font, area, justification, Layout::singleLine, 1, 1.0f);

    if (! result.fitsAsLaidOut())
        result.fitToOneLine (Overflow::shrink);

    return result;
}

FittedText FittedText::lines (const juce::String& text, const juce::Font& font, juce::Rectangle<int> area,
                              juce::Justification justification, int maximumLines, float minimumHorizontalScale,
                              Overflow overflow)
{
    FittedText result (text, font, area.toFloat(), justification, Layout::wrapped, maximumLines,
                       minimumHorizontalScale);

    if (result.fitsAsLaidOut())
        return result;

    // The lines the area holds first; a name that may be ellipsised keeps to one.
    if (maximumLines < 2 || overflow == Overflow::ellipsis || ! result.fitOntoLines())
        result.fitToOneLine (overflow);

    return result;
}

juce::Font FittedText::fontFitting (const juce::String& text, const juce::Font& font, float width)
{
    const float needed = advanceWidth (font, text);

    if (needed <= width || width <= 0.0f)
        return font;

    const float horizontalScale = font.getHorizontalScale();
    const float squeeze = width / needed;
    const float smallest = std::min (Theme::smallestFontHeight, font.getHeight());
    auto fitting = font.withHorizontalScale (horizontalScale * std::max (squeeze, Theme::minimumHorizontalScale));

    // Squeezed as far as it may be, a smaller height takes the rest: widths
    // grow with the height. They follow the scale and the height only nearly
    // in proportion, so a step or two more may be needed to land inside.
    for (int step = 0; step < 4; ++step)
    {
        const float w = advanceWidth (fitting, text);

        if (w <= width)
            break;

        if (fitting.getHorizontalScale() > horizontalScale * Theme::minimumHorizontalScale)
            fitting.setHorizontalScale (std::max (fitting.getHorizontalScale() * width / w,
                                                  horizontalScale * Theme::minimumHorizontalScale));
        else if (fitting.getHeight() > smallest)
            fitting.setHeight (std::max (smallest, fitting.getHeight() * width / w));
        else
            break;
    }

    return fitting;
}

juce::Range<float> FittedText::getInkExtent() const
{
    std::optional<juce::Range<float>> extent;

    for (const auto& glyph : getGlyphs())
    {
        juce::Path outline;
        glyph.createPath (outline);

        if (outline.isEmpty())
            continue;

        const auto bounds = outline.getBounds();
        const juce::Range<float> ink (bounds.getX(), bounds.getRight());
        extent = extent.has_value() ? extent->getUnionWith (ink) : ink;
    }

    return extent.value_or (juce::Range<float>());
}

float FittedText::lineWidth() const
{
    return advanceWidth (font, layout == Layout::wrapped ? text.trim() : text);
}

bool FittedText::fitsAsLaidOut() const
{
    if (text.isEmpty())
        return true;

    // The common case, measured as the layout itself measures it: one line
    // that the layout draws whole.
    if (layout == Layout::singleLine)
        return lineWidth() <= area.getWidth() + lineOverrun;

    if (! text.containsAnyOf ("\r\n")
        && lineWidth() * (minimumHorizontalScale > 0.0f ? minimumHorizontalScale
                                                         : juce::Font::getDefaultMinimumHorizontalScaleFactor())
               < area.getWidth())
        return true;

    // Wrapped or squeezed by the layout: whole when no character went.
    return isWhole();
}

bool FittedText::fitOntoLines()
{
    if (area.getWidth() <= 0.0f || text.containsAnyOf ("\r\n"))
        return false;

    const auto broken = wrappedEvenly (text, font, maximumLines);

    if (broken.size() < 2)
        return false;

    const auto widest = *std::max_element (broken.begin(), broken.end(),
                                           [this] (const juce::String& a, const juce::String& b)
                                           { return advanceWidth (font, a) < advanceWidth (font, b); });

    const auto fitting = fontFitting (widest, font, area.getWidth());

    if (advanceWidth (fitting, widest) > area.getWidth() + lineOverrun)
        return false;

    font = fitting;
    lineTexts = broken;
    layout = Layout::brokenLines;
    maximumLines = broken.size();
    fitted = true;
    glyphs.reset();
    return true;
}

template <typename Use>
void FittedText::forEachLine (Use&& use) const
{
    if (layout == Layout::singleLine)
    {
        use (text, layoutArea, justification);
        return;
    }

    // The lines as one block placed as the justification says, each line
    // centred in its own row, as the framework places wrapped lines.
    const float lineHeight = font.getHeight();
    const float blockHeight = lineHeight * static_cast<float> (lineTexts.size());
    float top = area.getY();

    if (justification.testFlags (juce::Justification::verticallyCentred))
        top += (area.getHeight() - blockHeight) * 0.5f;
    else if (justification.testFlags (juce::Justification::bottom))
        top += area.getHeight() - blockHeight;

    const juce::Justification eachLine (justification.getOnlyHorizontalFlags() | juce::Justification::verticallyCentred);

    for (const auto& line : lineTexts)
    {
        use (line, juce::Rectangle<float> (area.getX(), top, area.getWidth(), lineHeight), eachLine);
        top += lineHeight;
    }
}

void FittedText::fitToOneLine (Overflow overflow)
{
    if (area.getWidth() <= 0.0f || text.containsAnyOf ("\r\n"))
        return;

    const auto oneLine = layout == Layout::wrapped ? text.trim() : text;
    const float needed = advanceWidth (font, oneLine);

    if (overflow == Overflow::ellipsis && needed * Theme::minimumHorizontalScale > area.getWidth())
    {
        // The framework's own fitted line: squeezed as far, then ellipsised.
        layout = Layout::wrapped;
        maximumLines = 1;
        minimumHorizontalScale = Theme::minimumHorizontalScale;
    }
    else
    {
        text = oneLine;
        font = fontFitting (oneLine, font, area.getWidth());
        layout = Layout::singleLine;
        maximumLines = 1;
        minimumHorizontalScale = 1.0f;

        // Still too wide at the smallest height: drawn whole all the same,
        // reaching past its area, rather than cut.
        if (const float w = advanceWidth (font, text); w > area.getWidth() + lineOverrun)
        {
            if (justification.testFlags (juce::Justification::horizontallyCentred))
                layoutArea = area.withSizeKeepingCentre (w, area.getHeight());
            else if (justification.testFlags (juce::Justification::right))
                layoutArea = area.withLeft (area.getRight() - w);
            else
                layoutArea = area.withWidth (w);
        }
    }

    fitted = true;
    glyphs.reset();
}

const juce::GlyphArrangement& FittedText::getGlyphs() const
{
    if (! glyphs.has_value())
    {
        glyphs.emplace();

        if (layout == Layout::wrapped)
        {
            glyphs->addFittedText (font, text, layoutArea.getX(), layoutArea.getY(), layoutArea.getWidth(), layoutArea.getHeight(),
                                   justification, maximumLines, minimumHorizontalScale);
        }
        else
        {
            // Each line as Graphics::drawText lays it out.
            forEachLine ([this] (const juce::String& line, juce::Rectangle<float> lineArea, juce::Justification j)
            {
                const int first = glyphs->getNumGlyphs();
                glyphs->addCurtailedLineOfText (font, line, 0.0f, 0.0f, lineArea.getWidth(), false);
                glyphs->justifyGlyphs (first, glyphs->getNumGlyphs() - first, lineArea.getX(), lineArea.getY(),
                                       lineArea.getWidth(), lineArea.getHeight(), j);
            });
        }
    }

    return *glyphs;
}

bool FittedText::isWhole() const
{
    const auto& laidOut = getGlyphs();
    juce::String drawn;

    for (const auto& glyph : laidOut)
    {
        if (glyph.isWhitespace())
            continue;

        if (glyph.getLeft() < area.getX() - lineOverrun || glyph.getRight() > area.getRight() + lineOverrun)
            return false;

        drawn += glyph.getCharacter();
    }

    return drawn == withoutWhitespace (text);
}

void FittedText::draw (juce::Graphics& g) const
{
    if (text.isEmpty())
        return;

    if (currentObserver != nullptr)
        currentObserver->textDrawn (*this, g);

    g.setFont (font);

    if (layout == Layout::wrapped)
        g.drawFittedText (text, layoutArea.toNearestInt(), justification, maximumLines, minimumHorizontalScale);
    else
        forEachLine ([&g] (const juce::String& line, juce::Rectangle<float> lineArea, juce::Justification j)
                     { g.drawText (line, lineArea, j, false); });
}

} // namespace ovrex

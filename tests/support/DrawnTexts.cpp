/*
 * Collects the drawn texts with the clip bounds in force at each draw, and answers queries by
 * scanning that list in draw order. Nothing here empties the list, so repeated paints add further
 * entries for the same text.
 */
#include "support/DrawnTexts.h"

#include <algorithm>
#include <utility>

namespace ovrex::test
{

void DrawnTexts::textDrawn (const FittedText& text, juce::Graphics& g)
{
    entries.push_back ({ text, g.getClipBounds() });
}

bool DrawnTexts::contains (const juce::String& text) const
{
    return std::any_of (entries.begin(), entries.end(),
                        [&text] (const Entry& e) { return e.text.getText().trim() == text.trim(); });
}

std::vector<DrawnTexts::Entry> DrawnTexts::drawing (const juce::String& text) const
{
    std::vector<Entry> found;
    std::copy_if (entries.begin(), entries.end(), std::back_inserter (found),
                  [&text] (const Entry& e) { return e.text.getText() == text; });
    return found;
}

std::vector<juce::String> linesOf (const juce::GlyphArrangement& glyphs)
{
    std::vector<std::pair<float, juce::String>> lines;

    for (const auto& glyph : glyphs)
    {
        // Only a change of baseline from the previous glyph opens a line, so baselines 10, 10, 24
        // give two lines; this relies on glyphs being stored line by line.
        if (lines.empty() || glyph.getBaselineY() != lines.back().first)
            lines.emplace_back (glyph.getBaselineY(), juce::String());

        lines.back().second += glyph.getCharacter();
    }

    std::vector<juce::String> texts;

    for (const auto& line : lines)
        texts.push_back (line.second.trim());

    return texts;
}

} // namespace ovrex::test

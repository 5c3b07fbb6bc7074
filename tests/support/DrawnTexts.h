#pragma once

#include "look/FittedText.h"

#include <vector>

namespace ovrex::test
{

// Every text drawn through FittedText while it lives, with the clip it was
// drawn into: what paint draws, as the tests measure it.
class DrawnTexts : public FittedText::Observer
{
public:
    struct Entry
    {
        FittedText text;
        juce::Rectangle<int> clip;
    };

    void textDrawn (const FittedText& text, juce::Graphics& g) override;

    // Whether the text was drawn (compared trimmed).
    bool contains (const juce::String& text) const;

    // The entries that drew the text, in the order drawn.
    std::vector<Entry> drawing (const juce::String& text) const;

    std::vector<Entry> entries;
};

// The characters laid out on each line, top to bottom, each line trimmed.
std::vector<juce::String> linesOf (const juce::GlyphArrangement& glyphs);

} // namespace ovrex::test

#pragma once


#include <juce_core/juce_core.h>

#include <vector>

namespace ovrex
{

// One row of a settings card: a knob bound to one parameter, with its
// caption, the unit and decimals of its value text, its default and, on a
// choice row, the labels its suggestions offer.
struct SettingsRow
{
    const char* parameterId;
    juce::String label;
    juce::String suffix;         // may be empty
    double defaultValue = 0.0;
    int decimals = 1;            // negative counts as 0
    juce::StringArray choices {}; // a choice row's labels; empty for a numeric row
    juce::String tooltip {};     // empty: none
    int followTarget = -1;       // the FollowEffect whose live value the row shows, or -1
    bool displayOnly = false;    // a switch turned by its knob: the pill takes no typing or wheel
};

// What a card holds and how it looks: its caption and rows, and the few
// ways cards differ.
struct SettingsCard
{
    enum class Style
    {
        rows,        // side-by-side rows under the caption
        compactRows, // rows with the caption stacked over the value, a taller card
        followRange  // the Follow popup's FROM and TO, in the popup's own frame
    };

    juce::String caption;
    std::vector<SettingsRow> rows;
    Style style = Style::rows;
    int rowWidth = 122; // of each row, in the card's width
};

} // namespace ovrex

#pragma once

#include "controls/FavouritePresetComboBox.h"
#include "editor/EditorLayout.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace ovrex
{

// The dark header row of the window: the preset box between its two
// arrows, the favourite star, the save button and POWER. It sets up how
// they look and what they say; the editor fills the box and installs what
// they do. Clicks between the controls reach the editor beneath.
class PresetHeader : public juce::Component
{
public:
    PresetHeader();

    // Takes the header's bounds from the editor's layout and places its
    // controls where the layout puts them.
    void place (const EditorLayout::Header& layout);

    // The layout scale the controls draw their text and artwork at.
    void setLayoutScale (double scale);

    FavouritePresetComboBox presetBox;
    juce::TextButton previousPresetButton { "<" };
    juce::TextButton nextPresetButton { ">" };
    juce::ToggleButton favouriteButton;
    juce::TextButton saveButton;
    juce::ToggleButton powerButton { "POWER" };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetHeader)
};

// A pair of chevrons; the look and feel draws them in place of their text.
void addNavigationArrows (juce::Component& owner, juce::TextButton& previous, juce::TextButton& next,
                          const char* previousTooltip, const char* nextTooltip);

} // namespace ovrex

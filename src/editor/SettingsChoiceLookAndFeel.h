#pragma once

#include "look/OvrexLookAndFeel.h"

namespace ovrex
{

// The combo boxes of the Follow and Auto Stutter popups, and the menus they
// open, in a lighter variant of the program's look: a rounded paper card
// with a thin dark outline, rounded tinted highlight rows, a drawn tick for
// the chosen entry and compact fonts. A combo box marked "followChoice"
// shows its text in a Regular 14 font; anything not overridden here is
// drawn by the base.
class SettingsChoiceLookAndFeel : public OvrexLookAndFeel
{
public:
    SettingsChoiceLookAndFeel();
    ~SettingsChoiceLookAndFeel() override;

    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    void drawPopupMenuItemWithOptions (juce::Graphics&, const juce::Rectangle<int>& area, bool highlighted,
                                       const juce::PopupMenu::Item&, const juce::PopupMenu::Options&) override;
    juce::Font getPopupMenuFont() override;
    int getMenuWindowFlags() override;
    int getPopupMenuBorderSizeWithOptions (const juce::PopupMenu::Options&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;

    // The faint accent tint of a highlighted row.
    static juce::Colour highlightColour();

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsChoiceLookAndFeel)
};

// The one shared instance, built on first use and kept until the program
// ends. Components given it must set their look and feel back to none
// before they go.
SettingsChoiceLookAndFeel& settingsChoiceLookAndFeel();

} // namespace ovrex

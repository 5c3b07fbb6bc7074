#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace ovrex
{

// The one style of every label in the Follow and Auto Stutter popups: dark
// ink, centred-left, Bold or Regular at 1.2 x the design size.
class SettingsLabelStyle
{
public:
    SettingsLabelStyle() = delete;

    enum class Weight
    {
        regular,
        bold
    };

    // Styles the label, sets its text without notification and shows it in owner.
    static void apply (juce::Component& owner, juce::Label& label, const juce::String& text, float size, Weight weight);
};

} // namespace ovrex

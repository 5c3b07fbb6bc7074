/*
 * Gives a label its text, font, colour and alignment in one call, then makes it a visible child of
 * the owner.
 */
#include "editor/SettingsLabelStyle.h"

#include "editor/SettingsPalette.h"
#include "look/Theme.h"

namespace ovrex
{

void SettingsLabelStyle::apply (juce::Component& owner, juce::Label& label, const juce::String& text, float size,
                                Weight weight)
{
    label.setText (text, juce::dontSendNotification);
    label.setFont (Theme::exactFontOptionsWithStyle (size * 1.2f, weight == Weight::bold ? Theme::boldStyle
                                                                                         : Theme::regularStyle,
                                                     0.0f, false));
    label.setColour (juce::Label::textColourId, SettingsPalette::ink);
    label.setJustificationType (juce::Justification::centredLeft);
    // The owner only refers to the label and does not own it, so whoever declared the label keeps
    // it alive.
    owner.addAndMakeVisible (label);
}

} // namespace ovrex

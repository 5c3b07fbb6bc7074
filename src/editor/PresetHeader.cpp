/*
 * Builds the controls of the preset row, places them and tags them for drawing. The constructor
 * adds each child once and stores flags in its property set, where drawing code can read them by
 * key without knowing the control's role. After that, place positions the same children whenever
 * it is handed a layout, and setLayoutScale writes the scale into the property set of each one. No
 * click handlers are installed here.
 */
#include "editor/PresetHeader.h"

#include "look/Palette.h"
#include "look/PropertyKeys.h"

#include <utility>

namespace ovrex
{

namespace Keys = PropertyKeys;

void addNavigationArrows (juce::Component& owner, juce::TextButton& previous, juce::TextButton& next,
                          const char* previousTooltip, const char* nextTooltip)
{
    previous.setTooltip (previousTooltip);
    next.setTooltip (nextTooltip);

    // Each button is paired with its step, -1 for previous and 1 for next, and the step is stored
    // as the property that tells the two arrows apart. The button's own text is cleared so that it
    // cannot show along with the chevron.
    for (const auto& [arrow, direction] : { std::pair { &previous, -1 }, std::pair { &next, 1 } })
    {
        owner.addAndMakeVisible (arrow);
        arrow->setButtonText ({});
        arrow->getProperties().set (Keys::navigationArrow, direction);
    }
}

PresetHeader::PresetHeader()
{
    setComponentID ("presetHeader");
    setInterceptsMouseClicks (false, true);

    presetBox.setTextWhenNothingSelected ("SELECT PRESET");
    presetBox.setTextWhenNoChoicesAvailable ("NO PRESETS");
    presetBox.setTooltip ("Choose Clean, one of 100 factory presets, or a saved My preset.");
    // The box is not a juce::Button, so the loop at the end of the constructor cannot include it;
    // its header flag and light text are set here instead.
    presetBox.getProperties().set (Keys::headerControl, true);
    presetBox.setColour (juce::ComboBox::textColourId, Palette::paper);
    addAndMakeVisible (presetBox);

    addNavigationArrows (*this, previousPresetButton, nextPresetButton, "Previous preset", "Next preset");

    favouriteButton.setTooltip ("Add the selected preset to favourites or remove it from favourites");
    addAndMakeVisible (favouriteButton);
    favouriteButton.setClickingTogglesState (true);
    favouriteButton.getProperties().set (Keys::favouriteStarButton, true);
    favouriteButton.getProperties().set (Keys::noButtonShadow, true);

    saveButton.setTooltip ("Save the current settings as a new My preset");
    addAndMakeVisible (saveButton);
    saveButton.setButtonText ({});
    saveButton.getProperties().set (Keys::savePresetButton, true);
    saveButton.getProperties().set (Keys::noButtonShadow, true);

    powerButton.setClickingTogglesState (true);
    powerButton.setTooltip ("Globally bypass or enable Ovrex.");
    powerButton.getProperties().set (Keys::noButtonShadow, true);
    addAndMakeVisible (powerButton);

    // The dark header style, with light text.
    for (juce::Button* b : { static_cast<juce::Button*> (&previousPresetButton),
                             static_cast<juce::Button*> (&nextPresetButton),
                             static_cast<juce::Button*> (&favouriteButton), static_cast<juce::Button*> (&saveButton),
                             static_cast<juce::Button*> (&powerButton) })
    {
        b->getProperties().set (Keys::headerControl, true);
        // The colour id is TextButton's, yet the toggle buttons get it too: a component stores a
        // colour under whatever id it is given, and it takes effect only where drawing code looks
        // up that id.
        b->setColour (juce::TextButton::textColourOffId, Palette::paper);
    }
}

void PresetHeader::place (const EditorLayout::Header& layout)
{
    const auto area = layout.area();
    setBounds (area);

    using Placed = std::pair<juce::Component*, juce::Rectangle<int>>;

    // The layout gives every rectangle in the editor's coordinates, while a child's bounds are
    // relative to its parent, so the header's position is subtracted. With the header at (10, 8),
    // a control laid out at (30, 12) goes to (20, 4) inside it.
    for (const auto& [control, bounds] : { Placed { &previousPresetButton, layout.previousPreset },
                                           Placed { &presetBox, layout.presetBox },
                                           Placed { &nextPresetButton, layout.nextPreset },
                                           Placed { &favouriteButton, layout.favourite },
                                           Placed { &saveButton, layout.save },
                                           Placed { &powerButton, layout.power } })
        control->setBounds (bounds - area.getPosition());
}

void PresetHeader::setLayoutScale (double scale)
{
    const juce::var value (scale);

    // Covers whatever children the constructor added, so a new control gets the scale without a
    // change here. Setting a property does not repaint by itself.
    for (auto* control : getChildren())
        control->getProperties().set (Keys::ovrexLayoutScale, value);
}

} // namespace ovrex

#pragma once

#include "controls/AdvancedSettingsButton.h"
#include "controls/WheelStepSlider.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>
#include <vector>

namespace ovrex
{

// The control for one parameter: a caption, a main slider (a rotary knob or
// a horizontal slider, chosen by properties the owner sets), an optional
// value pill that shows the value and takes a typed one, value suggestions
// offered while typing, an optional local MIX knob with its own editable
// value label, and AUTO, gear and FOLLOW buttons that start hidden.
//
// The knob binds nothing itself and knows nothing of its owner: the owner
// attaches the sliders (and AUTO) to parameters of any value tree state,
// installs the hooks, sets the members and properties below, sets the
// buttons' click handlers and visibility, and calls resized(). The look and
// feel draws every child, picking variants by component properties.
class ParameterKnob : public juce::Component
{
public:
    using SuggestionCallback = std::function<void (double)>;

    ParameterKnob (juce::String caption, juce::String suffix, double defaultValue, bool hasValuePill,
                   bool hasLocalMix, double defaultLocalMix);
    ~ParameterKnob() override;

    // The value text of the main slider: the slider's own text on choice rows
    // ("choiceValueDisplay"), else v with `decimals` decimals and the suffix.
    juce::String formattedValueText (double v) const;

    // Shows the main slider's value (or the Follow value it displays) in the
    // pill, unless the pill is being edited.
    void refreshValueLabel();

    // The widest value text over the main slider's range, in pixels.
    int widestValueTextWidth (const juce::Font& font) const;

    // Offers values for the open editor of the pill or of the MIX label
    // through showSuggestions.
    void showValueSuggestions (bool forLocalMix);

    // Commits an open value editor when a press lands outside it; owners call
    // it from their mouse-down handling with the pressed component.
    void dismissValueEditorsForOutsideClick (const juce::Component* clicked);

    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    void resized() override;

    // The values offered for a unit over min..max, ascending, at most 20.
    static std::vector<double> suggestedValues (double min, double max, const juce::String& unit);

    // Hook: show values beside the anchor; call the pick callback with the
    // chosen one. Empty: no suggestions.
    std::function<void (juce::Component& anchor, const std::vector<double>& values, const juce::String& unit,
                        SuggestionCallback pick)>
        showSuggestions;
    // Hook: hide the suggestions (a value editor closed). Empty: nothing.
    std::function<void()> hideSuggestions;

    WheelStepSlider mainSlider;
    WheelStepSlider localMixSlider;
    juce::ToggleButton autoToggle;
    juce::Label captionLabel;
    juce::Label valueLabel;
    juce::Label localMixCaption;
    juce::Label localMixValueLabel;
    AdvancedSettingsButton advancedButton;
    juce::TextButton followSettingsButton;

    juce::String suffix;
    int decimals = 1;
    bool hasValuePill = false;
    bool wheelOverValueLabel = true;
    bool hasLocalMix = false;
    bool compactLayout = false;
    int followIndex = -1;
    bool followTargetsLocalMix = false;

private:
    void setUpValueLabel (juce::Label& label, juce::Colour textColour, float fontHeight, const juce::String& tooltip);
    void setUpRotary (WheelStepSlider& slider, double defaultValue, int dragPixels);

    void pillEditorShown();
    void mixEditorShown();
    void postSuggestionStep (bool forLocalMix);
    void editorHidden();
    void pillCommitted();
    void mixCommitted();
    void pickSuggestion (bool forLocalMix, double v);

    std::optional<double> typedValue (const juce::String& typed) const;
    std::optional<double> choiceValueForText (const juce::String& text) const;
    std::vector<double> choiceValues() const;
    juce::String mixText() const;

    // What each label showed when its editor opened.
    juce::String pillTextBeforeTyping, mixTextBeforeTyping;

    void layOutHorizontal (int w, int h, float s);
    void layOutPlainKnob (int w, int h, float s);
    void layOutFollowRange (int w, int h);
    void layOutEffectKnob (int w, int h, float s);
    void layOutSettingsRow (int w, int h);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParameterKnob)
};

} // namespace ovrex

#pragma once

#include "controls/AdvancedSettingsButton.h"
#include "controls/WheelStepSlider.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>
#include <vector>

namespace ovrex
{

// How a knob places its children (sizes and fonts in the layout's comments
// in ParameterKnob.cpp).
enum class KnobLayout
{
    horizontalSlider,  // caption and value pill in a row over a horizontal slider (MIX, INPUT)
    plainKnob,         // a dial with its caption under it, no pill; gear and AUTO below (STUTTER)
    followRange,       // caption and pill in an 18 px row over a small dial (the Follow popup's FROM, TO)
    effectKnob,        // caption and pill over the dial, a MIX column at the right (GATE, FADE)
    settingsRow,       // a settings card's row: caption and value side by side over the dial
    compactSettingsRow // a settings card's row: caption stacked over the value (the FILTER card)
};

// What a knob is, given by its owner: the caption and unit of its value,
// the default a double-click returns to, whether it has a local MIX knob,
// which of its buttons show, and how its dial is drawn.
struct KnobOptions
{
    juce::String caption;
    juce::String suffix;          // appended to value texts as given (" ms")
    double defaultValue = 0.0;
    bool localMix = false;        // a small MIX knob with its own value label
    double defaultLocalMix = 100.0;
    bool gearButton = false;      // the advanced-settings button
    bool autoButton = false;      // the AUTO toggle
    bool followButton = false;    // the FOLLOW button
    bool blackCaption = false;    // the caption in black, as the division dials' and MIX's
    bool effectDial = false;      // the effect-knob artwork, hit only on its round face
    bool mixTrack = false;        // a horizontal slider's taller MIX track, its pill on a background
};

// The control for one parameter: a caption, a main slider (a rotary knob or
// a horizontal slider, by its layout), an optional value pill that shows the
// value and takes a typed one, value suggestions offered while typing, an
// optional local MIX knob with its own editable value label, and AUTO, gear
// and FOLLOW buttons that show when its options ask for them.
//
// The knob binds nothing itself and knows nothing of its owner: the owner
// attaches the sliders (and AUTO) to parameters of any value tree state,
// installs the hooks and sets the buttons' click handlers. The knob lays
// itself out whenever its size, layout or options change. The look and feel
// draws every child, picking variants by the component properties that the
// knob sets on them.
class ParameterKnob : public juce::Component
{
public:
    using SuggestionCallback = std::function<void (double)>;

    // A knob made as a plainKnob has no value pill, whatever it is laid out
    // as later; every other layout shows one.
    ParameterKnob (KnobOptions options, KnobLayout layout);
    static bool hasValuePill (KnobLayout layout) noexcept { return layout != KnobLayout::plainKnob; }
    ~ParameterKnob() override;

    const KnobOptions& getOptions() const noexcept { return options; }
    KnobLayout getLayout() const noexcept { return layout; }
    bool hasValuePill() const noexcept { return withValuePill; }
    bool hasLocalMix() const noexcept { return options.localMix; }

    // Both lay the knob out again when something changed. The local MIX knob
    // is made at construction: the new options keep its choice.
    void setLayout (KnobLayout newLayout);
    void setOptions (KnobOptions newOptions);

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

    // Where the plain-knob layout puts its parts in a knob of this size at
    // this layout scale (the gear and AUTO only when the gear shows).
    struct PlainKnobParts
    {
        juce::Rectangle<int> dial, caption, gear, autoToggle;
    };
    static PlainKnobParts plainKnobParts (int w, int h, float scale);

    // A settings row's caption is squeezed first and drawn smaller only when
    // squeezing is not enough; the rows of one card draw their captions at
    // one height, the smallest any of them needs. The height this row's
    // caption needs in its label (its own when squeezing is enough; else,
    // squeezed to the least, in whole device pixels), and the height the
    // card draws every caption at (0: each row its own).
    float settingsCaptionHeightNeeded() const;
    void setSettingsCaptionHeight (float height);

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

    int decimals = 1;
    bool wheelOverValueLabel = true;
    int followIndex = -1;
    bool followTargetsLocalMix = false;

private:
    KnobOptions options;
    KnobLayout layout;
    const bool withValuePill;

    void applyCaptionColour();
    void applyOptions();
    void applyLayoutStyle();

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
    juce::Font settingsCaptionFont() const;

    float settingsCaptionHeight = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParameterKnob)
};

} // namespace ovrex

#pragma once

#include "controls/ParameterKnob.h"
#include "controls/ValueSuggestionPopup.h"
#include "editor/SettingsCard.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <vector>

namespace ovrex
{

// A card of extra knobs, one per row, each bound to one parameter (the
// gate's attack and release, the filter's resonances and slopes, an
// effect's rate, depth or feedback). A gear button opens it inside an
// AdvancedSettingsOverlay; the Follow popup embeds one in its range layout
// for its FROM and TO rows.
//
// The card and its rows are described by a SettingsCard. It keeps nothing
// of the parameter tree but the attachments of its rows.
class AdvancedSettingsPanel : public juce::Component
{
public:
    AdvancedSettingsPanel (juce::AudioProcessorValueTreeState& tree, const SettingsCard& card);
    ~AdvancedSettingsPanel() override;

    void mouseDown (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    // The card's size for its rows: the card's row width per row, widened
    // to 310 when a row counts in ms, at most 520; compact rows make it taller.
    static juce::Point<int> cardSize (const SettingsCard& card);

    const SettingsCard::Style style;
    juce::Label cardCaption;
    std::vector<std::unique_ptr<ParameterKnob>> rowKnobs;
    std::vector<std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>> rowAttachments;
    ValueSuggestionPopup rowSuggestionPopup;

    // Set by the Follow popup: the area of its own header that the row
    // suggestions keep clear of (in extraAreaComponent's coordinates).
    juce::Component* extraAreaComponent = nullptr;
    juce::Rectangle<int> extraArea;

private:
    void addRow (juce::AudioProcessorValueTreeState& tree, const SettingsRow& row);
    void installSuggestionHooks (ParameterKnob& knob, const SettingsRow& row);
    void showRowSuggestions (juce::Component& anchor, const std::vector<double>& values, const juce::String& unit,
                             ParameterKnob::SuggestionCallback pick, const juce::StringArray& choices);
    juce::Rectangle<int> areaToKeepClear() const;
    void layOutCard();
    void layOutRange();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AdvancedSettingsPanel)
};

} // namespace ovrex

#pragma once

#include "controls/ParameterKnob.h"
#include "controls/ValueSuggestionPopup.h"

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
// The rows are given as parallel lists, entry i describing row i; the card
// builds as many rows as the shortest of the first five lists, and a
// missing choice list counts as none. It keeps nothing of the parameter
// tree but the attachments of its rows.
class AdvancedSettingsPanel : public juce::Component
{
public:
    AdvancedSettingsPanel (juce::AudioProcessorValueTreeState& tree, const juce::String& caption,
                           const std::vector<const char*>& parameterIds, const std::vector<juce::String>& labels,
                           const std::vector<juce::String>& suffixes, const std::vector<double>& defaults,
                           const std::vector<int>& decimals, const std::vector<juce::StringArray>& choices);
    ~AdvancedSettingsPanel() override;

    void mouseDown (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    // The card's size for its rows: 144 px per row under FLANGER, else 122,
    // widened to 310 when a row counts in ms, at most 520; FILTER's compact
    // rows make it taller.
    static juce::Point<int> cardSize (const juce::String& caption, const std::vector<juce::String>& suffixes,
                                      int rowCount);

    juce::Label cardCaption;
    std::vector<std::unique_ptr<ParameterKnob>> rowKnobs;
    std::vector<std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>> rowAttachments;
    ValueSuggestionPopup rowSuggestionPopup;
    bool compactRows = false;

    // Set by the Follow popup, which then lays the card out again: its
    // range layout, and the area of its own header that the row
    // suggestions keep clear of (in extraAreaComponent's coordinates).
    bool rangeLayout = false;
    juce::Component* extraAreaComponent = nullptr;
    juce::Rectangle<int> extraArea;

private:
    struct RowSpec
    {
        const char* parameterId;
        juce::String label;
        juce::String suffix;
        double defaultValue;
        int decimals;
        juce::StringArray choices;
    };

    void addRow (juce::AudioProcessorValueTreeState& tree, const RowSpec& row);
    void installSuggestionHooks (ParameterKnob& knob, const RowSpec& row);
    void showRowSuggestions (juce::Component& anchor, const std::vector<double>& values, const juce::String& unit,
                             ParameterKnob::SuggestionCallback pick, const juce::StringArray& choices);
    juce::Rectangle<int> areaToKeepClear() const;
    void layOutCard();
    void layOutRange();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AdvancedSettingsPanel)
};

} // namespace ovrex

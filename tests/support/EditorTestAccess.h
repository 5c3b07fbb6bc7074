#pragma once

#include "editor/OvrexAudioProcessorEditor.h"
#include "support/Found.h"

namespace ovrex
{

// Reaches the editor's controls and private steps for tests: the controls
// have no public handle, and the display refresh is driven by the test
// instead of waiting for the timer. Lives only in the tests: the editor
// merely befriends it.
struct EditorTestAccess
{
    OvrexAudioProcessorEditor& e;

    juce::Label& titleLabel() { return e.titleLabel; }
    ClickableLabel& pageLabel() { return e.pageLabel; }
    PresetHeader& presetHeader() { return e.presetHeader; }
    FavouritePresetComboBox& presetBox() { return e.presetHeader.presetBox; }
    juce::TextButton& previousPresetButton() { return e.presetHeader.previousPresetButton; }
    juce::TextButton& nextPresetButton() { return e.presetHeader.nextPresetButton; }
    juce::ToggleButton& favouriteButton() { return e.presetHeader.favouriteButton; }
    juce::TextButton& saveButton() { return e.presetHeader.saveButton; }
    juce::ToggleButton& powerButton() { return e.presetHeader.powerButton; }
    juce::ToggleButton& freezeButton() { return e.freezeButton; }
    juce::ToggleButton& reverseButton() { return e.reverseButton; }
    juce::ToggleButton& extendLoopButton() { return e.extendLoopButton; }
    juce::TextButton& tripletButton() { return e.tripletButton; }
    juce::TextButton& dottedButton() { return e.dottedButton; }
    juce::TextButton& freeMsButton() { return e.freeMsButton; }
    juce::TextButton& previousPageButton() { return e.previousPageButton; }
    juce::TextButton& nextPageButton() { return e.nextPageButton; }
    WaveformView& waveformView() { return e.waveformView; }
    ProcessedStutterWaveformView& processedView() { return e.processedView; }
    ValueSuggestionPopup& suggestionPopup() { return e.suggestionPopup; }
    juce::TooltipWindow& tooltipWindow() { return e.tooltipWindow; }

    // The knob of a row of editorKnobs(), and the knob bound to a parameter.
    ParameterKnob& knob (size_t row) { return *e.knobs[row]; }
    ParameterKnob* knobFor (const juce::String& parameterId)
    {
        const int row = editorKnobIndex (parameterId);
        return row >= 0 ? e.knobs[(size_t) row].get() : nullptr;
    }

    // The knobs every window has; a table without one fails the calling test (see Found.h).
    ParameterKnob& knobBoundTo (const char* parameterId)
    {
        return test::found (knobFor (parameterId), std::string ("the knob bound to ") + parameterId);
    }

    ParameterKnob& stutterKnob() { return knobBoundTo ("rate"); }
    ParameterKnob& refreshKnob() { return knobBoundTo ("refresh"); }
    ParameterKnob& gateKnob() { return knobBoundTo ("gate"); }
    ParameterKnob& smoothKnob() { return knobBoundTo ("smooth"); }
    ParameterKnob& filterKnob() { return knobBoundTo ("filter"); }
    ParameterKnob& widthKnob() { return knobBoundTo ("width"); }
    ParameterKnob& mixKnob() { return knobBoundTo ("mix"); }
    ParameterKnob& inputKnob() { return knobBoundTo ("input"); }
    ParameterKnob& outputKnob() { return knobBoundTo ("output"); }
    ParameterKnob& freeTimeKnob() { return knobBoundTo ("freeTime"); }

    // The knob of an effect slot's amount; none for the retired slots.
    ParameterKnob* effectKnob (int slot) { return knobFor (ParameterIDs::effectAmount[slot]); }

    // The knob whose FOLLOW button opens a Follow target, if one does.
    ParameterKnob* followKnob (int target)
    {
        const auto& table = editorKnobs();

        for (size_t i = 0; i < table.size(); ++i)
            if (table[i].followTarget == target)
                return e.knobs[i].get();

        return nullptr;
    }

    juce::Rectangle<int> headerArea() const { return e.headerArea; }
    juce::Rectangle<int> bodyArea() const { return e.bodyArea; }
    juce::Rectangle<int> effectsPanelArea() const { return e.effectsPanelArea; }
    juce::Rectangle<int> waveformPanelArea() const { return e.waveformPanelArea; }
    LevelMeter& inputMeter() { return e.inputMeter; }
    LevelMeter& outputMeter() { return e.outputMeter; }
    juce::Rectangle<int> inputMeterArea() const { return e.inputMeter.getBounds(); }
    juce::Rectangle<int> outputMeterArea() const { return e.outputMeter.getBounds(); }
    juce::Rectangle<int> effectCell (int i) const { return e.effectCells[(size_t) i]; }

    // The refresh timer's interval (0 once stopped); tests that drive tick()
    // themselves stop it so that a tick of its own cannot land mid-test.
    int refreshTimerInterval() const { return e.getTimerInterval(); }
    void stopRefreshTimer() { e.stopTimer(); }
    void startRefreshTimer() { e.startTimer (OvrexAudioProcessorEditor::refreshIntervalMs); }

    int effectPage() const { return e.effectPage; }
    int modeCache() const { return e.modeCache; }
    int lastComboIndex() const { return e.lastComboIndex; }
    const juce::String& lastUserId() const { return e.lastUserId; }
    size_t openCallOuts() const { return e.callOuts.size(); }
    std::vector<std::unique_ptr<juce::AlertWindow>>& presetAlerts() { return e.presetAlerts; }

    juce::Image& backgroundTextureImage() { return e.backgroundTexture.image; }
    juce::StringArray renderCacheKeys() const { return e.editorLookAndFeel.renderCache.getKeys(); }

    // The Follow popup's opening step, for targets that have no FOLLOW button.
    void showFollowSettings (ParameterKnob& knob, int target) { e.showFollowSettings (knob, target); }

    // One tick of the display refresh, as the timer runs it.
    void tick() { e.timerCallback(); }
    bool timerRunning() const { return e.isTimerRunning(); }
};

} // namespace ovrex

#pragma once

#include "editor/OvrexAudioProcessorEditor.h"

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
    FavouritePresetComboBox& presetBox() { return e.presetBox; }
    juce::TextButton& previousPresetButton() { return e.previousPresetButton; }
    juce::TextButton& nextPresetButton() { return e.nextPresetButton; }
    juce::ToggleButton& favouriteButton() { return e.favouriteButton; }
    juce::TextButton& saveButton() { return e.saveButton; }
    juce::ToggleButton& powerButton() { return e.powerButton; }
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

    ParameterKnob& stutterKnob() { return e.stutterKnob; }
    ParameterKnob& refreshKnob() { return e.refreshKnob; }
    ParameterKnob& gateKnob() { return e.gateKnob; }
    ParameterKnob& smoothKnob() { return e.smoothKnob; }
    ParameterKnob& filterKnob() { return e.filterKnob; }
    ParameterKnob& widthKnob() { return e.widthKnob; }
    ParameterKnob& mixKnob() { return e.mixKnob; }
    ParameterKnob& inputKnob() { return e.inputKnob; }
    ParameterKnob& outputKnob() { return e.outputKnob; }
    ParameterKnob& freeTimeKnob() { return e.freeTimeKnob; }
    ParameterKnob* effectKnob (int slot) { return e.effectKnobs[(size_t) slot].get(); }
    ParameterKnob* followKnob (int target) { return e.followKnobs[(size_t) target]; }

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

#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace ovrex
{

// The Auto Stutter popup: the FROM and TO lengths that Auto Stutter steps
// between once per bar, the movement (restart at FROM or turn back) and
// grid sync (follow the host's bars, or count bars from the first input),
// all bound live to their parameters; there is no apply step. The status
// beside GRID SYNC names what the switch currently does.
class AutoStutterSettingsPanel : public juce::Component
{
public:
    explicit AutoStutterSettingsPanel (juce::AudioProcessorValueTreeState& state);
    ~AutoStutterSettingsPanel() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    juce::Label titleLabel;
    juce::Label subtitleLabel;
    juce::Label fromCaption;
    juce::Label toCaption;
    juce::Label movementCaption;
    juce::Label gridSyncStatus;
    juce::ComboBox fromChoice;
    juce::ComboBox toChoice;
    juce::ComboBox movementChoice;
    juce::TextButton gridSyncButton;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> fromAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> toAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> movementAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> gridSyncAttachment;

private:
    void setUpLengthChoice (juce::ComboBox& box, const juce::String& tooltip);
    void setUpGridSync (juce::AudioProcessorValueTreeState& state);
    void showGridSyncStatus();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AutoStutterSettingsPanel)
};

} // namespace ovrex

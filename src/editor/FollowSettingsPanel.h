#pragma once

#include "core/ParameterIDs.h"
#include "editor/AdvancedSettingsPanel.h"
#include "look/SmoothRenderCache.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace ovrex
{

// The Follow popup of one target: an ON/OFF switch, the source (once per
// Stutter repeat or per Refresh cycle), the movement (one way or there and
// back) and the FROM and TO values, all bound live to the target's five
// Follow parameters; there is no apply step. The FROM and TO rows are an
// AdvancedSettingsPanel in its range layout. A held target (GATE) offers
// only the Refresh source.
class FollowSettingsPanel : public juce::Component
{
public:
    FollowSettingsPanel (juce::AudioProcessorValueTreeState& state, FollowEffect followTarget);
    ~FollowSettingsPanel() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // What the hint under the range says for a target.
    static juce::String hintFor (FollowEffect followTarget);

    juce::Label titleLabel;
    juce::Label followCaption;
    juce::Label movementCaption;
    juce::Label hintLabel;
    juce::ComboBox sourceChoice;
    juce::ComboBox movementChoice;
    juce::TextButton enabledButton;
    SmoothRenderCache renderCache { 2 * 1024 * 1024, juce::Graphics::highResamplingQuality };
    std::unique_ptr<AdvancedSettingsPanel> rangePanel;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> sourceAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> movementAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> enabledAttachment;

private:
    void setUpLabels (FollowEffect followTarget);
    void setUpChoices (bool held);
    void setUpSwitch();
    void setUpRange (juce::AudioProcessorValueTreeState& state, FollowEffect followTarget);
    static void drawPaper (juce::Graphics& g, int w, int h);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FollowSettingsPanel)
};

} // namespace ovrex

/*
 * Provides a minimal audio processor whose parameters come from a layout supplied by the caller.
 * Building the state registers the parameters with this processor, after which tests reach them
 * through parameter or the public state. The remaining overrides satisfy the base class with empty
 * or neutral answers.
 */
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace ovrex::test
{

// A processor that does nothing but hold a parameter tree of the given
// layout, for tests of what binds to parameters (watchers, controls)
// without the whole plug-in processor.
class ParameterTreeHost : public juce::AudioProcessor
{
public:
    // The layout is moved into the state, which takes over its parameters. The null argument means
    // no undo manager, so changes are not recorded for undo.
    explicit ParameterTreeHost (juce::AudioProcessorValueTreeState::ParameterLayout layout,
                                const juce::Identifier& stateType = "OvrexState")
        : state (*this, nullptr, stateType, std::move (layout))
    {
    }

    // The id must exist in the layout, because the looked-up pointer is dereferenced without a
    // test.
    juce::RangedAudioParameter& parameter (const juce::String& id) { return *state.getParameter (id); }

    const juce::String getName() const override { return {}; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    juce::AudioProcessorValueTreeState state;
};

} // namespace ovrex::test

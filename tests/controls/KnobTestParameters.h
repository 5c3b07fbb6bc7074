#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace ovrex::test
{

// A tiny processor whose parameter tree holds the ranges the knob tests
// need: a 0..500 ms time in 0.1 steps, a slope-like and a stages-like choice.
class KnobTestParameters : public juce::AudioProcessor
{
public:
    static constexpr const char* time = "time";
    static constexpr const char* slope = "slope";
    static constexpr const char* stages = "stages";

    KnobTestParameters() : state (*this, nullptr, "KnobTest", layout()) {}

    juce::RangedAudioParameter& parameter (const char* id) { return *state.getParameter (id); }

    const juce::String getName() const override { return "KnobTest"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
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

private:
    static juce::AudioProcessorValueTreeState::ParameterLayout layout()
    {
        juce::AudioProcessorValueTreeState::ParameterLayout l;
        l.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { time, 1 }, "Time",
                                                            juce::NormalisableRange<float> (0.0f, 500.0f, 0.1f), 20.0f));
        l.add (std::make_unique<juce::AudioParameterChoice> (
            juce::ParameterID { slope, 1 }, "Slope",
            juce::StringArray { "6 dB/oct", "12 dB/oct", "18 dB/oct", "24 dB/oct" }, 0));
        l.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { stages, 1 }, "Stages",
                                                             juce::StringArray { "2", "4", "6", "8" }, 1));
        return l;
    }
};

} // namespace ovrex::test

#pragma once

#include "controls/ParameterKnob.h"
#include "support/ParameterTreeHost.h"

#include <memory>

namespace ovrex::test
{

// A knob's options with a caption, unit, default and, when asked, a local MIX knob.
inline KnobOptions knobOptions (const juce::String& caption, const juce::String& suffix, double defaultValue,
                                bool localMix = false, double defaultLocalMix = 100.0)
{
    KnobOptions o;
    o.caption = caption;
    o.suffix = suffix;
    o.defaultValue = defaultValue;
    o.localMix = localMix;
    o.defaultLocalMix = defaultLocalMix;
    return o;
}

// The ranges the knob tests need: a 0..500 ms time in 0.1 steps, and a
// slope-like and a stages-like choice.
struct KnobTestParameters : ParameterTreeHost
{
    static constexpr const char* time = "time";
    static constexpr const char* slope = "slope";
    static constexpr const char* stages = "stages";

    KnobTestParameters() : ParameterTreeHost (layout(), "KnobTest") {}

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

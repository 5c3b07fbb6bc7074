#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace ovrex
{

// Factory and user presets of one processor.
class PresetManager
{
public:
    PresetManager (juce::AudioProcessorValueTreeState& state, juce::File userPresetFolder);

    const juce::File& getUserPresetFolder() const noexcept { return userPresetFolder; }

private:
    juce::AudioProcessorValueTreeState& parameterState;
    juce::File userPresetFolder;
};

} // namespace ovrex

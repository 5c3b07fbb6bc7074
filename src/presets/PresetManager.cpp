#include "presets/PresetManager.h"

namespace ovrex
{

PresetManager::PresetManager (juce::AudioProcessorValueTreeState& state, juce::File folder)
    : parameterState (state), userPresetFolder (std::move (folder))
{
}

} // namespace ovrex

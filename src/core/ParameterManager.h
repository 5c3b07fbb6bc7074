#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace ovrex
{

// Stateless service: builds the parameter layout (and, later, migrates
// saved states). Everything is static.
class ParameterManager
{
public:
    ParameterManager() = delete;

    // The 150 host parameters in their fixed order.
    static juce::AudioProcessorValueTreeState::ParameterLayout createLayout();
};

} // namespace ovrex

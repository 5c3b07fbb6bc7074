#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace ovrex::test
{

// Whatever a host or a state did to the parameters, each must still hold a
// finite plain value within its range (what the audio thread reads) and a
// finite normalised value. Gives a description of the first one that does
// not, or an empty string.
juce::String describeParameterOutOfRange (juce::AudioProcessor& processor,
                                          juce::AudioProcessorValueTreeState& state);

} // namespace ovrex::test

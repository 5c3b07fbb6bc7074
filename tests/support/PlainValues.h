#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace ovrex::test
{

// A parameter's value in its own units, read and written as the editor does.
inline float plainValue (const juce::RangedAudioParameter& parameter)
{
    return parameter.convertFrom0to1 (parameter.getValue());
}

inline void setPlainValue (juce::RangedAudioParameter& parameter, float value)
{
    parameter.setValueNotifyingHost (parameter.convertTo0to1 (value));
}

} // namespace ovrex::test

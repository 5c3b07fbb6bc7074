#pragma once

#include "presets/PresetManager.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace ovrex
{

// Loads a user preset file back into the parameters, for the editor's preset
// navigation. The file is read through the guarded reader and migrated like a
// saved state, so files written by older versions load as they sounded.
// Message thread only.
class UserPresetLoader
{
public:
    UserPresetLoader() = delete;

    static constexpr const char* failureMessage = "The user preset could not be opened.";
    // The title of the message box that shows the failure.
    static constexpr const char* failureTitle = "Preset could not be loaded";

    // Writes the preset with this id to the parameters (host-notifying, no
    // change gestures) and selects it. Fails with failureMessage, changing no
    // parameter and no selection, when the id is invalid or the file is
    // missing, unreadable or not a user preset.
    static juce::Result load (juce::AudioProcessorValueTreeState& state, const PresetManager& presets,
                              const juce::String& id);
};

} // namespace ovrex

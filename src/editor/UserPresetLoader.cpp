#include "editor/UserPresetLoader.h"

#include "core/AutoStutterTimingMode.h"
#include "core/ParameterManager.h"
#include "presets/UserPresetFileReader.h"

namespace ovrex
{

namespace
{
    // Older files lack parameters that came later; these take the values
    // that keep such a preset sounding as it did, before the file's own.
    void writeDefaultsOfLaterParameters (juce::AudioProcessorValueTreeState& state, const juce::ValueTree& preset)
    {
        if (! ParameterManager::hasParameterChild (preset, "autoStutterGridSync"))
            ParameterManager::writePlainValue (state, "autoStutterGridSync", 1.0f);

        if (! ParameterManager::hasParameterChild (preset, "extendLoop"))
            ParameterManager::writePlainValue (state, "extendLoop", 0.0f);

        if (! ParameterManager::hasParameterChild (preset, "autoStutterEnabled"))
        {
            ParameterManager::writePlainValue (state, "autoStutterEnabled", 0.0f);
            ParameterManager::writePlainValue (state, "autoStutterFrom", 1.0f); // 1/4
            ParameterManager::writePlainValue (state, "autoStutterTo", 3.0f);   // 1/16
            ParameterManager::writePlainValue (state, "autoStutterTriplet", 0.0f);
            ParameterManager::writePlainValue (state, "autoStutterDotted", 0.0f);
        }
    }
} // namespace

juce::Result UserPresetLoader::load (juce::AudioProcessorValueTreeState& state, const PresetManager& presets,
                                     const juce::String& id)
{
    const auto xml = UserPresetFileReader::readPreset (presets.fileForUserPreset (id));

    if (xml == nullptr)
        return juce::Result::fail (failureMessage);

    auto preset = ParameterManager::treeFromXml (*xml);
    ParameterManager::removeRetiredEffectState (preset);
    ParameterManager::initialiseMissingFollowState (preset);
    ParameterManager::initialiseMissingAutoMovementState (preset);
    AutoStutterTimingMode::normaliseState (preset, TempoDivisionCalculator::tripletMode);

    writeDefaultsOfLaterParameters (state, preset);

    // Every child with a parameter's id, whatever its type; a value that
    // reads as no number leaves its parameter as it was.
    for (const auto& child : preset)
        ParameterManager::writePlainValue (state, child["id"].toString(),
                                           static_cast<float> (static_cast<double> (child["value"])));

    state.state.setProperty ("selectedPreset", -1, nullptr);
    state.state.setProperty ("selectedUserPreset", id, nullptr);
    return juce::Result::ok();
}

} // namespace ovrex

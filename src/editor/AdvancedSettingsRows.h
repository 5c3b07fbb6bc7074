#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace ovrex
{

// What one advanced-settings card shows: its caption and six parallel
// lists, entry i describing row i (the parameter the row's knob binds, the
// knob's caption, the unit suffix of its value text, its default, its
// decimals and, on choice rows, the choice labels its suggestions offer).
// Cards without choice rows carry no choice lists at all.
struct AdvancedSettingsRows
{
    juce::String caption;
    std::vector<const char*> parameterIds;
    std::vector<juce::String> labels;
    std::vector<juce::String> suffixes;
    std::vector<double> defaults;
    std::vector<int> decimals;
    std::vector<juce::StringArray> choices;
};

// The ten gear cards, in the order the editor gives them to its knobs:
// GATE, FADE, FILTER, DISTORT, VIBRATO, TREMOLO, FLANGER, PHASER, DELAY, REVERB.
const std::vector<AdvancedSettingsRows>& gearSettingsRows();

// The gear card of the knob with this caption, or null.
const AdvancedSettingsRows* findGearSettingsRows (const juce::String& caption);

} // namespace ovrex

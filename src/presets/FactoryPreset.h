#pragma once

#include "core/FollowTargetSettings.h"
#include "core/ParameterIDs.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>

namespace ovrex
{

// The factory preset "Clean" in the table of factory presets: listed first,
// stepped to first, and never a favourite.
constexpr int cleanPresetIndex = 50;

constexpr int coreValueCount = 14;

// The parameters behind FactoryPreset::coreValues, in index order.
inline constexpr const char* coreValueIds[coreValueCount] = {
    "freeTime", "gate", "gateMix", "smooth", "smoothMix", "filter", "filterMix",
    "width", "widthMix", "mix", "input", "output", "sliceFadeIn", "sliceFadeOut"
};

// One factory preset: a value, in the parameter's own plain unit, for every
// parameter that a factory preset controls. Choices hold their index and
// switches off/on; the advanced block holds its choices and switches as
// 0, 1, 2, ... The presets' base values come from the preset table, not
// from here.
struct FactoryPreset
{
    juce::String name;
    bool power {};
    bool freeze {};
    bool reverse {};
    bool extendLoop {};
    bool autoStutterEnabled {};
    int32_t autoStutterFrom {};
    int32_t autoStutterTo {};
    bool autoStutterTriplet {};
    bool autoStutterDotted {};
    bool autoStutterGridSync {};
    int32_t autoStutterMovement {};
    std::array<FollowTargetSettings, followTargetCount> follow {}; // indexed by FollowEffect
    int32_t rate {};
    int32_t refresh {};
    int32_t mode {};
    std::array<float, coreValueCount> coreValues {};             // coreValueIds order
    std::array<float, effectSlotCount> effectAmounts {};         // ParameterIDs::effectAmount order
    std::array<float, effectSlotCount> effectMixes {};           // ParameterIDs::effectMix order
    std::array<float, advancedParameterCount> advancedValues {}; // ParameterIDs::advancedDefaults order
};

} // namespace ovrex

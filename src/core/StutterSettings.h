#pragma once

#include "core/EffectsRackSettings.h"
#include "core/FollowTargetSettings.h"
#include "core/ParameterIDs.h"
#include "engine/TempoDivisionCalculator.h"

#include <array>
#include <cstdint>

namespace ovrex
{

// Every parameter the engine uses, frozen once per block in the engine's
// own units, so the engine sees one consistent set per block or segment.
struct StutterSettings
{
    bool power = true;
    bool freeze = false;
    bool reverse = false;
    bool extendLoop = false;
    // The parameters' indices as they are (values outside the enums' range
    // are possible and read the nearest end).
    TempoDivisionCalculator::Rate rate = TempoDivisionCalculator::sixteenth;
    TempoDivisionCalculator::Rate refresh = TempoDivisionCalculator::quarter; // a half to a thirty-second
    TempoDivisionCalculator::Mode mode = TempoDivisionCalculator::straightMode;
    float freeTime = 250.0f; // ms
    float gate = 1.0f;
    float gateMix = 1.0f;
    float gateAttack = 0.0f;  // ms
    float gateRelease = 0.0f; // ms
    float smooth = 10.0f;     // ms
    float smoothMix = 1.0f;
    float filter = 0.0f; // -1 low-pass .. +1 high-pass
    float filterMix = 1.0f;
    float lowPassResonance = 0.0f;
    int32_t lowPassSlope = 0;
    float highPassResonance = 0.0f;
    int32_t highPassSlope = 0;
    float width = 1.0f;
    float widthMix = 1.0f;
    float mix = 0.5f;
    float output = -1.0f; // dB
    float sliceFadeIn = 0.0f;  // ms
    float sliceFadeOut = 0.0f; // ms
    EffectsRackSettings effects;
    std::array<FollowTargetSettings, followTargetCount> follow {};
};

} // namespace ovrex

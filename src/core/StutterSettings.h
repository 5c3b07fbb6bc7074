#pragma once

#include "core/EffectsRackSettings.h"
#include "core/FollowTargetSettings.h"
#include "core/ParameterIDs.h"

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
    int32_t rate = 3;    // 0 = 1/2 .. 5 = 1/64
    int32_t refresh = 1; // 0 = 1/2 .. 4 = 1/32
    int32_t mode = 0;    // 0 straight, 1 triplet, 2 dotted, 3 free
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

#pragma once

#include "core/ParameterIDs.h"

#include <array>
#include <cstdint>

namespace ovrex
{

// The effect chain's parameters for one block. Amounts keep their
// parameters' units (%, Hz, ms); mixes are fractions. Retired slots stay 0.
struct EffectsRackSettings
{
    std::array<float, effectSlotCount> amounts {};
    std::array<float, effectSlotCount> mixes {};
    float fadeCurve = 0.0f;
    float distortTone = 50.0f;
    float vibratoDepth = 100.0f;
    float tremoloDepth = 100.0f;
    float flangerRate = 100.0f;
    float flangerFeedback = 100.0f;
    float phaserRate = 100.0f;
    int32_t phaserStages = 4;
    float delayFeedback = 33.0f;
    bool delayPingPong = false;
    float reverbPreDelay = 0.0f;
    float reverbDiffusion = 50.0f;
};

} // namespace ovrex

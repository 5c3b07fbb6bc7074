#pragma once

#include "engine/KeyedCache.h"

namespace ovrex
{

class EffectClock;

// Holds samples for 1 to 32 samples on a grid aligned to the effect clock
// (the bar on a playing host) and darkens the held signal with a low-pass.
class LoFiEffect
{
public:
    void prepare (double sampleRate) noexcept;
    void reset() noexcept;

    // amount: 0..1; phase: the effect clock's phase for this sample.
    void process (float& left, float& right, float amount, float mix, const EffectClock& clock, double phase) noexcept;

private:
    struct Setting
    {
        int hold = 1;
        float lowPass = 0.0f;
    };

    double sampleRate = 44100.0;
    float held[2] {};
    float lowPass[2] {};
    int holdIndex = -1;
    KeyedCache<Setting> setting;
};

} // namespace ovrex

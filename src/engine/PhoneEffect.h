#pragma once

#include "engine/KeyedCache.h"

namespace ovrex
{

// Squeezes the repeats into a narrow, driven telephone band: two high-pass
// and two low-pass one-pole stages, the side signal narrowed, then tanh drive.
class PhoneEffect
{
public:
    void prepare (double sampleRate) noexcept;
    void reset() noexcept;

    // amount: 0..1; mix: the slot's mix (above 1e-5, the caller skips it otherwise).
    void process (float& left, float& right, float amount, float mix) noexcept;

private:
    struct Coefficients
    {
        float highPass = 0.0f;
        float lowPass = 0.0f;
        float drive = 0.0f;
        float driveTanh = 1.0f; // tanh(drive)
        float sideGain = 0.0f;
    };

    struct ChannelState
    {
        float highPass1 = 0.0f;
        float highPass2 = 0.0f;
        float lowPass1 = 0.0f;
        float lowPass2 = 0.0f;
    };

    float band (ChannelState& state, float x, const Coefficients& c) noexcept;

    double sampleRate = 44100.0;
    ChannelState states[2];
    KeyedCache<Coefficients> coefficients;
};

} // namespace ovrex

#pragma once

#include "engine/EngineMath.h"
#include "engine/KeyedCache.h"

#include <cmath>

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

inline float PhoneEffect::band (ChannelState& s, float x, const Coefficients& c) noexcept
{
    s.highPass1 += c.highPass * (x - s.highPass1);
    const float h1 = x - s.highPass1;
    s.highPass2 += c.highPass * (h1 - s.highPass2);
    const float h2 = h1 - s.highPass2;
    s.lowPass1 += c.lowPass * (h2 - s.lowPass1);
    s.lowPass2 += c.lowPass * (s.lowPass1 - s.lowPass2);
    return s.lowPass2;
}

// Inline, with its helpers above: the chain runs it on every sample.
inline void PhoneEffect::process (float& left, float& right, float amount, float mix) noexcept
{
    const auto& c = coefficients.get (amount, [this] (float a)
    {
        Coefficients k;
        k.highPass = onePoleCoefficient (260.0f + 280.0f * a, sampleRate);
        k.lowPass = onePoleCoefficient (4200.0f - 1700.0f * a, sampleRate);
        k.drive = 1.7f + 4.3f * a;
        k.driveTanh = std::tanh (k.drive);
        k.sideGain = (1.0f - a) * 0.16f;
        return k;
    });

    float bandLeft = band (states[0], left, c);
    float bandRight = band (states[1], right, c);

    const float mid = (bandLeft + bandRight) * 0.5f;
    bandLeft = mid + (bandLeft - mid) * c.sideGain;
    bandRight = mid + (bandRight - mid) * c.sideGain;

    const float driveIn = 1.35f * c.drive;
    left = blend (left, std::tanh (driveIn * bandLeft) / c.driveTanh, mix);
    right = blend (right, std::tanh (driveIn * bandRight) / c.driveTanh, mix);
}

} // namespace ovrex

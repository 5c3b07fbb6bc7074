#include "engine/PhoneEffect.h"

#include "engine/EngineMath.h"

#include <cmath>

namespace ovrex
{

void PhoneEffect::prepare (double rate) noexcept
{
    sampleRate = rate;
    coefficients.invalidate();
}

void PhoneEffect::reset() noexcept
{
    states[0] = {};
    states[1] = {};
}

float PhoneEffect::band (ChannelState& s, float x, const Coefficients& c) noexcept
{
    s.highPass1 += c.highPass * (x - s.highPass1);
    const float h1 = x - s.highPass1;
    s.highPass2 += c.highPass * (h1 - s.highPass2);
    const float h2 = h1 - s.highPass2;
    s.lowPass1 += c.lowPass * (h2 - s.lowPass1);
    s.lowPass2 += c.lowPass * (s.lowPass1 - s.lowPass2);
    return s.lowPass2;
}

void PhoneEffect::process (float& left, float& right, float amount, float mix) noexcept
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

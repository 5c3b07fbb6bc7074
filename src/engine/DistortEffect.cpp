#include "engine/DistortEffect.h"

#include "engine/EngineMath.h"

#include <algorithm>
#include <cmath>

namespace ovrex
{

namespace
{
    float coefficientForTime (double seconds, double sampleRate) noexcept
    {
        return (float) (1.0 - std::exp (-1.0 / (seconds * sampleRate)));
    }
} // namespace

void DistortEffect::prepare (double rate) noexcept
{
    sampleRate = rate;
    powerCoefficient = coefficientForTime (0.025, sampleRate);
    fallCoefficient = coefficientForTime (0.005, sampleRate);
    riseCoefficient = coefficientForTime (0.025, sampleRate);
    toneCoefficient = std::exp (-2.0f * juce::MathConstants<float>::pi
                                * std::min (0.45f * (float) sampleRate, 3200.0f) / (float) sampleRate);
    toneStep = 1.0f - toneCoefficient;
    shape.invalidate();
    tone.invalidate();
}

DistortEffect::Shape DistortEffect::shapeFor (float a) noexcept
{
    // D = 10^(2.4 a) and D^-0.064 = 10^(-0.1536 a), both by one float fast
    // exp (within a few float roundings of the library's pow): Follow moves
    // the amount on every sample, and the shaping keeps double precision.
    constexpr float ln10 = 2.30258509f;
    float powers[2];
    fast::expPair (2.4f * ln10 * a, -0.064f * 2.4f * ln10 * a, powers);
    Shape k;
    k.drive = powers[0];
    const double hardness = 0.85 * smoothstep (a);
    k.hardness = hardnessTerms (hardness);
    k.makeup = powers[1] / (1.5 - 0.5 * hardness);
    k.fadeIn = smoothstep (std::min (20.0f * a, 1.0f));
    return k;
}

void DistortEffect::reset() noexcept
{
    toneState[0] = toneState[1] = 0.0f;
    previousInput[0] = previousInput[1] = 0.0f;
    inputPower = outputPower = 0.0;
    compensation = 1.0f;
    initialised = false;
}

} // namespace ovrex

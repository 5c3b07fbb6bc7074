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
    // D = 10^(2.4 a) and D^-0.064 = 10^(-0.1536 a), by the fast exp (a few
    // double roundings from the library's pow).
    constexpr double ln10 = 2.302585092994046;
    Shape k;
    k.drive = fast::exp (2.4 * ln10 * a);
    const double hardness = 0.85 * smoothstep (a);
    k.hardness = hardnessTerms (hardness);
    k.makeup = fast::exp (-0.064 * 2.4 * ln10 * a) / (1.5 - 0.5 * hardness);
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

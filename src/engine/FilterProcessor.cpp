#include "engine/FilterProcessor.h"

#include "core/JuceCompat.h"

#include <algorithm>
#include <cmath>

namespace ovrex
{

namespace
{
    constexpr float twoPi = 6.283185307179586f;
    constexpr float resonanceGain = 1.35f;

    // Linear crossfade between neighbouring stage outputs: sigma 0 is the
    // first stage, 3 the last, fractions blend the effective order.
    float blendStages (const float (&stages)[FilterProcessor::stageCount], float sigma) noexcept
    {
        const int k = (int) std::floor (sigma);
        const int next = std::min (k, 2) + 1;
        return stages[k] + (sigma - (float) k) * (stages[next] - stages[k]);
    }
} // namespace

void FilterProcessor::prepare (double engineSampleRate)
{
    sampleRate = std::max (engineSampleRate, 1.0);

    const struct { Ramp* ramp; double seconds; } ramps[] = {
        { &position, 0.035 }, { &lowPassResonance, 0.025 }, { &highPassResonance, 0.025 },
        { &lowPassSlope, 0.040 }, { &highPassSlope, 0.040 },
    };

    for (const auto& r : ramps)
    {
        r.ramp->reset (sampleRate, r.seconds);
        r.ramp->setCurrentAndTargetValue (0.0f);
    }

    lowPassState.fill (0.0f);
    highPassState.fill (0.0f);
    lowPassCoefficient = poleCoefficient (20000.0f);
    highPassCoefficient = poleCoefficient (20.0f);
    coefficientCountdown = 0;
    effectivePosition = 0.0f;
}

void FilterProcessor::reset() noexcept
{
    lowPassState.fill (0.0f);
    highPassState.fill (0.0f);
    coefficientCountdown = 0;
    effectivePosition = position.getCurrentValue();
}

void FilterProcessor::setTarget (float newPosition, float newLowPassResonance, int newLowPassSlope,
                                 float newHighPassResonance, int newHighPassSlope) noexcept
{
    setRampTarget (position, std::clamp (newPosition, -1.0f, 1.0f));
    setRampTarget (lowPassResonance, std::clamp (newLowPassResonance, 0.0f, 1.0f));
    setRampTarget (highPassResonance, std::clamp (newHighPassResonance, 0.0f, 1.0f));
    setRampTarget (lowPassSlope, (float) std::clamp (newLowPassSlope, 0, 3));
    setRampTarget (highPassSlope, (float) std::clamp (newHighPassSlope, 0, 3));
}

float FilterProcessor::poleCoefficient (float frequency) const noexcept
{
    return std::exp (-twoPi * frequency / (float) sampleRate);
}

void FilterProcessor::updateCoefficients (float p) noexcept
{
    const float lpAmount = std::max (-p, 0.0f);
    const float hpAmount = std::max (p, 0.0f);
    lowPassCoefficient = poleCoefficient (20000.0f * std::pow (0.02f, lpAmount));
    highPassCoefficient = poleCoefficient (20.0f * std::pow (200.0f, hpAmount));
}

void FilterProcessor::processFrame (float& left, float& right, float followValue, float followDepth) noexcept
{
    float p = position.getNextValue();
    if (std::abs (followValue) <= 1.0f)
        p += (followValue - p) * followDepth;
    effectivePosition = p;

    lowPassResonance.getNextValue();
    highPassResonance.getNextValue();
    lowPassSlope.getNextValue();
    highPassSlope.getNextValue();

    // Coefficients follow the position in steps of 16 samples; powf and
    // expf stay off the per-sample path.
    if (coefficientCountdown-- <= 1)
    {
        updateCoefficients (p);
        coefficientCountdown = coefficientInterval;
    }

    left = processChannel (left, 0);
    right = processChannel (right, 1);
}

float FilterProcessor::processChannel (float x, int channel) noexcept
{
    const float a = lowPassCoefficient;
    const float b = highPassCoefficient;
    const float p = effectivePosition;

    float y[stageCount];
    float in = x;
    for (int k = 0; k < stageCount; ++k)
    {
        float& s = lowPassState[(size_t) (k * 2 + channel)];
        s = (1.0f - a) * in + a * s;
        y[k] = s;
        in = s;
    }

    const float lpAmount = std::max (-p, 0.0f);
    float lp = blendStages (y, std::clamp (lowPassSlope.getCurrentValue() * lpAmount, 0.0f, 3.0f));
    lp += (y[0] - y[1]) * lowPassResonance.getCurrentValue() * lpAmount * resonanceGain;

    float h[stageCount];
    in = lp;
    for (int k = 0; k < stageCount; ++k)
    {
        float& t = highPassState[(size_t) (k * 2 + channel)];
        t = (1.0f - b) * in + b * t;
        h[k] = in - t;
        in = h[k];
    }

    const float hpAmount = std::max (p, 0.0f);
    float hp = blendStages (h, std::clamp (highPassSlope.getCurrentValue() * hpAmount, 0.0f, 3.0f));
    hp += (h[0] - h[1]) * highPassResonance.getCurrentValue() * hpAmount * resonanceGain;

    return std::clamp (hp, -2.0f, 2.0f);
}

} // namespace ovrex

#include "engine/FilterProcessor.h"

#include "core/JuceCompat.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace ovrex
{

namespace
{
    constexpr float twoPi = 6.283185307179586f;
    constexpr float resonanceGain = 1.35f;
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
    termsValid = false;
}

void FilterProcessor::reset() noexcept
{
    lowPassState.fill (0.0f);
    highPassState.fill (0.0f);
    coefficientCountdown = 0;
    effectivePosition = position.getCurrentValue();
    termsValid = false;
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

FilterProcessor::StageBlend FilterProcessor::blendFor (float slope, float amount) noexcept
{
    // Linear crossfade between neighbouring stage outputs: sigma 0 is the
    // first stage, 3 the last, fractions blend the effective order. Sigma
    // is never negative, so truncation is its floor.
    const float sigma = std::clamp (slope * amount, 0.0f, 3.0f);
    StageBlend blend;
    blend.stage = (int) sigma;
    blend.next = std::min (blend.stage, 2) + 1;
    blend.fraction = sigma - (float) blend.stage;
    return blend;
}

void FilterProcessor::processFrame (float& left, float& right, float followValue, float followDepth) noexcept
{
    float p = position.getNextValue();
    if (std::abs (followValue) <= 1.0f)
        p += (followValue - p) * followDepth;
    effectivePosition = p;

    // The frame's terms are kept while nothing they are made of moves: the
    // position (to the bit, signed zeros differ), the resonance and slope
    // ramps and the coefficients.
    bool changed = ! termsValid || ! sameBits (p, termsPosition);

    for (auto* ramp : { &lowPassResonance, &highPassResonance, &lowPassSlope, &highPassSlope })
    {
        if (ramp->isSmoothing())
        {
            ramp->getNextValue();
            changed = true;
        }
    }

    // Coefficients follow the position in steps of 16 samples; powf and
    // expf stay off the per-sample path.
    if (coefficientCountdown-- <= 1)
    {
        updateCoefficients (p);
        coefficientCountdown = coefficientInterval;
        changed = true;
    }

    if (changed)
        updateTerms (p);

    left = processChannel (left, 0, terms);
    right = processChannel (right, 1, terms);
}

bool FilterProcessor::sameBits (float a, float b) noexcept
{
    uint32_t x, y;
    std::memcpy (&x, &a, sizeof (x));
    std::memcpy (&y, &b, sizeof (y));
    return x == y;
}

void FilterProcessor::updateTerms (float p) noexcept
{
    // What both channels share.
    terms.a = lowPassCoefficient;
    terms.b = highPassCoefficient;
    terms.oneMinusA = 1.0f - terms.a;
    terms.oneMinusB = 1.0f - terms.b;
    terms.lpAmount = std::max (-p, 0.0f);
    terms.hpAmount = std::max (p, 0.0f);
    terms.lpResonance = lowPassResonance.getCurrentValue();
    terms.hpResonance = highPassResonance.getCurrentValue();
    terms.lpBlend = blendFor (lowPassSlope.getCurrentValue(), terms.lpAmount);
    terms.hpBlend = blendFor (highPassSlope.getCurrentValue(), terms.hpAmount);
    termsPosition = p;
    termsValid = true;
}

float FilterProcessor::processChannel (float x, int channel, const FrameTerms& t) noexcept
{
    float y[stageCount];
    float in = x;
    for (int k = 0; k < stageCount; ++k)
    {
        float& s = lowPassState[(size_t) (k * 2 + channel)];
        s = t.oneMinusA * in + t.a * s;
        y[k] = s;
        in = s;
    }

    float lp = y[t.lpBlend.stage] + t.lpBlend.fraction * (y[t.lpBlend.next] - y[t.lpBlend.stage]);
    lp += (y[0] - y[1]) * t.lpResonance * t.lpAmount * resonanceGain;

    float h[stageCount];
    in = lp;
    for (int k = 0; k < stageCount; ++k)
    {
        float& state = highPassState[(size_t) (k * 2 + channel)];
        state = t.oneMinusB * in + t.b * state;
        h[k] = in - state;
        in = h[k];
    }

    float hp = h[t.hpBlend.stage] + t.hpBlend.fraction * (h[t.hpBlend.next] - h[t.hpBlend.stage]);
    hp += (h[0] - h[1]) * t.hpResonance * t.hpAmount * resonanceGain;

    return std::clamp (hp, -2.0f, 2.0f);
}

} // namespace ovrex

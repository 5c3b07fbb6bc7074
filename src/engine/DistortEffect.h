#pragma once

#include "engine/EngineMath.h"
#include "engine/KeyedCache.h"

#include <algorithm>
#include <cmath>

namespace ovrex
{

// A blend of a cubic soft clipper and a hard clipper with first-order
// antiderivative anti-aliasing, a tone tilt around 3.2 kHz and a level
// compensation that keeps the output near the input's loudness.
class DistortEffect
{
public:
    void prepare (double sampleRate) noexcept;
    void reset() noexcept;

    // What the distortion runs with on one sample.
    struct Settings
    {
        float amount = 0.0f;      // 0..1
        float tonePercent = 0.0f; // the distortTone ramp
        float mix = 0.0f;         // the slot's mix
    };

    // Runs every sample of the chain, so its level trackers never go stale.
    void process (float& left, float& right, const Settings& settings) noexcept;

    // process on count samples, amounts[i] the amount of sample i, with the
    // same results: the powers of a moving amount are worked out four
    // samples at a time.
    void processRun (float* left, float* right, const float* amounts, int count, float tonePercent, float mix) noexcept;

private:
    // The terms of the hardness h that the shaper and its antiderivative
    // use, worked out once per setting: 1 - h, h x 0.5 and 0.375 + 0.125 h.
    struct Hardness
    {
        double h = 0.0, soft = 1.0, half = 0.0, offset = 0.375;
    };

    static Hardness hardnessTerms (double h) noexcept { return { h, 1.0 - h, h * 0.5, 0.375 + 0.125 * h }; }
    static double shaper (double u, const Hardness& k) noexcept;
    static double shaperIntegral (double u, const Hardness& k) noexcept;

    struct Shape
    {
        double drive = 1.0;    // D
        Hardness hardness;     // h
        double makeup = 1.0;   // M
        float fadeIn = 0.0f;   // q
    };

    // Out of line: the powers dominate it, and the sample loop keeps its registers.
    static Shape shapeFor (float amount) noexcept;
    // The shape of an amount from its drive and makeup powers.
    static Shape shapeFrom (float amount, float drivePower, float makeupPower) noexcept;
    // process with the amount's shape given.
    void processShaped (float& left, float& right, const Settings& settings, const Shape& s) noexcept;

    void trackInput (double power) noexcept;
    void trackOutput (double power) noexcept;
    void updateCompensation() noexcept;
    float shapeChannel (int channel, float x, const Shape& shape, float tiltWeight) noexcept;

    double sampleRate = 44100.0;
    float powerCoefficient = 0.0f;
    float riseCoefficient = 0.0f;
    float fallCoefficient = 0.0f;
    float toneCoefficient = 0.0f; // tau
    float toneStep = 1.0f;        // 1 - tau

    float toneState[2] {};
    float previousInput[2] {};
    double inputPower = 0.0;
    double outputPower = 0.0;
    float compensation = 1.0f;
    bool initialised = false;

    KeyedCache<Shape> shape;
    KeyedCache<float> tone; // 0.72 t
};

namespace distortion
{
    constexpr double silentPower = 1.0e-16;

    inline double cubicClip (double u) noexcept
    {
        if (std::abs (u) < 1.0)
            return 1.5 * u - 0.5 * u * u * u;
        return u < 0.0 ? -1.0 : 1.0;
    }
} // namespace distortion

inline double DistortEffect::shaper (double u, const Hardness& k) noexcept
{
    return k.soft * distortion::cubicClip (u) + k.h * std::clamp (u, -1.0, 1.0);
}

// Antiderivative of shaper().
inline double DistortEffect::shaperIntegral (double u, const Hardness& k) noexcept
{
    if (std::abs (u) < 1.0)
    {
        const double u2 = u * u;
        return k.soft * (0.75 * u2 - 0.125 * u2 * u2) + k.half * u2;
    }
    return std::abs (u) - k.offset;
}

inline void DistortEffect::trackInput (double power) noexcept
{
    if (initialised || power <= distortion::silentPower)
        inputPower += powerCoefficient * (power - inputPower);
    else
        inputPower = power;
}

inline void DistortEffect::trackOutput (double power) noexcept
{
    if (initialised || power <= distortion::silentPower)
        outputPower += powerCoefficient * (power - outputPower);
    else
        outputPower = power;
}

inline void DistortEffect::updateCompensation() noexcept
{
    if (inputPower <= distortion::silentPower || outputPower <= distortion::silentPower)
        return;

    const auto target = (float) std::clamp (std::sqrt (inputPower / outputPower), 0.25, 4.0);
    if (! initialised)
    {
        compensation = target;
        initialised = true;
        return;
    }
    compensation += (target - compensation) * (compensation <= target ? riseCoefficient : fallCoefficient);
}

// Inline: it runs twice on every sample of the chain.
inline float DistortEffect::shapeChannel (int channel, float x, const Shape& s, float tiltWeight) noexcept
{
    const double x1 = s.drive * x;
    const double x0 = s.drive * previousInput[channel];
    const double step = x1 - x0;

    double shaped;
    if (std::abs (step) >= 1.0e-5 * std::max ({ 1.0, std::abs (x1), std::abs (x0) }))
        shaped = (shaperIntegral (x1, s.hardness) - shaperIntegral (x0, s.hardness)) / step;
    else
        shaped = shaper (std::clamp ((x1 + x0) * 0.5, -1.0, 1.0), s.hardness);

    const auto y = (float) (shaped * s.makeup);
    float& z = toneState[channel];
    z += toneStep * (y - z);
    return y + tiltWeight * (y - z);
}

// Forced inline, with its helpers above: the chain runs it on every sample.
forcedinline void DistortEffect::process (float& left, float& right, const Settings& settings) noexcept
{
    const float amount = settings.amount;

    const double power = ((double) left * left + (double) right * right) * 0.5;

    if (amount <= 0.0f)
    {
        toneState[0] = left;
        toneState[1] = right;
        trackInput (power);
        trackOutput (power);
        updateCompensation();
        previousInput[0] = left;
        previousInput[1] = right;
        return;
    }

    processShaped (left, right, settings, shape.get (amount, shapeFor));
}

forcedinline void DistortEffect::processShaped (float& left, float& right, const Settings& settings, const Shape& s) noexcept
{
    const double power = ((double) left * left + (double) right * right) * 0.5;
    const float tiltWeight = tone.get (settings.tonePercent, [] (float t) { return 0.72f * std::clamp ((t - 50.0f) * 0.02f, -1.0f, 1.0f); });

    const float outLeft = shapeChannel (0, left, s, tiltWeight);
    const float outRight = shapeChannel (1, right, s, tiltWeight);

    trackInput (power);
    const double level = std::sqrt (std::max (inputPower, distortion::silentPower));
    const double z = std::clamp (s.drive * level, -1.0, 1.0);
    const double estimate = level / std::max (s.makeup * shaper (z, s.hardness), 1.0e-12);

    trackOutput (((double) outLeft * outLeft + (double) outRight * outRight) * 0.5 * estimate * estimate);
    updateCompensation();

    const auto gain = (float) std::clamp (estimate * compensation, 0.0001, 4.0);
    const float weight = std::clamp (settings.mix, 0.0f, 1.0f) * s.fadeIn;
    previousInput[0] = left;
    previousInput[1] = right;
    left += weight * (gain * outLeft - left);
    right += weight * (gain * outRight - right);
}

} // namespace ovrex

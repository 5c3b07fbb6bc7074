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

    // process on count samples of one held setting, with the same results.
    void processRun (float* left, float* right, int count, const Settings& settings) noexcept;

private:
    // The terms of an amount, worked out once per amount. With the hardness
    // h the shaper's antiderivative inside the knees (|u| < 1) is
    // F(u) = u^2 (A - B u^2) and the shaper f(u) = u (2A - 4B u^2); beyond
    // them F(u) = |u| - offset and f(u) = sign(u).
    struct Shape
    {
        double drive = 1.0;      // D
        double quadratic = 0.75; // A = 0.75 (1 - h) + 0.5 h
        double quartic = 0.125;  // B = 0.125 (1 - h)
        double offset = 0.375;   // 0.375 + 0.125 h
        double makeup = 1.0;     // M
        float fadeIn = 0.0f;     // q
    };

    static double shaperInside (double u, const Shape& s) noexcept;
    static double shaperIntegral (double u, const Shape& s) noexcept;
    static double antialiased (double x1, double x0, const Shape& s) noexcept;
    static double straddling (double x1, double x0, const Shape& s) noexcept;

    // Out of line: the powers dominate it, and the sample loop keeps its registers.
    static Shape shapeFor (float amount) noexcept;
    // The shape of an amount from its drive and makeup powers.
    static Shape shapeFrom (float amount, float drivePower, float makeupPower) noexcept;
    // A run shapes both channels first, two samples at a time, then runs
    // the tone, the trackers and the blend sample by sample.
    static constexpr int runBlock = 64;

    // The shapes of a moving amount's samples, each term's lanes together.
    struct ShapeLanes
    {
        alignas (16) double drive[runBlock];
        alignas (16) double quadratic[runBlock];
        alignas (16) double quartic[runBlock];
        alignas (16) double offset[runBlock];
        alignas (16) double makeup[runBlock];
        alignas (16) float fadeIn[runBlock];

        // The shapes of amounts[0..count), as shapeFor gives them.
        void compute (const float* amounts, int count) noexcept;
        Shape shape (int i) const noexcept { return { drive[i], quadratic[i], quartic[i], offset[i], makeup[i], fadeIn[i] }; }
    };

    // One held shape for every sample of a run.
    struct HeldShape
    {
        const Shape& held;
        Shape shape (int) const noexcept { return held; }
    };

    // The shaped samples (before the tone) and input powers of one block.
    struct ShapedBlock
    {
        alignas (16) float left[runBlock];
        alignas (16) float right[runBlock];
        alignas (16) double power[runBlock];
    };

    template <typename Shapes>
    void shapeBlock (const float* left, const float* right, int count, const Shapes& shapes, ShapedBlock& out) const noexcept;

    // The level compensation and the blend of one sample, its channels shaped.
    void finishShaped (float& left, float& right, float shapedLeft, float shapedRight, double power, const Shape& s,
                       float tiltWeight, float mix) noexcept;
    // The amount-0 path: the input passes, the trackers follow it.
    void bypass (float left, float right, double power) noexcept;
    float tiltWeightFor (float tonePercent) noexcept;

    void trackInput (double power) noexcept;
    void trackOutput (double power) noexcept;
    void updateCompensation() noexcept;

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
} // namespace distortion

// The shaper for |u| <= 1 (1 at the knee).
inline double DistortEffect::shaperInside (double u, const Shape& s) noexcept
{
    return u * (2.0 * s.quadratic - 4.0 * s.quartic * (u * u));
}

// Antiderivative of the shaper.
inline double DistortEffect::shaperIntegral (double u, const Shape& s) noexcept
{
    if (std::abs (u) < 1.0)
    {
        const double u2 = u * u;
        return u2 * (s.quadratic - s.quartic * u2);
    }
    return std::abs (u) - s.offset;
}

// The shaper's mean over x0..x1, (F(x1) - F(x0)) / (x1 - x0), or the shaper
// at their midpoint where they are too close to divide. Inside the knees the
// quotient of the polynomial is a polynomial, (x1 + x0) (A - B (x1^2 + x0^2)),
// which needs no division and holds at equal inputs too; beyond the knees on
// one side it is that side's sign. Only a pair across a knee divides.
inline double DistortEffect::antialiased (double x1, double x0, const Shape& s) noexcept
{
    const bool inside1 = std::abs (x1) < 1.0;
    const bool inside0 = std::abs (x0) < 1.0;
    if (inside1 && inside0)
        return (x1 + x0) * (s.quadratic - s.quartic * (x1 * x1 + x0 * x0));
    if (! (inside1 || inside0) && (x1 < 0.0) == (x0 < 0.0))
        return x1 < 0.0 ? -1.0 : 1.0;
    return straddling (x1, x0, s);
}

inline double DistortEffect::straddling (double x1, double x0, const Shape& s) noexcept
{
    const double step = x1 - x0;
    if (std::abs (step) >= 1.0e-5 * std::max ({ 1.0, std::abs (x1), std::abs (x0) }))
        return (shaperIntegral (x1, s) - shaperIntegral (x0, s)) / step;
    return shaperInside (std::clamp ((x1 + x0) * 0.5, -1.0, 1.0), s);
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

// Forced inline, with its helpers above: the chain runs it on every sample.
forcedinline void DistortEffect::process (float& left, float& right, const Settings& settings) noexcept
{
    const double power = ((double) left * left + (double) right * right) * 0.5;

    if (settings.amount <= 0.0f)
    {
        bypass (left, right, power);
        return;
    }

    const Shape& s = shape.get (settings.amount, shapeFor);
    const auto shapeChannel = [this, &s] (int channel, float x)
    {
        return (float) (antialiased (s.drive * x, s.drive * previousInput[channel], s) * s.makeup);
    };
    finishShaped (left, right, shapeChannel (0, left), shapeChannel (1, right), power, s,
                  tiltWeightFor (settings.tonePercent), settings.mix);
}

inline void DistortEffect::bypass (float left, float right, double power) noexcept
{
    toneState[0] = left;
    toneState[1] = right;
    trackInput (power);
    trackOutput (power);
    updateCompensation();
    previousInput[0] = left;
    previousInput[1] = right;
}

inline float DistortEffect::tiltWeightFor (float tonePercent) noexcept
{
    return tone.get (tonePercent, [] (float t) { return 0.72f * std::clamp ((t - 50.0f) * 0.02f, -1.0f, 1.0f); });
}

forcedinline void DistortEffect::finishShaped (float& left, float& right, float shapedLeft, float shapedRight, double power,
                                               const Shape& s, float tiltWeight, float mix) noexcept
{
    const auto tilt = [this, tiltWeight] (int channel, float y)
    {
        float& z = toneState[channel];
        z += toneStep * (y - z);
        return y + tiltWeight * (y - z);
    };
    const float outLeft = tilt (0, shapedLeft);
    const float outRight = tilt (1, shapedRight);

    trackInput (power);
    const double level = std::sqrt (std::max (inputPower, distortion::silentPower));
    const double estimate = level / std::max (s.makeup * shaperInside (std::min (s.drive * level, 1.0), s), 1.0e-12);

    trackOutput (((double) outLeft * outLeft + (double) outRight * outRight) * 0.5 * estimate * estimate);
    updateCompensation();

    const auto gain = (float) std::clamp (estimate * compensation, 0.0001, 4.0);
    const float weight = std::clamp (mix, 0.0f, 1.0f) * s.fadeIn;
    previousInput[0] = left;
    previousInput[1] = right;
    left += weight * (gain * outLeft - left);
    right += weight * (gain * outRight - right);
}

} // namespace ovrex

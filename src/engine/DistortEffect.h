#pragma once

#include "engine/KeyedCache.h"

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

    // Runs every sample of the chain, so its level trackers never go stale.
    // amount: 0..1; tonePercent: the distortTone ramp; mix: the slot's mix.
    void process (float& left, float& right, float amount, float tonePercent, float mix) noexcept;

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

    void trackInput (double power) noexcept;
    void trackOutput (double power) noexcept;
    void updateCompensation() noexcept;
    float shapeChannel (int channel, float x, const Shape& shape, float tilt) noexcept;

    double sampleRate = 44100.0;
    float powerCoefficient = 0.0f;
    float riseCoefficient = 0.0f;
    float fallCoefficient = 0.0f;
    float toneCoefficient = 0.0f; // tau

    float toneState[2] {};
    float previousInput[2] {};
    double inputPower = 0.0;
    double outputPower = 0.0;
    float compensation = 1.0f;
    bool initialised = false;

    KeyedCache<Shape> shape;
    KeyedCache<float> tone;
};

} // namespace ovrex

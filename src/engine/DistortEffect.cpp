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

namespace
{
    // D = 10^(2.4 a) and D^-0.064 = 10^(-0.1536 a) as e^(x a).
    constexpr float ln10 = 2.30258509f;
    constexpr float driveExponent = 2.4f * ln10;
    constexpr float makeupExponent = -0.064f * 2.4f * ln10;
} // namespace

DistortEffect::Shape DistortEffect::shapeFor (float a) noexcept
{
    // Both powers by one float fast exp (within a few float roundings of
    // the library's pow): Follow moves the amount on every sample, and the
    // shaping keeps double precision.
    float powers[2];
    fast::expPair (driveExponent * a, makeupExponent * a, powers);
    return shapeFrom (a, powers[0], powers[1]);
}

DistortEffect::Shape DistortEffect::shapeFrom (float a, float drivePower, float makeupPower) noexcept
{
    Shape k;
    k.drive = drivePower;
    const double hardness = 0.85 * smoothstep (a);
    k.hardness = hardnessTerms (hardness);
    k.makeup = makeupPower / (1.5 - 0.5 * hardness);
    k.fadeIn = smoothstep (std::min (20.0f * a, 1.0f));
    return k;
}

void DistortEffect::processRun (float* left, float* right, const float* amounts, int count, float tonePercent,
                                float mix) noexcept
{
    int i = 0;

   #if defined(__SSE2__)
    for (; i + 4 <= count; i += 4)
    {
        // Four samples of one amount share their shape, as process's cache gives it.
        const __m128 a = _mm_loadu_ps (amounts + i);
        if (amounts[i] == amounts[i + 3] && amounts[i] == amounts[i + 1] && amounts[i] == amounts[i + 2])
        {
            for (int j = i; j < i + 4; ++j)
                process (left[j], right[j], { amounts[j], tonePercent, mix });
            continue;
        }

        // The lanes of fast::expPair, four amounts at a time.
        alignas (16) float drives[4], makeups[4];
        _mm_store_ps (drives, fast::expLanes (_mm_mul_ps (_mm_set1_ps (driveExponent), a)));
        _mm_store_ps (makeups, fast::expLanes (_mm_mul_ps (_mm_set1_ps (makeupExponent), a)));

        for (int j = 0; j < 4; ++j)
        {
            const Settings settings { amounts[i + j], tonePercent, mix };
            if (settings.amount <= 0.0f)
                process (left[i + j], right[i + j], settings);
            else
                processShaped (left[i + j], right[i + j], settings, shapeFrom (settings.amount, drives[j], makeups[j]));
        }
    }
   #endif

    for (; i < count; ++i)
        process (left[i], right[i], { amounts[i], tonePercent, mix });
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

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
    const double hardness = 0.85 * smoothstep (a);
    Shape k;
    k.drive = drivePower;
    k.quadratic = 0.75 + -0.25 * hardness;
    k.quartic = 0.125 + -0.125 * hardness;
    k.offset = 0.375 + 0.125 * hardness;
    k.makeup = makeupPower / (1.5 + -0.5 * hardness);
    k.fadeIn = smoothstep (std::min (20.0f * a, 1.0f));
    return k;
}

#if defined(__SSE2__)
namespace
{
    // smoothstep in each lane, in the scalar form's order.
    __m128 smoothstepLanes (__m128 t) noexcept
    {
        t = _mm_min_ps (_mm_max_ps (t, _mm_setzero_ps()), _mm_set1_ps (1.0f));
        return _mm_mul_ps (_mm_mul_ps (t, t), _mm_sub_ps (_mm_set1_ps (3.0f), _mm_mul_ps (_mm_set1_ps (2.0f), t)));
    }
} // namespace

// shapeFrom on four amounts with fast::expPair's powers, the doubles two
// lanes at a time: the same bits as shapeFor.
void DistortEffect::ShapeLanes::compute (__m128 a) noexcept
{
    const __m128 drives = fast::expLanes (_mm_mul_ps (_mm_set1_ps (driveExponent), a));
    const __m128 makeups = fast::expLanes (_mm_mul_ps (_mm_set1_ps (makeupExponent), a));
    const __m128 smooth = smoothstepLanes (a);
    _mm_store_ps (fadeIn, smoothstepLanes (_mm_min_ps (_mm_mul_ps (_mm_set1_ps (20.0f), a), _mm_set1_ps (1.0f))));

    for (int half = 0; half < 2; ++half)
    {
        const auto high = [half] (__m128 x) { return half == 0 ? x : _mm_movehl_ps (x, x); };
        const __m128d h = _mm_mul_pd (_mm_set1_pd (0.85), _mm_cvtps_pd (high (smooth)));
        // base + slope h, as base - |slope| h for a negative slope.
        const auto line = [h] (double base, double slope)
        {
            return _mm_add_pd (_mm_set1_pd (base), _mm_mul_pd (_mm_set1_pd (slope), h));
        };
        _mm_store_pd (drive + 2 * half, _mm_cvtps_pd (high (drives)));
        _mm_store_pd (quadratic + 2 * half, line (0.75, -0.25));
        _mm_store_pd (quartic + 2 * half, line (0.125, -0.125));
        _mm_store_pd (offset + 2 * half, line (0.375, 0.125));
        _mm_store_pd (makeup + 2 * half, _mm_div_pd (_mm_cvtps_pd (high (makeups)), line (1.5, -0.5)));
    }
}
#endif

void DistortEffect::processRun (float* left, float* right, const float* amounts, int count, float tonePercent,
                                float mix) noexcept
{
    int i = 0;

   #if defined(__SSE2__)
    for (; i + 4 <= count; i += 4)
    {
        // Four samples of one amount share their shape, as process's cache gives it.
        if (amounts[i] == amounts[i + 3] && amounts[i] == amounts[i + 1] && amounts[i] == amounts[i + 2])
        {
            for (int j = i; j < i + 4; ++j)
                process (left[j], right[j], { amounts[j], tonePercent, mix });
            continue;
        }

        ShapeLanes lanes;
        lanes.compute (_mm_loadu_ps (amounts + i));

        for (int j = 0; j < 4; ++j)
        {
            const Settings settings { amounts[i + j], tonePercent, mix };
            if (settings.amount <= 0.0f)
                process (left[i + j], right[i + j], settings);
            else
                processShaped (left[i + j], right[i + j], settings, lanes.shape (j));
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

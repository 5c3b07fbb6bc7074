#pragma once

#include "engine/Ramp.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
    #include <emmintrin.h>
#endif

namespace ovrex
{

// Small formulas shared by the engine's stages.

// Nearest integer, halves away from zero, as a double: exactly std::round
// (signed zeros included), without the library call that the sample loops
// would otherwise make several times per sample. Truncation and the
// remainder are exact below 2^52; from there on doubles are whole.
inline double nearest (double x) noexcept
{
    if (! (std::abs (x) < 4503599627370496.0))
        return x;

    const auto whole = (double) (long long) x;
    const double rest = x - whole;

    if (rest >= 0.5)
        return whole + 1.0;
    if (rest <= -0.5)
        return whole - 1.0;
    return std::copysign (whole, x);
}

inline float smoothstep (float t) noexcept
{
    t = std::clamp (t, 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

inline float smootherstep (float t) noexcept
{
    t = std::clamp (t, 0.0f, 1.0f);
    return t * t * t * (10.0f - 15.0f * t + 6.0f * t * t);
}

// std::round (halves away from zero) of a float that is not negative,
// without the library call: truncation and the remainder are exact.
inline float roundNonNegative (float x) noexcept
{
    if (! (x < 8388608.0f)) // 2^23 and above are whole already (and NaN stays)
        return x;
    const auto whole = (float) (int) x;
    return x - whole >= 0.5f ? whole + 1.0f : whole;
}

// std::fmod (x, length) without the library's bit-by-bit division. The
// remainder of two doubles is always a double, so |x| - n x length with
// the whole quotient n is exactly it when rounded once: by fma, or with
// plain arithmetic where n x length is itself exact (a length of at most
// 20 significant bits and n below 2^33). The rounded quotient is never
// below the whole one and at most one above it (then the remainder comes
// out negative and n - 1 is taken).
forcedinline double remainderOf (double x, double length, bool shortLength) noexcept
{
    const double magnitude = std::abs (x);
    const double quotient = magnitude / length;

    if (! (length > 0.0) || ! (quotient < 4503599627370496.0)) // 2^52; also NaN and infinity
        return std::fmod (x, length);

    const double whole = (double) (long long) quotient;
    double rest;

    if (shortLength && quotient < 8589934592.0) // 2^33
    {
        rest = magnitude - whole * length;

        if (rest < 0.0)
            rest = magnitude - (whole - 1.0) * length;
    }
    else
    {
        rest = std::fma (-whole, length, magnitude);

        if (rest < 0.0)
            rest = std::fma (-(whole - 1.0), length, magnitude);
    }

    return std::copysign (rest, x);
}

inline double fractionalPart (double x) noexcept { return x - std::floor (x); }

// Below and at this magnitude the soft knee leaves a sample as it is.
constexpr float softKneeThreshold = 0.92f;

// Bends magnitudes above 0.92 towards 1 without ever reaching it.
inline float softKnee (float y) noexcept
{
    constexpr float threshold = softKneeThreshold;
    constexpr float range = 1.0f - threshold;
    const float magnitude = std::abs (y);
    if (magnitude <= threshold)
        return y;
    const float excess = magnitude - threshold;
    return std::copysign (threshold + excess / (excess / range + 1.0f), y);
}

// Coefficient of the one-pole low-pass s += alpha * (in - s) with its corner
// at hz, kept between 10 Hz and 0.45 x the sample rate.
inline float onePoleCoefficient (float hz, double sampleRate) noexcept
{
    const auto rate = (float) sampleRate;
    const float corner = hz < 10.0f ? 10.0f : std::min (hz, 0.45f * rate);
    return 1.0f - std::exp (-2.0f * juce::MathConstants<float>::pi * corner / rate);
}

// Mix blend used by most effects: x + min(mix, 1) * (wet - x).
inline float blend (float dry, float wet, float mix) noexcept
{
    return dry + std::min (mix, 1.0f) * (wet - dry);
}

// The largest |sample| of a run, as a plain running std::max finds it:
// every |sample| is +0 or above or NaN, which std::max passes over, so
// the maxima of interleaved lanes combine to the same value. maxps(x, m)
// keeps m when x is NaN, as std::max (m, x) does; the compiler does not
// vectorise this loop by itself.
inline float peakOf (const float* samples, int count) noexcept
{
    float peak = 0.0f;
    int i = 0;

   #if defined(__SSE2__)
    const __m128 magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    __m128 lanes[2] = { _mm_setzero_ps(), _mm_setzero_ps() };

    for (; i + 8 <= count; i += 8)
        for (int j = 0; j < 2; ++j)
            lanes[j] = _mm_max_ps (_mm_and_ps (_mm_loadu_ps (samples + i + 4 * j), magnitude), lanes[j]);

    alignas (16) float lane[8];
    _mm_store_ps (lane, lanes[0]);
    _mm_store_ps (lane + 4, lanes[1]);

    for (float value : lane)
        peak = std::max (peak, value);
   #endif

    for (; i < count; ++i)
        peak = std::max (peak, std::abs (samples[i]));

    return peak;
}

} // namespace ovrex

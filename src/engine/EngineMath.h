#pragma once

#include "engine/Ramp.h"
#include "engine/SimdPath.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#if OVREX_USE_SSE2()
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

// Fast forms of the functions that the effects work out on every sample
// while an amount moves: a few float (or double) roundings from the
// library's, for a fraction of its cost and no call.
namespace fast
{
   #if OVREX_USE_SSE2()
    // e^x in each lane, x clamped to -87 .. 88: 2^n x e^r with n the nearest
    // whole number to x / ln 2, r = x - n ln 2 (ln 2 in two parts) within
    // ln 2 / 2 and e^r by its series to r^7 (truncation under 1e-8).
    inline __m128 expLanes (__m128 x) noexcept
    {
        x = _mm_min_ps (_mm_max_ps (x, _mm_set1_ps (-87.0f)), _mm_set1_ps (88.0f));
        const __m128i n = _mm_cvtps_epi32 (_mm_mul_ps (x, _mm_set1_ps (1.44269504f)));
        const __m128 nf = _mm_cvtepi32_ps (n);
        const __m128 r = _mm_sub_ps (_mm_sub_ps (x, _mm_mul_ps (nf, _mm_set1_ps (0.693359375f))),
                                     _mm_mul_ps (nf, _mm_set1_ps (-2.12194440e-4f)));
        __m128 p = _mm_set1_ps (1.0f / 5040.0f);
        for (const float c : { 1.0f / 720.0f, 1.0f / 120.0f, 1.0f / 24.0f, 1.0f / 6.0f, 0.5f, 1.0f, 1.0f })
            p = _mm_add_ps (_mm_mul_ps (p, r), _mm_set1_ps (c));
        return _mm_mul_ps (p, _mm_castsi128_ps (_mm_slli_epi32 (_mm_add_epi32 (n, _mm_set1_epi32 (127)), 23)));
    }

    // tanh in each lane: by its odd series to x^11 below 0.3 (truncation
    // under 1e-8 there), above as 1 - 2 / (e^2|x| + 1) with the sign of x
    // (within 2e-7 of it); 1 from |x| = 10 on.
    inline __m128 tanhLanes (__m128 x) noexcept
    {
        const __m128 sign = _mm_castsi128_ps (_mm_set1_epi32 ((int) 0x80000000u));
        const __m128 magnitude = _mm_min_ps (_mm_andnot_ps (sign, x), _mm_set1_ps (10.0f));
        const __m128 one = _mm_set1_ps (1.0f);
        const __m128 e = expLanes (_mm_add_ps (magnitude, magnitude));
        const __m128 far = _mm_sub_ps (one, _mm_div_ps (_mm_set1_ps (2.0f), _mm_add_ps (e, one)));

        const __m128 x2 = _mm_mul_ps (magnitude, magnitude);
        __m128 p = _mm_set1_ps (-1382.0f / 155925.0f);
        for (const float c : { 62.0f / 2835.0f, -17.0f / 315.0f, 2.0f / 15.0f, -1.0f / 3.0f })
            p = _mm_add_ps (_mm_mul_ps (p, x2), _mm_set1_ps (c));
        const __m128 near = _mm_add_ps (magnitude, _mm_mul_ps (_mm_mul_ps (magnitude, x2), p));

        const __m128 small = _mm_cmplt_ps (magnitude, _mm_set1_ps (0.3f));
        const __m128 t = _mm_or_ps (_mm_and_ps (small, near), _mm_andnot_ps (small, far));
        return _mm_or_ps (t, _mm_and_ps (sign, x));
    }

    // ln x in each lane for x above 0 (normal floats): x = m 2^k with m
    // within sqrt(1/2) .. sqrt(2), ln m = 2 artanh s by its series to s^9
    // for s = (m - 1) / (m + 1), |s| < 0.172 (truncation under 1e-9), and
    // k ln 2 in two parts.
    inline __m128 logLanes (__m128 x) noexcept
    {
        const __m128i bits = _mm_castps_si128 (x);
        __m128i k = _mm_sub_epi32 (_mm_srli_epi32 (bits, 23), _mm_set1_epi32 (127));
        __m128 m = _mm_castsi128_ps (_mm_or_si128 (_mm_and_si128 (bits, _mm_set1_epi32 (0x007fffff)), _mm_set1_epi32 (0x3f800000)));
        const __m128 high = _mm_cmpgt_ps (m, _mm_set1_ps (1.41421356f));
        m = _mm_or_ps (_mm_and_ps (high, _mm_mul_ps (m, _mm_set1_ps (0.5f))), _mm_andnot_ps (high, m));
        k = _mm_sub_epi32 (k, _mm_castps_si128 (high)); // a true mask is -1
        const __m128 one = _mm_set1_ps (1.0f);
        const __m128 t = _mm_div_ps (_mm_sub_ps (m, one), _mm_add_ps (m, one));
        const __m128 t2 = _mm_mul_ps (t, t);
        __m128 p = _mm_set1_ps (2.0f / 9.0f);
        for (const float c : { 2.0f / 7.0f, 2.0f / 5.0f, 2.0f / 3.0f, 2.0f })
            p = _mm_add_ps (_mm_mul_ps (p, t2), _mm_set1_ps (c));
        const __m128 kf = _mm_cvtepi32_ps (k);
        return _mm_add_ps (_mm_mul_ps (kf, _mm_set1_ps (0.693359375f)),
                           _mm_add_ps (_mm_mul_ps (kf, _mm_set1_ps (-2.12194440e-4f)), _mm_mul_ps (p, t)));
    }

    // x^e in each lane for x above 0 (normal floats), as e^(e ln x).
    inline __m128 powLanes (__m128 x, __m128 e) noexcept { return expLanes (_mm_mul_ps (e, logLanes (x))); }

    inline float exp (float x) noexcept { return _mm_cvtss_f32 (expLanes (_mm_set_ss (x))); }
    inline float tanh (float x) noexcept { return _mm_cvtss_f32 (tanhLanes (_mm_set_ss (x))); }
    inline float pow (float x, float e) noexcept { return _mm_cvtss_f32 (powLanes (_mm_set_ss (x), _mm_set_ss (e))); }

    // e^a and e^b into out[0], out[1], in one go.
    inline void expPair (float a, float b, float* out) noexcept
    {
        _mm_storel_pi (reinterpret_cast<__m64*> (out), expLanes (_mm_setr_ps (a, b, 0.0f, 0.0f)));
    }

    // tanh of a and b into out[0], out[1], in one go.
    inline void tanhPair (float a, float b, float* out) noexcept
    {
        _mm_storel_pi (reinterpret_cast<__m64*> (out), tanhLanes (_mm_setr_ps (a, b, 0.0f, 0.0f)));
    }
   #else
    inline float exp (float x) noexcept { return std::exp (x); }
    inline float tanh (float x) noexcept { return std::tanh (x); }
    inline float pow (float x, float e) noexcept { return std::pow (x, e); }

    inline void expPair (float a, float b, float* out) noexcept
    {
        out[0] = std::exp (a);
        out[1] = std::exp (b);
    }

    inline void tanhPair (float a, float b, float* out) noexcept
    {
        out[0] = std::tanh (a);
        out[1] = std::tanh (b);
    }
   #endif

    // e^x in double for |x| below 700: 2^n x e^r as above, the series to
    // r^13 (truncation under 1e-17), within a few double roundings.
    inline double exp (double x) noexcept
    {
        const double n = nearest (x * 1.4426950408889634);
        const double r = (x - n * 0x1.62e42fee00000p-1) - n * 0x1.a39ef35793c76p-33;
        double p = 1.0 / 6227020800.0;
        for (const double c : { 1.0 / 479001600.0, 1.0 / 39916800.0, 1.0 / 3628800.0, 1.0 / 362880.0, 1.0 / 40320.0,
                                1.0 / 5040.0, 1.0 / 720.0, 1.0 / 120.0, 1.0 / 24.0, 1.0 / 6.0, 0.5, 1.0, 1.0 })
            p = p * r + c;
        const auto bits = (uint64_t) ((int64_t) n + 1023) << 52;
        double scale;
        std::memcpy (&scale, &bits, sizeof scale);
        return p * scale;
    }
} // namespace fast

// Coefficient of the one-pole low-pass s += alpha * (in - s) with its corner
// at hz, kept between 10 Hz and 0.45 x the sample rate.
inline float onePoleCoefficient (float hz, double sampleRate) noexcept
{
    const auto rate = (float) sampleRate;
    const float corner = hz < 10.0f ? 10.0f : std::min (hz, 0.45f * rate);
    return 1.0f - fast::exp (-2.0f * juce::MathConstants<float>::pi * corner / rate);
}

#if OVREX_USE_SSE2()
// onePoleCoefficient of four corners at once, each lane with its
// single-precision operations (the corner's limits as its ternary and
// std::min pick).
inline __m128 onePoleCoefficients (__m128 hz, double sampleRate) noexcept
{
    const auto rate = (float) sampleRate;
    const __m128 lowest = _mm_set1_ps (10.0f);
    const __m128 low = _mm_cmplt_ps (hz, lowest);
    const __m128 corner = _mm_or_ps (_mm_and_ps (low, lowest), _mm_andnot_ps (low, _mm_min_ps (_mm_set1_ps (0.45f * rate), hz)));
    const __m128 angle = _mm_set1_ps (-2.0f * juce::MathConstants<float>::pi);
    return _mm_sub_ps (_mm_set1_ps (1.0f), fast::expLanes (_mm_div_ps (_mm_mul_ps (angle, corner), _mm_set1_ps (rate))));
}
#endif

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

   #if OVREX_USE_SSE2()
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

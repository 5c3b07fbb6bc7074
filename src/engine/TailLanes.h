#pragma once

#include "engine/EngineMath.h"
#include "engine/LaneMath.h"
#include "engine/SimdPath.h"

#include <algorithm>

namespace ovrex::tailLanes
{

// What the delay and the reverb give while their wet signal is silent: each
// dry sample x becomes x + w (0 - x), w = clamp (mix, 0, 1), then through
// softKnee where kneed. Four samples at a time, each lane with the scalar
// form's single-precision operations in its order (max (0, m) then
// min (1, m) pick as std::clamp does, NaN and -0 included), the last few
// samples as the scalar form: every output keeps the scalar form's bits.
#if OVREX_USE_SSE2()
// softKneeLanes on every lane of both vectors, with one look at both: mostly
// neither passes the knee, which then leaves both as they are.
inline void kneeBoth (__m128& left, __m128& right) noexcept
{
    const __m128 sign = _mm_set1_ps (-0.0f), threshold = _mm_set1_ps (softKneeThreshold);
    const __m128 within = _mm_and_ps (_mm_cmple_ps (_mm_andnot_ps (sign, left), threshold),
                                      _mm_cmple_ps (_mm_andnot_ps (sign, right), threshold));
    if (_mm_movemask_ps (within) != 15)
    {
        left = softKneeLanes (left, 15);
        right = softKneeLanes (right, 15);
    }
}
#endif

// body (i) for i = 0, step, 2 step, ... while i + step <= count, two calls
// to a loop turn for fewer turns; returns the first i left over.
template <int step, typename Body>
inline int inPairs (int count, Body&& body) noexcept
{
    int i = 0;
    for (; i + 2 * step <= count; i += 2 * step)
    {
        body (i);
        body (i + step);
    }
    if (i + step <= count)
    {
        body (i);
        i += step;
    }
    return i;
}

template <bool kneed>
inline void mixSilence (float* left, float* right, const float* mixes, int count) noexcept
{
    int i = 0;
   #if OVREX_USE_SSE2()
    for (; i + 4 <= count; i += 4)
    {
        const __m128 weight = _mm_min_ps (_mm_set1_ps (1.0f), _mm_max_ps (_mm_setzero_ps(), _mm_loadu_ps (mixes + i)));
        const auto mixed = [weight] (const float* dry)
        {
            const __m128 x = _mm_loadu_ps (dry);
            return _mm_add_ps (x, _mm_mul_ps (weight, _mm_sub_ps (_mm_setzero_ps(), x)));
        };
        __m128 l = mixed (left + i), r = mixed (right + i);
        if constexpr (kneed)
            kneeBoth (l, r);
        _mm_storeu_ps (left + i, l);
        _mm_storeu_ps (right + i, r);
    }
   #endif
    for (; i < count; ++i)
    {
        const float weight = std::clamp (mixes[i], 0.0f, 1.0f);
        const float l = left[i] + weight * (0.0f - left[i]);
        const float r = right[i] + weight * (0.0f - right[i]);
        if constexpr (kneed)
        {
            left[i] = softKnee (l);
            right[i] = softKnee (r);
        }
        else
        {
            left[i] = l;
            right[i] = r;
        }
    }
}

} // namespace ovrex::tailLanes

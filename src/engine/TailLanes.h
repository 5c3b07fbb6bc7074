#pragma once

#include "engine/EngineMath.h"
#include "engine/LaneMath.h"

#include <algorithm>

namespace ovrex::tailLanes
{

// What the delay and the reverb give while their wet signal is silent: each
// dry sample x becomes x + w (0 - x), w = clamp (mix, 0, 1), then through
// softKnee where kneed. Four samples at a time, each lane with the scalar
// form's single-precision operations in its order (max (0, m) then
// min (1, m) pick as std::clamp does, NaN and -0 included), the last few
// samples as the scalar form: every output keeps the scalar form's bits.
template <bool kneed>
inline void mixSilence (float* left, float* right, const float* mixes, int count) noexcept
{
    int i = 0;
   #if defined(__SSE2__)
    for (; i + 4 <= count; i += 4)
    {
        const __m128 weight = _mm_min_ps (_mm_set1_ps (1.0f), _mm_max_ps (_mm_setzero_ps(), _mm_loadu_ps (mixes + i)));
        const auto mixed = [weight] (const float* dry)
        {
            const __m128 x = _mm_loadu_ps (dry);
            const __m128 y = _mm_add_ps (x, _mm_mul_ps (weight, _mm_sub_ps (_mm_setzero_ps(), x)));
            if constexpr (kneed)
                return softKneeLanes (y, 15);
            else
                return y;
        };
        _mm_storeu_ps (left + i, mixed (left + i));
        _mm_storeu_ps (right + i, mixed (right + i));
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

#pragma once

#include "engine/EngineMath.h"
#include "engine/SimdPath.h"

#if OVREX_USE_SSE2()
    #include <emmintrin.h>

namespace ovrex
{

// softKnee on each lane of a vector whose lanes in `lanes` (a movemask) are
// used: the same single-precision operations in the same order as the scalar
// form, copysign included, so every used lane gives softKnee of itself bit
// for bit. Lanes outside `lanes` come out unspecified.
inline __m128 softKneeLanes (__m128 y, int lanes) noexcept
{
    const __m128 sign = _mm_set1_ps (-0.0f);
    const __m128 threshold = _mm_set1_ps (softKneeThreshold);
    const __m128 magnitude = _mm_andnot_ps (sign, y);
    const __m128 within = _mm_cmple_ps (magnitude, threshold);
    if ((_mm_movemask_ps (within) & lanes) == lanes)
        return y;

    const __m128 excess = _mm_sub_ps (magnitude, threshold);
    const __m128 bent = _mm_add_ps (threshold, _mm_div_ps (excess, _mm_add_ps (_mm_div_ps (excess, _mm_set1_ps (1.0f - softKneeThreshold)),
                                                                                  _mm_set1_ps (1.0f))));
    const __m128 signed_ = _mm_or_ps (_mm_andnot_ps (sign, bent), _mm_and_ps (sign, y));
    return _mm_or_ps (_mm_and_ps (within, y), _mm_andnot_ps (within, signed_));
}

} // namespace ovrex
#endif

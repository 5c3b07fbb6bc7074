#pragma once

#include "engine/EngineMath.h"
#include "engine/SimdPath.h"

#include <algorithm>
#include <cmath>

#if OVREX_USE_SSE2()
    #include <xmmintrin.h>
#endif

namespace ovrex
{

#if OVREX_USE_SSE2()
namespace fade
{
    // A shaped ramp's ends in each lane: 0 where x is at or below 0, 1 at
    // or above 1, `shaped` between.
    inline __m128 rampEndsLanes (__m128 x, __m128 shaped) noexcept
    {
        const auto select = [] (__m128 mask, __m128 a, __m128 b) { return _mm_or_ps (_mm_and_ps (mask, a), _mm_andnot_ps (mask, b)); };
        return select (_mm_cmple_ps (x, _mm_setzero_ps()), _mm_setzero_ps(), select (_mm_cmpge_ps (x, _mm_set1_ps (1.0f)), _mm_set1_ps (1.0f), shaped));
    }

    // x^e in each lane of x in 0..1 (the fade's shaped ramp), with the fast
    // pow (within 1e-6 of the library's): four lanes cost about what one
    // library call does.
    inline __m128 shapedRampLanes (__m128 x, __m128 e) noexcept
    {
        const auto select = [] (__m128 mask, __m128 a, __m128 b) { return _mm_or_ps (_mm_and_ps (mask, a), _mm_andnot_ps (mask, b)); };
        const __m128 zero = _mm_setzero_ps();
        const __m128 one = _mm_set1_ps (1.0f);
        const __m128 powered = _mm_min_ps (_mm_max_ps (fast::powLanes (x, e), zero), one);
        return rampEndsLanes (x, select (_mm_cmpeq_ps (e, one), x, powered));
    }
} // namespace fade

// x^e in four lanes of a ramp that moves little from sample to sample (a
// fade's, x in 0..1, e within 1/4..4), with the ends as the fade takes
// them: 0 at and below 0, 1 at and above 1. Near an anchor a the power is
// a^e (1 + u)^e, u = x / a - 1, by the binomial series to u^4: for |u| up
// to 1/16 the terms left out stay under 3e-8 of it, and the series and the
// anchor's library power round to within about 3e-7 of x^e. An anchor
// serves a stretch of an eighth of its value; lanes too far apart for one
// (the ramp's first samples, a repeat's wrap) take the fast pow.
class RampPowers
{
public:
    __m128 at (__m128 x, float e) noexcept
    {
        // The curve at -50 % and +50 % bends by a square root and a square:
        // one instruction, correctly rounded, where the library's power is
        // within an ulp of it.
        if (e == 0.5f || e == 2.0f)
        {
            const __m128 one = _mm_set1_ps (1.0f);
            const __m128 inside = _mm_min_ps (_mm_max_ps (x, _mm_setzero_ps()), one);
            return fade::rampEndsLanes (x, e == 0.5f ? _mm_sqrt_ps (inside) : _mm_mul_ps (inside, inside));
        }

        if (! (e == exponent))
            setExponent (e);

        __m128 u = offsets (x);

        if (! fits (u))
        {
            if (! anchorAt (x))
                return fade::shapedRampLanes (x, _mm_set1_ps (e));
            u = offsets (x);
            if (! fits (u))
                return fade::shapedRampLanes (x, _mm_set1_ps (e));
        }

        __m128 series = terms[3];
        for (int k = 2; k >= 0; --k)
            series = _mm_add_ps (_mm_mul_ps (series, u), terms[k]);
        series = _mm_add_ps (_mm_mul_ps (series, u), _mm_set1_ps (1.0f));

        const __m128 zero = _mm_setzero_ps();
        const __m128 one = _mm_set1_ps (1.0f);
        const __m128 powered = _mm_min_ps (_mm_max_ps (_mm_mul_ps (powerLanes, series), zero), one);
        return fade::rampEndsLanes (x, powered);
    }

private:
    static constexpr float reach = 1.0f / 16.0f; // the largest |u| an anchor serves

    void setExponent (float e) noexcept
    {
        exponent = e;
        anchored = false;
        float c = e;
        for (int k = 0; k < 4; ++k)
        {
            terms[k] = _mm_set1_ps (c);
            c *= (e - (float) (k + 1)) / (float) (k + 2);
        }
    }

    __m128 offsets (__m128 x) const noexcept
    {
        return anchored ? _mm_mul_ps (_mm_sub_ps (x, anchorLanes), inverseLanes) : _mm_set1_ps (1.0f);
    }

    static bool fits (__m128 u) noexcept
    {
        const __m128 magnitude = _mm_andnot_ps (_mm_set1_ps (-0.0f), u);
        return _mm_movemask_ps (_mm_cmple_ps (magnitude, _mm_set1_ps (reach))) == 15;
    }

    // A new anchor a little ahead of the first lane, in the way the lanes
    // move, where they span at most half what one serves; false otherwise.
    bool anchorAt (__m128 x) noexcept
    {
        const float first = _mm_cvtss_f32 (x);
        const float last = _mm_cvtss_f32 (_mm_shuffle_ps (x, x, _MM_SHUFFLE (3, 3, 3, 3)));

        if (! (first > 0.0f && last > 0.0f && std::abs (last - first) <= 0.5f * reach * std::min (first, last)))
            return false;

        const float anchor = first * (last >= first ? 1.0f + 0.9f * reach : 1.0f - 0.9f * reach);
        anchorLanes = _mm_set1_ps (anchor);
        inverseLanes = _mm_set1_ps (1.0f / anchor);
        powerLanes = _mm_set1_ps (std::pow (anchor, exponent));
        anchored = true;
        return true;
    }

    __m128 terms[4] {}; // the series' coefficients of u .. u^4
    float exponent = -1.0f; // never a curve's
    __m128 anchorLanes {}, inverseLanes {}, powerLanes {}; // the anchor, its inverse and power in every lane
    bool anchored = false;
};
#endif

} // namespace ovrex

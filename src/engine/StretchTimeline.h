#pragma once

#include "engine/FollowModulation.h"
#include "engine/SimdPath.h"

#include <cstdint>

#if OVREX_USE_SSE2()
    #include <emmintrin.h>
#endif

namespace ovrex
{

// The host phases of a steady stretch's samples, worked out ahead of its
// sample loop, and how many of them keep a gate's phase checks. The phases
// are those the sample loop takes, bit for bit: the vectors do the same
// double-precision operations lane by lane, and truncate with a 32-bit
// conversion only where it equals the 64-bit one.
struct StretchTimeline
{
    // phases[k] = wrappedCycles ((ppq + (first + k) x quartersPerSample) / cycle)
    // for k below count.
    static void hostPhases (double ppq, double quartersPerSample, double cycle, int first, int count,
                            double* phases) noexcept
    {
        int k = 0;

#if OVREX_USE_SSE2()
        const __m128d start = _mm_set1_pd (ppq);
        const __m128d step = _mm_set1_pd (quartersPerSample);
        const __m128d cycles = _mm_set1_pd (cycle);
        const __m128d two = _mm_set1_pd (2.0);
        const __m128d zero = _mm_setzero_pd();
        // Above zero and below 2^31 a 32-bit truncation is the 64-bit one.
        const __m128d truncates = _mm_set1_pd (2147483648.0);
        __m128d n = _mm_set_pd ((double) first + 1.0, (double) first);

        for (; k + 2 <= count; k += 2)
        {
            const __m128d x = _mm_div_pd (_mm_add_pd (start, _mm_mul_pd (n, step)), cycles);
            n = _mm_add_pd (n, two);
            const __m128d inRange = _mm_and_pd (_mm_cmpgt_pd (x, zero), _mm_cmplt_pd (x, truncates));

            if (_mm_movemask_pd (inRange) == 3)
            {
                _mm_storeu_pd (phases + k, _mm_sub_pd (x, _mm_cvtepi32_pd (_mm_cvttpd_epi32 (x))));
            }
            else
            {
                alignas (16) double lanes[2];
                _mm_store_pd (lanes, x);
                phases[k] = FollowModulation::wrappedCycles (lanes[0]);
                phases[k + 1] = FollowModulation::wrappedCycles (lanes[1]);
            }
        }
#endif

        for (; k < count; ++k)
            phases[k] = FollowModulation::wrappedCycles ((ppq + (first + k) * quartersPerSample) / cycle);
    }

    // How many of count phases, from the first on, keep the checks: each
    // (as a float) at most 1e-6 below the one before it (lastPhase before
    // the first) and within [holdFrom, holdTo).
    static int phasesKept (const double* phases, int count, float lastPhase, float holdFrom, float holdTo) noexcept
    {
        int k = 0;

#if OVREX_USE_SSE2()
        const __m128 from = _mm_set1_ps (holdFrom);
        const __m128 to = _mm_set1_ps (holdTo);
        const __m128 slack = _mm_set1_ps (1e-6f);
        __m128 before = _mm_set1_ps (lastPhase);

        for (; k + 4 <= count; k += 4)
        {
            const __m128 now = _mm_movelh_ps (_mm_cvtpd_ps (_mm_loadu_pd (phases + k)),
                                              _mm_cvtpd_ps (_mm_loadu_pd (phases + k + 2)));
            // Each lane's phase before it: the last lane of the previous
            // four, then this four's first three.
            const __m128 previous = _mm_castsi128_ps (_mm_or_si128 (
                _mm_slli_si128 (_mm_castps_si128 (now), 4), _mm_srli_si128 (_mm_castps_si128 (before), 12)));
            const __m128 back = _mm_cmpgt_ps (previous, _mm_add_ps (now, slack));
            const __m128 held = _mm_and_ps (_mm_cmpge_ps (now, from), _mm_cmplt_ps (now, to));
            const int leaves = _mm_movemask_ps (_mm_andnot_ps (held, _mm_set1_ps (-0.0f)))
                               | _mm_movemask_ps (back);

            if (leaves != 0)
                return k + __builtin_ctz ((unsigned) leaves);

            before = now;
        }

        if (k > 0)
            lastPhase = (float) phases[k - 1];
#endif

        for (; k < count; ++k)
        {
            const auto now = (float) phases[k];

            if (lastPhase > now + 1e-6f || ! (now >= holdFrom && now < holdTo))
                break;

            lastPhase = now;
        }

        return k;
    }
};

} // namespace ovrex

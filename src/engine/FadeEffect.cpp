#include "engine/FadeEffect.h"

#include <algorithm>
#include <cmath>

namespace ovrex
{

void FadeEffect::prepare (double sampleRate) noexcept
{
    gain.reset (sampleRate, 0.001);
    gain.setCurrentAndTargetValue (1.0f);
    exponent.invalidate();
}

void FadeEffect::processRun (float* left, float* right, const double* slicePhases, int count,
                             const Settings& settings) noexcept
{
    constexpr int chunk = 64;
    const float amount = settings.amount;
    const float mix = settings.mix;
    const float outStart = 0.95f - 0.9f * amount;
    const float e = curveExponent (settings.curvePercent);

    for (int start = 0; start < count; start += chunk)
    {
        const int length = std::min (chunk, count - start);
        alignas (16) float targets[chunk];

       #if defined(__SSE2__)
        // The gains' targets four at a time, each lane with process's
        // operations (clamps and minima as std::clamp and std::min pick),
        // the curve's power by the fast pow. Lanes past the run take a
        // phase of 0 and are never read.
        alignas (16) float positions[chunk];
        const int vectors = (length + 3) / 4;

        for (int i = 0; i < length; ++i)
            positions[i] = fade::repeatPosition (slicePhases[start + i]);
        for (int i = length; i < vectors * 4; ++i)
            positions[i] = 0.0f;

        const auto select = [] (__m128 mask, __m128 a, __m128 b) { return _mm_or_ps (_mm_and_ps (mask, a), _mm_andnot_ps (mask, b)); };
        const __m128 zero = _mm_setzero_ps();
        const __m128 one = _mm_set1_ps (1.0f);
        const auto clamp01 = [&] (__m128 x) { return _mm_min_ps (one, _mm_max_ps (zero, x)); };
        const auto smooth = [&] (__m128 t)
        {
            t = clamp01 (t);
            return _mm_mul_ps (_mm_mul_ps (t, t), _mm_sub_ps (_mm_set1_ps (3.0f), _mm_mul_ps (_mm_set1_ps (2.0f), t)));
        };
        const __m128 exponents = _mm_set1_ps (e);
        const __m128 outStarts = _mm_set1_ps (outStart);
        const __m128 outLength = _mm_set1_ps (std::max (1.0f - outStart, 0.001f));
        const __m128 amounts = _mm_set1_ps (amount);
        const __m128 inLength = _mm_set1_ps (0.025f);

        for (int v = 0; v < vectors; ++v)
        {
            const __m128 p = _mm_load_ps (positions + 4 * v);
            __m128 rise = select (_mm_cmpge_ps (p, inLength), one, clamp01 (_mm_div_ps (p, inLength)));
            __m128 fall = select (_mm_cmple_ps (p, outStarts), zero, clamp01 (_mm_div_ps (_mm_sub_ps (p, outStarts), outLength)));

            // Most of a repeat lies past the fade-in and before the
            // fade-out, at the ramps' ends, which need no power.
            if (e != 1.0f)
            {
                const auto inside = [&] (__m128 x) { return _mm_movemask_ps (_mm_and_ps (_mm_cmpgt_ps (x, zero), _mm_cmplt_ps (x, one))) != 0; };
                if (inside (rise))
                    rise = fade::shapedRampLanes (rise, exponents);
                if (inside (fall))
                    fall = fade::shapedRampLanes (fall, exponents);
            }

            // std::min (a, b) is b < a ? b : a.
            const __m128 g = _mm_min_ps (_mm_sub_ps (one, smooth (fall)), smooth (rise));
            _mm_store_ps (targets + 4 * v, _mm_sub_ps (one, _mm_mul_ps (amounts, _mm_sub_ps (one, g))));
        }
       #else
        for (int i = 0; i < length; ++i)
        {
            const float p = fade::repeatPosition (slicePhases[start + i]);
            targets[i] = fade::gainTarget (amount, fade::shapedRamp (fade::riseAt (p), e),
                                           fade::shapedRamp (fade::fallAt (p, outStart), e));
        }
       #endif

        for (int i = 0; i < length; ++i)
        {
            const float smoothed = gain.glideTowards (targets[i]);

            if (mix > 1.0e-5f)
            {
                float& l = left[start + i];
                float& r = right[start + i];
                l = blend (l, smoothed * l, mix);
                r = blend (r, smoothed * r, mix);
            }
        }
    }
}

void FadeEffect::reset() noexcept
{
    gain.setCurrentAndTargetValue (1.0f);
}

} // namespace ovrex

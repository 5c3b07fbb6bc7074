/*
 * Applies the tremolo's gain to a stereo run in place, mixing the scaled signal with the dry one.
 * The run reads LFO values that were already glided and leaves the ramp alone, so the caller has
 * to step the ramp itself. prepare and reset both put that ramp back to 0, the middle of the
 * swing.
 */
#include "engine/TremoloEffect.h"

#include "engine/EffectClock.h"
#include "engine/SimdPath.h"

#include <algorithm>

namespace ovrex
{

void TremoloEffect::prepare (double sampleRate) noexcept
{
    lfo.reset (sampleRate, 0.005);
    lfo.setCurrentAndTargetValue (0.0f);
}

void TremoloEffect::reset() noexcept
{
    lfo.setCurrentAndTargetValue (0.0f);
}

void TremoloEffect::processRun (float* left, float* right, int count, const float* depths, float mix, const float* glided,
                                int stride) noexcept
{
    int i = 0;
   #if OVREX_USE_SSE2()
    // Four samples at a time, the same single-precision operations as
    // gainOf and blend (minps (1, mix) picks as std::min (mix, 1) does).
    const __m128 half = _mm_set1_ps (0.5f), one = _mm_set1_ps (1.0f);
    const __m128 weight = _mm_min_ps (one, _mm_set1_ps (mix));
    for (; i + 4 <= count; i += 4)
    {
        const float* g = glided + i * stride;
        const __m128 s = _mm_setr_ps (g[0], g[stride], g[2 * stride], g[3 * stride]);
        // The gain's offset from 1 at full depth: s = 1 gives 0 and s = -1 gives -0.8, so depth
        // 0.5 at the trough makes a gain of 0.6.
        const __m128 swing = _mm_sub_ps (_mm_add_ps (_mm_mul_ps (_mm_add_ps (half, _mm_mul_ps (half, s)), _mm_set1_ps (0.8f)),
                                                     _mm_set1_ps (0.2f)),
                                          one);
        const __m128 gain = _mm_add_ps (one, _mm_mul_ps (_mm_loadu_ps (depths + i), swing));
        for (float* channel : { left, right })
        {
            const __m128 dry = _mm_loadu_ps (channel + i);
            _mm_storeu_ps (channel + i, _mm_add_ps (dry, _mm_mul_ps (weight, _mm_sub_ps (_mm_mul_ps (gain, dry), dry))));
        }
    }
   #endif

    // Carries on from i with what the vector loop left: of 10 samples it does the last two, or all
    // 10 without SSE2.
    for (; i < count; ++i)
    {
        const float gain = gainOf (depths[i], glided[i * stride]);
        left[i] = blend (left[i], gain * left[i], mix);
        right[i] = blend (right[i], gain * right[i], mix);
    }
}

} // namespace ovrex

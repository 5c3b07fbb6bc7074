#include "engine/OutputStage.h"

#include "engine/EngineMath.h"
#include "engine/SimdPath.h"

#include <algorithm>
#include <cmath>

#if OVREX_USE_SSE2()
    #include <emmintrin.h>
#endif

namespace ovrex
{

void OutputStage::mixIdle (float* left, float* right, const float* filteredLeft, const float* filteredRight,
                           int count, const IdleStage& stage, float& peak) noexcept
{
    // In place, right after left for each sample: a mono block (left and
    // right the same samples) keeps the right result.
    // The peak takes in the magnitude of every sample left in the block,
    // NaN left out (the maximum of the others is the same in any order).
    const bool stereo = left != right;
    float measured = peak;
    Pair lastWetOfRun {};
    int i = 0;

   #if OVREX_USE_SSE2()
    // Four samples at a time with the same operations in the same order as
    // blendAndWiden, the sum and the output gain below; softKnee leaves a
    // magnitude of at most its threshold as it is, so only a group with a
    // larger one goes through it sample by sample.
    const __m128 filterMix = _mm_set1_ps (stage.filterMix);
    const __m128 width = _mm_set1_ps (stage.width);
    const __m128 dryGain = _mm_set1_ps (stage.dry);
    const __m128 wetGain = _mm_set1_ps (stage.wet);
    const __m128 outputGain = _mm_set1_ps (stage.outputGain);
    const __m128 half = _mm_set1_ps (0.5f);
    const __m128 magnitudeMask = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    const __m128 kneeThreshold = _mm_set1_ps (softKneeThreshold);
    const __m128 leftKept = _mm_castsi128_ps (_mm_set1_epi32 (stereo ? -1 : 0)); // a magnitude, or 0
    __m128 peaks = _mm_set1_ps (measured);

    for (; i + 4 <= count; i += 4)
    {
        const __m128 dryL = _mm_loadu_ps (left + i);
        const __m128 dryR = _mm_loadu_ps (right + i);
        const __m128 blendL = _mm_add_ps (dryL, _mm_mul_ps (_mm_sub_ps (_mm_loadu_ps (filteredLeft + i), dryL), filterMix));
        const __m128 blendR = _mm_add_ps (dryR, _mm_mul_ps (_mm_sub_ps (_mm_loadu_ps (filteredRight + i), dryR), filterMix));
        const __m128 mid = _mm_mul_ps (_mm_add_ps (blendL, blendR), half);
        const __m128 side = _mm_mul_ps (_mm_mul_ps (_mm_sub_ps (blendL, blendR), half), width);
        const __m128 wetL = _mm_mul_ps (_mm_add_ps (mid, side), wetGain);
        const __m128 wetR = _mm_mul_ps (_mm_sub_ps (mid, side), wetGain);
        const __m128 sumL = _mm_add_ps (_mm_mul_ps (dryL, dryGain), wetL);
        const __m128 sumR = _mm_add_ps (_mm_mul_ps (dryR, dryGain), wetR);
        const __m128 outL = _mm_mul_ps (sumL, outputGain);
        const __m128 outR = _mm_mul_ps (sumR, outputGain);

        const __m128 magnitudeL = _mm_and_ps (outL, magnitudeMask);
        const __m128 magnitudeR = _mm_and_ps (outR, magnitudeMask);
        const __m128 within = _mm_and_ps (_mm_cmple_ps (magnitudeL, kneeThreshold), // false for NaN
                                          _mm_cmple_ps (magnitudeR, kneeThreshold));

        if (_mm_movemask_ps (within) == 0xf)
        {
            _mm_storeu_ps (left + i, outL);
            _mm_storeu_ps (right + i, outR);
            peaks = _mm_max_ps (_mm_max_ps (_mm_and_ps (magnitudeL, leftKept), magnitudeR), peaks);
        }
        else
        {
            alignas (16) float valuesL[4], valuesR[4];
            _mm_store_ps (valuesL, outL);
            _mm_store_ps (valuesR, outR);

            for (int k = 0; k < 4; ++k)
            {
                const float l = softKnee (valuesL[k]);
                const float r = softKnee (valuesR[k]);
                left[i + k] = l;
                right[i + k] = r;
                measured = std::max (measured, std::abs (r));

                if (stereo)
                    measured = std::max (measured, std::abs (l));
            }
        }

        if (i + 4 == count)
        {
            alignas (16) float lastL[4], lastR[4];
            _mm_store_ps (lastL, wetL);
            _mm_store_ps (lastR, wetR);
            lastWetOfRun = { lastL[3], lastR[3] };
        }
    }

    alignas (16) float lanes[4];
    _mm_store_ps (lanes, peaks);

    for (float lane : lanes)
        measured = std::max (measured, lane);
   #endif

    for (; i < count; ++i)
    {
        Pair wet { left[i], right[i] };
        blendAndWiden (wet, filteredLeft[i], filteredRight[i], stage.filterMix, stage.width);
        lastWetOfRun = { wet[0] * stage.wet, wet[1] * stage.wet };
        const float l = softKnee ((left[i] * stage.dry + lastWetOfRun[0]) * stage.outputGain);
        const float r = softKnee ((right[i] * stage.dry + lastWetOfRun[1]) * stage.outputGain);
        left[i] = l;
        right[i] = r;
        measured = std::max (measured, std::abs (r));

        if (stereo)
            measured = std::max (measured, std::abs (l));
    }

    peak = measured;

    if (count > 0)
    {
        lastWetPair = lastWetOfRun;
        lastDry = stage.dry;
    }
}

} // namespace ovrex

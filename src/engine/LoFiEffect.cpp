/*
 * Sample-and-hold followed by a one-pole low-pass, run over stretches of samples with vector code
 * that reproduces the scalar processWith. processRun takes the run's phases from the clock, has
 * blocksOver turn them into hold block numbers, and latches a new input pair wherever that number
 * changes. If blocksOver returns false, the whole run goes through processWith instead. Both
 * routes start from and leave behind the same held pair, filter state and holdIndex, so runs and
 * single samples can follow one another.
 */
#include "engine/LoFiEffect.h"

#include "engine/EffectClock.h"
#include "engine/EngineMath.h"
#include "engine/SimdPath.h"

#include <algorithm>
#include <cmath>

namespace ovrex
{

void LoFiEffect::prepare (double rate) noexcept
{
    sampleRate = rate;
    // The cache is keyed on the amount alone, so without this an unchanged amount would keep the
    // coefficient of the old rate.
    setting.invalidate();
}

void LoFiEffect::settingsFor (const float* amounts, int count, double sampleRate, Setting* out) noexcept
{
    int i = 0;

   #if OVREX_USE_SSE2()
    for (; i + 4 <= count; i += 4)
    {
        const __m128 a = _mm_loadu_ps (amounts + i);
        alignas (16) int holds[4];
        alignas (16) float lowPasses[4];
        // The conversion truncates as the scalar cast does: an amount of 0.5 gives 15.5, then 15,
        // then a hold of 16 samples.
        _mm_store_si128 (reinterpret_cast<__m128i*> (holds),
                         _mm_add_epi32 (_mm_cvttps_epi32 (_mm_mul_ps (_mm_set1_ps (31.0f), a)), _mm_set1_epi32 (1)));
        _mm_store_ps (lowPasses, onePoleCoefficients (_mm_sub_ps (_mm_set1_ps (12000.0f), _mm_mul_ps (_mm_set1_ps (10000.0f), a)),
                                                      sampleRate));

        for (int j = 0; j < 4; ++j)
            out[i + j] = { holds[j], lowPasses[j] };
    }
   #endif

    for (; i < count; ++i)
        out[i] = settingFor (amounts[i], sampleRate);
}

bool LoFiEffect::blocksOver (const double* phases, int count, int cycle, const Setting* settings, int stride, int* blocks) noexcept
{
   #if OVREX_USE_SSE2()
    // Two samples at a time in double: a position from 0 up to below 2^31
    // truncates as processWith's int does, the clamp keeps whole numbers,
    // and their quotient by a hold of at most 32 truncates to the integer
    // division's (its rounding stays far below the gap of 1 / hold to the
    // next whole number).
    const __m128d cycles = _mm_set1_pd (cycle), top = _mm_set1_pd (cycle - 1), limit = _mm_set1_pd (2147483647.0);
    int i = 0;

    for (; i + 2 <= count; i += 2)
    {
        const __m128d position = _mm_mul_pd (cycles, _mm_loadu_pd (phases + i));
        // Both comparisons are false for NaN, so a NaN phase ends the quick form too. Entries of
        // blocks written before that are partial and must not be used.
        if (_mm_movemask_pd (_mm_and_pd (_mm_cmpge_pd (position, _mm_setzero_pd()), _mm_cmplt_pd (position, limit))) != 3)
            return false;

        const __m128d whole = _mm_min_pd (_mm_max_pd (_mm_cvtepi32_pd (_mm_cvttpd_epi32 (position)), _mm_setzero_pd()), top);
        const __m128d holds = _mm_setr_pd (settings[i * stride].hold, settings[(i + 1) * stride].hold);
        // With a cycle of 100, a phase of 0.5 and a hold of 16, position 50 gives 3.125 and so
        // block 3, which covers samples 48 to 63.
        const __m128i block = _mm_cvttpd_epi32 (_mm_div_pd (whole, holds));
        _mm_storel_epi64 (reinterpret_cast<__m128i*> (blocks + i), block);
    }

    for (; i < count; ++i)
    {
        const double position = cycle * phases[i];
        if (! (position >= 0.0 && position < 2147483647.0))
            return false;
        blocks[i] = std::clamp ((int) position, 0, cycle - 1) / settings[i * stride].hold;
    }

    return true;
   #else
    juce::ignoreUnused (phases, count, cycle, settings, stride, blocks);
    return false;
   #endif
}

void LoFiEffect::processRun (float* left, float* right, int count, const Setting* settings, int stride, float mix,
                             const EffectClock& clock, int firstIndex) noexcept
{
    // The stack buffers hold maxRun samples, so a caller must split anything longer.
    jassert (count <= maxRun);
    double phases[maxRun];
    clock.phasesOver (firstIndex, count, phases);

   #if OVREX_USE_SSE2()
    int blocks[maxRun];
    if (blocksOver (phases, count, clock.getCycleSampleCount(), settings, stride, blocks))
    {
        // Left and right in the two low lanes of one vector, each lane the
        // scalar form's operations.
        const auto loadPair = [] (const float* p) { return _mm_castsi128_ps (_mm_loadl_epi64 (reinterpret_cast<const __m128i*> (p))); };
        const __m128 share = _mm_set1_ps (std::min (mix, 1.0f));
        __m128 hold = loadPair (held), smooth = loadPair (lowPass);
        int block = holdIndex;

        for (int i = 0; i < count; ++i)
        {
            const __m128 dry = _mm_unpacklo_ps (_mm_load_ss (left + i), _mm_load_ss (right + i));
            // block starts from holdIndex, so a hold that spans two runs keeps its pair instead of
            // latching again at the start of the second.
            if (blocks[i] != block)
            {
                hold = dry;
                block = blocks[i];
            }

            smooth = _mm_add_ps (smooth, _mm_mul_ps (_mm_set1_ps (settings[i * stride].lowPass), _mm_sub_ps (hold, smooth)));
            const __m128 out = _mm_add_ps (dry, _mm_mul_ps (share, _mm_sub_ps (smooth, dry)));
            _mm_store_ss (left + i, out);
            _mm_store_ss (right + i, _mm_shuffle_ps (out, out, _MM_SHUFFLE (1, 1, 1, 1)));
        }

        _mm_storel_pi (reinterpret_cast<__m64*> (held), hold);
        _mm_storel_pi (reinterpret_cast<__m64*> (lowPass), smooth);
        holdIndex = block;
        return;
    }
   #endif

    for (int i = 0; i < count; ++i)
        processWith (left[i], right[i], settings[i * stride], mix, clock, phases[i]);
}

void LoFiEffect::reset() noexcept
{
    held[0] = held[1] = 0.0f;
    lowPass[0] = lowPass[1] = 0.0f;
    // Block numbers start at 0, so -1 matches none and the first sample after a reset is latched.
    holdIndex = -1;
}

} // namespace ovrex

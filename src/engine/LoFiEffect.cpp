#include "engine/LoFiEffect.h"

#include "engine/EffectClock.h"
#include "engine/EngineMath.h"

#include <algorithm>
#include <cmath>

namespace ovrex
{

void LoFiEffect::prepare (double rate) noexcept
{
    sampleRate = rate;
    setting.invalidate();
}

void LoFiEffect::settingsFor (const float* amounts, int count, double sampleRate, Setting* out) noexcept
{
    int i = 0;

   #if defined(__SSE2__)
    for (; i + 4 <= count; i += 4)
    {
        const __m128 a = _mm_loadu_ps (amounts + i);
        alignas (16) int holds[4];
        alignas (16) float lowPasses[4];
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

void LoFiEffect::reset() noexcept
{
    held[0] = held[1] = 0.0f;
    lowPass[0] = lowPass[1] = 0.0f;
    holdIndex = -1;
}

} // namespace ovrex

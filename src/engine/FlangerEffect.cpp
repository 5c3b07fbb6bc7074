/*
 * Runs a stereo flanger over a block: each sample is summed with a delayed copy whose delay
 * follows an LFO, and part of that copy is fed back into the line. prepare has to come first, as
 * it sizes the line and sets the rate that turns seconds into samples. processRun takes LFO values
 * its caller has already glided, so it leaves the ramp alone and moves only the delay line on.
 */
#include "engine/FlangerEffect.h"

#include "engine/EffectClock.h"
#include "engine/SimdPath.h"

#include <algorithm>

namespace ovrex
{

void FlangerEffect::prepare (double rate)
{
    sampleRate = rate;
    line.prepare (sampleRate, 0.012);
    lfo.reset (sampleRate, 0.005);
    lfo.setCurrentAndTargetValue (0.0f);
}

void FlangerEffect::processRun (float* left, float* right, int count, const Settings& settings, const float* mixes,
                                const float* glided, int stride) noexcept
{
    jassert (line.getLength() >= 2);
    const float amount = settings.amount;
    const float sweep = 0.004f * amount + 0.001f;
    const auto rate = (float) sampleRate;
    float delays[DelayLine::maxRun];
    // At amount 1 and 48 kHz, LFO values of -1, 0 and 1 give 24, 144 and 264 samples.
    for (int i = 0; i < count; ++i)
        delays[i] = rate * (sweep * (0.5f + 0.5f * glided[i * stride]) + 0.0005f);

    DelayLine::RunPositions positions;
    line.positionsOver (delays, count, positions);
    // The cap keeps the loop gain below 1: at amount 1 it is at most 0.62 x 1.5 = 0.93, so echoes
    // die away.
    const float feedback = std::clamp (settings.feedbackPercent * 0.01f, 0.0f, 1.5f);

   #if OVREX_USE_SSE2()
    // Left and right in the two low lanes of one vector, each lane the
    // scalar form's operations in its order; max (low, x) then min (high, x)
    // pick as std::clamp does.
    const __m128 amounts = _mm_set1_ps (amount), feedbacks = _mm_set1_ps (feedback), share = _mm_set1_ps (0.62f),
                 low = _mm_set1_ps (-1.5f), high = _mm_set1_ps (1.5f), level = _mm_set1_ps (0.65f);

    for (int i = 0; i < count; ++i)
    {
        const __m128 wet = line.readLanesAt (positions, i);
        const __m128 dry = _mm_unpacklo_ps (_mm_load_ss (left + i), _mm_load_ss (right + i));
        const __m128 fed = _mm_add_ps (dry, _mm_mul_ps (_mm_mul_ps (_mm_mul_ps (amounts, wet), share), feedbacks));
        _mm_storel_pi (reinterpret_cast<__m64*> (line.frameAt (positions, i)), _mm_min_ps (high, _mm_max_ps (low, fed)));
        // Dry 0.4, wet 0.2 and mix 0.5 give 0.4 + 0.5 x (0.39 - 0.4) = 0.395.
        const __m128 out = _mm_add_ps (dry, _mm_mul_ps (_mm_set1_ps (std::min (mixes[i], 1.0f)),
                                                        _mm_sub_ps (_mm_mul_ps (level, _mm_add_ps (dry, wet)), dry)));
        _mm_store_ss (left + i, out);
        _mm_store_ss (right + i, _mm_shuffle_ps (out, out, _MM_SHUFFLE (1, 1, 1, 1)));
    }
   #else
    for (int i = 0; i < count; ++i)
    {
        const auto wet = line.readAt (positions, i);
        float* const frame = line.frameAt (positions, i);
        // Both frame writes need the dry input, so they come before left and right are
        // overwritten.
        frame[0] = std::clamp (left[i] + amount * wet.left * 0.62f * feedback, -1.5f, 1.5f);
        frame[1] = std::clamp (right[i] + amount * wet.right * 0.62f * feedback, -1.5f, 1.5f);
        left[i] = blend (left[i], 0.65f * (left[i] + wet.left), mixes[i]);
        right[i] = blend (right[i], 0.65f * (right[i] + wet.right), mixes[i]);
    }
   #endif

    line.advanceOver (count);
}

void FlangerEffect::reset() noexcept
{
    line.clear();
    lfo.setCurrentAndTargetValue (0.0f);
}

} // namespace ovrex

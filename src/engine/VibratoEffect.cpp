/*
 * Delays a stereo run by a time that swings with the LFO and mixes the result with the dry signal
 * in place. The delay times come first, then the line's positions for the whole run, then each
 * sample's writes and read, and last the line moves on. prepare has to size the line before a run.
 */
#include "engine/VibratoEffect.h"

#include "engine/EffectClock.h"
#include "engine/SimdPath.h"

#include <algorithm>

namespace ovrex
{

void VibratoEffect::prepare (double rate)
{
    sampleRate = rate;
    line.prepare (sampleRate, 0.02);
    lfo.reset (sampleRate, 0.005);
    lfo.setCurrentAndTargetValue (0.0f);
}

void VibratoEffect::processRun (float* left, float* right, int count, const float* depths, float mix, const float* glided,
                                int stride) noexcept
{
    jassert (line.getLength() >= 2);
    // The buffer has a fixed size, so count must not exceed DelayLine::maxRun.
    float delays[DelayLine::maxRun];
    const auto rate = (float) sampleRate;
    // The delay in samples: at 48000 Hz and depth 1 it is 216 for s = 0, 336 for s = 1 and 96 for
    // s = -1.
    for (int i = 0; i < count; ++i)
        delays[i] = rate * (depths[i] * glided[i * stride] * 0.0025f + 0.0045f);

    DelayLine::RunPositions positions;
    line.positionsOver (delays, count, positions);

    // The left sample goes in before the read, the right one after it, as
    // processGlided has them.
   #if OVREX_USE_SSE2()
    // Left and right in the two low lanes of one vector: blend's operations.
    const __m128 share = _mm_set1_ps (std::min (mix, 1.0f));

    for (int i = 0; i < count; ++i)
    {
        float* const frame = line.frameAt (positions, i);
        frame[0] = left[i];
        const __m128 wet = line.readLanesAt (positions, i);
        frame[1] = right[i];
        const __m128 dry = _mm_unpacklo_ps (_mm_load_ss (left + i), _mm_load_ss (right + i));
        const __m128 out = _mm_add_ps (dry, _mm_mul_ps (share, _mm_sub_ps (wet, dry)));
        _mm_store_ss (left + i, out);
        // _mm_store_ss writes the lowest lane only, so the right sample is copied down into it
        // first.
        _mm_store_ss (right + i, _mm_shuffle_ps (out, out, _MM_SHUFFLE (1, 1, 1, 1)));
    }
   #else
    for (int i = 0; i < count; ++i)
    {
        float* const frame = line.frameAt (positions, i);
        frame[0] = left[i];
        const auto wet = line.readAt (positions, i);
        frame[1] = right[i];
        left[i] = blend (left[i], wet.left, mix);
        right[i] = blend (right[i], wet.right, mix);
    }
   #endif

    // Moves the line once for the whole run, where processGlided advances after each sample;
    // without it the next run would not follow on from this one.
    line.advanceOver (count);
}

void VibratoEffect::reset() noexcept
{
    line.clear();
    lfo.setCurrentAndTargetValue (0.0f);
}

} // namespace ovrex

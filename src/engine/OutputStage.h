#pragma once

#include "engine/EngineMath.h"
#include "engine/LaneMath.h"
#include "engine/SimdPath.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace ovrex
{

// The output stage: the dry and the wet pair summed at their gains, the
// declick, the output gain and the soft knee. A sample comes in as its dry
// pair, its wet pair (the voice after the filter, the width and the effects)
// and the gains of that sample; the wet pair takes its gain, and while a
// declick runs the difference from where the output was before an event (a
// jump, a loop wrap, a capture that cuts in) is added and fades out; the dry
// pair takes its gain (which a declick glides as well), the two are summed,
// and the output gain and the soft knee give the sample out. The stage keeps
// the last wet pair and dry gain, which the next declick starts from. The
// dry signal itself never jumps, only its gain (the duck), so where that
// stayed the dry passes untouched. The ramps the gains come from are the
// engine's; the sample loop inlines mix.
class OutputStage
{
public:
    using Pair = std::array<float, 2>;

    // The gains of one sample; repeat is the repeats' level (repeat times
    // short-slice ramp, clamped) before its curve.
    struct Gains
    {
        float dry = 1.0f;
        float wet = 0.0f;
        float repeat = 0.0f;
    };

    // The gains the ramps' values give. Without a slice the dry passes at
    // full level; coming back in from silence the dry ducks as the repeats
    // rise, otherwise by the Power setting.
    static Gains gainsFor (float repeat, float shortSlice, float power, float mix, bool sliceActive,
                           bool fadeFromSilence) noexcept
    {
        const float u = std::clamp (repeat * shortSlice, 0.0f, 1.0f);
        const float a = smoothstep (u);
        const float duck = ! sliceActive ? 0.0f : (fadeFromSilence ? a : smoothstep (std::clamp (power, 0.0f, 1.0f)));

        // Equal power: with the repeats fully in, dry^2 + wet^2 = 1.
        return { std::sqrt (1.0f - mix * duck), std::sqrt (a * mix), u };
    }

    // From the last wet pair and dry gain, or from those of an earlier sample.
    void armDeclick (int length) noexcept { armDeclick (length, lastWetPair, lastDry); }

    void armDeclick (int length, const Pair& fromWet, float fromDryGain) noexcept
    {
        declickLength = length;
        declickCountdown = length;
        declickStart = fromWet;
        declickDryGain = fromDryGain;
        declickOffsetValid = false;
    }

    bool declicking() const noexcept { return declickCountdown > 0; }

    // Samples the declick still runs for (0: none).
    int declickRemaining() const noexcept { return declickCountdown; }

    // The last sample's wet pair (after its gain, before the output gain)
    // and dry gain: where the next declick starts from.
    const Pair& lastWet() const noexcept { return lastWetPair; }
    float lastDryGain() const noexcept { return lastDry; }

    // The idle block's stage, fixed for the block: the filter mix and the
    // width of the wet stage, the dry and wet gains, the output gain, and
    // the repeats' level the gains were made with.
    struct IdleStage
    {
        float filterMix, width, dry, wet, outputGain, repeat;
    };

    // The wet stage's filter mix and width, from the voice and its filtered copy.
    static void blendAndWiden (Pair& wet, float filteredLeft, float filteredRight, float filterMix,
                               float width) noexcept
    {
        const float left = wet[0] + (filteredLeft - wet[0]) * filterMix;
        const float right = wet[1] + (filteredRight - wet[1]) * filterMix;
        const float mid = (left + right) * 0.5f;
        const float side = (left - right) * 0.5f * width;
        wet = { mid + side, mid - side };
    }

    // An idle block's count samples in place: the dry input (left and right,
    // which may be one channel) with its filtered copy through blendAndWiden
    // and mix, every sample with the same stage and no declick. peak: the
    // largest magnitude so far of the samples left in the block (NaN left
    // out, as peakOf does).
    void mixIdle (float* left, float* right, const float* filteredLeft, const float* filteredRight, int count,
                  const IdleStage& stage, float& peak) noexcept;

    // Back to no declick, from silence at unity dry gain.
    void reset() noexcept { *this = OutputStage(); }

    // Dry plus wet, the declick, the output gain and the soft knee; keeps
    // the sum as the last wet pair.
    Pair mix (const Pair& dry, const Pair& wet, const Gains& gains, float outputGain) noexcept
    {
        Pair wetPart { wet[0] * gains.wet, wet[1] * gains.wet };
        float dryGain = gains.dry;

        // An event that moves the dry duck (a loop wrap empties the engine)
        // glides the dry gain; one that leaves it leaves the dry as it is.
        if (declickCountdown > 0)
        {
            if (! declickOffsetValid)
            {
                declickOffset = { declickStart[0] - wetPart[0], declickStart[1] - wetPart[1] };
                declickDryOffset = declickDryGain - dryGain;
                declickOffsetValid = true;
            }

            const float t = (float) (declickLength - declickCountdown) / (float) std::max (declickLength - 1, 1);
            const float remaining = 1.0f - smoothstep (t);

            for (size_t c = 0; c < wetPart.size(); ++c)
                wetPart[c] += remaining * declickOffset[c];

            dryGain += remaining * declickDryOffset;

            --declickCountdown;
        }

        lastWetPair = wetPart;
        lastDry = dryGain;

        Pair out;

        for (size_t c = 0; c < out.size(); ++c)
            out[c] = softKnee ((dry[c] * dryGain + wetPart[c]) * outputGain);

        return out;
    }

    // mix over count samples with the same gains and output gain and no
    // declick, into the outputs (which may be one channel: the right result
    // is stored last, as mix's caller does). Each output is mix's, bit for
    // bit: the same single-precision operations, four samples at a time.
    void mixHeld (const Pair* dry, const float* left, const float* right, const Gains& gains, float outputGain,
                  int count, float* outLeft, float* outRight) noexcept
    {
        int i = 0;

       #if OVREX_USE_SSE2()
        const __m128 dryGain = _mm_set1_ps (gains.dry);
        const __m128 wetGain = _mm_set1_ps (gains.wet);
        const __m128 gain = _mm_set1_ps (outputGain);
        const auto out = [&] (__m128 dryLanes, __m128 wetLanes)
        {
            return softKneeLanes (_mm_mul_ps (_mm_add_ps (_mm_mul_ps (dryLanes, dryGain), _mm_mul_ps (wetLanes, wetGain)),
                                              gain),
                                  15);
        };

        for (; i + 4 <= count; i += 4)
        {
            // The dry pairs, interleaved, split into their channels.
            const __m128 first = _mm_loadu_ps (dry[i].data());
            const __m128 second = _mm_loadu_ps (dry[i + 2].data());
            const __m128 outL = out (_mm_shuffle_ps (first, second, _MM_SHUFFLE (2, 0, 2, 0)), _mm_loadu_ps (left + i));
            const __m128 outR = out (_mm_shuffle_ps (first, second, _MM_SHUFFLE (3, 1, 3, 1)), _mm_loadu_ps (right + i));
            _mm_storeu_ps (outLeft + i, outL);
            _mm_storeu_ps (outRight + i, outR);
        }

        if (i > 0)
        {
            lastWetPair = { left[i - 1] * gains.wet, right[i - 1] * gains.wet };
            lastDry = gains.dry;
        }
       #endif

        for (; i < count; ++i)
        {
            const auto pair = mix (dry[i], { left[i], right[i] }, gains, outputGain);
            outLeft[i] = pair[0];
            outRight[i] = pair[1];
        }
    }

    // mix over count samples, each with its own gains and output gain, into
    // the outputs (which may be one channel: the right result is stored
    // last). Past the declick the samples take mix's operations without its
    // member stores, which keep the last sample's alone.
    void mixRun (const Pair* dry, const float* left, const float* right, const Gains* gains,
                 const float* outputGain, int count, float* outLeft, float* outRight) noexcept
    {
        int i = 0;

        for (; i < count && declickCountdown > 0; ++i)
        {
            const auto pair = mix (dry[i], { left[i], right[i] }, gains[i], outputGain[i]);
            outLeft[i] = pair[0];
            outRight[i] = pair[1];
        }

        if (i == count)
            return;

        Pair wetPart {};
        float dryGain = 1.0f;

        for (; i < count; ++i)
        {
            wetPart = { left[i] * gains[i].wet, right[i] * gains[i].wet };
            dryGain = gains[i].dry;
            const float outL = softKnee ((dry[i][0] * dryGain + wetPart[0]) * outputGain[i]);
            const float outR = softKnee ((dry[i][1] * dryGain + wetPart[1]) * outputGain[i]);
            outLeft[i] = outL;
            outRight[i] = outR;
        }

        lastWetPair = wetPart;
        lastDry = dryGain;
    }

private:
    int32_t declickLength = 1;
    int32_t declickCountdown = 0;
    std::array<float, 2> declickStart {};
    std::array<float, 2> declickOffset {};
    float declickDryGain = 1.0f;
    float declickDryOffset = 0.0f;
    bool declickOffsetValid = false;
    Pair lastWetPair {}; // after its gain, before the output gain
    float lastDry = 1.0f;
};

} // namespace ovrex

#pragma once

#include "engine/EngineMath.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace ovrex
{

// The output stage: the dry and the wet pair summed at their gains, the
// declick, the output gain and the soft knee. A declick continues from the
// wet pair and the dry gain of the last sample before an event (a jump, a
// loop wrap, a capture that cuts in) and lets the differences fade out. The
// dry signal itself never jumps, only its gain (the duck), so where that
// stayed the dry passes untouched. The ramps the gains come from are the
// engine's; the sample loop inlines mix.
struct OutputStage
{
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
    void armDeclick (int length) noexcept { armDeclick (length, lastWet, lastDryGain); }

    void armDeclick (int length, const Pair& fromWet, float fromDryGain) noexcept
    {
        declickLength = length;
        declickCountdown = length;
        declickStart = fromWet;
        declickDryGain = fromDryGain;
        declickOffsetValid = false;
    }

    bool declicking() const noexcept { return declickCountdown > 0; }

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

        lastWet = wetPart;
        lastDryGain = dryGain;

        Pair out;

        for (size_t c = 0; c < out.size(); ++c)
            out[c] = softKnee ((dry[c] * dryGain + wetPart[c]) * outputGain);

        return out;
    }

    int32_t declickLength = 1;
    int32_t declickCountdown = 0;
    std::array<float, 2> declickStart {};
    std::array<float, 2> declickOffset {};
    float declickDryGain = 1.0f;
    float declickDryOffset = 0.0f;
    bool declickOffsetValid = false;
    std::array<float, 2> lastWet {}; // after its gain, before the output gain
    float lastDryGain = 1.0f;
};

} // namespace ovrex

#pragma once

#include "engine/EngineMath.h"
#include "engine/KeyedCache.h"
#include "engine/Ramp.h"
#include "engine/RampPowers.h"
#include "engine/SimdPath.h"

#include <algorithm>
#include <cmath>

namespace ovrex
{

// Shapes every repeat with a fade-in over its first 2.5 % and a fade-out
// towards its end; the amount sets the depth and how early the fade-out
// starts, the curve bends both ramps.
class FadeEffect
{
public:
    void prepare (double sampleRate) noexcept;
    void reset() noexcept;

    // What the fade runs with on one sample.
    struct Settings
    {
        float amount = 0.0f;       // 0..1
        float curvePercent = 0.0f; // the fadeCurve ramp
        float mix = 0.0f;          // the slot's mix
    };

    // Runs every sample of the chain: the gain follows the repeat whatever
    // the mix, so turning the mix up never starts from a stale gain.
    // slicePhase: the position within the current repeat, 0..1.
    void process (float& left, float& right, double slicePhase, const Settings& settings) noexcept;

    // process on count samples with the same settings (slicePhases[i] for
    // sample i), four samples at a time: the curve's powers by the fast pow,
    // the gain's glide over targets that each restart it regrouped as a
    // prefix sum, the ramps' targets and blends in fewer operations,
    // each within a few roundings of process's (within 2e-6 of process's
    // samples).
    void processRun (float* left, float* right, const double* slicePhases, int count, const Settings& settings) noexcept;

private:
    float curveExponent (float curvePercent) noexcept;

    Ramp gain; // glides to the target over 1 ms, without a divide per sample
    KeyedCache<float> exponent; // 2^(-2c) for the curve c
   #if OVREX_USE_SSE2()
    RampPowers risePowers, fallPowers; // the bent ramps' powers in runs
   #endif
};

namespace fade
{
    // x^e for x in 0..1; the ends need no pow, and most samples of a repeat
    // sit at one of them. Neither does the straight curve (e = 1, the
    // default): pow (x, 1) returns x itself for every float in 0..1.
    inline float shapedRamp (float x, float e) noexcept
    {
        if (x <= 0.0f)
            return 0.0f;
        if (x >= 1.0f)
            return 1.0f;
        if (e == 1.0f)
            return x;
        return std::clamp (std::pow (x, e), 0.0f, 1.0f);
    }

    // The position within the repeat: a phase strictly between 0 and 1 is
    // its own fractional part (floor gives 0, the subtraction changes
    // nothing); 0 itself and anything else go the long way (which also
    // turns -0 into +0).
    inline float repeatPosition (double slicePhase) noexcept
    {
        return (float) (slicePhase > 0.0 && slicePhase < 1.0 ? slicePhase : fractionalPart (slicePhase));
    }

    // Where the fade-in and the fade-out stand at position p, before the
    // curve: past the fade-in its ramp is 1, before the fade-out that one is
    // 0 (the divisions would clamp to exactly these, so they are skipped).
    inline float riseAt (float p) noexcept { return p >= 0.025f ? 1.0f : std::clamp (p / 0.025f, 0.0f, 1.0f); }

    inline float fallAt (float p, float outStart) noexcept
    {
        return p <= outStart ? 0.0f : std::clamp ((p - outStart) / std::max (1.0f - outStart, 0.001f), 0.0f, 1.0f);
    }

    // The gain's target from the shaped ramps.
    inline float gainTarget (float amount, float shapedRise, float shapedFall) noexcept
    {
        const float g = std::min (smoothstep (shapedRise), 1.0f - smoothstep (shapedFall));
        return 1.0f - amount * (1.0f - g);
    }
} // namespace fade

inline float FadeEffect::curveExponent (float curvePercent) noexcept
{
    return exponent.get (curvePercent, [] (float curve)
    {
        const float c = std::clamp (curve * 0.01f, -1.0f, 1.0f);
        return std::pow (2.0f, -2.0f * c);
    });
}

// Inline, with its helpers above: the chain runs it on every sample.
inline void FadeEffect::process (float& left, float& right, double slicePhase, const Settings& settings) noexcept
{
    const float amount = settings.amount;
    const float mix = settings.mix;
    const float p = fade::repeatPosition (slicePhase);
    const float outStart = 0.95f - 0.9f * amount;
    const float e = curveExponent (settings.curvePercent);
    const float target = fade::gainTarget (amount, fade::shapedRamp (fade::riseAt (p), e),
                                           fade::shapedRamp (fade::fallAt (p, outStart), e));

    const float smoothed = gain.glideTowards (target);

    if (mix > 1.0e-5f)
    {
        left = blend (left, smoothed * left, mix);
        right = blend (right, smoothed * right, mix);
    }
}

} // namespace ovrex

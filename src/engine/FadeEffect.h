#pragma once

#include "engine/EngineMath.h"
#include "engine/KeyedCache.h"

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

    // Runs every sample of the chain: the gain follows the repeat whatever
    // the mix, so turning the mix up never starts from a stale gain.
    // amount: 0..1; curvePercent: the fadeCurve ramp; mix: the slot's mix.
    void process (float& left, float& right, double slicePhase, float amount, float curvePercent, float mix) noexcept;

private:
    Ramp gain;
    KeyedCache<float> exponent; // 2^(-2c) for the curve c
};

} // namespace ovrex

#include "engine/FadeEffect.h"

#include "core/JuceCompat.h"

#include <algorithm>
#include <cmath>

namespace ovrex
{

namespace
{
    // x^e for x in 0..1; the ends need no pow, and most samples of a repeat
    // sit at one of them. Neither does the straight curve (e = 1, the
    // default): pow (x, 1) returns x itself for every float in 0..1.
    float shapedRamp (float x, float e) noexcept
    {
        if (x <= 0.0f)
            return 0.0f;
        if (x >= 1.0f)
            return 1.0f;
        if (e == 1.0f)
            return x;
        return std::clamp (std::pow (x, e), 0.0f, 1.0f);
    }
} // namespace

void FadeEffect::prepare (double sampleRate) noexcept
{
    gain.reset (sampleRate, 0.001);
    gain.setCurrentAndTargetValue (1.0f);
    exponent.invalidate();
}

void FadeEffect::reset() noexcept
{
    gain.setCurrentAndTargetValue (1.0f);
}

void FadeEffect::process (float& left, float& right, double slicePhase, float amount, float curvePercent, float mix) noexcept
{
    // A phase strictly between 0 and 1 is its own fractional part (floor
    // gives 0, the subtraction changes nothing); 0 itself and anything else
    // go the long way (which also turns -0 into +0).
    const auto p = (float) (slicePhase > 0.0 && slicePhase < 1.0 ? slicePhase : fractionalPart (slicePhase));
    const float outStart = 0.95f - 0.9f * amount;
    const float e = exponent.get (curvePercent, [] (float curve)
    {
        const float c = std::clamp (curve * 0.01f, -1.0f, 1.0f);
        return std::pow (2.0f, -2.0f * c);
    });

    // Past the fade-in its ramp is 1, before the fade-out that one is 0:
    // the divisions would clamp to exactly these, so they are skipped.
    const float rise = p >= 0.025f ? 1.0f : smoothstep (shapedRamp (std::clamp (p / 0.025f, 0.0f, 1.0f), e));
    const float fall = p <= outStart ? 0.0f
                                     : smoothstep (shapedRamp (std::clamp ((p - outStart) / std::max (1.0f - outStart, 0.001f),
                                                                           0.0f, 1.0f), e));
    const float g = std::min (rise, 1.0f - fall);

    setRampTarget (gain, 1.0f - amount * (1.0f - g));
    const float smoothed = gain.getNextValue();

    if (mix > 1.0e-5f)
    {
        left = blend (left, smoothed * left, mix);
        right = blend (right, smoothed * right, mix);
    }
}

} // namespace ovrex

#include "engine/FadeEffect.h"

#include <algorithm>
#include <cmath>

namespace ovrex
{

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

} // namespace ovrex

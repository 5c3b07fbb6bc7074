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

void LoFiEffect::reset() noexcept
{
    held[0] = held[1] = 0.0f;
    lowPass[0] = lowPass[1] = 0.0f;
    holdIndex = -1;
}

} // namespace ovrex

#include "engine/TremoloEffect.h"

#include "engine/EffectClock.h"

#include <algorithm>

namespace ovrex
{

void TremoloEffect::prepare (double sampleRate) noexcept
{
    lfo.reset (sampleRate, 0.005);
    lfo.setCurrentAndTargetValue (0.0f);
}

void TremoloEffect::reset() noexcept
{
    lfo.setCurrentAndTargetValue (0.0f);
}

} // namespace ovrex

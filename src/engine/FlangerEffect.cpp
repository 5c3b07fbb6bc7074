#include "engine/FlangerEffect.h"

#include "engine/EffectClock.h"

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

void FlangerEffect::reset() noexcept
{
    line.clear();
    lfo.setCurrentAndTargetValue (0.0f);
}

} // namespace ovrex

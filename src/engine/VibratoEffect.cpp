#include "engine/VibratoEffect.h"

#include "engine/EffectClock.h"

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

void VibratoEffect::reset() noexcept
{
    line.clear();
    lfo.setCurrentAndTargetValue (0.0f);
}

} // namespace ovrex

#include "engine/PhaserEffect.h"

#include "engine/EffectClock.h"

#include <algorithm>
#include <cmath>

namespace ovrex
{

void PhaserEffect::prepare (double rate) noexcept
{
    sampleRate = rate;
    // Keeps tan() of the sweep finite and the allpass stable at low sample rates.
    maxSweep = 0.45f * (float) sampleRate;
    lfo.reset (sampleRate, 0.005);
    lfo.setCurrentAndTargetValue (0.0f);
}

void PhaserEffect::reset() noexcept
{
    for (auto& stage : stageStates)
        stage = {};
    lfo.setCurrentAndTargetValue (0.0f);
}

} // namespace ovrex

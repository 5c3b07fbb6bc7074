#include "engine/TremoloEffect.h"

#include "core/JuceCompat.h"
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

void TremoloEffect::process (float& left, float& right, float rateHz, float depth, float mix, const EffectClock& clock, double phase) noexcept
{
    setRampTarget (lfo, EffectClock::sine (phase, cycles.get (clock, std::clamp (rateHz, 0.1f, 12.0f))));
    const float s = lfo.getNextValue();
    const float gain = 1.0f + depth * ((0.5f + 0.5f * s) * 0.8f + 0.2f - 1.0f);
    left = blend (left, gain * left, mix);
    right = blend (right, gain * right, mix);
}

} // namespace ovrex

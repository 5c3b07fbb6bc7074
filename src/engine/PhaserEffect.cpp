#include "engine/PhaserEffect.h"

#include "core/JuceCompat.h"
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
    for (auto& channel : stageStates)
        for (auto& stage : channel)
            stage = {};
    lfo.setCurrentAndTargetValue (0.0f);
}

float PhaserEffect::runStages (Stage* stages, int count, float x, float a) noexcept
{
    for (int i = 0; i < count; ++i)
    {
        Stage& stage = stages[i];
        const float y = a * stage.previousOutput + stage.previousInput - a * x;
        stage.previousInput = x;
        stage.previousOutput = y;
        x = y;
    }
    return x;
}

void PhaserEffect::process (float& left, float& right, float amount, float ratePercent, float stages,
                            float mix, const EffectClock& clock, double phase) noexcept
{
    const float rateFactor = std::clamp (ratePercent * 0.01f, 0.25f, 4.0f);
    setRampTarget (lfo, EffectClock::sine (phase, cycles.get (clock, (0.7f * amount + 0.08f) * rateFactor)));
    const float s = lfo.getNextValue();

    const float sweep = std::min (250.0f + (600.0f + 2600.0f * amount) * (0.5f + 0.5f * s), maxSweep);
    const float t = std::tan (juce::MathConstants<float>::pi * sweep / (float) sampleRate);
    const float a = (1.0f - t) / (1.0f + t);

    // Pairs of stages, rounded half to even while the setting ramps between
    // two counts; stages beyond the count keep their states.
    const long pairs = std::lrint (stages * 0.5f);
    const int count = pairs >= 4 ? 8 : pairs >= 3 ? 6 : pairs > 1 ? 4 : 2;

    const float allpassLeft = runStages (stageStates[0], count, left, a);
    const float allpassRight = runStages (stageStates[1], count, right, a);
    left = blend (left, 0.6f * (left + allpassLeft), mix);
    right = blend (right, 0.6f * (right + allpassRight), mix);
}

} // namespace ovrex

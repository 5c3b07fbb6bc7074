#pragma once

#include "engine/EffectClock.h"
#include "engine/EngineMath.h"
#include "engine/KeyedCache.h"

namespace ovrex
{


// A swept chain of 2 to 8 first-order allpass stages summed with the dry signal.
class PhaserEffect
{
public:
    static constexpr int maxStages = 8;

    void prepare (double sampleRate) noexcept;
    void reset() noexcept;

    // amount: 0..1; ratePercent and stages: the advanced ramps; mix: the
    // slot's mix, Follow applied.
    void process (float& left, float& right, float amount, float ratePercent, float stages,
                  float mix, const EffectClock& clock, double phase) noexcept;

private:
    // One allpass stage of both channels (left, right).
    struct Stage
    {
        float previousInput[2] {};
        float previousOutput[2] {};
    };

    // Runs the first count stages on the pair in place.
    void runStages (int count, float& left, float& right, float coefficient) noexcept;

    double sampleRate = 44100.0;
    float maxSweep = 0.0f;
    Stage stageStates[maxStages] {};
    Ramp lfo;
    LfoCycles cycles;
    KeyedCache<int> stageCount; // the stages that run, by the stages ramp
};

} // namespace ovrex

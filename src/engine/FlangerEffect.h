#pragma once

#include "engine/DelayLine.h"
#include "engine/EffectClock.h"
#include "engine/EngineMath.h"

namespace ovrex
{


// A short swept delay (0.5 ms up to 1.5 ms + 4 ms x amount) with feedback,
// summed with the dry signal.
class FlangerEffect
{
public:
    void prepare (double sampleRate);
    void reset() noexcept;

    // amount: 0..1; ratePercent and feedbackPercent: the advanced ramps;
    // mix: the slot's mix, Follow applied.
    void process (float& left, float& right, float amount, float ratePercent, float feedbackPercent,
                  float mix, const EffectClock& clock, double phase) noexcept;

    const DelayLine& getLine() const noexcept { return line; }

private:
    double sampleRate = 44100.0;
    DelayLine line;
    Ramp lfo;
    LfoCycles cycles;
};

} // namespace ovrex

#pragma once

#include "engine/EffectClock.h"
#include "engine/EngineMath.h"

namespace ovrex
{


// Level modulation between 1 and 1 - 0.8 x depth.
class TremoloEffect
{
public:
    void prepare (double sampleRate) noexcept;
    void reset() noexcept;

    // rateHz: the slot's amount; depth: 0..1 (the depth ramp x 0.01, Follow applied).
    void process (float& left, float& right, float rateHz, float depth, float mix, const EffectClock& clock, double phase) noexcept;

private:
    Ramp lfo;
    LfoCycles cycles;
};

} // namespace ovrex

#pragma once

#include "engine/DelayLine.h"
#include "engine/EffectClock.h"
#include "engine/EngineMath.h"

namespace ovrex
{


// Pitch wobble: a 4.5 ms delay swung by +-2.5 ms x depth with the LFO.
class VibratoEffect
{
public:
    void prepare (double sampleRate);
    void reset() noexcept;

    // rateHz: the slot's amount; depth: 0..2 (the depth ramp x 0.01, Follow applied).
    void process (float& left, float& right, float rateHz, float depth, float mix, const EffectClock& clock, double phase) noexcept;

    const DelayLine& getLine() const noexcept { return line; }

private:
    double sampleRate = 44100.0;
    DelayLine line;
    Ramp lfo;
    LfoCycles cycles;
};

} // namespace ovrex

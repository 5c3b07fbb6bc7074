#pragma once

#include <cstdint>

namespace ovrex
{

// The host's transport as seen at the first sample of a block or segment.
struct TransportSnapshot
{
    double bpm = 120.0; // always within 20 .. 400
    double ppq = 0.0;
    double barStartPpq = 0.0;
    int32_t timeSigNumerator = 4;
    int32_t timeSigDenominator = 4;
    bool hasPosition = false;
    bool ppqValid = false;
    bool barStartValid = false;
    bool playing = false;
    bool looping = false;
    bool loopValid = false;
    bool loopWrapped = false;
    bool wrapFaded = false; // second part of a block cut at the loop end, already faded in
    double loopStartPpq = 0.0;
    double loopEndPpq = 0.0;
    bool jumped = false;
};

} // namespace ovrex

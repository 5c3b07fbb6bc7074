#pragma once

#include "engine/DelayLine.h"

namespace ovrex
{

// A stereo feedback delay of 20 ms to 1 s: crossfaded time changes, a
// saturating, DC-blocked and low-passed loop, an onset guard that softens
// echoes arriving out of silence, and an optional ping-pong path.
class DelayEffect
{
public:
    void prepare (double sampleRate);

    // Clears the line and states; the time jumps to timeMs without a crossfade.
    void reset (float timeMs) noexcept;

    // timeMs: the delay amount ramp; mix: the slot's mix, Follow applied;
    // feedbackPercent and pingPong: the advanced ramps; tailGate: the rack's
    // gate on the line's input.
    void process (float& left, float& right, float timeMs, float mix, float feedbackPercent,
                  float pingPong, float tailGate) noexcept;

    const DelayLine& getLine() const noexcept { return line; }

private:
    struct ChannelState
    {
        float lowPass = 0.0f;
        float blockerInput = 0.0f;
        float blockerOutput = 0.0f;
        int quietCount = 0;
        int duckCountdown = 0;
    };

    // Both channels at a position clamped to the line; silence on a line
    // shorter than 2 samples.
    DelayLine::Pair readTaps (float position) const noexcept;
    float guard (ChannelState& state, float h) const noexcept;

    // The line, the filters and the guard hold nothing.
    bool isSilent() const noexcept;

    double sampleRate = 44100.0;
    DelayLine line;

    float lowPassCoefficient = 0.0f;
    float blockerPole = 0.0f;
    int quietLength = 1; // Q
    int duckLength = 1;  // U

    float currentTime = 0.0f; // samples
    float targetTime = 0.0f;
    int crossfadeLength = 1;
    int crossfadeCountdown = 0;
    ChannelState channels[2];
    bool silent = false; // isSilent() held and nothing was written since
};

} // namespace ovrex

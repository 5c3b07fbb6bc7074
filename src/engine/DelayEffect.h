#pragma once

#include "engine/DelayLine.h"
#include "engine/SimdPath.h"

#include <algorithm>
#include <limits>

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

    // What the delay runs with on one sample.
    struct Settings
    {
        float timeMs = 0.0f;          // the delay amount ramp
        float feedbackPercent = 0.0f; // the advanced ramp
        float pingPong = 0.0f;        // the advanced ramp, 0..1
        float mix = 0.0f;             // the slot's mix, Follow applied
        float tailGate = 0.0f;        // the rack's gate on the line's input
    };

    void process (float& left, float& right, const Settings& settings) noexcept
    {
        const float timeMs = settings.timeMs;
        const float tailGate = settings.tailGate;

        // Silent holds only outside a crossfade, so with the time last found
        // steady the checks below would start none and pass silently: the
        // usual sample of a rack without a tail goes there at once.
        if (silent && tailGate == 0.0f && timeMs == steadyTime)
            return passSilently (left, right, settings.mix);

        // Time changes crossfade between two taps; small steps wait until they
        // add up, and a change during a crossfade waits for its end. The time
        // is compared only when it moved: until then, or until a crossfade
        // ends, the comparison would find what it last found.
        if (crossfadeCountdown <= 0 && ! (timeMs == steadyTime))
            startCrossfadeIfMoved (timeMs);

        // Nothing enters and nothing is left in the line or the filters: the
        // echo is exactly silent and the line stays as it is.
        if (tailGate == 0.0f && (silent || (crossfadeCountdown <= 0 && (silent = isSilent()))))
            return passSilently (left, right, settings.mix);

        processTail (left, right, settings.mix, settings.feedbackPercent, settings.pingPong, tailGate);
    }

    // process() on count samples whose settings differ in the mix alone
    // (mixes[i] for sample i; settings.mix is not read), with the same
    // results: a stretch without a crossfade, an open tail gate and a
    // steady time runs in one loop with the loop's state in registers.
    void processRun (float* left, float* right, int count, const Settings& settings, const float* mixes) noexcept;

    const DelayLine& getLine() const noexcept { return line; }

private:
    void passSilently (float& left, float& right, float mix) noexcept
    {
        line.passSilent();
        const float weight = std::clamp (mix, 0.0f, 1.0f);
        left += weight * (0.0f - left);
        right += weight * (0.0f - right);
    }

    // The loop's filters, left then right in each array, so that both
    // channels run as the lanes of one vector.
    struct Filters
    {
        float lowPass[2] {};
        float blockerInput[2] {};
        float blockerOutput[2] {};
    };

    struct GuardState
    {
        int quietCount = 0;
        int duckCountdown = 0;
    };

    // Both channels at a position already clamped to the line (see
    // readPosition); silence on a line shorter than 2 samples.
    DelayLine::Pair readTaps (DelayLine::Tap& tap, float position) const noexcept;
    // A time in samples clamped to the readable part of the line.
    float readPosition (float time) const noexcept;
    // The onset guard of one channel: h as the guard passes it on.
    float guard (GuardState& state, float h) const noexcept;
    // The quietness (bit c: channel c below the guard's threshold) for
    // which both guards pass h unchanged and stay as they are: not ducking,
    // and the quiet count full for a quiet channel, 0 for another (the
    // length is at least 1); -1 while no quietness does.
    int restingQuietness() const noexcept;
    // Reads the taps, runs both channels' DC blockers, guards and
    // low-passes (wet: the low-passes) and writes the loop plus input.
    void runLoop (float position, const float (&input)[2], float (&wet)[2]) noexcept;
    // The feedback and ping-pong terms for these settings.
    void updateTerms (float feedbackPercent, float pingPong) noexcept;
    // Both channels' inputs to the loop from the gated input.
    void loopInput (float left, float right, float tailGate, float (&input)[2]) const noexcept;

   #if OVREX_USE_SSE2()
    // The loop's filters as lanes (left, right) and its settled terms,
    // kept in registers while a run goes on.
    struct LoopLanes
    {
        __m128 blockerInput, blockerOutput, lowPass;
    };

    struct LoopTerms
    {
        __m128 pole, lowPass, feedback, pingPong;
    };

    LoopLanes loadLoop() const noexcept;
    void storeLoop (const LoopLanes& lanes) noexcept;
    LoopTerms loopTerms() const noexcept;
    // One frame of the loop from the taps y (lanes left, right) and the
    // input: writes the frame and returns whether it is silent.
    bool loopFrame (LoopLanes& lanes, const LoopTerms& terms, __m128 y, __m128 input, float* frame) noexcept;
    // Where processRun can take the loop for a stretch of samples, and the
    // most samples one stretch takes.
    bool runsSteadily (const Settings& settings) const noexcept;
    static constexpr int maxStretch = 64;
    // The first samples of a run (at least 1) in that loop; returns how many.
    int processSteadily (float* left, float* right, int count, float tailGate, const float* mixes) noexcept;
    // That loop over frames samples in passes, for a stretch none of whose
    // taps reads a frame it writes: the inputs (input, frame by frame)
    // give the low-passes' frames (wet) and the frames written from frame.
    void runPasses (LoopLanes& lanes, const LoopTerms& terms, const DelayLine::Frames& read, int frames,
                    const float* input, float* wet, float* frame) noexcept;
   #endif

    // Outside a crossfade: starts one when the time moved by more than 8
    // samples from the current one, else notes timeMs as steady.
    void startCrossfadeIfMoved (float timeMs) noexcept;
    // Everything but the silent pass: reads, filters and feeds the line.
    // The settings one by one: a reference would have the rack store them
    // on every sample, the silent ones included.
    void processTail (float& left, float& right, float mix, float feedbackPercent,
                      float pingPong, float tailGate) noexcept;

    // The line, the filters and the guard hold nothing.
    bool isSilent() const noexcept;

    double sampleRate = 44100.0;
    DelayLine line;
    DelayLine::Tap currentTap, targetTap;

    float lowPassCoefficient = 0.0f;
    float blockerPole = 0.0f;
    int quietLength = 1; // Q
    int duckLength = 1;  // U

    float currentTime = 0.0f; // samples
    float targetTime = 0.0f;
    float currentRead = 0.0f; // readPosition of each, kept as the times change
    float targetRead = 0.0f;

    // The loop's terms for the feedback and ping-pong they were worked out
    // for (NaN: none yet).
    float termsFeedbackPercent = std::numeric_limits<float>::quiet_NaN();
    float termsPingPong = std::numeric_limits<float>::quiet_NaN();
    float feedback = 0.0f, pingPongAmount = 0.0f, straightAmount = 1.0f;
    int crossfadeLength = 1;
    int crossfadeCountdown = 0;
    Filters filters;
    GuardState guards[2];
    int restingQuiet = -1; // restingQuietness() of the guards as they are
    bool silent = false; // isSilent() held, nothing was written and no crossfade started since
    float steadyTime = std::numeric_limits<float>::quiet_NaN(); // started no crossfade from the current time
};

} // namespace ovrex

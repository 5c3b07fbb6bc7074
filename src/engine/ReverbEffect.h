#pragma once

#include "engine/DelayLine.h"
#include "engine/EngineMath.h"
#include "engine/KeyedCache.h"
#include "engine/SimdPath.h"

#include <algorithm>
#include <limits>

namespace ovrex
{

// A compact stereo reverb: a pre-delay, then two damped recirculating lines
// per channel whose lengths follow the amount (with crossfades), each coupled
// to the other line of the opposite channel by the diffusion.
class ReverbEffect
{
public:
    void prepare (double sampleRate);

    // Clears the lines and states; the lengths jump to those of amount
    // (0..1) without a crossfade.
    void reset (float amount) noexcept;

    // What the reverb runs with on one sample.
    struct Settings
    {
        float amount = 0.0f;           // 0..1
        float preDelayMs = 0.0f;       // the advanced ramp
        float diffusionPercent = 0.0f; // the advanced ramp
        float mix = 0.0f;              // the slot's mix, Follow applied
        float tailGate = 0.0f;         // the rack's gate on the reverb's input
    };

    void process (float& left, float& right, const Settings& settings) noexcept
    {
        const float amount = settings.amount;
        const float tailGate = settings.tailGate;

        // Silent holds only outside a crossfade, so with the amount last found
        // steady the checks below would start none and pass silently: the
        // usual sample of a rack without a tail goes there at once.
        if (silent && tailGate == 0.0f && amount == steadyAmount)
            return passSilently (left, right, settings.mix);

        // The lengths are compared only when the amount moved: until then, or
        // until a crossfade ends, the comparison would find what it last found.
        if (crossfadeCountdown <= 0 && ! (amount == steadyAmount))
            startCrossfadeIfMoved (amount);

        // Nothing enters and nothing is left in the lines or the damping: the
        // tail is exactly silent and the lines stay as they are.
        if (tailGate == 0.0f && (silent || (crossfadeCountdown <= 0 && (silent = isSilent()))))
            return passSilently (left, right, settings.mix);

        processTail (left, right, amount, settings.mix, settings.preDelayMs, settings.diffusionPercent, tailGate);
    }

    // process() on count samples whose settings differ in the mix alone
    // (mixes[i] for sample i; settings.mix is not read), with the same
    // results: a stretch without a crossfade, with an open tail gate and a
    // steady amount runs in one loop with the damping in registers.
    void processRun (float* left, float* right, int count, const Settings& settings, const float* mixes) noexcept;

    const DelayLine& getFirstLine() const noexcept { return firstLine; }
    const DelayLine& getSecondLine() const noexcept { return secondLine; }
    const DelayLine& getPreDelayLine() const noexcept { return preDelayLine; }

private:
    void passSilently (float& left, float& right, float mix) noexcept
    {
        preDelayLine.passSilent();
        firstLine.passSilent();
        secondLine.passSilent();
        const float weight = std::clamp (mix, 0.0f, 1.0f);
        left = softKnee (left + weight * (0.0f - left));
        right = softKnee (right + weight * (0.0f - right));
    }

    struct Lengths
    {
        float first = 0.0f;
        float second = 0.0f;
    };

    Lengths lengthsFor (float amount) const noexcept;
    // Outside a crossfade: starts one when the lengths for amount differ from
    // the current ones by more than 8 samples, else notes amount as steady.
    void startCrossfadeIfMoved (float amount) noexcept;
    // Everything but the silent pass: feeds and reads the lines. The
    // settings one by one: a reference would have the rack store them on
    // every sample, the silent ones included.
    void processTail (float& left, float& right, float amount, float mix, float preDelayMs,
                      float diffusionPercent, float tailGate) noexcept;
    // The lines and the damping hold nothing.
    bool isSilent() const noexcept;

    // Both channels of a line at its current length, blended towards the
    // target length during a crossfade; magnitudes above 1 through tanh.
    struct LineTaps
    {
        DelayLine::Tap current, target;
    };

    DelayLine::Pair readLine (const DelayLine& line, LineTaps& taps, float current, float target, float position) const noexcept;
   #if OVREX_USE_SSE2()
    // Both lines as readLine reads them, in the lanes of the damping.
    __m128 readLines (float position) noexcept;

    // The settled terms of the damping and the lines' inputs as lanes.
    struct LaneTerms
    {
        __m128 alpha, g, crossGains;
    };

    // The damping from the lines' taps (lanes first L, first R, second L,
    // second R), then each line's next frame from it and the pre-delayed
    // input (preLanes of it); returns the frames' zero lanes (bits 0-1 the
    // first line's).
    static int feedLines (__m128& damping, const LaneTerms& terms, __m128 taps, __m128 pre,
                          float* firstFrame, float* secondFrame) noexcept;
    // The pre-delayed input as the lanes of the lines' inputs take it.
    static __m128 preLanes (float preLeft, float preRight) noexcept;
    // Both outputs from the dry samples and the lines' sum for each side
    // (low lanes, see lineSums).
    static void mixOut (float& left, float& right, __m128 sums, float mix) noexcept;
    static __m128 lineSums (__m128 damping) noexcept;
    static constexpr int maxStretch = 64; // the most samples one stretch takes
    // Where processRun can take the loop for a stretch of samples.
    bool runsSteadily (const Settings& settings) const noexcept;
    // The first samples of a run in that loop; returns how many (none
    // where a line's read crosses its end or is too close behind its write
    // for a stretch's taps to run before its frames are written).
    int processSteadily (float* left, float* right, int count, const Settings& settings, const float* mixes) noexcept;
   #endif

    // What the amount, the pre-delay and the diffusion give, kept while
    // they hold: the damping's coefficient, the recirculation, the
    // pre-delay in samples and the coupling.
    struct TailTerms
    {
        float alpha, g, preDelay, k;
    };

    TailTerms tailTerms (float amount, float preDelayMs, float diffusionPercent) noexcept;

    double sampleRate = 44100.0;
    DelayLine firstLine;
    DelayLine secondLine;
    DelayLine preDelayLine;
    LineTaps firstTaps, secondTaps;
    DelayLine::Tap preDelayTap;

    Lengths current;
    Lengths target;
    Lengths currentRead, targetRead; // readPositions of each, kept as the lengths change

    // Each length clamped to the readable part of its line.
    Lengths readPositions (Lengths lengths) const noexcept;

    // What the amount, the pre-delay and the diffusion give, kept while they hold.
    struct AmountTerms
    {
        float alpha = 0.0f; // the damping's coefficient
        float g = 0.0f;     // the lines' own recirculation
    };

    KeyedCache<AmountTerms> amountTerms;
    KeyedCache<float> preDelaySamples;
    KeyedCache<float> coupling; // k
    int crossfadeLength = 1;
    int crossfadeCountdown = 0;
    float damping[4] {}; // first line L, R; second line L, R
    bool silent = false; // isSilent() held, nothing was written and no crossfade started since
    float steadyAmount = std::numeric_limits<float>::quiet_NaN(); // started no crossfade from the current lengths
};

} // namespace ovrex

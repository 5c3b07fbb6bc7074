#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cmath>
#include <utility>

namespace ovrex
{

// The bipolar filter: one position from -1 (low-pass closed down to 400 Hz)
// through 0 (open) to +1 (high-pass up to 4 kHz). Each side is a cascade of
// four one-pole stages whose effective order grows with the distance from
// the middle and the chosen slope, plus a resonance emphasis.
class FilterProcessor
{
public:
    using Ramp = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

    static constexpr int stageCount = 4;
    static constexpr int coefficientInterval = 16;
    static constexpr float resonanceGain = 1.35f;

    // Ramp lengths, coefficients for the open position and cleared states.
    void prepare (double engineSampleRate);

    // Clears the states and forces a coefficient update on the next sample;
    // the ramps keep their values.
    void reset() noexcept;

    // Once per block: position -1..1, resonances 0..1, slopes 0..3.
    void setTarget (float position, float lowPassResonance, int lowPassSlope,
                    float highPassResonance, int highPassSlope) noexcept;

    // Filters one stereo sample in place. A followValue with magnitude up to 1
    // pulls the position towards it by followDepth; -2 leaves it alone.
    void processFrame (float& left, float& right, float followValue, float followDepth) noexcept
    {
        // Nothing moves: the position is the ramp's target, the terms and
        // coefficients are worked out for it, and an update at the end of
        // the coefficients' step would give the same values again. The
        // effective position already holds it (see settled).
        if (settled)
        {
            if (! follows (followValue))
            {
                ++settledFrames;
                kernels->frame (*this, left, right);
                return;
            }

            catchUpCountdown();
        }

        moveFrame (followValue, followDepth).frame (*this, left, right);
    }

    // Filters count stereo samples into the outputs (each may be its own
    // channel's input but must not overlap the other channel's input),
    // exactly as count calls of processFrame without Follow.
    void processBlock (const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                       int count) noexcept
    {
        // Inline: a settled filter goes straight to its run, without the
        // frame of the frame by frame loop.
        if (settled && count > 0)
            kernels->run (*this, inLeft, inRight, outLeft, outRight, count);
        else
            processFrames (inLeft, inRight, outLeft, outRight, count);
    }

    float getEffectivePosition() const noexcept { return effectivePosition; }
    float getLowPassCoefficient() const noexcept { return lowPassCoefficient; }
    float getHighPassCoefficient() const noexcept { return highPassCoefficient; }

private:
    struct StageBlend
    {
        int stage = 0;
        int next = 1;
        float fraction = 0.0f;
    };

    // Four lanes, in the order the stages run side by side in one vector:
    // low-pass left, low-pass right, high-pass left, high-pass right.
    using Lanes = std::array<float, 4>;

    // Coefficients, amounts and resonances of one frame, shared by both
    // channels: per lane the stage's input and feedback coefficients (1 - a
    // and a on the low-pass lanes, 1 - b and b on the high-pass ones), the
    // blend fraction, the resonance and the amount of that side.
    struct FrameTerms
    {
        alignas (16) Lanes input {};
        alignas (16) Lanes feedback {};
        alignas (16) Lanes fraction {};
        alignas (16) Lanes resonance {};
        alignas (16) Lanes amount {};

        // Constants as lanes in memory: a frame loads them where it uses
        // them rather than building each in a register.
        alignas (16) Lanes gain { resonanceGain, resonanceGain, resonanceGain, resonanceGain };
        alignas (16) Lanes lowest { -2.0f, -2.0f, -2.0f, -2.0f };
        alignas (16) Lanes highest { 2.0f, 2.0f, 2.0f, 2.0f };
    };

    static StageBlend blendFor (float slope, float amount) noexcept;
    static bool sameBits (float a, float b) noexcept;
    static bool follows (float followValue) noexcept { return std::abs (followValue) <= 1.0f; }
    static int countdownAfter (int countdown, unsigned frames) noexcept;
    // Brings the countdown up to date with the settled frames since it was
    // last stored; every other use of it comes after this.
    void catchUpCountdown() noexcept
    {
        if (settledFrames != 0)
        {
            coefficientCountdown = countdownAfter (coefficientCountdown, settledFrames);
            settledFrames = 0;
        }
    }
    // A frame's position, ramps, coefficients and terms, up to its kernel,
    // which it returns: the caller runs it, so that this (out of line)
    // leaves the samples alone and keeps nothing across a call on its
    // usual path.
    struct Kernels;
    const Kernels& moveFrame (float followValue, float followDepth) noexcept;
    // The frame's position, from its ramp and Follow.
    forcedinline float nextPosition (float followValue, float followDepth, bool followed) noexcept;
    // moveFrame's frames that step a term ramp or the coefficients: any
    // frame's work after its position.
    [[gnu::noinline]] const Kernels& moveFrameWithSteps (float p, bool followed) noexcept;
    forcedinline const Kernels& stepFrame (float p, bool followed) noexcept;
    // Whether the frame settles, and its kernel.
    forcedinline const Kernels& kernelsAfterMove (bool followed) noexcept;
    // kernelsAfterMove's kernel for a settled frame of the first stages,
    // switching the next frames to the plain kernels where the terms allow.
    [[gnu::noinline]] const Kernels& settledKernels() noexcept;
    forcedinline void updateTerms (float p) noexcept;
    // Advances the resonance and slope ramps that move; true if one did.
    bool stepTermRamps() noexcept;

    // One frame through both cascades with the current terms. A plain
    // kernel's terms make each side's blend its first stage (no fraction,
    // no resonance emphasis), so it skips the blends.
    template <int lpStage, int hpStage, bool plain>
    void filterFrame (float& left, float& right) noexcept;
    // filterFrame for a plain blend of the low-pass's first stage: the
    // high-pass starts on it while the low-pass's later stages run.
    template <int hpStage>
    void filterPlainFrame (float& left, float& right) noexcept;
    // Whether the terms make a plain kernel.
    bool plainTerms() const noexcept;

    // No ramp moves and the terms and coefficients belong to the position:
    // every further frame without Follow repeats them.
    bool isSettled() const noexcept;

    // processBlock frame by frame until the filter settles, then the run.
    void processFrames (const float* inLeft, const float* inRight, float* outLeft, float* outRight, int count) noexcept;
    template <int lpStage, int hpStage, bool plain>
    void runSettled (const float* inLeft, const float* inRight, float* outLeft, float* outRight, int count) noexcept;

    // The frame and run for one pair of blend stages: with the stages fixed
    // every stage output stays in a register.
    struct Kernels
    {
        void (*frame) (FilterProcessor&, float& left, float& right) noexcept;
        void (*run) (FilterProcessor&, const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                     int count) noexcept;
    };

    template <int lpStage, int hpStage, bool plain>
    static constexpr Kernels kernelsOf() noexcept;
    template <size_t... kinds>
    static constexpr std::array<Kernels, sizeof... (kinds)> kernelTable (std::index_sequence<kinds...>) noexcept;
    // The kernels of stage pair lpStage * stageCount + hpStage.
    static const Kernels& kernelsFor (int stagePair) noexcept;
    // The kernels of the first stages' plain blends: the open filter's,
    // and any position's with neither slope nor resonance.
    static const Kernels plainKernels;
    void updateCoefficients (float position) noexcept;
    void setCoefficients (float lowPass, float highPass) noexcept;
    static Lanes sides (float lowPass, float highPass) noexcept { return { lowPass, lowPass, highPass, highPass }; }
    float poleCoefficient (float frequency) const noexcept;

    // Stage states, one lane layout per stage.
    alignas (16) std::array<Lanes, stageCount> states {};
    Ramp position, lowPassResonance, highPassResonance, lowPassSlope, highPassSlope;
    double sampleRate = 44100.0;
    float lowPassCoefficient = 0.0f;
    float highPassCoefficient = 0.0f;
    // Each side's coefficient with an amount of 0, its corner fully open.
    float openLowPassCoefficient = 0.0f;
    float openHighPassCoefficient = 0.0f;
    int coefficientCountdown = 0;
    // Settled frames not yet counted down: while settled the countdown only
    // cycles, so it is brought up to date when settled ends or a settled
    // run reads it (never 0 while not settled).
    unsigned settledFrames = 0;
    float effectivePosition = 0.0f;

    // The last frame's terms and the position they were worked out for.
    FrameTerms terms;
    float termsPosition = 0.0f;
    bool termsValid = false;
    // The slope ramps' values (low-pass, high-pass) as lanes 0-1, for the
    // blends of the terms.
    alignas (16) Lanes slopes {};
    // Whether a resonance or slope ramp may be moving (false: none is), and
    // whether the terms' resonances and slopes are the ramps' current values.
    bool termRampsMoving = false;
    bool termRampsFresh = false;
    const Kernels* kernels = nullptr; // for the terms' blend stages, once termsValid
    int stagePair = 0;                // the terms' blend stages

    // The position the coefficients were last worked out for.
    float coefficientsPosition = 0.0f;
    bool coefficientsValid = false;

    // Whether isSettled() held after the last frame or target; false may
    // also mean not known yet (the next frame works it out). Only a frame
    // without Follow settles, and its position came from a ramp that stands
    // still, so it is the target to the bit, as are the terms' position:
    // while settled, effectivePosition is termsPosition.
    bool settled = false;
};

} // namespace ovrex

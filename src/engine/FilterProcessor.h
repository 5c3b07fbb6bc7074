#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>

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
    void processFrame (float& left, float& right, float followValue, float followDepth) noexcept;

    // Filters count stereo samples into the outputs (which must not overlap
    // the other channel's input), exactly as count calls of processFrame
    // without Follow.
    void processBlock (const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                       int count) noexcept;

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

    // Coefficients, amounts and resonances of one frame, shared by both channels.
    struct FrameTerms
    {
        float a = 0.0f, b = 0.0f, oneMinusA = 1.0f, oneMinusB = 1.0f, lpAmount = 0.0f, hpAmount = 0.0f,
              lpResonance = 0.0f, hpResonance = 0.0f;
        StageBlend lpBlend, hpBlend;
    };

    static StageBlend blendFor (float slope, float amount) noexcept;
    static bool sameBits (float a, float b) noexcept;
    void updateTerms (float p) noexcept;
    using ChannelState = std::array<float, stageCount>;

    template <int lpStage, int hpStage>
    static float filterChannel (float x, ChannelState& lowPass, ChannelState& highPass,
                                const FrameTerms& terms) noexcept;

    // No ramp moves and the terms and coefficients belong to the position:
    // every further frame without Follow repeats them.
    bool isSettled() const noexcept;

    template <int lpStage, int hpStage>
    void runSettled (const float* inLeft, const float* inRight, float* outLeft, float* outRight, int count) noexcept;
    void updateCoefficients (float position) noexcept;
    float poleCoefficient (float frequency) const noexcept;

    std::array<ChannelState, 2> lowPassState {};
    std::array<ChannelState, 2> highPassState {};
    Ramp position, lowPassResonance, highPassResonance, lowPassSlope, highPassSlope;
    double sampleRate = 44100.0;
    float lowPassCoefficient = 0.0f;
    float highPassCoefficient = 0.0f;
    int coefficientCountdown = 0;
    float effectivePosition = 0.0f;

    // The last frame's terms and the position they were worked out for.
    FrameTerms terms;
    float termsPosition = 0.0f;
    bool termsValid = false;

    // The position the coefficients were last worked out for.
    float coefficientsPosition = 0.0f;
    bool coefficientsValid = false;
};

} // namespace ovrex

#pragma once

#include "core/AutoStutterConfig.h"
#include "core/ParameterIDs.h"
#include "core/StutterSettings.h"
#include "core/TransportSnapshot.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

namespace ovrex
{

// Freezes the parameters and the host's transport into the plain records
// the audio path works from, once per block. The parameters' atomic values
// are looked up once, at construction: looking them up by ID every block
// would build identifiers, which JUCE interns under a lock.
class BlockSnapshots
{
public:
    using FollowParameterValues =
        std::array<std::array<std::atomic<float>*, followColumnCount>, followTargetCount>;

    // Keeps a reference to the processor's cached Follow values, which the
    // Follow rows are read through.
    BlockSnapshots (juce::AudioProcessorValueTreeState& state, const FollowParameterValues& followValues);

    StutterSettings makeSettings() const noexcept;

    // timingMode: the timing-mode watcher's current mode (0 straight,
    // 1 triplet, 2 dotted), loaded once by the caller.
    AutoStutterConfig makeConfig (int timingMode) const noexcept;

    // The play head's position for this block; lastBpm and lastPpq stand in
    // for a tempo or position the host leaves out. A value that is not a
    // finite number counts as left out. Loop wrap and jump are not set here.
    static TransportSnapshot makeTransport (const juce::AudioPlayHead* playHead, double lastBpm, double lastPpq);

    static constexpr double minimumBpm = 20.0;
    static constexpr double maximumBpm = 400.0;

    // The parameters read by ID, in the order they are read.
    enum Parameter : int
    {
        power,
        rate,
        refresh,
        extendLoop,
        mode,
        freeTime,
        gate,
        gateMix,
        gateAttack,
        gateRelease,
        smooth,
        smoothMix,
        filter,
        filterMix,
        lowPassResonance,
        lowPassSlope,
        highPassResonance,
        highPassSlope,
        width,
        widthMix,
        mix,
        output,
        freeze,
        reverse,
        sliceFadeIn,
        sliceFadeOut,
        fadeCurve,
        distortTone,
        vibratoDepth,
        tremoloDepth,
        flangerRate,
        flangerFeedback,
        phaserRate,
        phaserStages,
        delayFeedback,
        delayPingPong,
        reverbPreDelay,
        reverbDiffusion,
        autoStutterEnabled,
        autoStutterFrom,
        autoStutterTo,
        autoStutterGridSync,
        autoStutterMovement,
        parameterCount
    };

private:
    float read (Parameter parameter) const noexcept;
    void readEffects (EffectsRackSettings& effects) const noexcept;
    void readFollow (StutterSettings& settings) const noexcept;

    std::array<const std::atomic<float>*, parameterCount> values {};
    std::array<const std::atomic<float>*, effectSlotCount> effectAmounts {};
    std::array<const std::atomic<float>*, effectSlotCount> effectMixes {};
    const FollowParameterValues& followValues;
};

} // namespace ovrex

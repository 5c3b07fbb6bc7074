#pragma once

#include "core/AutoStutterConfig.h"
#include "core/ParameterIDs.h"
#include "core/StutterSettings.h"
#include "core/TransportSnapshot.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>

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

    // timingMode: the timing-mode watcher's current mode (straight, triplet
    // or dotted), loaded once by the caller.
    AutoStutterConfig makeConfig (TempoDivisionCalculator::Mode timingMode) const noexcept;

    // makeSettings and makeConfig into settings and config, unless every
    // parameter value they were made from at the last call still holds the
    // same bits and the timing mode is the same: then both would come out as
    // they are, and are left alone. True when they were made anew, which is
    // always the case while any of those values is not a finite number.
    bool update (StutterSettings& settings, AutoStutterConfig& config,
                 TempoDivisionCalculator::Mode timingMode) noexcept;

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
    // The parameter values update() made its records from, with their bits:
    // at most every value the records read, once each, then a constant up
    // to a multiple of four entries.
    struct Watched
    {
        static constexpr int capacity = parameterCount + 2 * effectSlotCount + followTargetCount * followColumnCount + 3;

        std::array<const std::atomic<float>*, capacity> values {};
        alignas (16) std::array<uint32_t, capacity> bits {};
        int count = 0;
        TempoDivisionCalculator::Mode timingMode = TempoDivisionCalculator::noMode;
        bool valid = false; // a complete list of finite values
    };

    // Loads a parameter value; the watching reader also adds it to the list.
    struct Reader;
    struct WatchingReader;

    template <typename Load>
    StutterSettings readSettings (Load& load) const noexcept;
    template <typename Load>
    AutoStutterConfig readConfig (Load& load, TempoDivisionCalculator::Mode timingMode) const noexcept;
    template <typename Load>
    void readEffects (Load& load, EffectsRackSettings& effects) const noexcept;
    template <typename Load>
    void readFollow (Load& load, StutterSettings& settings) const noexcept;

    bool watchedValuesChanged (TempoDivisionCalculator::Mode timingMode) const noexcept;

    Watched watched;

    std::array<const std::atomic<float>*, parameterCount> values {};
    std::array<const std::atomic<float>*, effectSlotCount> effectAmounts {};
    std::array<const std::atomic<float>*, effectSlotCount> effectMixes {};
    const FollowParameterValues& followValues;
};

} // namespace ovrex

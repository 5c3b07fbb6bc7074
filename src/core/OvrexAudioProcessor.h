#pragma once

#include "core/AutoStutterConfig.h"
#include "core/AutoStutterTimingMode.h"
#include "core/BlockSnapshots.h"
#include "core/GuardedXmlReader.h"
#include "core/ParameterIDs.h"
#include "core/StutterSettings.h"
#include "core/TransportSnapshot.h"
#include "engine/KeyedCache.h"
#include "engine/MeteringData.h"
#include "engine/StutterEngine.h"
#include "presets/PresetManager.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstdint>

namespace ovrex
{

class OvrexAudioProcessor : public juce::AudioProcessor
{
public:
    OvrexAudioProcessor();
    ~OvrexAudioProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    // Saved states beyond these bounds are refused like any damaged state:
    // a real one is about 8 KB with some 125 tags, two levels deep, the root
    // with about ten attributes, and a deeper, larger or wider one could crash
    // or stall the load. Each favourite adds its key to one attribute (34
    // bytes for a user preset), so the size allows for about 30,000 of them.
    // The app writes a character reference only for a character of a preset
    // file's name that needs one (one not in ASCII, an '&', a quote...): a
    // state of 1 MB may hold 256 of them, a smaller one more.
    // The app never writes a state beyond these bounds (readsBackWhenSaved).
    static constexpr int maxStateBytes = 1024 * 1024;
    static constexpr GuardedXmlReader::Limits stateXmlLimits { 1024, 32, 256, 256 * (juce::int64) maxStateBytes };

    // Whether a state with this tree, saved, reads back within the bounds
    // above, and so does every state the app can make of it without a load
    // or a new favourite: its widest form (WidestSavedState), written as
    // getStateInformation writes it, passes the reader. A new favourite is
    // added only when the state holding it passes, and a loaded state only
    // takes the place of the current one when it does.
    bool readsBackWhenSaved (const juce::ValueTree& state) const;

    // Where user presets live: <user app data>/Talvane/Ovrex/Presets.
    static juce::File defaultUserPresetFolder();

    juce::AudioProcessorValueTreeState parameterState;
    PresetManager presetManager;
    MeteringData meteringData;
    AutoStutterTimingMode autoStutterTimingMode;
    StutterEngine stutterEngine;

private:
    BlockSnapshots::FollowParameterValues followParameterValues {};
    std::atomic<float>* inputValue = nullptr;
    BlockSnapshots blockSnapshots;

    // The block's settings and Auto Stutter configuration, made anew when a
    // parameter they come from changes; each time the version goes up.
    StutterSettings blockSettings;
    AutoStutterConfig blockConfig;
    uint64_t settingsVersion = 0;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> inputGain;
    mutable KeyedCache<float> inputGainCache; // the Input setting's gain, by its dB

    // Transport tracking: what the previous block looked like.
    double lastPpq = 0.0;
    double lastBpm = 120.0;
    int lastBlockSize = 0;
    bool wasPlaying = false;
    bool hasPreviousBlock = false;

    // Auto Stutter scheduling.
    bool autoStutterActive = false;
    int64_t autoStutterBar = -1;
    int64_t autoStutterSteps = 0;
    int64_t silentSamples = 0;
    double beatAccumulator = 0.0;
    bool gridSyncLatched = true;
    TempoDivisionCalculator::Rate autoStutterRate = TempoDivisionCalculator::quarter;
    TempoDivisionCalculator::Mode autoStutterModeOffset = TempoDivisionCalculator::straightMode;

    static BusesProperties stereoBuses();
    void setDefaultRootProperties();
    float inputTargetGain() const noexcept;

    // The input trim, non-finite samples silenced; returns the input peak.
    float trimInput (juce::AudioBuffer<float>& buffer) noexcept;
    void trackTransport (TransportSnapshot& transport, int numSamples) noexcept;
    bool processAcrossLoopWrap (juce::AudioBuffer<float>& buffer, const StutterSettings& settings,
                                const TransportSnapshot& transport, const AutoStutterConfig& config) noexcept;
    void processPart (juce::AudioBuffer<float>& part, const StutterSettings& settings,
                      const TransportSnapshot& transport, const AutoStutterConfig& config) noexcept;

    // What the latest block handed to Auto Stutter (see getLastBlockPart).
    void recordPart (const juce::AudioBuffer<float>& part, const StutterSettings& settings,
                     const TransportSnapshot& transport, const AutoStutterConfig& config) noexcept;

    // A part Auto Stutter cannot run in goes to the engine whole.
    void renderWithoutAutoStutter (juce::AudioBuffer<float>& buffer, const StutterSettings& settings,
                                   const TransportSnapshot& transport) noexcept;

    // Auto Stutter: passes a block (or one part of a block cut at a loop
    // wrap) to the engine, whole or in segments at the step boundaries.
    void processWithAutoStutter (juce::AudioBuffer<float>& buffer, const StutterSettings& settings,
                                 const TransportSnapshot& transport, const AutoStutterConfig& config) noexcept;

    // The bar grid of one call: bar length in quarter notes and samples, and
    // quarter notes per sample (h is half a sample).
    struct BarGrid
    {
        double barBeats = 4.0;
        double q = 0.0;
        double h = 0.0;
        int64_t barSamples = 1;
    };

    // The bar that the next segment lies in, and the position of its line.
    struct BarPosition
    {
        int64_t index = 0;
        double start = 0.0;
    };

    static bool autoStutterCanRun (const AutoStutterConfig& config, const TransportSnapshot& transport,
                                   double sampleRate) noexcept;
    static BarPosition barPositionOf (const TransportSnapshot& transport, const BarGrid& grid) noexcept;
    void clearAutoStutterRun() noexcept;
    void stopAutoStutterRun() noexcept;
    void takeAutoStutterStep (int64_t k, const AutoStutterConfig& config) noexcept;
    void decideAutoStutterStep (const AutoStutterConfig& config, int64_t barIndex, bool onBarLine, bool hasOnset,
                                bool wrappedFree, bool resumed) noexcept;
    bool engineMayResetAfterSilence (const StutterSettings& settings) const noexcept;

    // One segment through the engine, and the engine reset after a bar of
    // silence; both are recorded for the latest block's engine calls.
    // version: the block settings' version when settings are the block's
    // own (the engine may rely on an unchanged version), else 0.
    void renderSegment (juce::AudioBuffer<float>& segment, const StutterSettings& settings, uint64_t version,
                        const TransportSnapshot& transport) noexcept;
    void resetEngineAfterSilence() noexcept;

    // Slices the engine has captured since its last reset.
    int engineCaptureCount() const noexcept;

    // Plug-in state: the tree a state blob holds, or an invalid tree when
    // the data is not one of our states.
    juce::ValueTree readStateTree (const void* data, int sizeInBytes) const;

    // A copy of the tree as getStateInformation writes it.
    juce::ValueTree savedFormOf (const juce::ValueTree& state) const;
    void keepCurrentValuesOfMissingParameters (juce::ValueTree& state);

public:
    // Rate index + 6 x timing offset of the step Auto Stutter plays, -1 when
    // it is not running. Written by the audio thread, read by the editor.
    std::atomic<int> autoStutterDisplayIndex { -1 };

    // Read-only views for the editor and tests.
    const std::atomic<float>* followParameterValue (int target, int column) const noexcept
    {
        return followParameterValues[(size_t) target][(size_t) column];
    }

    float getCurrentInputGain() const noexcept { return inputGain.getCurrentValue(); }
    bool isInputGainRamping() const noexcept { return inputGain.isSmoothing(); }

    // What the latest block handed to Auto Stutter: one part, or two when
    // the block was cut at a host loop wrap. Written by processBlock, so
    // read it only between blocks (tests, diagnostics).
    struct BlockPart
    {
        int numSamples = 0;
        StutterSettings settings;
        TransportSnapshot transport;
        AutoStutterConfig config;
    };

    int getNumLastBlockParts() const noexcept { return numLastBlockParts; }
    const BlockPart& getLastBlockPart (int index) const noexcept { return lastBlockParts[(size_t) index]; }

    // What Auto Stutter asked of the engine in the latest block, in order:
    // each segment it rendered and each reset. Kept like the block parts.
    struct EngineCall
    {
        bool isReset = false;
        const float* firstSample = nullptr; // the segment's first sample of channel 0, in the block's memory
        int numSamples = 0;
        TempoDivisionCalculator::Rate rate = TempoDivisionCalculator::half;
        TempoDivisionCalculator::Mode mode = TempoDivisionCalculator::straightMode;
        TransportSnapshot transport;
    };

    static constexpr int maxRecordedEngineCalls = 64;

    // Calls made in the latest block; only the first maxRecordedEngineCalls
    // of them are kept.
    int getNumLastEngineCalls() const noexcept { return numLastEngineCalls; }
    const EngineCall& getLastEngineCall (int index) const noexcept { return lastEngineCalls[(size_t) index]; }

private:
    std::array<BlockPart, 2> lastBlockParts {};
    std::array<uint64_t, 2> lastBlockPartVersions {}; // the settings version each part's record holds
    int numLastBlockParts = 0;

    std::array<EngineCall, maxRecordedEngineCalls> lastEngineCalls {};
    int numLastEngineCalls = 0;

    EngineCall* nextEngineCallRecord() noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OvrexAudioProcessor)
};

} // namespace ovrex

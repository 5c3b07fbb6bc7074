#pragma once

#include "engine/StutterEngine.h"

#include <algorithm>
#include <array>
#include <functional>
#include <utility>
#include <vector>

namespace ovrex
{

// Reaches into the engine's private steps and state for tests. Lives only in
// the tests: the engine merely befriends it.
struct StutterEngineTestAccess
{
    StutterEngine& e;

    using CaptureEnd = StutterEngine::CaptureEnd;
    using GateRampValues = StutterEngine::GateRampValues;
    using VoiceShape = StutterEngine::VoiceShape;
    using BlockState = StutterEngine::BlockState;
    using Phases = StutterEngine::Phases;
    using CrossfadeWeights = StutterEngine::CrossfadeWeights;
    using Pair = StutterEngine::Pair;
    using RefreshFade = StutterEngine::RefreshFade;

    // Records numSamples of signal(channel, index) into the ring, counting
    // onsets as the sample loop does.
    void record (int numSamples, const std::function<float (int channel, int index)>& signal, bool running = true)
    {
        // Stands in for blocks, before which a long capture's copy out of
        // the ring moves on.
        e.recorder.finishCaptureSpread();
        juce::AudioBuffer<float> block (e.channels, numSamples);

        for (int c = 0; c < e.channels; ++c)
            for (int i = 0; i < numSamples; ++i)
                block.setSample (c, i, signal (c, i));

        for (int i = 0; i < numSamples; ++i)
        {
            e.recorder.writeRing (block, i, 1);
            const float left = block.getSample (0, i);
            const float right = block.getSample (e.channels - 1, i);

            if (! e.sliceActive)
                e.recorder.trackOnset (&left, &right, 1, running);
        }
    }

    void recordSilence (int numSamples) { record (numSamples, [] (int, int) { return 0.0f; }); }

    // The same as one block, as an idle block records it.
    void recordAsOneBlock (int numSamples, const std::function<float (int channel, int index)>& signal,
                           bool running = true)
    {
        e.recorder.finishCaptureSpread();
        juce::AudioBuffer<float> block (e.channels, numSamples);

        for (int c = 0; c < e.channels; ++c)
            for (int i = 0; i < numSamples; ++i)
                block.setSample (c, i, signal (c, i));

        e.recorder.writeRing (block, 0, numSamples);

        if (! e.sliceActive)
            e.recorder.trackOnset (block.getReadPointer (0), block.getReadPointer (e.channels - 1), numSamples,
                                   running);
    }

    // A capture, and the blocks after it that complete a long slice's copy
    // out of the ring, its publication and its outline.
    bool capture (const StutterSettings& s, const TransportSnapshot& t, MeteringData& d, CaptureEnd end)
    {
        const bool captured = e.capture (s, t, d, end);
        e.recorder.spreadCapture (0, true, d);
        return captured;
    }

    // The capture alone: what the block that captures leaves.
    bool captureOnly (const StutterSettings& s, const TransportSnapshot& t, MeteringData& d, CaptureEnd end)
    {
        return e.capture (s, t, d, end);
    }

    const SliceRecorder::RingCopy& ringCopy (int index) const { return e.recorder.ringCopy (index); }

    // One sample of a slice buffer as the voice's reads and as the capture's
    // measurements (a channel view) see it.
    float sliceSampleAt (int buffer, int channel, int index) const
    {
        return e.recorder.sliceSampleAt (buffer, channel, index);
    }

    float viewSampleAt (int buffer, int channel, int index) const
    {
        return e.recorder.channelView (buffer, channel).at (index);
    }

    void publishSlice() { e.recorder.publishSlice (e.recordedSlice()); }

    // Publishes this audio as the newest captured slice, as a capture does.
    void publish (const juce::AudioBuffer<float>& slice)
    {
        auto& buffer = plantSliceBuffer (e.currentSlice.bufferIndex);
        buffer.clear();

        for (int c = 0; c < std::min (buffer.getNumChannels(), slice.getNumChannels()); ++c)
            buffer.copyFrom (c, 0, slice, c, 0, slice.getNumSamples());

        e.currentSlice.length = slice.getNumSamples();
        e.currentSlice.preRoll = 0;
        publishSlice();
    }
    void setGateTargets (const StutterSettings& s) { e.setGateTargets (s); }

    std::array<float, 2> gateGains (const StutterSettings& s, float phase, float previousPhase, float refreshPhase,
                                     const GateRampValues& ramps)
    {
        return e.gateGains (s, phase, previousPhase, refreshPhase, ramps);
    }

    void writeBlockDisplay (MeteringData& d, const StutterSettings& s, const TransportSnapshot& t, bool stopped,
                            const std::array<float, followTargetCount>& follow)
    {
        e.writeBlockDisplay (d, s, t, stopped, follow);
    }

    void traceProcessed (MeteringData& d, float phase, float left, float right) { e.traceProcessed (d, phase, left, right); }
    void stopProcessedTrace (MeteringData& d) { e.stopProcessedTrace (d); }
    // The trace of samples a steady stretch leaves in the effects run: phases
    // and voices from the run's start.
    void traceStretch (MeteringData& d, const std::vector<double>& phases, const std::vector<float>& left,
                       const std::vector<float>& right)
    {
        std::copy (phases.begin(), phases.end(), e.effectsRun.slicePhases.begin());
        std::copy (left.begin(), left.end(), e.effectsRun.left.begin());
        std::copy (right.begin(), right.end(), e.effectsRun.right.begin());
        e.traceStretch (d, 0, (int) phases.size());
    }
    // The bin being filled: its least and greatest value so far.
    std::pair<float, float> processedBinRange() const { return { e.processedBinMin, e.processedBinMax }; }

    // Slice playback and the per-block and per-sample steps.
    float loopSample (int buffer, int channel, int index, int length, int preRoll, bool reversed, int crossfade) const
    {
        return e.reader.loopPair (e.recorder, buffer, index, length, preRoll, reversed, crossfade)[channel > 0 ? 1 : 0];
    }

    float interpolatedLoopSample (int buffer, int channel, double position, int length, int preRoll, bool reversed,
                                  int crossfade) const
    {
        return e.reader.interpolatedLoopPair (e.recorder, buffer, position, length, preRoll, reversed,
                                              crossfade)[channel > 0 ? 1 : 0];
    }

    float voiceGain (const VoiceShape& shape, int buffer, double position, int length, int preRoll, float phase) const
    {
        return e.reader.voiceGain (e.recorder, shape, buffer, position, length, preRoll, phase);
    }

    static int loopCrossfadeFor (int length, int preRoll, int seam, int smoothSamples)
    {
        return SliceReader::loopCrossfadeFor (length, preRoll, seam, smoothSamples);
    }

    BlockState blockStateFor (const StutterSettings& s, const TransportSnapshot& t) const { return e.blockStateFor (s, t); }
    void updateExactLengths (BlockState& block) const { e.updateExactLengths (block); }
    Phases phasesAt (double position, const BlockState& block) const { return e.phasesAt (position, block); }
    void toggleReverse (bool reversed, float smoothMs) { e.toggleReverse (reversed, smoothMs); }
    CrossfadeWeights sliceCrossfadeWeights() const { return e.sliceCrossfadeWeights(); }
    void fireRefresh (const StutterSettings& s, const BlockState& block, double nextPosition)
    {
        e.fireRefresh (s, block, nextPosition);
    }
    void setBlockTargets (const StutterSettings& s, const BlockState& block) { e.setBlockTargets (s, block); }
    void shapeWet (Pair& wet, float filterMix, double phase, int n) { e.shapeWet (wet, filterMix, phase, n); }
    Pair renderOutput (const Pair& dry, const Pair& wet) { return e.renderOutput (dry, wet); }
    void armRateSourceCrossfade (const StutterSettings& s, const TransportSnapshot& t) { e.armRateSourceCrossfade (s, t); }
    void playRateCrossfade (Pair& voice, const Pair& input) { e.playRateCrossfade (voice, input); }
    const EffectsRack::SampleContext& effectsContext() const { return e.effectsContext; }
    FilterProcessor& filter() { return e.filter; }
    OutputStage& output() { return e.output; }
    SliceReader& reader() { return e.reader; }

    // State.
    // The recorder, through its own interface.
    const SliceRecorder& recorder() const { return e.recorder; }
    const juce::AudioBuffer<float>& ring() const { return recorder().ring(); }
    const juce::AudioBuffer<float>& sliceBuffer (int index) const { return recorder().sliceBuffer (index); }
    const juce::AudioBuffer<float>& currentSliceBuffer() const { return sliceBuffer (e.currentSlice.bufferIndex); }
    int ringWritePosition() const { return recorder().writePosition(); }
    int ringFilled() const { return recorder().recordedSamples(); }
    bool signalSeen() const { return recorder().hasSeenSignal(); }
    bool signalBeforeRun() const { return recorder().signalCameBeforeRunning(); }
    int samplesSinceSignal() const { return recorder().samplesSinceOnset(); }
    int onsetPeakSamples() const { return recorder().onsetPeakLength(); }

    // Where no public path leads (each says why), the recorder's own state.
    // Audio at chosen indices of the ring or a slice buffer, or memory
    // poisoned to show it is never read: recording and capturing write only
    // what the input was, where the grid cuts it.
    juce::AudioBuffer<float>& plantRing() { return e.recorder.inputRing; }
    juce::AudioBuffer<float>& plantSliceBuffer (int index) { return e.recorder.sliceBuffers[(size_t) index]; }
    // A copy out of the ring stopped at a chosen sample: a capture's spread
    // moves on by whole chunks of its own size.
    SliceRecorder::RingCopy& ringCopyState (int index) { return e.recorder.ringCopies[(size_t) index]; }
    // The onset's peak not kept while the onset is counted: every render
    // that drops one drops the other.
    void dropOnsetPeak() { e.recorder.onsetPeakSamples = -1; }
    // The whole render ahead, the samples otherwise rendered a block ahead of
    // their use included.
    juce::AudioBuffer<float>& rateCrossfadeBuffer()
    {
        e.renderRateAhead (e.rateAhead.end);
        return e.rateCrossfadeBuffer;
    }
    int rateRenderedAhead() const { return e.rateAhead.next; }
    // The slice hand-off, through its own interface.
    const SliceHandOff& handOff() const { return e.recorder.handOff(); }
    const juce::AudioBuffer<float>& exportBuffer (int slot) const { return handOff().buffer (slot); }
    int newestExportSlot() const { return handOff().newestSlot(); }
    int heldExportSlot() const { return handOff().heldSlot(); }
    // Slices published since the preparation: the newest one's sequence number.
    int64_t publishedCount() const
    {
        const int slot = newestExportSlot();
        return slot < 0 ? 0 : handOff().header (slot).sequence;
    }
    StutterEngine::FollowGateEnvelope& gateEnvelope (int index) { return e.gateEnvelopes[(size_t) index]; }
    // One Follow row's state, by reference (the rows share one initialised flag).
    struct FollowRowView
    {
        Ramp& enable;
        float& smoothedValue;
        float& heldValue;
        bool& initialised;
        bool& heldEnabled;
    };

    std::array<FollowRowView, followTargetCount> followRows()
    {
        return followRowsOf (std::make_index_sequence<followTargetCount>());
    }

    template <size_t... row>
    std::array<FollowRowView, sizeof... (row)> followRowsOf (std::index_sequence<row...>)
    {
        auto& f = e.follow;
        return { FollowRowView { f.enableRamps[row], f.smoothed[row], f.heldValues[row], f.initialised,
                                 f.heldEnabled[row] }... };
    }

    FollowModulation& follow() { return e.follow; }

    // Follow's plain path (one shape, settled weights) allowed or not, for
    // an engine's Follow or for one on its own.
    void followPlainAllowed (bool allowed) { followPlainAllowed (e.follow, allowed); }

    static void followPlainAllowed (FollowModulation& follow, bool allowed)
    {
        follow.plainAllowed = allowed;
        follow.updatePlain();
    }

    // The sample loop's grid phase stepping from line to line: allowed, and
    // whether the block takes it.
    static bool& followGridSteppingAllowed (FollowModulation& follow) { return follow.gridSteppingAllowed; }
    static bool followGridStepping (const FollowModulation& follow) { return follow.gridStepping; }

    Ramp& repeatRamp() { return e.repeatRamp; }
    Ramp& powerRamp() { return e.powerRamp; }
    Ramp& mixRamp() { return e.mixRamp; }
    Ramp& widthRamp() { return e.widthRamp; }
    Ramp& outputGainRamp() { return e.outputGainRamp; }
    Ramp& gateMixRamp() { return e.gateMixRamp; }
    Ramp& attackRamp() { return e.attackRamp; }
    Ramp& releaseRamp() { return e.releaseRamp; }
    Ramp& filterMixRamp() { return e.filterMixRamp; }
    Ramp& shortSliceRamp() { return e.shortSliceRamp; }
    Ramp& smoothRamp() { return e.smoothRamp; }
    Ramp& fadeInRamp() { return e.fadeInRamp; }
    Ramp& fadeOutRamp() { return e.fadeOutRamp; }

    // The exact shortcuts' switches and how often each site took one (test
    // builds count them).
    Shortcuts& shortcuts() { return e.shortcuts; }
    int64_t timesTaken (Shortcuts::Site site) const { return e.shortcuts.timesTaken (site); }

    // A steady idle block is an idle block whose ramp targets are kept too.
    int64_t idleBlocksRendered() const
    {
        return timesTaken (Shortcuts::Site::idleBlock) + timesTaken (Shortcuts::Site::steadyIdleBlock);
    }
    int64_t targetsKeptBlocks() const
    {
        return timesTaken (Shortcuts::Site::keptRampTargets) + timesTaken (Shortcuts::Site::steadyIdleBlock);
    }
    int64_t steadyIdleBlocks() const { return timesTaken (Shortcuts::Site::steadyIdleBlock); }
    int& maxSliceSamples() { return e.maxSliceSamples; }
    int& marginSamples() { return e.marginSamples; }
    float& followCoefficient() { return e.follow.coefficient; }
    float& lastSlicePhase() { return e.follow.lastSlicePhase; }
    bool& hasLastSlicePhase() { return e.follow.hasLastSlicePhase; }
    double& refreshCyclePhase()
    {
        e.follow.currentRefreshCyclePhase();
        return e.follow.refreshCyclePhase;
    }

    int& sliceLength() { return e.currentSlice.length; }
    StutterEngine::CaptureTiming& sliceTiming() { return e.currentSlice.timing; }
    int& sliceCopied() { return e.currentSlice.copied; }
    int& preRoll() { return e.currentSlice.preRoll; }
    double& readPosition() { return e.currentSlice.readPosition; }
    int& sliceBufferIndex() { return e.currentSlice.bufferIndex; }
    int& previousBufferIndex() { return e.previousSlice.bufferIndex; }
    int& previousLength() { return e.previousSlice.length; }
    StutterEngine::CaptureTiming& previousTiming() { return e.previousSlice.timing; }
    int& previousPreRoll() { return e.previousSlice.preRoll; }
    double& previousReadPosition() { return e.previousSlice.readPosition; }
    int& seamCrossfade() { return e.currentSlice.seamCrossfade; }
    int& previousSeamCrossfade() { return e.previousSlice.seamCrossfade; }
    float& sliceCorrelation() { return e.sliceCorrelation; }
    float& previousRms() { return e.previousRms; }
    float& newRms() { return e.newRms; }
    int& sliceCrossfadeLength() { return e.sliceCrossfadeLength; }
    int& sliceCrossfadeRemaining() { return e.sliceCrossfadeRemaining; }
    bool& extendCrossfade() { return e.extendCrossfade; }
    bool& sliceActive() { return e.sliceActive; }
    bool& captureDue() { return e.captureDue; }
    int& captureCount() { return e.captureCount; }
    double& refreshCountdown() { return e.refreshCountdown; }
    int& captureCountdown() { return e.captureCountdown; }
    double& capturePpq() { return e.capturePpq; }
    bool& capturePointSet() { return e.capturePointSet; }
    bool& refreshFired() { return e.refreshFired; }
    bool& captureNow() { return e.captureNow; }
    bool& extendLatched() { return e.extendLatched; }
    bool& recomputeGrid() { return e.recomputeGrid; }
    int& rateCrossfadeLength() { return e.rateCrossfadeLength; }
    int& rateCrossfadeRemaining() { return e.rateCrossfadeRemaining; }
    int& refreshCrossfadeLength() { return e.refreshCrossfadeLength; }
    int& refreshCrossfadeRemaining() { return e.refreshCrossfadeRemaining; }
    bool& refreshCrossfadeHold() { return e.refreshCrossfadeHold; }
    RefreshFade& refreshFade() { return e.refreshFade; }
    float inputWeightAhead (int offset) const { return e.inputWeightAhead (offset); }
    void turnRefreshFadeBack() { e.turnRefreshFadeBack(); }
    int& processedBin() { return e.processedBin; }
    float& processedBinMin() { return e.processedBinMin; }
    float& processedBinMax() { return e.processedBinMax; }
    bool& processedBinning() { return e.processedBinning; }
    bool& fadeFromSilence() { return e.fadeFromSilence; }
    void measureOnsetPeak (bool running) { e.recorder.measureOnsetPeak (running, e.sliceActive); }
    float peakSinceOnset() const { return e.recorder.peakSinceOnset (e.sliceActive); }
    bool& lastJump() { return e.lastJump; }
    bool& primed() { return e.primed; }
    TempoDivisionCalculator::Rate& lastRate() { return e.lastRate; }
    TempoDivisionCalculator::Rate& lastRefresh() { return e.lastRefresh; }
    TempoDivisionCalculator::Mode& lastMode() { return e.lastMode; }
    float& lastFreeTime() { return e.lastFreeTime; }
    double& lastBpm() { return e.lastBpm; }
    EngineStatus& status() { return e.status; }
};

} // namespace ovrex

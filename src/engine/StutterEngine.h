#pragma once

#include "core/ParameterIDs.h"
#include "core/StutterSettings.h"
#include "core/TransportSnapshot.h"
#include "engine/EffectsRack.h"
#include "engine/EngineMath.h"
#include "engine/FilterProcessor.h"
#include "engine/FollowModulation.h"
#include "engine/GateEnvelope.h"
#include "engine/KeyedCache.h"
#include "engine/MeteringData.h"
#include "engine/OutputStage.h"
#include "engine/Shortcuts.h"
#include "engine/SliceReader.h"
#include "engine/SliceRecorder.h"
#include "engine/TempoDivisionCalculator.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

namespace ovrex
{

// How the stutter engine works
// ----------------------------
// The engine records its input all the time, cuts a slice of it on the host's
// tempo grid and plays the slice over and over (the repeats), mixed with the
// dry input, until a refresh replaces it with a newer one.
//
// A block (process). Before any preparation it passes untouched; a steady idle
// block (a stopped transport, the same settings, nothing else touched) only
// records and renders the output stage. Otherwise, in this order:
//   1. a long slice's copy out of the ring moves on by a chunk (the capture
//      spread, below); the block's tempo, position and running state are fixed
//      (BlockState) and Follow starts its block;
//   2. transport events: a jump or a loop wrap empties the engine with a
//      declick (resetKeepingAudio); with Freeze on the slice is kept and
//      restarts, or re-aligns to the grid;
//   3. Freeze drops a pending refresh; Reverse; changes of rate, mode, free
//      time, refresh or tempo render up to 24 ms of the old voice ahead, which
//      the next samples crossfade from (armRateSourceCrossfade): at once the
//      samples that read the previous slice or a direction crossfade, the
//      rest a block ahead of their use (renderRateAhead, at step 1);
//   4. the refresh grid follows the host, a capture due at the block's start
//      is made, and the status and the ramps' targets are set;
//   5. an idle block (not running, no slice, every ramp at rest) records and
//      runs the filter and the output stage over the whole block; any other
//      runs processSample for every sample;
//   6. the display (MeteringData) is written.
//
// A sample (processSample): a due capture; the input into the ring and the
// onset tracking; the ramps; the phases of the current and the previous slice;
// Follow's values; the gate gains; the voice (renderVoice: the slice read,
// crossfaded from the previous slice or the other direction); the read
// position moves on and the refresh may fire; the refresh and rate crossfades;
// the wet stage (filter, filter mix, width); the output stage's gains. While
// a slice plays, the effects rack and the rest of the output stage
// (OutputStage.h: dry plus wet, declick, output gain, soft knee) then run
// over runs of up to 64 such samples (EffectsRun): neither reads what the
// next samples' steps change, and a capture, which may arm the declick,
// finishes the run first. Otherwise the output stage runs at once. Samples
// that would all take processSample's plain path (nothing due or moving, the
// gate open or holding) are read a stretch at a time instead (SteadyStretch.h).
// The gate of each slice buffer's repeats is GateEnvelope.h.
//
// Capturing a slice (capture). The input ring holds the last 12 s and a
// margin; the ring, the slice buffers, onset tracking, the copy out of the
// ring and the hand-off are the recorder's (SliceRecorder.h). A slice is one
// division of the rate at the tempo, ending at the last grid line, now, or
// starting at a detected onset, with a pre-roll before it (up to the longer
// of 12 ms and the Smooth time) that the loop's end crossfades into. It goes
// into the spare one of the two slice buffers; the slice that played becomes
// the previous slice (SliceState), which crossfades into the new one. A long
// slice is copied out of the ring a chunk per block, and published for the
// editor and outlined as the copy goes; samples not yet copied are read where
// they still are, in the ring.
//
// Reading a slice. Each sample the read position moves on by the slice's
// length over its exact length at the tempo, so the repeats keep time; on a
// playing host a slice cut on the grid takes its phase from the grid. A read
// interpolates two samples, crossfades the loop's end into the pre-roll, and
// applies the edge window, the slice fades and the gate. The reads, the
// direction and its crossfade, and the tables of the fades' gains are the
// slice reader's (SliceReader.h; SliceRead keeps what a read of the current
// slice needs).
//
// A refresh (runRefresh) fires once per refresh division: the slice fades into
// the live input, which plays until the capture point one slice later, where
// the input fades into the newly captured slice (RefreshFade). With
// Extend Loop the old slice plays on and crossfades into the new one.
//
// Everything runs on the audio thread without allocation or locks; only the
// slice hand-off (SliceHandOff.h) is shared with the editor's thread.

// The audio path of the effect. Everything it needs is sized in prepare();
// reset() and the per-block work allocate nothing and take no lock. Only the
// slice hand-off is shared with another thread.
class StutterEngine
{
public:
    // The timing a slice was captured with.
    struct CaptureTiming
    {
        TempoDivisionCalculator::Rate rate = TempoDivisionCalculator::half;
        TempoDivisionCalculator::Mode mode = TempoDivisionCalculator::straightMode;
        float freeTime = 250.0f;
        bool fromOnset = false; // starts at a detected onset rather than on the grid
    };

    // Where a capture cuts the slice.
    enum class CaptureEnd : int
    {
        endAtLastGridLine = 0,
        endNow = 1,
        startAtOnset = 2
    };

    // The gate of one slice buffer's repeats (see GateEnvelope.h).
    using FollowGateEnvelope = GateEnvelope;

    StutterEngine() = default;

    // Sizes the engine for a sample rate and channel count (clamped to 1..2)
    // and resets it. The only place that allocates.
    void prepare (double hostSampleRate, int numChannels);

    // Back to idle, with no slice. Keeps the sizes, the slice hand-off and the
    // output-side ramps.
    void reset() noexcept;

    // The same for everything the engine plays, captures and publishes from
    // now on, but quick enough for a block on the audio thread (a transport
    // jump or loop wrap, a bar of silence): the ring and the slice buffers
    // keep their old audio, some 14 MB at 48 kHz, which is never read again.
    // The recording goes on where it was, so a long capture that is still
    // being copied out of the ring is published and outlined as usual.
    void resetKeepingAudio() noexcept;

    // Renders one block (or one segment of a block) in place: reacts to the
    // transport and the switches, captures, repeats and refreshes the slice
    // and mixes the repeats with the dry input. Channel 0 is left, channel 1
    // (when present) right. settingsVersion: a number the caller changes
    // whenever the settings change in any bit, and at every call while any
    // of them is not a finite number; 0 when unknown. The engine skips work
    // it did for the same version before, which would come out the same.
    void process (juce::AudioBuffer<float>& buffer, const StutterSettings& settings,
                  const TransportSnapshot& transport, MeteringData& display, uint64_t settingsVersion = 0) noexcept;

    // The largest magnitude (NaN left out) of the samples the last process
    // call left in its buffer, when it measured it (an idle block in at most
    // two channels does, as it renders them), else -1.
    float getMeasuredOutputPeak() const noexcept { return measuredOutputPeak; }

    // Slices captured since the last reset.
    int getCaptureCount() const noexcept { return captureCount; }

    double getSampleRate() const noexcept { return sampleRate; }
    int getNumChannels() const noexcept { return channels; }

    // The slice hand-off, reader side (message thread; see SliceHandOff.h).
    // claimLatestSlice returns the slot of the newest published slice, now
    // held for the caller, or -1; a held slot is never written until
    // releaseSlice. newestSlot: the claim's look at the newest slot.
    int claimLatestSlice() noexcept { return recorder.handOff().claim(); }
    template <typename NewestSlot>
    int claimLatestSlice (NewestSlot&& newestSlot)
    {
        return recorder.handOff().claim (std::forward<NewestSlot> (newestSlot));
    }
    void releaseSlice() noexcept { recorder.handOff().release(); }
    // The newest published slot (-1: none) and the one a reader holds (-1: none).
    int newestExportSlot() const noexcept { return recorder.handOff().newestSlot(); }
    int heldExportSlot() const noexcept { return recorder.handOff().heldSlot(); }
    const ExportSlotHeader& exportSlotHeader (int slot) const noexcept { return recorder.handOff().header (slot); }
    const juce::AudioBuffer<float>& exportBuffer (int slot) const noexcept { return recorder.handOff().buffer (slot); }

    // Copies a held slot into destination (resized to fit) with its header;
    // false where the header does not fit the slot.
    bool copyHeldSlice (int slot, juce::AudioBuffer<float>& destination, ExportSlotHeader& header) const
    {
        return recorder.handOff().copyHeld (slot, destination, header);
    }

    // Claims the newest slice, copies it into destination (resized to fit) and
    // releases it. False when there is no slice or the claim kept losing.
    bool copyLatestSlice (juce::AudioBuffer<float>& destination, ExportSlotHeader& header)
    {
        return recorder.handOff().copyLatest (destination, header);
    }

private:
    friend struct StutterEngineTestAccess;

    // One slice as it plays: the slice buffer that holds it, the loop of
    // length samples that starts after preRoll samples of lead-in (which the
    // loop's end crossfades into), and where the loop is being read.
    struct SliceState
    {
        int32_t bufferIndex = 0;
        int32_t length = 0; // 0: no slice
        CaptureTiming timing {};
        int32_t preRoll = 0;
        int32_t copied = 0; // samples of the buffer the capture fills: preRoll + length
        double readPosition = 0.0;
        int32_t seamCrossfade = 1; // the loop-end crossfade the capture chose
    };

    // What reset leaves: no current slice, and no previous one, the latter
    // timed as the default settings are.
    static const SliceState noSlice;
    static const SliceState noPreviousSlice;

    // Which way the refresh crossfade runs: when the refresh fires, the
    // slice fades into the live input; when the new slice is captured, the
    // input fades into it.
    enum class RefreshFade : int32_t
    {
        none,
        sliceToInput,
        inputToSlice
    };

    // The per-sample values the gate reads from the engine's ramps.
    struct GateRampValues
    {
        float gateMix = 1.0f;
        float attack = 0.0f;
        float release = 0.0f;
        float smooth = 0.0f;
    };

    // The ramps read once per sample before the voice.
    struct SampleRamps
    {
        float gateMix = 1.0f;
        float filterMix = 1.0f;
        float smooth = 0.0f;
        float attack = 0.0f;
        float release = 0.0f;
        int smoothSamples = 1;
        int fadeInSamples = 0;
        int fadeOutSamples = 0;
    };

    // The gate's edges in whole samples and its mix.
    struct GateEdges
    {
        int attack = 1;
        int release = 1;
        float gateMix = 1.0f;
    };

    // What one block fixes before its samples.
    struct BlockState
    {
        double ppq = 0.0;
        double bpm = 120.0;
        double quartersPerSample = 0.0;
        bool stopped = false;   // the host reports a transport that does not play
        bool running = false;   // power on and not stopped
        bool jumpFlag = false;
        bool newJump = false;
        bool synced = false;    // playing on a valid host position and tempo
        bool gridStart = false; // the first slice waits for the host grid
        bool traceActive = false;
        bool sliceActiveAtStart = false;
        bool freeTiming = false;
        float smoothMs = 10.0f;
        int rateLength = 1;
        int edgeSamples = 2;
        double sliceExact = 1.0; // exact lengths of the current and previous slice at the block's tempo
        double previousExact = 1.0;
        // Per slice, with the exact lengths: the current slice's read step
        // per sample, its repeat in quarter notes and its length.
        double readStep = 0.0;
        double hostCycle = 0.0;
        double sliceLength = 0.0;
        size_t gateIndex = 0; // of the current slice's buffer, in the gate gains
        double refreshQuarterNotes = 1.0;
        double barQuarterNotes = 4.0;
        // The sample ramps' values for every sample of the block, when none
        // of them moves: their targets are set once per block only.
        bool sampleRampsSettled = false;
        SampleRamps settledRamps;
        GateEdges settledEdges;
        // The sample loop's own: the ramps' values of its sample while they
        // move, and the block's input channels (the right the left again in a
        // mono block; none without channels), set up once for all samples.
        SampleRamps movingRamps;
        bool refreshRuns = false; // running and not frozen: the samples count down to refreshes
        const float* inputLeft = nullptr;
        const float* inputRight = nullptr;
    };

    // What a voice read is shaped with on this sample.
    using VoiceShape = SliceReader::VoiceShape;

    // Phases within the repeat of the current and the previous slice.
    struct Phases
    {
        double current = 0.0;
        double previous = 0.0;
    };

    using OutputGains = OutputStage::Gains;

    struct CrossfadeWeights
    {
        float previous = 0.0f;
        float current = 1.0f;
    };

    using Pair = std::array<float, 2>;

    // --- Block steps ---------------------------------------------------------

    // What a block takes from the settings alone (and the tempo, for the
    // rate's length).
    struct SettingsTerms
    {
        bool power = true;
        bool freeTiming = false;
        float smoothMs = 10.0f;
        int rateLength = 1;
        int edgeSamples = 2;
        double refreshQuarterNotes = 1.0;
    };

    BlockState blockStateFor (const StutterSettings& settings, const TransportSnapshot& transport) const noexcept
    {
        return blockStateFor (transport, settingsTermsFor (settings, transport.bpm));
    }

    BlockState blockStateFor (const TransportSnapshot& transport, const SettingsTerms& terms) const noexcept;
    SettingsTerms settingsTermsFor (const StutterSettings& settings, double bpm) const noexcept;

    // The terms of the last version at the same tempo, or worked out anew.
    const SettingsTerms& cachedSettingsTerms (const StutterSettings& settings, double bpm, uint64_t version) noexcept;

    // Follow's block start, unless it had the same inputs at the last call.
    void startFollowBlock (const StutterSettings& settings, const TransportSnapshot& transport, bool running,
                           uint64_t version) noexcept;
    void handleTransportEvents (const StutterSettings& settings, const TransportSnapshot& transport,
                                MeteringData& display, const BlockState& block) noexcept;
    // resetKeepingAudio, after which the output is declicked from where it
    // was unless the processor has faded it already.
    void resetDeclicked (bool faded) noexcept;
    void restartAfterLoopWrap (const TransportSnapshot& transport, MeteringData& display) noexcept;
    void realignFrozenSlice (const StutterSettings& settings, const TransportSnapshot& transport,
                             const BlockState& block) noexcept;
    void restartFrozenSlice() noexcept;
    void cancelRefreshForFreeze (const StutterSettings& settings) noexcept;
    void toggleReverse (bool newReverse, float smoothMs) noexcept;
    void detectChanges (const StutterSettings& settings, const TransportSnapshot& transport,
                        const BlockState& block) noexcept;
    void followHostGrid (const StutterSettings& settings, const TransportSnapshot& transport,
                         const BlockState& block, int numSamples) noexcept;
    void captureAtBlockStart (const StutterSettings& settings, const TransportSnapshot& transport,
                              MeteringData& display, BlockState& block) noexcept;
    void setRepeatAndPowerTargets (bool running) noexcept;
    void restartRamp (Ramp& ramp, float target) noexcept;
    void setBlockTargets (const StutterSettings& settings, const BlockState& block, uint64_t version = 0) noexcept;

    // The ramps whose targets setBlockTargets sets from the settings (other
    // than the mix ramp before any slice or output, which it jumps).
    static constexpr int settingsRampCount = 10;
    std::array<const Ramp*, settingsRampCount> settingsRamps() const noexcept;
    bool settingsRampTargetsKept() const noexcept;
    void setFilterTarget (const StutterSettings& settings) noexcept;
    // Forced inline: every block runs it, and left to the compiler, whether
    // it is inlined turns on the size of the whole engine source.
    forcedinline void updateExactLengths (BlockState& block) const noexcept
    {
        block.sliceExact = exactLength (currentSlice.timing, block.bpm);
        block.previousExact = exactLength (previousSlice.timing, block.bpm);
        block.readStep = currentSlice.length / block.sliceExact;
        block.hostCycle = block.sliceExact * block.quartersPerSample;
        block.sliceLength = currentSlice.length;
        block.gateIndex = currentSlice.bufferIndex > 0 ? 1 : 0;
    }
    double exactLength (const CaptureTiming& timing, double bpm) const noexcept;
    double exactSamplesUntilRefresh (const StutterSettings& settings, double ppq, double bpm) const noexcept;

    // The rate, mode, free time, refresh or tempo changed while a slice plays:
    // renders up to 24 ms of the old voice ahead (what it would have played
    // without the change), which the next samples crossfade into the new one.
    void armRateSourceCrossfade (const StutterSettings& settings, const TransportSnapshot& transport) noexcept;
    // Renders the old voice's samples below upTo that are still to render,
    // from what it read at the change; a capture or a new change renders
    // every one first, as the previous slice's buffer is then overwritten.
    void renderRateAhead (int upTo) noexcept;
    // One old-voice sample into the rate crossfade's rows, blended into a
    // rate crossfade that was running at the change.
    void storeRateAhead (int k, const Pair& voice, float inputWeight) noexcept;

    // The live input's weight in the old output, offset samples ahead, and
    // its terms as they stand now, for weights asked for later.
    struct InputWeightsAhead
    {
        float held = 0.0f; // while no refresh fade runs
        RefreshFade fade = RefreshFade::none;
        bool hold = false;
        int32_t length = 1;
        int32_t remaining = 0;

        float at (int offset) const noexcept;
    };

    InputWeightsAhead inputWeightsAhead() const noexcept;
    float inputWeightAhead (int offset) const noexcept { return inputWeightsAhead().at (offset); }

    // --- Sample steps ----------------------------------------------------------

    void processSample (juce::AudioBuffer<float>& buffer, int n, const StutterSettings& settings,
                        const TransportSnapshot& transport, MeteringData& display, BlockState& block) noexcept;
    // A due capture while the block runs.
    void captureWithinBlock (double position, const StutterSettings& settings, const TransportSnapshot& transport,
                             MeteringData& display, BlockState& block) noexcept;
    SampleRamps advanceSampleRamps() noexcept;
    bool sampleRampsSettled() const noexcept;
    // The settled values and gate edges of settled sample ramps: they follow
    // from the ramps' targets alone, so equal targets (by their bits) keep
    // the last ones.
    void takeSettledRamps (BlockState& block) noexcept;
    // The phases at a host position; ahead > 0 predicts them that many
    // samples after the block start without moving the read positions.
    Phases phasesAt (double position, const BlockState& block, int ahead = 0) const noexcept;
    // A slice's current phase as phasesAt gives it.
    static double slicePhaseAt (const SliceState& slice, double position, const BlockState& block,
                                int ahead) noexcept;
    // The current slice's phase alone, as phasesAt gives it without a look ahead.
    double currentPhaseAt (double position, const BlockState& block) const noexcept;

    // Follow's values and weights of this sample, into the effects context.
    void evaluateFollow (float slicePhase, double refreshPhase) noexcept;
    void evaluateFollowRows (float slicePhase, double refreshPhase) noexcept;

    // No slice plays: every row is absent (NaN, weight 0).
    void clearFollowValues() noexcept;

    // The live Follow values the editor shows after the block's last sample.
    void followDisplayValues (std::array<float, followTargetCount>& values) const noexcept;

    // slicePlays: sliceActive and a length of 1 or more. The shape comes
    // in parts: a sample that reads the kept slice in its middle needs its
    // gate gain alone, and the whole shape is made only where it is read.
    Pair renderVoice (const Phases& phases, const std::array<float, 2>& gateGains, const SampleRamps& ramps,
                      const Pair& input, const BlockState& block, bool slicePlays) noexcept;
    // What a read of a slice takes from the slice, the shape and the ramps.
    using SliceRead = SliceReader::SliceRead;
    SliceRead sliceReadFor (const SliceState& slice, const VoiceShape& shape, int smoothSamples) const noexcept
    {
        return reader.sliceReadFor (recorder, slice.bufferIndex, slice.length, slice.preRoll, slice.seamCrossfade,
                                    shape, smoothSamples);
    }

    CrossfadeWeights sliceCrossfadeWeights() const noexcept { return sliceCrossfadeWeights (sliceCrossfadeRemaining); }
    CrossfadeWeights sliceCrossfadeWeights (int remaining) const noexcept;
    void advanceReadPosition (const BlockState& block) noexcept;
    void runRefresh (const StutterSettings& settings, const BlockState& block, double nextPosition) noexcept;
    void fireRefresh (const StutterSettings& settings, const BlockState& block, double nextPosition) noexcept;
    void applyRefreshCrossfade (Pair& voice, const Pair& input) noexcept;
    // A fade from the slice into the input is armed or running.
    bool fadingIntoInput() const noexcept
    {
        return refreshFade == RefreshFade::sliceToInput && (refreshCrossfadeHold || refreshCrossfadeRemaining > 0);
    }

    // That fade turns back into the slice, continuing from where it has got to.
    void turnRefreshFadeBack() noexcept;

    // Crossfades from the rendered old voice after a rate change.
    void playRateCrossfade (Pair& voice, const Pair& input) noexcept;

    void shapeWet (Pair& wet, float filterMix, double slicePhase, int n) noexcept;
    // shapeWet as the sample loop inlines it.
    void wetSample (Pair& wet, float filterMix, double slicePhase, int n) noexcept;
    Pair renderOutput (const Pair& dry, const Pair& wet) noexcept;
    // renderOutput as the sample loop inlines it.
    Pair outputSample (const Pair& dry, const Pair& wet) noexcept;
    // The output stage's gains of this sample (stepping its ramps but the
    // output gain); the output has been primed from here on.
    OutputGains nextOutputGains() noexcept;
    // wetSample up to the effects: the filter, the filter mix and the width.
    void filterAndWiden (Pair& wet, float filterMix) noexcept;
    // The sample loop hands the effects and the output stage runs of samples:
    // while a slice plays, this sample's wet pair, dry pair, gains and effects
    // context join the run (which is finished first when it is full); without
    // one the run is finished and the sample goes through the output stage.
    // followHeld: the Follow rows are those of the previous sample; effects:
    // a slice plays (sliceActive and a length of 1 or more).
    void queueForEffects (juce::AudioBuffer<float>& buffer, int n, const Pair& dry, const Pair& wet,
                          double slicePhase, bool followHeld, bool effects) noexcept;
    // Runs the effects over the queued samples, then the output stage, into the buffer.
    void finishEffectsRun (juce::AudioBuffer<float>& buffer) noexcept;

    // A steady stretch: from sample start on, the samples that would take
    // processSample's plain path, up to the end of the block or the effects
    // run, render in one go (the number rendered, 0 where none could).
    [[gnu::noinline]] int renderSteadyStretch (juce::AudioBuffer<float>& buffer, int start, int numSamples,
                             const StutterSettings& settings, MeteringData& display, const BlockState& block) noexcept;
    // Nothing that a sample's plain path leaves alone is due or moving.
    bool steadyStretchCanStart (const BlockState& block, int numChannels) const noexcept;
    // The stretch's voices into the effects run from its sample first, up
    // to room samples, until one would leave the plain path.
    int readSteadyStretch (const juce::AudioBuffer<float>& buffer, int start, int first, int room,
                           const StutterSettings& settings, MeteringData& display, const BlockState& block) noexcept;
    // The current slice's kept read, as renderVoice makes it.
    Pair readKeptSlice (float gateGain, double phase) const noexcept;
    // filterAndWiden over count voices of the effects run from first.
    void filterAndWidenRun (int first, int count, float filterMix) noexcept;
    // The output stage's gains for the ramps' values.
    OutputGains outputGains (float repeat, float shortSlice, float power, float mix) const noexcept
    {
        return OutputStage::gainsFor (repeat, shortSlice, power, mix, sliceActive, fadeFromSilence);
    }

    // --- The idle block ---------------------------------------------------------

    // Not running, no slice, nothing pending and every ramp at rest.
    bool isIdleBlock (const StutterSettings& settings, const BlockState& block, int numChannels) const noexcept;
    void renderIdleBlock (juce::AudioBuffer<float>& buffer) noexcept;

    using IdleStage = OutputStage::IdleStage;

    // The stage the ramps' targets give (they stand still in an idle block).
    IdleStage idleStage() const noexcept;

    // The idle block's samples: the ring records the input, the filter and
    // the output stage render in place. Measures the output peak.
    void renderIdleSamples (juce::AudioBuffer<float>& buffer, const IdleStage& stage) noexcept;

    // A steady idle block: the transport stays stopped at the same place and
    // tempo, the settings version is the same and nothing but process has
    // touched the engine since the last block, which was idle. Its block
    // steps would then leave everything as the last block left it (see
    // armSteadyIdle), so only the idle render, the effects clock and the
    // display run.
    struct SteadyIdle
    {
        bool armed = false;
        uint64_t version = 0;
        const MeteringData* display = nullptr; // the display the last block wrote
        double bpm = 0.0;
        double ppq = 0.0;
        IdleStage stage {};
    };

    bool continuesSteadyIdle (const TransportSnapshot& transport, uint64_t version, int numChannels,
                              const MeteringData& display) const noexcept
    {
        return steadyIdle.armed && version == steadyIdle.version && &display == steadyIdle.display
               && transport.hasPosition && ! transport.playing && ! transport.loopWrapped
               && bitsEqual (transport.bpm, steadyIdle.bpm) && bitsEqual (transport.ppq, steadyIdle.ppq)
               && numChannels > 0 && shortcuts.idleBlocks && shortcuts.steadyIdle;
    }

    static bool bitsEqual (double a, double b) noexcept
    {
        uint64_t x = 0, y = 0;
        std::memcpy (&x, &a, sizeof x);
        std::memcpy (&y, &b, sizeof y);
        return x == y;
    }

    void armSteadyIdle (const TransportSnapshot& transport, uint64_t version, const MeteringData& display) noexcept;
    // Kept out of process, whose sample loop the compiler inlines as a whole.
    [[gnu::noinline]] void renderSteadyIdleBlock (juce::AudioBuffer<float>& buffer,
                                                  const TransportSnapshot& transport) noexcept;

    // --- Slice capture -------------------------------------------------------

    // Cuts a slice out of the ring into a slice buffer and makes it current.
    // False when too little is recorded or an onset slice starts too early.
    bool capture (const StutterSettings& settings, const TransportSnapshot& transport, MeteringData& display,
                  CaptureEnd end) noexcept;

    // A first onset slice that would start 20 ms or more before the real
    // attack is refused: the onset moves to the attack (true) and is
    // captured later.
    bool onsetMovedToAttack (int target, int start, int length, int endOffset) noexcept;
    void chooseCaptureCrossfade (const StutterSettings& settings, double bpm, int bufferIndex, int length, int start,
                                 int seam, bool plainRefresh, bool percussive) noexcept;
    // The input played since the refresh fired fades into the new slice over x samples.
    void fadeInputIntoSlice (int x) noexcept;
    // The current slice becomes the previous one and crossfades into the new one.
    void crossfadeFromCurrentSlice (const StutterSettings& settings, int bufferIndex, int length, int start, int seam,
                                    int refresh, bool percussive) noexcept;
    void commitSlice (const StutterSettings& settings, int target, int length, int start, int seam, int gridOffset,
                      CaptureEnd end) noexcept;
    void scheduleRefresh (const StutterSettings& settings, const TransportSnapshot& transport, CaptureEnd end) noexcept;
    void clearCapturePoint() noexcept;
    // Drops a due, counted-down or fired capture and the refresh that armed it.
    void cancelPendingCapture() noexcept;

    // --- Gate --------------------------------------------------------------

    void setGateTargets (const StutterSettings& settings) noexcept;

    // Gate gain per slice buffer for this sample; a buffer that is not
    // playing gets 1.
    std::array<float, 2> gateGains (const StutterSettings& settings, float slicePhase, float previousSlicePhase,
                                    float refreshPhase, const GateRampValues& ramps) noexcept
    {
        return gateGains (gateEnvelopes, settings, slicePhase, previousSlicePhase, refreshPhase,
                          gateEdgesFor (ramps), sliceCrossfadeRemaining, sliceActive && currentSlice.length >= 1);
    }

    // The same with given envelopes (copies, for a render ahead), the edges
    // in whole samples and the slice crossfade samples left, which decide
    // whether the previous slice is gated. slicePlays: sliceActive and a
    // current length of 1 or more, as the caller has it.
    std::array<float, 2> gateGains (std::array<FollowGateEnvelope, 2>& envelopes, const StutterSettings& settings,
                                    float slicePhase, float previousSlicePhase, float refreshPhase,
                                    const GateEdges& edges, int sliceCrossfadeLeft, bool slicePlays) const noexcept;
    // The gate gain of the current slice, of the given length, as gateGains
    // gives it (which spells it out: called from there, the sample loop
    // compiled 3 instructions per sample slower).
    float currentGateGain (FollowGateEnvelope& envelope, const StutterSettings& settings, int length,
                           float slicePhase, float refreshPhase, const GateEdges& edges) const noexcept;

    // The attack and release in whole samples from the ramps' values.
    static GateEdges gateEdgesFor (const GateRampValues& ramps) noexcept;

    // --- Display data and slice hand-off -------------------------------------

    void writeBlockDisplay (MeteringData& display, const StutterSettings& settings, const TransportSnapshot& transport,
                            bool stopped, const std::array<float, followTargetCount>& followValues) const noexcept;
    void traceProcessed (MeteringData& display, float phase, float left, float right) noexcept;
    // traceProcessed as the sample loop inlines it.
    void traceSample (MeteringData& display, float phase, float left, float right) noexcept;
    // traceSample over count samples of the effects run from first, their
    // voices and slice phases as a steady stretch leaves them.
    void traceStretch (MeteringData& display, int first, int count) noexcept;
    // The bin of a sample that starts one (or the trace).
    void startProcessedBin (MeteringData& display, int bin, float value) noexcept;
    void stopProcessedTrace (MeteringData& display) noexcept;
    // The current slice as the recorder's outline and hand-off see it.
    SliceRecorder::Slice recordedSlice() const noexcept
    {
        return { currentSlice.bufferIndex, currentSlice.length, currentSlice.preRoll };
    }

    // --- Helpers -------------------------------------------------------------

    static EngineStatus repeatingStatus (bool freeze) noexcept
    {
        return freeze ? EngineStatus::frozen : EngineStatus::repeating;
    }

    // Follow (rows, repeat tracking, refresh-cycle phase) and both gate
    // envelopes: cleared by reset and by transport jumps and wraps.
    void clearModulationState() noexcept;
    int rateLength (const StutterSettings& settings, double bpm) const noexcept;
    int refreshLength (const StutterSettings& settings, double bpm) const noexcept;
    float effectiveSmoothMs (const StutterSettings& settings) const noexcept;
    int samplesFor (double seconds) const noexcept;

    // Slice reads, the loop-end crossfade and the slice fades, and the
    // direction.
    SliceReader reader { shortcuts };

    // The input ring, the slice buffers, onset tracking, the capture spread
    // and the slice hand-off.
    SliceRecorder recorder;

    FilterProcessor filter;
    EffectsRack effectsRack;

    // What the effect chain is handed with each sample.
    // The output gains of the last sample and the values they came from.
    struct OutputGainsCache
    {
        std::array<float, 4> ramps { std::numeric_limits<float>::quiet_NaN() };
        bool sliceActive = false;
        bool fadeFromSilence = false;
        OutputGains gains;
        // The gains hold for the next sample without a look at the ramps:
        // none of them moves, and nothing set a target, the slice or the fade
        // from silence since (cleared before each block's samples, at a
        // capture and when the fade from silence ends).
        bool held = false;
    };

    OutputGainsCache outputGainsCache;
    EffectsRack::SampleContext effectsContext;
    bool followValuesCleared = false; // effectsContext's Follow rows hold NaN and weight 0

    // Follow, with the engine's refresh-cycle phase; the rows' values of
    // the current sample go straight into the effects context.
    FollowModulation follow;

    std::array<FollowGateEnvelope, 2> gateEnvelopes;

    // Ramps.
    Ramp repeatRamp { 0.0f };
    Ramp powerRamp { 0.0f };
    Ramp mixRamp { 0.5f };
    Ramp widthRamp { 1.0f };
    Ramp outputGainRamp { 0.8912509f };
    Ramp gateMixRamp { 1.0f };
    Ramp attackRamp { 0.0f };
    Ramp releaseRamp { 0.0f };
    Ramp filterMixRamp { 1.0f };
    Ramp shortSliceRamp { 0.0f };
    Ramp smoothRamp { 441.0f };
    Ramp fadeInRamp { 0.0f };
    Ramp fadeOutRamp { 0.0f };

    // The output gain of the Output setting in dB.
    KeyedCache<float> outputGainCache;

    // Block steps done for a settings version (see process), with the other
    // inputs they had; the next call with the same version and inputs keeps
    // what they did. Version 0 is never kept; prepare drops everything.
    struct VersionCache
    {
        uint64_t termsVersion = 0;
        double termsBpm = 0.0;
        SettingsTerms terms;

        uint64_t followVersion = 0;
        double followBpm = 0.0;
        double followPpq = 0.0;
        bool followHasPosition = false;
        bool followPlaying = false;
        bool followRunning = false;
        uint64_t followRowsVersion = 0; // the rows follow last took

        uint64_t targetsVersion = 0;
        std::array<float, settingsRampCount> targets {}; // as setBlockTargets left them
    };

    VersionCache versionCache;

    struct SettledRampsCache
    {
        bool known = false;
        std::array<uint32_t, 7> targetBits {};
        SampleRamps ramps;
        GateEdges edges;
    };

    SettledRampsCache settledRampsCache;

    // Geometry.
    double sampleRate = 44100.0;
    int32_t maxSliceSamples = 0;
    int32_t marginSamples = 0;
    float gateMaxStep = 1.0f / 88.2f; // the gate's largest gain step per sample: 2 ms from 0 to 1

    // The slice that plays, and the one it replaced, kept while the slice
    // crossfade from it runs (length 0 once it has ended).
    SliceState currentSlice = noSlice;
    SliceState previousSlice = noPreviousSlice;

    // Old-to-new slice comparison.
    float sliceCorrelation = 1.0f;
    float previousRms = 0.0f;
    float newRms = 0.0f;

    // Slice crossfade.
    int32_t sliceCrossfadeLength = 1;
    int32_t sliceCrossfadeRemaining = 0;
    bool extendCrossfade = false;

    int32_t channels = 1;

    // Repeat cycle.
    bool sliceActive = false;
    bool captureDue = false;
    int32_t captureCount = 0;
    double refreshCountdown = 1.0;
    int32_t captureCountdown = 0;
    double capturePpq = -1.0;
    bool capturePointSet = false; // capturePpq holds a position (a count-in's may be negative)
    bool refreshFired = false;
    bool captureNow = false;
    bool extendLatched = false;
    bool recomputeGrid = false;

    // The declick and the last wet pair and dry gain it continues from.
    OutputStage output;

    // Rate crossfade: the rendered old voice's channels, one per row.
    enum RateCrossfadeRow : int
    {
        oldLeftRow = 0,
        oldRightRow = 1,
        inputWeightRow = 2, // the live input's weight, the input itself arriving only later
        rateCrossfadeRows = 3
    };

    juce::AudioBuffer<float> rateCrossfadeBuffer;
    int32_t rateCrossfadeLength = 1;
    int32_t rateCrossfadeRemaining = 0;

    // What the old voice read at the change, for its samples rendered later.
    // They read neither the previous slice nor a direction crossfade.
    struct RateRenderAhead
    {
        StutterSettings settings;
        BlockState block;
        SliceState slice;
        VoiceShape shape;
        GateEdges edges;
        std::array<FollowGateEnvelope, 2> envelopes;
        int smoothSamples = 1;
        bool reversed = false;
        bool inputFading = false; // else the input's weight holds
        float steadyInputWeight = 0.0f;
        // What the samples rendered later read of the state at the change,
        // which captures and the live voice move on.
        InputWeightsAhead inputWeights;
        FollowModulation::RefreshPhasesAhead refreshPhases;
        int fadeLength = 1; // the rate crossfade running at the change
        int fadeRemaining = 0;
        int next = 0; // samples from next up to below end are still to render
        int end = 0;
    };

    RateRenderAhead rateAhead;
    int32_t blockSamples = 0; // the samples of the block being processed

    // Refresh crossfade.
    int32_t refreshCrossfadeLength = 1;
    int32_t refreshCrossfadeRemaining = 0;
    bool refreshCrossfadeHold = false;
    RefreshFade refreshFade = RefreshFade::none;

    // Processed-signal bin being filled.
    int32_t processedBin = -1;
    float processedBinMin = 0.0f;
    float processedBinMax = 0.0f;
    bool processedBinning = false;
    // While binning, the phases of the bin being filled, [from, to): the
    // bin scaled down by the bin count, a power of two, so a phase lies
    // within them exactly where its scaled value lies within the bin.
    // Without binning no phase lies within them.
    float processedBinFrom = std::numeric_limits<float>::infinity();
    float processedBinTo = -std::numeric_limits<float>::infinity();

    bool fadeFromSilence = false;

    bool lastJump = false;
    bool primed = false;

    // Change detection.
    TempoDivisionCalculator::Rate lastRate = TempoDivisionCalculator::noRate;
    TempoDivisionCalculator::Rate lastRefresh = TempoDivisionCalculator::noRate;
    TempoDivisionCalculator::Mode lastMode = TempoDivisionCalculator::noMode;
    float lastFreeTime = -1.0f;
    double lastBpm = 0.0;

    EngineStatus status = EngineStatus::idle;

    // The steady idle state.
    SteadyIdle steadyIdle;

    float measuredOutputPeak = -1.0f;

    // The samples of the block that wait for the effects and the output stage.
    struct EffectsRun
    {
        static constexpr int length = 64;
        int start = 0;        // the block's sample of the run's first
        int count = 0;
        bool followHeld = false; // every sample has the first's Follow rows: only its context is taken
        bool gainsHeld = false;  // every sample has the same gains and output gain (one stretch fills the run)
        alignas (16) std::array<float, length> left;
        alignas (16) std::array<float, length> right;
        std::array<Pair, length> dry;
        std::array<OutputGains, length> gains;
        std::array<float, length> outputGain;
        std::array<double, length> slicePhases; // where followHeld (the contexts hold them otherwise)
        // A queued sample copies the Follow rows from FADE on, the rack's
        // chain, which is all the rack reads: the engine's own rows before
        // them may hold an older sample's.
        std::array<EffectsRack::SampleContext, length> contexts;
    };

    EffectsRun effectsRun;

    // The exact shortcuts' switches, and in test builds how often each was
    // taken (last: reads of its switches next to the start of the engine
    // cost the sample loop its aligned loads).
    Shortcuts shortcuts;

    JUCE_DECLARE_NON_COPYABLE (StutterEngine)
};

inline std::array<float, 2> StutterEngine::gateGains (std::array<FollowGateEnvelope, 2>& envelopes,
                                                      const StutterSettings& settings, float slicePhase,
                                                      float previousSlicePhase, float refreshPhase,
                                                      const GateEdges& edges, int sliceCrossfadeLeft,
                                                      bool slicePlays) const noexcept
{
    std::array<float, 2> gains { 1.0f, 1.0f };
    const float maxStep = gateMaxStep;

    if (slicePlays)
    {
        const int length = currentSlice.length;
        auto& envelope = envelopes[(size_t) currentSlice.bufferIndex];
        auto& gain = gains[(size_t) currentSlice.bufferIndex];

        if (shortcuts.voice && envelope.staysOpen (settings, slicePhase, length))
        {
            shortcuts.taken (Shortcuts::Site::openGate);
            gain = envelope.keepOpen (slicePhase);
        }
        else if (shortcuts.voice && shortcuts.gateHolds
                 && envelope.holds (settings, slicePhase, length, edges.attack, edges.release, edges.gateMix))
        {
            shortcuts.taken (Shortcuts::Site::gateHold);
            gain = envelope.keep (slicePhase);
        }
        else
        {
            gain = envelope.process (settings, slicePhase, refreshPhase, length, edges.attack, edges.release,
                                     edges.gateMix, maxStep);
        }
    }

    if (sliceCrossfadeLeft >= 1 && previousSlice.length > 0 && previousSlice.bufferIndex != currentSlice.bufferIndex)
        gains[(size_t) previousSlice.bufferIndex] = envelopes[(size_t) previousSlice.bufferIndex].process (
            settings, previousSlicePhase, refreshPhase, previousSlice.length, edges.attack, edges.release,
            edges.gateMix, maxStep);

    return gains;
}

inline float StutterEngine::currentGateGain (FollowGateEnvelope& envelope, const StutterSettings& settings,
                                             int length, float slicePhase, float refreshPhase,
                                             const GateEdges& edges) const noexcept
{
    if (shortcuts.voice && envelope.staysOpen (settings, slicePhase, length))
    {
        shortcuts.taken (Shortcuts::Site::openGate);
        return envelope.keepOpen (slicePhase);
    }

    if (shortcuts.voice && shortcuts.gateHolds
        && envelope.holds (settings, slicePhase, length, edges.attack, edges.release, edges.gateMix))
    {
        shortcuts.taken (Shortcuts::Site::gateHold);
        return envelope.keep (slicePhase);
    }

    return envelope.process (settings, slicePhase, refreshPhase, length, edges.attack, edges.release, edges.gateMix,
                             gateMaxStep);
}

} // namespace ovrex

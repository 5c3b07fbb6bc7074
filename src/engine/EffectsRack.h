#pragma once

#include "core/EffectsRackSettings.h"
#include "core/ParameterIDs.h"
#include "core/TransportSnapshot.h"
#include "engine/DelayEffect.h"
#include "engine/DistortEffect.h"
#include "engine/EffectClock.h"
#include "engine/EngineMath.h"
#include "engine/FadeEffect.h"
#include "engine/FlangerEffect.h"
#include "engine/LoFiEffect.h"
#include "engine/PhaserEffect.h"
#include "engine/PhoneEffect.h"
#include "engine/ReverbEffect.h"
#include "engine/SimdPath.h"
#include "engine/TremoloEffect.h"
#include "engine/VibratoEffect.h"

#include <array>
#include <limits>

namespace ovrex
{

// The effect chain of the engine: the smoothed settings of the twelve effect
// slots, the effects with their states and delay lines, the effect clock and
// the tail gate that lets the delay and reverb lines fall silent when
// neither is in use. Everything is sized in prepare(); the per-block and
// per-sample calls allocate nothing.
class EffectsRack
{
public:
    enum Slot : int
    {
        fadeSlot = 0,
        phoneSlot = 1,
        distortSlot = 2,
        tapeSimSlot = 3, // retired
        bitcrushSlot = 4, // retired
        loFiSlot = 5,
        vibratoSlot = 6,
        tremoloSlot = 7,
        flangerSlot = 8,
        phaserSlot = 9,
        delaySlot = 10,
        reverbSlot = 11
    };

    static constexpr int delayLineCount = 6;

    // What the engine hands the chain with each sample.
    struct SampleContext
    {
        int sampleIndex = 0;     // index of the sample within the block (effect clock)
        double slicePhase = 0.0; // position within the current repeat, 0..1 (fade)
        // Follow values of this sample, in FollowEffect order and in each
        // target's own unit; NaN while a row gives no value. A row modulates
        // its target only when its weight is above 0.
        std::array<float, followTargetCount> followValues;
        std::array<float, followTargetCount> followWeights;

        SampleContext() noexcept
        {
            followValues.fill (std::numeric_limits<float>::quiet_NaN());
            followWeights.fill (0.0f);
        }
    };

    // Sizes the delay lines and sets the ramps' lengths and starting values,
    // then resets.
    void prepare (double sampleRate);

    // Clears the lines and every effect state; the smoothed settings keep
    // their values. The tail gate ramps in from 0.
    void reset() noexcept;

    // Once per block. forceTail keeps the tail gate open (the DELAY or
    // REVERB Follow row is enabled). sameAsLastCall: the settings hold the
    // same bits as at the previous call, and none is NaN.
    void setTargets (const EffectsRackSettings& settings, bool forceTail, bool sameAsLastCall = false) noexcept;

    // Once per block (or segment), before its samples: fixes the effect
    // clock. rateLengthSamples is one slice of the current rate setting at
    // the block's tempo; the clock uses it when the host is not playing.
    void startBlock (const TransportSnapshot& transport, int rateLengthSamples, int numSamples) noexcept;

    // Runs the chain on one stereo sample, in place, while a slice is active.
    void processSample (float& left, float& right, const SampleContext& context) noexcept;

    // Consecutive samples as the engine hands them, sample i the block's
    // firstSampleIndex + i. Where followHeld, follow[0] holds the Follow
    // rows of every sample and slicePhases[i] the phase of sample i (the
    // context's own index and phase are not read); otherwise follow[i] is
    // the whole context of sample i and slicePhases is not read.
    struct SampleRun
    {
        int firstSampleIndex = 0;
        const double* slicePhases = nullptr;
        const SampleContext* follow = nullptr;
        bool followHeld = false;
    };

    // processSample on count such samples, with the same results: the chain
    // chooses its loop once for the run.
    void processRun (float* left, float* right, const SampleRun& run, int count) noexcept;

    // The same on the contexts of count consecutive samples (contexts[i] for
    // sample i, their indices one apart).
    void processRun (float* left, float* right, const SampleContext* contexts, int count) noexcept;

    // The value that Follow gave a target on the latest sample (modulated
    // amount or depth in percent, or mix x 100); NaN when the row did not
    // act. For the editor's live Follow display.
    // Inline: the engine reads nine of these every block. A target's row is
    // its own number.
    float getFollowDisplayValue (FollowEffect target) const noexcept { return followDisplay[(size_t) target]; }

    // Length in samples of delay line 1..6 (vibrato, flanger, delay, reverb
    // first and second line, reverb pre-delay).
    int getDelayLineLength (int line) const noexcept;

private:
    struct Advanced
    {
        float fadeCurve, distortTone, vibratoDepth, tremoloDepth, flangerRate, flangerFeedback,
              phaserRate, phaserStages, delayFeedback, delayPingPong, reverbPreDelay, reverbDiffusion;
    };

    // The smoothed settings of one sample.
    struct Values
    {
        float tail = 0.0f;
        Advanced advanced {};
        std::array<float, effectSlotCount> amounts {};
        std::array<float, effectSlotCount> mixes {};
    };

    // The Follow rows from FADE to REVERB, one lane each.
    static constexpr int firstChainRow = (int) FollowEffect::fade;
    static constexpr int chainLaneCount = followTargetCount - firstChainRow;
    using ChainRows = std::array<float, chainLaneCount>;

    // What each slot runs with on one sample: the smoothed settings with the
    // Follow rows applied, in the units the effects take. The followed ones
    // by row, the others by name.
    struct SlotInputs
    {
        alignas (16) ChainRows rows;
        float fadeAmount, flangerAmount, phaserAmount, reverbAmount;

        float operator[] (FollowEffect target) const noexcept { return rows[(size_t) ((int) target - firstChainRow)]; }
    };

    // Per row: what it starts from (NaN for the rows the chain does not
    // follow), the factor of its followed value, what the slot takes while
    // the row does not act, and the factor and range that turn either into
    // the slot's input. Every row's scale or unit is 1, so a followed value
    // times scale times unit is exactly that value times factor, their product.
    struct ChainLanes
    {
        alignas (16) ChainRows base;
        alignas (16) ChainRows scale;
        alignas (16) ChainRows unfollowed;
        alignas (16) ChainRows unit;
        alignas (16) ChainRows factor;
        alignas (16) ChainRows low;
        alignas (16) ChainRows high;
    };

    static constexpr int runChunk = 64; // a settled run goes through the chain this many samples at a time

    // The LFOs of vibrato, tremolo, flanger and phaser, in chain order.
    enum Lfo : int { vibratoLfo, tremoloLfo, flangerLfo, phaserLfo, lfoCount };

    const float* currentLfoCycles (const Values& v, const SlotInputs& in) noexcept;

    // The LFO sines of one sample, worked out a pair at a time when first asked for.
    class LazyLfoSines;
    // What a settled run works out before its samples where every sample
    // takes it (nullptr elsewhere): per pair of LFOs its two sines on each
    // sample (sines[p][2 i + k] for the pair's LFO k on sample i), and the
    // lo-fi's setting of each sample's amount.
    struct RunWork
    {
        std::array<const float*, lfoCount / 2> sines {};
        const LoFiEffect::Setting* loFi = nullptr;
        // The first glidedCount samples' LFO values after their ramps, four
        // a sample in Lfo order (where every LFO runs on every sample).
        const float* glided = nullptr;
        int glidedCount = 0;
    };

    // Glides the four LFOs' ramps towards the run's sines (pairSines as
    // RunWork holds them) while every sample restarts each of them, the
    // values four a sample into out: the samples done, from 0.
    int glideLfosOver (const std::array<const float*, lfoCount / 2>& pairSines, int count, float* out) noexcept;

    // Steps every settings ramp once. While none of them moves, the values
    // stay as they are and the ramps are not stepped at all.
    const Values& nextValues() noexcept;
    void knowInputs (const Values& v) noexcept;
    const SlotInputs& slotInputs (const Values& v, const SampleContext& context) noexcept;
    void takeUnfollowedInputs (const Values& v) noexcept;
    void followRows (const SampleContext& context, int weightedLanes, ChainRows& rows) noexcept;
   #if OVREX_USE_SSE2()
    int followLanes (const SampleContext& context, int first, ChainRows& rows, bool show) noexcept;
   #endif
    bool anyRampMoving() const noexcept;
    // The chain from the lo-fi to the phaser, for one sample. modulationIdle:
    // in are the unfollowed inputs, with which none of them runs; run: what
    // was worked out for the run, this sample its runIndex.
    void modulationChain (float& left, float& right, int sampleIndex, const Values& v,
                          const SlotInputs& in, bool modulationIdle, const RunWork& run, int runIndex) noexcept;
    // The chain's rows over a settled run, one array per lane: row lane
    // of sample i in lanes[lane][i]. Only the lanes of the chain's rows in
    // the groups of four lanes the run reads are sure to be set.
    struct RunRows
    {
        alignas (16) float lanes[chainLaneCount][runChunk];

        const float* operator[] (FollowEffect target) const noexcept { return lanes[(int) target - firstChainRow]; }
    };
    // Bit per group of four lanes (from FADE, LO-FI's group, FLANGER's):
    // the groups a settled run reads with the values' mixes.
    int runRowGroups (const Values& v) const noexcept;
    // The rows of count samples, follow[i] the context of sample i, as
    // slotInputs gives them (the display untouched); sets the groups given.
    void followRunRows (const SampleContext* follow, int count, int groups, RunRows& rows) const noexcept;
    // The rows of in on each of count samples.
    static void holdRunRows (const SlotInputs& in, int count, int groups, RunRows& rows) noexcept;
    // The inputs of sample i of a run: its rows and the unfollowed amounts.
    SlotInputs runSampleInputs (const RunRows& rows, int groups, int i) const noexcept;
    // The chain from the lo-fi to the phaser over the run's first
    // run.glidedCount samples, sample i the clock's firstSampleIndex + i
    // with the rows' sample i.
    void modulationOverGlided (float* left, float* right, int firstSampleIndex, const Values& v, const RunRows& rows,
                               const RunWork& run) noexcept;
    // The delay's and the reverb's settings but their mixes.
    static DelayEffect::Settings delaySettings (const Values& v, float mix) noexcept;
    static ReverbEffect::Settings reverbSettings (const Values& v, const SlotInputs& in, float mix) noexcept;
    Advanced nextAdvanced() noexcept;

    double sampleRate = 44100.0;

    std::array<Ramp, effectSlotCount> amounts;
    std::array<Ramp, effectSlotCount> mixes;
    Ramp fadeCurve, distortTone, vibratoDepth, tremoloDepth, flangerRate, flangerFeedback,
         phaserRate, phaserStages, delayFeedback, delayPingPong, reverbPreDelay, reverbDiffusion;
    Ramp tailGate;
    Values values;
    bool rampsSettled = false; // no settings ramp moves: values holds their targets
    ChainLanes lanes {};
    SlotInputs unfollowedInputs {}; // the inputs while no row acts
    SlotInputs followedInputs {};
    bool inputsKnown = false;       // lanes and unfollowedInputs hold the values' inputs
    bool unfollowedModulationIdle = false; // with unfollowedInputs, no slot from lo-fi to phaser runs
    bool displayCleared = false;    // every row the chain follows shows NaN
    // Bit per vector of four lanes: no row of it acted on the last pass of
    // followRows, so its rows hold the unfollowed inputs and its display NaN.
    // A change of the values copies the unfollowed inputs into all rows,
    // which keeps that true.
    int restingVectors = 0;
    std::array<LfoCycles, lfoCount> lfoCycles;
    float lfoCyclesNow[lfoCount] {};
    bool lfoCyclesKnown = false;    // lfoCyclesNow holds the cycles at the values' rates and the clock's cycle
    std::array<LfoPairOscillator, lfoCount / 2> lfoPairs; // vibrato and tremolo, flanger and phaser
    std::array<LoFiEffect::Setting, runChunk> runLoFiSettings; // the lo-fi's settings over one such chunk
    static_assert (runChunk <= PhaserEffect::maxRun && runChunk <= DelayLine::maxRun && runChunk <= LoFiEffect::maxRun);

    // The settings the ramps' targets were last set from; none after a
    // prepare or reset.
    static bool sameSettings (const EffectsRackSettings& a, const EffectsRackSettings& b) noexcept;
    EffectsRackSettings appliedSettings;
    bool appliedForceTail = false;
    bool targetsApplied = false;

    EffectClock clock;
    FadeEffect fade;
    PhoneEffect phone;
    DistortEffect distort;
    LoFiEffect loFi;
    VibratoEffect vibrato;
    TremoloEffect tremolo;
    FlangerEffect flanger;
    PhaserEffect phaser;
    DelayEffect delay;
    ReverbEffect reverb;

    std::array<float, followTargetCount> followDisplay;
};

} // namespace ovrex

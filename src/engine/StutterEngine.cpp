#include "engine/StutterEngine.h"

#include "engine/EngineMath.h"
#include "engine/KeyedCache.h"
#include "engine/SimdPath.h"
#include "engine/SteadyStretch.h"
#include "engine/TempoDivisionCalculator.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#if OVREX_USE_SSE2()
    #include <emmintrin.h>
#endif

namespace ovrex
{

namespace
{
    // Lengths in whole samples, halves rounded away from zero.
    int rounded (double value) noexcept { return (int) nearest (value); }

    // Equal to the bit (NaN equals NaN, +0 differs from -0): a value that
    // gives the same results in every formula.
    template <typename Value>
    bool sameBits (Value a, Value b) noexcept
    {
        return std::memcmp (&a, &b, sizeof (Value)) == 0;
    }

    constexpr int gateFollowRow = (int) FollowEffect::gate;

    constexpr int filterFollowRow = (int) FollowEffect::filter;
    constexpr int delayFollowRow = (int) FollowEffect::delay;
    constexpr int reverbFollowRow = (int) FollowEffect::reverb;

    // Crossfade positions divide by length - 1, or by 1 for lengths under 3.
    float crossfadeProgress (int length, int remaining) noexcept
    {
        return (float) (length - remaining) / (float) (length < 3 ? 1 : length - 1);
    }
} // namespace

const StutterEngine::SliceState StutterEngine::noSlice {};
const StutterEngine::SliceState StutterEngine::noPreviousSlice {
    0, 0, { TempoDivisionCalculator::sixteenth, TempoDivisionCalculator::straightMode, 250.0f, false }
};

//==============================================================================
// Preparation and reset

void StutterEngine::prepare (double hostSampleRate, int numChannels)
{
    sampleRate = hostSampleRate >= 1.0 ? hostSampleRate : 1.0;
    channels = std::clamp (numChannels, 1, 2);
    maxSliceSamples = (int) std::ceil (12.0 * sampleRate);
    marginSamples = (int) std::ceil (0.05 * sampleRate);
    reader.prepare (sampleRate, channels);
    gateMaxStep = 1.0f / (float) std::max (1.0, 0.002 * sampleRate);

    // setSize keeps the memory of a buffer whose size is unchanged; reset()
    // below clears the audio.
    recorder.prepare (sampleRate, channels, maxSliceSamples, marginSamples);

    const int rateCrossfadeSamples = (int) std::ceil (24.0 * sampleRate * 0.001);
    rateCrossfadeBuffer.setSize (rateCrossfadeRows, rateCrossfadeSamples < 3 ? 2 : rateCrossfadeSamples);

    filter.prepare (sampleRate);
    effectsRack.prepare (sampleRate);

    follow.prepare (sampleRate);

    const auto prepareRamp = [this] (Ramp& ramp, double seconds, float value)
    {
        ramp.reset (sampleRate, seconds);
        ramp.setCurrentAndTargetValue (value);
    };

    prepareRamp (repeatRamp, 0.012, 0.0f);
    prepareRamp (powerRamp, 0.012, 0.0f);
    prepareRamp (mixRamp, 0.015, 0.5f);
    prepareRamp (widthRamp, 0.03, 1.0f);
    prepareRamp (outputGainRamp, 0.025, 0.8912509f);
    prepareRamp (gateMixRamp, 0.012, 1.0f);
    prepareRamp (attackRamp, 0.025, 0.0f);
    prepareRamp (releaseRamp, 0.035, 0.0f);
    prepareRamp (filterMixRamp, 0.018, 1.0f);
    prepareRamp (shortSliceRamp, 0.02, 0.0f);
    prepareRamp (smoothRamp, 0.035, (float) (0.01 * sampleRate));
    prepareRamp (fadeInRamp, 0.03, 0.0f);
    prepareRamp (fadeOutRamp, 0.03, 0.0f);
    versionCache = VersionCache();

    reset();
}

void StutterEngine::reset() noexcept
{
    recorder.clear();
    resetKeepingAudio();
}

void StutterEngine::resetKeepingAudio() noexcept
{
    // Nothing recorded before this point is read again.
    recorder.forget();
    steadyIdle.armed = false;

    filter.reset();
    effectsRack.reset();

    clearModulationState();

    repeatRamp.setCurrentAndTargetValue (0.0f);
    powerRamp.setCurrentAndTargetValue (0.0f);
    smoothRamp.setCurrentAndTargetValue ((float) (0.01 * sampleRate));
    attackRamp.setCurrentAndTargetValue (0.0f);
    releaseRamp.setCurrentAndTargetValue (0.0f);

    currentSlice = noSlice;
    previousSlice = noPreviousSlice;

    sliceCorrelation = 1.0f;
    previousRms = 0.0f;
    newRms = 0.0f;

    sliceCrossfadeLength = 1;
    sliceCrossfadeRemaining = 0;
    extendCrossfade = false;
    reader.resetDirection();

    sliceActive = false;
    captureDue = false;
    captureCount = 0;
    refreshCountdown = 1.0;
    captureCountdown = 0;
    clearCapturePoint();
    refreshFired = false;
    captureNow = false;
    extendLatched = false;
    recomputeGrid = false;

    output.reset();

    rateCrossfadeLength = 1;
    rateCrossfadeRemaining = 0;
    rateAhead.next = 0;
    rateAhead.end = 0;
    refreshCrossfadeLength = 1;
    refreshCrossfadeRemaining = 0;
    refreshCrossfadeHold = false;
    refreshFade = RefreshFade::none;

    processedBin = -1;
    processedBinMin = 0.0f;
    processedBinMax = 0.0f;
    processedBinning = false;
    processedBinFrom = std::numeric_limits<float>::infinity();
    processedBinTo = -std::numeric_limits<float>::infinity();
    fadeFromSilence = false;
    lastJump = false;
    primed = false;

    lastRate = TempoDivisionCalculator::noRate;
    lastRefresh = TempoDivisionCalculator::noRate;
    lastMode = TempoDivisionCalculator::noMode;
    lastFreeTime = -1.0f;
    lastBpm = 0.0;
    status = EngineStatus::idle;
}

void StutterEngine::clearModulationState() noexcept
{
    follow.reset();

    for (auto& envelope : gateEnvelopes)
        envelope.clear();
}

//==============================================================================
// Shared lengths

int StutterEngine::rateLength (const StutterSettings& settings, double bpm) const noexcept
{
    return TempoDivisionCalculator::durationSamples (bpm, sampleRate, settings.rate, settings.mode, settings.freeTime,
                                                     maxSliceSamples);
}

int StutterEngine::refreshLength (const StutterSettings& settings, double bpm) const noexcept
{
    return TempoDivisionCalculator::durationSamples (bpm, sampleRate, settings.refresh, settings.mode,
                                                     settings.freeTime, maxSliceSamples);
}

float StutterEngine::effectiveSmoothMs (const StutterSettings& settings) const noexcept
{
    return 2.0f + (std::max (settings.smooth, 2.0f) - 2.0f) * std::clamp (settings.smoothMix, 0.0f, 1.0f);
}

int StutterEngine::samplesFor (double seconds) const noexcept { return rounded (seconds * sampleRate); }

//==============================================================================
// Capture

bool StutterEngine::capture (const StutterSettings& settings, const TransportSnapshot& transport,
                             MeteringData& display, CaptureEnd end) noexcept
{
    status = EngineStatus::waiting;
    const bool plainRefresh = sliceActive && refreshFired && ! captureNow && ! extendLatched;
    const bool fromOnset = end == CaptureEnd::startAtOnset;

    const int length = rateLength (settings, transport.bpm);

    // Samples since the rate's last grid line.
    const double phase = TempoDivisionCalculator::gridPhase (transport.ppq, settings.rate, settings.mode);
    int gridOffset = rounded (phase * length);

    if (gridOffset >= length)
        gridOffset = 0;

    // Samples between the slice's end and now.
    const int endOffset = end == CaptureEnd::endAtLastGridLine ? gridOffset
                          : end == CaptureEnd::endNow          ? 0
                                                               : std::max (recorder.samplesSinceOnset() - length, 0);

    if ((int64_t) recorder.recordedSamples() < (int64_t) length + endOffset)
    {
        display.status.store ((int32_t) status, std::memory_order_relaxed);
        return false;
    }

    const float smoothMs = effectiveSmoothMs (settings);
    const int maxPreRoll = samplesFor (std::max (12.0f, smoothMs) * 0.001);
    const int start = fromOnset ? 0
                                : std::clamp (std::min (recorder.recordedSamples() - endOffset - length, maxPreRoll), 0,
                                              std::min (length / 4, marginSamples));

    const int target = sliceActive ? 1 - currentSlice.bufferIndex : currentSlice.bufferIndex;
    const int bufferLength = recorder.sliceBuffer (target).getNumSamples();
    // A rate crossfade's render still to come may read the target buffer.
    if (target == (rateAhead.slice.bufferIndex > 0 ? 1 : 0))
        renderRateAhead (rateAhead.end);

    recorder.finishReadsOf (target);
    recorder.copyFromRing (target, endOffset,
                           std::clamp (start + length, 0, std::min (recorder.ringLength(), bufferLength)));

    if (fromOnset && ! sliceActive && onsetMovedToAttack (target, start, length, endOffset))
    {
        display.status.store ((int32_t) status, std::memory_order_relaxed);
        return false;
    }

    const int seam = recorder.seamCrossfadeFor (target, start, length);
    const bool percussive = recorder.isPercussive (target, start, length, reader.reversed());

    chooseCaptureCrossfade (settings, transport.bpm, target, length, start, seam, plainRefresh, percussive);
    commitSlice (settings, target, length, start, seam, gridOffset, end);

    recorder.startSliceSpread (recordedSlice());
    display.sliceAvailable.store (true, std::memory_order_relaxed);

    scheduleRefresh (settings, transport, end);
    captureCountdown = 0;
    clearCapturePoint();
    refreshFired = false;
    captureNow = false;
    extendLatched = false;

    // The repeats come in (or stay in) over 12 ms.
    repeatRamp.reset (sampleRate, 0.012);
    repeatRamp.setTargetValue (1.0f);

    status = repeatingStatus (settings.freeze);
    display.status.store ((int32_t) status, std::memory_order_relaxed);
    return true;
}

bool StutterEngine::onsetMovedToAttack (int target, int start, int length, int endOffset) noexcept
{
    // A slice of exactly the samples since the onset has their peak.
    const bool sinceOnset = endOffset == 0 && recorder.samplesSinceOnset() == length;
    const int onset =
        recorder.firstOnsetOffset (target, start, length, sinceOnset ? recorder.peakSinceOnset (sliceActive) : -1.0f);

    if (onset < std::max (samplesFor (0.02), 1))
        return false;

    recorder.moveOnsetLater (onset);
    return true;
}

void StutterEngine::chooseCaptureCrossfade (const StutterSettings& settings, double bpm, int bufferIndex, int length,
                                            int start, int seam, bool plainRefresh, bool percussive) noexcept
{
    const int sixMs = std::max (samplesFor (0.006), 2);
    const int cap24 = std::max (samplesFor (0.024), 2);
    const int refresh = refreshLength (settings, bpm);

    int shortest = std::min (length, refresh);

    if (sliceActive && currentSlice.length > 0)
        shortest = std::min (shortest, currentSlice.length);

    const int quarter = std::min (std::max (shortest / 4, 2), cap24);

    // A capture that was already due when the refresh fired comes before the
    // slice has faded into the input: the old slice crossfades into the new
    // one below, under the fade, which turns back from where it has got to.
    const bool takeOver = plainRefresh && primed && fadingIntoInput();

    if (plainRefresh && primed && ! takeOver)
    {
        // A single hit comes in fast so its attack stays.
        fadeInputIntoSlice (percussive ? std::min (quarter, sixMs) : quarter);
        return;
    }

    if (primed && ! refreshFired && rateCrossfadeRemaining <= 0)
        output.armDeclick (std::max (samplesFor (0.012), 2));

    if (sliceActive && (! plainRefresh || takeOver))
    {
        crossfadeFromCurrentSlice (settings, bufferIndex, length, start, seam, refresh, percussive);

        if (takeOver)
            turnRefreshFadeBack();

        return;
    }

    // The first slice, or a plain refresh before any output.
    extendCrossfade = false;
    previousSlice.length = 0;
    sliceCrossfadeRemaining = 0;

    if (plainRefresh)
        sliceCrossfadeLength = refreshCrossfadeLength;
}

void StutterEngine::fadeInputIntoSlice (int x) noexcept
{
    refreshCrossfadeLength = x;
    refreshCrossfadeRemaining = x;
    refreshCrossfadeHold = false;
    refreshFade = RefreshFade::inputToSlice;
    extendCrossfade = false;
    previousSlice.length = 0;
    sliceCrossfadeLength = x;
    sliceCrossfadeRemaining = 0;
}

void StutterEngine::crossfadeFromCurrentSlice (const StutterSettings& settings, int bufferIndex, int length, int start,
                                               int seam, int refresh, bool percussive) noexcept
{
    // The old slice keeps playing under the crossfade.
    extendCrossfade = refreshFired && extendLatched;
    previousSlice = currentSlice;

    const auto comparison = recorder.compare (
        { previousSlice.bufferIndex, previousSlice.length, previousSlice.preRoll }, bufferIndex, start, length);
    sliceCorrelation = comparison.correlation;
    previousRms = comparison.previousRms;
    newRms = comparison.newRms;

    int x;

    if (refreshFired && ! percussive)
    {
        const int cap24 = std::max (samplesFor (0.024), 2);
        x = std::min (std::max (std::min ({ length, refresh, previousSlice.length }) / 4, 2), cap24);
    }
    else
    {
        const int sixMsOrOne = samplesFor (0.006) < 2 ? 1 : samplesFor (0.006);
        const int smooth = samplesFor (effectiveSmoothMs (settings) * 0.001);
        x = std::min (std::max ({ previousSlice.seamCrossfade, seam, smooth }), sixMsOrOne);
    }

    x = std::clamp (x, 1, std::max (std::min ({ previousSlice.length / 4, length / 4, (int) marginSamples }), 1));
    sliceCrossfadeLength = x;
    sliceCrossfadeRemaining = x;
}

void StutterEngine::commitSlice (const StutterSettings& settings, int target, int length, int start, int seam,
                                 int gridOffset, CaptureEnd end) noexcept
{
    const bool wasActive = sliceActive;
    const bool fromOnset = end == CaptureEnd::startAtOnset;

    // Grid-cut slices start playing at the phase the host is at.
    const double readPosition = fromOnset ? 0.0 : (double) std::clamp (gridOffset, 0, length - 1);

    const CaptureTiming timing { settings.rate, settings.mode, settings.freeTime, fromOnset };
    currentSlice = { target, length, timing, start, start + length, readPosition, seam };
    gateEnvelopes[(size_t) target].clear();

    sliceActive = true;
    fadeFromSilence = ! wasActive;

    if (! wasActive)
        shortSliceRamp.setCurrentAndTargetValue (1.0f);

    ++captureCount;
}

void StutterEngine::scheduleRefresh (const StutterSettings& settings, const TransportSnapshot& transport,
                                     CaptureEnd end) noexcept
{
    const double bpm = transport.bpm;
    const double sliceExact =
        TempoDivisionCalculator::divisionSeconds (bpm, settings.rate, settings.mode, settings.freeTime) * sampleRate;
    const double refreshExact =
        TempoDivisionCalculator::divisionSeconds (bpm, settings.refresh, settings.mode, settings.freeTime) * sampleRate;

    if (end == CaptureEnd::endAtLastGridLine && std::abs (sliceExact - refreshExact) < 0.5)
    {
        refreshCountdown = std::clamp (refreshExact, 1.0, (double) maxSliceSamples);
        return;
    }

    refreshCountdown = TempoDivisionCalculator::exactSamplesUntilNextGrid (
        transport.ppq, bpm, sampleRate, settings.refresh, settings.mode, settings.freeTime, maxSliceSamples);

    if (end == CaptureEnd::endAtLastGridLine || settings.mode == TempoDivisionCalculator::freeMode)
        return;

    // A refresh line at most about half a sample away is skipped.
    const double refreshPhase = TempoDivisionCalculator::gridPhase (transport.ppq, settings.refresh, settings.mode);
    const double remaining = (1.0 - refreshPhase) * refreshExact;

    if (refreshPhase > 0.5 && refreshPhase < 0.999999999 && remaining <= 0.500001)
        refreshCountdown = std::clamp (refreshExact + remaining, 1.0, (double) maxSliceSamples);
}

void StutterEngine::cancelPendingCapture() noexcept
{
    captureDue = false;
    captureCountdown = 0;
    clearCapturePoint();
    refreshFired = false;
    captureNow = false;
    extendLatched = false;
}

void StutterEngine::clearCapturePoint() noexcept
{
    capturePpq = -1.0;
    capturePointSet = false;
}

//==============================================================================
// The block

void StutterEngine::process (juce::AudioBuffer<float>& buffer, const StutterSettings& settings,
                             const TransportSnapshot& transport, MeteringData& display,
                             uint64_t settingsVersion) noexcept
{
    measuredOutputPeak = -1.0f;

    // Nothing can be recorded before the first preparation: the block passes.
    if (recorder.ringLength() <= 0)
        return;

    if (! shortcuts.settingsVersions)
        settingsVersion = 0;

    if (continuesSteadyIdle (transport, settingsVersion, buffer.getNumChannels(), display))
    {
        renderSteadyIdleBlock (buffer, transport);
        return;
    }

    steadyIdle.armed = false;

    const int numSamples = buffer.getNumSamples();
    blockSamples = numSamples;
    // What this block's samples crossfade from, unless a change renders anew.
    renderRateAhead (std::min ((int) rateAhead.end, rateCrossfadeLength - rateCrossfadeRemaining + numSamples));
    // A jump or loop wrap leaves the ring's audio in place (resetKeepingAudio),
    // so a pending copy out of it goes on at its pace.
    recorder.spreadCapture (numSamples, false, display);
    auto block = blockStateFor (transport, cachedSettingsTerms (settings, transport.bpm, settingsVersion));
    recorder.measureOnsetPeak (block.running, sliceActive);

    // Fixed before the change handling, whose render ahead reads the
    // refresh cycle of the new settings.
    startFollowBlock (settings, transport, block.running, settingsVersion);

    handleTransportEvents (settings, transport, display, block);
    cancelRefreshForFreeze (settings);

    if (settings.reverse != reader.reversed())
        toggleReverse (settings.reverse, block.smoothMs);

    detectChanges (settings, transport, block);
    followHostGrid (settings, transport, block, numSamples);
    captureAtBlockStart (settings, transport, display, block);

    block.traceActive = block.running && sliceActive;

    if (! block.traceActive)
        stopProcessedTrace (display);

    setRepeatAndPowerTargets (block.running);

    if (block.running && sliceActive)
        status = repeatingStatus (settings.freeze);
    else
        status = block.running ? EngineStatus::waiting
                 : settings.power ? EngineStatus::stopping
                                  : EngineStatus::powerOff;

    setRampTarget (shortSliceRamp, sliceActive ? 1.0f : 0.0f);
    setBlockTargets (settings, block, settingsVersion);

    // Every block, slice or not, so that the effects' free-running clock keeps time.
    effectsRack.startBlock (transport, block.rateLength, numSamples);

    block.sliceActiveAtStart = sliceActive;

    block.sampleRampsSettled = sampleRampsSettled();

    if (isIdleBlock (settings, block, buffer.getNumChannels()))
    {
        renderIdleBlock (buffer);
        armSteadyIdle (transport, settingsVersion, display);
    }
    else
    {
        // Only the sample loop reads the slices' exact lengths.
        updateExactLengths (block);

        // The idle block reads only the filter mix target, so the settled
        // values and gate edges are worked out for sample loops alone.
        if (block.sampleRampsSettled)
        {
            takeSettledRamps (block);
        }

        // The block's steps may have moved the output stage's ramps, and
        // a slice's copy out of the ring.
        outputGainsCache.held = false;
        reader.forgetKeptRead();

        // Steady stretches need settled ramps and Follow: a block without
        // them tries none.
        const bool stretches = block.sampleRampsSettled && follow.isSteady() && shortcuts.steadyStretches;

        block.refreshRuns = block.running && ! settings.freeze;

        if (const int numChannels = buffer.getNumChannels(); numChannels > 0)
        {
            block.inputLeft = buffer.getReadPointer (0);
            block.inputRight = buffer.getReadPointer (numChannels > 1 ? 1 : 0);
        }

        for (int n = 0; n < numSamples;)
        {
            if (const int rendered = stretches ? renderSteadyStretch (buffer, n, numSamples, settings, display, block)
                                               : 0;
                rendered > 0)
            {
                n += rendered;
                continue;
            }

            processSample (buffer, n, settings, transport, display, block);
            ++n;
        }

        finishEffectsRun (buffer);
    }

    // Once the repeats have faded out the engine is idle (or still waits for
    // its first slice), also when a stopped transport keeps the slice.
    if ((! block.sliceActiveAtStart || ! block.running) && ! repeatRamp.isSmoothing()
        && repeatRamp.getCurrentValue() <= 0.0f)
    {
        if (block.running)
            status = sliceActive ? EngineStatus::idle : EngineStatus::waiting;
        else
            status = settings.power ? EngineStatus::idle : EngineStatus::powerOff;
    }

    // The live Follow values of the last sample; none when the block does
    // not run or no slice plays.
    std::array<float, followTargetCount> followValues;
    followValues.fill (std::numeric_limits<float>::quiet_NaN());

    if (numSamples > 0 && block.running && sliceActive && currentSlice.length > 0)
        followDisplayValues (followValues);

    writeBlockDisplay (display, settings, transport, block.stopped, followValues);
}

StutterEngine::BlockState StutterEngine::blockStateFor (const TransportSnapshot& transport,
                                                        const SettingsTerms& terms) const noexcept
{
    BlockState block;
    block.ppq = transport.ppq;
    block.bpm = transport.bpm;
    block.quartersPerSample = transport.bpm / (60.0 * sampleRate);
    block.stopped = transport.hasPosition && ! transport.playing;
    block.running = terms.power && ! block.stopped; // a host without a position never stops the engine
    block.jumpFlag = transport.jumped && ! block.stopped;
    block.newJump = block.jumpFlag && ! lastJump;
    block.synced = transport.hasPosition && transport.playing && std::isfinite (transport.ppq)
                   && std::isfinite (transport.bpm) && transport.bpm > 0.0;
    block.freeTiming = terms.freeTiming;
    block.smoothMs = terms.smoothMs;
    block.rateLength = terms.rateLength;
    block.edgeSamples = terms.edgeSamples;
    block.refreshQuarterNotes = terms.refreshQuarterNotes;

    const double bar = std::max (transport.timeSigNumerator, 1) * 4.0 / std::max (transport.timeSigDenominator, 1);
    block.barQuarterNotes = std::max (bar, 0.25);
    return block;
}

StutterEngine::SettingsTerms StutterEngine::settingsTermsFor (const StutterSettings& settings,
                                                              double bpm) const noexcept
{
    SettingsTerms terms;
    terms.power = settings.power;
    terms.freeTiming = settings.mode == TempoDivisionCalculator::freeMode;
    terms.smoothMs = effectiveSmoothMs (settings);
    terms.rateLength = rateLength (settings, bpm);
    terms.edgeSamples = std::max (samplesFor (0.002), 2);
    terms.refreshQuarterNotes = TempoDivisionCalculator::divisionQuarterNotes (settings.refresh, settings.mode);
    return terms;
}

const StutterEngine::SettingsTerms& StutterEngine::cachedSettingsTerms (const StutterSettings& settings, double bpm,
                                                                        uint64_t version) noexcept
{
    // The terms are made of the settings, the tempo and the sample rate alone.
    auto& cache = versionCache;

    if (version != 0 && version == cache.termsVersion && sameBits (bpm, cache.termsBpm))
    {
        shortcuts.taken (Shortcuts::Site::keptSettingsTerms);
        return cache.terms;
    }

    cache.terms = settingsTermsFor (settings, bpm);
    cache.termsVersion = version;
    cache.termsBpm = bpm;
    return cache.terms;
}

void StutterEngine::startFollowBlock (const StutterSettings& settings, const TransportSnapshot& transport,
                                      bool running, uint64_t version) noexcept
{
    // Follow's block start sets what it works out from these inputs (and the
    // sample rate) and nothing else; its reset leaves that alone. With the
    // same inputs again it would set the same values.
    auto& cache = versionCache;

    if (version != 0 && version == cache.followVersion && sameBits (transport.bpm, cache.followBpm)
        && sameBits (transport.ppq, cache.followPpq) && transport.hasPosition == cache.followHasPosition
        && transport.playing == cache.followPlaying && running == cache.followRunning)
    {
        shortcuts.taken (Shortcuts::Site::keptFollowStart);
        return;
    }

    // The same version has the same rows as follow took last.
    follow.startBlock (settings, transport, running, version != 0 && version == cache.followRowsVersion);
    cache.followRowsVersion = version;
    cache.followVersion = version;
    cache.followBpm = transport.bpm;
    cache.followPpq = transport.ppq;
    cache.followHasPosition = transport.hasPosition;
    cache.followPlaying = transport.playing;
    cache.followRunning = running;
}

void StutterEngine::handleTransportEvents (const StutterSettings& settings, const TransportSnapshot& transport,
                                           MeteringData& display, const BlockState& block) noexcept
{
    if (block.newJump || transport.loopWrapped)
        clearModulationState();

    if (transport.loopWrapped && ! block.stopped)
    {
        if (! settings.freeze)
            restartAfterLoopWrap (transport, display);
        else if (sliceActive && currentSlice.length >= 1)
            realignFrozenSlice (settings, transport, block);
    }

    // The engine reacts once to a jump (a start counts as one). The
    // processor fades nothing across a jump, so the engine declicks it.
    if (block.newJump)
    {
        if (settings.freeze && sliceActive)
            restartFrozenSlice();
        else
            resetDeclicked (false);
    }

    lastJump = block.jumpFlag;
}

void StutterEngine::resetDeclicked (bool faded) noexcept
{
    const Pair wet = output.lastWet();
    const float dryGain = output.lastDryGain();
    const bool wasPrimed = primed;
    resetKeepingAudio();

    if (wasPrimed && ! faded)
        output.armDeclick (std::max (samplesFor (0.004), 2), wet, dryGain);
}

void StutterEngine::restartAfterLoopWrap (const TransportSnapshot& transport, MeteringData& display) noexcept
{
    // The next pass of the loop starts from nothing and captures anew.
    resetDeclicked (transport.wrapFaded);

    constexpr auto relaxed = std::memory_order_relaxed;
    display.sliceAvailable.store (false, relaxed);
    display.playPosition.store (0.0f, relaxed);

    for (auto& peak : display.slicePeaks)
        peak.store (0.0f, relaxed);
}

void StutterEngine::realignFrozenSlice (const StutterSettings& settings, const TransportSnapshot& transport,
                                        const BlockState& block) noexcept
{
    // The filter and the effects start afresh, which the slice crossfade does
    // not cover. Unless the processor has faded across the wrap, the repeats
    // come back in from silence (as after a jump) and the output is declicked
    // from where it was, as at a wrap that empties the engine.
    if (primed && ! transport.wrapFaded)
    {
        output.armDeclick (std::max (samplesFor (0.004), 2));
        repeatRamp.setCurrentAndTargetValue (0.0f);
    }

    effectsRack.reset();
    effectsRack.setTargets (settings.effects, false);
    filter.reset();
    setFilterTarget (settings);

    // The slice is kept and re-aligned to the grid, crossfading from where
    // it was.
    previousSlice = currentSlice;
    currentSlice.timing.fromOnset = false;

    const double phase = TempoDivisionCalculator::gridPhase (transport.ppq, settings.rate, settings.mode);
    int position = rounded (currentSlice.length * phase);

    if (position >= currentSlice.length)
        position = 0;

    currentSlice.readPosition = std::clamp (position, 0, currentSlice.length - 1);

    const int crossfade = std::min (std::max (samplesFor (block.smoothMs * 0.001), (int) previousSlice.seamCrossfade),
                                    samplesFor (0.006));
    sliceCrossfadeLength =
        std::clamp (crossfade, 1, std::max (std::min (currentSlice.length / 4, (int) marginSamples), 1));
    sliceCrossfadeRemaining = sliceCrossfadeLength;

    cancelPendingCapture();
    extendCrossfade = false;
    refreshCountdown = exactSamplesUntilRefresh (settings, transport.ppq, transport.bpm);
    reader.endReverseCrossfade();
    status = EngineStatus::frozen;
}

void StutterEngine::restartFrozenSlice() noexcept
{
    // The repeats come back in from silence below; the output is declicked
    // from where it was, as at a frozen loop wrap.
    if (primed)
        output.armDeclick (std::max (samplesFor (0.004), 2));

    // The recording starts over; what the ring held is never read again
    // (see resetKeepingAudio).
    recorder.startOver();
    filter.reset();
    effectsRack.reset();

    currentSlice.readPosition = 0.0;
    currentSlice.timing.fromOnset = false;
    previousSlice.readPosition = 0.0;
    previousSlice.length = 0;
    sliceCrossfadeRemaining = 0;
    reader.endReverseCrossfade();

    cancelPendingCapture();
    extendCrossfade = false;

    // The repeats ramp back in from here.
    repeatRamp.setCurrentAndTargetValue (0.0f);
    status = EngineStatus::frozen;
}

void StutterEngine::cancelRefreshForFreeze (const StutterSettings& settings) noexcept
{
    if (! (settings.freeze && sliceActive && refreshFired))
        return;

    // The input that passes during a refresh fades back to the frozen slice;
    // while the slice is still fading into it, that fade turns back.
    if (! captureNow && ! extendLatched && primed)
    {
        if (fadingIntoInput())
        {
            turnRefreshFadeBack();
        }
        else
        {
            output.armDeclick (std::max (samplesFor (0.004), 2));
            refreshFade = RefreshFade::inputToSlice;
            refreshCrossfadeHold = false;
            refreshCrossfadeLength = std::max (samplesFor (0.006), 2);
            refreshCrossfadeRemaining = refreshCrossfadeLength;
        }
    }

    cancelPendingCapture();
    recomputeGrid = true;
}

void StutterEngine::toggleReverse (bool newReverse, float smoothMs) noexcept
{
    // Without a slice to blend, no crossfade; else as long as the Smooth
    // time, at least 3 ms and at most a quarter of the slice.
    if (! (sliceActive && currentSlice.length > 2))
    {
        reader.setReverse (newReverse, 0);
        return;
    }

    int length = std::max (samplesFor (std::max (smoothMs, 0.0f) * 0.001), samplesFor (0.003));
    const int limit = currentSlice.length < 12 ? 2 : currentSlice.length / 4;
    length = length < 2 ? 2 : std::min (length, limit);
    reader.setReverse (newReverse, length);
}

void StutterEngine::detectChanges (const StutterSettings& settings, const TransportSnapshot& transport,
                                   const BlockState& block) noexcept
{
    const bool rateChanged = settings.rate != lastRate || settings.mode != lastMode
                             || (block.freeTiming && std::abs (settings.freeTime - lastFreeTime) > 0.01f);
    const bool recompute = settings.refresh != lastRefresh || std::abs (transport.bpm - lastBpm) > 0.01;

    if (! (recompute || rateChanged))
        return;

    // The voice is about to jump: to another rate, or from the input that
    // passes during a refresh (or its fade into it) back to the slice, since
    // the refresh is called off below.
    const bool waitingForCapture = refreshFired && ! captureNow && ! extendLatched;

    if ((rateChanged || refreshFade == RefreshFade::sliceToInput || waitingForCapture) && sliceActive && primed
        && block.running)
        armRateSourceCrossfade (settings, transport);

    if (! sliceActive || rateChanged)
        captureDue = true;

    captureCountdown = 0;
    clearCapturePoint();
    refreshFired = false;
    captureNow = false;
    extendLatched = false;

    if (sliceActive && recompute)
        refreshCountdown = exactSamplesUntilRefresh (settings, transport.ppq, transport.bpm);

    lastRate = settings.rate;
    lastRefresh = settings.refresh;
    lastMode = settings.mode;
    lastFreeTime = settings.freeTime;
    lastBpm = transport.bpm;
}

void StutterEngine::armRateSourceCrossfade (const StutterSettings& settings, const TransportSnapshot& transport) noexcept
{
    // A change inside a rate crossfade blends its whole render.
    renderRateAhead (rateAhead.end);

    if (currentSlice.length <= 0)
        return;

    // A quarter of the shortest of slice, rate and refresh, at most 24 ms.
    const int shortest = std::min (
        { rateLength (settings, transport.bpm), refreshLength (settings, transport.bpm), (int) currentSlice.length });
    const int length = std::min ({ std::max (shortest / 4, 2), std::max (samplesFor (0.024), 2),
                                   rateCrossfadeBuffer.getNumSamples() });

    if (length <= 1)
        return;

    auto block = blockStateFor (settings, transport);
    updateExactLengths (block);

    // The ramps as they stand, not advanced; the gate runs on copies of the
    // envelopes so that the real ones carry on from where they are.
    const int smoothSamples = std::max (rounded (smoothRamp.getCurrentValue()), 1);
    const auto gateEdges = gateEdgesFor ({ gateMixRamp.getCurrentValue(), attackRamp.getCurrentValue(),
                                           releaseRamp.getCurrentValue(), smoothRamp.getCurrentValue() });
    auto envelopes = gateEnvelopes;

    VoiceShape shape;
    shape.fadeInSamples = std::max (rounded (fadeInRamp.getCurrentValue()), 0);
    shape.fadeOutSamples = std::max (rounded (fadeOutRamp.getCurrentValue()), 0);
    shape.edgeSamples = block.edgeSamples;

    const auto currentRead = sliceReadFor (currentSlice, shape, smoothSamples);
    const auto previousRead = sliceReadFor (previousSlice, shape, smoothSamples);

    rateAhead.fadeLength = rateCrossfadeLength;
    rateAhead.fadeRemaining = rateCrossfadeRemaining;

    // Without a refresh crossfade the input's weight holds over the render.
    const bool inputFading = refreshFade != RefreshFade::none;
    const auto inputWeights = inputWeightsAhead();
    const auto refreshPhases = follow.refreshPhasesAhead();
    const float steadyInputWeight = inputWeights.at (0);

    // Rendered now: the samples that read the previous slice, whose buffer
    // the next capture overwrites, or the direction crossfade, and this block's.
    const int now = std::min (length, std::max ({ (int) sliceCrossfadeRemaining, (int) reader.reverseCrossfadeLeft(),
                                                  (int) blockSamples }));

    for (int k = 0; k < now; ++k)
    {
        const auto phases = phasesAt (block.ppq + k * block.quartersPerSample, block, k);
        const int sliceCrossfadeLeft = sliceCrossfadeRemaining - k;
        const int reverseLeft = reader.reverseCrossfadeLeft() - k;

        shape.gateGains = gateGains (envelopes, settings, (float) phases.current, (float) phases.previous,
                                     (float) refreshPhases.at (k), gateEdges,
                                     sliceCrossfadeLeft, sliceActive && currentSlice.length >= 1);

        auto voice = reader.readSlice (currentRead, shape.gateGains[currentSlice.bufferIndex > 0 ? 1 : 0],
                                phases.current * currentSlice.length, (float) phases.current, reverseLeft);

        if (sliceCrossfadeLeft >= 1 && previousSlice.length >= 1)
        {
            const auto old = reader.readSlice (previousRead, shape.gateGains[previousSlice.bufferIndex > 0 ? 1 : 0],
                                        phases.previous * previousSlice.length, (float) phases.previous, reverseLeft);
            const auto weights = sliceCrossfadeWeights (sliceCrossfadeLeft);

            for (size_t c = 0; c < voice.size(); ++c)
                voice[c] = old[c] * weights.previous + voice[c] * weights.current;
        }

        storeRateAhead (k, voice, inputFading ? inputWeights.at (k) : steadyInputWeight);
    }

    rateAhead.settings = settings;
    rateAhead.block = block;
    rateAhead.slice = currentSlice;
    rateAhead.shape = shape;
    rateAhead.edges = gateEdges;
    rateAhead.envelopes = envelopes;
    rateAhead.smoothSamples = smoothSamples;
    rateAhead.reversed = reader.reversed();
    rateAhead.inputFading = inputFading;
    rateAhead.steadyInputWeight = steadyInputWeight;
    rateAhead.inputWeights = inputWeights;
    rateAhead.refreshPhases = refreshPhases;
    rateAhead.next = now;
    rateAhead.end = length;

    rateCrossfadeLength = length;
    rateCrossfadeRemaining = length;

    // A fade from the slice into the input is contained in the render; one
    // from the input into a new slice carries on over the live voice.
    if (refreshFade == RefreshFade::sliceToInput)
    {
        refreshFade = RefreshFade::none;
        refreshCrossfadeRemaining = 0;
        refreshCrossfadeHold = false;
    }
}

void StutterEngine::renderRateAhead (int upTo) noexcept
{
    auto& a = rateAhead;

    if (a.next >= upTo)
        return;

    // Read afresh: the slice's copy out of the ring may have moved on.
    const auto read = sliceReadFor (a.slice, a.shape, a.smoothSamples);
    auto& envelope = a.envelopes[(size_t) (a.slice.bufferIndex > 0 ? 1 : 0)];

    for (int k = a.next; k < upTo; ++k)
    {
        const double phase = slicePhaseAt (a.slice, a.block.ppq + k * a.block.quartersPerSample, a.block, k);
        const float gain = currentGateGain (envelope, a.settings, a.slice.length, (float) phase,
                                            (float) a.refreshPhases.at (k), a.edges);
        storeRateAhead (k, reader.readSliceIn (a.reversed, read, gain, phase * a.slice.length, (float) phase),
                        a.inputFading ? a.inputWeights.at (k) : a.steadyInputWeight);
    }

    a.next = upTo;
}

void StutterEngine::storeRateAhead (int k, const Pair& voice, float inputWeight) noexcept
{
    auto* oldLeft = rateCrossfadeBuffer.getWritePointer (oldLeftRow);
    auto* oldRight = rateCrossfadeBuffer.getWritePointer (oldRightRow);
    auto* oldInput = rateCrossfadeBuffer.getWritePointer (inputWeightRow);

    Pair pair { (1.0f - inputWeight) * voice[0], (1.0f - inputWeight) * voice[1] };

    // A rate crossfade still running goes on inside the new one. Its
    // index j is never below k, so it is read before it is overwritten.
    const int rateLeft = rateAhead.fadeRemaining - k;

    if (rateLeft > 0)
    {
        const int j = rateAhead.fadeLength - rateLeft;
        const float u = smootherstep (crossfadeProgress (rateAhead.fadeLength, rateLeft));
        pair = { (1.0f - u) * oldLeft[j] + u * pair[0], (1.0f - u) * oldRight[j] + u * pair[1] };
        inputWeight = (1.0f - u) * oldInput[j] + u * inputWeight;
    }

    oldLeft[k] = pair[0];
    oldRight[k] = pair[1];
    oldInput[k] = inputWeight;
}

StutterEngine::InputWeightsAhead StutterEngine::inputWeightsAhead() const noexcept
{
    // While a fired refresh waits for its capture the input plays.
    return { refreshFired && ! captureNow && ! extendLatched ? 1.0f : 0.0f, refreshFade, refreshCrossfadeHold,
             refreshCrossfadeLength, refreshCrossfadeRemaining };
}

float StutterEngine::InputWeightsAhead::at (int offset) const noexcept
{
    float weight = held;

    if (fade == RefreshFade::none)
        return weight;

    const int j = offset - (hold ? 1 : 0);

    if (j < 0)
        return 0.0f;

    if (j < remaining)
    {
        const float s = smootherstep (crossfadeProgress (length, remaining - j));
        weight = fade == RefreshFade::sliceToInput ? s : 1.0f - s;
    }

    return weight;
}

void StutterEngine::followHostGrid (const StutterSettings& settings, const TransportSnapshot& transport,
                                    const BlockState& block, int numSamples) noexcept
{
    // After Freeze the refresh picks up the grid again.
    if (recomputeGrid && ! settings.freeze && block.running && sliceActive)
    {
        refreshCountdown = exactSamplesUntilRefresh (settings, transport.ppq, transport.bpm);
        recomputeGrid = false;
    }

    // The countdown follows host positions that drift against the samples counted.
    if (block.running && sliceActive && transport.hasPosition && ! block.freeTiming && ! settings.freeze
        && ! refreshFired && ! captureDue && refreshCountdown > numSamples)
    {
        const double exact = exactSamplesUntilRefresh (settings, transport.ppq, transport.bpm);

        if (std::abs (exact - refreshCountdown) > 0.75)
            refreshCountdown = exact;
    }
}

void StutterEngine::captureAtBlockStart (const StutterSettings& settings, const TransportSnapshot& transport,
                                         MeteringData& display, BlockState& block) noexcept
{
    block.gridStart = ! sliceActive && block.synced && ! block.freeTiming;

    if (! block.running)
        return;

    const bool wanted = ! sliceActive || (captureDue && ! settings.freeze && ! refreshFired);

    if (! wanted || sliceCrossfadeRemaining >= 1)
        return;

    // The first slice on the host grid needs a signal that was already there
    // before the engine ran, and a whole slice of it up to the last grid line.
    if (block.gridStart)
    {
        const int length = block.rateLength;
        int offset = rounded (length * TempoDivisionCalculator::gridPhase (transport.ppq, settings.rate, settings.mode));

        if (offset >= length)
            offset = 0;

        const int64_t need = (int64_t) length + offset;

        const auto& r = recorder;

        if (! (r.hasSeenSignal() && r.signalCameBeforeRunning() && r.samplesSinceOnset() >= need
               && r.recordedSamples() >= need))
            return;
    }

    if (capture (settings, transport, display, CaptureEnd::endAtLastGridLine))
        captureDue = false;
}

void StutterEngine::restartRamp (Ramp& ramp, float target) noexcept
{
    if (std::abs (target - ramp.getTargetValue()) <= 0.001f)
        return;

    // Rises over 12 ms, falls over 30 ms, from wherever the ramp is now.
    const float current = ramp.getCurrentValue();
    ramp.reset (sampleRate, target > current ? 0.012 : 0.03);
    ramp.setCurrentAndTargetValue (current);
    ramp.setTargetValue (target);
}

void StutterEngine::setRepeatAndPowerTargets (bool running) noexcept
{
    restartRamp (repeatRamp, running && sliceActive ? 1.0f : 0.0f);
    restartRamp (powerRamp, running ? 1.0f : 0.0f);
}

void StutterEngine::setBlockTargets (const StutterSettings& settings, const BlockState& block,
                                     uint64_t version) noexcept
{
    // An enabled DELAY or REVERB Follow row keeps the tails fed.
    const bool forceTail = settings.follow[(size_t) delayFollowRow].enabled
                           || settings.follow[(size_t) reverbFollowRow].enabled;
    const bool sameVersion = version != 0 && version == versionCache.targetsVersion;

    // The same settings (none of them NaN) give every target below the same
    // value as at the last call, which left each ramp's target within
    // tolerance of it; while no one has moved a target since, setting them
    // again changes nothing. The filter's targets move only here.
    if (sameVersion && (sliceActive || primed) && settingsRampTargetsKept())
    {
        effectsRack.setTargets (settings.effects, forceTail, true);
        shortcuts.taken (Shortcuts::Site::keptRampTargets);
        return;
    }

    const float mix = std::clamp (settings.mix, 0.0f, 1.0f);

    // Before any slice or output the mix is simply where the knob is.
    if (! sliceActive && ! primed)
    {
        mixRamp.setCurrentAndTargetValue (mix);

        if (block.running)
            powerRamp.setCurrentAndTargetValue (1.0f);
    }
    else
    {
        setRampTarget (mixRamp, mix);
    }

    const float width = std::clamp (settings.width, 0.0f, 2.0f);
    setRampTarget (widthRamp, 1.0f + std::clamp (settings.widthMix, 0.0f, 1.0f) * (width - 1.0f));
    setRampTarget (outputGainRamp, outputGainCache.get (settings.output, [] (float dB)
                                                        { return dB > -100.0f ? std::pow (10.0f, dB * 0.05f) : 0.0f; }));
    setGateTargets (settings);
    setRampTarget (filterMixRamp, std::clamp (settings.filterMix, 0.0f, 1.0f));
    setFilterTarget (settings);
    effectsRack.setTargets (settings.effects, forceTail, sameVersion);

    const float samplesPerMs = 0.001f * (float) sampleRate;
    setRampTarget (smoothRamp, block.smoothMs * samplesPerMs);
    setRampTarget (fadeInRamp, std::max (settings.sliceFadeIn, 0.0f) * samplesPerMs);
    setRampTarget (fadeOutRamp, std::max (settings.sliceFadeOut, 0.0f) * samplesPerMs);

    const auto ramps = settingsRamps();

    for (size_t i = 0; i < ramps.size(); ++i)
        versionCache.targets[i] = ramps[i]->getTargetValue();

    versionCache.targetsVersion = version;
}

std::array<const Ramp*, StutterEngine::settingsRampCount> StutterEngine::settingsRamps() const noexcept
{
    return { &mixRamp, &widthRamp, &outputGainRamp, &gateMixRamp, &attackRamp, &releaseRamp, &filterMixRamp,
             &smoothRamp, &fadeInRamp, &fadeOutRamp };
}

bool StutterEngine::settingsRampTargetsKept() const noexcept
{
    const auto ramps = settingsRamps();
    bool kept = true;

    for (size_t i = 0; i < ramps.size(); ++i)
        kept = kept && sameBits (ramps[i]->getTargetValue(), versionCache.targets[i]);

    return kept;
}

void StutterEngine::setFilterTarget (const StutterSettings& settings) noexcept
{
    filter.setTarget (settings.filter, settings.lowPassResonance, settings.lowPassSlope, settings.highPassResonance,
                      settings.highPassSlope);
}

double StutterEngine::exactLength (const CaptureTiming& timing, double bpm) const noexcept
{
    const double seconds = TempoDivisionCalculator::divisionSeconds (bpm, timing.rate, timing.mode, timing.freeTime);
    return std::max (seconds * sampleRate, 1.0);
}

double StutterEngine::exactSamplesUntilRefresh (const StutterSettings& settings, double ppq, double bpm) const noexcept
{
    return TempoDivisionCalculator::exactSamplesUntilNextGrid (ppq, bpm, sampleRate, settings.refresh, settings.mode,
                                                               settings.freeTime, maxSliceSamples);
}

//==============================================================================
// One sample

// Inlined into the block's sample loop, its only caller.
forcedinline void StutterEngine::processSample (juce::AudioBuffer<float>& buffer, int n,
                                                const StutterSettings& settings, const TransportSnapshot& transport,
                                                MeteringData& display, BlockState& block) noexcept
{
    const double position = block.ppq + n * block.quartersPerSample;
    const Pair input = block.inputLeft != nullptr ? Pair { block.inputLeft[n], block.inputRight[n] } : Pair {};

    // A refresh's capture point has come, within half a sample.
    if (capturePointSet && refreshFired && ! captureNow && ! settings.freeze
        && capturePpq <= position + block.bpm / (120.0 * sampleRate))
    {
        captureDue = true;
        clearCapturePoint();
    }

    // Without a due capture there is nothing to capture.
    if (captureDue && block.running)
    {
        // A capture may arm the declick from the last output: the samples
        // before it are finished first.
        finishEffectsRun (buffer);
        const int capturesBefore = captureCount;
        captureWithinBlock (position, settings, transport, display, block);

        // A capture moves the repeat ramps, may start the slice and changes
        // what the slice reads.
        if (captureCount != capturesBefore)
        {
            outputGainsCache.held = false;
            reader.forgetKeptRead();
        }
    }

    if (! sliceActive)
        recorder.trackOnset (&input[0], &input[1], 1, block.running);

    if (! block.sampleRampsSettled)
        block.movingRamps = advanceSampleRamps();

    const auto& ramps = block.sampleRampsSettled ? block.settledRamps : block.movingRamps;
    // The previous slice's phase is read only while the slice crossfade runs.
    const bool previousRead = sliceCrossfadeRemaining >= 1 || ! shortcuts.voice;
    const double current = previousRead ? 0.0 : currentPhaseAt (position, block);
    const auto phases = previousRead ? phasesAt (position, block) : Phases { current, current };
    const auto slicePhase = (float) phases.current;
    // Only a capture starts or changes the slice, and the one a sample may
    // take is behind it: this holds for the rest of the sample.
    const bool slicePlays = sliceActive && currentSlice.length >= 1;

    // Steady Follow rows would write the values and weights that the
    // context holds since their last evaluation, unless a clear came
    // between. Without their evaluation only a gate that latches GATE
    // Follow at a repeat's start reads the refresh phase (the previous
    // slice's gate too, while a crossfade runs).
    const bool followSteady = follow.isSteady() && ! followValuesCleared && shortcuts.voice;
    const bool refreshPhaseRead =
        previousRead
        || (slicePlays && (! followSteady || gateEnvelopes[(size_t) currentSlice.bufferIndex].latchesAt (slicePhase)));
    const double refreshPhase = refreshPhaseRead ? follow.nextRefreshPhase (n) : follow.skipRefreshPhase();

    if (! previousRead)
        shortcuts.taken (Shortcuts::Site::currentPhaseOnly);

    if (! refreshPhaseRead)
        shortcuts.taken (Shortcuts::Site::refreshPhaseSkipped);

    if (! slicePlays)
    {
        clearFollowValues();
    }
    else if (__builtin_expect (followSteady, 1)) // laid out as the straight path: most samples of most settings
    {
        shortcuts.taken (Shortcuts::Site::steadyFollowRows);
        follow.evaluateSteady (slicePhase);
    }
    else
    {
        evaluateFollow (slicePhase, refreshPhase);
    }

    const auto edges = block.sampleRampsSettled
                           ? block.settledEdges
                           : gateEdgesFor ({ ramps.gateMix, ramps.attack, ramps.release, ramps.smooth });
    const auto gains = gateGains (gateEnvelopes, settings, slicePhase, (float) phases.previous, (float) refreshPhase,
                                  edges, sliceCrossfadeRemaining, slicePlays);

    auto voice = renderVoice (phases, gains, ramps, input, block, slicePlays);

    if (slicePlays)
    {
        advanceReadPosition (block);

        if (block.refreshRuns)
            runRefresh (settings, block, position + block.quartersPerSample);
    }

    applyRefreshCrossfade (voice, input);

    // Most samples have no rate crossfade to play.
    if (rateCrossfadeRemaining > 0)
        playRateCrossfade (voice, input);

    if (block.traceActive)
        traceSample (display, slicePhase, voice[0], voice[1]);

    filterAndWiden (voice, ramps.filterMix);
    queueForEffects (buffer, n, input, voice, phases.current, followSteady, slicePlays);
}

// While a slice plays the rest of the sample waits in the run: the effects
// and the output stage read nothing that the next samples' steps change (a
// capture finishes the run before it), and the gains are taken now, in the
// sample's order.
forcedinline void StutterEngine::queueForEffects (juce::AudioBuffer<float>& buffer, int n, const Pair& dry,
                                                  const Pair& wet, double slicePhase, bool followHeld,
                                                  bool effects) noexcept
{
    auto& run = effectsRun;

    // A run of held Follow rows takes them once, from its first sample; a
    // sample whose rows moved starts a run that takes them sample by sample.
    if (run.count > 0 && (! effects || run.count == EffectsRun::length || (run.followHeld && ! followHeld)))
        finishEffectsRun (buffer);

    // Without the effects the sample has nothing to wait for: it goes
    // through the output stage at once, after the samples before it.
    if (! effects)
    {
        // Recorded after the run before it, before its output takes the
        // input's place.
        recorder.writeRing (dry);
        const auto out = outputSample (dry, wet);

        // A mono block keeps the right result.
        if (const int numChannels = buffer.getNumChannels(); numChannels > 0)
        {
            buffer.setSample (0, n, out[0]);
            buffer.setSample (numChannels > 1 ? 1 : 0, n, out[1]);
        }
        return;
    }

    if (run.count == 0)
    {
        run.start = n;
        run.followHeld = followHeld;
    }

    const int i = run.count++;
    run.gainsHeld = false;
    run.dry[(size_t) i] = dry;
    run.left[(size_t) i] = wet[0];
    run.right[(size_t) i] = wet[1];
    run.gains[(size_t) i] = nextOutputGains();
    run.outputGain[(size_t) i] = outputGainRamp.getNextValue();
    if (run.followHeld)
        run.slicePhases[(size_t) i] = slicePhase;

    if (i == 0 || ! run.followHeld)
    {
        // The rack reads the rows of its chain alone, from FADE on: the
        // engine's own rows before them stay out of the run.
        constexpr size_t first = (size_t) FollowEffect::fade;
        constexpr size_t rows = (size_t) followTargetCount - first;
        auto& context = run.contexts[(size_t) i];
        context.sampleIndex = n;
        context.slicePhase = slicePhase;
        std::memcpy (context.followValues.data() + first, effectsContext.followValues.data() + first, rows * sizeof (float));
        std::memcpy (context.followWeights.data() + first, effectsContext.followWeights.data() + first,
                     rows * sizeof (float));
    }
}

void StutterEngine::finishEffectsRun (juce::AudioBuffer<float>& buffer) noexcept
{
    auto& run = effectsRun;

    if (run.count == 0)
        return;

    // The ring records the run's input (a stretch's too) in one copy, before
    // the output takes its place, so before a capture, which finishes the
    // run first. The slice reads nothing that waits: its samples lie before
    // them in the ring, which is longer than the longest slice and its
    // pre-roll.
    recorder.writeRing (buffer, run.start, run.count);

    effectsRack.processRun (run.left.data(), run.right.data(),
                            { run.start, run.slicePhases.data(), run.contexts.data(), run.followHeld }, run.count);

    const int numChannels = buffer.getNumChannels();
    const int rightChannel = numChannels > 1 ? 1 : 0;

    if (run.gainsHeld && ! output.declicking() && numChannels > 0)
    {
        output.mixHeld (run.dry.data(), run.left.data(), run.right.data(), run.gains[0], run.outputGain[0], run.count,
                        buffer.getWritePointer (0, run.start), buffer.getWritePointer (rightChannel, run.start));
        run.count = 0;
        return;
    }

    const auto mix = [&] (int i)
    {
        return output.mix (run.dry[(size_t) i], { run.left[(size_t) i], run.right[(size_t) i] },
                           run.gains[(size_t) i], run.outputGain[(size_t) i]);
    };

    if (numChannels > 0)
    {
        // The channels' pointers once per run; a mono block keeps the right
        // result, written last into the same channel.
        output.mixRun (run.dry.data(), run.left.data(), run.right.data(), run.gains.data(), run.outputGain.data(),
                       run.count, buffer.getWritePointer (0, run.start),
                       buffer.getWritePointer (rightChannel, run.start));
    }
    else
    {
        for (int i = 0; i < run.count; ++i)
            mix (i);
    }

    run.count = 0;
}

//==============================================================================
// Steady stretches

// A stretch of samples that take processSample's plain path (SteadyStretch.h)
// renders straight into the effects run: its voices first, then the filter
// and the width over all of them, the ring write as one copy and the gains
// filled in, each step as processSample's would (its test renders both ways).
int StutterEngine::renderSteadyStretch (juce::AudioBuffer<float>& buffer, int start, int numSamples,
                                        const StutterSettings& settings, MeteringData& display,
                                        const BlockState& block) noexcept
{
    if (! steadyStretchCanStart (block, buffer.getNumChannels()))
        return 0;

    auto& run = effectsRun;

    // As queueForEffects would before its sample joins the run.
    if (run.count == EffectsRun::length)
        finishEffectsRun (buffer);

    const int first = run.count;
    const int count = readSteadyStretch (buffer, start, first, std::min (numSamples - start, EffectsRun::length - first),
                                         settings, display, block);

    if (count == 0)
        return 0;

    shortcuts.taken (Shortcuts::Site::steadyStretch);

    filterAndWidenRun (first, count, block.settledRamps.filterMix);

    // Held gains and a settled output gain: the same for every sample.
    const auto gains = nextOutputGains();
    const float outputGain = outputGainRamp.getNextValue();
    SteadyStretch::fillGains (run.gains.data() + first, count, gains);
    std::fill_n (run.outputGain.begin() + first, count, outputGain);

    // A run that the stretch fills from its start has its gains alone.
    run.gainsHeld = first == 0;

    // Held Follow rows: a new run takes them from its first sample.
    if (first == 0)
    {
        run.start = start;
        run.followHeld = true;
        auto& context = run.contexts[0];
        context = effectsContext;
        context.sampleIndex = start;
        context.slicePhase = run.slicePhases[0];
    }

    run.count = first + count;
    return count;
}

bool StutterEngine::steadyStretchCanStart (const BlockState& block, int numChannels) const noexcept
{
    // Cheapest first: while Follow moves, most samples fail here.
    return follow.isSteady() && ! followValuesCleared && block.sampleRampsSettled && sliceActive
           && currentSlice.length >= 1 && shortcuts.steadyStretches && shortcuts.voice && shortcuts.middleReads
           && numChannels > 0 && ! captureDue && sliceCrossfadeRemaining < 1 && rateCrossfadeRemaining <= 0
           && reader.reverseCrossfadeLeft() <= 0 && ! refreshCrossfadeHold && outputGainsCache.held
           && ! fadeFromSilence && ! outputGainRamp.isSmoothing() && ! widthRamp.isSmoothing()
           && (effectsRun.count == 0 || effectsRun.followHeld);
}

int StutterEngine::readSteadyStretch (const juce::AudioBuffer<float>& buffer, int start, int first, int room,
                                      const StutterSettings& settings, MeteringData& display,
                                      const BlockState& block) noexcept
{
    auto& gate = gateEnvelopes[(size_t) currentSlice.bufferIndex];
    const auto& edges = block.settledEdges;
    const int length = currentSlice.length;

    // The gate stays open or holds its gain over the stretch, unless the
    // phase goes back (a repeat starts, where it latches GATE Follow and
    // reads the refresh phase) or leaves the hold.
    const bool open = gate.staysOpenAtAnyPhase (settings, length);

    if (! open
        && ! (shortcuts.gateHolds
              && gate.holdsAtAnyPhase (settings, length, edges.attack, edges.release, edges.gateMix)))
        return 0;

    // What processSample tests on every sample, fixed for the stretch, and
    // the state its steps move, in registers until the stretch ends.
    SteadyStretch::Terms terms;
    terms.gateGain = open ? 1.0f : gate.currentGain();
    terms.holdFrom = open ? -std::numeric_limits<float>::infinity() : gate.holdStretch().from;
    terms.holdTo = open ? std::numeric_limits<float>::infinity() : gate.holdStretch().to;
    terms.hostPhase = block.synced && ! currentSlice.timing.fromOnset;
    terms.ppq = block.ppq;
    terms.quartersPerSample = block.quartersPerSample;
    terms.hostCycle = block.sliceExact * block.quartersPerSample;
    terms.length = length;
    terms.readStep = length / block.sliceExact;
    terms.sliceReadKept = reader.hasKeptRead();
    terms.fadeEnd = refreshCrossfadeRemaining > 0 && refreshFade != RefreshFade::none ? refreshCrossfadeRemaining : 0;

    // The sample that captures, fires the refresh or ends the countdown to
    // a capture takes processSample's path.
    const bool refreshes = block.refreshRuns;
    SteadyStretch::Due due;
    due.countsToCapture = refreshes && ! captureNow && ! capturePointSet && captureCountdown > 0;
    due.toCapture = captureCountdown;
    due.countsToRefresh = refreshes && ! refreshFired;
    due.toRefresh = refreshCountdown;
    due.watchesCapturePoint = capturePointSet && refreshFired && ! captureNow && ! settings.freeze;
    due.capturePpq = capturePpq;
    due.ppq = block.ppq;
    due.start = start;
    due.quartersPerSample = block.quartersPerSample;
    due.halfSample = block.bpm / (120.0 * sampleRate);
    const int end = SteadyStretch::endBefore (room, due);
    const bool waitsForCapture = refreshFired && ! captureNow && ! extendLatched;

    auto& run = effectsRun;
    const int numChannels = buffer.getNumChannels();
    const float* const left = buffer.getReadPointer (0);
    const float* const right = buffer.getReadPointer (numChannels > 1 ? 1 : 0);

    // What every sample of the stretch counts as taken.
    const auto takePlainPath = [&]
    {
        shortcuts.taken (open ? Shortcuts::Site::openGate : Shortcuts::Site::gateHold);
        shortcuts.taken (Shortcuts::Site::currentPhaseOnly);
        shortcuts.taken (Shortcuts::Site::refreshPhaseSkipped);
        shortcuts.taken (Shortcuts::Site::steadyFollowRows);
        shortcuts.taken (Shortcuts::Site::heldOutputGains);
    };

    SteadyStretch::Moving moving { currentSlice.readPosition, gate.lastSlicePhase() };
    const int i = SteadyStretch::read (
        terms, moving, start, end, left, right, reader.stretchRead (length), run, first,
        [&] { return waitsForCapture && refreshFade != RefreshFade::sliceToInput; },
        [&] (float gain, double phase) { return readKeptSlice (gain, phase); },
        [&] (Pair& voice, const Pair& input) { applyRefreshCrossfade (voice, input); }, takePlainPath);

    // The input as each sample's dry pair, once the loop knows how many.
    SteadyStretch::interleave (left + start, right + start, run.dry.data() + first, i);

    // The display reads nothing else of the stretch: it takes its samples
    // once the loop is done, in their order.
    if (block.traceActive)
        traceStretch (display, first, i);

    // The countdowns and Follow's refresh phase step once a sample.
    for (int k = 0; k < i; ++k)
        follow.skipRefreshPhase();

    if (i > 0)
    {
        currentSlice.readPosition = moving.readPosition;
        refreshCountdown = due.countsToRefresh ? due.toRefresh - i : due.toRefresh;
        captureCountdown = due.countsToCapture ? due.toCapture - i : due.toCapture;
        gate.keep (moving.lastPhase); // the phase process keeps, open or held
        // Steady rows keep only the last phase.
        follow.evaluateSteady (moving.lastPhase);
    }

    return i;
}

// Out of the stretch's loop: only its reads that are not plain come here.
[[gnu::noinline]] StutterEngine::Pair StutterEngine::readKeptSlice (float gateGain, double phase) const noexcept
{
    const double position = phase * currentSlice.length;
    const auto phaseNow = (float) phase;
    const auto& read = reader.keptRead();
    Pair voice;

    if (! (reader.plainRead (read, gateGain, position, phaseNow, voice)
           || reader.loopEndRead (read, gateGain, position, phaseNow, voice)))
        voice = reader.readSlice (read, gateGain, position, phaseNow, reader.reverseCrossfadeLeft());

    return voice;
}

void StutterEngine::filterAndWidenRun (int first, int count, float filterMix) noexcept
{
    auto* const left = effectsRun.left.data() + first;
    auto* const right = effectsRun.right.data() + first;
    alignas (16) std::array<float, EffectsRun::length> filteredLeft;
    alignas (16) std::array<float, EffectsRun::length> filteredRight;
    const float followWeight = effectsContext.followWeights[(size_t) filterFollowRow];
    const float followValue = effectsContext.followValues[(size_t) filterFollowRow];

    // The filter's block form is its frames without Follow.
    if (followWeight > 0.0f && std::isfinite (followValue))
    {
        for (int i = 0; i < count; ++i)
        {
            filteredLeft[(size_t) i] = left[i];
            filteredRight[(size_t) i] = right[i];
            filter.processFrame (filteredLeft[(size_t) i], filteredRight[(size_t) i], followValue * 0.01f,
                                 followWeight);
        }
    }
    else
    {
        filter.processBlock (left, right, filteredLeft.data(), filteredRight.data(), count);
    }

    const float width = std::clamp (widthRamp.getNextValue(), 0.0f, 2.0f);

    for (int i = 0; i < count; ++i)
    {
        Pair wet { left[i], right[i] };
        OutputStage::blendAndWiden (wet, filteredLeft[(size_t) i], filteredRight[(size_t) i], filterMix, width);
        left[i] = wet[0];
        right[i] = wet[1];
    }
}

void StutterEngine::captureWithinBlock (double position, const StutterSettings& settings,
                                        const TransportSnapshot& transport, MeteringData& display,
                                        BlockState& block) noexcept
{
    auto now = transport;
    now.ppq = position;
    now.jumped = false;

    // The first slice on the host grid starts at the onset the engine heard.
    if (block.gridStart && ! sliceActive && recorder.hasSeenSignal() && recorder.samplesSinceOnset() >= block.rateLength
        && sliceCrossfadeRemaining < 1 && capture (settings, now, display, CaptureEnd::startAtOnset))
    {
        captureDue = false;
        updateExactLengths (block);
    }

    if (captureDue && refreshFired && ! settings.freeze && sliceCrossfadeRemaining < 1
        && capture (settings, now, display, captureNow ? CaptureEnd::endNow : CaptureEnd::endAtLastGridLine))
    {
        captureDue = false;
        updateExactLengths (block);
    }
}

bool StutterEngine::sampleRampsSettled() const noexcept
{
    for (const auto* ramp : { &gateMixRamp, &filterMixRamp, &smoothRamp, &attackRamp, &releaseRamp, &fadeInRamp,
                              &fadeOutRamp })
        if (ramp->isSmoothing())
            return false;

    return true;
}

void StutterEngine::takeSettledRamps (BlockState& block) noexcept
{
    std::array<uint32_t, 7> bits;
    const float targets[] = { gateMixRamp.getTargetValue(), filterMixRamp.getTargetValue(), smoothRamp.getTargetValue(),
                              attackRamp.getTargetValue(), releaseRamp.getTargetValue(), fadeInRamp.getTargetValue(),
                              fadeOutRamp.getTargetValue() };
    static_assert (sizeof (targets) == sizeof (bits));
    std::memcpy (bits.data(), targets, sizeof (bits));
    auto& cache = settledRampsCache;

    if (! (cache.known && bits == cache.targetBits))
    {
        cache.ramps = advanceSampleRamps(); // settled: reads the targets, moves nothing
        const auto& r = cache.ramps;
        cache.edges = gateEdgesFor ({ r.gateMix, r.attack, r.release, r.smooth });
        cache.targetBits = bits;
        cache.known = true;
    }

    block.settledRamps = cache.ramps;
    block.settledEdges = cache.edges;
}

StutterEngine::SampleRamps StutterEngine::advanceSampleRamps() noexcept
{
    SampleRamps ramps;
    ramps.gateMix = gateMixRamp.getNextValue();
    ramps.filterMix = filterMixRamp.getNextValue();
    ramps.smooth = smoothRamp.getNextValue();
    ramps.attack = attackRamp.getNextValue();
    ramps.release = releaseRamp.getNextValue();
    const float fadeIn = fadeInRamp.getNextValue();
    const float fadeOut = fadeOutRamp.getNextValue();

    ramps.smoothSamples = std::max (rounded (ramps.smooth), 1);
    ramps.fadeInSamples = std::max (rounded (fadeIn), 0);
    ramps.fadeOutSamples = std::max (rounded (fadeOut), 0);
    return ramps;
}

inline double StutterEngine::currentPhaseAt (double position, const BlockState& block) const noexcept
{
    // phasesAt's current phase without a look ahead; the fraction as
    // fractionalPart gives it.
    if (block.synced && ! currentSlice.timing.fromOnset)
        return FollowModulation::wrappedCycles (position / block.hostCycle);

    return currentSlice.length > 0 ? currentSlice.readPosition / currentSlice.length : 0.0;
}

double StutterEngine::slicePhaseAt (const SliceState& slice, double position, const BlockState& block,
                                    int ahead) noexcept
{
    if (block.synced && ! slice.timing.fromOnset)
        return fractionalPart (position / (block.sliceExact * block.quartersPerSample));

    const double phase = slice.length > 0 ? slice.readPosition / slice.length : 0.0;
    return ahead > 0 ? fractionalPart (phase + ahead / block.sliceExact) : phase;
}

StutterEngine::Phases StutterEngine::phasesAt (double position, const BlockState& block, int ahead) const noexcept
{
    // A synced slice plays locked to the host's timeline; an onset slice,
    // and any slice without a playing host, by its own read position, which
    // moves on by one exact length per repeat.
    const auto hostPhase = [&] (double exactLength)
    { return fractionalPart (position / (exactLength * block.quartersPerSample)); };
    const auto ownPhase = [ahead] (double readAt, int length, double exactLength)
    {
        const double phase = length > 0 ? readAt / length : 0.0;
        return ahead > 0 ? fractionalPart (phase + ahead / exactLength) : phase;
    };

    // Each phase is worked out only where it is used.
    const auto ownPrevious = [&]
    { return ownPhase (previousSlice.readPosition, previousSlice.length, block.previousExact); };

    Phases phases;
    phases.current = slicePhaseAt (currentSlice, position, block, ahead);

    const bool lengthsDiffer = std::abs (block.sliceExact - block.previousExact) > 0.5;

    if (block.synced)
    {
        if (previousSlice.timing.fromOnset)
            phases.previous = ownPrevious();
        else if (currentSlice.timing.fromOnset || lengthsDiffer)
            phases.previous = hostPhase (block.previousExact);
        else
            phases.previous = phases.current;
    }
    else
    {
        phases.previous = extendCrossfade || lengthsDiffer ? ownPrevious() : phases.current;
    }

    return phases;
}

// Inlined into the sample loop; the plain path inline, the rest a call.
forcedinline void StutterEngine::evaluateFollow (float slicePhase, double refreshPhase) noexcept
{
    // Uncleared, the context's weights are those Follow gave last.
    if (follow.isPlain() && ! followValuesCleared)
        follow.evaluatePlain (slicePhase, refreshPhase, effectsContext.followValues);
    else
        evaluateFollowRows (slicePhase, refreshPhase);
}

void StutterEngine::evaluateFollowRows (float slicePhase, double refreshPhase) noexcept
{
    follow.evaluate (slicePhase, refreshPhase, effectsContext.followValues, effectsContext.followWeights);
    followValuesCleared = false;
}

void StutterEngine::clearFollowValues() noexcept
{
    // Only Follow's evaluation writes these rows: once cleared they stay so.
    if (followValuesCleared)
        return;

    effectsContext.followValues.fill (std::numeric_limits<float>::quiet_NaN());
    effectsContext.followWeights.fill (0.0f);
    followValuesCleared = true;
}

void StutterEngine::followDisplayValues (std::array<float, followTargetCount>& values) const noexcept
{
    const auto& gate = gateEnvelopes[(size_t) currentSlice.bufferIndex];

    // Only process latches GATE Follow, so an envelope that follows it has
    // processed a sample.
    if (gate.followsGate())
        values[(size_t) gateFollowRow] = gate.followedGate() * 100.0f;

    if (effectsContext.followWeights[(size_t) filterFollowRow] > 0.0f)
        values[(size_t) filterFollowRow] = filter.getEffectivePosition() * 100.0f;

    // The rack knows what it made of the other live rows (NaN where a row
    // did not act); the retired targets never show a value.
    for (const auto target : { FollowEffect::phone, FollowEffect::distort, FollowEffect::loFi, FollowEffect::vibrato,
                               FollowEffect::tremolo, FollowEffect::flanger, FollowEffect::phaser, FollowEffect::delay,
                               FollowEffect::reverb })
        values[(size_t) target] = effectsRack.getFollowDisplayValue (target);
}

forcedinline StutterEngine::Pair StutterEngine::renderVoice (const Phases& phases, const std::array<float, 2>& gateGains,
                                                       const SampleRamps& ramps, const Pair& input,
                                                       const BlockState& block, bool slicePlays) noexcept
{
    // While a fired refresh waits for its capture the live input plays, once
    // the slice has faded into it.
    const bool waitingForCapture = refreshFired && ! captureNow && ! extendLatched;

    if (! slicePlays || (waitingForCapture && refreshFade != RefreshFade::sliceToInput))
        return input;

    // Per slice, block and ramp value: kept from sample to sample while the
    // ramps are settled (dropped before each block's samples and at a capture).
    if (! reader.hasKeptRead())
        reader.readCurrentSlice (recorder, currentSlice.bufferIndex, currentSlice.length, currentSlice.preRoll,
                                 currentSlice.seamCrossfade,
                                 { gateGains, ramps.fadeInSamples, ramps.fadeOutSamples, block.edgeSamples },
                                 ramps.smoothSamples,
                                 block.sampleRampsSettled && shortcuts.voice);

    const float gateGain = gateGains[block.gateIndex];
    const double position = phases.current * block.sliceLength;
    const auto phase = (float) phases.current;
    Pair voice;

    const auto& read = reader.keptRead();

    if (! (reader.hasKeptRead() && reader.reverseCrossfadeLeft() <= 0 && shortcuts.middleReads
           && (reader.plainRead (read, gateGain, position, phase, voice)
               || reader.loopEndRead (read, gateGain, position, phase, voice))))
        voice = reader.readSlice (read, gateGain, position, phase, reader.reverseCrossfadeLeft());

    if (sliceCrossfadeRemaining >= 1 && previousSlice.length >= 1)
    {
        const auto previousRead = sliceReadFor (
            previousSlice, { gateGains, ramps.fadeInSamples, ramps.fadeOutSamples, block.edgeSamples },
            ramps.smoothSamples);
        const auto old = reader.readSlice (previousRead, gateGains[previousSlice.bufferIndex > 0 ? 1 : 0],
                                    phases.previous * previousSlice.length, (float) phases.previous,
                                    reader.reverseCrossfadeLeft());
        const auto weights = sliceCrossfadeWeights();

        for (size_t c = 0; c < voice.size(); ++c)
            voice[c] = old[c] * weights.previous + voice[c] * weights.current;

        previousSlice.readPosition += previousSlice.length / block.previousExact;

        if (previousSlice.readPosition >= previousSlice.length)
            previousSlice.readPosition = SliceReader::sampleRemainder (previousSlice.readPosition, previousSlice.length);

        // The old slice is released with the crossfade's last sample.
        if (sliceCrossfadeRemaining-- == 1)
            previousSlice.length = 0;
    }

    reader.stepReverseCrossfade();

    return voice;
}

StutterEngine::CrossfadeWeights StutterEngine::sliceCrossfadeWeights (int remaining) const noexcept
{
    const float u = smootherstep (crossfadeProgress (sliceCrossfadeLength, remaining));
    const float oldWeight = 1.0f - u;
    const float newWeight = u;

    if (! (u > 0.0f && u < 1.0f))
        return { oldWeight, newWeight };

    // Partly correlated slices lose level mid-fade: make it up (at most
    // +1 dB, never a cut), and meet the two levels halfway (at most +-1 dB).
    // Both weights are corrected from their values before either update.
    const float rho = std::clamp (sliceCorrelation, -0.95f, 1.0f);
    const float power = oldWeight * oldWeight + newWeight * newWeight + 2.0f * rho * oldWeight * newWeight;
    const float gain = std::clamp (1.0f / std::sqrt (std::max (power, 1.0e-4f)), 1.0f, 1.12202f);
    const float target = std::sqrt ((previousRms * previousRms + newRms * newRms) * 0.5f);
    const auto levelMatch = [target] (float rms)
    { return rms > 1.0e-5f ? std::clamp (target / rms, 0.89125f, 1.12202f) - 1.0f : 0.0f; };
    const float overlap = 4.0f * oldWeight * newWeight;

    return { oldWeight * (1.0f + overlap * levelMatch (previousRms)) * gain,
             newWeight * (1.0f + overlap * levelMatch (newRms)) * gain };
}

void StutterEngine::advanceReadPosition (const BlockState& block) noexcept
{
    // Each repeat keeps its musical length at the block's tempo.
    currentSlice.readPosition += block.readStep;

    if (currentSlice.readPosition >= block.sliceLength)
        currentSlice.readPosition = SliceReader::sampleRemainder (currentSlice.readPosition, currentSlice.length);
}

void StutterEngine::runRefresh (const StutterSettings& settings, const BlockState& block, double nextPosition) noexcept
{
    bool firedNow = false;

    if (! refreshFired)
    {
        refreshCountdown -= 1.0;

        // A refresh line that falls exactly on a sample gives a countdown that
        // lands on zero give or take the rounding of the host's positions; it
        // has reached zero either way, whatever the block size.
        if (refreshCountdown <= SteadyStretch::refreshCountdownTolerance)
        {
            fireRefresh (settings, block, nextPosition);
            firedNow = true;
        }
    }

    if (! captureNow && ! capturePointSet && ! firedNow && captureCountdown > 0 && --captureCountdown == 0)
        captureDue = true;
}

void StutterEngine::fireRefresh (const StutterSettings& settings, const BlockState& block, double nextPosition) noexcept
{
    refreshFired = true;
    extendLatched = false;

    const int rate = block.rateLength;
    const int refresh = refreshLength (settings, block.bpm);
    const double rateQuarterNotes = TempoDivisionCalculator::divisionQuarterNotes (settings.rate, settings.mode);
    const double bar = block.barQuarterNotes;

    if (refresh < rate)
    {
        // A refresh shorter than the slice waits for the rate's grid line only
        // within the bar's first division (or on a bar line); elsewhere the
        // new slice is cut at once and crossfades from the old one.
        double inBar = std::fmod (nextPosition, bar);

        if (inBar < 0.0)
            inBar += bar;

        const double halfSample = block.bpm / (120.0 * sampleRate);
        const double limit = halfSample < inBar && inBar < bar - halfSample ? inBar + 1e-9 : 1e-9;
        const bool onGrid = block.synced && settings.mode != TempoDivisionCalculator::dottedMode
                            && rateQuarterNotes <= bar + 1e-9 && rateQuarterNotes > limit;

        if (! onGrid)
        {
            captureNow = true;
            captureCountdown = 0;
            clearCapturePoint();
            captureDue = true;
            return;
        }
    }

    captureNow = false;
    extendLatched = settings.extendLoop;

    // The slice fades into the live input, starting one sample later.
    if (primed && ! extendLatched)
    {
        const int shortest = std::min ({ (int) currentSlice.length, rate, refresh });
        refreshFade = RefreshFade::sliceToInput;
        refreshCrossfadeHold = true;
        refreshCrossfadeLength = std::min (std::max (shortest / 4, 2), std::max (samplesFor (0.024), 2));
        refreshCrossfadeRemaining = refreshCrossfadeLength;
    }

    if (refresh < rate || block.freeTiming || ! block.synced)
    {
        captureCountdown = TempoDivisionCalculator::samplesUntilNextGrid (
            nextPosition, block.bpm, sampleRate, settings.rate, settings.mode, settings.freeTime, maxSliceSamples);
        clearCapturePoint();
    }
    else
    {
        // The refresh line nearest to now plus one slice.
        const double refreshQuarterNotes = block.refreshQuarterNotes;
        capturePpq = nearest (nextPosition / refreshQuarterNotes) * refreshQuarterNotes + rateQuarterNotes;
        capturePointSet = true;
        captureCountdown = 0;
    }
}

void StutterEngine::turnRefreshFadeBack() noexcept
{
    // The input's weight falls again along the same curve, from the value
    // the next sample would have had (or the fade just ends where it has
    // not started).
    const int done = refreshCrossfadeHold ? 0 : refreshCrossfadeLength - refreshCrossfadeRemaining;
    refreshCrossfadeHold = false;
    refreshFade = done > 0 ? RefreshFade::inputToSlice : RefreshFade::none;
    refreshCrossfadeRemaining = done > 0 ? done + 1 : 0;
}

forcedinline void StutterEngine::applyRefreshCrossfade (Pair& voice, const Pair& input) noexcept
{
    if (refreshCrossfadeHold)
    {
        refreshCrossfadeHold = false;
        return;
    }

    if (refreshCrossfadeRemaining <= 0 || refreshFade == RefreshFade::none)
        return;

    const float s = smootherstep (crossfadeProgress (refreshCrossfadeLength, refreshCrossfadeRemaining));

    for (size_t c = 0; c < voice.size(); ++c)
        voice[c] = refreshFade == RefreshFade::sliceToInput ? voice[c] + (input[c] - voice[c]) * s
                                                            : input[c] + (voice[c] - input[c]) * s;

    if (refreshCrossfadeRemaining-- == 1)
        refreshFade = RefreshFade::none;
}

void StutterEngine::playRateCrossfade (Pair& voice, const Pair& input) noexcept
{
    if (rateCrossfadeRemaining <= 0)
        return;

    // The rendered old output holds the input's weight rather than the
    // input, which only arrives now. The first sample is all old voice.
    const int d = rateCrossfadeLength - rateCrossfadeRemaining;
    const float inputWeight = rateCrossfadeBuffer.getSample (inputWeightRow, d);
    const float s = smootherstep (crossfadeProgress (rateCrossfadeLength, rateCrossfadeRemaining));

    for (int c = 0; c < 2; ++c)
    {
        const float old = rateCrossfadeBuffer.getSample (c, d) + inputWeight * input[(size_t) c];
        voice[(size_t) c] = old + (voice[(size_t) c] - old) * s;
    }

    --rateCrossfadeRemaining;
}

void StutterEngine::shapeWet (Pair& wet, float filterMix, double slicePhase, int n) noexcept
{
    wetSample (wet, filterMix, slicePhase, n);
}

forcedinline void StutterEngine::wetSample (Pair& wet, float filterMix, double slicePhase, int n) noexcept
{
    filterAndWiden (wet, filterMix);

    if (sliceActive && currentSlice.length > 0)
    {
        effectsContext.sampleIndex = n;
        effectsContext.slicePhase = slicePhase;
        effectsRack.processSample (wet[0], wet[1], effectsContext);
    }
}

forcedinline void StutterEngine::filterAndWiden (Pair& wet, float filterMix) noexcept
{
    // The filter runs on a copy, which the filter mix blends back.
    float left = wet[0];
    float right = wet[1];
    const float followWeight = effectsContext.followWeights[(size_t) filterFollowRow];
    const float followValue = effectsContext.followValues[(size_t) filterFollowRow];

    if (followWeight > 0.0f && std::isfinite (followValue))
        filter.processFrame (left, right, followValue * 0.01f, followWeight);
    else
        filter.processFrame (left, right, -2.0f, 1.0f);

    OutputStage::blendAndWiden (wet, left, right, filterMix, std::clamp (widthRamp.getNextValue(), 0.0f, 2.0f));
}

StutterEngine::Pair StutterEngine::renderOutput (const Pair& dry, const Pair& wet) noexcept
{
    // Called on its own, the ramps may have been set anew since the last sample.
    outputGainsCache.held = false;
    return outputSample (dry, wet);
}

forcedinline StutterEngine::Pair StutterEngine::outputSample (const Pair& dry, const Pair& wet) noexcept
{
    const auto gains = nextOutputGains();
    return output.mix (dry, wet, gains, outputGainRamp.getNextValue());
}

forcedinline StutterEngine::OutputGains StutterEngine::nextOutputGains() noexcept
{
    auto& cache = outputGainsCache;

    if (cache.held)
        shortcuts.taken (Shortcuts::Site::heldOutputGains);

    // Settled ramps give the same gains sample after sample. The values are
    // compared bit for bit, so that a signed zero is never taken for the other.
    if (! cache.held)
    {
        const float repeat = repeatRamp.getNextValue();
        const float shortSlice = shortSliceRamp.getNextValue();
        const float power = powerRamp.getNextValue();
        const float mix = mixRamp.getNextValue();
        const std::array<float, 4> ramps { repeat, shortSlice, power, mix };

        if (std::memcmp (ramps.data(), cache.ramps.data(), sizeof (ramps)) != 0 || cache.sliceActive != sliceActive
            || cache.fadeFromSilence != fadeFromSilence)
        {
            cache.ramps = ramps;
            cache.sliceActive = sliceActive;
            cache.fadeFromSilence = fadeFromSilence;
            cache.gains = outputGains (repeat, shortSlice, power, mix);
        }

        // A ramp that has stopped has its target as its value, and gives it
        // at every next value: the gains hold until a target, the slice or
        // the fade from silence changes (see OutputGainsCache::held).
        cache.held = shortcuts.voice
                     && ! (repeatRamp.isSmoothing() || shortSliceRamp.isSmoothing() || powerRamp.isSmoothing()
                           || mixRamp.isSmoothing());
    }

    const auto gains = cache.gains;
    primed = true;

    if (fadeFromSilence && ! repeatRamp.isSmoothing() && gains.repeat >= 0.999999f)
    {
        fadeFromSilence = false;
        cache.held = false;
    }

    return gains;
}

//==============================================================================
// The idle block

bool StutterEngine::isIdleBlock (const StutterSettings& settings, const BlockState& block,
                                 int numChannels) const noexcept
{
    const bool capturePointDue = capturePointSet && refreshFired && ! captureNow && ! settings.freeze;
    const bool previousGated = sliceCrossfadeRemaining >= 1 && previousSlice.length > 0
                               && previousSlice.bufferIndex != currentSlice.bufferIndex;
    const bool fading = refreshCrossfadeHold || (refreshCrossfadeRemaining > 0 && refreshFade != RefreshFade::none)
                        || rateCrossfadeRemaining > 0 || output.declicking();

    if (! shortcuts.idleBlocks || block.running || sliceActive || numChannels <= 0 || capturePointDue || previousGated || fading
        || ! block.sampleRampsSettled)
        return false;

    for (const auto* ramp : { &widthRamp, &repeatRamp, &shortSliceRamp, &powerRamp, &mixRamp, &outputGainRamp })
        if (ramp->isSmoothing())
            return false;

    return true;
}

void StutterEngine::renderIdleBlock (juce::AudioBuffer<float>& buffer) noexcept
{
    // Neither running nor holding a slice, nothing is captured, gated or
    // crossfaded and no ramp moves: the voice is the input, which the filter
    // (whose state outlives the stop) still runs on, and every sample mixes
    // with the same gains. Per sample this is exactly what processSample does.
    shortcuts.taken (Shortcuts::Site::idleBlock);
    clearFollowValues();

    const auto stage = idleStage();
    renderIdleSamples (buffer, stage);

    if (buffer.getNumSamples() > 0)
    {
        primed = true;

        if (fadeFromSilence && stage.repeat >= 0.999999f)
            fadeFromSilence = false;
    }
}

StutterEngine::IdleStage StutterEngine::idleStage() const noexcept
{
    // Settled, so each sample's next value would be this target.
    const auto gains = outputGains (repeatRamp.getTargetValue(), shortSliceRamp.getTargetValue(),
                                    powerRamp.getTargetValue(), mixRamp.getTargetValue());

    return { filterMixRamp.getTargetValue(), std::clamp (widthRamp.getTargetValue(), 0.0f, 2.0f), gains.dry, gains.wet,
             outputGainRamp.getTargetValue(), gains.repeat };
}

void StutterEngine::renderIdleSamples (juce::AudioBuffer<float>& buffer, const IdleStage& stage) noexcept
{
    const int numSamples = buffer.getNumSamples();
    float* left = buffer.getWritePointer (0);
    float* right = buffer.getWritePointer (buffer.getNumChannels() > 1 ? 1 : 0);

    recorder.writeRing (buffer, 0, numSamples);

    if (! sliceActive)
        recorder.trackOnset (left, right, numSamples, false); // an idle block never runs

    // A chunk at a time: the filter runs ahead, then the output stage runs
    // over the chunk (every sample with the operations of processSample).
    constexpr int chunk = 64;
    std::array<float, chunk> filteredLeft, filteredRight;
    float peak = 0.0f;

    const auto renderChunk = [&] (int start, int count)
    {
        float* const dryLeft = left + start;
        float* const dryRight = right + start;
        filter.processBlock (dryLeft, dryRight, filteredLeft.data(), filteredRight.data(), count);
        output.mixIdle (dryLeft, dryRight, filteredLeft.data(), filteredRight.data(), count, stage, peak);
    };

    // A short block is one chunk, without the loop.
    if (numSamples > 0 && numSamples <= chunk)
        renderChunk (0, numSamples);
    else
        for (int start = 0; start < numSamples; start += chunk)
            renderChunk (start, std::min (chunk, numSamples - start));

    // A third channel is not rendered here.
    if (buffer.getNumChannels() <= 2)
        measuredOutputPeak = peak;
}

void StutterEngine::armSteadyIdle (const TransportSnapshot& transport, uint64_t version,
                                   const MeteringData& display) noexcept
{
    // After an idle block with a stopped transport (not running, no jump, no
    // wrap) and a known settings version, the next block with the same
    // version, position and tempo finds every block step as this one left
    // it: the terms and Follow's block start are cached for these inputs,
    // the change detection and reverse switch hold these settings, the ramp
    // targets are those recorded for this version (primed, so kept as they
    // are), the ramps stand still, the repeat and power targets are 0, no
    // slice, capture, crossfade or declick is pending, the onset peak is
    // not kept, Follow's rows are cleared and the status is what this block
    // left. An idle render changes none of that, nor the stage kept here.
    // Only a copy still coming out of the ring or a slice still being
    // published would move on (the ramps that settle after a capture take
    // longer than that, but nothing here relies on it).
    steadyIdle.armed = version != 0 && transport.hasPosition && ! transport.playing && ! transport.loopWrapped
                       && primed && followValuesCleared && ! recorder.spreadPending();
    steadyIdle.version = version;
    steadyIdle.display = &display;
    steadyIdle.bpm = transport.bpm;
    steadyIdle.ppq = transport.ppq;
    steadyIdle.stage = idleStage();
}

void StutterEngine::renderSteadyIdleBlock (juce::AudioBuffer<float>& buffer,
                                           const TransportSnapshot& transport) noexcept
{
    // What the full block does that is not the same as before: the block's
    // length, the counts, the effects' free-running clock and the idle
    // samples. The display would be given the values the last block gave
    // it; only a preparation or a release writes it elsewhere, and those
    // reset the engine, which ends the steady state.
    const int numSamples = buffer.getNumSamples();
    shortcuts.taken (Shortcuts::Site::steadyIdleBlock);
    recorder.setBlockLength (numSamples);
    effectsRack.startBlock (transport, versionCache.terms.rateLength, numSamples);

    renderIdleSamples (buffer, steadyIdle.stage);
}

//==============================================================================
// Gate

void StutterEngine::setGateTargets (const StutterSettings& settings) noexcept
{
    const auto msToSamples = [this] (float ms) { return std::max (ms, 0.0f) * 0.001f * (float) sampleRate; };

    setRampTarget (gateMixRamp, std::clamp (settings.gateMix, 0.0f, 1.0f));
    setRampTarget (attackRamp, msToSamples (settings.gateAttack));
    setRampTarget (releaseRamp, msToSamples (settings.gateRelease));
}

StutterEngine::GateEdges StutterEngine::gateEdgesFor (const GateRampValues& ramps) noexcept
{
    // A gate edge of 0 ms is as long as the Smooth time.
    const int smoothSamples = std::max (rounded (ramps.smooth), 1);
    const auto edgeSamples = [smoothSamples] (float rampValue)
    {
        const int samples = rounded (rampValue);
        return samples > 0 ? samples : smoothSamples;
    };

    return { edgeSamples (ramps.attack), edgeSamples (ramps.release), ramps.gateMix };
}

//==============================================================================
// Display data

void StutterEngine::writeBlockDisplay (MeteringData& display, const StutterSettings& settings,
                                       const TransportSnapshot& transport, bool stopped,
                                       const std::array<float, followTargetCount>& followValues) const noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;

    if (! stopped)
        display.playPosition.store (
            currentSlice.length >= 1 ? (float) (currentSlice.readPosition / currentSlice.length) : 0.0f, relaxed);

    display.gateDisplay.store (1.0f + std::clamp (settings.gateMix, 0.0f, 1.0f) * (settings.gate - 1.0f), relaxed);
    display.reverse.store (settings.reverse, relaxed);
    display.status.store ((int32_t) status, relaxed);
    display.bpm.store (transport.bpm, relaxed);
    display.sliceMs.store (currentSlice.length * 1000.0 / sampleRate, relaxed);

    for (size_t i = 0; i < followValues.size(); ++i)
        display.followDisplay[i].store (followValues[i], relaxed);
}

void StutterEngine::traceProcessed (MeteringData& display, float phase, float left, float right) noexcept
{
    traceSample (display, phase, left, right);
}

void StutterEngine::traceStretch (MeteringData& display, int first, int count) noexcept
{
    const auto& run = effectsRun;
    int k = first;
    const int end = first + count;

#if OVREX_USE_SSE2()
    // Four samples that all fall into the bin being filled (the usual case)
    // and are numbers take it at once: each sample's value as traceSample
    // picks it, then the bin's least and greatest as a pairwise fold, which
    // keeps the same one of equal values (-0 and 0) that one after another
    // keeps: the first, as std::min and std::max do.
    __m128 from = _mm_set1_ps (processedBinFrom);
    __m128 to = _mm_set1_ps (processedBinTo);
    const __m128 sign = _mm_set1_ps (-0.0f);

    for (; k + 4 <= end; k += 4)
    {
        const __m128 phase = _mm_movelh_ps (_mm_cvtpd_ps (_mm_loadu_pd (run.slicePhases.data() + k)),
                                            _mm_cvtpd_ps (_mm_loadu_pd (run.slicePhases.data() + k + 2)));
        const __m128 left = _mm_loadu_ps (run.left.data() + k);
        const __m128 right = _mm_loadu_ps (run.right.data() + k);
        const __m128 leftWins = _mm_cmple_ps (_mm_andnot_ps (sign, right), _mm_andnot_ps (sign, left));
        const __m128 value = _mm_or_ps (_mm_and_ps (leftWins, left), _mm_andnot_ps (leftWins, right));
        const __m128 inBin = _mm_and_ps (_mm_cmpge_ps (phase, from), _mm_cmplt_ps (phase, to));

        if ((_mm_movemask_ps (inBin) & ~_mm_movemask_ps (_mm_cmpunord_ps (value, value))) != 15)
        {
            for (int j = k; j < k + 4; ++j)
                traceSample (display, (float) run.slicePhases[(size_t) j], run.left[(size_t) j],
                             run.right[(size_t) j]);

            // Where one of them started a bin.
            from = _mm_set1_ps (processedBinFrom);
            to = _mm_set1_ps (processedBinTo);
            continue;
        }

        // Lane 0 the first of values 0 and 1 to be least (greatest), lane 2
        // that of values 2 and 3; then the first of those, then the bin's.
        const __m128 swapped = _mm_shuffle_ps (value, value, _MM_SHUFFLE (2, 3, 0, 1));
        const __m128 pairMin = _mm_min_ps (swapped, value);
        const __m128 pairMax = _mm_max_ps (swapped, value);
        const __m128 least = _mm_min_ss (_mm_movehl_ps (pairMin, pairMin), pairMin);
        const __m128 greatest = _mm_max_ss (_mm_movehl_ps (pairMax, pairMax), pairMax);
        processedBinMin = _mm_cvtss_f32 (_mm_min_ss (least, _mm_set_ss (processedBinMin)));
        processedBinMax = _mm_cvtss_f32 (_mm_max_ss (greatest, _mm_set_ss (processedBinMax)));
    }
#endif

    for (; k < end; ++k)
        traceSample (display, (float) run.slicePhases[(size_t) k], run.left[(size_t) k], run.right[(size_t) k]);
}

forcedinline void StutterEngine::traceSample (MeteringData& display, float phase, float left, float right) noexcept
{
    const float value = std::abs (right) <= std::abs (left) ? left : right;
    const auto addToBin = [this, value]
    {
        processedBinMin = std::min (processedBinMin, value);
        processedBinMax = std::max (processedBinMax, value);
    };

    // Most samples fall into the bin being filled. The bin count is a power
    // of two, so the phase scales exactly: within [bin, bin + 1) of a bin
    // from 0 on it lies in [0, 1) and truncates to that bin, as below.
    if (phase >= processedBinFrom && phase < processedBinTo)
    {
        addToBin();
        return;
    }

    // A phase within [0, 1) (the usual case) is its own fraction, and a
    // scaled fraction that is not negative truncates to its floor.
    const float scaled = (phase >= 0.0f && phase < 1.0f ? phase : phase - std::floor (phase))
                         * (float) MeteringData::binCount;
    const int bin = std::clamp (scaled >= 0.0f && scaled < (float) MeteringData::binCount ? (int) scaled
                                                                                       : (int) std::floor (scaled),
                                0, MeteringData::binCount - 1);

    if (processedBinning && bin == processedBin)
    {
        addToBin();
        return;
    }

    startProcessedBin (display, bin, value);
}

void StutterEngine::startProcessedBin (MeteringData& display, int bin, float value) noexcept
{
    if (! processedBinning)
    {
        display.clearProcessedTrace();
        display.processedValid.store (false, std::memory_order_relaxed);
        processedBinning = true;
    }
    else if (processedBin >= 0 && processedBin < MeteringData::binCount)
    {
        display.processedMin[(size_t) processedBin].store (processedBinMin, std::memory_order_relaxed);
        display.processedMax[(size_t) processedBin].store (processedBinMax, std::memory_order_relaxed);
        display.processedValid.store (true, std::memory_order_relaxed);
    }

    processedBin = bin;
    static_assert ((MeteringData::binCount & (MeteringData::binCount - 1)) == 0);
    processedBinFrom = (float) bin / (float) MeteringData::binCount;
    processedBinTo = (float) (bin + 1) / (float) MeteringData::binCount;
    processedBinMin = value;
    processedBinMax = value;
}

void StutterEngine::stopProcessedTrace (MeteringData& display) noexcept
{
    processedBin = -1;
    processedBinning = false;
    processedBinFrom = std::numeric_limits<float>::infinity();
    processedBinTo = -std::numeric_limits<float>::infinity();
    display.processedValid.store (false, std::memory_order_relaxed);
}

} // namespace ovrex

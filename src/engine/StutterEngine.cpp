#include "engine/StutterEngine.h"

#include "core/JuceCompat.h"
#include "engine/EngineMath.h"
#include "engine/TempoDivisionCalculator.h"

#include <algorithm>
#include <cmath>

namespace ovrex
{

namespace
{
    // Lengths in whole samples, halves rounded away from zero.
    int rounded (double value) noexcept { return (int) nearest (value); }

    constexpr int gateFollowRow = (int) FollowEffect::gate;

    // Samples quieter than this count as silence for onset detection.
    constexpr float signalThreshold = 1e-5f;

    // Points at which an old and a new slice are compared.
    constexpr int comparisonPoints = 256;

    // Most body points the percussive test looks at.
    constexpr int bodyPoints = 512;

    float sampleAt (const juce::AudioBuffer<float>& buffer, int channel, int index) noexcept
    {
        return buffer.getSample (channel, std::clamp (index, 0, buffer.getNumSamples() - 1));
    }
} // namespace

//==============================================================================
// Preparation and reset

void StutterEngine::prepare (double hostSampleRate, int numChannels)
{
    sampleRate = hostSampleRate >= 1.0 ? hostSampleRate : 1.0;
    channels = std::clamp (numChannels, 1, 2);
    maxSliceSamples = (int) std::ceil (12.0 * sampleRate);
    marginSamples = (int) std::ceil (0.05 * sampleRate);

    // setSize keeps the memory of a buffer whose size is unchanged; reset()
    // below clears the audio.
    inputRing.setSize (channels, maxSliceSamples + marginSamples + 1);
    ringWritePosition = 0;
    ringFilled = 0;

    for (auto& buffer : sliceBuffers)
        buffer.setSize (channels, maxSliceSamples + marginSamples);

    const int rateCrossfadeSamples = (int) std::ceil (24.0 * sampleRate * 0.001);
    rateCrossfadeBuffer.setSize (3, rateCrossfadeSamples < 3 ? 2 : rateCrossfadeSamples);

    // The hand-off: the newest slot is forgotten before the held one is read,
    // so a reader that claims from now on fails its second look and a slot
    // that is already held keeps its memory until it is released.
    exportFormat = { channels, maxSliceSamples < 2 ? 1 : maxSliceSamples, sampleRate };
    latestExportSlot.store (-1);
    const int heldSlot = readingExportSlot.load();

    for (int slot = 0; slot < (int) exportBuffers.size(); ++slot)
        if (slot != heldSlot)
            exportBuffers[(size_t) slot].setSize (exportFormat.channels, exportFormat.capacity);

    exportSequence.store (0);

    followCoefficient = 1.0f - std::exp (-1.0f / (float) (0.002 * sampleRate));

    for (auto& row : followRows)
        row.enable.reset (sampleRate, 0.01);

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

    reset();
}

void StutterEngine::reset() noexcept
{
    inputRing.clear();
    ringWritePosition = 0;
    ringFilled = 0;

    for (auto& buffer : sliceBuffers)
        buffer.clear();

    clearModulationState();

    repeatRamp.setCurrentAndTargetValue (0.0f);
    powerRamp.setCurrentAndTargetValue (0.0f);
    smoothRamp.setCurrentAndTargetValue ((float) (0.01 * sampleRate));
    attackRamp.setCurrentAndTargetValue (0.0f);
    releaseRamp.setCurrentAndTargetValue (0.0f);

    sliceLength = 0;
    sliceTiming = { 0, 0, 250.0f, false };
    sliceCopied = 0;
    preRoll = 0;
    readPosition = 0.0;
    sliceBufferIndex = 0;

    previousBufferIndex = 0;
    previousLength = 0;
    previousTiming = { 3, 0, 250.0f, false };
    previousPreRoll = 0;
    previousReadPosition = 0.0;

    seamCrossfade = 1;
    previousSeamCrossfade = 1;
    sliceCorrelation = 1.0f;
    previousRms = 0.0f;
    newRms = 0.0f;

    sliceCrossfadeLength = 1;
    sliceCrossfadeRemaining = 0;
    extendCrossfade = false;
    reverse = false;
    previousReverse = false;

    sliceActive = false;
    captureDue = false;
    captureCount = 0;
    refreshCountdown = 1.0;
    captureCountdown = 0;
    capturePpq = -1.0;
    refreshFired = false;
    captureNow = false;
    extendLatched = false;
    recomputeGrid = false;

    reverseCrossfadeLength = 1;
    reverseCrossfadeRemaining = 0;
    declickLength = 1;
    declickCountdown = 0;
    declickStart = {};
    declickOffset = {};
    declickOffsetValid = false;
    lastWet = {};

    rateCrossfadeLength = 1;
    rateCrossfadeRemaining = 0;
    refreshCrossfadeLength = 1;
    refreshCrossfadeRemaining = 0;
    refreshCrossfadeHold = false;
    refreshCrossfadeMode = 0;

    processedBin = -1;
    processedBinMin = 0.0f;
    processedBinMax = 0.0f;
    processedBinning = false;
    fadeFromSilence = false;
    signalSeen = false;
    signalBeforeRun = false;
    samplesSinceSignal = 0;
    lastJump = false;
    primed = false;

    lastRate = -1;
    lastRefresh = -1;
    lastMode = -1;
    lastFreeTime = -1.0f;
    lastBpm = 0.0;
    status = 0;
}

void StutterEngine::clearModulationState() noexcept
{
    for (auto& row : followRows)
    {
        row.enable.setCurrentAndTargetValue (0.0f);
        row.smoothedValue = 0.0f;
        row.heldValue = 0.0f;
        row.initialised = false;
        row.heldEnabled = false;
    }

    lastSlicePhase = 0.0f;
    hasLastSlicePhase = false;

    for (auto& envelope : gateEnvelopes)
        envelope.clear();

    refreshCyclePhase = 0.0;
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
// Ring and onset tracking

void StutterEngine::writeRing (const juce::AudioBuffer<float>& block, int sampleIndex) noexcept
{
    const int length = ringLength();

    if (length <= 0)
        return;

    const int blockChannels = block.getNumChannels();

    for (int channel = 0; channel < inputRing.getNumChannels(); ++channel)
    {
        // A ring channel the block lacks records the block's first channel.
        const float value = blockChannels > 0 ? block.getSample (channel < blockChannels ? channel : 0, sampleIndex)
                                              : 0.0f;
        inputRing.setSample (channel, ringWritePosition, value);
    }

    ringWritePosition = (ringWritePosition + 1) % length;
    ringFilled = std::min (ringFilled + 1, length);
}

void StutterEngine::trackOnset (float left, float right, bool running) noexcept
{
    if (sliceActive)
        return;

    if (! signalSeen)
    {
        if (std::max (std::abs (left), std::abs (right)) <= signalThreshold)
            return;

        signalSeen = true;
    }

    // The onset sample itself is the first one counted.
    signalBeforeRun = signalBeforeRun || ! running;
    samplesSinceSignal = std::min (samplesSinceSignal + 1, maxSliceSamples + marginSamples);
}

//==============================================================================
// Capture

bool StutterEngine::capture (const StutterSettings& settings, const TransportSnapshot& transport,
                             MeteringData& display, CaptureEnd end) noexcept
{
    status = 1;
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
                                                               : std::max (samplesSinceSignal - length, 0);

    if ((int64_t) ringFilled < (int64_t) length + endOffset)
    {
        display.status.store (status, std::memory_order_relaxed);
        return false;
    }

    const float smoothMs = effectiveSmoothMs (settings);
    const int maxPreRoll = samplesFor (std::max (12.0f, smoothMs) * 0.001);
    const int start = fromOnset ? 0
                                : std::clamp (std::min (ringFilled - endOffset - length, maxPreRoll), 0,
                                              std::min (length / 4, marginSamples));

    const int target = sliceActive ? 1 - sliceBufferIndex : sliceBufferIndex;
    auto& buffer = sliceBuffers[(size_t) target];
    copyFromRing (buffer, endOffset, std::clamp (start + length, 0, std::min (ringLength(), buffer.getNumSamples())));

    if (fromOnset && ! sliceActive)
    {
        // A slice that would start 20 ms or more before the real attack is
        // refused; the onset moves to the attack and is captured later.
        const int onset = firstOnsetOffset (buffer, start, length);

        if (onset >= std::max (samplesFor (0.02), 1))
        {
            samplesSinceSignal = std::max (samplesSinceSignal - onset, 0);
            signalBeforeRun = false;
            display.status.store (status, std::memory_order_relaxed);
            return false;
        }
    }

    const int seam = seamCrossfadeFor (buffer, start, length);
    const bool percussive = isPercussive (buffer, start, length);

    chooseCaptureCrossfade (settings, transport.bpm, buffer, length, start, seam, plainRefresh, percussive);
    commitSlice (settings, target, length, start, seam, gridOffset, end);

    publishSlice();
    display.sliceAvailable.store (true, std::memory_order_relaxed);

    scheduleRefresh (settings, transport, end);
    captureCountdown = 0;
    capturePpq = -1.0;
    refreshFired = false;
    captureNow = false;
    extendLatched = false;

    // The repeats come in (or stay in) over 12 ms.
    repeatRamp.reset (sampleRate, 0.012);
    repeatRamp.setTargetValue (1.0f);

    status = settings.freeze ? 3 : 2;
    writeSlicePeaks (display);
    display.status.store (status, std::memory_order_relaxed);
    return true;
}

void StutterEngine::copyFromRing (juce::AudioBuffer<float>& target, int endOffset, int numSamples) noexcept
{
    const int length = ringLength();
    const int ringChannels = inputRing.getNumChannels();

    if (numSamples > 0 && length > 0 && ringChannels > 0)
    {
        const int from = ((ringWritePosition - endOffset - numSamples) % length + length) % length;
        const int firstPart = std::min (numSamples, length - from);

        for (int channel = 0; channel < target.getNumChannels(); ++channel)
        {
            const int source = std::min (channel, ringChannels - 1);
            target.copyFrom (channel, 0, inputRing, source, from, firstPart);

            if (numSamples > firstPart)
                target.copyFrom (channel, firstPart, inputRing, source, 0, numSamples - firstPart);
        }
    }

    target.setNotClear();
}

int StutterEngine::firstOnsetOffset (const juce::AudioBuffer<float>& buffer, int start, int length) const noexcept
{
    const int end = std::min (start + length, buffer.getNumSamples());
    const int numChannels = buffer.getNumChannels();
    float peak = 0.0f;

    if (! buffer.hasBeenCleared())
        for (int channel = 0; channel < numChannels; ++channel)
            for (int i = start; i < end; ++i)
                peak = std::max (peak, std::abs (buffer.getSample (channel, i)));

    const float threshold = std::max (peak * 0.001f, signalThreshold);

    for (int i = start; i < end; ++i)
        for (int channel = 0; channel < numChannels; ++channel)
            if (std::abs (buffer.getSample (channel, i)) > threshold)
                return i - start;

    return -1;
}

int StutterEngine::seamCrossfadeFor (const juce::AudioBuffer<float>& buffer, int start, int length) const noexcept
{
    if (length < 3 || buffer.getNumChannels() < 1 || buffer.getNumSamples() < 1)
        return 1;

    const int first = start;
    const int last = start + length - 1;
    float jump = 0.0f;
    float slope = 0.0f;

    for (int channel = 0; channel < std::min (buffer.getNumChannels(), 2); ++channel)
    {
        const float a = sampleAt (buffer, channel, first);
        const float z = sampleAt (buffer, channel, last);
        jump = std::max (jump, std::abs (z - a));
        slope = std::max ({ slope, std::abs (sampleAt (buffer, channel, first + 1) - a),
                            std::abs (z - sampleAt (buffer, channel, last - 1)) });
    }

    const float severity = std::max (std::clamp ((jump - 0.02f) / 0.58f, 0.0f, 1.0f),
                                     std::clamp ((slope - 0.015f) / 0.35f, 0.0f, 1.0f));

    // A seamless loop gets 2 ms, the harshest seam 12 ms.
    const int samples = rounded (sampleRate * (2.0 + 10.0 * std::sqrt ((double) severity)) * 0.001);
    return std::clamp (samples, 1, std::max (length / 4, 1));
}

bool StutterEngine::isPercussive (const juce::AudioBuffer<float>& buffer, int start, int length) const noexcept
{
    if (length < 8 || buffer.getNumChannels() < 1 || buffer.getNumSamples() < 1)
        return false;

    const int head = std::min (std::max (samplesFor (0.008), 2), length / 4);
    const int body = length - head;
    const int points = std::max (std::min (body, bodyPoints), 1);
    const int divisor = std::max (std::min (body, bodyPoints), 2) - 1;

    // Offsets count in playing direction.
    const auto indexOf = [&] (int offset) { return reverse ? length - 1 - offset : start + offset; };

    double headEnergy = 0.0;
    double bodyEnergy = 0.0;
    float headPeak = 0.0f;
    float bodyPeak = 0.0f;

    for (int channel = 0; channel < std::min (buffer.getNumChannels(), 2); ++channel)
    {
        for (int i = 0; i < head; ++i)
        {
            const float x = sampleAt (buffer, channel, indexOf (i));
            headEnergy += (double) x * x;
            headPeak = std::max (headPeak, std::abs (x));
        }

        for (int k = 0; k < points; ++k)
        {
            const int offset = head + (int) ((int64_t) k * (body - 1) / divisor);
            const float x = sampleAt (buffer, channel, indexOf (offset));
            bodyEnergy += (double) x * x;
            bodyPeak = std::max (bodyPeak, std::abs (x));
        }
    }

    // A hit that has decayed to under 15 % of its peak.
    const double bodyScale = (double) body / (double) std::min (body, bodyPoints);
    return headPeak > 0.02f && bodyPeak < 0.15f * headPeak && headEnergy > bodyScale * bodyEnergy * 20.0;
}

void StutterEngine::compareWithPrevious (const juce::AudioBuffer<float>& buffer, int start, int length) noexcept
{
    const auto& old = sliceBuffers[(size_t) previousBufferIndex];
    const int numChannels = std::min ({ old.getNumChannels(), buffer.getNumChannels(), 2 });

    sliceCorrelation = 1.0f;
    previousRms = 0.0f;
    newRms = 0.0f;

    if (previousLength < 2 || length < 2 || numChannels < 1 || old.getNumSamples() < 1 || buffer.getNumSamples() < 1)
        return;

    double oldEnergy = 0.0;
    double newEnergy = 0.0;
    double product = 0.0;

    for (int k = 0; k < comparisonPoints; ++k)
    {
        const double t = (k + 0.5) / comparisonPoints;
        const int oldIndex = previousPreRoll + (int) std::floor (t * previousLength);
        const int newIndex = start + (int) std::floor (t * length);

        for (int channel = 0; channel < numChannels; ++channel)
        {
            const double o = sampleAt (old, channel, oldIndex);
            const double n = sampleAt (buffer, channel, newIndex);
            oldEnergy += o * o;
            newEnergy += n * n;
            product += o * n;
        }
    }

    const double root = std::sqrt (oldEnergy * newEnergy);

    if (root > 1e-12)
        sliceCorrelation = (float) std::clamp (product / root, -0.95, 1.0);

    const double count = (double) comparisonPoints * numChannels;
    previousRms = (float) std::sqrt (oldEnergy / count);
    newRms = (float) std::sqrt (newEnergy / count);
}

void StutterEngine::chooseCaptureCrossfade (const StutterSettings& settings, double bpm,
                                            const juce::AudioBuffer<float>& buffer, int length, int start, int seam,
                                            bool plainRefresh, bool percussive) noexcept
{
    const int sixMs = std::max (samplesFor (0.006), 2);
    const int cap24 = std::max (samplesFor (0.024), 2);
    const int refresh = refreshLength (settings, bpm);

    int shortest = std::min (length, refresh);

    if (sliceActive && sliceLength > 0)
        shortest = std::min (shortest, sliceLength);

    const int quarter = std::min (std::max (shortest / 4, 2), cap24);

    if (plainRefresh && primed)
    {
        // The live input that played since the refresh fired hands over to
        // the new slice; a single hit comes in fast so its attack stays.
        const int x = percussive ? std::min (quarter, sixMs) : quarter;
        refreshCrossfadeLength = x;
        refreshCrossfadeRemaining = x;
        refreshCrossfadeHold = false;
        refreshCrossfadeMode = 2;
        extendCrossfade = false;
        previousLength = 0;
        sliceCrossfadeLength = x;
        sliceCrossfadeRemaining = 0;
        return;
    }

    if (primed && ! refreshFired && rateCrossfadeRemaining <= 0)
        armDeclick (std::max (samplesFor (0.012), 2));

    if (sliceActive && ! plainRefresh)
    {
        // The old slice keeps playing under a crossfade into the new one.
        extendCrossfade = refreshFired && extendLatched;
        previousBufferIndex = sliceBufferIndex;
        previousLength = sliceLength;
        previousTiming = sliceTiming;
        previousPreRoll = preRoll;
        previousReadPosition = readPosition;
        previousSeamCrossfade = seamCrossfade;

        compareWithPrevious (buffer, start, length);

        int x;

        if (refreshFired && ! percussive)
        {
            x = std::min (std::max (std::min ({ length, refresh, previousLength }) / 4, 2), cap24);
        }
        else
        {
            const int sixMsOrOne = samplesFor (0.006) < 2 ? 1 : samplesFor (0.006);
            x = std::min (std::max ({ previousSeamCrossfade, seam, samplesFor (effectiveSmoothMs (settings) * 0.001) }),
                          sixMsOrOne);
        }

        x = std::clamp (x, 1, std::max (std::min ({ previousLength / 4, length / 4, (int) marginSamples }), 1));
        sliceCrossfadeLength = x;
        sliceCrossfadeRemaining = x;
        return;
    }

    // The first slice, or a plain refresh before any output.
    extendCrossfade = false;
    previousLength = 0;
    sliceCrossfadeRemaining = 0;

    if (plainRefresh)
        sliceCrossfadeLength = refreshCrossfadeLength;
}

void StutterEngine::commitSlice (const StutterSettings& settings, int target, int length, int start, int seam,
                                 int gridOffset, CaptureEnd end) noexcept
{
    const bool wasActive = sliceActive;
    const bool fromOnset = end == CaptureEnd::startAtOnset;

    sliceBufferIndex = target;
    gateEnvelopes[(size_t) target].clear();
    sliceLength = length;
    sliceTiming = { settings.rate, settings.mode, settings.freeTime, fromOnset };
    preRoll = start;
    sliceCopied = start + length;
    seamCrossfade = seam;

    // Grid-cut slices start playing at the phase the host is at.
    readPosition = fromOnset ? 0.0 : (double) std::clamp (gridOffset, 0, length - 1);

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

void StutterEngine::armDeclick (int length) noexcept
{
    declickLength = length;
    declickCountdown = length;
    declickStart = lastWet;
    declickOffsetValid = false;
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

std::array<float, 2> StutterEngine::gateGains (const StutterSettings& settings, float slicePhase,
                                               float previousSlicePhase, float refreshPhase,
                                               const GateRampValues& ramps) noexcept
{
    // A gate edge of 0 ms is as long as the Smooth time.
    const int smoothSamples = std::max (rounded (ramps.smooth), 1);
    const auto edgeSamples = [smoothSamples] (float rampValue)
    {
        const int samples = rounded (rampValue);
        return samples > 0 ? samples : smoothSamples;
    };

    const int attack = edgeSamples (ramps.attack);
    const int release = edgeSamples (ramps.release);
    const float maxStep = 1.0f / (float) std::max (1.0, 0.002 * sampleRate);

    std::array<float, 2> gains { 1.0f, 1.0f };

    if (sliceActive && sliceLength >= 1)
        gains[(size_t) sliceBufferIndex] = gateEnvelopes[(size_t) sliceBufferIndex].process (
            settings, slicePhase, refreshPhase, sliceLength, attack, release, ramps.gateMix, maxStep);

    if (sliceCrossfadeRemaining >= 1 && previousLength > 0 && previousBufferIndex != sliceBufferIndex)
        gains[(size_t) previousBufferIndex] = gateEnvelopes[(size_t) previousBufferIndex].process (
            settings, previousSlicePhase, refreshPhase, previousLength, attack, release, ramps.gateMix, maxStep);

    return gains;
}

float StutterEngine::FollowGateEnvelope::process (const StutterSettings& settings, float slicePhase,
                                                  float refreshPhase, int sliceLength, int attackSamples,
                                                  int releaseSamples, float gateMix, float maxStep) noexcept
{
    const bool followWasEnabled = followEnabled;
    sliceLength = std::max (sliceLength, 1);

    // GATE Follow is latched once per repeat, at the refresh phase of its start.
    if (! initialised || lastPhase > slicePhase + 1e-6f)
    {
        const auto& row = settings.follow[(size_t) gateFollowRow];
        const float from = std::isfinite (row.from) ? std::clamp (row.from, 5.0f, 100.0f) : 100.0f;
        const float to = std::isfinite (row.to) ? std::clamp (row.to, 5.0f, 100.0f) : 50.0f;
        float q = std::isfinite (refreshPhase) ? refreshPhase : 0.0f;
        q -= std::floor (q);

        if (row.motion == 1)
            q = q < 0.5f ? 2.0f * q : 2.0f * (1.0f - q);

        followGate = (from + (to - from) * smoothstep (q)) * 0.01f;
        followEnabled = row.enabled;
    }

    const float gate = std::clamp (followEnabled ? followGate : settings.gate, 0.05f, 1.0f);
    const int pos = std::clamp ((int) std::floor (std::clamp (slicePhase, 0.0f, 1.0f) * (float) sliceLength), 0,
                                sliceLength - 1);
    const int gateLength = std::clamp (rounded ((double) gate * sliceLength), 1, sliceLength);

    float wanted;

    if (pos >= gateLength)
    {
        wanted = 1.0f - gateMix;
    }
    else if (gateLength >= sliceLength)
    {
        wanted = 1.0f;
    }
    else
    {
        // Linear attack and release, each at most half the gate.
        const int half = std::max (gateLength / 2, 1);
        const int attackLength = attackSamples < 1 ? 1 : std::min (half, attackSamples);
        const int releaseLength = releaseSamples < 1 ? 1 : std::min (half, releaseSamples);
        const float up = std::clamp ((float) (pos + 1) / (float) attackLength, 0.0f, 1.0f);
        const float down = std::clamp ((float) (gateLength - pos) / (float) releaseLength, 0.0f, 1.0f);
        wanted = 1.0f + gateMix * (std::min (up, down) - 1.0f);
    }

    float result = wanted;

    if (! initialised)
    {
        gain = wanted;
        lastDelta = 0.0f;
        slewing = false;
    }
    else if (! followWasEnabled && ! followEnabled && ! pending)
    {
        lastDelta = wanted - gain;
        gain = wanted;
        slewing = false;
    }
    else
    {
        const float distance = wanted - gain;
        float previousStep = lastDelta;

        if (std::abs (distance) > maxStep + 1e-7f || std::abs (distance - previousStep) > 0.5f * maxStep + 1e-7f)
            slewing = true;

        if (! slewing)
        {
            lastDelta = distance;
            gain = wanted;
        }
        else
        {
            // A glide limited in speed and acceleration: the largest step
            // from which the rest can still be covered while slowing down.
            const int rampLength = distance >= 0.0f ? attackSamples : releaseSamples;
            int shortest = 1;

            if (rampLength > 0)
                shortest = std::min (std::min (std::max (1, gateLength / 2), rampLength),
                                     std::max (1, sliceLength / 4));

            const float steps = std::max ((float) shortest, 1.0f / maxStep);
            const float maxSpeed = std::min (1.25f / steps, maxStep);
            const float maxAcceleration = maxSpeed / std::max (1.0f, steps / 4.0f);
            previousStep = std::clamp (previousStep, -maxStep, maxStep);

            const float magnitude = std::abs (distance);
            const float sign = distance > 0.0f ? 1.0f : (distance < 0.0f ? -1.0f : 0.0f);
            float step = sign
                         * std::min (maxSpeed, -maxAcceleration * 0.5f
                                                   + std::sqrt (2.0f * maxAcceleration * magnitude
                                                                + maxAcceleration * maxAcceleration * 0.25f));
            step = std::clamp (step, previousStep - maxAcceleration, previousStep + maxAcceleration);

            const float previousGain = gain;
            const float next = std::clamp (gain + step, 0.0f, 1.0f);
            lastDelta = next - gain;
            gain = next;

            if (std::abs (wanted - next) < 1e-7f && std::abs (next - previousGain) < 1e-7f)
            {
                gain = wanted;
                lastDelta = 0.0f;
                slewing = false;
            }
            else
            {
                result = next;
            }
        }
    }

    pending = ! followEnabled && result != wanted;
    lastPhase = slicePhase;
    initialised = true;
    return result;
}

//==============================================================================
// Display data

void StutterEngine::writeBlockDisplay (MeteringData& display, const StutterSettings& settings,
                                       const TransportSnapshot& transport, bool stopped,
                                       const std::array<float, followTargetCount>& followValues) const noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;

    if (! stopped)
        display.playPosition.store (sliceLength >= 1 ? (float) (readPosition / sliceLength) : 0.0f, relaxed);

    display.gateDisplay.store (1.0f + std::clamp (settings.gateMix, 0.0f, 1.0f) * (settings.gate - 1.0f), relaxed);
    display.reverse.store (settings.reverse, relaxed);
    display.status.store (status, relaxed);
    display.bpm.store (transport.bpm, relaxed);
    display.sliceMs.store (sliceLength * 1000.0 / sampleRate, relaxed);

    for (size_t i = 0; i < followValues.size(); ++i)
        display.followDisplay[i].store (followValues[i], relaxed);
}

void StutterEngine::writeSlicePeaks (MeteringData& display) const noexcept
{
    const int length = sliceLength;
    const auto& buffer = sliceBuffers[(size_t) sliceBufferIndex];

    if (length < 1)
        return;

    const int bufferLength = buffer.getNumChannels() > 0 ? buffer.getNumSamples() : 0;
    const float* samples = bufferLength > 0 ? buffer.getReadPointer (0) : nullptr;

    for (int bin = 0; bin < MeteringData::binCount; ++bin)
    {
        const int from = (int) ((int64_t) bin * length / MeteringData::binCount);
        const int to = std::min (std::max ((int) ((int64_t) (bin + 1) * length / MeteringData::binCount), from + 1),
                                 length);
        const int first = std::min (preRoll + from, bufferLength);
        const int last = std::min (preRoll + to, bufferLength);
        float peak = 0.0f;

        for (int i = first; i < last; ++i)
            peak = std::max (peak, std::abs (samples[i]));

        display.slicePeaks[(size_t) bin].store (peak, std::memory_order_relaxed);
    }
}

void StutterEngine::traceProcessed (MeteringData& display, float phase, float left, float right) noexcept
{
    const int bin = std::clamp ((int) std::floor ((phase - std::floor (phase)) * (float) MeteringData::binCount), 0,
                                MeteringData::binCount - 1);
    const float value = std::abs (right) <= std::abs (left) ? left : right;

    if (! processedBinning)
    {
        display.clearProcessedTrace();
        display.processedValid.store (false, std::memory_order_relaxed);
        processedBinning = true;
    }
    else if (bin == processedBin)
    {
        processedBinMin = std::min (processedBinMin, value);
        processedBinMax = std::max (processedBinMax, value);
        return;
    }
    else if (processedBin >= 0 && processedBin < MeteringData::binCount)
    {
        display.processedMin[(size_t) processedBin].store (processedBinMin, std::memory_order_relaxed);
        display.processedMax[(size_t) processedBin].store (processedBinMax, std::memory_order_relaxed);
        display.processedValid.store (true, std::memory_order_relaxed);
    }

    processedBin = bin;
    processedBinMin = value;
    processedBinMax = value;
}

void StutterEngine::stopProcessedTrace (MeteringData& display) noexcept
{
    processedBin = -1;
    processedBinning = false;
    display.processedValid.store (false, std::memory_order_relaxed);
}

//==============================================================================
// Slice hand-off

void StutterEngine::publishSlice() noexcept
{
    const auto& source = sliceBuffers[(size_t) sliceBufferIndex];
    const int sourceLength = source.getNumSamples();

    if (sliceLength <= 0 || exportFormat.channels <= 0 || exportFormat.capacity <= 0 || sourceLength <= 0
        || source.getNumChannels() <= 0)
        return;

    const int start = std::clamp ((int) preRoll, 0, sourceLength - 1);
    const int numSamples = std::clamp (std::min (sourceLength - start, (int) sliceLength), 1, exportFormat.capacity);
    const int numChannels = std::clamp (source.getNumChannels(), 1, (int) exportFormat.channels);

    // Never the newest slot nor the one a reader holds. A slot that was held
    // through a preparation may still be too small; it is passed over.
    const int latest = latestExportSlot.load();
    const int reading = readingExportSlot.load();
    int slot = -1;

    for (int candidate = 0; candidate < (int) exportBuffers.size() && slot < 0; ++candidate)
    {
        const auto& buffer = exportBuffers[(size_t) candidate];

        if (candidate != latest && candidate != reading && buffer.getNumChannels() >= numChannels
            && buffer.getNumSamples() >= numSamples)
            slot = candidate;
    }

    if (slot < 0)
        return;

    // copyFrom leaves a slot that is marked clear untouched when the slice
    // is silent, and clears or fills it otherwise.
    auto& destination = exportBuffers[(size_t) slot];

    for (int channel = 0; channel < numChannels; ++channel)
        destination.copyFrom (channel, 0, source, channel, start, numSamples);

    exportSlots[(size_t) slot] = { numChannels, numSamples, exportFormat.sampleRate, exportSequence.fetch_add (1) + 1 };
    latestExportSlot.store (slot);
}

int StutterEngine::claimLatestSlice() noexcept
{
    // The second look makes sure the slot was not reused between the first
    // look and the claim; after that the publisher keeps away from it.
    for (int attempt = 0; attempt < 4; ++attempt)
    {
        const int slot = latestExportSlot.load();

        if (slot < 0)
            return -1;

        readingExportSlot.store (slot);

        if (latestExportSlot.load() == slot)
            return slot;

        readingExportSlot.store (-1);
    }

    return -1;
}

void StutterEngine::releaseSlice() noexcept { readingExportSlot.store (-1); }

bool StutterEngine::copyLatestSlice (juce::AudioBuffer<float>& destination, ExportSlotHeader& header)
{
    const int slot = claimLatestSlice();

    if (slot < 0)
        return false;

    header = exportSlots[(size_t) slot];
    const auto& source = exportBuffers[(size_t) slot];
    const bool valid = header.channels >= 1 && header.samples >= 1 && header.channels <= source.getNumChannels()
                       && header.samples <= source.getNumSamples();

    if (valid)
    {
        destination.setSize (header.channels, header.samples, false, false, true);

        for (int channel = 0; channel < header.channels; ++channel)
        {
            if (source.hasBeenCleared())
                juce::FloatVectorOperations::clear (destination.getWritePointer (channel), header.samples);
            else
                juce::FloatVectorOperations::copy (destination.getWritePointer (channel),
                                                   source.getReadPointer (channel), header.samples);
        }
    }

    releaseSlice();
    return valid;
}

} // namespace ovrex

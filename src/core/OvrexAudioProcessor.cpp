#include "core/OvrexAudioProcessor.h"

#include "editor/OvrexAudioProcessorEditor.h"

#include "core/ParameterManager.h"
#include "core/WidestSavedState.h"
#include "engine/EngineMath.h"
#include "engine/RampCompat.h"
#include "engine/SimdPath.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ovrex
{

namespace
{
    // Levels in dB become gains; -100 dB or less (or NaN) is silence.
    float decibelsToGain (float dB) noexcept
    {
        return dB > -100.0f ? std::pow (10.0f, dB * 0.05f) : 0.0f;
    }

    constexpr double inputRampSeconds = 0.02;
    constexpr float meterDecay = 0.86f;

    // Transport tracking: a position further than a 32nd note from where the
    // previous block led is a jump (unless it is a loop wrap).
    constexpr double jumpTolerancePpq = 0.125;
    constexpr double wrapFadeSeconds = 0.002;

    // The first word of a state blob (JUCE's binary XML), the bytes 56 43 32 21.
    constexpr juce::uint32 stateMagic = 0x21324356;
    constexpr int stateHeaderSize = 8;

    // Rounds halves away from zero.
    double roundHalfAway (double value) noexcept { return std::round (value); }

    // XML allows an attribute once per element, but JUCE's parser keeps
    // repeats; the state tree would then read the first and save the last,
    // so a parameter could be loaded from one entry and saved under another.
    // Keeps the first of each name.
    void keepFirstOfRepeatedAttributes (juce::XmlElement& element)
    {
        juce::StringPairArray kept;
        juce::StringArray order;
        for (int i = 0; i < element.getNumAttributes(); ++i)
        {
            const auto name = element.getAttributeName (i);
            if (! order.contains (name))
            {
                order.add (name);
                kept.set (name, element.getAttributeValue (i));
            }
        }

        if (order.size() != element.getNumAttributes())
        {
            element.removeAllAttributes();
            for (const auto& name : order)
                element.setAttribute (name, kept[name]);
        }

        for (auto* child : element.getChildIterator())
            keepFirstOfRepeatedAttributes (*child);
    }

    float smoothstep (float t) noexcept { return t * t * (3.0f - 2.0f * t); }

    // The first and the last of n samples are 1 and 0 (n >= 2), or the one
    // sample becomes 0 (n = 1).
    void fadeOut (juce::AudioBuffer<float>& buffer, int end, int n) noexcept
    {
        for (int i = 0; i < n; ++i)
        {
            const float gain = n > 1 ? 1.0f - smoothstep ((float) i / (float) (n - 1)) : 0.0f;
            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                buffer.getWritePointer (ch)[end - n + i] *= gain;
        }
    }

    // The first of n samples becomes 0, the last keeps its level; one
    // sample alone is left as it is.
    void fadeIn (juce::AudioBuffer<float>& buffer, int start, int n) noexcept
    {
        if (n < 2)
            return;

        for (int i = 0; i < n; ++i)
        {
            const float gain = smoothstep ((float) i / (float) (n - 1));
            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                buffer.getWritePointer (ch)[start + i] *= gain;
        }
    }

    float blockPeak (const juce::AudioBuffer<float>& buffer) noexcept
    {
        if (buffer.hasBeenCleared())
            return 0.0f;

        // The samples are finite (the input is cleaned, the output
        // knee-limited), so the maximum of the channels' peaks is the value
        // the per-channel magnitudes gave.
        float peak = 0.0f;

        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            peak = std::max (peak, peakOf (buffer.getReadPointer (ch), buffer.getNumSamples()));

        return peak;
    }

    // A host can hand over NaN or infinity; once inside the ring, the slices,
    // the filter or the delay lines it would poison them for good. Such
    // samples enter as silence. One pass per channel multiplies by the input
    // trim (when trim is set), silences what is not finite and measures the
    // peak of what is left: every sample goes through the same operations as
    // in three separate passes, and the peak of finite magnitudes is the
    // same in any order, so the lanes of every channel are combined once at
    // the end.
    template <bool trim>
    float trimCleanAndMeasure (float* const* channels, int numChannels, int numSamples, float gain) noexcept
    {
        float peak = 0.0f;
        int vectorEnd = 0;

       #if OVREX_USE_SSE2()
        vectorEnd = numSamples & ~3;
        const __m128 gains = _mm_set1_ps (gain);
        const __m128 magnitudeMask = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
        const __m128 largest = _mm_set1_ps (std::numeric_limits<float>::max());
        __m128 lanes = _mm_setzero_ps();

        for (int ch = 0; ch < numChannels; ++ch)
        {
            float* const samples = channels[ch];

            for (int i = 0; i < vectorEnd; i += 4)
            {
                __m128 x = _mm_loadu_ps (samples + i);

                if constexpr (trim)
                    x = _mm_mul_ps (x, gains);

                const __m128 magnitude = _mm_and_ps (x, magnitudeMask);
                const __m128 finite = _mm_cmple_ps (magnitude, largest); // false for NaN
                _mm_storeu_ps (samples + i, _mm_and_ps (x, finite));     // x, or +0
                lanes = _mm_max_ps (_mm_and_ps (magnitude, finite), lanes);
            }
        }

        alignas (16) float lane[4];
        _mm_store_ps (lane, lanes);

        for (float value : lane)
            peak = std::max (peak, value);
       #endif

        for (int ch = 0; ch < numChannels; ++ch)
        {
            float* const samples = channels[ch];

            for (int i = vectorEnd; i < numSamples; ++i)
            {
                float x = samples[i];

                if constexpr (trim)
                    x *= gain;

                x = std::abs (x) <= std::numeric_limits<float>::max() ? x : 0.0f;
                samples[i] = x;
                peak = std::max (peak, std::abs (x));
            }
        }

        return peak;
    }

    // A block holding NaN or infinity has no level to show; taking it would
    // leave the meter stuck there, since it only decays.
    void decayMeter (std::atomic<float>& meter, float peak) noexcept
    {
        if (! std::isfinite (peak))
            peak = 0.0f;

        const float decayed = meter.load (std::memory_order_relaxed) * meterDecay;
        meter.store (std::max (decayed, peak), std::memory_order_relaxed);
    }

    // Auto Stutter: the highest rate index (1/64), and the level above which
    // a sample in any channel counts as signal.
    constexpr int maxRateIndex = 5;
    constexpr float onsetThreshold = 1.0e-5f;

    // The bar that a position lies in, counted from the timeline's start.
    // Bounded so that no finite position can overflow the count.
    int64_t barIndexAt (double ppq, double barBeats) noexcept
    {
        constexpr double limit = 9.0e15;
        return (int64_t) std::clamp (std::floor (ppq / barBeats), -limit, limit);
    }

    bool isSignal (const juce::AudioBuffer<float>& buffer, int index) noexcept
    {
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            if (std::abs (buffer.getReadPointer (ch)[index]) > onsetThreshold)
                return true;
        return false;
    }

    // The first and last sample (relative to start) at which any channel
    // holds signal, both -1 when there is none.
    struct SignalSpan
    {
        int first = -1;
        int last = -1;
    };

    SignalSpan findSignal (const juce::AudioBuffer<float>& buffer, int start, int length) noexcept
    {
        SignalSpan span;

        for (int i = 0; i < length && span.first < 0; ++i)
            if (isSignal (buffer, start + i))
                span.first = i;

        for (int i = length - 1; i >= span.first && span.first >= 0; --i)
        {
            if (isSignal (buffer, start + i))
            {
                span.last = i;
                break;
            }
        }

        return span;
    }
} // namespace

OvrexAudioProcessor::OvrexAudioProcessor()
    : juce::AudioProcessor (stereoBuses()),
      parameterState (*this, nullptr, "OvrexState", ParameterManager::createLayout()),
      presetManager (parameterState, defaultUserPresetFolder()),
      autoStutterTimingMode (parameterState),
      blockSnapshots (parameterState, followParameterValues)
{
    for (int target = 0; target < followTargetCount; ++target)
        for (int column = 0; column < followColumnCount; ++column)
            followParameterValues[(size_t) target][(size_t) column] =
                parameterState.getRawParameterValue (followParameterIds[target][column]);

    inputValue = parameterState.getRawParameterValue ("input");

    setDefaultRootProperties();
    presetManager.mayKeepState = [this] (const juce::ValueTree& state) { return readsBackWhenSaved (state); };
}

OvrexAudioProcessor::~OvrexAudioProcessor() = default;

juce::AudioProcessor::BusesProperties OvrexAudioProcessor::stereoBuses()
{
    return BusesProperties()
        .withInput ("Input", juce::AudioChannelSet::stereo(), true)
        .withOutput ("Output", juce::AudioChannelSet::stereo(), true);
}

juce::File OvrexAudioProcessor::defaultUserPresetFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Talvane")
        .getChildFile ("Ovrex")
        .getChildFile ("Presets");
}

void OvrexAudioProcessor::setDefaultRootProperties()
{
    auto& root = parameterState.state;
    root.setProperty ("editorWidth", 950, nullptr);
    root.setProperty ("editorHeight", 630, nullptr);
    root.setProperty ("editorSizeVersion", 2, nullptr);
    root.setProperty ("selectedPreset", -1, nullptr);
    root.setProperty ("selectedUserPreset", juce::String(), nullptr);
    root.setProperty ("favouritePresets", juce::String(), nullptr);
    root.setProperty ("favouritePresetOrder", juce::String(), nullptr);
}

const juce::String OvrexAudioProcessor::getName() const { return "Ovrex"; }

float OvrexAudioProcessor::inputTargetGain() const noexcept
{
    return inputGainCache.get (inputValue != nullptr ? inputValue->load (std::memory_order_relaxed) : 0.0f,
                               decibelsToGain);
}

void OvrexAudioProcessor::prepareToPlay (double sampleRate, int)
{
    stutterEngine.prepare (sampleRate, getTotalNumInputChannels());

    inputGain.reset ((int) std::floor (inputRampSeconds * sampleRate));
    inputGain.setCurrentAndTargetValue (inputTargetGain());

    meteringData.sliceAvailable.store (false, std::memory_order_relaxed);
    meteringData.clearFollowDisplay();

    hasPreviousBlock = false;
    lastBlockSize = 0;

    autoStutterActive = false;
    autoStutterBar = -1;
    autoStutterSteps = 0;
    silentSamples = 0;
    beatAccumulator = 0.0;
    gridSyncLatched = true;
    autoStutterDisplayIndex.store (-1, std::memory_order_relaxed);
}

void OvrexAudioProcessor::releaseResources()
{
    stutterEngine.reset();
    meteringData.clearFollowDisplay();
    autoStutterDisplayIndex.store (-1, std::memory_order_relaxed);
}

void OvrexAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const int numSamples = buffer.getNumSamples();

    for (int ch = getTotalNumInputChannels(); ch < getTotalNumOutputChannels(); ++ch)
        buffer.clear (ch, 0, numSamples);

    const float inputPeak = trimInput (buffer);

    auto transport = BlockSnapshots::makeTransport (getPlayHead(), lastBpm, lastPpq);
    trackTransport (transport, numSamples);

    if (blockSnapshots.update (blockSettings, blockConfig, autoStutterTimingMode.getMode()))
        ++settingsVersion;

    const auto& settings = blockSettings;
    const auto& config = blockConfig;

    numLastBlockParts = 0;
    numLastEngineCalls = 0;
    float outputPeak = -1.0f;

    // A transport that does not play neither wraps its loop nor lets Auto
    // Stutter run: the whole block goes to the engine in one call, which may
    // have measured its output as it rendered it.
    if (! transport.playing)
    {
        recordPart (buffer, settings, transport, config);
        renderWithoutAutoStutter (buffer, settings, transport);
        outputPeak = stutterEngine.getMeasuredOutputPeak();
    }
    else if (! processAcrossLoopWrap (buffer, settings, transport, config))
    {
        processPart (buffer, settings, transport, config);
    }

    decayMeter (meteringData.inPeak, inputPeak);
    decayMeter (meteringData.outPeak, outputPeak >= 0.0f ? outputPeak : blockPeak (buffer));
}

float OvrexAudioProcessor::trimInput (juce::AudioBuffer<float>& buffer) noexcept
{
    // A target within float tolerance of the present one leaves the ramp be.
    setRampTarget (inputGain, inputTargetGain());

    const int numChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();
    auto* const* channels = buffer.getArrayOfWritePointers();

    // A settled gain is one multiply per sample, done a vector at a time
    // with the cleaning and the peak. Multiplied even by 1: with denormals
    // flushed, that is what turns a denormal input into silence.
    if (! inputGain.isSmoothing())
        return trimCleanAndMeasure<true> (channels, numChannels, numSamples, inputGain.getTargetValue());

    for (int i = 0; i < numSamples; ++i)
    {
        const float gain = inputGain.getNextValue();
        for (int ch = 0; ch < numChannels; ++ch)
            channels[ch][i] *= gain;
    }

    return trimCleanAndMeasure<false> (channels, numChannels, numSamples, 1.0f);
}

void OvrexAudioProcessor::trackTransport (TransportSnapshot& t, int numSamples) noexcept
{
    t.loopWrapped = false;
    t.jumped = false;

    if (hasPreviousBlock)
    {
        // How far the previous block moved the position.
        const int previousSamples = lastBlockSize > 0 ? lastBlockSize : numSamples;
        const double advance = wasPlaying ? previousSamples * lastBpm / (std::max (getSampleRate(), 1.0) * 60.0) : 0.0;
        const double expected = lastPpq + advance;
        const double distance = std::abs (t.ppq - expected);

        if (t.playing && wasPlaying && t.looping && t.ppq < lastPpq)
        {
            if (t.loopValid)
            {
                const double wrappedExpected =
                    expected >= t.loopEndPpq
                        ? t.loopStartPpq + std::fmod (expected - t.loopEndPpq, t.loopEndPpq - t.loopStartPpq)
                        : expected;
                t.loopWrapped = std::abs (t.ppq - wrappedExpected) <= std::max (2.0 * advance, jumpTolerancePpq);
            }
            else
            {
                // Without loop points, any step back while looping is a wrap.
                t.loopWrapped = true;
            }
        }

        t.jumped = t.playing != wasPlaying || (t.playing && distance > jumpTolerancePpq && ! t.loopWrapped);
    }

    lastPpq = t.ppq;
    lastBpm = t.bpm;
    lastBlockSize = numSamples;
    wasPlaying = t.playing;
    hasPreviousBlock = true;
}

bool OvrexAudioProcessor::processAcrossLoopWrap (juce::AudioBuffer<float>& buffer, const StutterSettings& settings,
                                                 const TransportSnapshot& transport,
                                                 const AutoStutterConfig& config) noexcept
{
    const int numSamples = buffer.getNumSamples();

    const bool qualifies = transport.hasPosition && transport.playing && transport.looping && numSamples >= 2
                           && transport.loopValid && transport.bpm > 0.0 && transport.loopStartPpq <= transport.ppq
                           && transport.ppq < transport.loopEndPpq;
    if (! qualifies)
        return false;

    const double rate = std::max (getSampleRate(), 1.0);
    const double samplesToLoopEnd = roundHalfAway ((transport.loopEndPpq - transport.ppq) * rate * 60.0 / transport.bpm);

    if (! (samplesToLoopEnd > 0.0 && samplesToLoopEnd < numSamples))
        return false;

    const int cut = (int) samplesToLoopEnd;
    const int secondLength = numSamples - cut;
    const int fadeLength = (int) roundHalfAway (wrapFadeSeconds * rate);
    auto* const* channels = buffer.getArrayOfWritePointers();
    const int numChannels = buffer.getNumChannels();

    // The first piece runs up to the loop end and fades out into the wrap.
    juce::AudioBuffer<float> firstPiece (channels, numChannels, 0, cut);
    auto firstTransport = transport;
    firstTransport.loopWrapped = false;
    firstTransport.wrapFaded = false;
    processPart (firstPiece, settings, firstTransport, config);
    fadeOut (buffer, cut, juce::jlimit (1, cut, fadeLength));

    // The second piece starts at the loop start plus whatever the first
    // overshot the loop end by, and fades in, so the engine need not declick
    // the wrap itself.
    juce::AudioBuffer<float> secondPiece (channels, numChannels, cut, secondLength);
    auto secondTransport = transport;
    secondTransport.ppq = transport.loopStartPpq
                          + std::max (0.0, transport.ppq + transport.bpm * cut / (rate * 60.0) - transport.loopEndPpq);
    secondTransport.loopWrapped = true;
    secondTransport.wrapFaded = true;
    secondTransport.jumped = false;
    secondTransport.barStartValid = false; // the host's bar start belongs to the position before the wrap
    processPart (secondPiece, settings, secondTransport, config);
    fadeIn (buffer, cut, juce::jlimit (1, secondLength, fadeLength));

    // The next block follows on from the second piece.
    lastPpq = secondTransport.ppq;
    lastBlockSize = secondLength;
    return true;
}

void OvrexAudioProcessor::processPart (juce::AudioBuffer<float>& part, const StutterSettings& settings,
                                       const TransportSnapshot& transport, const AutoStutterConfig& config) noexcept
{
    recordPart (part, settings, transport, config);
    processWithAutoStutter (part, settings, transport, config);
}

void OvrexAudioProcessor::recordPart (const juce::AudioBuffer<float>& part, const StutterSettings& settings,
                                      const TransportSnapshot& transport, const AutoStutterConfig& config) noexcept
{
    if (numLastBlockParts < (int) lastBlockParts.size())
    {
        // A record already holding this version of the settings keeps it.
        auto& version = lastBlockPartVersions[(size_t) numLastBlockParts];
        auto& record = lastBlockParts[(size_t) numLastBlockParts++];
        record.numSamples = part.getNumSamples();
        record.transport = transport;

        if (version != settingsVersion)
        {
            record.settings = settings;
            record.config = config;
            version = settingsVersion;
        }
    }
}

bool OvrexAudioProcessor::autoStutterCanRun (const AutoStutterConfig& config, const TransportSnapshot& transport,
                                             double sampleRate) noexcept
{
    return config.enabled && transport.hasPosition && transport.ppqValid && transport.playing
           && std::isfinite (transport.ppq) && std::isfinite (transport.bpm) && transport.bpm > 0.0 && sampleRate > 0.0;
}

OvrexAudioProcessor::BarPosition OvrexAudioProcessor::barPositionOf (const TransportSnapshot& transport,
                                                                     const BarGrid& grid) noexcept
{
    BarPosition bar;
    bar.index = barIndexAt (transport.ppq + grid.h, grid.barBeats);
    bar.start = (double) bar.index * grid.barBeats;

    // The host's own bar start wins while it names the current bar.
    const double hostStart = transport.barStartPpq;
    const bool hostNamesThisBar =
        hostStart - grid.h <= transport.ppq && transport.ppq < hostStart + grid.barBeats + grid.h;

    if (transport.barStartValid && hostNamesThisBar)
    {
        bar.start = hostStart;
        bar.index = barIndexAt (hostStart + grid.h, grid.barBeats);
    }

    return bar;
}

void OvrexAudioProcessor::clearAutoStutterRun() noexcept
{
    autoStutterActive = false;
    autoStutterBar = -1;
    autoStutterSteps = 0;
    silentSamples = 0;
    beatAccumulator = 0.0;
}

void OvrexAudioProcessor::stopAutoStutterRun() noexcept
{
    autoStutterActive = false;
    autoStutterBar = -1;
    autoStutterSteps = 0;
    beatAccumulator = 0.0;
    autoStutterDisplayIndex.store (-1, std::memory_order_relaxed);
}

void OvrexAudioProcessor::takeAutoStutterStep (int64_t k, const AutoStutterConfig& config) noexcept
{
    const int from = std::clamp ((int) config.from, 0, maxRateIndex);
    const int to = std::clamp ((int) config.to, 0, maxRateIndex);
    const int distance = std::abs (to - from);
    const bool andBack = config.movement == 1;

    const int period = andBack ? (distance == 0 ? 1 : 2 * distance) : distance + 1;
    const int r = (int) (k % period);
    const int stepOffset = andBack && r > distance ? period - r : r;

    using Tempo = TempoDivisionCalculator;
    autoStutterRate = static_cast<Tempo::Rate> (from <= to ? from + stepOffset : from - stepOffset);
    autoStutterModeOffset = config.triplet ? Tempo::tripletMode : (config.dotted ? Tempo::dottedMode : Tempo::straightMode);
}

void OvrexAudioProcessor::decideAutoStutterStep (const AutoStutterConfig& config, int64_t barIndex, bool onBarLine,
                                                 bool hasOnset, bool wrappedFree, bool resumed) noexcept
{
    // A loop wrap inside a free run moves its bar without a step, unless the
    // pass starts on a bar line, where a changed grid-sync setting applies.
    if (wrappedFree && autoStutterActive && ! onBarLine)
    {
        autoStutterBar = barIndex;
        return;
    }

    if (autoStutterActive)
    {
        if (barIndex == autoStutterBar && ! wrappedFree)
            return;

        if (gridSyncLatched == config.gridSync)
        {
            autoStutterBar = barIndex;
            if (gridSyncLatched)
                takeAutoStutterStep (std::max (barIndex, (int64_t) 0), config);
            return;
        }

        // Grid sync was switched: the run starts over in the new movement,
        // or, turned free in silence, waits for the next onset.
        autoStutterSteps = 0;
        beatAccumulator = 0.0;
        gridSyncLatched = config.gridSync;

        if (hasOnset || config.gridSync)
        {
            autoStutterBar = barIndex;
            takeAutoStutterStep (config.gridSync ? std::max (barIndex, (int64_t) 0) : 0, config);
        }
        else
        {
            autoStutterActive = false;
            autoStutterBar = -1;
            autoStutterDisplayIndex.store (-1, std::memory_order_relaxed);
        }
        return;
    }

    // A free run waits for its first onset; a grid run arms at once.
    if (! hasOnset && ! config.gridSync)
        return;

    autoStutterActive = true;
    autoStutterBar = barIndex;
    autoStutterSteps = 0;
    beatAccumulator = 0.0;

    // A run restarted by a locate mid-bar keeps its movement until a bar line.
    if (onBarLine || ! resumed)
        gridSyncLatched = config.gridSync;

    takeAutoStutterStep (gridSyncLatched ? std::max (barIndex, (int64_t) 0) : 0, config);
}

bool OvrexAudioProcessor::engineMayResetAfterSilence (const StutterSettings& settings) const noexcept
{
    return settings.power && ! settings.freeze && engineCaptureCount() > 0;
}

void OvrexAudioProcessor::processWithAutoStutter (juce::AudioBuffer<float>& buffer, const StutterSettings& settings,
                                                  const TransportSnapshot& transport,
                                                  const AutoStutterConfig& config) noexcept
{
    const double sampleRate = getSampleRate();

    if (! autoStutterCanRun (config, transport, sampleRate))
    {
        renderWithoutAutoStutter (buffer, settings, transport);
        return;
    }

    // A jump restarts any run, a loop wrap any but a free one. A grid run
    // keeps showing its step until it is armed again.
    const bool wasActive = autoStutterActive;
    const bool wasGrid = gridSyncLatched;
    const bool restart = transport.jumped || (transport.loopWrapped && (! wasActive || wasGrid));

    if (restart)
    {
        clearAutoStutterRun();
        if (! (wasActive && wasGrid))
            autoStutterDisplayIndex.store (-1, std::memory_order_relaxed);
    }

    const bool resumed = wasActive && restart;
    bool wrappedFree = transport.loopWrapped && wasActive && ! wasGrid;

    BarGrid grid;
    grid.barBeats = std::max (transport.timeSigNumerator, 1) * 4.0 / std::max (transport.timeSigDenominator, 1);
    grid.q = transport.bpm / (sampleRate * 60.0);
    grid.h = 0.5 * grid.q;
    grid.barSamples = std::max (std::llround (grid.barBeats / grid.q), 1LL);

    auto bar = barPositionOf (transport, grid);

    const int numSamples = buffer.getNumSamples();
    if (numSamples == 0)
        return;

    auto* const* channels = buffer.getArrayOfWritePointers();
    const int numChannels = buffer.getNumChannels();
    auto segmentTransport = transport;
    bool resetSinceOnset = false; // the engine is reset at most once per onset
    int offset = 0;

    while (offset < numSamples)
    {
        const int remaining = numSamples - offset;
        const double position = transport.ppq + offset * grid.q;
        const bool onBarLine = std::abs (position - bar.start) <= grid.h;

        // Cut at the next bar line, or where the next free step falls due.
        const long long toBar = std::llround ((bar.start + grid.barBeats - position) / grid.q);
        int length = toBar > 0 && toBar < remaining ? (int) toBar : remaining;

        if (autoStutterActive && ! gridSyncLatched && beatAccumulator < grid.barBeats - grid.h)
        {
            const long long toStep = std::llround ((grid.barBeats - beatAccumulator) / grid.q);
            if (toStep > 0 && toStep < length)
                length = (int) toStep;
        }

        // Signal inside the segment: an onset may start a run or a step, so
        // the segment ends just before it.
        const auto signal = findSignal (buffer, offset, length);
        int onset = signal.first;

        if (signal.first > 0)
        {
            const bool barOfSilence = silentSamples + signal.first >= grid.barSamples;

            if (! resetSinceOnset && barOfSilence && engineMayResetAfterSilence (settings))
            {
                resetEngineAfterSilence();
                resetSinceOnset = true;
            }

            const bool freeRun = autoStutterActive && ! gridSyncLatched;
            const bool stepDue = freeRun && beatAccumulator >= grid.barBeats - grid.h;

            if (! autoStutterActive || stepDue || (freeRun && barOfSilence))
            {
                length = signal.first;
                onset = -1;
            }
        }

        // Silence count. Signal after a bar of silence starts a free run over.
        bool afterSilence = false;

        if (onset >= 0)
        {
            afterSilence = silentSamples + onset >= grid.barSamples;
            if (autoStutterActive && ! gridSyncLatched && afterSilence)
                stopAutoStutterRun();
            silentSamples = length - 1 - signal.last;
        }
        else
        {
            silentSamples = std::min (silentSamples + length, grid.barSamples);
        }

        decideAutoStutterStep (config, bar.index, onBarLine, onset >= 0, wrappedFree, resumed);

        if (autoStutterActive && ! gridSyncLatched && onset >= 0 && beatAccumulator >= grid.barBeats - grid.h)
        {
            ++autoStutterSteps;
            beatAccumulator -= grid.barBeats;
            takeAutoStutterStep (autoStutterSteps, config);
        }

        // While a run plays, its step replaces the rate and timing parameters.
        StutterSettings stepSettings;
        const StutterSettings* segmentSettings = &settings;

        if (autoStutterActive)
        {
            stepSettings = settings;
            stepSettings.rate = autoStutterRate;
            stepSettings.mode = autoStutterModeOffset;
            segmentSettings = &stepSettings;
            autoStutterDisplayIndex.store (autoStutterRate + 6 * autoStutterModeOffset, std::memory_order_relaxed);
        }

        if (afterSilence && ! resetSinceOnset && engineMayResetAfterSilence (settings))
        {
            resetEngineAfterSilence();
            resetSinceOnset = true;
        }

        juce::AudioBuffer<float> segment (channels, numChannels, offset, length);
        renderSegment (segment, *segmentSettings, segmentSettings == &settings ? settingsVersion : 0, segmentTransport);

        if (onset >= 0)
            resetSinceOnset = false;

        // A free run counts beats towards its next step, waiting at one bar
        // while the input is silent.
        if (autoStutterActive && ! gridSyncLatched)
        {
            beatAccumulator += length * grid.q;
            if (onset < 0)
                beatAccumulator = std::min (beatAccumulator, grid.barBeats);
        }

        offset += length;

        if (length == toBar && offset < numSamples)
        {
            ++bar.index;
            bar.start += grid.barBeats;
        }

        // Later segments continue the block: only its first can start with a
        // host event or carry the host's bar start.
        segmentTransport.ppq = transport.ppq + offset * grid.q;
        segmentTransport.jumped = false;
        segmentTransport.loopWrapped = false;
        segmentTransport.wrapFaded = false;
        segmentTransport.barStartValid = false;
        wrappedFree = false;
    }
}

void OvrexAudioProcessor::renderWithoutAutoStutter (juce::AudioBuffer<float>& buffer, const StutterSettings& settings,
                                                    const TransportSnapshot& transport) noexcept
{
    clearAutoStutterRun();
    autoStutterDisplayIndex.store (-1, std::memory_order_relaxed);
    renderSegment (buffer, settings, settingsVersion, transport);
}

OvrexAudioProcessor::EngineCall* OvrexAudioProcessor::nextEngineCallRecord() noexcept
{
    const int index = numLastEngineCalls++;
    return index < maxRecordedEngineCalls ? &lastEngineCalls[(size_t) index] : nullptr;
}

void OvrexAudioProcessor::renderSegment (juce::AudioBuffer<float>& segment, const StutterSettings& settings,
                                         uint64_t version, const TransportSnapshot& transport) noexcept
{
    if (auto* record = nextEngineCallRecord())
    {
        record->isReset = false;
        record->firstSample = segment.getNumChannels() > 0 ? segment.getReadPointer (0) : nullptr;
        record->numSamples = segment.getNumSamples();
        record->rate = settings.rate;
        record->mode = settings.mode;
        record->transport = transport;
    }

    stutterEngine.process (segment, settings, transport, meteringData, version);
}

void OvrexAudioProcessor::resetEngineAfterSilence() noexcept
{
    if (auto* record = nextEngineCallRecord())
    {
        *record = EngineCall();
        record->isReset = true;
    }

    stutterEngine.resetKeepingAudio();
}

int OvrexAudioProcessor::engineCaptureCount() const noexcept { return stutterEngine.getCaptureCount(); }

double OvrexAudioProcessor::getTailLengthSeconds() const { return 0.05; }
bool OvrexAudioProcessor::acceptsMidi() const { return false; }
bool OvrexAudioProcessor::producesMidi() const { return false; }
bool OvrexAudioProcessor::isMidiEffect() const { return false; }

juce::AudioProcessorEditor* OvrexAudioProcessor::createEditor()
{
    return new OvrexAudioProcessorEditor (*this);
}

bool OvrexAudioProcessor::hasEditor() const { return true; }
int OvrexAudioProcessor::getNumPrograms() { return 1; }
int OvrexAudioProcessor::getCurrentProgram() { return 0; }
void OvrexAudioProcessor::setCurrentProgram (int) {}
const juce::String OvrexAudioProcessor::getProgramName (int) { return {}; }
void OvrexAudioProcessor::changeProgramName (int, const juce::String&) {}

juce::ValueTree OvrexAudioProcessor::savedFormOf (const juce::ValueTree& state) const
{
    // A copy: saving never changes the live tree.
    auto saved = state.createCopy();
    ParameterManager::removeRetiredEffectState (saved);
    AutoStutterTimingMode::normaliseState (saved, autoStutterTimingMode.getMode());
    return saved;
}

void OvrexAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const auto state = savedFormOf (parameterState.copyState());

    if (! state.isValid())
        return;

    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

bool OvrexAudioProcessor::readsBackWhenSaved (const juce::ValueTree& state) const
{
    const auto xml = WidestSavedState::of (savedFormOf (state)).createXml();

    if (xml == nullptr)
        return false;

    juce::MemoryBlock saved;
    copyXmlToBinary (*xml, saved);
    return saved.getSize() <= (size_t) maxStateBytes && readStateTree (saved.getData(), (int) saved.getSize()).isValid();
}

juce::ValueTree OvrexAudioProcessor::readStateTree (const void* data, int sizeInBytes) const
{
    if (data == nullptr || sizeInBytes < stateHeaderSize + 1 || sizeInBytes > maxStateBytes)
        return {};

    const auto* bytes = static_cast<const char*> (data);
    if (juce::ByteOrder::littleEndianInt (bytes) != stateMagic)
        return {};

    const auto declaredLength = (juce::int32) juce::ByteOrder::littleEndianInt (bytes + 4);
    if (declaredLength <= 0)
        return {};

    // A length beyond the data is cut to the data. The text is copied with a
    // terminator of its own, so that decoding a UTF-8 sequence cut off at the
    // end cannot read past the caller's data.
    const auto textLength = (size_t) std::min (declaredLength, (juce::int32) (sizeInBytes - stateHeaderSize));
    juce::MemoryBlock text (textLength + 1, true);
    text.copyFrom (bytes + stateHeaderSize, 0, textLength);

    // Bytes that are not UTF-8 are not one of our states; JUCE's UTF-8
    // decoding must never see them (it can write past its own buffer).
    const auto* utf8 = static_cast<const char*> (text.getData());
    if (! juce::CharPointer_UTF8::isValidString (utf8, (int) textLength))
        return {};

    const auto xml = GuardedXmlReader::parse (juce::String::fromUTF8 (utf8), stateXmlLimits);
    const auto type = parameterState.state.getType();

    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (type.toString()))
        return {};

    // Before the repeats are sorted out, which writes names back.
    ParameterManager::removeWhatATreeCannotWrite (*xml);
    keepFirstOfRepeatedAttributes (*xml);

    // The root takes our own type even when the blob's tag differs in case,
    // or every later save would write the blob's spelling.
    juce::ValueTree state (type);
    state.copyPropertiesAndChildrenFrom (ParameterManager::treeFromXml (*xml), nullptr);
    return state;
}

void OvrexAudioProcessor::keepCurrentValuesOfMissingParameters (juce::ValueTree& state)
{
    // The parameter tree leaves a parameter without a PARAM child at its
    // value only until the next save, which writes the child without a
    // value; the load after that would reset the parameter to its default.
    for (auto* parameter : getParameters())
    {
        auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter);
        if (withId == nullptr || ParameterManager::hasParameterChild (state, withId->paramID))
            continue;

        if (const auto* value = parameterState.getRawParameterValue (withId->paramID))
            ParameterManager::appendParameterChild (state, withId->paramID, value->load());
    }
}

void OvrexAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    auto state = readStateTree (data, sizeInBytes);
    if (! state.isValid())
        return;

    ParameterManager::removeRetiredEffectState (state);
    ParameterManager::initialiseMissingFollowState (state);
    ParameterManager::initialiseMissingAutoMovementState (state);
    ParameterManager::removeDiscontinuedState (state);
    ParameterManager::removeValuesThatAreNotNumbers (state);
    AutoStutterTimingMode::normaliseState (state, TempoDivisionCalculator::tripletMode);

    if (! ParameterManager::hasParameterChild (state, "autoStutterGridSync"))
        ParameterManager::appendParameterChild (state, "autoStutterGridSync", 1.0);

    if (! ParameterManager::hasParameterChild (state, "extendLoop"))
        ParameterManager::appendParameterChild (state, "extendLoop", 0.0);

    keepCurrentValuesOfMissingParameters (state);

    // A state the app would save beyond what the reader takes (one made
    // elsewhere: text that grows when written again, or room left for
    // nothing the app writes) would be lost at the next load.
    if (! readsBackWhenSaved (state))
        return;

    parameterState.replaceState (state);

    auto& live = parameterState.state;
    const int selected = live.getProperty ("selectedPreset", -1);
    if (selected < 0 || selected >= presetManager.getNumPresets())
        live.setProperty ("selectedPreset", -1, nullptr);
}

bool OvrexAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto input = layouts.getMainInputChannelSet();
    const bool monoOrStereo = input == juce::AudioChannelSet::mono() || input == juce::AudioChannelSet::stereo();
    return monoOrStereo && layouts.getMainOutputChannelSet() == input;
}

} // namespace ovrex

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new ovrex::OvrexAudioProcessor();
}

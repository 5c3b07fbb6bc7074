#include "core/OvrexAudioProcessor.h"

#include "core/JuceCompat.h"
#include "core/ParameterManager.h"

#include <cmath>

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

        float peak = 0.0f;
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            peak = std::max (peak, buffer.getMagnitude (ch, 0, buffer.getNumSamples()));
        return peak;
    }

    void decayMeter (std::atomic<float>& meter, float peak) noexcept
    {
        const float decayed = meter.load (std::memory_order_relaxed) * meterDecay;
        meter.store (std::max (decayed, peak), std::memory_order_relaxed);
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
    return decibelsToGain (inputValue != nullptr ? inputValue->load (std::memory_order_relaxed) : 0.0f);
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

    applyInputTrim (buffer);
    const float inputPeak = blockPeak (buffer);

    auto transport = BlockSnapshots::makeTransport (getPlayHead(), lastBpm, lastPpq);
    trackTransport (transport, numSamples);

    const auto settings = blockSnapshots.makeSettings();
    const auto config = blockSnapshots.makeConfig (autoStutterTimingMode.getMode());

    numLastBlockParts = 0;

    if (! processAcrossLoopWrap (buffer, settings, transport, config))
        processPart (buffer, settings, transport, config);

    decayMeter (meteringData.inPeak, inputPeak);
    decayMeter (meteringData.outPeak, blockPeak (buffer));
}

void OvrexAudioProcessor::applyInputTrim (juce::AudioBuffer<float>& buffer) noexcept
{
    // A target within float tolerance of the present one leaves the ramp be.
    setRampTarget (inputGain, inputTargetGain());

    const int numChannels = buffer.getNumChannels();
    auto* const* channels = buffer.getArrayOfWritePointers();

    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        const float gain = inputGain.getNextValue();
        for (int ch = 0; ch < numChannels; ++ch)
            channels[ch][i] *= gain;
    }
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
    const int lengthB = numSamples - cut;
    const int fadeLength = (int) roundHalfAway (wrapFadeSeconds * rate);
    auto* const* channels = buffer.getArrayOfWritePointers();
    const int numChannels = buffer.getNumChannels();

    // Part A runs up to the loop end and fades out into the wrap.
    juce::AudioBuffer<float> partA (channels, numChannels, 0, cut);
    auto transportA = transport;
    transportA.loopWrapped = false;
    transportA.wrapFaded = false;
    processPart (partA, settings, transportA, config);
    fadeOut (buffer, cut, juce::jlimit (1, cut, fadeLength));

    // Part B starts at the loop start plus whatever part A overshot the loop
    // end by, and fades in, so the engine need not declick the wrap itself.
    juce::AudioBuffer<float> partB (channels, numChannels, cut, lengthB);
    auto transportB = transport;
    transportB.ppq = transport.loopStartPpq
                     + std::max (0.0, transport.ppq + transport.bpm * cut / (rate * 60.0) - transport.loopEndPpq);
    transportB.loopWrapped = true;
    transportB.wrapFaded = true;
    transportB.jumped = false;
    transportB.barStartValid = false; // the host's bar start belongs to the position before the wrap
    processPart (partB, settings, transportB, config);
    fadeIn (buffer, cut, juce::jlimit (1, lengthB, fadeLength));

    // The next block follows on from part B.
    lastPpq = transportB.ppq;
    lastBlockSize = lengthB;
    return true;
}

void OvrexAudioProcessor::processPart (juce::AudioBuffer<float>& part, const StutterSettings& settings,
                                       const TransportSnapshot& transport, const AutoStutterConfig& config) noexcept
{
    if (numLastBlockParts < (int) lastBlockParts.size())
    {
        auto& record = lastBlockParts[(size_t) numLastBlockParts++];
        record.numSamples = part.getNumSamples();
        record.settings = settings;
        record.transport = transport;
        record.config = config;
    }

    processWithAutoStutter (part, settings, transport, config);
}

void OvrexAudioProcessor::processWithAutoStutter (juce::AudioBuffer<float>& buffer, const StutterSettings& settings,
                                                  const TransportSnapshot& transport,
                                                  const AutoStutterConfig& config) noexcept
{
    // Until the scheduler runs, every block goes to the engine whole.
    juce::ignoreUnused (config);
    renderSegment (buffer, settings, transport);
}

void OvrexAudioProcessor::renderSegment (juce::AudioBuffer<float>& segment, const StutterSettings& settings,
                                         const TransportSnapshot& transport) noexcept
{
    juce::ignoreUnused (segment, settings, transport);
}

double OvrexAudioProcessor::getTailLengthSeconds() const { return 0.05; }
bool OvrexAudioProcessor::acceptsMidi() const { return false; }
bool OvrexAudioProcessor::producesMidi() const { return false; }
bool OvrexAudioProcessor::isMidiEffect() const { return false; }

juce::AudioProcessorEditor* OvrexAudioProcessor::createEditor()
{
    // Until the custom editor exists, the generic editor shows every parameter.
    return new juce::GenericAudioProcessorEditor (*this);
}

bool OvrexAudioProcessor::hasEditor() const { return true; }
int OvrexAudioProcessor::getNumPrograms() { return 1; }
int OvrexAudioProcessor::getCurrentProgram() { return 0; }
void OvrexAudioProcessor::setCurrentProgram (int) {}
const juce::String OvrexAudioProcessor::getProgramName (int) { return {}; }
void OvrexAudioProcessor::changeProgramName (int, const juce::String&) {}

void OvrexAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // A copy: saving never changes the live tree.
    auto state = parameterState.copyState();
    ParameterManager::removeRetiredEffectState (state);
    AutoStutterTimingMode::normaliseState (state, autoStutterTimingMode.getMode());

    if (! state.isValid())
        return;

    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

juce::ValueTree OvrexAudioProcessor::readStateTree (const void* data, int sizeInBytes) const
{
    if (data == nullptr || sizeInBytes < stateHeaderSize + 1)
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

    const auto xml = juce::parseXML (juce::String::fromUTF8 (static_cast<const char*> (text.getData())));
    const auto type = parameterState.state.getType();

    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (type.toString()))
        return {};

    // The root takes our own type even when the blob's tag differs in case,
    // or every later save would write the blob's spelling.
    juce::ValueTree state (type);
    state.copyPropertiesAndChildrenFrom (juce::ValueTree::fromXml (*xml), nullptr);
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
    AutoStutterTimingMode::normaliseState (state, AutoStutterTimingMode::triplet);

    if (! ParameterManager::hasParameterChild (state, "autoStutterGridSync"))
        ParameterManager::appendParameterChild (state, "autoStutterGridSync", 1.0);

    if (! ParameterManager::hasParameterChild (state, "extendLoop"))
        ParameterManager::appendParameterChild (state, "extendLoop", 0.0);

    keepCurrentValuesOfMissingParameters (state);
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

#include "core/OvrexAudioProcessor.h"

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
      autoStutterTimingMode (parameterState)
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
    const int numChannels = buffer.getNumChannels();

    for (int ch = getTotalNumInputChannels(); ch < getTotalNumOutputChannels(); ++ch)
        buffer.clear (ch, 0, numSamples);

    inputGain.setTargetValue (inputTargetGain());
    for (int i = 0; i < numSamples; ++i)
    {
        const float gain = inputGain.getNextValue();
        for (int ch = 0; ch < numChannels; ++ch)
            buffer.getWritePointer (ch)[i] *= gain;
    }

    const float inputPeak = numChannels > 0 ? blockPeak (buffer) : 0.0f;

    // The engine is not in the signal path yet: the trimmed input passes on.

    const float outputPeak = numChannels > 0 ? blockPeak (buffer) : 0.0f;
    decayMeter (meteringData.inPeak, inputPeak);
    decayMeter (meteringData.outPeak, outputPeak);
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
    if (auto xml = parameterState.copyState().createXml())
        copyXmlToBinary (*xml, destData);
}

void OvrexAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (auto xml = getXmlFromBinary (data, sizeInBytes))
        if (xml->hasTagName (parameterState.state.getType()))
            parameterState.replaceState (juce::ValueTree::fromXml (*xml));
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

#include "editor/CapturedSliceExporter.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace ovrex
{

namespace
{
    constexpr std::array<const char*, 6> divisionTexts { "1/2", "1/4", "1/8", "1/16", "1/32", "1/64" };
    constexpr double shortestFadeSeconds = 0.003;
    constexpr int outputBufferBytes = 32768;

    float rawValue (const juce::AudioProcessorValueTreeState& parameters, const char* id)
    {
        const auto* value = parameters.getRawParameterValue (id);
        return value != nullptr ? value->load() : 0.0f;
    }

    // The temporary directory is shared by every user: write only into a
    // folder that is ours, made readable by us alone, never through a link.
    bool isOurOwnFolder (const juce::File& folder)
    {
        const auto* path = folder.getFullPathName().toRawUTF8();

        if (::mkdir (path, S_IRWXU) != 0 && errno != EEXIST)
            return false;

        struct stat info {};
        return ::lstat (path, &info) == 0 && S_ISDIR (info.st_mode) && info.st_uid == ::geteuid();
    }

    void reverseEveryChannel (juce::AudioBuffer<float>& audio)
    {
        for (int channel = 0; channel < audio.getNumChannels(); ++channel)
        {
            auto* samples = audio.getWritePointer (channel);
            std::reverse (samples, samples + audio.getNumSamples());
        }
    }

    // 0 at the fade's outer end, 1 from its inner end on.
    float raisedCosine (int fromEdge, int length) noexcept
    {
        if (length < 2 || fromEdge >= length)
            return 1.0f;

        return 0.5f - 0.5f * std::cos (juce::MathConstants<float>::pi * (float) fromEdge / (float) (length - 1));
    }
} // namespace

CapturedSliceExporter::Press CapturedSliceExporter::Press::of (const juce::MouseEvent& event) noexcept
{
    return { event.source.getIndex(), event.mouseDownTime.toMilliseconds() };
}

CapturedSliceExporter::Press CapturedSliceExporter::Press::ofDraggingMouse() noexcept
{
    if (auto* source = juce::Desktop::getInstance().getDraggingMouseSource (0))
        return { source->getIndex(), source->getLastMouseDownTime().toMilliseconds() };

    return {};
}

CapturedSliceExporter::CapturedSliceExporter (juce::File temporaryDirectory)
    : readNewestSlot ([] (const StutterEngine& engine) { return engine.newestExportSlot(); }),
      folder (temporaryDirectory.getChildFile (folderName))
{
}

juce::File CapturedSliceExporter::exportSlice (OvrexAudioProcessor& processor)
{
    return exportSlice (processor, Press {});
}

juce::File CapturedSliceExporter::exportSlice (OvrexAudioProcessor& processor, const Press& press)
{
    auto& engine = processor.stutterEngine;
    const int slot = engine.claimLatestSlice ([this, &engine] { return readNewestSlot (engine); });

    if (slot < 0)
        return {};

    if (reusesFileFor (press, engine.exportSlotHeader (slot).sequence))
    {
        engine.releaseSlice();
        return lastFile;
    }

    Copy copy;
    ExportSlotHeader header;
    const bool copied = engine.copyHeldSlice (slot, copy.audio, header);
    engine.releaseSlice();

    if (! copied)
        return {};

    copy.sampleRate = header.sampleRate;
    copy.sequence = header.sequence;

    shape (copy, processor.parameterState);
    const auto file = write (copy, processor.parameterState);

    if (file != juce::File())
    {
        lastPress = press;
        lastSequence = copy.sequence;
        lastFile = file;
    }

    return file;
}

int CapturedSliceExporter::fadeLength (int numSamples, double sampleRate, float fadeMs) noexcept
{
    const auto shortest = (int) std::round (shortestFadeSeconds * sampleRate);
    const auto quarter = numSamples / 4;
    auto length = std::max ((int) std::round (sampleRate * (double) fadeMs / 1000.0), shortest);
    length = length < 2 ? 2 : std::min (length, std::max (quarter, 2));
    return std::min (length, std::max (quarter, 1));
}

void CapturedSliceExporter::applyFades (juce::AudioBuffer<float>& audio, int fadeInLength, int fadeOutLength) noexcept
{
    const int n = audio.getNumSamples();

    for (int channel = 0; channel < audio.getNumChannels(); ++channel)
    {
        auto* samples = audio.getWritePointer (channel);

        for (int i = 0; i < n; ++i)
        {
            const float gain = raisedCosine (i, fadeInLength) * raisedCosine (n - 1 - i, fadeOutLength);
            samples[i] *= juce::jlimit (0.0f, 1.0f, gain);
        }
    }
}

juce::String CapturedSliceExporter::divisionForFileName (float rawRate)
{
    const auto index = juce::jlimit (0, (int) divisionTexts.size() - 1, (int) rawRate);
    return juce::String (divisionTexts[(size_t) index]).replaceCharacter ('/', '-');
}

bool CapturedSliceExporter::reusesFileFor (const Press& press, int64_t sequence) const
{
    return press.isKnown() && press == lastPress && sequence == lastSequence && lastFile.existsAsFile();
}

void CapturedSliceExporter::shape (Copy& copy, const juce::AudioProcessorValueTreeState& parameters)
{
    if (rawValue (parameters, "reverse") >= 0.5f)
        reverseEveryChannel (copy.audio);

    const int n = copy.audio.getNumSamples();
    applyFades (copy.audio, fadeLength (n, copy.sampleRate, rawValue (parameters, "sliceFadeIn")),
                fadeLength (n, copy.sampleRate, rawValue (parameters, "sliceFadeOut")));
}

juce::File CapturedSliceExporter::write (const Copy& copy, const juce::AudioProcessorValueTreeState& parameters) const
{
    if (! isOurOwnFolder (folder))
        return {};

    const auto prefix = "Ovrex_" + divisionForFileName (rawValue (parameters, "rate")) + "_"
                        + juce::String (copy.sequence);
    const auto file = folder.getNonexistentChildFile (prefix, ".wav", false);

    auto stream = std::make_unique<juce::FileOutputStream> (file, outputBufferBytes);

    if (! stream->openedOk())
        return {};

    std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (
        stream.get(), copy.sampleRate, (unsigned int) copy.audio.getNumChannels(), bitsPerSample, {}, 0));

    if (writer == nullptr)
        return {};

    stream.release(); // the writer owns it now

    if (! writer->writeFromAudioSampleBuffer (copy.audio, 0, copy.audio.getNumSamples()))
        return {};

    return file;
}

} // namespace ovrex

/*
 * Writes the newest captured slice to a WAV file for a drag out of the editor. exportSlice claims
 * a slot in the engine, copies its audio and header and releases it before shape and write begin,
 * so the slot is not held during file work. shape reverses and fades the copy; write picks the
 * folder and a free name. The last press, sequence and file are remembered so that repeated events
 * of one press share a file, and a failed press is remembered so that it is reported once.
 */
#include "editor/CapturedSliceExporter.h"

#include "editor/DescriptorOutputStream.h"
#include "editor/PrivateFolder.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace ovrex
{

namespace
{
    constexpr std::array<const char*, 6> divisionTexts { "1/2", "1/4", "1/8", "1/16", "1/32", "1/64" };
    constexpr double shortestFadeSeconds = 0.003;

    // An unknown ID reads as 0: reverse counts as off, a fade takes its shortest length and the
    // file name says 1-2.
    float rawValue (const juce::AudioProcessorValueTreeState& parameters, const char* id)
    {
        const auto* value = parameters.getRawParameterValue (id);
        return value != nullptr ? value->load() : 0.0f;
    }

    juce::String quoted (const juce::File& file)
    {
        return "\"" + file.getFullPathName() + "\"";
    }

    juce::String reason (int errorNumber)
    {
        return std::strerror (errorNumber);
    }

    // Creates the first free name of prefix + ".wav", prefix + "_2.wav", ...
    // and returns its descriptor, or -1 with errno. Anything at a name, a
    // link too, makes it taken.
    int createFirstFreeFile (const PrivateFolder& folder, const juce::String& prefix, juce::String& name)
    {
        for (int number = 1; number < std::numeric_limits<int>::max(); ++number)
        {
            name = prefix + (number == 1 ? juce::String() : "_" + juce::String (number)) + ".wav";
            const int descriptor = folder.createFile (name);

            // Just a taken name leads on to the next number. Another error would not go away with
            // a new name, so it ends the search, with errno left for the caller.
            if (descriptor >= 0 || errno != EEXIST)
                return descriptor;
        }

        errno = EEXIST;
        return -1;
    }

    // Whether the file is as long as its header says: "RIFF" and the length
    // of everything after these eight bytes.
    bool isAsLongAsItsHeaderSays (int descriptor)
    {
        unsigned char header[8] {};
        struct stat info {};

        // pread reads at offset 0 without moving the descriptor's position.
        if (::pread (descriptor, header, sizeof (header), 0) != (ssize_t) sizeof (header)
            || ::fstat (descriptor, &info) != 0 || std::memcmp (header, "RIFF", 4) != 0)
            return false;

        // A file of 1000 bytes must carry 992 in its header. The sum is made in 64 bits so that
        // adding 8 to a large 32-bit length cannot wrap.
        return (int64_t) info.st_size == (int64_t) juce::ByteOrder::littleEndianInt (header + 4) + 8;
    }

    // Writes the audio as a 24-bit WAV file into the descriptor; returns 0,
    // or the errno of the first thing that failed.
    int writeWav (int descriptor, const juce::AudioBuffer<float>& audio, double sampleRate, int bitsPerSample)
    {
        // Declared before the stream and the writer, so it outlives both; the stream reports its
        // failures here.
        int error = 0;
        auto stream = std::make_unique<DescriptorOutputStream> (descriptor, error);
        std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (
            stream.get(), sampleRate, (unsigned int) audio.getNumChannels(), bitsPerSample, {}, 0));

        // On failure createWriterFor leaves the stream to its caller, so the unique_ptr still
        // deletes it.
        if (writer == nullptr)
            return EINVAL;

        stream.release(); // the writer owns it now

        // An errno already noted by the stream is more exact and is kept; EIO stands in when there
        // is none.
        if (! writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()) && error == 0)
            error = EIO;

        writer.reset(); // writes the final header

        // Has to wait until the writer is gone, because the header gets its final length then.
        if (error == 0 && ! isAsLongAsItsHeaderSays (descriptor))
            error = EIO;

        return error;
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
        // A length below 2 means no fade, which also keeps the division by length - 1 away from
        // zero.
        if (length < 2 || fromEdge >= length)
            return 1.0f;

        // A length of 5 gives about 0, 0.15, 0.5, 0.85 and 1.
        return 0.5f - 0.5f * std::cos (juce::MathConstants<float>::pi * (float) fromEdge / (float) (length - 1));
    }
} // namespace

CapturedSliceExporter::Press CapturedSliceExporter::Press::of (const juce::MouseEvent& event) noexcept
{
    // The time of the press does not change during a drag, so the events of one drag give equal
    // values.
    return { event.source.getIndex(), event.mouseDownTime.toMilliseconds() };
}

CapturedSliceExporter::Press CapturedSliceExporter::Press::ofDraggingMouse() noexcept
{
    if (auto* source = juce::Desktop::getInstance().getDraggingMouseSource (0))
        return { source->getIndex(), source->getLastMouseDownTime().toMilliseconds() };

    return {};
}

CapturedSliceExporter::CapturedSliceExporter (juce::File temporaryDirectory, uid_t userId)
    : readNewestSlot ([] (const StutterEngine& engine) { return engine.newestExportSlot(); }),
      folder (temporaryDirectory.getChildFile (folderName)),
      user (userId)
{
}

juce::File CapturedSliceExporter::systemTemporaryDirectory()
{
    // JUCE takes an empty TMPDIR for the path "", which would put the folder at the root.
    if (juce::SystemStats::getEnvironmentVariable ("TMPDIR", {}).isEmpty())
        return juce::File ("/tmp");

    return juce::File::getSpecialLocation (juce::File::tempDirectory);
}

juce::File CapturedSliceExporter::privateFolder() const
{
    // Lies beside the shared folder with the user ID in its name, so user 501 gets the suffix
    // "-501".
    return folder.getSiblingFile (juce::String (folderName) + "-" + juce::String ((unsigned int) user));
}

juce::Result CapturedSliceExporter::exportSlice (OvrexAudioProcessor& processor, const Press& press,
                                                 juce::File& written)
{
    // Cleared first, so each early return leaves it empty. Success with an empty file means there
    // is nothing to drag, so callers have to look at both.
    written = juce::File();

    // The user has been told; the drag events after it keep quiet.
    if (press.isKnown() && press == failedPress)
        return juce::Result::ok();

    auto& engine = processor.stutterEngine;
    // From a slot of 0 or more on, each path below must call releaseSlice once.
    const int slot = engine.claimLatestSlice ([this, &engine] { return readNewestSlot (engine); });

    if (slot < 0)
        return juce::Result::ok();

    if (reusesFileFor (press, engine.exportSlotHeader (slot).sequence))
    {
        engine.releaseSlice();
        written = lastFile;
        return juce::Result::ok();
    }

    Copy copy;
    ExportSlotHeader header;
    const bool copied = engine.copyHeldSlice (slot, copy.audio, header);
    engine.releaseSlice();

    if (! copied)
        return juce::Result::ok();

    copy.sampleRate = header.sampleRate;
    copy.sequence = header.sequence;

    shape (copy, processor.parameterState);
    const auto result = write (copy, processor.parameterState, written);

    if (result.failed())
    {
        failedPress = press;
        return result;
    }

    lastPress = press;
    lastSequence = copy.sequence;
    lastFile = written;
    return result;
}

// The wanted length, at least 3 ms, is cut to a quarter of the slice, so the two fades cannot
// overlap. At 48000 Hz, 0 ms gives 144 samples and 10 ms gives 480, but a slice of 1000 samples
// allows no more than 250.
int CapturedSliceExporter::fadeLength (int numSamples, double sampleRate, float fadeMs) noexcept
{
    const auto shortest = (int) std::round (shortestFadeSeconds * sampleRate);
    const auto quarter = numSamples / 4;
    auto length = std::max ((int) std::round (sampleRate * (double) fadeMs / 1000.0), shortest);
    length = length < 2 ? 2 : std::min (length, std::max (quarter, 2));
    // Below 8 samples the quarter is 0 or 1 and the result is 1, which raisedCosine takes as no
    // fade.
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
            // Both ends count from 0 at their outer sample, so with fade lengths of 2 or more the
            // first and last samples become silent.
            const float gain = raisedCosine (i, fadeInLength) * raisedCosine (n - 1 - i, fadeOutLength);
            samples[i] *= juce::jlimit (0.0f, 1.0f, gain);
        }
    }
}

juce::String CapturedSliceExporter::divisionForFileName (float rawRate)
{
    // A raw rate of 3 gives "1/16" and then "1-16", as a slash would separate folders; a value
    // past the end takes the last entry.
    const auto index = juce::jlimit (0, (int) divisionTexts.size() - 1, (int) rawRate);
    return juce::String (divisionTexts[(size_t) index]).replaceCharacter ('/', '-');
}

bool CapturedSliceExporter::reusesFileFor (const Press& press, int64_t sequence) const
{
    // A newer capture has another sequence and gets its own file even within one press, and a file
    // deleted in the meantime is written again.
    return press.isKnown() && press == lastPress && sequence == lastSequence && lastFile.existsAsFile();
}

void CapturedSliceExporter::shape (Copy& copy, const juce::AudioProcessorValueTreeState& parameters)
{
    if (rawValue (parameters, "reverse") >= 0.5f)
        reverseEveryChannel (copy.audio);

    // The fades follow the reversal, so the fade-in lies on the start of the audio as it is
    // written.
    const int n = copy.audio.getNumSamples();
    applyFades (copy.audio, fadeLength (n, copy.sampleRate, rawValue (parameters, "sliceFadeIn")),
                fadeLength (n, copy.sampleRate, rawValue (parameters, "sliceFadeOut")));
}

juce::Result CapturedSliceExporter::write (const Copy& copy, const juce::AudioProcessorValueTreeState& parameters,
                                           juce::File& written) const
{
    auto target = std::make_unique<PrivateFolder> (folder, user);

    // Just a folder that belongs to someone else leads to the private one; a folder that failed is
    // reported as it is.
    if (target->getStatus() == PrivateFolder::Status::notOurs)
        target = std::make_unique<PrivateFolder> (privateFolder(), user);

    switch (target->getStatus())
    {
        case PrivateFolder::Status::ready:
            break;
        case PrivateFolder::Status::notOurs:
            return juce::Result::fail ("Neither " + quoted (folder) + " nor " + quoted (target->getFile())
                                       + " is a folder of yours.");
        case PrivateFolder::Status::failed:
            return juce::Result::fail ("The folder " + quoted (target->getFile())
                                       + " could not be used: " + reason (target->getError()) + ".");
    }

    // Division 1/16 and sequence 42 give "Ovrex_1-16_42.wav", then "Ovrex_1-16_42_2.wav" if that
    // name is taken.
    const auto prefix = "Ovrex_" + divisionForFileName (rawValue (parameters, "rate")) + "_"
                        + juce::String (copy.sequence);
    juce::String name;
    const int descriptor = createFirstFreeFile (*target, prefix, name);
    // errno is read straight after the failed creation, before another call can change it.
    int error = descriptor < 0 ? errno : writeWav (descriptor, copy.audio, copy.sampleRate, bitsPerSample);

    // The descriptor is closed even after a failed write. A late write error may first show up
    // here, but an earlier error is kept.
    if (descriptor >= 0 && ::close (descriptor) != 0 && error == 0)
        error = errno;

    const auto file = target->getFile().getChildFile (name);

    if (error != 0)
    {
        // Without a descriptor this call created no file, so there is nothing of its own to
        // remove.
        if (descriptor >= 0)
            target->removeFile (name);

        return juce::Result::fail ("The slice could not be written to " + quoted (file) + ": " + reason (error) + ".");
    }

    written = file;
    return juce::Result::ok();
}

} // namespace ovrex

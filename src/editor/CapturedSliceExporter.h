#pragma once

#include "core/OvrexAudioProcessor.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <sys/types.h>
#include <unistd.h>

namespace ovrex
{

// Writes the slice the engine captured last to a 24-bit WAV file for the
// waveform view's drag-out. The slice is claimed from the engine's three-slot
// hand-off without a lock and held only while it is copied; the copy is
// reversed when "reverse" is on and given short raised-cosine fades at both
// ends. Files go to "Ovrex Dragged Samples" in the temporary directory, a
// folder that only its owner may read, and stay there. The temporary
// directory is shared: when something else is at that name (another user's
// folder of any mode, one we may not even open, a link, a file), the files
// go to a folder of our own beside it, the same name with "-" and our user
// id. Each file is created anew, never through a link; a file that cannot
// be written whole is removed again and the call says why.
//
// The view asks again on every drag event until a drag starts; the calls of
// one press reuse the file that press wrote for the same slice, so a long
// press writes one file, while each new press writes a new one. A press
// whose write failed is told so once; its later calls write nothing.
// Message thread only.
class CapturedSliceExporter
{
public:
    // One press of a mouse button or finger: the framework's index of the
    // mouse source and the time its button went down. An unknown press never
    // reuses a file.
    struct Press
    {
        int source = -1;
        int64_t downTimeMs = 0;

        bool isKnown() const noexcept { return source >= 0; }
        bool operator== (const Press& other) const noexcept
        {
            return source == other.source && downTimeMs == other.downTimeMs;
        }

        // The press a mouse event belongs to.
        static Press of (const juce::MouseEvent& event) noexcept;
        // The press of the first mouse source that drags now (unknown when none does).
        static Press ofDraggingMouse() noexcept;
    };

    static constexpr const char* folderName = "Ovrex Dragged Samples";
    static constexpr int bitsPerSample = 24;
    // The title of the message box that shows a failure.
    static constexpr const char* failureTitle = "Slice could not be exported";

    // Files go to folderName inside temporaryDirectory (the system's by
    // default), for user: the user whose file access the calls run with,
    // who must own the folders written into and whose id names the private
    // one (this process's user by default).
    explicit CapturedSliceExporter (juce::File temporaryDirectory = systemTemporaryDirectory(),
                                    uid_t user = ::geteuid());

    // TMPDIR, or /tmp when it is unset or empty.
    static juce::File systemTemporaryDirectory();

    // Writes the newest captured slice and sets written to the file. With
    // nothing to write (no slice, the claim kept losing, an empty slice, a
    // later call of a press that failed) written is juce::File() and the
    // result is ok; when the folder or the file cannot be written, written
    // is juce::File(), nothing is left behind, and the result says why in a
    // sentence for the user. An unknown press never reuses anything.
    juce::Result exportSlice (OvrexAudioProcessor& processor, const Press& press, juce::File& written);

    juce::File outputFolder() const { return folder; }
    // Where the files go when something that is not ours holds outputFolder().
    juce::File privateFolder() const;

    // The length of one fade in samples: the longer of its parameter's time
    // and 3 ms, at least 2 samples, at most a quarter of the slice; 1 (no
    // fade) for slices of fewer than 8 samples.
    static int fadeLength (int numSamples, double sampleRate, float fadeMs) noexcept;

    // Raised-cosine fade-in over the first fadeInLength samples and fade-out
    // over the last fadeOutLength, on every channel.
    static void applyFades (juce::AudioBuffer<float>& audio, int fadeInLength, int fadeOutLength) noexcept;

    // "1-16" for rate index 3: the division text with "/" as "-".
    static juce::String divisionForFileName (float rawRate);

    // The claim's reads of the newest published slot. Tests put a publisher
    // between the claim's two reads here, a place no real thread can be made
    // to hit every time.
    std::function<int (const StutterEngine&)> readNewestSlot;

private:
    struct Copy
    {
        juce::AudioBuffer<float> audio;
        double sampleRate = 0.0;
        int64_t sequence = 0;
    };

    bool reusesFileFor (const Press& press, int64_t sequence) const;
    static void shape (Copy& copy, const juce::AudioProcessorValueTreeState& parameters);
    juce::Result write (const Copy& copy, const juce::AudioProcessorValueTreeState& parameters,
                        juce::File& written) const;

    juce::File folder;
    uid_t user;

    // What the last press wrote, for its retries.
    Press lastPress;
    int64_t lastSequence = 0;
    juce::File lastFile;
    // The last press whose write failed: it has been told.
    Press failedPress;
};

} // namespace ovrex

#pragma once

#include "engine/MeteringData.h"
#include "engine/SliceHandOff.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <limits>

namespace ovrex
{

// The recorder: the engine's input goes into a ring of the last 12 s all the
// time, and the samples since the first sound are counted (onset tracking).
// A capture copies a slice out of the ring into one of the two slice buffers;
// a long one a chunk per block (the capture spread), read where it still is,
// in the ring, until the copy has passed it. Each slice is then published for
// the editor's thread (the slice hand-off, the only state shared with another
// thread) and outlined for the display. Everything is sized in prepare.
//
// A sample comes in with its block (writeRing) and goes into the ring at the
// write position; while no slice plays, the onset tracking counts it. A
// capture copies a stretch of the ring that ends some samples before now
// into a slice buffer, a chunk at a time, and the slice's samples are read
// from the buffer where copied and from the ring where not yet.
class SliceRecorder
{
public:
    using Pair = std::array<float, 2>;

    // A slice buffer's copy out of the ring: samples copied .. total - 1 are
    // still in the ring, from ring index ringStart + index.
    struct RingCopy
    {
        int32_t ringStart = 0;
        int32_t copied = 0;
        int32_t total = 0;
        int32_t ringFrom = std::numeric_limits<int32_t>::max(); // copied while pending, else past any index

        bool pending() const noexcept { return copied < total; }
    };

    // The publication of a slice in progress: samples done of the slot's
    // samples, copied from the slice buffer's index start on.
    struct ExportJob
    {
        bool active = false;
        int32_t slot = -1;
        int32_t bufferIndex = 0;
        int32_t start = 0;
        int32_t samples = 0;
        int32_t channels = 0;
        int32_t done = 0;
    };

    // A slice as the outline and the hand-off see it: its buffer, and length
    // samples after preRoll samples of lead-in.
    struct Slice
    {
        int bufferIndex = 0;
        int length = 0;
        int preRoll = 0;
    };

    // How a new slice compares with the one it replaces.
    struct Comparison
    {
        float correlation = 1.0f;
        float previousRms = 0.0f;
        float newRms = 0.0f;
    };

    // The ring and the slice buffers for slices up to maxSlice samples with
    // margin samples of lead-in, and the export slots (a slot a reader holds
    // keeps its memory). The only place that allocates.
    void prepare (double sampleRate, int numChannels, int maxSlice, int margin);

    // Everything pending done first, then all audio cleared.
    void clear() noexcept;

    // Nothing recorded before this point is read again, and no onset is
    // counted; the audio stays where it is.
    void forget() noexcept;

    int ringLength() const noexcept { return inputRing.getNumSamples(); }

    // --- Recording ----------------------------------------------------------

    // Records count input samples of every channel from start into the ring.
    // Inline: the usual block (a stereo ring fed by both channels, ending
    // before the ring's end) is the one run the general case would copy.
    void writeRing (const juce::AudioBuffer<float>& block, int start, int count) noexcept
    {
        const int length = ringLength();

        if (inputRing.getNumChannels() == 2 && block.getNumChannels() >= 2 && count > 0
            && count < length - ringWritePosition)
        {
            auto* const* ring = inputRing.getArrayOfWritePointers();
            const auto* const* input = block.getArrayOfReadPointers();
            std::memcpy (ring[0] + ringWritePosition, input[0] + start, (size_t) count * sizeof (float));
            std::memcpy (ring[1] + ringWritePosition, input[1] + start, (size_t) count * sizeof (float));
            ringWritePosition += count;

            if (ringFilled < length)
                ringFilled = (int) std::min ((int64_t) ringFilled + count, (int64_t) length);
        }
        else
        {
            writeRingRuns (block, start, count);
        }
    }

    // writeRing in runs up to the ring's end, any channels.
    void writeRingRuns (const juce::AudioBuffer<float>& block, int start, int count) noexcept;

    // One sample: the block's left and right (or left again) input.
    void writeRing (const Pair& input) noexcept
    {
        const int length = ringLength();

        if (length <= 0)
            return;

        // The pair is the block's first channel and its second (or its first
        // again), which is what each ring channel records; the ring has the
        // engine's one or two channels.
        auto* const* ring = inputRing.getArrayOfWritePointers();
        const int position = ringWritePosition;
        ring[0][position] = input[0];

        if (inputRing.getNumChannels() > 1)
            ring[1][position] = input[1];

        ringWritePosition = position + 1 == length ? 0 : position + 1;

        if (ringFilled < length)
            ++ringFilled;
    }

    // Counts samples since the first sound; the engine calls it while no
    // slice is active.
    void trackOnset (const float* left, const float* right, int count, bool running) noexcept
    {
        if (count <= 0)
            return;

        int first = 0;

        if (! signalSeen)
        {
            while (first < count && std::max (std::abs (left[first]), std::abs (right[first])) <= signalThreshold)
                ++first;

            if (first == count)
                return;

            signalSeen = true;
        }

        // The onset sample itself is the first one counted.
        signalBeforeRun = signalBeforeRun || ! running;
        samplesSinceSignal = (int) std::min ((int64_t) samplesSinceSignal + (count - first),
                                             (int64_t) (maxSliceSamples + marginSamples));
    }

    // At the start of a running block: the onset peak takes in what the ring
    // recorded since the last block.
    void measureOnsetPeak (bool running, bool sliceActive) noexcept
    {
        // Nothing to keep or to take up (while a slice plays, most blocks).
        if (onsetPeakSamples >= 0 || (running && signalSeen && ! sliceActive))
            updateOnsetPeak (running, sliceActive);
    }

    void updateOnsetPeak (bool running, bool sliceActive) noexcept;

    // The peak of all samples since the onset, or -1 when not kept.
    float peakSinceOnset (bool sliceActive) const noexcept;

    // The largest |sample| of count ring samples from a position, in every
    // ring channel.
    float ringPeak (int from, int count) const noexcept;

    // --- Copying a slice out of the ring ------------------------------------

    // Starts copying numSamples that end endOffset samples before now out
    // of the ring into a slice buffer; the first chunk is copied at once, the
    // rest over the next blocks (advanceRingCopy).
    void copyFromRing (int bufferIndex, int endOffset, int numSamples) noexcept;

    // Before a capture overwrites a slice buffer: what still reads it is done.
    void finishReadsOf (int bufferIndex) noexcept;

    // Copies at least count more samples of a slice buffer's pending copy.
    void advanceRingCopy (int bufferIndex, int count) noexcept;

    // One sample of a slice buffer, index clamped into it; a sample that is
    // not copied yet is read where it still is, in the ring.
    float sliceSampleAt (int bufferIndex, int channel, int index) const noexcept
    {
        const auto& buffer = sliceBuffers[(size_t) bufferIndex];
        const int i = std::clamp (index, 0, buffer.getNumSamples() - 1);
        return i < ringCopies[(size_t) bufferIndex].ringFrom ? buffer.getSample (channel, i)
                                                             : ringSampleAt (bufferIndex, channel, i);
    }

    float ringSampleAt (int bufferIndex, int channel, int index) const noexcept;

    // sliceSampleAt for one channel of a slice buffer, its pointers and its
    // copy's state taken once: for a measurement that reads many samples.
    struct ChannelView
    {
        const float* buffer = nullptr;
        const float* ring = nullptr;
        int32_t last = 0;
        int32_t ringFrom = std::numeric_limits<int32_t>::max();
        int32_t total = 0;
        int32_t ringStart = 0;
        int32_t ringLength = 0;

        float at (int index) const noexcept
        {
            const int i = std::clamp (index, 0, last);

            if (i < ringFrom || i >= total)
                return buffer[i];

            const int position = ringStart + i >= ringLength ? ringStart + i - ringLength : ringStart + i;
            return ring[position];
        }
    };

    ChannelView channelView (int bufferIndex, int channel) const noexcept
    {
        const auto& buffer = sliceBuffers[(size_t) bufferIndex];
        const auto& copy = ringCopies[(size_t) bufferIndex];
        return { buffer.getReadPointer (channel),
                 inputRing.getNumChannels() > 0
                     ? inputRing.getReadPointer (std::min (channel, inputRing.getNumChannels() - 1))
                     : nullptr,
                 buffer.getNumSamples() - 1, copy.ringFrom, copy.total, copy.ringStart, ringLength() };
    }

    // --- What a capture measures of its slice -------------------------------

    // The first sample of a slice above a thousandth of its peak (and above
    // the signal threshold), or -1; peak is the slice's own when known (not
    // negative), else it is measured.
    int firstOnsetOffset (int bufferIndex, int start, int length, float peak = -1.0f) const noexcept;

    // The largest |sample| of indices from .. to - 1 of a slice buffer's
    // channel, wherever they are.
    float slicePeak (int bufferIndex, int channel, int from, int to) const noexcept;

    // The loop-end crossfade the seam between the slice's end and its start
    // asks for: 2 ms for a seamless loop, up to 12 ms for the harshest.
    int seamCrossfadeFor (int bufferIndex, int start, int length) const noexcept;

    // A single hit that has decayed, heard in the playing direction.
    bool isPercussive (int bufferIndex, int start, int length, bool reversed) const noexcept;

    // The old slice against the new one at evenly spread points.
    Comparison compare (const Slice& previous, int bufferIndex, int start, int length) const noexcept;

    // --- Capture spread -----------------------------------------------------
    //
    // A long slice is too much to copy, publish and outline within the block
    // that captures it (12 s of audio, three passes). The capture copies a
    // first chunk; every following block copies the next chunk out of the
    // ring, into the export slot and into the outline, until the slice is
    // published and its peaks are written. The outline serves only the
    // display, so even a slice copied at once leaves it to the next block. Reads of samples not yet copied
    // come from the ring, which keeps them until the copy has passed them.

    // At the start of every block: moves every pending copy on by a chunk
    // (all of it when finish is set).
    void spreadCapture (int numSamples, bool finish, MeteringData& display) noexcept;

    // Samples each pending copy moves on by in a block of numSamples.
    int spreadChunk (int numSamples) const noexcept;

    // After a capture: the new slice's publication starts, and its outline
    // is due from the next block on (a short slice's too).
    void startSliceSpread (const Slice& slice) noexcept;

    // Samples of a slice buffer copied out of the ring so far (the largest
    // int once the copy is done).
    int copiedOf (int bufferIndex) const noexcept;

    // The publication and the outline follow the copy out of the ring.
    void advanceSliceSpread (MeteringData& display) noexcept;
    void advanceSliceSpread() noexcept;

    // Everything pending done at once (before the ring or the slice buffers
    // are cleared), or dropped (preparation).
    void finishCaptureSpread() noexcept;
    void cancelCaptureSpread() noexcept;

    // A copy, a publication or an outline still moves on.
    bool spreadPending() const noexcept
    {
        return ringCopies[0].pending() || ringCopies[1].pending() || exportJob.active || peaksPending;
    }

    // --- Outline and hand-off -----------------------------------------------

    // The outline of a slice, measured bin by bin as the slice buffer fills
    // (up to index available) and stored once complete.
    void beginSlicePeaks (const Slice& slice) noexcept;
    void measureSlicePeaks (int available) noexcept;
    void storeSlicePeaks (MeteringData& display) noexcept;

    // Publishes a slice at once.
    void publishSlice (const Slice& slice) noexcept;

    // Chooses the slot a slice is published to; false when there is none.
    // The slot is copied into up to a slice buffer index and published once
    // complete; finishExport completes it at once.
    bool beginExport (const Slice& slice) noexcept;
    void copyExportUpTo (int sourceEnd) noexcept;
    void finishExport() noexcept;

    // The hand-off's slots; the reader's side is the message thread's.
    SliceHandOff& handOff() noexcept { return slices; }
    const SliceHandOff& handOff() const noexcept { return slices; }

    // Samples quieter than this count as silence for onset detection.
    static constexpr float signalThreshold = 1e-5f;

    // --- What the recorder holds, and the engine's steps on it -----------------

    const juce::AudioBuffer<float>& ring() const noexcept { return inputRing; }
    int writePosition() const noexcept { return ringWritePosition; }

    // Samples recorded since the recording last started over, up to the
    // ring's length: a capture reads within them.
    int recordedSamples() const noexcept { return ringFilled; }

    // The recording starts over: what the ring holds is never captured
    // again; onset tracking goes on.
    void startOver() noexcept { ringFilled = 0; }

    const juce::AudioBuffer<float>& sliceBuffer (int bufferIndex) const noexcept
    {
        return sliceBuffers[(size_t) bufferIndex];
    }

    const RingCopy& ringCopy (int bufferIndex) const noexcept { return ringCopies[(size_t) bufferIndex]; }

    // A slice buffer's indices below this are in the buffer, the rest still
    // in the ring.
    int copiedBelow (int bufferIndex) const noexcept { return ringCopies[(size_t) bufferIndex].ringFrom; }

    // Onset tracking: a sound above the threshold was seen, before the
    // engine ran; the samples since the onset (its own included).
    bool hasSeenSignal() const noexcept { return signalSeen; }
    bool signalCameBeforeRunning() const noexcept { return signalBeforeRun; }
    int samplesSinceOnset() const noexcept { return samplesSinceSignal; }

    // How many of the samples since the onset the kept peak covers (-1: none kept).
    int onsetPeakLength() const noexcept { return onsetPeakSamples; }

    // The onset moves samples later (to the real attack): fewer samples
    // count since it, and it no longer came before the engine ran.
    void moveOnsetLater (int samples) noexcept
    {
        samplesSinceSignal = std::max (samplesSinceSignal - samples, 0);
        signalBeforeRun = false;
    }

    // The length of the block being processed, for one that skips spreadCapture.
    void setBlockLength (int numSamples) noexcept { blockSamples = numSamples; }

private:
    friend struct StutterEngineTestAccess;

    double sampleRate = 44100.0;
    int32_t maxSliceSamples = 0;
    int32_t marginSamples = 0;

    // Capture ring.
    juce::AudioBuffer<float> inputRing;
    int32_t ringWritePosition = 0;
    int32_t ringFilled = 0;

    // The current slice and the spare that receives the next capture.
    std::array<juce::AudioBuffer<float>, 2> sliceBuffers;
    std::array<RingCopy, 2> ringCopies {};

    // Onset tracking.
    bool signalSeen = false;
    bool signalBeforeRun = false;
    int32_t samplesSinceSignal = 0;

    // The largest |sample| of the oldest onsetPeakSamples of the samples
    // counted since the onset (the ring's newest samplesSinceSignal), which
    // end at ring position onsetPeakEnd; onsetPeakSamples -1 when not kept.
    // Measured block by block as the ring records, so that a slice cut at
    // the onset need not read 12 s back out of the ring in one block.
    float onsetPeak = 0.0f;
    int32_t onsetPeakSamples = -1;
    int32_t onsetPeakEnd = 0;

    // Slice hand-off, and the publication in progress.
    SliceHandOff slices;
    ExportJob exportJob;

    // The outline of the newest slice in progress: bins below nextPeakBin are
    // measured; the display receives all of them at once.
    std::array<float, MeteringData::binCount> spreadPeaks {};
    int32_t nextPeakBin = MeteringData::binCount;
    int32_t peakBufferIndex = 0;
    int32_t peakLength = 0;
    int32_t peakPreRoll = 0;
    bool peaksPending = false; // measured or being measured, not yet stored
    int32_t blockSamples = 0;  // of the block being processed
};

} // namespace ovrex

#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstdint>

namespace ovrex
{

// One slot of the slice hand-off: what the slot's buffer holds.
struct ExportSlotHeader
{
    int32_t channels = 0;
    int32_t samples = 0;
    double sampleRate = 0.0;
    int64_t sequence = 0;
};

// setSize, and zeros written over memory that it newly allocates, so that
// the system maps that memory at preparation rather than on the audio
// thread, page by page, at the first write into it (for a long slice that
// took longer than a block). Memory that is kept keeps its audio.
void resizeTouchingNewMemory (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples);

// The slice hand-off: the only state the audio thread shares with the
// editor's thread. Each captured slice goes into one of three slots, chosen
// so that it is neither the newest slot nor the one a reader holds, and then
// becomes the newest. A reader claims the newest slot (holds it, then looks
// again that it is still the newest, so that it was not reused meanwhile),
// copies it and releases it; a held slot is never written, and keeps its
// memory through a preparation. No locks: the two slot indices are
// sequentially consistent atomics.
class SliceHandOff
{
public:
    static constexpr int slotCount = 3;

    // A claim that keeps losing to new slices gives up after this many tries.
    static constexpr int claimAttempts = 4;

    // The size the slots are given at preparation.
    struct Format
    {
        int32_t channels = 0;
        int32_t capacity = 0;
        double sampleRate = 0.0;
    };

    // --- The publisher's side (the audio thread) ----------------------------

    // Sizes every slot but a held one for slices of up to capacity samples,
    // forgets the newest slot and restarts the sequence. The only place that
    // allocates.
    void prepare (int numChannels, int capacity, double sampleRate);

    const Format& format() const noexcept { return slotFormat; }

    // A slot that may be written with numChannels x numSamples (neither the
    // newest nor a held one, large enough), or -1.
    int freeSlot (int numChannels, int numSamples) const noexcept;

    juce::AudioBuffer<float>& slotBuffer (int slot) noexcept { return buffers[(size_t) slot]; }

    // The slot's first channels x samples hold a slice: it becomes the newest,
    // with the next sequence number.
    void publish (int slot, int channels, int samples) noexcept;

    // --- The reader's side (the message thread) -----------------------------

    // The newest published slot, or -1.
    int newestSlot() const noexcept { return latest.load(); }

    // The slot a reader holds, or -1.
    int heldSlot() const noexcept { return held.load(); }

    // Claims the newest slot: it is held for the caller until release and
    // never written meanwhile. -1 when nothing is published or the claim lost
    // claimAttempts times to new slices. newestSlot is the claim's look at
    // the newest slot (a test puts a publisher between its two looks, a
    // place no real thread can be made to hit every time).
    template <typename NewestSlot>
    int claim (NewestSlot&& newestSlotNow)
    {
        for (int attempt = 0; attempt < claimAttempts; ++attempt)
        {
            const int slot = newestSlotNow();

            if (slot < 0)
                return -1;

            held.store (slot);

            if (newestSlotNow() == slot)
                return slot;

            release();
        }

        return -1;
    }

    int claim() noexcept { return claim ([this] { return newestSlot(); }); }

    void release() noexcept { held.store (-1); }

    // What a slot holds, as published.
    const ExportSlotHeader& header (int slot) const noexcept { return headers[(size_t) slot]; }
    const juce::AudioBuffer<float>& buffer (int slot) const noexcept { return buffers[(size_t) slot]; }

    // Copies a held slot into destination (resized to its header) and its
    // header. False, with destination untouched, where the header names no
    // audio or more channels or samples than the slot's buffer has.
    bool copyHeld (int slot, juce::AudioBuffer<float>& destination, ExportSlotHeader& copiedHeader) const;

    // Claims the newest slot, copies it and releases it. False when there is
    // no slice, the claim kept losing or the copy was refused.
    bool copyLatest (juce::AudioBuffer<float>& destination, ExportSlotHeader& copiedHeader);

private:
    std::array<juce::AudioBuffer<float>, slotCount> buffers;
    std::array<ExportSlotHeader, slotCount> headers {};
    std::atomic<int32_t> latest { -1 };
    std::atomic<int32_t> held { -1 };
    std::atomic<int64_t> sequence { 0 };
    Format slotFormat;
};

} // namespace ovrex

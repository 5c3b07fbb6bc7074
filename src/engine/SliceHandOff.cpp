#include "engine/SliceHandOff.h"

namespace ovrex
{

void resizeTouchingNewMemory (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples)
{
    const auto* before = buffer.getNumChannels() > 0 ? buffer.getReadPointer (0) : nullptr;
    buffer.setSize (numChannels, numSamples);

    if (buffer.getNumChannels() > 0 && buffer.getReadPointer (0) != before)
        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            juce::FloatVectorOperations::clear (buffer.getWritePointer (channel), buffer.getNumSamples());
}

void SliceHandOff::prepare (int numChannels, int capacity, double sampleRate)
{
    // The newest slot is forgotten before the held one is read, so a reader
    // that claims from now on fails its second look and a slot that is
    // already held keeps its memory until it is released.
    slotFormat = { numChannels, capacity, sampleRate };
    latest.store (-1);
    const int heldNow = held.load();

    for (int slot = 0; slot < slotCount; ++slot)
        if (slot != heldNow)
            resizeTouchingNewMemory (buffers[(size_t) slot], slotFormat.channels, slotFormat.capacity);

    sequence.store (0);
}

int SliceHandOff::freeSlot (int numChannels, int numSamples) const noexcept
{
    // Never the newest slot nor the one a reader holds. A slot that was held
    // through a preparation may still be too small; it is passed over. A
    // reader only ever claims the newest slot, so the one chosen here stays
    // free until it is published.
    const int newest = latest.load();
    const int reading = held.load();

    for (int candidate = 0; candidate < slotCount; ++candidate)
    {
        const auto& slotAudio = buffers[(size_t) candidate];

        if (candidate != newest && candidate != reading && slotAudio.getNumChannels() >= numChannels
            && slotAudio.getNumSamples() >= numSamples)
            return candidate;
    }

    return -1;
}

void SliceHandOff::publish (int slot, int channels, int samples) noexcept
{
    headers[(size_t) slot] = { channels, samples, slotFormat.sampleRate, sequence.fetch_add (1) + 1 };
    latest.store (slot);
}

bool SliceHandOff::copyHeld (int slot, juce::AudioBuffer<float>& destination, ExportSlotHeader& copiedHeader) const
{
    if (slot < 0 || slot >= slotCount)
        return false;

    const auto& slotHeader = headers[(size_t) slot];
    const auto& source = buffers[(size_t) slot];

    if (! (slotHeader.channels >= 1 && slotHeader.samples >= 1 && slotHeader.channels <= source.getNumChannels()
           && slotHeader.samples <= source.getNumSamples()))
        return false;

    copiedHeader = slotHeader;
    destination.setSize (slotHeader.channels, slotHeader.samples, false, false, true);

    for (int channel = 0; channel < slotHeader.channels; ++channel)
    {
        if (source.hasBeenCleared())
            juce::FloatVectorOperations::clear (destination.getWritePointer (channel), slotHeader.samples);
        else
            juce::FloatVectorOperations::copy (destination.getWritePointer (channel), source.getReadPointer (channel),
                                               slotHeader.samples);
    }

    return true;
}

bool SliceHandOff::copyLatest (juce::AudioBuffer<float>& destination, ExportSlotHeader& copiedHeader)
{
    const int slot = claim();

    if (slot < 0)
        return false;

    const bool copied = copyHeld (slot, destination, copiedHeader);
    release();
    return copied;
}

} // namespace ovrex

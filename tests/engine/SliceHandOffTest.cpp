#include "engine/SliceHandOff.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace ovrex
{
namespace
{
    // Fills a free slot with channel c, sample i = 1000 c + i + offset and
    // publishes channels x samples of it (as much as the slots hold chooses
    // the slot); the slot, or -1.
    int publishRamp (SliceHandOff& handOff, int channels, int samples, float offset = 0.0f)
    {
        const auto& format = handOff.format();
        const int slot = handOff.freeSlot (std::clamp (channels, 1, (int) format.channels),
                                           std::clamp (samples, 1, (int) format.capacity));

        if (slot < 0)
            return -1;

        auto& buffer = handOff.slotBuffer (slot);

        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (c, i, 1000.0f * (float) c + (float) i + offset);

        handOff.publish (slot, channels, samples);
        return slot;
    }

    // The copy takes exactly what the header names, and only where the slot
    // holds it: a header that names no audio, or more channels or samples
    // than the slot's buffer, is refused and leaves the destination and the
    // header as they were (a reader that clamped it would copy a slice cut
    // short or of the wrong width and call it whole).
    TEST (SliceHandOff, CopiesWhatTheHeaderNamesAndRefusesHeadersTheSlotCannotHold)
    {
        struct Case
        {
            const char* what;
            int channels;
            int samples;
            bool copied;
        };

        const Case cases[] = {
            { "the whole slot", 2, 100, true },
            { "one channel of a shorter slice", 1, 37, true },
            { "one sample", 2, 1, true },
            { "more channels than the slot", 3, 100, false },
            { "more samples than the slot", 2, 101, false },
            { "no channels", 0, 100, false },
            { "no samples", 2, 0, false },
            { "negative samples", 2, -5, false },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            SliceHandOff handOff;
            handOff.prepare (2, 100, 48000.0);
            ASSERT_GE (publishRamp (handOff, c.channels, c.samples), 0);

            juce::AudioBuffer<float> destination (1, 7);
            destination.clear();
            destination.setSample (0, 3, -9.0f);
            ExportSlotHeader header { 5, 6, 7.0, 8 };

            ASSERT_EQ (handOff.copyLatest (destination, header), c.copied);
            EXPECT_EQ (handOff.heldSlot(), -1);

            if (! c.copied)
            {
                EXPECT_EQ (destination.getNumChannels(), 1);
                EXPECT_EQ (destination.getNumSamples(), 7);
                EXPECT_EQ (destination.getSample (0, 3), -9.0f);
                EXPECT_EQ (header.channels, 5);
                EXPECT_EQ (header.sequence, 8);
                continue;
            }

            EXPECT_EQ (header.channels, c.channels);
            EXPECT_EQ (header.samples, c.samples);
            EXPECT_EQ (header.sampleRate, 48000.0);
            EXPECT_EQ (header.sequence, 1);
            ASSERT_EQ (destination.getNumChannels(), c.channels);
            ASSERT_EQ (destination.getNumSamples(), c.samples);

            for (int channel = 0; channel < c.channels; ++channel)
                for (int i = 0; i < c.samples; ++i)
                    ASSERT_EQ (destination.getSample (channel, i), 1000.0f * (float) channel + (float) i)
                        << channel << " " << i;
        }
    }

    // A slot marked clear copies as silence, whatever its memory held before.
    TEST (SliceHandOff, AClearedSlotCopiesAsSilence)
    {
        SliceHandOff handOff;
        handOff.prepare (2, 64, 44100.0);
        const int slot = publishRamp (handOff, 2, 64, 1.0f);
        ASSERT_GE (slot, 0);
        handOff.slotBuffer (slot).clear();

        juce::AudioBuffer<float> destination (2, 64);
        destination.applyGain (0.0f);
        destination.setSample (1, 10, 3.0f);
        ExportSlotHeader header;
        ASSERT_TRUE (handOff.copyLatest (destination, header));
        EXPECT_EQ (destination.findMinMax (0, 0, 64), juce::Range<float> (0.0f, 0.0f));
        EXPECT_EQ (destination.findMinMax (1, 0, 64), juce::Range<float> (0.0f, 0.0f));
    }

    // A slice published between each of the first `losses` claims' two
    // looks: the claim tries claimAttempts times, then gives up holding
    // nothing; with a try left it holds the slice published last.
    TEST (SliceHandOff, TheClaimTriesAgainWhileSlicesArePublishedUnderIt)
    {
        for (const int losses : { 0, 1, 3, 4, 6 })
        {
            SCOPED_TRACE (testing::Message() << losses << " claims lost");
            SliceHandOff handOff;
            handOff.prepare (1, 16, 48000.0);
            publishRamp (handOff, 1, 16);
            int looks = 0;

            const int slot = handOff.claim ([&]
            {
                // Every second look is an attempt's second: publish first,
                // into a slot other than the one held.
                if (++looks % 2 == 0 && looks / 2 <= losses)
                {
                    const int heldNow = handOff.heldSlot();
                    EXPECT_NE (publishRamp (handOff, 1, 16), heldNow);
                }

                return handOff.newestSlot();
            });

            if (losses < SliceHandOff::claimAttempts)
            {
                EXPECT_EQ (looks, 2 * (losses + 1));
                EXPECT_EQ (slot, handOff.newestSlot());
                EXPECT_EQ (handOff.heldSlot(), slot);
                EXPECT_EQ (handOff.header (slot).sequence, losses + 1);
            }
            else
            {
                EXPECT_EQ (looks, 2 * SliceHandOff::claimAttempts);
                EXPECT_EQ (slot, -1);
                EXPECT_EQ (handOff.heldSlot(), -1);
            }
        }
    }

    // A held slot is never chosen for writing and keeps its memory, audio
    // and header through a preparation; the newest slot is forgotten and the
    // numbering starts again.
    TEST (SliceHandOff, AHeldSlotIsLeftAloneThroughPublicationsAndAPreparation)
    {
        SliceHandOff handOff;
        handOff.prepare (2, 100, 44100.0);
        const int held = publishRamp (handOff, 2, 80, 0.5f);
        ASSERT_EQ (handOff.claim(), held);
        const float* memory = handOff.buffer (held).getReadPointer (1);

        for (int n = 0; n < 5; ++n)
            EXPECT_NE (publishRamp (handOff, 2, 80, 7.0f), held) << n;

        handOff.prepare (1, 400, 96000.0);
        EXPECT_EQ (handOff.newestSlot(), -1);
        EXPECT_EQ (handOff.heldSlot(), held);
        EXPECT_EQ (handOff.buffer (held).getReadPointer (1), memory);

        for (int slot = 0; slot < SliceHandOff::slotCount; ++slot)
        {
            if (slot == held)
                continue;

            EXPECT_EQ (handOff.buffer (slot).getNumSamples(), 400) << slot;
        }

        juce::AudioBuffer<float> copy;
        ExportSlotHeader header;
        ASSERT_TRUE (handOff.copyHeld (held, copy, header));
        EXPECT_EQ (header.samples, 80);
        EXPECT_EQ (header.sampleRate, 44100.0);
        EXPECT_EQ (copy.getSample (1, 79), 1000.0f + 79.0f + 0.5f);

        // Too small for a slice of the new size, it is passed over once free.
        handOff.release();
        EXPECT_NE (handOff.freeSlot (1, 400), held);
        const int next = publishRamp (handOff, 1, 400);
        EXPECT_EQ (handOff.header (next).sequence, 1);
    }
} // namespace
} // namespace ovrex

#include "../support/RenderHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace ovrex
{
namespace
{
    using End = StutterEngine::CaptureEnd;
    using test::RenderHarness;

    // A different, exactly representable value at every sample of the
    // timeline (up to 2^24), of opposite sign on the right.
    float marker (int channel, int64_t sample) { return (float) (sample + 1) * 0x1p-24f * (channel == 0 ? 1.0f : -1.0f); }

    // Fills a buffer with NaN: any read of it shows in whatever it reaches.
    void poison (juce::AudioBuffer<float>& buffer)
    {
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (c), std::numeric_limits<float>::quiet_NaN(),
                                               buffer.getNumSamples());
    }

    bool sameBits (float a, float b) { return std::memcmp (&a, &b, sizeof a) == 0; }

    // Two engines taken through the same captures: one reset as reset()
    // does (the ring and the slice buffers zeroed), the other with
    // resetKeepingAudio() after its ring and slice buffers were filled with
    // NaN, so that any read of audio from before the reset shows.
    class ResetKeepingAudio : public testing::Test
    {
    protected:
        void SetUp() override
        {
            settings.mode = TempoDivisionCalculator::freeMode;
            settings.freeTime = 100.0f; // 4800 samples
            settings.refresh = TempoDivisionCalculator::half;
            settings.smooth = 60.0f; // the largest pre-roll: a quarter of the slice, 1200

            for (auto* e : { &zeroed, &kept })
                e->prepare (48000, 2);
        }

        void record (int numSamples)
        {
            const auto first = written;

            for (auto* t : { &zeroedAccess, &keptAccess })
                t->record (numSamples, [first] (int c, int i) { return marker (c, first + i); });

            written += numSamples;
        }

        void capture (End end)
        {
            for (auto* t : { &zeroedAccess, &keptAccess })
                ASSERT_TRUE (t->capture (settings, TransportSnapshot(), display, end));
        }

        void resetBoth()
        {
            zeroed.reset();
            poison (keptAccess.plantRing());

            for (int b = 0; b < 2; ++b)
                poison (keptAccess.plantSliceBuffer (b));

            kept.resetKeepingAudio();
        }

        // Everything a capture decided and every read of both slices (in both
        // directions, with and without the loop-end crossfade into the
        // pre-roll) is the same bit for bit in both engines.
        ::testing::AssertionResult sameCaptureAndReads()
        {
            auto& a = zeroedAccess;
            auto& b = keptAccess;
            const int decisions[][2] = { { a.sliceLength(), b.sliceLength() },
                                         { a.preRoll(), b.preRoll() },
                                         { a.seamCrossfade(), b.seamCrossfade() },
                                         { a.sliceBufferIndex(), b.sliceBufferIndex() },
                                         { a.previousLength(), b.previousLength() },
                                         { a.sliceCrossfadeLength(), b.sliceCrossfadeLength() },
                                         { a.samplesSinceSignal(), b.samplesSinceSignal() } };

            for (const auto& d : decisions)
                if (d[0] != d[1])
                    return ::testing::AssertionFailure() << "decided " << d[0] << " and " << d[1];

            const float levels[][2] = { { a.sliceCorrelation(), b.sliceCorrelation() },
                                        { a.previousRms(), b.previousRms() },
                                        { a.newRms(), b.newRms() } };

            for (const auto& l : levels)
                if (! sameBits (l[0], l[1]))
                    return ::testing::AssertionFailure() << "measured " << l[0] << " and " << l[1];

            struct Slice
            {
                int buffer, length, preRoll;
            };

            std::vector<Slice> slices { { a.sliceBufferIndex(), a.sliceLength(), a.preRoll() } };

            if (a.previousLength() > 0)
                slices.push_back ({ a.previousBufferIndex(), a.previousLength(), a.previousPreRoll() });

            for (const auto& s : slices)
                for (const bool reversed : { false, true })
                    for (const int crossfade : { 1, StutterEngineTestAccess::loopCrossfadeFor (s.length, s.preRoll, 1, 1200) })
                        for (int c = 0; c < 2; ++c)
                            for (int k = 0; k < s.length; ++k)
                            {
                                const float x = a.loopSample (s.buffer, c, k, s.length, s.preRoll, reversed, crossfade);
                                const float y = b.loopSample (s.buffer, c, k, s.length, s.preRoll, reversed, crossfade);

                                if (! sameBits (x, y))
                                    return ::testing::AssertionFailure() << "buffer " << s.buffer << " channel " << c
                                                                         << " sample " << k << " reads " << x << " and "
                                                                         << y;
                            }

            return ::testing::AssertionSuccess();
        }

        StutterEngine zeroed, kept;
        StutterEngineTestAccess zeroedAccess { zeroed }, keptAccess { kept };
        MeteringData display;
        StutterSettings settings;
        int64_t written = 0;
    };

    TEST_F (ResetKeepingAudio, CapturesAfterTheResetReadOnlyWhatWasRecordedSince)
    {
        // Both slice buffers and the whole ring hold audio before the reset.
        record (30000);
        capture (End::endNow);
        record (10000);
        capture (End::endNow);
        ASSERT_EQ (zeroedAccess.previousLength(), 4800);
        resetBoth();
        ASSERT_TRUE (sameCaptureAndReads());

        // A slice and 100 samples after the reset: the pre-roll, which would
        // take 1200 samples, is cut to what was recorded since.
        const int64_t since = written;
        record (4900);
        capture (End::endNow);
        ASSERT_EQ (keptAccess.preRoll(), 100);
        ASSERT_EQ (keptAccess.sliceLength(), 4800);
        EXPECT_TRUE (sameCaptureAndReads());

        for (int c = 0; c < 2; ++c)
            for (int k = 0; k < 4800; ++k)
                ASSERT_EQ (keptAccess.loopSample (keptAccess.sliceBufferIndex(), c, k, 4800, 100, false, 1),
                           marker (c, since + 100 + k))
                    << k;

        // The next capture crossfades from it and compares the two slices.
        record (300);
        capture (End::endNow);
        ASSERT_EQ (keptAccess.previousLength(), 4800);
        ASSERT_EQ (keptAccess.preRoll(), 400);
        EXPECT_TRUE (sameCaptureAndReads());

        // A slice from an onset right after another reset: its onset search
        // reads the whole slice.
        resetBoth();
        record (6000);
        capture (End::startAtOnset);
        ASSERT_EQ (keptAccess.preRoll(), 0);
        EXPECT_TRUE (sameCaptureAndReads());

        // What the hand-off received is the same as well.
        juce::AudioBuffer<float> fromZeroed, fromKept;
        ExportSlotHeader zeroedHeader, keptHeader;
        ASSERT_TRUE (zeroed.copyLatestSlice (fromZeroed, zeroedHeader));
        ASSERT_TRUE (kept.copyLatestSlice (fromKept, keptHeader));
        ASSERT_EQ (zeroedHeader.samples, keptHeader.samples);

        for (int c = 0; c < 2; ++c)
            for (int k = 0; k < keptHeader.samples; ++k)
                ASSERT_TRUE (sameBits (fromZeroed.getSample (c, k), fromKept.getSample (c, k))) << k;
    }

    // The whole processor through jumps and loop wraps that empty the engine
    // while slices play: rendered once with the ring and the slice buffers
    // zeroed where the engine empties (what a reset used to do), once filled
    // with NaN there, and once left as they are; all three are the same.
    TEST (ResetKeepingAudioRender, JumpsAndLoopWrapsPlayAsIfTheRingAndTheSlicesWereZeroed)
    {
        enum class Memory { zeroed, poisoned, kept };

        struct Case
        {
            const char* what;
            bool loop, frozen;
        };

        const Case cases[] = { { "loop wrap", true, false }, { "locate", false, false }, { "frozen locate", false, true } };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            std::vector<juce::AudioBuffer<float>> outputs;

            for (const auto memory : { Memory::zeroed, Memory::poisoned, Memory::kept })
            {
                RenderHarness h;
                h.set ("mix", 100.0f);
                h.set ("rate", 3.0f);    // 1/16: 6000 samples
                h.set ("refresh", 3.0f); // every 1/16
                h.set ("smooth", 60.0f); // the longest pre-roll

                // A two-beat loop (48000 samples) wrapping on a block boundary,
                // or locates at the same places, off the grid.
                if (c.loop)
                    h.transport().loop (0.0, 2.0);
                else
                    for (const int64_t at : { 48000, 96000 })
                        h.transport().locateAt (at, 0.2);

                // The engine empties at the start of the block after these;
                // nothing is being copied out of the ring then, so nothing
                // reads the ring before the engine empties. The smallest
                // pre-roll of the grid slices captured after an emptying
                // shows whether one was cut to what was recorded since.
                int empties = 0;
                int capturesSeen = 0;
                int smallestPreRoll = std::numeric_limits<int>::max();
                h.afterBlock = [&] (int64_t first, int numSamples)
                {
                    auto t = h.engine();

                    if (empties > 0 && t.captureCount() != capturesSeen && t.sliceActive() && ! t.sliceTiming().fromOnset)
                        smallestPreRoll = std::min (smallestPreRoll, t.preRoll());

                    capturesSeen = t.captureCount();

                    if ((first + numSamples) % 48000 != 0)
                        return;

                    ASSERT_FALSE (t.ringCopy (0).pending() || t.ringCopy (1).pending());
                    ASSERT_GE (t.captureCount(), 1);
                    ++empties;

                    // Frozen, the slice plays on: only the ring is emptied.
                    auto buffers = std::vector<juce::AudioBuffer<float>*> { &t.plantRing() };

                    if (! c.frozen)
                        buffers.insert (buffers.end(), { &t.plantSliceBuffer (0), &t.plantSliceBuffer (1) });

                    for (auto* buffer : buffers)
                    {
                        if (memory == Memory::zeroed)
                            buffer->clear();
                        else if (memory == Memory::poisoned)
                            poison (*buffer);
                    }
                };

                // Frozen from 40000 to 48500: the slice plays on over the
                // first locate (to 1/20 of a 1/16 before a grid line), whose
                // next grid line (49200) fires a refresh; its capture (55200)
                // finds only 1200 samples before the slice recorded since,
                // less than the 1500 of pre-roll it would take.
                const auto signal = RenderHarness::marker();
                outputs.push_back (h.renderUntil (40000, signal, RenderHarness::blocksOf (500)));
                h.set ("freeze", c.frozen ? 1.0f : 0.0f);
                outputs.push_back (h.renderUntil (48500, signal, RenderHarness::blocksOf (500)));
                h.set ("freeze", 0.0f);
                outputs.push_back (h.renderUntil (140000, signal, RenderHarness::blocksOf (500)));
                EXPECT_EQ (empties, 2);

                // Each pass after an emptying captured slices of its own.
                EXPECT_GE (h.engine().captureCount(), 2);

                if (c.frozen)
                {
                    EXPECT_EQ (smallestPreRoll, 1200);
                }
            }

            // Three renders per variant.
            for (size_t v = 3; v < outputs.size(); ++v)
            {
                const auto& reference = outputs[v % 3];

                for (int channel = 0; channel < 2; ++channel)
                    for (int i = 0; i < reference.getNumSamples(); ++i)
                        ASSERT_TRUE (sameBits (reference.getSample (channel, i), outputs[v].getSample (channel, i)))
                            << "variant " << v / 3 << " render " << v % 3 << " channel " << channel << " sample " << i;
            }

            EXPECT_GT (outputs[2].getMagnitude (0, outputs[2].getNumSamples()), 0.0f);
        }
    }

} // namespace
} // namespace ovrex

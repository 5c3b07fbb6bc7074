#include "../support/SliceCopyReader.h"
#include "../support/StutterEngineTestAccess.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace ovrex
{
namespace
{
    using End = StutterEngine::CaptureEnd;

    // A different, exactly representable value at every sample of the
    // timeline (up to 2^24), of opposite sign on the right.
    float marker (int channel, int64_t sample) { return (float) (sample + 1) * 0x1p-24f * (channel == 0 ? 1.0f : -1.0f); }

    // A slice too long to be copied, published and outlined in the block
    // that captures it: its copy out of the ring, its publication and its
    // outline run on over the next blocks, while the voice reads what is
    // not copied yet from the ring.
    class CaptureSpread : public testing::Test
    {
    protected:
        static constexpr int blockSize = 32;

        void SetUp() override
        {
            engine.prepare (48000, 2);
            settings.mode = TempoDivisionCalculator::freeMode; // 9 s
            settings.freeTime = 9000.0f;
            settings.refresh = TempoDivisionCalculator::half;
            settings.mix = 1.0f;
            settings.smooth = 60.0f; // the largest pre-roll: the margin
            transport.bpm = 20.0;
        }

        // The engine's blocks, with the timeline's input.
        void runBlocks (int count) { runBlocks (count, transport); }

        void runBlocks (int count, const TransportSnapshot& blockTransport)
        {
            juce::AudioBuffer<float> block (2, blockSize);

            for (int b = 0; b < count; ++b)
            {
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < blockSize; ++i)
                        block.setSample (c, i, marker (c, written + i));

                engine.process (block, settings, blockTransport, display);
                written += blockSize;
            }
        }

        void record (int64_t numSamples)
        {
            const auto first = written;
            t.record ((int) numSamples, [first] (int c, int i) { return marker (c, first + i); });
            written += numSamples;
        }

        // Captures a slice as the block that captures leaves it and returns
        // the timeline sample that its buffer starts with.
        int64_t captureSlice (End end = End::endNow, double ppq = 0.0)
        {
            // One block first, so that the next ones see no change of rate
            // (which would capture again).
            if (written == 0)
                runBlocks (1);

            // A full ring (recording would complete an earlier spread).
            if (written < t.ring().getNumSamples())
                record (t.ring().getNumSamples() - written);
            auto at = transport;
            at.ppq = ppq;
            EXPECT_TRUE (t.captureOnly (settings, at, display, end));
            t.captureDue() = false; // captured by hand: the render must not capture again

            // Ends gridOffset samples ago (0 for endNow).
            return written - (int64_t) std::llround (t.readPosition()) - t.sliceCopied();
        }

        // Every sample of the current slice buffer as the voice reads it.
        ::testing::AssertionResult slicePlaysTheCapturedAudio (int64_t first)
        {
            const int b = t.sliceBufferIndex(), length = t.sliceLength(), preRoll = t.preRoll();

            for (int c = 0; c < 2; ++c)
                for (int k = 0; k < preRoll + length; ++k)
                    if (const float value = t.loopSample (b, c, k - preRoll, length, preRoll, false, 1);
                        value != marker (c, first + k))
                        return ::testing::AssertionFailure() << "channel " << c << " sample " << k << " reads " << value;

            return ::testing::AssertionSuccess();
        }

        ::testing::AssertionResult publishedAndOutlined (int64_t first, int64_t sequence)
        {
            const int length = t.sliceLength(), preRoll = t.preRoll();
            juce::AudioBuffer<float> exported;
            ExportSlotHeader header;

            if (! engine.copyLatestSlice (exported, header))
                return ::testing::AssertionFailure() << "nothing published";

            if (header.sequence != sequence || header.samples != length || header.channels != 2)
                return ::testing::AssertionFailure() << "sequence " << header.sequence << ", " << header.samples
                                                     << " samples";

            for (int c = 0; c < 2; ++c)
                for (int k = 0; k < length; ++k)
                    if (exported.getSample (c, k) != marker (c, first + preRoll + k))
                        return ::testing::AssertionFailure() << "exported channel " << c << " sample " << k;

            for (int bin = 0; bin < MeteringData::binCount; ++bin)
            {
                // The largest |left| of the bin's samples is its last one.
                const int to = std::max ((bin + 1) * length / 128, bin * length / 128 + 1);

                if (display.slicePeaks[(size_t) bin].load() != marker (0, first + preRoll + to - 1))
                    return ::testing::AssertionFailure() << "peak of bin " << bin;
            }

            return ::testing::AssertionSuccess();
        }

        StutterEngine engine;
        StutterEngineTestAccess t { engine };
        MeteringData display;
        StutterSettings settings;
        TransportSnapshot transport;
        int64_t written = 0;
    };

    TEST_F (CaptureSpread, TheVoiceReadsTheCapturedSliceWhileTheRingMovesOn)
    {
        // A dotted half at 20 BPM (9 s) that ended a quarter (3 s) ago, with
        // a pre-roll of the whole margin: the slice's oldest sample is the
        // second one the ring overwrites.
        settings.rate = TempoDivisionCalculator::half;
        settings.mode = TempoDivisionCalculator::dottedMode;
        const auto first = captureSlice (End::endAtLastGridLine, 1.0);
        ASSERT_EQ (t.sliceLength(), 432000);
        ASSERT_EQ (t.preRoll(), 2400);
        ASSERT_EQ (t.readPosition(), 144000);
        ASSERT_EQ (t.ring().getNumSamples() - t.sliceCopied() - 144000, 1);
        ASSERT_TRUE (t.ringCopy (t.sliceBufferIndex()).pending());
        EXPECT_TRUE (slicePlaysTheCapturedAudio (first));

        // Block by block, until the copy is done; the slice reads the same
        // after every block, and the buffer holds it once copied.
        for (int b = 0; t.ringCopy (t.sliceBufferIndex()).pending(); ++b)
        {
            ASSERT_LT (b, 100) << "the copy does not end";
            runBlocks (1);
            ASSERT_TRUE (slicePlaysTheCapturedAudio (first)) << "after block " << b;
        }

        const auto& buffer = t.currentSliceBuffer();

        for (int c = 0; c < 2; ++c)
            for (int k = 0; k < t.sliceCopied(); k += 7)
                ASSERT_EQ (buffer.getSample (c, k), marker (c, first + k)) << k;
    }

    TEST_F (CaptureSpread, TheCapturesMeasurementsReadTheSliceWhereverItIs)
    {
        // The slice of the test above: its part still in the ring runs over
        // the ring's end. The measurements' view gives every sample (indices
        // out of the buffer clamped into it) as the voice reads it.
        settings.rate = TempoDivisionCalculator::half;
        settings.mode = TempoDivisionCalculator::dottedMode;
        const auto first = captureSlice (End::endAtLastGridLine, 1.0);
        const int b = t.sliceBufferIndex();
        const auto& copy = t.ringCopy (b);
        ASSERT_TRUE (copy.pending());
        const int size = t.currentSliceBuffer().getNumSamples();
        std::vector<int> indices { -3, 0, copy.copied - 1, copy.copied, copy.total - 1, copy.total, size - 1, size + 3 };

        for (int k = 0; k < size; k += 97)
            indices.push_back (k);

        for (int c = 0; c < 2; ++c)
        {
            for (const int k : indices)
            {
                ASSERT_EQ (t.viewSampleAt (b, c, k), t.sliceSampleAt (b, c, k)) << c << " " << k;

                if (k >= 0 && k < copy.total)
                {
                    ASSERT_EQ (t.viewSampleAt (b, c, k), marker (c, first + k)) << c << " " << k;
                }
            }
        }
    }

    TEST_F (CaptureSpread, PublishesAndOutlinesTheWholeSliceOnceCopied)
    {
        // What completes the spread: the blocks that follow (also after a
        // block with a jump, which leaves the ring's audio in place), or a
        // reset (which clears the ring and the slice buffers).
        struct Case
        {
            const char* what;
            bool reset;
            bool jump;
        };

        const Case cases[] = { { "following blocks", false, false }, { "reset", true, false }, { "jump", false, true } };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            engine.prepare (48000, 2);
            display.slicePeaks[5].store (-1.0f);
            written = 0;

            const auto first = captureSlice();

            // Nothing yet of a slice that is not complete.
            EXPECT_EQ (t.newestExportSlot(), -1);
            EXPECT_EQ (display.slicePeaks[5].load(), -1.0f);

            const auto length = t.sliceLength();
            const auto preRoll = t.preRoll();

            if (c.reset)
                engine.reset();

            TransportSnapshot jump;
            jump.jumped = c.jump;
            runBlocks (1, jump);

            if (! c.reset)
            {
                EXPECT_EQ (t.newestExportSlot(), -1);
                runBlocks (100);
            }

            // Checked against the slice as captured (the reset and the jump
            // forget it in the engine).
            t.sliceLength() = length;
            t.preRoll() = preRoll;
            EXPECT_TRUE (publishedAndOutlined (first, 1));
        }
    }

    TEST_F (CaptureSpread, AShortSliceIsPublishedByItsCaptureAndOutlinedByTheNextBlock)
    {
        // 100 ms, copied out of the ring at once: the editor can drag it out
        // after the block that captures it, while the outline (for the
        // display alone) is left to the next block.
        settings.freeTime = 100.0f;
        display.slicePeaks[5].store (-1.0f);
        const auto first = captureSlice();
        ASSERT_EQ (t.sliceLength(), 4800);
        ASSERT_FALSE (t.ringCopy (t.sliceBufferIndex()).pending());

        EXPECT_EQ (t.publishedCount(), 1);
        EXPECT_EQ (display.slicePeaks[5].load(), -1.0f);

        runBlocks (1);
        EXPECT_TRUE (publishedAndOutlined (first, 1));
    }

    TEST_F (CaptureSpread, AFrozenSliceReadsOnAcrossAJumpWhileItIsStillBeingCopied)
    {
        // The jump starts the recording over but leaves the ring's audio in
        // place: what is not copied yet is still read from there, and the
        // copy, the publication and the outline go on at their pace.
        settings.rate = TempoDivisionCalculator::half;
        settings.mode = TempoDivisionCalculator::dottedMode;
        const auto first = captureSlice (End::endAtLastGridLine, 1.0);
        settings.freeze = true;

        TransportSnapshot jump;
        jump.jumped = true;
        runBlocks (1, jump);
        ASSERT_TRUE (t.sliceActive());
        ASSERT_EQ (t.ringFilled(), blockSize);
        ASSERT_TRUE (t.ringCopy (t.sliceBufferIndex()).pending());

        for (int b = 0; t.ringCopy (t.sliceBufferIndex()).pending(); ++b)
        {
            ASSERT_LT (b, 100) << "the copy does not end";
            ASSERT_TRUE (slicePlaysTheCapturedAudio (first)) << "after block " << b;
            runBlocks (1);
        }

        EXPECT_TRUE (slicePlaysTheCapturedAudio (first));
        EXPECT_TRUE (publishedAndOutlined (first, 1));
    }

    TEST_F (CaptureSpread, ACaptureDuringTheSpreadPublishesBothInTheirOrder)
    {
        const auto firstA = captureSlice();
        const int slotA = 0;
        runBlocks (2);
        ASSERT_TRUE (t.ringCopy (t.sliceBufferIndex()).pending());
        ASSERT_EQ (t.newestExportSlot(), -1);

        // A second long slice while the first is still being spread: the
        // first is published whole at once, the second follows.
        const auto firstB = captureSlice();
        EXPECT_EQ (t.newestExportSlot(), slotA);
        EXPECT_EQ (t.publishedCount(), 1);

        const auto& exportedA = engine.exportBuffer (slotA);

        for (int c = 0; c < 2; ++c)
            for (int k = 0; k < 432000; k += 11)
                ASSERT_EQ (exportedA.getSample (c, k), marker (c, firstA + 2400 + k)) << k;

        EXPECT_TRUE (slicePlaysTheCapturedAudio (firstB));
        runBlocks (100);
        EXPECT_TRUE (slicePlaysTheCapturedAudio (firstB));
        EXPECT_TRUE (publishedAndOutlined (firstB, 2));
    }

    // A reader copying the newest slice while long slices are published over
    // several blocks, some of them cut short by the next capture: it only
    // ever sees whole slices, in order. Run under ThreadSanitizer by
    // scripts/sanitize.sh thread.
    TEST_F (CaptureSpread, ConcurrencyReaderSeesOnlyWholeSlices)
    {
        constexpr int slices = 24;
        constexpr int length = 96000; // 2 s, published over about four blocks
        settings.freeTime = 2000.0f;

        // Slice n holds the value n throughout.
        test::SliceCopyReader reader (engine, [] (int64_t) { return length; });

        runBlocks (1);

        for (int n = 1; n <= slices; ++n)
        {
            t.record (length + 2400, [n] (int, int) { return (float) n; });
            ASSERT_TRUE (t.captureOnly (settings, transport, display, End::endNow));
            t.captureDue() = false; // captured by hand: the render must not capture again

            // Blocks of the same value, none to all that the spread takes.
            juce::AudioBuffer<float> block (2, blockSize);
            block.clear();

            for (int c = 0; c < 2; ++c)
                juce::FloatVectorOperations::fill (block.getWritePointer (c), (float) n, blockSize);

            for (int b = 0; b < n % 7; ++b)
            {
                engine.process (block, settings, transport, display);
                block.clear();

                for (int c = 0; c < 2; ++c)
                    juce::FloatVectorOperations::fill (block.getWritePointer (c), (float) n, blockSize);
            }
        }

        runBlocks (10);
        EXPECT_EQ (t.publishedCount(), slices);

        // Let the reader see the last slice at least once before stopping it.
        reader.stopAfterACopy();

        EXPECT_EQ (reader.brokenCopies(), 0);
        EXPECT_GT (reader.wholeCopies(), 0);
    }
} // namespace
} // namespace ovrex

#include "../support/SliceCopyReader.h"
#include "../support/StutterEngineTestAccess.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>
#include <thread>

namespace ovrex
{
namespace
{
    TEST (MeteringData, InitialValues)
    {
        MeteringData display;

        for (auto& value : display.followDisplay)
            EXPECT_TRUE (std::isnan (value.load()));

        EXPECT_EQ (display.gateDisplay.load(), 1.0f);
        EXPECT_EQ (display.bpm.load(), 120.0);
        EXPECT_EQ (display.inPeak.load(), 0.0f);
        EXPECT_EQ (display.outPeak.load(), 0.0f);
        EXPECT_EQ (display.playPosition.load(), 0.0f);
        EXPECT_EQ (display.sliceMs.load(), 0.0);
        EXPECT_EQ (display.status.load(), 0);
        EXPECT_FALSE (display.reverse.load());
        EXPECT_FALSE (display.sliceAvailable.load());
        EXPECT_FALSE (display.processedValid.load());

        for (auto* bins : { &display.slicePeaks, &display.processedMin, &display.processedMax })
            for (auto& value : *bins)
                EXPECT_EQ (value.load(), 0.0f);
    }

    class EngineDisplay : public testing::Test
    {
    protected:
        void SetUp() override { engine.prepare (44100, 2); }

        StutterEngine engine;
        StutterEngineTestAccess t { engine };
        MeteringData display;
        StutterSettings settings;
    };

    TEST_F (EngineDisplay, BlockWrites)
    {
        // The display of chosen values; rendering to them would test the capture as well.
        t.sliceLength() = 5513;
        t.readPosition() = 1378.25;
        t.status() = EngineStatus::frozen;
        settings.gate = 0.5f;
        settings.gateMix = 0.5f;
        settings.reverse = true;
        TransportSnapshot transport;
        transport.bpm = 97.5;

        std::array<float, followTargetCount> follow;
        follow.fill (std::nanf (""));
        follow[(size_t) FollowEffect::filter] = -40.0f;

        t.writeBlockDisplay (display, settings, transport, false, follow);
        EXPECT_FLOAT_EQ (display.playPosition.load(), 1378.25f / 5513.0f);
        EXPECT_FLOAT_EQ (display.gateDisplay.load(), 0.75f);
        EXPECT_TRUE (display.reverse.load());
        EXPECT_EQ (display.status.load(), 3);
        EXPECT_EQ (display.bpm.load(), 97.5);
        EXPECT_DOUBLE_EQ (display.sliceMs.load(), 5513.0 * 1000.0 / 44100.0);
        EXPECT_EQ (display.followDisplay[(size_t) FollowEffect::filter].load(), -40.0f);
        EXPECT_TRUE (std::isnan (display.followDisplay[(size_t) FollowEffect::gate].load()));

        // A stopped transport keeps the play position; no slice shows 0 ms.
        t.readPosition() = 10.0;
        t.sliceLength() = 0;
        t.writeBlockDisplay (display, settings, transport, true, follow);
        EXPECT_FLOAT_EQ (display.playPosition.load(), 1378.25f / 5513.0f);
        EXPECT_EQ (display.sliceMs.load(), 0.0);

        t.writeBlockDisplay (display, settings, transport, false, follow);
        EXPECT_EQ (display.playPosition.load(), 0.0f);
    }

    TEST_F (EngineDisplay, SlicePeaksOfAShortSlice)
    {
        // A free slice of 1 ms at 100 kHz: 100 samples over 128 bins, so
        // neighbouring bins share samples and none is empty. Channel 1 is
        // louder and is not measured.
        engine.prepare (100000, 2);
        settings.mode = TempoDivisionCalculator::freeMode;
        settings.freeTime = 1.0f;
        t.record (200, [] (int c, int i) { return c == 0 ? (float) (i - 100) * 0.01f : 0.99f; });
        MeteringData fresh;
        ASSERT_TRUE (t.capture (settings, TransportSnapshot(), fresh, StutterEngine::CaptureEnd::endNow));
        ASSERT_EQ (t.sliceLength(), 100);

        // Slice sample k is k * 0.01: each bin's peak is its last sample.
        for (int bin = 0; bin < 128; ++bin)
        {
            const int from = bin * 100 / 128;
            const int to = std::max ((bin + 1) * 100 / 128, from + 1);
            EXPECT_FLOAT_EQ (fresh.slicePeaks[(size_t) bin].load(), (float) (to - 1) * 0.01f) << bin;
        }
    }

    TEST_F (EngineDisplay, ProcessedTrace)
    {
        // Prior contents must go when a trace starts.
        display.processedMin[5].store (-9.0f);
        display.processedValid.store (true);

        // Bin 0 gets three values, then the phase moves into bin 1.
        t.traceProcessed (display, 0.001f, 0.2f, -0.1f);
        EXPECT_EQ (display.processedMin[5].load(), 0.0f);
        EXPECT_FALSE (display.processedValid.load());

        t.traceProcessed (display, 0.002f, -0.3f, 0.5f); // the right side is louder
        t.traceProcessed (display, 0.003f, 0.1f, 0.0f);
        EXPECT_FALSE (display.processedValid.load());

        t.traceProcessed (display, 1.0f / 128.0f + 0.001f, 0.7f, 0.0f);
        EXPECT_TRUE (display.processedValid.load());
        EXPECT_EQ (display.processedMin[0].load(), 0.1f);
        EXPECT_EQ (display.processedMax[0].load(), 0.5f);

        // Phases wrap: 1.999 lies in the last bin.
        t.traceProcessed (display, 1.999f, -0.4f, 0.0f);
        t.traceProcessed (display, 0.0001f, 0.0f, 0.0f);
        EXPECT_EQ (display.processedMin[1].load(), 0.7f);
        EXPECT_EQ (display.processedMax[127].load(), -0.4f);

        // Stopping ends the trace; the next one starts from a clean slate.
        t.stopProcessedTrace (display);
        EXPECT_FALSE (display.processedValid.load());
        EXPECT_EQ (t.processedBin(), -1);
        t.traceProcessed (display, 0.5f, 0.3f, 0.0f);
        EXPECT_EQ (display.processedMax[1].load(), 0.0f);
        EXPECT_EQ (display.processedMax[127].load(), 0.0f);
        EXPECT_EQ (t.processedBin(), 64);
    }

    // A steady stretch traces its samples after its loop, four at a time
    // where they stay in one bin: the bins, and the bin being filled, are
    // those of tracing sample by sample, bit for bit. The cases hold equal
    // values of either sign (-0 and 0: the first to come is kept), NaN on
    // either side (never a bin's least or greatest), a bin change within
    // four and counts that leave some over.
    TEST_F (EngineDisplay, StretchTraceIsTheSampleBySampleTrace)
    {
        constexpr float nan = std::numeric_limits<float>::quiet_NaN();
        const auto bits = [] (float x)
        {
            uint32_t b;
            std::memcpy (&b, &x, sizeof b);
            return b;
        };

        struct Case
        {
            const char* name;
            std::vector<float> left, right;
        };

        const std::vector<Case> cases {
            { "signed zeros, least", { 0.0f, -0.0f, 0.5f, -0.0f, 0.0f, 0.3f, -0.0f, 0.0f, 0.1f }, std::vector<float> (9, 0.0f) },
            { "signed zeros, greatest", { -0.5f, 0.0f, -0.0f, -0.2f, -0.0f, 0.0f, -0.1f, -0.3f, -0.0f }, std::vector<float> (9, -0.0f) },
            { "NaN left", { 0.2f, nan, -0.4f, 0.1f, 0.3f, 0.2f, 0.1f, nan, -0.1f, 0.6f }, std::vector<float> (10, 0.0f) },
            { "NaN right", { 0.2f, 0.1f, -0.4f, 0.1f, 0.3f, 0.2f, 0.1f, 0.0f, -0.1f }, { nan, 0.0f, nan, 0.9f, nan, 0.0f, -0.7f, 0.0f, 0.0f } },
            { "louder right", { 0.1f, -0.2f, 0.3f, 0.4f, -0.5f, 0.6f, 0.7f }, { -0.3f, 0.2f, -0.3f, 0.1f, 0.5f, -0.9f, 0.0f } },
        };

        StutterEngine oneByOne;
        oneByOne.prepare (44100, 2);
        StutterEngineTestAccess expected { oneByOne };

        for (const auto& c : cases)
        {
            // Four samples to a bin's width less a little (bins change within
            // some fours and not others), or fifty.
            for (const int start : { 0, 1, 3, 100 })
            {
                const double perBin = start == 100 ? 50.0 : 3.7;
                std::vector<double> phases;

                for (size_t k = 0; k < c.left.size(); ++k)
                    phases.push_back ((double) (start + (int) k) * (1.0 / 128.0) / perBin + 0.25);

                for (const int count : { 1, 4, 5, (int) c.left.size() })
                {
                    MeteringData expectedDisplay;
                    MeteringData stretchDisplay;
                    expected.stopProcessedTrace (expectedDisplay);
                    t.stopProcessedTrace (stretchDisplay);

                    // Both start within the bin of a sample before.
                    expected.traceProcessed (expectedDisplay, (float) phases[0], 0.05f, 0.0f);
                    t.traceProcessed (stretchDisplay, (float) phases[0], 0.05f, 0.0f);

                    for (int k = 0; k < count; ++k)
                        expected.traceProcessed (expectedDisplay, (float) phases[(size_t) k], c.left[(size_t) k],
                                                 c.right[(size_t) k]);

                    const auto part = [&] (const auto& values)
                    { return std::vector<typename std::decay_t<decltype (values)>::value_type> (values.begin(), values.begin() + count); };
                    t.traceStretch (stretchDisplay, part (phases), part (c.left), part (c.right));

                    const auto [least, greatest] = t.processedBinRange();
                    const auto [expectedLeast, expectedGreatest] = expected.processedBinRange();
                    EXPECT_EQ (bits (least), bits (expectedLeast)) << c.name << ", start " << start << ", " << count;
                    EXPECT_EQ (bits (greatest), bits (expectedGreatest)) << c.name << ", start " << start << ", " << count;
                    EXPECT_EQ (t.processedBin(), expected.processedBin()) << c.name;

                    for (int bin = 0; bin < MeteringData::binCount; ++bin)
                    {
                        EXPECT_EQ (bits (stretchDisplay.processedMin[(size_t) bin].load()),
                                   bits (expectedDisplay.processedMin[(size_t) bin].load()))
                            << c.name << ", bin " << bin;
                        EXPECT_EQ (bits (stretchDisplay.processedMax[(size_t) bin].load()),
                                   bits (expectedDisplay.processedMax[(size_t) bin].load()))
                            << c.name << ", bin " << bin;
                    }
                }
            }
        }
    }

    // Puts a slice of `length` samples, every one `value`, in the current
    // slice buffer (after a pre-roll) and publishes it.
    void publish (StutterEngineTestAccess& t, int length, float value, int preRoll = 3)
    {
        auto& buffer = t.plantSliceBuffer (t.sliceBufferIndex());
        buffer.clear();

        for (int c = 0; c < buffer.getNumChannels(); ++c)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (c, preRoll), value, length);

        // Hand off a slice of chosen contents and length without capturing it.
        t.sliceLength() = length;
        t.preRoll() = preRoll;
        t.publishSlice();
    }

    TEST_F (EngineDisplay, SlotsRotateAroundTheNewestAndTheHeld)
    {
        // Nothing published yet: the reader gets nothing and holds nothing.
        EXPECT_EQ (engine.claimLatestSlice(), -1);
        EXPECT_EQ (t.heldExportSlot(), -1);

        // Without a reader two slots alternate.
        publish (t, 100, 1.0f);
        EXPECT_EQ (t.newestExportSlot(), 0);
        publish (t, 100, 2.0f);
        EXPECT_EQ (t.newestExportSlot(), 1);
        publish (t, 100, 3.0f);
        EXPECT_EQ (t.newestExportSlot(), 0);

        // A reader holds slot 0 (the newest): new slices go elsewhere and the
        // held audio stays as it was.
        ASSERT_EQ (engine.claimLatestSlice(), 0);
        publish (t, 100, 4.0f);
        EXPECT_EQ (t.newestExportSlot(), 1);
        publish (t, 100, 5.0f);
        EXPECT_EQ (t.newestExportSlot(), 2);
        publish (t, 100, 6.0f);
        EXPECT_EQ (t.newestExportSlot(), 1);
        EXPECT_EQ (engine.exportBuffer (0).getSample (1, 99), 3.0f);
        EXPECT_EQ (engine.exportSlotHeader (0).sequence, 3);
        engine.releaseSlice();
        EXPECT_EQ (t.heldExportSlot(), -1);

        juce::AudioBuffer<float> copy;
        ExportSlotHeader header;
        ASSERT_TRUE (engine.copyLatestSlice (copy, header));
        EXPECT_EQ (header.sequence, 6);
        EXPECT_EQ (copy.getSample (0, 0), 6.0f);
        EXPECT_EQ (t.heldExportSlot(), -1);
    }

    TEST_F (EngineDisplay, PublishedSliceIsTheForwardRegionWithoutPreRoll)
    {
        auto& buffer = t.plantSliceBuffer (t.sliceBufferIndex());

        for (int i = 0; i < 50; ++i)
        {
            buffer.setSample (0, i, (float) i);
            buffer.setSample (1, i, (float) -i);
        }

        // A 40-sample slice, shorter than any capture makes.
        t.sliceLength() = 40;
        t.preRoll() = 10;
        t.publishSlice();

        juce::AudioBuffer<float> copy;
        ExportSlotHeader header;
        ASSERT_TRUE (engine.copyLatestSlice (copy, header));
        EXPECT_EQ (header.channels, 2);
        EXPECT_EQ (header.samples, 40);
        EXPECT_EQ (header.sampleRate, 44100.0);
        EXPECT_EQ (copy.getNumChannels(), 2);
        EXPECT_EQ (copy.getNumSamples(), 40);

        for (int k = 0; k < 40; ++k)
        {
            EXPECT_EQ (copy.getSample (0, k), (float) (k + 10));
            EXPECT_EQ (copy.getSample (1, k), (float) -(k + 10));
        }

        // A silent slice buffer (marked clear) exports silence, also into a
        // slot that held audio before.
        publish (t, 40, 7.0f); // slot 1
        publish (t, 40, 8.0f); // slot 0
        buffer.clear();
        ASSERT_TRUE (buffer.hasBeenCleared());
        t.publishSlice(); // slot 1 again, which held the 7s
        ASSERT_TRUE (engine.copyLatestSlice (copy, header));
        EXPECT_EQ (header.samples, 40);
        EXPECT_EQ (copy.findMinMax (0, 0, 40), juce::Range<float> (0.0f, 0.0f));
        EXPECT_EQ (copy.findMinMax (1, 0, 40), juce::Range<float> (0.0f, 0.0f));
    }

    TEST_F (EngineDisplay, HandOffUnderTwoThreads)
    {
        // A small engine so that slices are quick to copy: 12 s at 1 kHz.
        engine.prepare (1000, 2);
        constexpr int slices = 20000;

        // Slice n holds the value n throughout and is 1 + n % 997 samples long.
        test::SliceCopyReader reader (engine, [] (int64_t sequence) { return 1 + (int) (sequence % 997); });

        for (int n = 1; n <= slices; ++n)
            publish (t, 1 + n % 997, (float) n, n % 5);

        // Let the reader see the last slice at least once before stopping it.
        reader.stopAfterACopy();

        EXPECT_EQ (reader.brokenCopies(), 0);
        EXPECT_GT (reader.wholeCopies(), 0);
        EXPECT_EQ (t.publishedCount(), slices);
    }
} // namespace
} // namespace ovrex

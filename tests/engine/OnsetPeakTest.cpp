#include "../support/StutterEngineTestAccess.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>

namespace ovrex
{
namespace
{
    using End = StutterEngine::CaptureEnd;
    using Signal = std::function<float (int channel, int index)>;

    // Records numSamples of a signal (indexed on the whole recording) in
    // blocks as the engine does: the onset peak takes in the ring's new
    // samples at the start of each block; a block is recorded sample by
    // sample, or at once as an idle block records it.
    void recordInBlocks (StutterEngineTestAccess& t, int numSamples, int blockSize, bool asOneBlock,
                         const Signal& signal, bool running = true)
    {
        for (int done = 0; done < numSamples; done += blockSize)
        {
            t.measureOnsetPeak (running);
            const int length = std::min (blockSize, numSamples - done);
            const Signal part = [&signal, done] (int channel, int i) { return signal (channel, done + i); };

            if (asOneBlock)
                t.recordAsOneBlock (length, part, running);
            else
                t.record (length, part, running);
        }
    }

    // A slice cut at the onset when exactly a slice has been recorded since
    // it takes the peak its samples had as the blocks recorded them, instead
    // of reading the whole slice back out of the ring in one block. It must
    // decide as the slice read from the ring does, wherever its loudest
    // sample lies.
    TEST (OnsetPeak, ASliceOfTheSamplesSinceTheOnsetDecidesAsTheRingReadWould)
    {
        // 48 kHz, 1/16 at 120 BPM = 6000 samples; silence before the onset.
        constexpr int onset = 1000, length = 6000;
        constexpr float nan = std::numeric_limits<float>::quiet_NaN();

        // j counts samples from the onset; a faint floor (above the
        // detection level, below 0.1 % of any hit) leads every signal.
        struct Case
        {
            const char* what;
            int channels;
            std::function<float (int channel, int j)> signal;
            float peak;  // of the slice, as worked out
            int attack;  // where the slice sounds (above 0.1 % of its peak); from 960 (20 ms) it is refused
        };

        const auto floorUntil = [] (int j, int attack, float level) { return j < attack ? 2e-5f : level; };

        const Case cases[] = {
            { "attack after 15 ms", 2, [=] (int, int j) { return floorUntil (j, 720, 0.5f); }, 0.5f, 720 },
            { "attack after 25 ms", 2, [=] (int, int j) { return floorUntil (j, 1200, 0.5f); }, 0.5f, 1200 },
            { "loudest on the last sample", 2,
              [=] (int, int j) { return j == length - 1 ? 5.0f : floorUntil (j, 480, 0.001f); }, 5.0f, length - 1 },
            { "loudest on the right only", 2,
              [=] (int c, int j) { return c == 1 && j == 3000 ? -5.0f : floorUntil (j, 480, 0.001f); }, 5.0f, 3000 },
            { "mono", 1, [=] (int, int j) { return floorUntil (j, 720, 0.5f); }, 0.5f, 720 },
            { "a NaN in the slice", 2, [=] (int, int j) { return j == 2000 ? nan : floorUntil (j, 720, 0.5f); }, 0.5f,
              720 },
        };

        for (const auto& c : cases)
            for (const int blockSize : { 32, 512 })
                for (const bool asOneBlock : { false, true })
                {
                    SCOPED_TRACE (std::string (c.what) + ", blocks of " + std::to_string (blockSize)
                                  + (asOneBlock ? " recorded at once" : " recorded sample by sample"));

                    struct Outcome
                    {
                        bool captured, active;
                        int samplesSinceSignal;
                    };

                    Outcome outcomes[2] {};

                    // Once with the peak kept block by block, once read from the ring.
                    for (const bool kept : { true, false })
                    {
                        StutterEngine engine;
                        engine.prepare (48000, c.channels);
                        StutterEngineTestAccess t { engine };
                        MeteringData display;
                        recordInBlocks (t, onset + length, blockSize, asOneBlock,
                                        [&c] (int channel, int i) { return i < onset ? 0.0f : c.signal (channel, i - onset); });

                        ASSERT_EQ (t.samplesSinceSignal(), length);
                        ASSERT_GE (t.onsetPeakSamples(), 0);
                        EXPECT_EQ (t.peakSinceOnset(), c.peak);

                        // No tracked peak, so it is read from the ring; no render drops the tracking alone.
                        if (! kept)
                            t.dropOnsetPeak();

                        const bool captured =
                            t.capture (StutterSettings(), TransportSnapshot(), display, End::startAtOnset);
                        outcomes[kept ? 0 : 1] = { captured, t.sliceActive(), t.samplesSinceSignal() };
                    }

                    const bool accepted = c.attack < 960;
                    EXPECT_EQ (outcomes[0].captured, accepted);
                    EXPECT_EQ (outcomes[0].active, accepted);
                    EXPECT_EQ (outcomes[0].samplesSinceSignal, accepted ? length : length - c.attack);

                    EXPECT_EQ (outcomes[0].captured, outcomes[1].captured);
                    EXPECT_EQ (outcomes[0].active, outcomes[1].active);
                    EXPECT_EQ (outcomes[0].samplesSinceSignal, outcomes[1].samplesSinceSignal);
                }
    }

    TEST (OnsetPeak, IsKeptOnlyWhileTheSamplesSinceTheOnsetAreTheRingsNewest)
    {
        StutterEngine engine;
        engine.prepare (48000, 2);
        StutterEngineTestAccess t { engine };
        MeteringData display;
        const auto level = [] (float value) { return [value] (int, int) { return value; }; };

        // Not before an onset.
        recordInBlocks (t, 100, 32, false, level (0.0f));
        t.measureOnsetPeak (true);
        EXPECT_EQ (t.onsetPeakSamples(), -1);

        // Taken up at the block after the onset and kept up to the longest
        // slice, with the samples of the block in progress.
        recordInBlocks (t, 1000, 500, false, [] (int, int i) { return i < 10 ? 0.0f : 0.25f; });
        EXPECT_EQ (t.onsetPeakSamples(), 490);
        EXPECT_EQ (t.peakSinceOnset(), 0.25f);
        recordInBlocks (t, t.maxSliceSamples() - 1000, 4096, true, level (0.5f));
        t.record (10, level (4.0f));
        t.measureOnsetPeak (true);
        EXPECT_EQ (t.onsetPeakSamples(), t.maxSliceSamples());
        EXPECT_EQ (t.peakSinceOnset(), 4.0f);
        recordInBlocks (t, 1, 1, false, level (0.5f));
        t.measureOnsetPeak (true);
        EXPECT_EQ (t.onsetPeakSamples(), -1);
        EXPECT_EQ (t.peakSinceOnset(), -1.0f);

        // Not in a block that does not run; once running again, only for an
        // onset at most a chunk (16384 samples) old.
        engine.resetKeepingAudio();
        EXPECT_EQ (t.onsetPeakSamples(), -1);
        recordInBlocks (t, 100, 32, false, level (0.25f));
        t.measureOnsetPeak (false);
        EXPECT_EQ (t.onsetPeakSamples(), -1);
        t.measureOnsetPeak (true);
        EXPECT_EQ (t.onsetPeakSamples(), 100);
        recordInBlocks (t, 16385, 512, true, level (0.25f), false);
        t.measureOnsetPeak (true);
        EXPECT_EQ (t.onsetPeakSamples(), -1);

        // A reset forgets it.
        recordInBlocks (t, 100, 32, false, level (0.25f));
        engine.resetKeepingAudio();
        EXPECT_EQ (t.onsetPeakSamples(), -1);
        EXPECT_EQ (t.peakSinceOnset(), -1.0f);

        // A refused onset moves the count on to the attack: the peak starts
        // over from there with the next block.
        recordInBlocks (t, 6000, 32, false, [] (int, int i) { return i < 1200 ? 2e-5f : 0.04f; });
        ASSERT_EQ (t.peakSinceOnset(), 0.04f);
        EXPECT_FALSE (t.capture (StutterSettings(), TransportSnapshot(), display, End::startAtOnset));
        ASSERT_EQ (t.samplesSinceSignal(), 6000 - 1200);
        EXPECT_EQ (t.peakSinceOnset(), -1.0f);
        recordInBlocks (t, 1200, 32, false, level (0.125f));
        EXPECT_EQ (t.peakSinceOnset(), 0.125f);
        ASSERT_TRUE (t.capture (StutterSettings(), TransportSnapshot(), display, End::startAtOnset));
        EXPECT_EQ (t.sliceBuffer (0).getSample (0, 0), 0.04f);

        // A slice that is not exactly the samples since the onset is
        // measured in the ring: here the newest 10 are loud but lie after
        // it, so its attack at 1200 (25 ms) is too late.
        engine.resetKeepingAudio();
        recordInBlocks (t, 6010, 32, false, [] (int, int i) { return i < 1200 ? 2e-5f : (i < 6000 ? 0.04f : 100.0f); });
        ASSERT_EQ (t.samplesSinceSignal(), 6010);
        ASSERT_EQ (t.peakSinceOnset(), 100.0f);
        EXPECT_FALSE (t.capture (StutterSettings(), TransportSnapshot(), display, End::startAtOnset));
        EXPECT_EQ (t.samplesSinceSignal(), 6010 - 1200);
    }

} // namespace
} // namespace ovrex

/*
 * Runs the whole processor block by block with scripted host positions and checks what it did with
 * each block. A test sets parameters, sends a buffer through the driver, which processes it in
 * place, and then reads the samples, the meters and the processor's record of the parts into which
 * it cut the block. Jump and loop detection, meter decay and the input trim carry state from one
 * block to the next, so the order of the runs within a test matters, and a new prepare is what
 * clears the transport history. Most expected samples are simply the input times the output gain,
 * which holds while the engine has no slice to repeat.
 */
#include "core/OvrexAudioProcessor.h"

#include "../support/ProcessorDriver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace ovrex
{
namespace
{
    using Position = test::ScriptedPlayHead::Position;

    juce::AudioBuffer<float> constantBlock (int numSamples, float value, int numChannels = 2)
    {
        juce::AudioBuffer<float> block (numChannels, numSamples);
        for (int ch = 0; ch < numChannels; ++ch)
            juce::FloatVectorOperations::fill (block.getWritePointer (ch), value, numSamples);
        return block;
    }

    // Rises from 0 at t = 0 to 1 at t = 1 and is level at both ends; t = 0.25 gives 0.0625 * 2.5 =
    // 0.15625. Values outside 0 to 1 are not clamped, so callers keep t in range.
    float smoothstep (float t) { return t * t * (3.0f - 2.0f * t); }

    // The engine's output gain at the "output" default of -1 dB. Until a
    // slice has been captured (a slice length of 6000 samples at the default
    // 1/16 and 120 BPM) the output is the trimmed input times this gain.
    constexpr float outputGain = 0.8912509f;

    class BlockProcessingTest : public ::testing::Test
    {
    protected:
        static constexpr double sampleRate = 48000.0;
        static constexpr int blockSize = 512;

        // Takes the value in the parameter's own unit, such as 6 for +6 dB, and converts it,
        // because the host call expects 0 to 1.
        void set (const char* id, float plainValue)
        {
            auto* parameter = processor.parameterState.getParameter (id);
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
        }

        // Runs a block of a constant level on both channels and returns the output.
        juce::AudioBuffer<float> run (const Position& position, int numSamples = blockSize, float level = 1.0f)
        {
            auto block = constantBlock (numSamples, level);
            driver->runBlock (block, position);
            return block;
        }

        // Describes the latest block, so it has to be called again after each run. Check the
        // number of parts before asking for part 1.
        const TransportSnapshot& transportOf (int part) const { return processor.getLastBlockPart (part).transport; }

        // The order of these three members matters: JUCE has to be up before the processor is
        // built, and the driver refers to the processor, so it comes last and is destroyed first.
        // The driver is held by pointer so that a test can replace it.
        juce::ScopedJuceInitialiser_GUI juce;
        OvrexAudioProcessor processor;
        std::unique_ptr<test::ProcessorDriver> driver = std::make_unique<test::ProcessorDriver> (processor, sampleRate, blockSize);
    };

    // 120 BPM at 48 kHz: 24000 samples a quarter note.
    constexpr double quartersPerSample = 120.0 / (48000.0 * 60.0);

    TEST_F (BlockProcessingTest, ABlockThatCrossesTheLoopEndIsCutAndFadedOnBothSides)
    {
        // The bar start equals the loop start, 4.0, yet the second piece must still report its bar
        // start as not valid.
        const auto looping = [] (double ppq) { return Position::playingAt (120.0, ppq).withLoop (4.0, 8.0).withBarStart (4.0); };

        // This block covers 512 / 24000 = 0.02133 quarter notes and ends exactly at 7.99, so the
        // block under test continues it and is not taken for a jump.
        run (looping (7.99 - blockSize * quartersPerSample));
        const auto out = run (looping (7.99));

        // 0.01 quarter notes to the loop end: 240 samples in the first piece, 272 in the second.
        ASSERT_EQ (processor.getNumLastBlockParts(), 2);
        EXPECT_EQ (processor.getLastBlockPart (0).numSamples, 240);
        EXPECT_EQ (processor.getLastBlockPart (1).numSamples, 272);

        // The first piece keeps the host's position and bar start. Its end is faded out, but the
        // wrap flags belong to the piece after the cut.
        const auto& a = transportOf (0);
        EXPECT_DOUBLE_EQ (a.ppq, 7.99);
        EXPECT_FALSE (a.loopWrapped);
        EXPECT_FALSE (a.wrapFaded);
        EXPECT_FALSE (a.jumped);
        EXPECT_TRUE (a.barStartValid);

        // The second piece starts at the loop start, with tempo and play state carried over. A
        // wrap is reported as a wrap and not as a jump as well.
        const auto& b = transportOf (1);
        EXPECT_NEAR (b.ppq, 4.0, 1e-9);
        EXPECT_TRUE (b.loopWrapped);
        EXPECT_TRUE (b.wrapFaded);
        EXPECT_FALSE (b.jumped);
        EXPECT_FALSE (b.barStartValid);
        EXPECT_TRUE (b.playing);
        EXPECT_EQ (b.bpm, 120.0);

        // 2 ms at 48 kHz: 96-sample fades, out at the end of the first piece, in at the start of the second.
        for (int ch = 0; ch < 2; ++ch)
        {
            // The fade-out starts at 240 - 96 = 144. Dividing by 95, not 96, makes both ends
            // exact: sample 239 has t = 95 / 95 and gain 0, and sample 240 has t = 0 and gain 0.
            // Near the middle, sample 191 has t = 47 / 95 and a gain of about 0.508.
            for (int i = 0; i < blockSize; ++i)
            {
                float expected = 1.0f;
                if (i >= 144 && i < 240)
                    expected = 1.0f - smoothstep ((float) (i - 144) / 95.0f);
                else if (i >= 240 && i < 336)
                    expected = smoothstep ((float) (i - 240) / 95.0f);

                expected *= outputGain;
                ASSERT_NEAR (out.getSample (ch, i), expected, 1e-6f) << "channel " << ch << " sample " << i;
            }
        }
        // Exact comparisons at the seam and at the outer ends: both sides of the cut are true
        // zeros, and full gain holds just before the fade-out and on the last sample of the
        // fade-in.
        EXPECT_EQ (out.getSample (0, 239), 0.0f);
        EXPECT_EQ (out.getSample (0, 240), 0.0f);
        EXPECT_EQ (out.getSample (0, 143), outputGain);
        EXPECT_EQ (out.getSample (0, 335), outputGain);

        // The next block is expected after the second piece, at 4 + 272 / 24000.
        run (looping (4.0 + 272 * quartersPerSample));
        EXPECT_EQ (processor.getNumLastBlockParts(), 1);
        EXPECT_FALSE (transportOf (0).jumped);
        EXPECT_FALSE (transportOf (0).loopWrapped);

        // The steady position would be 4 + 784 / 24000 = 4.03267. Being 0.2 quarter notes late is
        // more than the tolerated drift of a 32nd note, 0.125.
        run (looping (4.0 + (272 + blockSize) * quartersPerSample + 0.2));
        EXPECT_TRUE (transportOf (0).jumped);
    }

    // A cut needs the loop switched on, its points in order, the block starting inside it and the
    // loop end before the block's last sample has passed. Each row breaks one of these; in the
    // first, the end falls on sample 512, which is already the next block's first.
    TEST_F (BlockProcessingTest, AWrapAtTheVeryEndOrOutsideTheLoopIsNotCut)
    {
        const struct
        {
            double ppq;
            double loopStart, loopEnd;
            bool looping;
        } cases[] = {
            { 8.0 - blockSize * quartersPerSample, 4.0, 8.0, true }, // the loop end falls on the next block
            { 3.99, 4.0, 8.0, true },                                // before the loop
            { 7.99, 4.0, 8.0, false },                               // the loop is off
            { 7.99, 8.0, 4.0, true },                                // reversed loop points
        };

        for (const auto& c : cases)
        {
            auto position = Position::playingAt (120.0, c.ppq).withLoop (c.loopStart, c.loopEnd);
            // Set after withLoop so that the row's own flag decides, and the row with the loop off
            // still has usable loop points.
            position.looping = c.looping;
            const auto out = run (position);

            EXPECT_EQ (processor.getNumLastBlockParts(), 1) << c.ppq;
            // The input is a constant 1, so a maximum and a minimum both equal to the gain mean
            // that no sample was faded. The maximum alone would not show a fade, which lowers only
            // some samples.
            EXPECT_EQ (out.getMagnitude (0, blockSize), outputGain);
            EXPECT_EQ (juce::FloatVectorOperations::findMinimum (out.getReadPointer (0), blockSize), outputGain) << c.ppq;
        }
    }

    TEST_F (BlockProcessingTest, JumpsAndLoopWrapsAreDetectedAgainstThePreviousBlock)
    {
        // Blocks of 512 samples at 120 BPM move the position by advance quarter notes.
        constexpr double advance = blockSize * quartersPerSample;

        // From 1.0 the next block is expected at 1.02133, and the rows with 0.12 and 0.13 extra
        // lie on either side of the 0.125 limit. With valid loop points a backward step is a wrap
        // only if it fits a pass over the loop end: 7.97867 to 4.04267 does, 7.0 to 5.0 does not.
        // With looping on but points missing or reversed there is nothing to compare with, so a
        // backward step counts as a wrap.
        const struct Case
        {
            const char* name;
            Position previous;
            Position current;
            // No row expects both flags: a change of position is either a jump or a wrap, and
            // moving while stopped is neither.
            bool jumped;
            bool loopWrapped;
        } cases[] = {
            { "steady playback", Position::playingAt (120, 1.0), Position::playingAt (120, 1.0 + advance), false, false },
            { "drift under a 32nd", Position::playingAt (120, 1.0), Position::playingAt (120, 1.0 + advance + 0.12), false, false },
            { "locate forwards", Position::playingAt (120, 1.0), Position::playingAt (120, 1.0 + advance + 0.13), true, false },
            { "locate backwards", Position::playingAt (120, 5.0), Position::playingAt (120, 2.0), true, false },
            { "start", Position::stopped (120, 1.0), Position::playingAt (120, 1.0), true, false },
            { "stop", Position::playingAt (120, 1.0), Position::stopped (120, 1.0 + advance), true, false },
            { "stopped and moved", Position::stopped (120, 1.0), Position::stopped (120, 9.0), false, false },
            { "wrap at a block boundary", Position::playingAt (120, 8.0 - advance).withLoop (4, 8),
              Position::playingAt (120, 4.0).withLoop (4, 8), false, true },
            { "wrap landing a little late", Position::playingAt (120, 8.0 - advance).withLoop (4, 8),
              Position::playingAt (120, 4.0 + 2 * advance).withLoop (4, 8), false, true },
            { "backwards inside the loop, away from the wrap", Position::playingAt (120, 7.0).withLoop (4, 8),
              Position::playingAt (120, 5.0).withLoop (4, 8), true, false },
            { "backwards while looping without loop points",
              [] { auto p = Position::playingAt (120, 7.0); p.looping = true; return p; }(),
              [] { auto p = Position::playingAt (120, 2.0); p.looping = true; return p; }(), false, true },
            { "backwards with reversed loop points", Position::playingAt (120, 7.0).withLoop (8, 4),
              Position::playingAt (120, 5.0).withLoop (8, 4), false, true },
            { "backwards without the loop on", Position::playingAt (120, 7.0),
              Position::playingAt (120, 4.0), true, false },
            { "no position at all", Position::none(), Position::none(), false, false },
        };

        for (const auto& c : cases)
        {
            // Each case starts from a fresh prepare, so its first block is the very first.
            driver.reset();
            // The old driver is released first because a plain assignment would build the new one
            // while the old still existed, and the old one's destructor would then run last on the
            // shared processor.
            driver = std::make_unique<test::ProcessorDriver> (processor, sampleRate, blockSize);

            run (c.previous);
            EXPECT_FALSE (transportOf (0).jumped) << c.name << ": first block after prepare";
            EXPECT_FALSE (transportOf (0).loopWrapped) << c.name << ": first block after prepare";

            run (c.current);
            ASSERT_EQ (processor.getNumLastBlockParts(), 1) << c.name;
            EXPECT_EQ (transportOf (0).jumped, c.jumped) << c.name;
            EXPECT_EQ (transportOf (0).loopWrapped, c.loopWrapped) << c.name;
        }
    }

    TEST_F (BlockProcessingTest, APrepareForgetsThePreviousBlock)
    {
        // Stopped followed by playing counts as a jump when the blocks are adjacent, so the
        // prepare in between has to drop the stored block for the flag to stay false.
        run (Position::stopped (120, 1.0));
        processor.prepareToPlay (sampleRate, blockSize);
        run (Position::playingAt (120, 1.0));
        EXPECT_FALSE (transportOf (0).jumped);
    }

    TEST_F (BlockProcessingTest, TheInputTrimRampsOverTwentyMilliseconds)
    {
        // 960 samples at 48 kHz, from unity towards +6 dB.
        set ("input", 6.0f);
        // 10 to the power 0.3 is about 1.99526.
        const float target = std::pow (10.0f, 6.0f * 0.05f);
        // The 1200 samples exceed the block size the driver was given, and hold the whole
        // 960-sample ramp plus 240 samples at the target.
        const auto out = run (Position::none(), 1200, 0.25f);

        for (int i = 0; i < 1200; ++i)
        {
            // Sample 0 already has the first step, 1 + 0.99526 / 960 = 1.00104, and sample 959 has
            // the 960th, which is the target itself. Halfway, at sample 479, the trim is 1.49763.
            const float trim = i < 959 ? 1.0f + (target - 1.0f) * (float) (i + 1) / 960.0f : target;
            ASSERT_NEAR (out.getSample (0, i), 0.25f * trim * outputGain, 1e-4f) << i;
            ASSERT_EQ (out.getSample (1, i), out.getSample (0, i)) << i;
        }
        EXPECT_FALSE (processor.isInputGainRamping());
        // The input meter reads after the trim and before the output gain: 0.25 * 1.99526 =
        // 0.49882.
        EXPECT_FLOAT_EQ (processor.meteringData.inPeak.load(), 0.25f * target);
    }

    TEST_F (BlockProcessingTest, TheMetersShowTheLargestMagnitudeWhereverItSits)
    {
        // Block lengths around the vector steps, the peak in either channel,
        // first, inside or last, either sign. Each peak tops the one before,
        // so the decayed meter shows the new block's peak.
        struct Case { int numSamples; int channel; int index; float value; };
        // The lengths add up to 1263 samples, well below the 6000 of a slice, so the output peak
        // stays the input peak times the output gain throughout.
        const Case cases[] = {
            { 1, 0, 0, -0.10f },  { 15, 1, 14, 0.15f },  { 16, 0, 15, -0.20f }, { 16, 1, 0, 0.25f },
            { 17, 1, 16, -0.30f }, { 37, 0, 33, 0.35f }, { 37, 1, 5, -0.40f },  { 512, 1, 511, 0.45f },
            { 512, 0, 200, -0.50f }, { 100, 1, 99, 0.55f },
        };

        for (const auto& c : cases)
        {
            auto block = constantBlock (c.numSamples, 0.01f);
            block.setSample (c.channel, c.index, c.value);
            driver->runBlock (block, Position::none());

            // The block was processed in place, so it now holds the output, and the meter must
            // match its magnitude exactly.
            const float outPeak = std::max (block.getMagnitude (0, 0, c.numSamples), block.getMagnitude (1, 0, c.numSamples));
            EXPECT_EQ (processor.meteringData.inPeak.load(), std::abs (c.value)) << c.numSamples << " " << c.index;
            EXPECT_EQ (processor.meteringData.outPeak.load(), outPeak) << c.numSamples << " " << c.index;
            EXPECT_NEAR (outPeak, std::abs (c.value) * outputGain, 1e-6f);
        }
    }

    TEST_F (BlockProcessingTest, AnInputOfMinus100DecibelsSilencesTheInput)
    {
        // No host sets "input" below -18 dB; a raw value can still get there.
        processor.parameterState.getRawParameterValue ("input")->store (-100.0f);
        // Prepared again so that the trim starts at the stored value; a ramp down from unity would
        // let the first samples through. The expected output is exactly 0, not the 0.00001 that
        // -100 dB would give as a plain gain.
        processor.prepareToPlay (sampleRate, blockSize);

        const auto out = run (Position::none());
        EXPECT_EQ (out.getMagnitude (0, blockSize), 0.0f);
        EXPECT_EQ (processor.meteringData.inPeak.load(), 0.0f);
    }

    TEST_F (BlockProcessingTest, MetersHoldThePeakAndFallBy0point86PerBlock)
    {
        // Mix 0: the output stays the dry input at the output gain, also once
        // the engine (running on its own clock) repeats a slice.
        set ("mix", 0.0f);

        auto loud = constantBlock (blockSize, 0.0f);
        // Negative and on the right channel only, so the meter has to take the absolute value
        // across both channels.
        loud.setSample (1, 100, -0.75f);
        driver->runBlock (loud, Position::none());
        EXPECT_EQ (processor.meteringData.inPeak.load(), 0.75f);
        EXPECT_EQ (processor.meteringData.outPeak.load(), 0.75f * outputGain);

        float expectedIn = 0.75f;
        float expectedOut = 0.75f * outputGain;
        // The 21 blocks hold 10752 samples, past the first slice, which is why the mix has to be
        // 0. The expected values are multiplied step by step like the meter, since a power of 0.86
        // could round differently and fail the exact comparison. The input peak goes from 0.75 to
        // 0.645 and ends near 0.037.
        for (int block = 0; block < 20; ++block)
        {
            auto silent = constantBlock (blockSize, 0.0f);
            driver->runBlock (silent, Position::none());
            expectedIn *= 0.86f;
            expectedOut *= 0.86f;
            ASSERT_EQ (processor.meteringData.inPeak.load(), expectedIn) << block;
            ASSERT_EQ (processor.meteringData.outPeak.load(), expectedOut) << block;
        }

        // A new peak above the decayed value takes over at once.
        auto louder = constantBlock (blockSize, 0.5f);
        driver->runBlock (louder, Position::none());
        EXPECT_EQ (processor.meteringData.inPeak.load(), 0.5f);
    }

    TEST_F (BlockProcessingTest, ABlockOfNoSamplesRunsEveryStepWithNothingToProcess)
    {
        run (Position::playingAt (120, 1.0));
        const float peak = processor.meteringData.inPeak.load();
        const float outPeak = processor.meteringData.outPeak.load();

        // A trim change waits: the empty block takes no ramp step.
        set ("input", -6.0f);
        juce::AudioBuffer<float> empty (2, 0);
        // Placed where the previous block ended, so the empty block is itself steady playback.
        driver->runBlock (empty, Position::playingAt (120, 1.0 + blockSize * quartersPerSample));

        ASSERT_EQ (processor.getNumLastBlockParts(), 1);
        EXPECT_EQ (processor.getLastBlockPart (0).numSamples, 0);
        EXPECT_FALSE (transportOf (0).jumped);
        // The meters still decay once for an empty block: the input peak of 1.0 becomes 0.86.
        EXPECT_EQ (processor.meteringData.inPeak.load(), peak * 0.86f);
        EXPECT_EQ (processor.meteringData.outPeak.load(), outPeak * 0.86f);
        EXPECT_EQ (processor.getCurrentInputGain(), 1.0f);

        // With a previous length of 0 the next block measures the advance by its own length.
        run (Position::playingAt (120, 1.0 + 2 * blockSize * quartersPerSample));
        EXPECT_FALSE (transportOf (0).jumped);
    }

    TEST_F (BlockProcessingTest, WithoutAPlayHeadTheTransportIsStoppedAt120Bpm)
    {
        // Three blocks in a row, since the fallback position stays at 0.0 and must not be read as
        // a jump or a wrap from the second block on.
        for (int block = 0; block < 3; ++block)
        {
            auto buffer = constantBlock (blockSize, 0.25f);
            driver->runBlockWithoutPlayHead (buffer);

            ASSERT_EQ (processor.getNumLastBlockParts(), 1);
            const auto& t = transportOf (0);
            EXPECT_FALSE (t.hasPosition);
            EXPECT_EQ (t.bpm, 120.0);
            EXPECT_EQ (t.ppq, 0.0);
            EXPECT_EQ (t.timeSigNumerator, 4);
            EXPECT_EQ (t.timeSigDenominator, 4);
            EXPECT_FALSE (t.playing);
            EXPECT_FALSE (t.jumped);
            EXPECT_FALSE (t.loopWrapped);
            EXPECT_EQ (buffer.getSample (0, blockSize - 1), 0.25f * outputGain);
        }
    }

    TEST_F (BlockProcessingTest, EachBlockHandsTheCurrentParametersOn)
    {
        set ("mix", 80.0f);
        set ("rate", 1.0f);
        set ("autoStutterEnabled", 1.0f);
        set ("filterFollowEnabled", 1.0f);
        set ("autoStutterDotted", 1.0f);
        run (Position::none());

        // Repeats the conversion from percent on the stored value, so the comparison can be exact;
        // the stored value itself may differ slightly from 80 after the trip through 0 to 1, hence
        // the separate check with a tolerance.
        const auto mix = [this] { return processor.parameterState.getRawParameterValue ("mix")->load() * 0.01f; };
        const auto& part = processor.getLastBlockPart (0);
        EXPECT_EQ (part.settings.mix, mix());
        EXPECT_NEAR (part.settings.mix, 0.8f, 1e-6f);
        EXPECT_EQ (part.settings.rate, 1);
        EXPECT_TRUE (part.settings.follow[(size_t) FollowEffect::filter].enabled);
        EXPECT_TRUE (part.config.enabled);
        EXPECT_TRUE (part.config.dotted);
        EXPECT_FALSE (part.config.triplet);

        // Changed without a new prepare, so the next block has to pick the value up by itself.
        set ("mix", 20.0f);
        run (Position::none());
        EXPECT_EQ (processor.getLastBlockPart (0).settings.mix, mix());
        EXPECT_NEAR (processor.getLastBlockPart (0).settings.mix, 0.2f, 1e-6f);
    }
} // namespace
} // namespace ovrex

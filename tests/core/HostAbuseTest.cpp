// What host validators do to a plug-in: random values for every parameter
// every block (raw ones outside the normalised range too), random transport,
// odd block sizes and sample rates, prepare and release in any order, mono
// and stereo, non-finite input. The output must stay usable throughout.

#include "core/OvrexAudioProcessor.h"

#include "support/ParameterRanges.h"
#include "support/ProcessorDriver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <type_traits>
#include <utility>

namespace ovrex
{
namespace
{
    using Position = test::ScriptedPlayHead::Position;

    // The output stage limits every sample below magnitude 1 (the soft knee);
    // until the engine renders, the processor passes its trimmed input on
    // and only finiteness can be asked for.
    template <typename Engine, typename = void>
    struct EngineRenders : std::false_type
    {
    };

    // Chosen only if process can be called with these four argument types. Otherwise the
    // substitution fails without an error and the primary template above answers false.
    template <typename Engine>
    struct EngineRenders<Engine,
                         std::void_t<decltype (std::declval<Engine&>().process (std::declval<juce::AudioBuffer<float>&>(),
                                                                                std::declval<const StutterSettings&>(),
                                                                                std::declval<const TransportSnapshot&>(),
                                                                                std::declval<MeteringData&>()))>>
        : std::true_type
    {
    };

    // Has just the signature the check looks for. The method needs no body, since it is named only
    // inside decltype and is not called.
    struct EngineWithProcess
    {
        void process (juce::AudioBuffer<float>&, const StutterSettings&, const TransportSnapshot&, MeteringData&) noexcept;
    };
    // Guards the check itself. A slip in its argument list would make it answer false for every
    // engine, and the limit on the output would silently go untested.
    static_assert (EngineRenders<EngineWithProcess>::value, "the check must see an engine that renders");

    // Settled at compile time from the engine's own interface, so the strict limit applies as soon
    // as the engine has a matching process, without an edit here.
    constexpr bool outputIsLimited = EngineRenders<StutterEngine>::value;

    // Counts over all blocks it is given and does not reset, so one bad sample keeps clean() false
    // for the rest of the test.
    struct OutputProblems
    {
        int64_t nonFinite = 0, subnormal = 0, overLimit = 0;
        float largest = 0.0f;

        void check (const juce::AudioBuffer<float>& block, bool limited)
        {
            for (int ch = 0; ch < block.getNumChannels(); ++ch)
                for (int i = 0; i < block.getNumSamples(); ++i)
                {
                    const float y = block.getSample (ch, i);
                    nonFinite += std::isfinite (y) ? 0 : 1;
                    // Subnormals are finite and inaudible but can make arithmetic far slower on
                    // many processors, so they count as a problem of their own.
                    subnormal += std::fpclassify (y) == FP_SUBNORMAL ? 1 : 0;
                    // Leaves out NaN and infinity so that the largest value in the report stays
                    // meaningful.
                    if (std::isfinite (y))
                        largest = std::max (largest, std::abs (y));
                    // A NaN fails this comparison and counts only as non-finite, while an infinity
                    // counts under both headings.
                    overLimit += (limited && std::abs (y) >= 1.0f) ? 1 : 0;
                }
        }

        bool clean() const { return nonFinite == 0 && subnormal == 0 && overLimit == 0; }

        juce::String describe() const
        {
            return juce::String (nonFinite) + " non-finite, " + juce::String (subnormal) + " subnormal, "
                   + juce::String (overLimit) + " at or over 1 (largest " + juce::String (largest) + ")";
        }
    };

    // ppq is the caller's running position and is moved here. Of six draws, one gives no position,
    // one jumps and four move on by less than half a beat.
    Position randomPosition (juce::Random& r, double& ppq)
    {
        static const double tempos[] = { 0.0, -10.0, 1.0, 19.9, 20.0, 400.0, 401.0, 1.0e6, 120.0, 93.7 };
        Position p;
        switch (r.nextInt (6))
        {
            // Returns before ppq is touched, so the timeline goes on from the same place once the
            // host reports a position again.
            case 0: return Position::none();
            case 1: ppq = r.nextDouble() * 1000.0 - 100.0; break; // a locate, before zero too
            default: ppq += r.nextDouble() * 0.5; break;
        }

        // A quarter of the tempos come from the table, which has zero, negative and absurd ones;
        // the rest lie between 30 and 330.
        p.bpm = r.nextInt (4) == 0 ? tempos[r.nextInt (10)] : 30.0 + r.nextDouble() * 300.0;
        // Hosts may leave out single fields, so tempo and position are each missing one time in
        // eight, independently of each other.
        if (r.nextInt (8) == 0)
            p.bpm.reset();
        p.ppq = ppq;
        if (r.nextInt (8) == 0)
            p.ppq.reset();
        p.playing = r.nextInt (4) != 0;
        p.looping = r.nextBool();
        if (r.nextBool())
        {
            const double start = std::floor (r.nextDouble() * 16.0);
            // The end lies from one beat before the start to seven after it. About one loop in
            // eight is therefore reversed: start 4 with a draw of 0.5 beats ends at 3.5.
            p.loopPoints = juce::AudioPlayHead::LoopPoints { start, start + r.nextDouble() * 8.0 - 1.0 };
        }
        // Assumes bars of four beats: ppq 9.5 gives 8. One time in five 3 is added, and the
        // resulting 11 puts the bar start ahead of the position.
        if (r.nextBool())
            p.barStartPpq = std::floor (ppq / 4.0) * 4.0 + (r.nextInt (5) == 0 ? 3.0 : 0.0);
        // Numerators run from -2 to 17 and denominators from -1 to 31, so zero, negative and
        // non-power-of-two values all occur.
        if (r.nextBool())
            p.timeSignature = juce::AudioPlayHead::TimeSignature { r.nextInt (20) - 2, r.nextInt (33) - 1 };
        return p;
    }

    // A raw value as a host may send it: mostly 0..1, sometimes beyond.
    float randomRawValue (juce::Random& r)
    {
        // One draw in six lies in -2..2 and one is exactly 0 or 1. The latter is needed because
        // nextFloat() does not return 1, so the upper end would otherwise be missed.
        switch (r.nextInt (6))
        {
            case 0: return r.nextFloat() * 4.0f - 2.0f;
            case 1: return (float) r.nextInt (2);
            default: return r.nextFloat();
        }
    }

    // Uniform noise between -level and level; a level above 1 gives input beyond full scale.
    void fillNoise (juce::AudioBuffer<float>& block, juce::Random& r, float level)
    {
        for (int ch = 0; ch < block.getNumChannels(); ++ch)
            for (int i = 0; i < block.getNumSamples(); ++i)
                block.setSample (ch, i, level * (2.0f * r.nextFloat() - 1.0f));
    }

    // Input and output get the same channel set, and any count other than 1 means stereo. The
    // result is false when the processor refuses the layout, so callers assert on it.
    bool setLayout (juce::AudioProcessor& processor, int channels)
    {
        const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);
        return processor.setBusesLayout (layout);
    }

    TEST (HostAbuseTest, RandomParametersTransportBlockSizesRatesAndLifecycles)
    {
        juce::ScopedJuceInitialiser_GUI juce;
        OvrexAudioProcessor processor;
        test::ScriptedPlayHead playHead;
        processor.setPlayHead (&playHead);

        // A fixed seed, so that a failing round can be run again with the same values.
        juce::Random r (20260101);
        juce::MidiBuffer midi;
        // Allocated once for the whole test. The largest block is twice 4096, or 8192 samples, so
        // 16384 leaves room to spare.
        juce::AudioBuffer<float> storage (2, 16384);
        OutputProblems problems;
        bool prepared = false;
        int channels = 2;
        int64_t blocks = 0;
        double ppq = 0.0;
        const auto parameters = processor.getParameters();

        for (int round = 0; round < 60; ++round)
        {
            // Release, prepare, both or neither, in any order and repeated.
            const int lifecycle = r.nextInt (5);
            // 0 releases, 1 releases twice, 2 does neither, 3 prepares again and 4 prepares twice.
            // Whatever the draw, an unprepared processor is prepared below before it gets a block.
            if (lifecycle == 0 || lifecycle == 1)
            {
                processor.releaseResources();
                prepared = false;
                if (lifecycle == 1)
                    processor.releaseResources();
            }

            if (! prepared || lifecycle >= 3)
            {
                // The layout changes only while the processor is released, as hosts are required
                // to do it.
                if (! prepared && r.nextBool())
                {
                    channels = r.nextBool() ? 1 : 2;
                    ASSERT_TRUE (setLayout (processor, channels));
                }

                static const double rates[] = { 8000.0, 11025.0, 22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 };
                // Half the rates are common ones; the others fall anywhere from 8000 to 192000,
                // fractions included.
                const double rate = r.nextBool() ? rates[r.nextInt (10)] : 8000.0 + r.nextDouble() * 184000.0;
                const int maximum = 1 + r.nextInt (4096);
                // Stores the rate and block size in the processor before it prepares, as a plug-in
                // wrapper does. The block loop reads the size back through getBlockSize().
                processor.setRateAndBufferSizeDetails (rate, maximum);
                processor.prepareToPlay (rate, maximum);
                // Prepares a second time with no release between, which hosts do as well.
                if (lifecycle == 4)
                    processor.prepareToPlay (rate, maximum);
                prepared = true;
            }

            for (int b = 0; b < 40; ++b, ++blocks)
            {
                // Every parameter changes before every block, so no setting lasts longer than one
                // block.
                for (auto* parameter : parameters)
                    parameter->setValueNotifyingHost (randomRawValue (r));

                playHead.setPosition (randomPosition (r, ppq));

                // 0 samples up to twice what the host prepared for.
                const int size = r.nextInt (8) == 0 ? 0 : r.nextInt (2 * processor.getBlockSize() + 1);
                // Refers to the storage without copying, so the block has exactly the current
                // number of channels and needs no allocation for its samples.
                juce::AudioBuffer<float> block (storage.getArrayOfWritePointers(), channels, std::min (size, storage.getNumSamples()));
                // A quarter of the blocks come in at up to four times full scale, to push the
                // output limit.
                fillNoise (block, r, r.nextInt (4) == 0 ? 4.0f : 0.7f);

                processor.processBlock (block, midi);
                problems.check (block, outputIsLimited);
            }

            // Checked once per round of 40 blocks, so the message names the round and not the
            // block. The counts it prints cover all rounds so far.
            ASSERT_TRUE (problems.clean()) << "round " << round << ": " << problems.describe();
            const auto parameterProblem = test::describeParameterOutOfRange (processor, processor.parameterState);
            ASSERT_TRUE (parameterProblem.isEmpty()) << parameterProblem;
            EXPECT_TRUE (std::isfinite (processor.meteringData.inPeak.load()));
            EXPECT_TRUE (std::isfinite (processor.meteringData.outPeak.load()));
        }

        processor.releaseResources();
        // The play head is declared after the processor and so is destroyed first; the processor
        // must not be left with a pointer to it.
        processor.setPlayHead (nullptr);
        std::cout << blocks << " abusive blocks, largest output " << problems.largest << "\n";
    }

    // The parameter is the channel count, so each test runs once in mono and once in stereo.
    class NonFiniteInputTest : public ::testing::TestWithParam<int>
    {
    protected:
        juce::ScopedJuceInitialiser_GUI juce;
        OvrexAudioProcessor processor;
    };

    TEST_P (NonFiniteInputTest, DoesNotPoisonTheProcessor)
    {
        const int channels = GetParam();
        // Done before the driver is given the processor, so the channel count is settled before
        // the first block.
        ASSERT_TRUE (setLayout (processor, channels));

        // Everything with memory switched on: filter, delay, reverb, Follow.
        for (auto [id, value] : { std::pair { "filter", 0.8f }, { "mix", 0.8f }, { "delay", 0.7f }, { "delayMix", 1.0f },
                                  { "delayFeedback", 0.9f }, { "reverb", 0.9f }, { "reverbMix", 1.0f }, { "flanger", 0.6f },
                                  { "flangerMix", 1.0f }, { "phaser", 0.6f }, { "phaserMix", 1.0f }, { "lowPassResonance", 0.9f } })
            processor.parameterState.getParameter (id)->setValueNotifyingHost (value);

        constexpr double rate = 48000.0;
        // 480 samples at 48000 Hz are 10 ms, so 200 blocks last two seconds and 300 last three.
        constexpr int size = 480;
        test::ProcessorDriver driver (processor, rate, size);
        juce::Random r (5);
        juce::AudioBuffer<float> block (channels, size);
        double ppq = 0.0;
        OutputProblems problems;

        // Fills the block with noise, lets the caller spoil some of it, then processes it in
        // place, so afterwards block holds the output. The order matters: noise written last would
        // wipe out the bad samples.
        const auto run = [&] (auto&& fill)
        {
            fillNoise (block, r, 0.5f);
            fill (block);
            driver.runBlock (block, Position::playingAt (120.0, ppq).withLoop (0.0, 8.0));
            // Each block moves on by 480 * 120 / (48000 * 60) = 0.02 beats, and the position wraps
            // at 8 to match the loop given above.
            ppq = std::fmod (ppq + size * 120.0 / (rate * 60.0), 8.0);
        };
        const auto finite = [] (juce::AudioBuffer<float>&) {};

        // Two seconds of ordinary noise first, so the delay lines and the reverb hold signal when
        // the bad samples arrive.
        for (int i = 0; i < 200; ++i)
            run (finite);

        const float nan = std::numeric_limits<float>::quiet_NaN();
        const float inf = std::numeric_limits<float>::infinity();
        // The bad blocks go from single samples to whole channels and include the first and last
        // sample of a block, where state passes from one block to the next. Their own output is
        // not checked.
        run ([&] (auto& b) { b.setSample (0, 17, nan); });
        // The last channel is the second one in stereo and the only one in mono, so the index is
        // valid for both.
        run ([&] (auto& b) { b.setSample (channels - 1, 0, inf); });
        run ([&] (auto& b) { juce::FloatVectorOperations::fill (b.getWritePointer (0), nan, size); });
        run ([&] (auto& b)
             {
                 for (int ch = 0; ch < channels; ++ch)
                     juce::FloatVectorOperations::fill (b.getWritePointer (ch), -inf, size);
             });
        run ([&] (auto& b) { b.setSample (0, size - 1, inf); });

        // One block to recover in, then clean for three seconds, long enough
        // for anything left in the delay lines or the reverb to come out.
        run (finite);
        for (int i = 0; i < 300; ++i)
        {
            run (finite);
            problems.check (block, outputIsLimited);
        }

        // Not fatal, so the meter checks below still run and show whether the damage reached them
        // too.
        EXPECT_TRUE (problems.clean()) << problems.describe();
        EXPECT_TRUE (std::isfinite (processor.meteringData.inPeak.load()));
        EXPECT_TRUE (std::isfinite (processor.meteringData.outPeak.load()));
        // The noise stays within 0.5, so a larger peak would be left over from the bad blocks.
        // Finiteness alone would not reveal a huge but finite remainder.
        EXPECT_LT (processor.meteringData.inPeak.load(), 2.0f);
        for (const auto& v : processor.meteringData.processedMin)
            EXPECT_TRUE (std::isfinite (v.load()));
        for (const auto& v : processor.meteringData.processedMax)
            EXPECT_TRUE (std::isfinite (v.load()));
        for (const auto& v : processor.meteringData.slicePeaks)
            EXPECT_TRUE (std::isfinite (v.load()));
    }

    INSTANTIATE_TEST_SUITE_P (MonoAndStereo, NonFiniteInputTest, ::testing::Values (1, 2));

    TEST (HostAbuseTest, MetersRecoverFromANonFiniteBlock)
    {
        juce::ScopedJuceInitialiser_GUI juce;
        OvrexAudioProcessor processor;
        test::ProcessorDriver driver (processor, 44100.0, 64);

        // Both kinds are needed: infinity wins every maximum, while NaN makes comparisons false,
        // so a peak can get stuck in different ways.
        for (float bad : { std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN() })
        {
            juce::AudioBuffer<float> block (2, 64);
            block.clear();
            // A single bad sample in an otherwise silent block, on the other channel from the good
            // sample that follows.
            block.setSample (1, 3, bad);
            driver.runBlockWithoutPlayHead (block);

            block.clear();
            block.setSample (0, 0, 0.5f);
            driver.runBlockWithoutPlayHead (block);
            // The second block peaks at exactly 0.5, so this value shows that nothing of the bad
            // block remains in the meter after one block.
            EXPECT_FLOAT_EQ (processor.meteringData.inPeak.load(), 0.5f);
        }
    }
} // namespace
} // namespace ovrex

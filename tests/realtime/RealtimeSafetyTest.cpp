// Every processBlock call runs inside a RealtimeSanitizer real-time section:
// a malloc, free, lock or blocking call in it aborts the test executable
// with the call's stack (the addresses can be read with
// addr2line -Cfie <executable> <offset>).

#include "core/OvrexAudioProcessor.h"
#include "engine/EffectsRack.h"
#include "engine/FilterProcessor.h"

#include "support/EditorReads.h"
#include "support/RenderScenarios.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <thread>

// Entry points of the sanitizer's runtime, declared by hand with C linkage so that the names
// match; linking needs a build with that runtime.
extern "C" void __rtsan_realtime_enter();
extern "C" void __rtsan_realtime_exit();

namespace ovrex
{
namespace
{
    // Ties the section to a scope, so it ends however the scope is left. Objects declared after it
    // are destroyed while it is still open, so what they free or unlock counts as real-time work
    // too.
    struct RealtimeSection
    {
        RealtimeSection() { __rtsan_realtime_enter(); }
        ~RealtimeSection() { __rtsan_realtime_exit(); }
    };

    // Storing to a volatile pointer is a visible effect, so the compiler cannot drop an allocation
    // whose result is otherwise unused.
    void* volatile keep = nullptr;

    // The test would pass for nothing if the runtime were missing or asleep.
    TEST (RealtimeSanitizerDeathTest, AbortsOnAllocationsAndLocksInARealtimeSection)
    {
        // In this style the child process runs the test executable anew up to the death statement,
        // rather than going on from a bare fork, which matters when other threads may exist.
        GTEST_FLAG_SET (death_test_style, "threadsafe");

        EXPECT_DEATH (
            {
                RealtimeSection section;
                keep = std::malloc (64);
            },
            "Real-time violation.*malloc");

        // No other thread holds this mutex: the call itself is the violation, even when the lock
        // would be had at once.
        EXPECT_DEATH (
            {
                static std::mutex mutex;
                RealtimeSection section;
                const std::lock_guard<std::mutex> lock (mutex);
            },
            "Real-time violation.*pthread_mutex_lock");

        // The pattern names no function here, as the way by which the string gets its memory is
        // not the test's concern.
        EXPECT_DEATH (
            {
                RealtimeSection section;
                juce::String text ("built on the audio thread");
                text << 42;
                keep = (void*) text.toRawUTF8();
            },
            "Real-time violation");

        // Outside a section the same calls are fine.
        keep = std::malloc (64);
        // The death statements ran in child processes, so keep holds the block allocated just
        // above and nothing from them.
        std::free (keep);
    }

    // Reads what the editor reads while the audio thread writes it.
    class DisplayReader
    {
    public:
        explicit DisplayReader (OvrexAudioProcessor& p) : processor (p), thread ([this] { read(); }) {}

        // Joining is required: destroying a std::thread that is still joinable ends the program.
        // After the join nothing reads the processor any more, so it may be destroyed next.
        ~DisplayReader()
        {
            stop.store (true);
            thread.join();
        }

        int64_t getReads() const { return reads.load(); }

    private:
        void read()
        {
            while (! stop.load())
            {
                // The volatile store keeps the reads from being optimised away; only the reader
                // thread writes it.
                checksum = test::readDisplayOnce (processor);
                test::readNewestSlice (processor.stutterEngine);
                reads.fetch_add (1);
                std::this_thread::yield();
            }
        }

        // Held by reference, so the processor has to outlive the reader.
        OvrexAudioProcessor& processor;
        std::atomic<bool> stop { false };
        std::atomic<int64_t> reads { 0 };
        volatile float checksum = 0.0f;
        // Declared last because the thread starts in the initialiser list and uses the flag, the
        // counter and the checksum at once; members are initialised in the order of declaration.
        std::thread thread;
    };

    class RealtimeSafetyTest : public ::testing::Test
    {
    protected:
        // JUCE's message manager has to exist before a processor is built and until the last one
        // is gone; a fixture member covers the whole test body.
        juce::ScopedJuceInitialiser_GUI juce;

        // Runs one scenario in one configuration with a display reader on a
        // second thread; returns the number of blocks run.
        static int64_t runInRealtimeSections (const test::RenderScenario& scenario, const test::RenderConfig& config)
        {
            // The reader is declared after the processor, so it is stopped and joined before the
            // processor is destroyed, also when the scenario ends early.
            OvrexAudioProcessor processor;
            DisplayReader reader (processor);
            test::ScenarioRunner runner (processor, config);
            int64_t sections = 0;
            runner.setProcessHooks (
                [&sections]
                {
                    // Counted before the section opens, so the hook's own work stays outside it.
                    ++sections;
                    __rtsan_realtime_enter();
                },
                [] { __rtsan_realtime_exit(); });

            // Blocks are counted rather than checked sample by sample, so a broken scenario
            // reports one failure and not thousands.
            int64_t finiteBlocks = 0;
            const auto blocks = runner.run (scenario,
                                            [&] (const juce::AudioBuffer<float>& out, const test::ScenarioBlock&)
                                            {
                                                bool finite = true;
                                                for (int ch = 0; ch < out.getNumChannels(); ++ch)
                                                    for (int i = 0; i < out.getNumSamples(); ++i)
                                                        finite = finite && std::isfinite (out.getSample (ch, i));
                                                finiteBlocks += finite ? 1 : 0;
                                            });
            // Proves that the hooks ran for each block: 500 blocks need 500 sections, otherwise
            // some were processed unguarded.
            EXPECT_EQ (sections, blocks) << scenario.name << ", " << config.describe();
            // One NaN or infinite sample in any channel leaves the count one short.
            EXPECT_EQ (finiteBlocks, blocks) << scenario.name << ", " << config.describe();
            return blocks;
        }
    };

    TEST_F (RealtimeSafetyTest, TransportAndParameterScenariosInEveryConfiguration)
    {
        int64_t blocks = 0;
        for (const auto& config : test::standardRenderConfigs())
            for (const auto& scenario : test::transportAndParameterScenarios())
                blocks += runInRealtimeSections (scenario, config);

        std::cout << blocks << " blocks processed in real-time sections\n";
        // A floor against passing on empty lists of configurations or scenarios.
        EXPECT_GT (blocks, 100000);
    }

    TEST_F (RealtimeSafetyTest, EveryFactoryPreset)
    {
        const auto configs = test::standardRenderConfigs();
        const auto scenarios = test::factoryPresetScenarios();
        ASSERT_GT (scenarios.size(), 100u);

        int64_t blocks = 0;
        // Each preset runs in one configuration, not in all of them. Steps of 7 spread the choice:
        // with 10 configurations presets 0, 1, 2, 3 get 0, 7, 4, 1. All get their turn only while
        // their number is not a multiple of 7; with 14, only 0 and 7 would be used.
        for (size_t i = 0; i < scenarios.size(); ++i)
            blocks += runInRealtimeSections (scenarios[i], configs[(i * 7) % configs.size()]);

        std::cout << blocks << " blocks processed in real-time sections\n";
    }

    TEST_F (RealtimeSafetyTest, PrepareAndReleaseAroundRealtimeBlocks)
    {
        // A host that restarts its device with another rate or layout: only
        // the blocks are real-time, preparing may allocate.
        OvrexAudioProcessor processor;
        // Allocated once for the largest case; the smaller blocks are views into this memory.
        juce::AudioBuffer<float> block (2, 1024);
        juce::MidiBuffer midi;

        // The rates go up and down again, each in stereo and then in mono, so the processor is
        // prepared again over state left by another set-up.
        for (double rate : { 8000.0, 44100.0, 192000.0, 96000.0 })
            for (int channels : { 2, 1 })
            {
                const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
                // On the first pass this comes before any prepareToPlay, so releasing an
                // unprepared processor is covered as well.
                processor.releaseResources();
                juce::AudioProcessor::BusesLayout layout;
                layout.inputBuses.add (set);
                layout.outputBuses.add (set);
                ASSERT_TRUE (processor.setBusesLayout (layout));
                processor.setRateAndBufferSizeDetails (rate, 1024);
                processor.prepareToPlay (rate, 1024);

                // Size 0 is a block with channels but no samples, which has to pass like the
                // others.
                for (int size : { 0, 1, 64, 1024 })
                {
                    juce::AudioBuffer<float> view (block.getArrayOfWritePointers(), channels, size);
                    view.clear();
                    // Opened after the view is made and cleared, so only processBlock and the
                    // closing of the section fall inside.
                    RealtimeSection section;
                    processor.processBlock (view, midi);
                }
            }
    }

    TEST_F (RealtimeSafetyTest, EffectsAndFilterPerSample)
    {
        // The effect rack and the filter on their own, until the engine runs
        // them inside processBlock.
        juce::Random random (77);

        for (double rate : { 44100.0, 96000.0 })
        {
            EffectsRack rack;
            FilterProcessor filter;
            rack.prepare (rate);
            filter.prepare (rate);

            TransportSnapshot transport;
            transport.playing = true;
            transport.hasPosition = true;

            for (int blockIndex = 0; blockIndex < 400; ++blockIndex)
            {
                // All random values are drawn before the section opens. The generator has a fixed
                // seed, so the block number in a failure leads to the same settings again.
                EffectsRackSettings settings;
                for (int slot = 0; slot < effectSlotCount; ++slot)
                {
                    settings.amounts[(size_t) slot] = 100.0f * random.nextFloat();
                    settings.mixes[(size_t) slot] = random.nextFloat();
                }
                settings.delayFeedback = 100.0f * random.nextFloat();
                settings.delayPingPong = random.nextBool();
                // nextInt (4) gives 0 to 3, so the result is 2, 4, 6 or 8.
                settings.phaserStages = 2 * (1 + random.nextInt (4));
                settings.reverbDiffusion = 100.0f * random.nextFloat();

                EffectsRack::SampleContext context;
                for (auto& weight : context.followWeights)
                    weight = random.nextFloat();
                for (auto& value : context.followValues)
                    value = 100.0f * random.nextFloat();

                const int numSamples = 1 + random.nextInt (512);
                // From -100 up to just below 100.
                const float position = 200.0f * random.nextFloat() - 100.0f;
                const int slope = random.nextInt (slopeChoiceCount);

                const float resonance = random.nextFloat();
                const int length = 1 + random.nextInt (48000);
                bool finite = true;
                {
                    RealtimeSection section;
                    // The flag is true for blocks 0, 50, 100 and so on, so the first call after
                    // preparing has it set.
                    rack.setTargets (settings, blockIndex % 50 == 0);
                    rack.startBlock (transport, length, numSamples);
                    filter.setTarget (position, resonance, slope, resonance, slope);

                    for (int i = 0; i < numSamples; ++i)
                    {
                        // Blocks are at most 512 samples long, so a stride of 512 keeps their
                        // input ranges apart: block 3 starts at 1536 whatever the lengths before
                        // it.
                        float left = test::ScenarioRunner::inputSample (blockIndex * 512 + i, 0, rate);
                        float right = test::ScenarioRunner::inputSample (blockIndex * 512 + i, 1, rate);
                        filter.processFrame (left, right, 0.5f, 0.5f);
                        context.sampleIndex = i;
                        // Runs from 0 to just below 1 in each block: with 4 samples 0, 0.25, 0.5
                        // and 0.75.
                        context.slicePhase = (double) i / numSamples;
                        rack.processSample (left, right, context);
                        finite = finite && std::isfinite (left) && std::isfinite (right);
                    }
                }
                // Asserted only after the section has closed, since building a failure message
                // allocates.
                ASSERT_TRUE (finite) << "block " << blockIndex;

                if (blockIndex % 100 == 99)
                {
                    // Runs after blocks 99, 199, 299 and 399, outside the real-time section.
                    rack.reset();
                    filter.reset();
                }
            }
        }
    }
} // namespace
} // namespace ovrex

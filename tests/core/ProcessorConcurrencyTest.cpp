// The processor used from several threads at once, as hosts and the editor
// use it: blocks on an audio thread, parameter writes from an automation
// thread, display reads from another, state saves and loads on the message
// thread. Run under ThreadSanitizer by scripts/sanitize.sh thread (which
// picks the suites named *Concurrency*); in the plain build it checks that
// nothing breaks.

#include "core/OvrexAudioProcessor.h"

#include "support/EditorReads.h"
#include "support/ParameterRanges.h"
#include "support/RenderScenarios.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace ovrex
{
namespace
{
    using Position = test::ScriptedPlayHead::Position;

    class ProcessorConcurrencyTest : public ::testing::Test
    {
    protected:
        juce::ScopedJuceInitialiser_GUI juce;
        OvrexAudioProcessor processor;
        std::atomic<bool> stop { false };
        std::atomic<int64_t> blocks { 0 }, writes { 0 }, reads { 0 };
        std::atomic<bool> finite { true };

        void audioThread (test::ProcessorDriver& driver)
        {
            juce::AudioBuffer<float> block (2, 256);
            int64_t first = 0;
            while (! stop.load())
            {
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < 256; ++i)
                        block.setSample (ch, i, test::ScenarioRunner::inputSample (first + i, ch, 48000.0));

                const double ppq = std::fmod ((double) first * 120.0 / (48000.0 * 60.0), 8.0);
                driver.runBlock (block, Position::playingAt (120.0, ppq).withLoop (0.0, 8.0).withBarStart (std::floor (ppq / 4.0) * 4.0));

                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < 256; ++i)
                        if (! std::isfinite (block.getSample (ch, i)))
                            finite.store (false);

                first += 256;
                blocks.fetch_add (1);
            }
        }

        void automationThread()
        {
            juce::Random r (3);
            const auto parameters = processor.getParameters();
            while (! stop.load())
            {
                parameters[r.nextInt (parameters.size())]->setValueNotifyingHost (r.nextFloat());
                writes.fetch_add (1);
                if (writes.load() % 64 == 0)
                    std::this_thread::yield();
            }
        }

        void displayThread()
        {
            while (! stop.load())
            {
                volatile float sum = test::readDisplayOnce (processor);
                juce::ignoreUnused (sum);
                test::readNewestSlice (processor.stutterEngine);
                reads.fetch_add (1);
                std::this_thread::yield();
            }
        }
    };

    TEST_F (ProcessorConcurrencyTest, BlocksRunWhileParametersDisplayAndStateAreUsedElsewhere)
    {
        // Auto Stutter and Follow on, so that their state is in play too.
        processor.parameterState.getParameter ("autoStutterEnabled")->setValueNotifyingHost (1.0f);
        processor.parameterState.getParameter ("gateFollowEnabled")->setValueNotifyingHost (1.0f);

        test::ProcessorDriver driver (processor, 48000.0, 256);
        std::thread audio ([&] { audioThread (driver); });
        std::thread automation ([&] { automationThread(); });
        std::thread display ([&] { displayThread(); });

        // The message thread saves and loads states meanwhile.
        juce::Random r (9);
        for (int i = 0; i < 150; ++i)
        {
            juce::MemoryBlock state;
            processor.getStateInformation (state);
            processor.setStateInformation (state.getData(), (int) state.getSize());
            if (i % 10 == 0)
                processor.presetManager.applyPreset (r.nextInt (processor.presetManager.getNumPresets()));
        }

        // However the threads were scheduled, each has done some work.
        while (blocks.load() < 100 || writes.load() < 100 || reads.load() < 100)
            std::this_thread::yield();

        stop.store (true);
        audio.join();
        automation.join();
        display.join();

        EXPECT_TRUE (finite.load());
        const auto problem = test::describeParameterOutOfRange (processor, processor.parameterState);
        EXPECT_TRUE (problem.isEmpty()) << problem;
    }
} // namespace
} // namespace ovrex

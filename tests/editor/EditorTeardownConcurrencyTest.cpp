// The editor opened and closed again and again on one processor, as a host
// does when its user shows and hides the window, while an audio thread
// plays blocks with a playing host transport and an automation thread writes
// random parameter values, a hundred times as host validators do it. Each
// editor lives long enough for its timers to run and is painted once. Run
// under ThreadSanitizer (scripts/sanitize.sh thread picks the suites named
// *Concurrency*) and AddressSanitizer, whose debug build also fails the run
// when JUCE's leak checks find anything left at exit; in the plain build it
// checks that nothing breaks.

#include "core/OvrexAudioProcessor.h"
#include "editor/OvrexAudioProcessorEditor.h"

#include "support/GuiEvents.h"
#include "support/HostTransport.h"
#include "support/ParameterRanges.h"
#include "support/ProcessorDriver.h"
#include "support/RenderScenarios.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include <unistd.h>

namespace ovrex::test
{
namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 256;
    constexpr int opens = 100;

    // Every paint routine of the editor and its children runs as at full
    // size, reading what it reads of the other threads, but on a sixteenth of
    // the pixels: each new editor renders its cached artwork afresh, and
    // those pixel loops, which share nothing with the other threads, took
    // nine tenths of an open's time under ThreadSanitizer.
    void paintOnce (juce::Component& editor)
    {
        constexpr float scale = 0.25f;
        juce::Image image (juce::Image::ARGB, juce::roundToInt ((float) editor.getWidth() * scale),
                           juce::roundToInt ((float) editor.getHeight() * scale), true, juce::SoftwareImageType());
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));
        editor.paintEntireComponent (g, true);
    }

    class EditorTeardownConcurrency : public ::testing::Test
    {
    protected:
        juce::ScopedJuceInitialiser_GUI gui;
        OvrexAudioProcessor processor;
        ProcessorDriver driver { processor, sampleRate, blockSize };
        std::atomic<bool> stop { false };
        std::atomic<int64_t> blocks { 0 }, writes { 0 };
        std::atomic<bool> finite { true };
        std::thread audio, automation;

        // What the message thread is doing, for the watchdog's report.
        std::atomic<const char*> step { "starting" };
        std::atomic<int> opensDone { 0 };

        ~EditorTeardownConcurrency() override { stopThreads(); }

        void startThreads()
        {
            audio = std::thread ([this] { audioThread(); });
            automation = std::thread ([this] { automationThread(); });
        }

        // Also when a failed assertion left the test early.
        void stopThreads()
        {
            stop.store (true);
            for (auto* thread : { &audio, &automation })
                if (thread->joinable())
                    thread->join();
        }

        void audioThread()
        {
            HostTransport transport (sampleRate);
            transport.tempo (128.0).playing().loop (0.0, 16.0);
            juce::AudioBuffer<float> block (2, blockSize);

            for (int64_t first = 0; ! stop.load(); first += blockSize)
            {
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < blockSize; ++i)
                        block.setSample (ch, i, ScenarioRunner::inputSample (first + i, ch, sampleRate));

                driver.runBlock (block, transport.nextBlock (first, blockSize));

                for (int ch = 0; ch < 2; ++ch)
                    if (! std::isfinite (block.getMagnitude (ch, 0, blockSize)))
                        finite.store (false);

                blocks.fetch_add (1);
            }
        }

        void automationThread()
        {
            juce::Random random (25);
            const auto parameters = processor.getParameters();

            while (! stop.load())
            {
                parameters[random.nextInt (parameters.size())]->setValueNotifyingHost (random.nextFloat());

                // Bursts of 16 writes some 5000 times a second, far more than
                // any host automates, yet few enough that the window's
                // updates keep pace and the editor's timers still run.
                if (writes.fetch_add (1) % 16 == 15)
                    std::this_thread::sleep_for (std::chrono::microseconds (200));
            }
        }

        static void waitUntil (const std::atomic<int64_t>& counter, int64_t atLeast)
        {
            while (counter.load() < atLeast)
                std::this_thread::yield();
        }

        // A hang would otherwise only show as the runner's timeout with no
        // clue: when no open completes for two minutes, say where the message
        // thread is, how far the other threads got, print every thread's stack
        // where gdb can attach, and end the run.
        struct Watchdog
        {
            explicit Watchdog (EditorTeardownConcurrency& owner) : test (owner) {}

            EditorTeardownConcurrency& test;
            std::mutex mutex;
            std::condition_variable finished;
            bool done = false;
            std::thread thread { [this] { watch(); } };

            ~Watchdog()
            {
                {
                    const std::lock_guard<std::mutex> lock (mutex);
                    done = true;
                }
                finished.notify_all();
                thread.join();
            }

            void watch()
            {
                std::unique_lock<std::mutex> lock (mutex);
                for (auto seen = -1; ! done;)
                {
                    seen = test.opensDone.load();
                    if (finished.wait_for (lock, std::chrono::minutes (2), [this] { return done; }))
                        return;

                    if (test.opensDone.load() == seen)
                        report();
                }
            }

            void report()
            {
                std::fprintf (stderr, "No open completed in two minutes: %d done, now %s; %lld blocks, %lld writes\n",
                              test.opensDone.load(), test.step.load(), (long long) test.blocks.load(),
                              (long long) test.writes.load());
                const auto command = "gdb -p " + std::to_string (::getpid())
                                     + " -batch -ex 'thread apply all bt' 1>&2";
                [[maybe_unused]] const auto result = std::system (command.c_str());
                std::fflush (stderr);
                std::abort();
            }
        };
    };

    TEST_F (EditorTeardownConcurrency, EditorOpensAndClosesAHundredTimesWhileAudioAndAutomationRun)
    {
        const Watchdog watchdog { *this };
        startThreads();
        step = "waiting for the first block";
        waitUntil (blocks, 1);

        for (int open = 0; open < opens; ++open)
        {
            SCOPED_TRACE (open);
            step = "waiting for a write";
            waitUntil (writes, writes.load() + 1);

            step = "opening the editor";
            auto* editor = processor.createEditorIfNeeded();
            ASSERT_NE (dynamic_cast<OvrexAudioProcessorEditor*> (editor), nullptr) << "not the plug-in's own editor";
            EXPECT_EQ (processor.getActiveEditor(), editor);

            // Three frames of a display refreshed 30 times a second.
            step = "pumping timer ticks";
            ASSERT_TRUE (pumpTimerTicks (34, 3));
            step = "painting";
            paintOnce (*editor);

            // As a host's window closes it.
            step = "closing the editor";
            processor.editorBeingDeleted (editor);
            delete editor;
            EXPECT_EQ (processor.getActiveEditor(), nullptr);

            // Calls the editor posted before it closed run now, with no editor.
            step = "pumping posted calls";
            ASSERT_TRUE (pumpPosted());
            opensDone.fetch_add (1);
        }

        // However the threads were scheduled, each went on past the last close.
        step = "waiting for the threads to go on";
        const auto blocksSoFar = blocks.load(), writesSoFar = writes.load();
        waitUntil (blocks, blocksSoFar + 1);
        waitUntil (writes, writesSoFar + 1);

        stopThreads();

        EXPECT_TRUE (finite.load());
        const auto problem = describeParameterOutOfRange (processor, processor.parameterState);
        EXPECT_TRUE (problem.isEmpty()) << problem;
    }
} // namespace
} // namespace ovrex::test

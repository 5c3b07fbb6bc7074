/*
 * Checks how the triplet and dotted auto-stutter switches exclude each other. The timing mode
 * follows a switch change at once, while the losing switch is turned off later by a timer, so the
 * tests read the mode straight after a change and run the message loop before they read the
 * repaired switch. One test builds the watcher over switches that are already both on. The last
 * tests call the state clean-up directly on small value trees, without a processor or a message
 * loop.
 */
#include "core/OvrexAudioProcessor.h"
#include "core/ParameterManager.h"
#include "support/ParameterTreeHost.h"

#include <gtest/gtest.h>

namespace ovrex
{
namespace
{
    using Tempo = TempoDivisionCalculator;

    // Gives up after 250 rounds of one timer interval each without reporting a failure, so callers
    // must check the switch values themselves. It returns at once when either switch is already
    // off.
    void pumpUntilOneIsOff (juce::AudioProcessorValueTreeState& state)
    {
        const auto bothOn = [&state]
        {
            return state.getRawParameterValue ("autoStutterTriplet")->load() >= 0.5f
                && state.getRawParameterValue ("autoStutterDotted")->load() >= 0.5f;
        };

        for (int i = 0; i < 250 && bothOn(); ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (AutoStutterTimingMode::timerIntervalMs);
    }

    class AutoStutterTimingModeTest : public ::testing::Test
    {
    protected:
        // Declared before the processor so that JUCE's message system is up when the processor is
        // built and shuts down after it is destroyed.
        juce::ScopedJuceInitialiser_GUI juce;
        std::unique_ptr<OvrexAudioProcessor> processor = std::make_unique<OvrexAudioProcessor>();

        void set (const char* id, bool on)
        {
            processor->parameterState.getParameter (id)->setValueNotifyingHost (on ? 1.0f : 0.0f);
        }

        float value (const char* id) { return processor->parameterState.getRawParameterValue (id)->load(); }
        TempoDivisionCalculator::Mode mode() { return processor->autoStutterTimingMode.currentMode.load(); }

        // Runs the message loop until the watcher's timer has repaired the
        // switches (on a loaded machine a tick can come late).
        void pumpTimer() { pumpUntilOneIsOff (processor->parameterState); }
    };

    TEST_F (AutoStutterTimingModeTest, LastSwitchOnWinsAndTheOtherIsRepaired)
    {
        const struct { const char* first; const char* second; Tempo::Mode mode; const char* loser; } cases[] = {
            { "autoStutterTriplet", "autoStutterDotted", Tempo::dottedMode, "autoStutterTriplet" },
            { "autoStutterDotted", "autoStutterTriplet", Tempo::tripletMode, "autoStutterDotted" },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.second);
            // Both cases share one processor, so the winner of the first has to be switched off
            // before the second starts.
            set ("autoStutterTriplet", false);
            set ("autoStutterDotted", false);
            EXPECT_EQ (mode(), Tempo::straightMode);

            set (c.first, true);
            set (c.second, true);
            EXPECT_EQ (mode(), c.mode);
            EXPECT_EQ (value (c.loser), 1.0f) << "repair waits for the timer";

            pumpTimer();
            EXPECT_EQ (value (c.loser), 0.0f);
            EXPECT_EQ (value (c.second), 1.0f);
            EXPECT_EQ (mode(), c.mode);
        }
    }

    TEST_F (AutoStutterTimingModeTest, SwitchingOffFollowsTheCurrentMode)
    {
        set ("autoStutterTriplet", true);
        ASSERT_EQ (mode(), Tempo::tripletMode);

        set ("autoStutterDotted", false); // not the current mode: nothing changes
        EXPECT_EQ (mode(), Tempo::tripletMode);

        set ("autoStutterTriplet", false);
        EXPECT_EQ (mode(), Tempo::straightMode);

        set ("autoStutterDotted", true);
        set ("autoStutterTriplet", true);
        EXPECT_EQ (mode(), Tempo::tripletMode);
        // No message loop has run since both went on, so the repair has not turned dotted off and
        // the mode can fall back to it.
        set ("autoStutterTriplet", false); // the other switch is still on
        EXPECT_EQ (mode(), Tempo::dottedMode);
    }

    // The full parameter layout without the processor's own watcher, so a
    // watcher can be built over switches that are already both on.
    struct LayoutOnlyProcessor : test::ParameterTreeHost
    {
        LayoutOnlyProcessor() : test::ParameterTreeHost (ParameterManager::createLayout()) {}
    };

    TEST (AutoStutterTimingModeStart, BothOnAtConstructionKeepsTriplet)
    {
        juce::ScopedJuceInitialiser_GUI juce;
        LayoutOnlyProcessor host;
        // No watcher listens yet, so the order of these two calls is not recorded; triplet must
        // win from the values alone.
        host.state.getParameter ("autoStutterDotted")->setValueNotifyingHost (1.0f);
        host.state.getParameter ("autoStutterTriplet")->setValueNotifyingHost (1.0f);

        AutoStutterTimingMode watcher (host.state);
        EXPECT_EQ (watcher.currentMode.load(), Tempo::tripletMode);

        pumpUntilOneIsOff (host.state);
        EXPECT_EQ (host.state.getRawParameterValue ("autoStutterDotted")->load(), 0.0f);
        EXPECT_EQ (host.state.getRawParameterValue ("autoStutterTriplet")->load(), 1.0f);
        EXPECT_EQ (watcher.currentMode.load(), Tempo::tripletMode);
    }

    juce::ValueTree savedState (double triplet, double dotted, bool withDotted = true)
    {
        juce::ValueTree tree ("OvrexState");
        tree.appendChild (juce::ValueTree ("PARAM", { { "id", "autoStutterTriplet" }, { "value", triplet } }), nullptr);
        if (withDotted)
            tree.appendChild (juce::ValueTree ("PARAM", { { "id", "autoStutterDotted" }, { "value", dotted } }), nullptr);
        return tree;
    }

    // A missing child gives an invalid tree whose property converts to 0.0, so an absent switch
    // reads the same as one that is off.
    double savedValue (const juce::ValueTree& tree, const char* id)
    {
        return tree.getChildWithProperty ("id", id).getProperty ("value");
    }

    TEST (AutoStutterTimingModeNormalise, KeepsTheSwitchOfTheGivenMode)
    {
        // Both switches start at 1.0 in each case. Straight has no switch of its own, so triplet
        // is kept, the same choice as at construction.
        const struct { Tempo::Mode keepMode; double triplet; double dotted; } cases[] = {
            { Tempo::straightMode, 1.0, 0.0 }, { Tempo::tripletMode, 1.0, 0.0 }, { Tempo::dottedMode, 0.0, 1.0 },
        };

        for (const auto& c : cases)
        {
            auto tree = savedState (1.0, 1.0);
            AutoStutterTimingMode::normaliseState (tree, c.keepMode);
            EXPECT_EQ (savedValue (tree, "autoStutterTriplet"), c.triplet) << c.keepMode;
            EXPECT_EQ (savedValue (tree, "autoStutterDotted"), c.dotted) << c.keepMode;
        }
    }

    TEST (AutoStutterTimingModeNormalise, LeavesOtherTreesAlone)
    {
        // With one switch absent there is no conflict to settle, so triplet stays on even though
        // dotted is the mode to keep.
        auto onlyTriplet = savedState (1.0, 0.0, false);
        AutoStutterTimingMode::normaliseState (onlyTriplet, TempoDivisionCalculator::dottedMode);
        EXPECT_EQ (savedValue (onlyTriplet, "autoStutterTriplet"), 1.0);

        // A triplet value of 0.4 counts as off, so the pair is no conflict and must come through
        // unchanged, not rounded to 0.0.
        auto oneOn = savedState (0.4, 1.0);
        AutoStutterTimingMode::normaliseState (oneOn, TempoDivisionCalculator::dottedMode);
        EXPECT_EQ (savedValue (oneOn, "autoStutterTriplet"), 0.4);
        EXPECT_EQ (savedValue (oneOn, "autoStutterDotted"), 1.0);
    }
} // namespace
} // namespace ovrex

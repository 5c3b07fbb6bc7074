/*
 * Checks the processor's dealings with a host outside its audio blocks: its fixed answers, bus
 * layouts, state root, cached parameter pointers, preparing and releasing, and its editor. The
 * fixture gives each test a processor of its own, so a parameter or display value changed in one
 * test cannot reach the next. The display tests write marker values into the processor's atomics,
 * call prepareToPlay or releaseResources and read them back. No test here runs a block, so what
 * they see comes from construction, prepare, release and their own writes.
 */
#include "core/OvrexAudioProcessor.h"

#include <gtest/gtest.h>

#include <cmath>

namespace ovrex
{
namespace
{
    class ProcessorLifecycleTest : public ::testing::Test
    {
    protected:
        // Declared before the processor, so JUCE is up before the processor is built and stays up
        // until it is destroyed.
        juce::ScopedJuceInitialiser_GUI juce;
        OvrexAudioProcessor processor;

        // Takes the value in the parameter's own units, such as dB, and converts it to the 0 to 1
        // range that setValueNotifyingHost expects. The id must be one of the processor's
        // parameters, as the pointer is used without a check.
        void setPlain (const char* id, float plain)
        {
            auto* p = processor.parameterState.getParameter (id);
            p->setValueNotifyingHost (p->convertTo0to1 (plain));
        }
    };

    TEST_F (ProcessorLifecycleTest, FixedAnswers)
    {
        EXPECT_EQ (processor.getName(), "Ovrex");
        // 50 ms, which is 2400 samples at 48 kHz.
        EXPECT_DOUBLE_EQ (processor.getTailLengthSeconds(), 0.05);
        EXPECT_FALSE (processor.acceptsMidi());
        EXPECT_FALSE (processor.producesMidi());
        EXPECT_FALSE (processor.isMidiEffect());
        EXPECT_TRUE (processor.hasEditor());
        EXPECT_EQ (processor.getNumPrograms(), 1);
        EXPECT_EQ (processor.getCurrentProgram(), 0);
        EXPECT_EQ (processor.getProgramName (0), juce::String());
        EXPECT_FALSE (processor.supportsDoublePrecisionProcessing());
    }

    TEST_F (ProcessorLifecycleTest, BusesAreStereoInputAndOutput)
    {
        // Asserted rather than expected, since getBus is dereferenced below and gives null for a
        // bus that does not exist.
        ASSERT_EQ (processor.getBusCount (true), 1);
        ASSERT_EQ (processor.getBusCount (false), 1);
        EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
        EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
        EXPECT_EQ (processor.getTotalNumInputChannels(), 2);
        EXPECT_EQ (processor.getTotalNumOutputChannels(), 2);
    }

    TEST_F (ProcessorLifecycleTest, BusLayouts)
    {
        using Set = juce::AudioChannelSet;
        // Both sides must be the same set, and that set must be mono or stereo. The last case has
        // two channels like stereo and is still refused, so comparing channel counts would not be
        // enough.
        const struct { Set in; Set out; bool accepted; } cases[] = {
            { Set::mono(), Set::mono(), true },
            { Set::stereo(), Set::stereo(), true },
            { Set::mono(), Set::stereo(), false },
            { Set::stereo(), Set::mono(), false },
            { Set::disabled(), Set::stereo(), false },
            { Set::create5point1(), Set::create5point1(), false },
            { Set::discreteChannels (2), Set::discreteChannels (2), false },
        };

        for (const auto& c : cases)
        {
            juce::AudioProcessor::BusesLayout layout;
            layout.inputBuses.add (c.in);
            layout.outputBuses.add (c.out);
            EXPECT_EQ (processor.checkBusesLayoutSupported (layout), c.accepted)
                << c.in.getDescription() << " -> " << c.out.getDescription();
        }

        // Here the input list is empty, where the table above had a disabled set in it. The layout
        // then has fewer input buses than the processor's one.
        juce::AudioProcessor::BusesLayout noInput;
        noInput.outputBuses.add (Set::stereo());
        EXPECT_FALSE (processor.checkBusesLayoutSupported (noInput));
    }

    TEST_F (ProcessorLifecycleTest, StateTreeRootProperties)
    {
        const auto& root = processor.parameterState.state;
        EXPECT_EQ (root.getType().toString(), "OvrexState");

        // Compared by index below, so the order in which the properties are added counts as well
        // as their values.
        const struct { const char* name; juce::var value; } properties[] = {
            { "editorWidth", 950 }, { "editorHeight", 630 }, { "editorSizeVersion", 2 }, { "selectedPreset", -1 },
            { "selectedUserPreset", "" }, { "favouritePresets", "" }, { "favouritePresetOrder", "" },
        };

        ASSERT_EQ (root.getNumProperties(), 7);
        for (int i = 0; i < 7; ++i)
        {
            EXPECT_EQ (root.getPropertyName (i).toString(), properties[i].name) << "order";
            EXPECT_EQ (root.getProperty (properties[i].name), properties[i].value) << properties[i].name;
        }
        // A juce::var holding 950 equals one holding the text 950, so the comparison above does
        // not show the type.
        EXPECT_TRUE (root.getProperty ("editorWidth").isInt());
        EXPECT_TRUE (root.getProperty ("selectedUserPreset").isString());
    }

    TEST_F (ProcessorLifecycleTest, FollowValuesAreCachedPerTargetAndColumn)
    {
        // Compares the pointers, not the numbers behind them: the cached entry must be the very
        // atomic that the parameter state updates, or it would go stale on the next change.
        for (int t = 0; t < followTargetCount; ++t)
            for (int c = 0; c < followColumnCount; ++c)
                EXPECT_EQ (processor.followParameterValue (t, c),
                           processor.parameterState.getRawParameterValue (followParameterIds[t][c]))
                    << t << "/" << c;

        // Two null pointers would pass the loop above, so one entry is also checked to be real.
        EXPECT_NE (processor.followParameterValue ((int) FollowEffect::reverb, followMotion), nullptr);
    }

    TEST_F (ProcessorLifecycleTest, UserPresetFolder)
    {
        const auto expected = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                                  .getChildFile ("Talvane/Ovrex/Presets");
        EXPECT_EQ (processor.presetManager.getUserPresetFolder(), expected);
    }

    TEST_F (ProcessorLifecycleTest, PrepareSnapsTheInputTrim)
    {
        // 6 dB is a gain of 10^(6/20), about 1.995. The gain must be there as soon as prepare
        // returns, with no ramp left to run, or the first block would fade towards it.
        setPlain ("input", 6.0f);
        processor.prepareToPlay (48000.0, 512);
        EXPECT_NEAR (processor.getCurrentInputGain(), std::pow (10.0f, 6.0f / 20.0f), 1.0e-6f);
        EXPECT_FALSE (processor.isInputGainRamping());

        // A second prepare leaves the processor as after one.
        setPlain ("input", -12.0f);
        // The gain now has to drop from about 1.995 to 0.251, so a ramp left over from the earlier
        // value would show.
        processor.prepareToPlay (48000.0, 512);
        processor.prepareToPlay (48000.0, 512);
        EXPECT_NEAR (processor.getCurrentInputGain(), std::pow (10.0f, -12.0f / 20.0f), 1.0e-6f);
        EXPECT_FALSE (processor.isInputGainRamping());
        EXPECT_EQ (processor.autoStutterDisplayIndex.load(), -1);
        EXPECT_FALSE (processor.meteringData.sliceAvailable.load());
    }

    TEST_F (ProcessorLifecycleTest, PrepareAndReleaseClearTheLiveDisplay)
    {
        // Marker values that a cleared display cannot hold, so that each check below proves
        // prepareToPlay wrote to the field.
        for (auto& value : processor.meteringData.followDisplay)
            value.store (0.5f);
        processor.meteringData.sliceAvailable.store (true);
        processor.meteringData.inPeak.store (0.7f);
        processor.autoStutterDisplayIndex.store (9);

        processor.prepareToPlay (44100.0, 256);
        // NaN is the cleared value. It compares unequal even to itself, so it has to be tested
        // with isnan.
        for (auto& value : processor.meteringData.followDisplay)
            EXPECT_TRUE (std::isnan (value.load()));
        EXPECT_FALSE (processor.meteringData.sliceAvailable.load());
        EXPECT_EQ (processor.autoStutterDisplayIndex.load(), -1);
        EXPECT_EQ (processor.meteringData.inPeak.load(), 0.7f) << "meters keep their last values";

        // Prepare has just cleared these, so they are filled again. Otherwise the checks after
        // releaseResources would pass even if it did nothing.
        for (auto& value : processor.meteringData.followDisplay)
            value.store (0.25f);
        processor.autoStutterDisplayIndex.store (3);
        processor.releaseResources();
        for (auto& value : processor.meteringData.followDisplay)
            EXPECT_TRUE (std::isnan (value.load()));
        EXPECT_EQ (processor.autoStutterDisplayIndex.load(), -1);
    }

    TEST_F (ProcessorLifecycleTest, EnginePreparedForRateAndChannels)
    {
        // A sample rate of 0 reaches the engine as 1.0. prepareToPlay is given no channel count;
        // the 2 matches the default stereo buses.
        processor.prepareToPlay (0.0, 512);
        EXPECT_EQ (processor.stutterEngine.getSampleRate(), 1.0);
        EXPECT_EQ (processor.stutterEngine.getNumChannels(), 2);
    }

    TEST_F (ProcessorLifecycleTest, CreatesAnEditorShowingTheParameters)
    {
        // createEditor hands over ownership. The editor is a local, so it goes before the
        // fixture's processor, which it refers to.
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        ASSERT_NE (editor, nullptr);
        EXPECT_EQ (&editor->processor, &processor);
        // Must come while the editor still exists; the unique_ptr deletes it when the test
        // returns.
        processor.editorBeingDeleted (editor.get());
    }
} // namespace
} // namespace ovrex

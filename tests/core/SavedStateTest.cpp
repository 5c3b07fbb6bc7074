/*
 * Checks what a saved state contains and what loading one does to the parameters and the root
 * properties. Most tests go through a whole processor: set changes values, stateOf saves them to a
 * blob, load feeds a blob to the same or a second processor, and value reads the result. Handmade
 * blobs play the old, partial and damaged states. The last two tests skip the blob and run
 * ParameterManager's migration steps directly on a tree. Retired parameters still exist in the
 * processor but are left out of saves, so isRetired decides which rule a parameter is held to.
 */
#include "core/OvrexAudioProcessor.h"
#include "core/ParameterManager.h"

#include "support/StateBlobs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <vector>

namespace ovrex
{
namespace
{
    using test::blobOf;
    using test::blobWithLength;
    using test::load;
    using test::stateOf;
    using test::textOf;

    // Ends in a space, not a line break: the saved text is a single line.
    const juce::String xmlHeader = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";

    // An id is retired if it is in the list of effect ids or belongs to a retired Follow target,
    // in which case all the columns of that target count. The comparison is exact, including case.
    bool isRetired (const juce::String& id)
    {
        for (const char* retired : retiredEffectParameterIds)
            if (id == retired)
                return true;

        for (int target = 0; target < followTargetCount; ++target)
            for (int column = 0; column < followColumnCount; ++column)
                if (isRetiredFollowTarget (target) && id == followParameterIds[target][column])
                    return true;

        return false;
    }

    // Relies on each of the processor's parameters having a string id; the result of the cast is
    // used without a check.
    juce::String idOf (juce::AudioProcessorParameter* parameter)
    {
        return dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter)->paramID;
    }

    // Wraps a processor so that tests can read and write by id in plain units, not in the
    // normalised 0 to 1 range. A second one can be made inside a test, as the fixture has already
    // started JUCE.
    struct Processor
    {
        float value (const juce::String& id) const { return processor.parameterState.getRawParameterValue (id)->load(); }

        void set (const juce::String& id, float plainValue)
        {
            auto* parameter = processor.parameterState.getParameter (id);
            // A failed assertion leaves only this function: the test is marked as failed but goes
            // on.
            ASSERT_NE (parameter, nullptr) << id;
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
        }

        float defaultOf (const juce::String& id) const
        {
            auto* parameter = processor.parameterState.getParameter (id);
            // The parameter reports its default normalised, so it is converted to be comparable
            // with value().
            return parameter->convertFrom0to1 (parameter->getDefaultValue());
        }

        // Refers to the state member itself, so after a load has replaced the root it gives the
        // new one.
        juce::ValueTree& root() { return processor.parameterState.state; }

        OvrexAudioProcessor processor;
    };

    class SavedStateTest : public ::testing::Test
    {
    protected:
        juce::ScopedJuceInitialiser_GUI juce;
        Processor a;
    };

    // The blob is four magic bytes, a little-endian 32-bit length, the XML text and a closing 0
    // byte.
    TEST_F (SavedStateTest, AFreshSaveIsBinaryXmlWithEveryParameterButTheRetiredOnes)
    {
        const auto blob = stateOf (a.processor);
        const auto* bytes = static_cast<const juce::uint8*> (blob.getData());
        // Nine bytes are the frame without any text. With less, the reads below would leave the
        // block and the subtractions of 9 would wrap around.
        ASSERT_GT (blob.getSize(), 9u);

        EXPECT_EQ (bytes[0], 0x56);
        EXPECT_EQ (bytes[1], 0x43);
        EXPECT_EQ (bytes[2], 0x32);
        EXPECT_EQ (bytes[3], 0x21);
        // The length counts the text alone: a blob of 1000 bytes has 8 in front and the 0 behind,
        // so it says 991.
        EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), (juce::uint32) blob.getSize() - 9);
        EXPECT_EQ (bytes[blob.getSize() - 1], 0);
        // A 0 inside the text would end it early for a reader that stops at the first one.
        EXPECT_EQ (std::memchr (bytes + 8, 0, blob.getSize() - 9), nullptr);

        const auto text = textOf (blob);
        EXPECT_TRUE (text.startsWith (xmlHeader + "<OvrexState ")) << text.substring (0, 80);
        EXPECT_TRUE (text.endsWith ("</OvrexState>"));
        EXPECT_FALSE (text.containsChar ('\n'));

        const auto xml = juce::parseXML (text);
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getTagName(), "OvrexState");

        const std::vector<std::pair<juce::String, juce::String>> rootProperties {
            { "editorWidth", "950" },  { "editorHeight", "630" },    { "editorSizeVersion", "2" },
            { "selectedPreset", "-1" }, { "selectedUserPreset", "" }, { "favouritePresets", "" },
            { "favouritePresetOrder", "" },
        };
        // The count also rules out an attribute that the list does not name.
        ASSERT_EQ (xml->getNumAttributes(), (int) rootProperties.size());
        for (const auto& [name, value] : rootProperties)
        {
            EXPECT_TRUE (xml->hasAttribute (name)) << name;
            EXPECT_EQ (xml->getStringAttribute (name), value) << name;
        }

        std::set<juce::String> expectedIds;
        for (auto* parameter : a.processor.getParameters())
            if (! isRetired (idOf (parameter)))
                expectedIds.insert (idOf (parameter));
        // The expected ids are filtered by isRetired, so a mistake there could hide a missing
        // parameter. The fixed number catches that, and it has to be changed when a saved
        // parameter is added or removed.
        ASSERT_EQ (expectedIds.size(), 121u);

        std::set<juce::String> savedIds;
        for (auto* child : xml->getChildIterator())
        {
            EXPECT_EQ (child->getTagName(), "PARAM");
            EXPECT_EQ (child->getNumAttributes(), 2);
            const auto id = child->getStringAttribute ("id");
            EXPECT_TRUE (savedIds.insert (id).second) << "twice: " << id;
            // The text is read as a double and narrowed, as the parameters hold floats.
            EXPECT_EQ ((float) child->getDoubleAttribute ("value"), a.defaultOf (id)) << id;
        }
        EXPECT_EQ (savedIds, expectedIds);
    }

    TEST_F (SavedStateTest, SavingKeepsTheTimingModeInForce)
    {
        // Dotted switched on last: until the watcher switches triplet off,
        // both are on and the live mode says dotted.
        a.set ("autoStutterTriplet", 1);
        a.set ("autoStutterDotted", 1);
        // Makes sure that both switches really are on with dotted in force; without that the
        // checks below would show nothing.
        ASSERT_EQ (a.processor.autoStutterTimingMode.getMode(), 2);

        const auto xml = juce::parseXML (textOf (stateOf (a.processor)));
        ASSERT_NE (xml, nullptr);
        // Written as 0 although the live parameter is still 1, so that the saved pair agrees with
        // the mode in force.
        EXPECT_EQ (xml->getChildByAttribute ("id", "autoStutterTriplet")->getDoubleAttribute ("value"), 0.0);
        EXPECT_EQ (xml->getChildByAttribute ("id", "autoStutterDotted")->getDoubleAttribute ("value"), 1.0);

        // The live parameters are left alone by saving.
        EXPECT_EQ (a.value ("autoStutterTriplet"), 1.0f);
    }

    TEST_F (SavedStateTest, DataThatIsNotOneOfOurStatesChangesNothing)
    {
        // The handmade blobs below carry a mix of 10, so a blob taken by mistake would show
        // against 80. The preset index likewise differs from the initial -1.
        a.set ("mix", 80);
        a.root().setProperty ("selectedPreset", 7, nullptr);
        const auto before = stateOf (a.processor);

        // A full valid state but for its first byte, so only the magic can be the reason to refuse
        // it.
        auto wrongMagic = before;
        static_cast<char*> (wrongMagic.getData())[0] = 0x57;

        // Magic and length without any text, while the length still claims all of it.
        juce::MemoryBlock eightBytes (before.getData(), 8);

        // A length of 0x80000010 is negative when read as a signed 32-bit number. The unclosed
        // root has a complete mix entry, which must not be applied when the parse fails later.
        // OvrexStateX shows that the whole tag name has to match, not just its start.
        const struct
        {
            const char* name;
            juce::MemoryBlock data;
        } cases[] = {
            { "empty", {} },
            { "header only", eightBytes },
            { "wrong magic", wrongMagic },
            { "length 0", blobWithLength ("<OvrexState/>", 0) },
            { "length with the top bit set", blobWithLength ("<OvrexState/>", 0x80000010u) },
            { "empty text", blobWithLength ("", 5) },
            { "not XML", blobOf ("Ovrex state, honestly") },
            { "unclosed root", blobOf ("<OvrexState><PARAM id=\"mix\" value=\"10\"/>") },
            { "another root", blobOf ("<OtherState><PARAM id=\"mix\" value=\"10\"/></OtherState>") },
            { "a longer root", blobOf ("<OvrexStateX><PARAM id=\"mix\" value=\"10\"/></OvrexStateX>") },
        };

        for (const auto& c : cases)
        {
            // The processor is not reset between cases: each one must leave it as it was, so the
            // same saved bytes serve for all.
            load (a.processor, c.data);
            EXPECT_EQ (stateOf (a.processor), before) << c.name;
            EXPECT_EQ (a.value ("mix"), 80.0f) << c.name;
        }

        // With a null pointer the size must not be believed.
        a.processor.setStateInformation (nullptr, 64);
        EXPECT_EQ (stateOf (a.processor), before);
    }

    TEST_F (SavedStateTest, ALengthBeyondTheDataIsCutToTheData)
    {
        // Just under 2 GB and positive even as a signed number, so a check for negative lengths
        // does not stop it. It has to be limited to the bytes that are there.
        load (a.processor, blobWithLength ("<OvrexState><PARAM id=\"mix\" value=\"30\"/></OvrexState>", 0x7ffffff0u));
        EXPECT_EQ (a.value ("mix"), 30.0f);

        // The text ends at the first 0 byte, whatever the length says.
        auto withTail = blobOf ("<OvrexState><PARAM id=\"mix\" value=\"40\"/></OvrexState>");
        withTail.append ("<junk", 5);
        // The length is the second 32-bit word. The pointer is taken after the append, which may
        // move the data. The text has 53 characters, so the length becomes 59: the text, its 0
        // byte and the five bytes of junk.
        auto* length = static_cast<juce::uint32*> (withTail.getData()) + 1;
        *length = juce::ByteOrder::swapIfBigEndian ((juce::uint32) withTail.getSize() - 8);
        load (a.processor, withTail);
        EXPECT_EQ (a.value ("mix"), 40.0f);
    }

    // The tag is matched without regard to case, but the live root takes the proper spelling, and
    // the next save is written with it.
    TEST_F (SavedStateTest, ARootTagInAnotherCaseIsAcceptedAndSavedAsOvrexState)
    {
        load (a.processor, blobOf ("<ovrexstate selectedPreset=\"3\"><PARAM id=\"mix\" value=\"30\"/></ovrexstate>"));

        EXPECT_EQ (a.value ("mix"), 30.0f);
        EXPECT_EQ (a.root().getType().toString(), "OvrexState");
        // The root's properties come through the change of name, as its children do.
        EXPECT_EQ ((int) a.root().getProperty ("selectedPreset"), 3);

        const auto text = textOf (stateOf (a.processor));
        EXPECT_TRUE (text.startsWith (xmlHeader + "<OvrexState "));
        EXPECT_FALSE (text.contains ("ovrexstate"));
    }

    // Loads a state with entries missing, unknown, retired and contradictory all at once, then
    // looks at the live values, the tree and the next save in turn.
    TEST_F (SavedStateTest, ALegacyStateIsMigratedOnLoad)
    {
        // The live state differs from what the migrations add.
        a.set ("extendLoop", 1);
        a.set ("autoStutterGridSync", 0);
        a.set ("autoStutterMovement", 0);
        a.set ("filterFollowFrom", 50);
        a.set ("phoneFollowEnabled", 1);
        a.set ("widthFollowEnabled", 1);
        a.set ("fadeFollowTo", 10);
        a.set ("saturate", 70);
        a.set ("tapeSim", 10);

        // Has no Follow, extendLoop, grid sync or movement entries, so those must come from the
        // migrations. It also switches dotted and triplet on together, and gives the retired
        // tapeSim a value unlike the live 10.
        load (a.processor, blobOf ("<ovrexstate selectedPreset=\"100\" effectPage=\"2\">"
                                   "<PARAM id=\"chorus\" value=\"50\"/>"
                                   "<PARAM id=\"tapeSim\" value=\"90\"/>"
                                   "<PARAM id=\"mix\" value=\"30\"/>"
                                   "<PARAM id=\"autoStutterDotted\" value=\"1\"/>"
                                   "<PARAM id=\"autoStutterTriplet\" value=\"1\"/>"
                                   "<PARAM id=\"compressorRatio\" value=\"4\"/>"
                                   "<PARAM id=\"someFutureThing\" value=\"4\"/>"
                                   "</ovrexstate>"));

        EXPECT_EQ (a.value ("mix"), 30.0f);
        // None of these three is in the blob. They do not keep their live values: extendLoop goes
        // to 0, the other two to 1.
        EXPECT_EQ (a.value ("extendLoop"), 0.0f);
        EXPECT_EQ (a.value ("autoStutterGridSync"), 1.0f);
        EXPECT_EQ (a.value ("autoStutterMovement"), 1.0f);
        // Both were on in the blob; only triplet stays on.
        EXPECT_EQ (a.value ("autoStutterTriplet"), 1.0f);
        EXPECT_EQ (a.value ("autoStutterDotted"), 0.0f);

        // Every Follow parameter back at its default, the retired ones too.
        for (int target = 0; target < followTargetCount; ++target)
            for (int column = 0; column < followColumnCount; ++column)
            {
                // For example, filterFollowFrom was set to 50 above and is missing from the blob,
                // yet it does not stay at 50.
                const juce::String id = followParameterIds[target][column];
                EXPECT_EQ (a.value (id), a.defaultOf (id)) << id;
            }

        // The retired effect parameters are never loaded: they keep their values.
        EXPECT_EQ (a.value ("saturate"), 70.0f);
        // The 90 in the blob is ignored.
        EXPECT_EQ (a.value ("tapeSim"), 10.0f);

        EXPECT_EQ (a.root().getType().toString(), "OvrexState");
        EXPECT_EQ ((int) a.root().getProperty ("selectedPreset"), 100);
        EXPECT_EQ ((int) a.root().getProperty ("effectPage"), 2);
        EXPECT_FALSE (a.root().hasProperty ("editorWidth")); // the loaded root replaces ours

        for (const char* gone : { "chorus", "compressorRatio" })
            EXPECT_FALSE (ParameterManager::hasParameterChild (a.root(), gone)) << gone;
        // Unlike the two ids above, tapeSim still has a live parameter and so an entry in the
        // tree, but with the live 10, not the loaded 90.
        EXPECT_EQ ((float) a.root().getChildWithProperty ("id", "tapeSim").getProperty ("value"), 10.0f);

        // The tree still holds tapeSim, so leaving it out is the work of the save. An entry with
        // an unknown id is passed on with its text unchanged.
        const auto saved = textOf (stateOf (a.processor));
        EXPECT_FALSE (saved.contains ("\"chorus\""));
        EXPECT_FALSE (saved.contains ("\"tapeSim\""));
        EXPECT_FALSE (saved.contains ("\"widthFollowEnabled\""));
        EXPECT_TRUE (saved.contains ("<PARAM id=\"someFutureThing\" value=\"4\"/>"));
    }

    TEST_F (SavedStateTest, ParametersMissingFromAStateKeepTheirCurrentValues)
    {
        a.set ("mix", 80);
        a.set ("output", -12);
        // Names a single parameter, so the others have nothing to load.
        load (a.processor, blobOf ("<OvrexState><PARAM id=\"power\" value=\"0\"/></OvrexState>"));

        EXPECT_EQ (a.value ("power"), 0.0f);
        EXPECT_EQ (a.value ("mix"), 80.0f);
        EXPECT_EQ (a.value ("output"), -12.0f);

        // ... and through the next save and load as well.
        Processor b;
        // The state loaded above had one entry. The save must write the live values of the rest
        // too, or b would not get 80 and -12.
        load (b.processor, stateOf (a.processor));
        EXPECT_EQ (b.value ("power"), 0.0f);
        EXPECT_EQ (b.value ("mix"), 80.0f);
        EXPECT_EQ (b.value ("output"), -12.0f);
    }

    // Valid indices run from 0 to 100. Anything else, or no index at all, becomes -1 for no
    // selection.
    TEST_F (SavedStateTest, TheSelectedPresetMustNameAFactoryPreset)
    {
        const struct
        {
            const char* attribute;
            int expected;
        } cases[] = {
            { " selectedPreset=\"0\"", 0 },    { " selectedPreset=\"100\"", 100 }, { " selectedPreset=\"101\"", -1 },
            { " selectedPreset=\"-2\"", -1 },  { " selectedPreset=\"-1\"", -1 },  { "", -1 },
        };

        for (const auto& c : cases)
        {
            // Starts each case from 5, so that a selection left over from before the load cannot
            // pass for the expected result.
            a.root().setProperty ("selectedPreset", 5, nullptr);
            load (a.processor, blobOf (juce::String ("<OvrexState") + c.attribute + "/>"));
            // The fallback of -99 tells a missing property from one that was set to -1.
            EXPECT_EQ ((int) a.root().getProperty ("selectedPreset", -99), c.expected) << c.attribute;
        }
    }

    // Sets every parameter but the retired ones away from its default.
    void setEverythingAwayFromTheDefaults (Processor& p)
    {
        // Counts the retired parameters as well, so a parameter's value depends on its place in
        // the whole list.
        int i = 0;
        for (auto* parameter : p.processor.getParameters())
        {
            ++i;
            if (isRetired (idOf (parameter)))
                continue;

            // Spreads the values over 0 to 1 so that neighbours differ and a mix-up of ids would
            // show: the first parameter gets about 0.828, the second 0.446.
            const float normalised = std::fmod (0.21f + 0.618034f * (float) i, 1.0f);
            const int steps = parameter->getNumSteps();
            // A switch or a short choice goes to an end of its range away from the default,
            // because a value from the spread could round back to the default step. A default of
            // 0.5 in a choice of three goes to 0.
            if (parameter->isBoolean())
                parameter->setValueNotifyingHost (parameter->getDefaultValue() >= 0.5f ? 0.0f : 1.0f);
            else if (steps > 1 && steps < 10)
                parameter->setValueNotifyingHost (parameter->getDefaultValue() < 0.5f ? 1.0f : 0.0f);
            else
                parameter->setValueNotifyingHost (normalised);
        }

        // Sets the timing pair last, whatever the loop did to it. With both on, a save would
        // change one of them and the round trip would not compare equal.
        p.set ("autoStutterTriplet", 1);
        p.set ("autoStutterDotted", 0);
        p.root().setProperty ("effectPage", 3, nullptr);
        p.root().setProperty ("selectedPreset", 42, nullptr);
        p.root().setProperty ("favouritePresets", "F3,U2a4b", nullptr);
    }

    TEST_F (SavedStateTest, EveryParameterSurvivesARoundTripIntoANewProcessor)
    {
        setEverythingAwayFromTheDefaults (a);
        // Moves some retired parameters in a as well, so that one which slipped into the save
        // would show in b.
        for (const char* id : { "saturate", "tapeSimMix", "widthFollowTo", "bitcrushFollowEnabled" })
            a.set (id, 1);

        Processor b;
        // Gives b retired values of its own, two of them Follow values, to see which of them the
        // load leaves alone.
        b.set ("saturateWarmth", 60);
        b.set ("fadeFollowEnabled", 1);
        b.set ("tapeSimFollowFrom", 80);
        load (b.processor, stateOf (a.processor));

        for (auto* parameter : a.processor.getParameters())
        {
            const auto id = idOf (parameter);
            if (! isRetired (id))
            {
                if (id != "autoStutterDotted") // off, so that triplet can be on
                {
                    // A parameter still at its default would match in b even if it had not been
                    // saved at all.
                    EXPECT_NE (a.value (id), a.defaultOf (id)) << id << " was not moved by the test";
                }
                EXPECT_EQ (b.value (id), a.value (id)) << id;
            }
        }

        // Retired effect parameters keep what they had; retired Follow ones go back to their defaults.
        EXPECT_EQ (b.value ("saturateWarmth"), 60.0f);
        // It was set to 1 in a, and b does not get that.
        EXPECT_EQ (b.value ("saturate"), b.defaultOf ("saturate"));
        EXPECT_EQ (b.value ("tapeSimMix"), 0.0f);
        // The retired Follow values set in b before the load are gone, as the load fills in the
        // Follow entries missing from the state with their defaults.
        EXPECT_EQ (b.value ("fadeFollowEnabled"), 0.0f);
        EXPECT_EQ (b.value ("tapeSimFollowFrom"), b.defaultOf ("tapeSimFollowFrom"));

        EXPECT_EQ ((int) b.root().getProperty ("effectPage"), 3);
        EXPECT_EQ ((int) b.root().getProperty ("selectedPreset"), 42);
        EXPECT_EQ (b.root().getProperty ("favouritePresets").toString(), "F3,U2a4b");
        EXPECT_EQ ((int) b.root().getProperty ("editorWidth"), 950);
    }

    // Asks for equal bytes, which is more than equal values: the order of the entries and the way
    // numbers are written must survive a load too.
    TEST_F (SavedStateTest, SavingWhatWasLoadedGivesTheSameBytes)
    {
        setEverythingAwayFromTheDefaults (a);
        const auto first = stateOf (a.processor);

        Processor b;
        load (b.processor, first);
        const auto second = stateOf (b.processor);
        EXPECT_EQ (second, first) << textOf (first) << "\n" << textOf (second);

        // Loads into the same processor again, to show that repeated loads add nothing.
        load (b.processor, second);
        EXPECT_EQ (stateOf (b.processor), first);
    }

    //==========================================================================
    juce::ValueTree paramTree (std::initializer_list<const char*> ids)
    {
        // Each entry gets the value 1.0, so a test can tell an entry that was left alone from one
        // filled in with another default.
        juce::ValueTree tree ("OvrexState");
        tree.setProperty ("selectedPreset", 4, nullptr);
        for (const char* id : ids)
            ParameterManager::appendParameterChild (tree, id, 1.0);
        return tree;
    }

    // Keeps the order of the children. A child without an id appears as an empty string.
    std::vector<juce::String> idsIn (const juce::ValueTree& tree)
    {
        std::vector<juce::String> ids;
        for (const auto& child : tree)
            ids.push_back (child.getProperty ("id").toString());
        return ids;
    }

    // Runs the two removals one after the other, to show which ids each is responsible for.
    TEST (StateMigrationTest, RetiredAndDiscontinuedIdsAreRemovedByExactMatch)
    {
        auto tree = paramTree ({ "saturate", "mix", "Saturate", "bitcrushFollowMotion", "gateFollowEnabled",
                                 "tapeWow", "chorusMix", "fadeFollowSource", "autoGap" });
        tree.appendChild (juce::ValueTree ("PARAM"), nullptr); // no id: stays

        // Saturate with a capital stays because the match is exact. chorusMix and autoGap are not
        // this step's business and stay until the next one.
        ParameterManager::removeRetiredEffectState (tree);
        EXPECT_EQ (idsIn (tree), (std::vector<juce::String> { "mix", "Saturate", "gateFollowEnabled", "chorusMix", "autoGap", "" }));

        ParameterManager::removeDiscontinuedState (tree);
        EXPECT_EQ (idsIn (tree), (std::vector<juce::String> { "mix", "Saturate", "gateFollowEnabled", "" }));
        // Only children are removed; the root's properties stay.
        EXPECT_EQ ((int) tree.getProperty ("selectedPreset"), 4);
    }

    TEST (StateMigrationTest, MissingFollowAndMovementEntriesAreAppendedWithTheirDefaults)
    {
        auto tree = paramTree ({ "mix", "filterFollowFrom" });
        ParameterManager::initialiseMissingFollowState (tree);
        ParameterManager::initialiseMissingAutoMovementState (tree);

        // The 2 entries from the start, 74 Follow entries and the movement one. There are 75
        // Follow ids, 15 targets with 5 columns each, and filterFollowFrom is already there.
        ASSERT_EQ (tree.getNumChildren(), 2 + 74 + 1);

        // Appended in target order, columns Enabled, Source, From, To, Motion; the existing one skipped.
        int index = 2;
        for (int target = 0; target < followTargetCount; ++target)
        {
            const auto& d = followDescriptors[target];
            // In column order. From and To differ between targets, so they come from the
            // descriptors.
            const double defaults[] = { 0.0, 1.0, d.defaultFrom, d.defaultTo, 0.0 };

            for (int column = 0; column < followColumnCount; ++column)
            {
                const juce::String id = followParameterIds[target][column];
                if (id == "filterFollowFrom")
                {
                    // Still the 1.0 from paramTree: an existing entry is not overwritten. It sits
                    // among the first two children, so index does not move on.
                    EXPECT_EQ ((double) tree.getChildWithProperty ("id", id).getProperty ("value"), 1.0);
                    continue;
                }

                const auto child = tree.getChild (index++);
                EXPECT_EQ (child.getType().toString(), "PARAM");
                EXPECT_EQ (child.getProperty ("id").toString(), id);
                // Appended values are real doubles, not text.
                EXPECT_TRUE (child.getProperty ("value").isDouble()) << id;
                EXPECT_EQ ((double) child.getProperty ("value"), defaults[column]) << id;
            }
        }

        // The loop has stepped over the 74 Follow entries from 2, so index is now 76, the last
        // child.
        const auto movement = tree.getChild (index);
        EXPECT_EQ (movement.getProperty ("id").toString(), "autoStutterMovement");
        EXPECT_EQ ((double) movement.getProperty ("value"), 1.0);

        // Nothing more on a second run.
        ParameterManager::initialiseMissingFollowState (tree);
        // Now that each id has an entry, both steps must find nothing to add, so a state can be
        // migrated again without growing.
        ParameterManager::initialiseMissingAutoMovementState (tree);
        EXPECT_EQ (tree.getNumChildren(), 77);
    }
} // namespace
} // namespace ovrex

/*
 * Puts preset files into a scratch folder, loads them by id and compares the parameters, the
 * selection kept in the state's root and the returned result. Files come from saveUserPreset() or,
 * where the exact text matters, from writeFile() and writePreset(), which bypass the manager.
 * Where a test must tell a write from a value left alone, it first moves the parameters away from
 * what the load should produce. Failure is total, with no parameter or selection changed, while a
 * damaged value inside a readable file does not fail the load.
 */
#include "editor/UserPresetLoader.h"

#include "core/ParameterManager.h"
#include "presets/PresetTestHelpers.h"
#include "support/ParameterRanges.h"

#include <vector>

// Loading a user preset file back into the parameters: what a file names is
// written, older files are migrated, damaged files change nothing and fail
// with the user-facing sentence, damaged values never reach the parameters.

namespace ovrex::test
{
namespace
{
    class UserPresetLoading : public ProcessorTest
    {
    protected:
        // These three depend on each other in this order: the folder's path comes from scratch,
        // and the manager takes the folder. Members are built top to bottom, so moving one up
        // would use another before it exists.
        ScratchFolder scratch;
        juce::File folder = scratch.folder.getChildFile ("Presets");
        PresetManager presets { parameters(), folder };

        juce::Result load (const juce::String& id) { return UserPresetLoader::load (parameters(), presets, id); }

        void writeFile (const juce::String& id, const juce::String& text)
        {
            ASSERT_TRUE (folder.createDirectory().wasOk());
            ASSERT_TRUE (folder.getChildFile (id + ".xml").replaceWithText (text));
        }

        // A preset file with these PARAM children, as "id", "value" pairs.
        void writePreset (const juce::String& id, const std::vector<std::pair<juce::String, juce::String>>& values,
                          const juce::String& rootTag = "OvrexUserPreset")
        {
            // Ids and values go in without XML escaping, so callers must not pass an ampersand or
            // a quote. Text that is meant to be broken goes through writeFile() instead.
            juce::String text = "<" + rootTag + " name=\"Test\" createdAt=\"1\">\n";
            for (const auto& [parameterId, value] : values)
                text << "  <PARAM id=\"" << parameterId << "\" value=\"" << value << "\"/>\n";
            writeFile (id, text + "</" + rootTag + ">\n");
        }

        // Values from 0 to 1 in the processor's parameter order, retired ones included. Two such
        // lists are compared exactly, so even a rounding difference in one parameter fails a test.
        std::vector<float> normalisedValues()
        {
            std::vector<float> values;
            for (auto* p : processor->getParameters())
                values.push_back (p->getValue());
            return values;
        }

        // A loaded user preset shows as factory index -1 with its id, a factory preset as its
        // index with an empty user id.
        void expectSelection (int factoryIndex, const juce::String& userId)
        {
            EXPECT_EQ (static_cast<int> (root()["selectedPreset"]), factoryIndex);
            EXPECT_EQ (root()["selectedUserPreset"].toString(), userId);
        }

        // Every non-retired parameter, with the value the preset writes.
        std::vector<std::pair<juce::String, juce::String>> everyParameterAt (const juce::String& value)
        {
            std::vector<std::pair<juce::String, juce::String>> values;
            for (auto* p : processor->getParameters())
                if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p); ranged != nullptr && ranged->isAutomatable())
                    values.emplace_back (ranged->getParameterID(), value);
            return values;
        }
    };

    // Counts what reaches a host: value changes and change gestures.
    struct HostListener : juce::AudioProcessorListener
    {
        int changes = 0;
        // Begin and end both count, so one complete gesture adds 2; the test only asks that the
        // count is zero.
        int gestures = 0;

        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { ++changes; }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++gestures; }
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { ++gestures; }
    };

    TEST_F (UserPresetLoading, ASavedPresetLoadsBackEveryValueAndBecomesTheSelection)
    {
        const std::vector<std::pair<const char*, float>> saved {
            { "rate", 4 }, { "mix", 37 }, { "filter", -12.5f }, { "extendLoop", 1 }, { "autoStutterEnabled", 1 },
            { "autoStutterGridSync", 0 }, { "autoStutterFrom", 2 }, { "gateFollowFrom", 25 }, { "reverbMix", 60 },
        };
        for (const auto& [id, value] : saved)
            setPlain (id, value);

        juce::String id;
        ASSERT_TRUE (presets.saveUserPreset ("Round trip", id).wasOk());
        const auto bytes = presets.fileForUserPreset (id).loadFileAsString();
        const auto expected = normalisedValues();

        // Moves the parameters and the selection away from what was saved, so that the load has to
        // restore both. getDefaultValue() is normalised while setPlain() takes plain units, hence
        // the conversion.
        presets.applyPreset (7);
        for (const auto& [parameterId, value] : saved)
            setPlain (parameterId, parameter (parameterId).convertFrom0to1 (parameter (parameterId).getDefaultValue()));

        HostListener host;
        // Listening starts only now, so the changes made while preparing are not counted. It ends
        // before host goes out of scope, since the processor keeps just the pointer.
        processor->addListener (&host);
        const auto result = load (id);
        processor->removeListener (&host);

        ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
        EXPECT_EQ (normalisedValues(), expected);
        expectSelection (-1, id);
        EXPECT_GT (host.changes, 0);
        EXPECT_EQ (host.gestures, 0) << "written like a factory preset, without change gestures";
        EXPECT_EQ (presets.fileForUserPreset (id).loadFileAsString(), bytes) << "the file is only read";
    }

    TEST_F (UserPresetLoading, AFileThatCannotBeOpenedChangesNothingAndFailsWithTheSentence)
    {
        // A valid preset just outside the folder: an id must not reach it. Ids
        // are hexadecimal, so a listed "Drums" cannot be opened either.
        ASSERT_TRUE (scratch.folder.createDirectory().wasOk());
        ASSERT_TRUE (scratch.folder.getChildFile ("outside.xml")
                         .replaceWithText ("<OvrexUserPreset name=\"Outside\"><PARAM id=\"mix\" value=\"3\"/></OvrexUserPreset>"));
        writeFile ("Drums", "<OvrexUserPreset name=\"Drums\"><PARAM id=\"mix\" value=\"3\"/></OvrexUserPreset>");
        writeFile ("a1", "this is not XML <");
        writeFile ("a2", "");
        writeFile ("a3", "<OvrexState><PARAM id=\"mix\" value=\"3\"/></OvrexState>");
        // Well formed apart from its length: 300 * 1024 = 307200 spaces of padding leave the size
        // as the only reason to refuse it.
        writeFile ("a4", "<OvrexUserPreset name=\"Big\"><PARAM id=\"mix\" value=\"3\"/>"
                                   + juce::String::repeatedString (" ", 300 * 1024) + "</OvrexUserPreset>");
        ASSERT_TRUE (folder.getChildFile ("a5.xml").createDirectory().wasOk());

        // Factory preset 7 with mix at 55 is the state that has to survive. The files here that
        // name mix all say 3, so a write from one of them would show.
        presets.applyPreset (7);
        setPlain ("mix", 55);
        const auto before = normalisedValues();

        for (const char* id : { "dead", "", "../outside", "Drums", "a1", "a2", "a3", "a4", "a5" })
        {
            SCOPED_TRACE (id);
            const auto result = load (id);
            EXPECT_TRUE (result.failed());
            EXPECT_EQ (result.getErrorMessage(), "The user preset could not be opened.");
            EXPECT_EQ (normalisedValues(), before);
            expectSelection (7, {});
        }
    }

    TEST_F (UserPresetLoading, TheRootTagIsComparedIgnoringCaseAndAnyChildTypeCounts)
    {
        // The id on Other is applied like one on PARAM, and an unknown parameter is skipped
        // without failing the load. The selection keeps the id as spelled, capitals and hyphen
        // included.
        writeFile ("ABC-123", "<ovrexuserpreset><PARAM id=\"mix\" value=\"37\"/><Other id=\"rate\" value=\"5\"/>"
                            "<PARAM id=\"noSuchParameter\" value=\"1\"/></ovrexuserpreset>");

        ASSERT_TRUE (load ("ABC-123").wasOk());
        EXPECT_FLOAT_EQ (plain ("mix"), 37.0f);
        EXPECT_FLOAT_EQ (plain ("rate"), 5.0f);
        expectSelection (-1, "ABC-123");
    }

    TEST_F (UserPresetLoading, AnOlderFileIsMigratedAndWhatItDoesNotNameKeepsItsValue)
    {
        // Written before Auto Stutter, grid sync, extend, Follow and movement,
        // with both timing switches on (triplet wins).
        writePreset ("01d", { { "mix", "40" }, { "autoStutterTriplet", "1" }, { "autoStutterDotted", "1" } });
        // Written after Auto Stutter, before grid sync: its Auto Stutter stays.
        writePreset ("2e", { { "autoStutterEnabled", "1" } });

        // Values that migration should change start out different from their results, for example
        // autoStutterFrom at 0 to become 1 and autoStutterTo at 5 to become 3. The file does not
        // name rate, which has to stay at 2.
        const std::vector<std::pair<const char*, float>> before {
            { "autoStutterGridSync", 0 }, { "extendLoop", 1 }, { "autoStutterEnabled", 1 }, { "autoStutterFrom", 0 },
            { "autoStutterTo", 5 }, { "autoStutterMovement", 0 }, { "gateFollowFrom", 3 }, { "reverbFollowEnabled", 1 },
            { "rate", 2 },
        };
        for (const auto& [id, value] : before)
            setPlain (id, value);

        ASSERT_TRUE (load ("01d").wasOk());

        const std::vector<std::pair<const char*, float>> after {
            { "autoStutterGridSync", 1 }, { "extendLoop", 0 }, { "autoStutterEnabled", 0 }, { "autoStutterFrom", 1 },
            { "autoStutterTo", 3 }, { "autoStutterTriplet", 1 }, { "autoStutterDotted", 0 }, { "autoStutterMovement", 1 },
            { "mix", 40 }, { "rate", 2 },
        };
        for (const auto& [id, value] : after)
            EXPECT_FLOAT_EQ (plain (id), value) << id;

        for (const char* id : { "gateFollowFrom", "reverbFollowEnabled" })
            EXPECT_FLOAT_EQ (parameter (id).getValue(), parameter (id).getDefaultValue()) << id << " takes its default";

        // The first load left these at 1 and 3. At 0 and 5 they differ from what migration writes,
        // so finding them unchanged shows that a file naming autoStutterEnabled leaves the range
        // alone.
        setPlain ("autoStutterFrom", 0);
        setPlain ("autoStutterTo", 5);
        ASSERT_TRUE (load ("2e").wasOk());
        EXPECT_FLOAT_EQ (plain ("autoStutterEnabled"), 1.0f);
        EXPECT_FLOAT_EQ (plain ("autoStutterFrom"), 0.0f);
        EXPECT_FLOAT_EQ (plain ("autoStutterTo"), 5.0f);
    }

    TEST_F (UserPresetLoading, RetiredParametersInAFileAreLeftAlone)
    {
        const juce::String retired = retiredEffectParameterIds[0];
        const float retiredBefore = parameter (retired).getValue();
        writePreset ("4e7", { { retired, "100" }, { "mix", "20" } });

        ASSERT_TRUE (load ("4e7").wasOk());
        // The file asks for 100, yet the normalised value must be exactly what it was; mix at 20
        // shows that the rest of the same file is still loaded.
        EXPECT_EQ (parameter (retired).getValue(), retiredBefore);
        EXPECT_FLOAT_EQ (plain ("mix"), 20.0f);
    }

    // Values that are not ordinary numbers, in every parameter at once. A
    // value that reads as no number leaves the parameter as it was; anything
    // else lands within the parameter's range.
    TEST_F (UserPresetLoading, DamagedValuesNeverReachTheParametersOutOfRange)
    {
        struct Case
        {
            const char* value;
            // False asks only that the values end up within range, without saying where; true also
            // demands that no parameter moved at all.
            bool keepsEveryValue;
        };
        const Case cases[] { { "nan", true }, { "-nan", true }, { "NaN", true }, { "inf", false }, { "-inf", false },
                             { "1e999", false }, { "-1e40", false }, { "abc", false }, { "", false },
                             { "12abc", false } };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.value);
            // Each round starts from factory preset 31 again, because the round before may have
            // moved every parameter and left "bad" as the selection. The same file is then
            // overwritten with the next value.
            presets.applyPreset (31);
            const auto before = normalisedValues();
            writePreset ("bad", everyParameterAt (c.value));

            ASSERT_TRUE (load ("bad").wasOk());
            EXPECT_EQ (describeParameterOutOfRange (*processor, parameters()), "");
            expectSelection (-1, "bad");

            if (c.keepsEveryValue)
            {
                EXPECT_EQ (normalisedValues(), before);
            }
        }
    }

} // namespace
} // namespace ovrex::test

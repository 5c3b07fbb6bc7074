/*
 * Checks how user presets are saved to, listed from and located in a folder of XML files. The
 * fixture builds a manager on a scratch folder but hands it the processor's parameters, so a save
 * shows up both as a file on disk and as a new selection in the state tree. Saving is followed
 * from parameter values to the written text, listing from handwritten files to the returned
 * entries. Failure cases use further managers on unusable folders and expect the selection and the
 * caller's id to stay as they were.
 */
#include "PresetTestHelpers.h"

#include <set>
#include <vector>

namespace ovrex::test
{
namespace
{
    // Ids of parameters that still exist in the processor but must not appear in a saved preset.
    // The loops add 20 names to the 9 listed, for example "width" + "Follow" + "From" for
    // "widthFollowFrom".
    juce::StringArray retiredIds()
    {
        juce::StringArray ids { "saturate", "saturateMix", "saturateWarmth", "tapeSim", "tapeSimMix",
                                "bitcrush", "bitcrushMix", "tapeWow", "tapeFlutter" };

        for (auto* stem : { "width", "fade", "tapeSim", "bitcrush" })
            for (auto* column : { "Enabled", "Source", "From", "To", "Motion" })
                ids.add (juce::String (stem) + "Follow" + column);

        return ids;
    }

    class UserPresetFiles : public ProcessorTest
    {
    protected:
        // The order of these three members matters: the folder is derived from scratch, and the
        // manager is built on the folder. Destruction runs the other way, so the manager is gone
        // before the scratch folder is deleted.
        ScratchFolder scratch;
        // None of these nested folders exists when a test starts, so the first save has to create
        // the whole path.
        juce::File folder = scratch.folder.getChildFile ("Talvane").getChildFile ("Ovrex").getChildFile ("Presets");
        PresetManager presets { parameters(), folder };

        // Gives null when the file is missing or does not parse, so tests assert on the result
        // before using it.
        std::unique_ptr<juce::XmlElement> savedXml (const juce::String& id)
        {
            return juce::XmlDocument::parse (presets.fileForUserPreset (id));
        }

        // A failed save is reported here but does not stop the test; the id returned is then still
        // empty.
        juce::String save (const juce::String& name)
        {
            juce::String id;
            const auto result = presets.saveUserPreset (name, id);
            EXPECT_TRUE (result.wasOk()) << result.getErrorMessage();
            return id;
        }

        // ASSERT macros need a function that returns void, and a failure leaves only this helper,
        // not the calling test.
        void writeFile (const juce::String& relativePath, const juce::String& text)
        {
            auto file = folder.getChildFile (relativePath);
            ASSERT_TRUE (file.getParentDirectory().createDirectory().wasOk());
            ASSERT_TRUE (file.replaceWithText (text));
        }

        // Reads the tree directly because getSelectedPreset also answers -1 for a missing
        // property. Here a missing one converts to 0 and cannot pass for a cleared selection.
        void expectSelection (int factoryIndex, const juce::String& userId)
        {
            EXPECT_EQ (static_cast<int> (root()["selectedPreset"]), factoryIndex);
            EXPECT_EQ (root()["selectedUserPreset"].toString(), userId);
        }
    };

    TEST_F (UserPresetFiles, SavingWritesTheCurrentParametersAndSelectsThePreset)
    {
        setPlain ("rate", 4);
        setPlain ("filter", -12.5f);
        setPlain ("freeTime", 333);
        setPlain ("tapeSim", 80);
        // A factory preset is selected beforehand so that the save has to replace 12 with -1.
        root().setProperty ("selectedPreset", 12, nullptr);

        // The two clock readings enclose the save, so the creation time in milliseconds must lie
        // between them, ends included.
        const auto before = juce::Time::currentTimeMillis();
        const auto id = save ("  Drums Bus  ");
        const auto after = juce::Time::currentTimeMillis();

        EXPECT_EQ (id.length(), 32);
        EXPECT_TRUE (id.containsOnly ("0123456789abcdef")) << id;
        expectSelection (-1, id);

        const auto file = folder.getChildFile (id + ".xml");
        ASSERT_TRUE (file.existsAsFile());
        EXPECT_EQ (folder.findChildFiles (juce::File::findFilesAndDirectories, false).size(), 1) << "no leftovers";

        // The text as the default XML writer lays it out.
        const auto text = file.loadFileAsString();
        EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n"
                                      "<OvrexUserPreset name=\"Drums Bus\" createdAt=\""))
            << text.substring (0, 120);
        EXPECT_TRUE (text.endsWith ("</OvrexUserPreset>\r\n"));
        // Together these two checks require \r\n at every line end: the first line feed comes
        // right after its carriage return, and once the pairs are removed no single \r or \n is
        // left.
        EXPECT_EQ (text.indexOf ("\n"), text.indexOf ("\r\n") + 1);
        EXPECT_FALSE (text.replace ("\r\n", "").containsAnyOf ("\r\n"));

        const auto xml = juce::XmlDocument::parse (text);
        ASSERT_NE (xml, nullptr);
        ASSERT_EQ (xml->getNumAttributes(), 2) << "no root properties of the plug-in state";
        EXPECT_EQ (xml->getAttributeName (0), "name");
        EXPECT_EQ (xml->getAttributeName (1), "createdAt");

        // Milliseconds since 1970 do not fit in a 32-bit int, so the attribute is read as text and
        // converted to 64 bits.
        const auto createdAt = xml->getStringAttribute ("createdAt").getLargeIntValue();
        EXPECT_GE (createdAt, before);
        EXPECT_LE (createdAt, after);

        // One PARAM per non-retired parameter, in the parameter tree's order.
        juce::StringArray expectedIds;
        for (const auto& child : parameters().copyState())
            if (! retiredIds().contains (child["id"].toString()))
                expectedIds.add (child["id"].toString());

        juce::StringArray savedIds;
        for (auto* param : xml->getChildIterator())
        {
            EXPECT_EQ (param->getTagName(), "PARAM");
            EXPECT_EQ (param->getNumAttributes(), 2);
            const auto paramId = param->getStringAttribute ("id");
            savedIds.add (paramId);
            // The file holds values in the parameter's own units, not the normalised 0 to 1 range;
            // the tolerance allows for rounding in the text.
            EXPECT_NEAR (param->getDoubleAttribute ("value"), plain (paramId), 1.0e-4) << paramId;
        }

        // The fixed count catches a parameter that was added or retired unnoticed, which the
        // comparison with the live tree below would accept. It has to be updated whenever the set
        // of saved parameters changes on purpose.
        EXPECT_EQ (savedIds.size(), 121);
        EXPECT_EQ (savedIds, expectedIds);
        EXPECT_FALSE (savedIds.contains ("tapeSim"));
        EXPECT_FALSE (savedIds.contains ("widthFollowFrom"));
        EXPECT_NEAR (plain ("tapeSim"), 80.0f, 0.01f) << "live parameters untouched";
    }

    TEST_F (UserPresetFiles, NamesAreTrimmedThenCutToSixtyFourCharacters)
    {
        const juce::String seventy = juce::String::repeatedString ("abcdefghij", 7);
        // Each of these characters takes two bytes in UTF-8, so 70 of them are 140 bytes. Keeping
        // 64 whole characters shows that the limit counts characters, not bytes.
        const juce::String accented = juce::String::repeatedString (juce::CharPointer_UTF8 ("\xc3\xa9"), 70);
        // The space is the 64th character, so it becomes the last one after the cut. Trimming
        // comes first and finds nothing to remove at either end.
        const juce::String spaceAt64 = juce::String::repeatedString ("a", 63) + " bbbbb";

        const std::pair<juce::String, juce::String> cases[] = {
            { "  Drums Bus  ", "Drums Bus" },
            { "\t\nVerse\r\n", "Verse" },
            { seventy, seventy.substring (0, 64) },
            { accented, juce::String::repeatedString (juce::CharPointer_UTF8 ("\xc3\xa9"), 64) },
            { spaceAt64, juce::String::repeatedString ("a", 63) + " " }, // the cut is not trimmed again
            { "  Drums Bus  ", "Drums Bus" },                            // the same name twice: two presets
        };

        std::set<juce::String> ids;

        for (const auto& [typed, stored] : cases)
        {
            const auto id = save (typed);
            ids.insert (id);
            const auto xml = savedXml (id);
            ASSERT_NE (xml, nullptr);
            EXPECT_EQ (xml->getStringAttribute ("name"), stored);
        }

        // A set drops duplicates, so equal sizes mean that each save got its own id, even for the
        // repeated name.
        EXPECT_EQ (ids.size(), std::size (cases));
        EXPECT_EQ (presets.getUserPresets().size(), std::size (cases));
    }

    TEST_F (UserPresetFiles, TripletWinsOverDottedInTheFileOnly)
    {
        // Both switches may be on in the live parameters. Saving writes triplet as 1 and dotted as
        // 0, and leaves the parameters themselves alone.
        setPlain ("autoStutterTriplet", 1);
        setPlain ("autoStutterDotted", 1);

        const auto xml = savedXml (save ("Both timings"));
        ASSERT_NE (xml, nullptr);

        const auto savedValue = [&xml] (const char* id)
        {
            // The fallback of -1 keeps a missing value from passing as the 0 expected for dotted.
            return xml->getChildByAttribute ("id", id)->getDoubleAttribute ("value", -1.0);
        };

        EXPECT_EQ (savedValue ("autoStutterTriplet"), 1.0);
        EXPECT_EQ (savedValue ("autoStutterDotted"), 0.0);
        EXPECT_EQ (plain ("autoStutterTriplet"), 1.0f);
        EXPECT_EQ (plain ("autoStutterDotted"), 1.0f);
    }

    TEST_F (UserPresetFiles, FailuresReportTheirSentenceAndChangeNothing)
    {
        ScratchFolder other;
        // No directory can be created below a plain file, so this path makes folder creation fail
        // whatever rights the test runs with.
        const auto plainFile = other.folder.getChildFile ("not-a-folder");
        ASSERT_TRUE (other.folder.createDirectory().wasOk());
        ASSERT_TRUE (plainFile.replaceWithText ("x"));

        struct Case
        {
            juce::File folder;
            juce::String name;
            juce::String message;
        };

        const Case cases[] = {
            { folder, "   ", "Preset name cannot be empty." },
            { folder, "", "Preset name cannot be empty." },
            { plainFile.getChildFile ("Presets"), "Name", "The My Presets folder could not be created." },
            // An unnamed folder must never resolve to the file-system root.
            { juce::File(), "Name", "The My Presets folder could not be created." },
            // A folder that exists but takes no files, even for root.
            { juce::File ("/proc"), "Name", "The preset file could not be saved." },
        };

        // Counted before and after, so that a preset written to the root by the manager with the
        // unnamed folder would show up.
        const auto filesAtRoot = juce::File ("/").findChildFiles (juce::File::findFiles, false, "*.xml").size();

        for (const auto& c : cases)
        {
            // All managers here share one state tree, so the selection is set again for each case.
            // A change made by one failure cannot hide in the next.
            root().setProperty ("selectedPreset", 5, nullptr);
            root().setProperty ("selectedUserPreset", "", nullptr);

            PresetManager manager { parameters(), c.folder };
            // A marker value shows that the output id is not even cleared when saving fails.
            juce::String id = "unchanged";
            const auto result = manager.saveUserPreset (c.name, id);

            EXPECT_TRUE (result.failed()) << c.folder.getFullPathName();
            EXPECT_EQ (result.getErrorMessage(), c.message) << c.folder.getFullPathName();
            EXPECT_EQ (id, "unchanged");
            expectSelection (5, "");
        }

        EXPECT_FALSE (folder.exists()) << "an empty name creates no folder";
        EXPECT_EQ (juce::File ("/").findChildFiles (juce::File::findFiles, false, "*.xml").size(), filesAtRoot);
    }

    TEST_F (UserPresetFiles, ListingReadsEveryPresetFileAndSortsByTimeThenName)
    {
        // The root tag matches in either case and names are trimmed, but attribute names are
        // case-sensitive: NAME is not found in upper.xml. A missing or blank name falls back to
        // the file name without its extension.
        writeFile ("b.xml", "<OvrexUserPreset name=\"Beta\" createdAt=\"200\"/>");
        writeFile ("a.xml", "<ovrexuserpreset name=\"  Alpha  \" createdAt=\"100\"/>");
        writeFile ("noname.xml", "<OvrexUserPreset createdAt=\"300\"/>");
        writeFile ("blank.xml", "<OvrexUserPreset name=\"   \" createdAt=\"300\"/>");
        // A missing or non-numeric time counts as 0. Otherwise the leading number is used, so "
        // -5x" gives -5, and a value too large for 64 bits stops at the maximum and sorts last.
        writeFile ("notime.xml", "<OvrexUserPreset name=\"Zed\"/>");
        writeFile ("text.xml", "<OvrexUserPreset name=\"Text\" createdAt=\"abc\"/>");
        writeFile ("neg.xml", "<OvrexUserPreset name=\"Neg\" createdAt=\"  -5x\"/>");
        writeFile ("Drums.xml", "<OvrexUserPreset name=\"Drums\" createdAt=\"400\"/>");
        writeFile ("upper.xml", "<OvrexUserPreset NAME=\"Upper\" createdAt=\"450\"/>");
        writeFile ("c1.xml", "<OvrexUserPreset name=\"Same\" createdAt=\"500\"/>");
        writeFile ("c2.xml", "<OvrexUserPreset name=\"SAME\" createdAt=\"500\"/>");
        writeFile ("big.xml", "<OvrexUserPreset name=\"Big\" createdAt=\"99999999999999999999\"/>");
        // Skipped: foreign root, not XML, empty, not ".xml", in a subfolder.
        writeFile ("state.xml", "<OvrexState name=\"State\" createdAt=\"1\"/>");
        writeFile ("junk.xml", "this is not xml <<<");
        writeFile ("empty.xml", "");
        writeFile ("other.txt", "<OvrexUserPreset name=\"Other\" createdAt=\"1\"/>");
        writeFile ("sub/deep.xml", "<OvrexUserPreset name=\"Deep\" createdAt=\"1\"/>");

        // Equal in time and name: the folder listing decides.
        juce::StringArray tie;
        // Only c1 and c2 match the prefix. Their names differ only in case, which the sort
        // ignores, so their order here must survive it.
        for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*.xml"))
            if (file.getFileNameWithoutExtension().startsWith ("c"))
                tie.add (file.getFileNameWithoutExtension());

        const auto listed = presets.getUserPresets();

        juce::StringArray ids, names;
        for (const auto& info : listed)
        {
            ids.add (info.id);
            names.add (info.name);
        }

        // The times run -5, 0, 0, 100, 200, 300, 300, 400, 450, 500, 500 and the maximum. At 0,
        // Text comes before Zed, and at 300 the fallback names put blank before noname.
        const juce::StringArray expectedIds { "neg", "text", "notime", "a", "b", "blank", "noname",
                                              "Drums", "upper", tie[0], tie[1], "big" };
        EXPECT_EQ (ids, expectedIds);
        // Entry 9 is the first of the tied pair, so the expected spelling depends on which file
        // the folder listing gave first.
        EXPECT_EQ (names, (juce::StringArray { "Neg", "Text", "Zed", "Alpha", "Beta", "blank", "noname",
                                               "Drums", "upper", listed[9].id == "c1" ? "Same" : "SAME",
                                               listed[9].id == "c1" ? "SAME" : "Same", "Big" }));

        ASSERT_EQ (listed.size(), 12u);
        EXPECT_EQ (listed[0].createdAt, -5);
        EXPECT_EQ (listed[1].createdAt, 0);
        EXPECT_EQ (listed[3].createdAt, 100);
        EXPECT_EQ (listed[11].createdAt, std::numeric_limits<juce::int64>::max());

        // Listed, but no file may be derived from an id that is not ours.
        EXPECT_EQ (presets.fileForUserPreset ("Drums"), juce::File());
    }

    TEST_F (UserPresetFiles, ListingNeverPullsOtherFilesIntoAPreset)
    {
        // A shared preset file must not be able to show the text of another
        // local file through an external entity.
        writeFile ("outside.dtd", "<!ENTITY leak \"SECRET\">");
        writeFile ("entity.xml", "<?xml version=\"1.0\"?>\n<!DOCTYPE OvrexUserPreset SYSTEM \"outside.dtd\">\n"
                                 "<OvrexUserPreset name=\"x&leak;\" createdAt=\"1\"/>");

        const auto listed = presets.getUserPresets();
        // The file must still be listed; only the entity's text must not turn up in its name.
        ASSERT_EQ (listed.size(), 1u);
        EXPECT_FALSE (listed[0].name.contains ("SECRET")) << listed[0].name;
    }

    TEST_F (UserPresetFiles, NoFolderListsNothing)
    {
        // Three ways to have no folder all give an empty list: a path not created yet, a plain
        // file in its place, and no path at all.
        EXPECT_TRUE (presets.getUserPresets().empty());

        ScratchFolder other;
        ASSERT_TRUE (other.folder.replaceWithText ("a file, not a folder"));
        EXPECT_TRUE ((PresetManager { parameters(), other.folder }.getUserPresets().empty()));
        EXPECT_TRUE ((PresetManager { parameters(), juce::File() }.getUserPresets().empty()));
    }

    TEST_F (UserPresetFiles, FilesAreDerivedOnlyFromAcceptableIds)
    {
        // An id needs at least one character, and only hex digits of either case and hyphens are
        // accepted. The length is not fixed, so "0f" and "-" pass, while "Drums" fails on its r.
        // Dots and slashes are refused, which keeps the result directly inside the preset folder.
        const std::pair<const char*, bool> cases[] = {
            { "ABC-123", true }, { "0f", true }, { "0123456789abcdef0123456789ABCDEF", true }, { "-", true },
            { "", false }, { "../x", false }, { "a b", false }, { "Drums", false }, { "abc/def", false },
            { "abc.xml", false }, { "/etc/passwd", false }, { "abc\n", false },
        };

        for (const auto& [id, accepted] : cases)
        {
            const auto file = presets.fileForUserPreset (id);

            // A refused id gives an empty File rather than an error, so callers have to check for
            // that before using the result.
            if (accepted)
                EXPECT_EQ (file, folder.getChildFile (juce::String (id) + ".xml")) << id;
            else
                EXPECT_EQ (file, juce::File()) << id;
        }

        EXPECT_FALSE (folder.exists()) << "deriving a file touches no disk";
        // Without a folder even an acceptable id gives no file.
        EXPECT_EQ ((PresetManager { parameters(), juce::File() }.fileForUserPreset ("abc")), juce::File());
    }
} // namespace
} // namespace ovrex::test

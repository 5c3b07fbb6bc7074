#include "PresetTestHelpers.h"

#include <vector>

namespace ovrex::test
{
namespace
{
    // The preset browser lists the user presets every 100 ms, so a listing
    // parses only the files that changed since the last one, and must still
    // give what a fresh listing gives.
    class UserPresetListing : public ProcessorTest
    {
    protected:
        ScratchFolder scratch;
        juce::File folder = scratch.folder;
        PresetManager presets { parameters(), folder };
        const juce::Time anHourAgo = juce::Time::getCurrentTime() - juce::RelativeTime::hours (1);

        UserPresetListing() { EXPECT_TRUE (folder.createDirectory().wasOk()); }

        // A preset file, dated in the past unless it is to be fresh.
        juce::File write (const juce::String& id, const juce::String& name, int createdAt, bool fresh = false)
        {
            auto file = folder.getChildFile (id + ".xml");
            EXPECT_TRUE (file.replaceWithText ("<OvrexUserPreset name=\"" + name + "\" createdAt=\""
                                               + juce::String (createdAt) + "\"/>"));
            if (! fresh)
            {
                EXPECT_TRUE (file.setLastModificationTime (anHourAgo));
            }
            return file;
        }

        juce::StringArray listing() { return describeUserPresets (presets.getUserPresets()); }
        juce::StringArray freshListing()
        {
            return describeUserPresets (PresetManager { parameters(), folder }.getUserPresets());
        }
    };

    TEST_F (UserPresetListing, AnUnchangedFileIsNotParsedAgain)
    {
        const auto file = write ("a1", "Alpha", 1);
        EXPECT_EQ (listing(), juce::StringArray ("a1 Alpha 1"));

        // Same size, same time: the listing keeps what it read. (A real
        // rewrite changes the time; this one restores it on purpose.)
        write ("a1", "Omega", 1);
        EXPECT_EQ (listing(), juce::StringArray ("a1 Alpha 1"));

        EXPECT_TRUE (file.setLastModificationTime (anHourAgo + juce::RelativeTime::seconds (5)));
        EXPECT_EQ (listing(), juce::StringArray ("a1 Omega 1"));
    }

    TEST_F (UserPresetListing, AddedRemovedRenamedAndResizedFilesShowAtTheNextListing)
    {
        write ("a1", "Alpha", 1);
        write ("b2", "Beta", 2);
        write ("c3", "Gamma", 3);
        EXPECT_EQ (listing(), freshListing());

        write ("d4", "Delta", 0);
        EXPECT_EQ (listing(), (juce::StringArray { "d4 Delta 0", "a1 Alpha 1", "b2 Beta 2", "c3 Gamma 3" }));

        EXPECT_TRUE (folder.getChildFile ("b2.xml").deleteFile());
        EXPECT_TRUE (folder.getChildFile ("c3.xml").moveFileTo (folder.getChildFile ("e5.xml")));
        write ("a1", "Alpha Two", 1); // longer
        EXPECT_EQ (listing(), (juce::StringArray { "d4 Delta 0", "a1 Alpha Two 1", "e5 Gamma 3" }));
        EXPECT_EQ (listing(), freshListing());

        EXPECT_TRUE (folder.deleteRecursively());
        EXPECT_TRUE (listing().isEmpty());
        EXPECT_TRUE (folder.createDirectory().wasOk());
        write ("a1", "Back", 1);
        EXPECT_EQ (listing(), juce::StringArray ("a1 Back 1"));
    }

    TEST_F (UserPresetListing, AFileRewrittenJustAfterItWasReadIsReadAgain)
    {
        // Modification times may be whole seconds: a rewrite of the same size
        // within the second of the last read keeps name, size and time, so a
        // freshly written file is read on every listing until it is older.
        write ("a1", "Alpha", 1, true);
        EXPECT_EQ (listing(), juce::StringArray ("a1 Alpha 1"));

        for (const auto* name : { "Bravo", "Cobra", "Delta" })
        {
            write ("a1", name, 1, true);
            EXPECT_EQ (listing(), juce::StringArray (juce::String ("a1 ") + name + " 1"));
        }
    }

    TEST_F (UserPresetListing, TakesTheFilesThatTheDirectoryIteratorFinds)
    {
        // Names are names, never paths; the extension in any case; links
        // followed; folders and other extensions left out.
        const juce::String listed[] = { "A.XML", "b.Xml", ".hidden.xml", "~tilde.xml", "space name.xml", ".xml",
                                        juce::String::fromUTF8 ("\xc3\x9c" "ber.xml") };

        // getChildFile would read "~tilde.xml" as a home folder.
        const auto inFolder = [this] (const juce::String& name)
        { return juce::File::createFileWithoutCheckingPath (folder.getFullPathName() + "/" + name); };

        for (const auto& name : listed)
            ASSERT_TRUE (inFolder (name).replaceWithText ("<OvrexUserPreset name=\"" + name + "\"/>"));

        ASSERT_TRUE (folder.getChildFile ("dir.xml").createDirectory().wasOk());
        ASSERT_TRUE (folder.getChildFile ("a.xml.bak").replaceWithText ("<OvrexUserPreset name=\"Bak\"/>"));
        ScratchFolder elsewhere;
        ASSERT_TRUE (elsewhere.folder.createDirectory().wasOk());
        const auto target = elsewhere.folder.getChildFile ("target.xml");
        ASSERT_TRUE (target.replaceWithText ("<OvrexUserPreset name=\"Linked\"/>"));
        ASSERT_TRUE (target.createSymbolicLink (folder.getChildFile ("link.xml"), false));
        ASSERT_TRUE (elsewhere.folder.getChildFile ("gone.xml").createSymbolicLink (folder.getChildFile ("dangling.xml"), false));

        juce::StringArray expected;
        for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*.xml"))
            if (file.getFileName() != "dangling.xml")
                expected.add (file.getFileNameWithoutExtension());

        juce::StringArray ids;
        for (const auto& info : presets.getUserPresets())
            ids.add (info.id);

        expected.sort (false);
        ids.sort (false);
        EXPECT_EQ (ids, expected);
        EXPECT_EQ (ids.size(), (int) std::size (listed) + 1);
        EXPECT_TRUE (ids.contains ("~tilde"));
        EXPECT_TRUE (ids.contains ("link"));
    }

    TEST_F (UserPresetListing, RepeatedListingsEqualAFreshOneForEveryKindOfFile)
    {
        write ("a1", "Same", 5);
        write ("b2", "same", 5);
        write ("c3", "", 2);
        write ("d4", "Late", 9);
        EXPECT_TRUE (folder.getChildFile ("junk.xml").replaceWithText ("not xml <<<"));
        EXPECT_TRUE (folder.getChildFile ("state.xml").replaceWithText ("<OvrexState/>"));
        EXPECT_TRUE (folder.getChildFile ("notes.txt").replaceWithText ("<OvrexUserPreset name=\"N\"/>"));

        const auto first = listing();
        EXPECT_EQ (first.size(), 4);
        EXPECT_EQ (first, freshListing());
        EXPECT_EQ (listing(), first);

        // A damaged file that becomes valid is listed; a valid one that is damaged goes.
        EXPECT_TRUE (folder.getChildFile ("junk.xml").replaceWithText ("<OvrexUserPreset name=\"Fixed\" createdAt=\"7\"/>"));
        EXPECT_TRUE (folder.getChildFile ("d4.xml").replaceWithText ("<broken"));
        EXPECT_EQ (listing(), freshListing());
        EXPECT_TRUE (listing().contains ("junk Fixed 7"));
        EXPECT_EQ (listing().size(), 4);
    }
} // namespace
} // namespace ovrex::test

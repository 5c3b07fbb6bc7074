/*
 * Runs PresetNavigation against a real PresetManager whose user presets are small XML files in a
 * scratch folder, and compares the rows and step targets it returns with expectations written out
 * by hand. A test first puts files, favourites and a selection in place, then asks for a list or a
 * step. Presets go by key: "F" and a factory index, or "U" and the id that also names the user
 * preset's file. Selections are written straight into the state tree instead of being made by
 * loading a preset.
 */
#include "editor/PresetNavigation.h"

#include "presets/PresetTestHelpers.h"

#include <vector>

// What the preset browser lists and where the arrows step: Clean first and
// never a favourite, the favourites in the order they were marked (user
// presets among them), then the other factory presets; the user list in
// creation order; stepping through the factory order or the main list.

namespace ovrex
{
// Found by the test framework next to the type, for readable failures.
static void PrintTo (const PresetNavigation::Entry& e, std::ostream* os)
{
    *os << e.key << " \"" << e.name << "\"" << (e.favourite ? " favourite" : "") << (e.isUser ? " user" : "")
        << (e.selected ? " selected" : "") << (e.favouritable ? " favouritable" : "");
}
} // namespace ovrex

namespace ovrex::test
{
namespace
{
    using Entry = PresetNavigation::Entry;

    // Reduces entries to their keys, so that a test can compare the order of a whole list without
    // spelling out names and flags.
    std::vector<juce::String> keysOf (const std::vector<Entry>& entries)
    {
        std::vector<juce::String> keys;
        for (const auto& e : entries)
            keys.push_back (e.key);
        return keys;
    }

    // "F" + every factory index from 0 to 100 but Clean and the ones given.
    std::vector<juce::String> otherFactoryKeys (std::initializer_list<int> leftOut)
    {
        // The result is ascending whatever the order of leftOut. With nothing left out it holds
        // 100 keys, F0 to F49 and F51 to F100; with { 77, 3 } it holds 98 and starts F0, F1, F2,
        // F4.
        std::vector<juce::String> keys;
        for (int i = 0; i <= 100; ++i)
            if (i != 50 && std::find (leftOut.begin(), leftOut.end(), i) == leftOut.end())
                keys.push_back ("F" + juce::String (i));
        return keys;
    }

    // Takes the first list by value, so the rest is appended to a copy and a test can pass a
    // braced list directly.
    std::vector<juce::String> joined (std::vector<juce::String> first, const std::vector<juce::String>& rest)
    {
        first.insert (first.end(), rest.begin(), rest.end());
        return first;
    }

    class PresetNavigationTest : public ProcessorTest
    {
    protected:
        // Members are initialised in the order of declaration: folder is derived from scratch and
        // presets is given folder, so these three lines cannot change places. The folder is only
        // named here; writeUserPreset creates it.
        ScratchFolder scratch;
        juce::File folder = scratch.folder.getChildFile ("Presets");
        PresetManager presets { parameters(), folder };

        // A user preset file with this id (hexadecimal), name and creation time.
        void writeUserPreset (const juce::String& id, const juce::String& name, juce::int64 createdAt)
        {
            // A failed ASSERT leaves this helper only, and the calling test goes on without the
            // file. An existing folder counts as success, so further calls pass. The name goes
            // into the XML as it is and must not contain quotes, ampersands or angle brackets.
            ASSERT_TRUE (folder.createDirectory().wasOk());
            ASSERT_TRUE (folder.getChildFile (id + ".xml")
                             .replaceWithText ("<OvrexUserPreset name=\"" + name + "\" createdAt=\""
                                               + juce::String (createdAt) + "\"/>"));
        }

        // The selection is held in two properties, so each helper sets both: an index with an
        // empty user id here, index -1 with an id in selectUser. Setting one alone would leave the
        // previous selection in the other.
        void selectFactory (int index)
        {
            root().setProperty ("selectedPreset", index, nullptr);
            root().setProperty ("selectedUserPreset", "", nullptr);
        }

        // An empty id leaves nothing selected, and an id without a file is accepted as well; the
        // test of the list's ends relies on both.
        void selectUser (const juce::String& id)
        {
            root().setProperty ("selectedPreset", -1, nullptr);
            root().setProperty ("selectedUserPreset", id, nullptr);
        }

        // Asks for the key of the target and leaves the selection alone, so a test can step both
        // ways from one starting point.
        juce::String step (int direction) { return PresetNavigation::stepTarget (presets, direction); }
    };

    //==========================================================================
    // The main list.

    TEST_F (PresetNavigationTest, MainListWithoutFavouritesIsCleanThenTheFactoryOrder)
    {
        const auto entries = PresetNavigation::mainEntries (presets);

        // Has to stop the test on failure, because the lines below index into the list. Clean is
        // entry 0, F0 to F49 are entries 1 to 50, and F51 to F100 are entries 51 to 100: taking
        // Clean to the front closes the gap it leaves.
        ASSERT_EQ (entries.size(), 101u);
        // The four flags are favourite, isUser, selected and favouritable, in this order. Clean is
        // the one entry here that cannot take a star.
        EXPECT_EQ (entries.front(), (Entry { "F50", "Clean", false, false, false, false }));
        EXPECT_EQ (entries[1], (Entry { "F0", "1. Gentle Repeat", false, false, false, true }));
        // The number in a name is the index plus one before Clean's place and the index itself
        // after it: F49 is "50." and F51 is "51.".
        EXPECT_EQ (entries[50], (Entry { "F49", "50. Endless Transition", false, false, false, true }));
        EXPECT_EQ (entries[51], (Entry { "F51", "51. Auto Neon Roll", false, false, false, true }));
        EXPECT_EQ (entries.back(), (Entry { "F100", "100. Final Horizon", false, false, false, true }));
        EXPECT_EQ (keysOf (entries), joined ({ "F50" }, otherFactoryKeys ({})));
    }

    TEST_F (PresetNavigationTest, FavouritesFollowCleanInTheOrderTheyWereMarkedUserPresetsIncluded)
    {
        writeUserPreset ("aa", "Alpha", 1);
        writeUserPreset ("bb", "Beta", 2);
        presets.setFavourite (77, true);
        presets.setFavouriteKey ("Ubb", true);
        presets.setFavourite (3, true);
        presets.setFavourite (50, true);        // Clean: ignored
        presets.setFavouriteKey ("F50", true);  // also through its key
        selectUser ("bb");

        const auto entries = PresetNavigation::mainEntries (presets);

        // A favourite is moved, not listed twice: 4 leading keys and 98 others make 102 entries,
        // which are the 101 factory presets and Beta. Alpha has no star and so does not appear.
        EXPECT_EQ (keysOf (entries), joined ({ "F50", "F77", "Ubb", "F3" }, otherFactoryKeys ({ 77, 3 })));
        EXPECT_EQ (entries[0], (Entry { "F50", "Clean", false, false, false, false }));
        EXPECT_EQ (entries[1], (Entry { "F77", "77. Vibrato Chop", true, false, false, true }));
        EXPECT_EQ (entries[2], (Entry { "Ubb", "Beta", true, true, true, true }));
        EXPECT_EQ (entries[3], (Entry { "F3", "4. Dotted Bounce", true, false, false, true }));
        EXPECT_EQ (entries[4], (Entry { "F0", "1. Gentle Repeat", false, false, false, true }));
    }

    // Covers two ways for a favourite to lack its file: deleted after it was marked, and never
    // written at all. F5, marked last, must still come right after Clean.
    TEST_F (PresetNavigationTest, FavouriteOfAUserPresetWhoseFileIsGoneIsLeftOut)
    {
        writeUserPreset ("aa", "Alpha", 1);
        presets.setFavouriteKey ("Uaa", true);
        presets.setFavouriteKey ("Ucc", true); // never existed
        presets.setFavourite (5, true);
        // Deleted directly on disk, without telling the manager, so the list has to notice by
        // itself that the file is missing.
        ASSERT_TRUE (folder.getChildFile ("aa.xml").deleteFile());

        EXPECT_EQ (keysOf (PresetNavigation::mainEntries (presets)), joined ({ "F50", "F5" }, otherFactoryKeys ({ 5 })));
    }

    TEST_F (PresetNavigationTest, SelectedFactoryPresetIsMarkedWhereverItIsListed)
    {
        presets.setFavourite (20, true);

        // One preset for each place in the list: Clean at the front, a favourite, and an ordinary
        // factory preset.
        for (const int selected : { 50, 20, 21 })
        {
            selectFactory (selected);
            const auto key = "F" + juce::String (selected);

            // Goes through the whole list, so a second entry wrongly marked as selected fails too.
            for (const auto& e : PresetNavigation::mainEntries (presets))
                EXPECT_EQ (e.selected, e.key == key) << selected << " " << e.key;
        }
    }

    //==========================================================================
    // The user list.

    TEST_F (PresetNavigationTest, UserListIsEveryUserPresetOldestFirstWithItsStarAndSelection)
    {
        // The files are written in neither creation nor id order. For the two created at 20, id
        // order would put Ubb before Udd, while the names put "Alpha two" before "beta".
        writeUserPreset ("cc", "Gamma", 30);
        writeUserPreset ("aa", "Alpha", 10);
        writeUserPreset ("bb", "beta", 20);
        writeUserPreset ("dd", "Alpha two", 20); // same time: by name ignoring case
        presets.setFavouriteKey ("Ucc", true);
        selectUser ("bb");

        // The star on Ucc does not move it: unlike the main list, this one keeps a favourite in
        // its place by age.
        EXPECT_EQ (PresetNavigation::userEntries (presets),
                   (std::vector<Entry> { { "Uaa", "Alpha", false, true, false, true },
                                         { "Udd", "Alpha two", false, true, false, true },
                                         { "Ubb", "beta", false, true, true, true },
                                         { "Ucc", "Gamma", true, true, false, true } }));
    }

    // The fixture names the folder without creating it, and this test writes no preset, so the
    // folder does not exist when it is read.
    TEST_F (PresetNavigationTest, UserListIsEmptyWithoutAFolder)
    {
        EXPECT_TRUE (PresetNavigation::userEntries (presets).empty());
    }

    //==========================================================================
    // Both lists at once, as the browser's refresh reads them.

    TEST_F (PresetNavigationTest, BothListsAtOnceAreTheTwoListsWithTheManagersFavouriteStates)
    {
        // Compares the combined result with the two separate calls and then each favourite flag
        // with the manager's own answer, which a mistake shared by both ways of listing could not
        // satisfy.
        const auto check = [this] (const char* state)
        {
            const auto lists = PresetNavigation::lists (presets);
            EXPECT_EQ (lists.main, PresetNavigation::mainEntries (presets)) << state;
            EXPECT_EQ (lists.user, PresetNavigation::userEntries (presets)) << state;

            for (const auto& e : lists.main)
            {
                // The main list also holds favourite user presets, whose keys have no factory
                // index. Their flags are checked through the user list below.
                if (PresetManager::isFactoryPresetKey (e.key))
                {
                    EXPECT_EQ (e.favourite, presets.isFavourite (PresetManager::factoryIndexFromKey (e.key)))
                        << state << " " << e.key;
                }
            }

            for (const auto& e : lists.user)
                EXPECT_EQ (e.favourite, presets.isUserFavourite (PresetManager::userIdFromKey (e.key)))
                    << state << " " << e.key;
        };

        check ("no folder");

        // The ids run from a0 to ab. Of the user keys marked below, Uff is therefore the one
        // without a file.
        for (int i = 0; i < 12; ++i)
            writeUserPreset (juce::String::toHexString (0xa0 + i), "User " + juce::String (i), i);

        check ("no favourites");

        // Marked out of every order, so that looking them up cannot lean on it.
        for (const auto* key : { "Ua5", "F10", "Uab", "F1", "F100", "Ua0", "Uff", "F0", "F9", "Uaa" })
            presets.setFavouriteKey (key, true);

        selectUser ("aa");
        check ("favourites, a user preset selected");

        ASSERT_TRUE (folder.getChildFile ("aa.xml").deleteFile());
        // Also clears the user selection, which would otherwise still point at the deleted aa.
        selectFactory (10);
        check ("a favourite's file gone, a factory favourite selected");

        // Some of these are favourites already, so this also marks presets twice; index 50 is
        // Clean, which takes no star.
        for (int i = 0; i <= 100; ++i)
            presets.setFavourite (i, true);

        check ("every factory preset a favourite");
    }

    //==========================================================================
    // Stars in the browser.

    TEST_F (PresetNavigationTest, StarFlipsTheFavouriteOfItsRowAndAppendsItToTheOrder)
    {
        writeUserPreset ("aa", "Alpha", 1);

        EXPECT_EQ (PresetNavigation::toggleFavourite (presets, "F7"), PresetNavigation::Star::flipped);
        EXPECT_EQ (PresetNavigation::toggleFavourite (presets, "Uaa"), PresetNavigation::Star::flipped);
        EXPECT_EQ (PresetNavigation::toggleFavourite (presets, "F2"), PresetNavigation::Star::flipped);
        EXPECT_EQ (presets.getFavouritePresetKeys(), (std::vector<juce::String> { "F7", "Uaa", "F2" }));

        // Flipping a second time takes the star away again, and F2 stays although the keys around
        // it go.
        EXPECT_EQ (PresetNavigation::toggleFavourite (presets, "F7"), PresetNavigation::Star::flipped);
        EXPECT_EQ (PresetNavigation::toggleFavourite (presets, "Uaa"), PresetNavigation::Star::flipped);
        EXPECT_EQ (presets.getFavouritePresetKeys(), (std::vector<juce::String> { "F2" }));
    }

    // A new favourite the saved state has no room for changes nothing and
    // says so; removing one needs no room.
    TEST_F (PresetNavigationTest, AStarTheStateHasNoRoomForIsRefused)
    {
        writeUserPreset ("aa", "Alpha", 1);
        presets.setFavourite (4, true);
        // Turns down every state offered to it. It is installed after F4 was marked, so that there
        // is a favourite left to remove at the end.
        presets.mayKeepState = [] (const juce::ValueTree&) { return false; };
        // A ValueTree refers to shared data, so a plain copy would change along with the state and
        // always compare equal. createCopy makes an independent one.
        const auto before = root().createCopy();

        for (const char* key : { "F7", "Uaa" })
        {
            EXPECT_EQ (PresetNavigation::toggleFavourite (presets, key), PresetNavigation::Star::refused) << key;
            EXPECT_TRUE (root().isEquivalentTo (before)) << key;
        }

        // Passes while the hook still answers false, which shows that removal does not depend on
        // it.
        EXPECT_EQ (PresetNavigation::toggleFavourite (presets, "F4"), PresetNavigation::Star::flipped);
        EXPECT_TRUE (presets.getFavouritePresetKeys().empty());
    }

    TEST_F (PresetNavigationTest, StarOfCleanDoesNothingAtAll)
    {
        presets.setFavourite (4, true);
        const auto before = root().createCopy();

        // Reported as ignored, not refused: refused is for a star that could have been set had
        // there been room.
        EXPECT_EQ (PresetNavigation::toggleFavourite (presets, "F50"), PresetNavigation::Star::ignored);
        EXPECT_TRUE (root().isEquivalentTo (before));
        EXPECT_EQ (presets.getFavouritePresetKeys(), (std::vector<juce::String> { "F4" }));
    }

    //==========================================================================
    // Stepping.

    TEST_F (PresetNavigationTest, FactoryPresetsStepThroughCleanThenTheNumberedOnesAndWrap)
    {
        struct Case
        {
            int from, direction;
            const char* to;
        };

        // Going up from 49 and down from 51 skips Clean, whose place is before F0. With the
        // favourites set below, the main list would start F50, F51, F0, so the first case would
        // give F51 if that list were used.
        const Case cases[] = {
            { 50, 1, "F0" },   { 0, 1, "F1" },    { 49, 1, "F51" },  { 51, -1, "F49" }, { 99, 1, "F100" },
            { 100, 1, "F50" }, { 50, -1, "F100" }, { 0, -1, "F50" }, { 51, 1, "F52" },
            { 10, 7, "F11" },  { 10, -3, "F9" }, // any direction is one step
        };

        // Favourites play no part in the factory order.
        presets.setFavourite (51, true);
        presets.setFavourite (0, true);

        for (const auto& c : cases)
        {
            selectFactory (c.from);
            EXPECT_EQ (step (c.direction), c.to) << c.from << " " << c.direction;
        }
    }

    TEST_F (PresetNavigationTest, FavouriteUserPresetStepsToItsNeighboursInTheMainList)
    {
        writeUserPreset ("aa", "Alpha", 1);
        writeUserPreset ("bb", "Beta", 2);
        presets.setFavouriteKey ("Uaa", true);
        presets.setFavourite (9, true);
        presets.setFavouriteKey ("Ubb", true);

        selectUser ("aa"); // Clean, Uaa, F9, Ubb, F0, ...
        EXPECT_EQ (step (1), "F9");
        // Still counted from Uaa, since the step before it did not change the selection.
        EXPECT_EQ (step (-1), "F50");

        selectUser ("bb");
        EXPECT_EQ (step (1), "F0");
        EXPECT_EQ (step (-1), "F9");
    }

    // Covers a user preset without a star, no selection, and an id that has no file. None has a
    // place in the main list, so forward gives its first entry and backward its last.
    TEST_F (PresetNavigationTest, UserPresetOutsideTheMainListOrNoSelectionGoesToItsEnds)
    {
        writeUserPreset ("aa", "Alpha", 1);
        presets.setFavourite (100, true); // the list then ends with 99

        for (const auto& selection : { juce::String ("aa"), juce::String(), juce::String ("ee") })
        {
            selectUser (selection);
            EXPECT_EQ (step (1), "F50") << selection;
            EXPECT_EQ (step (-1), "F99") << selection;
        }
    }

    TEST_F (PresetNavigationTest, FavouriteUserPresetAtTheEndOfTheMainListWrapsToClean)
    {
        // Every factory preset a favourite, then the user preset: the user
        // preset is the last entry.
        writeUserPreset ("aa", "Alpha", 1);
        // Includes Clean, which is ignored, so 100 favourites result and the list comes to 1 + 100
        // + 1 = 102 entries.
        for (int i = 0; i <= 100; ++i)
            presets.setFavourite (i, true);
        // Marked after the loop because favourites keep the order of marking; marked earlier, Uaa
        // would not be the last entry.
        presets.setFavouriteKey ("Uaa", true);
        selectUser ("aa");

        const auto entries = PresetNavigation::mainEntries (presets);
        ASSERT_EQ (entries.size(), 102u);
        ASSERT_EQ (entries.back().key, "Uaa");
        EXPECT_EQ (step (1), "F50");
        EXPECT_EQ (step (-1), "F100");
    }
} // namespace
} // namespace ovrex::test

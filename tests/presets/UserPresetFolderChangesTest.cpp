#include "PresetTestHelpers.h"

#include <functional>
#include <optional>

namespace ovrex::test
{
namespace
{
    constexpr juce::int64 nsPerMs = 1000000;
    constexpr juce::int64 nsPerSecond = 1000 * nsPerMs;

    // The real file system, counted, with what the tests need to stand in:
    // a clock moved on (as if the folder's last change lay well back), fixed
    // folder times, notifications that never come, or none at all.
    class CountingFolderAccess : public PresetFolderAccess
    {
    public:
        // The counters are never reset, so a test that runs several cases compares with a value it
        // took earlier.
        int listings = 0;
        int reads = 0;
        // Added to the real clock only while fixedNowNs is empty; a fixed time is returned as it
        // is, without the offset.
        juce::int64 clockOffsetNs = 0;
        std::optional<juce::int64> fixedNowNs;
        std::optional<juce::int64> fixedFolderTimeNs;
        // Consulted only inside watch(), so a new mode has no effect on a watch that was handed
        // out before.
        enum class Notifications { real, silent, none } notifications = Notifications::real;

        juce::int64 nowNs() override { return fixedNowNs.value_or (real().nowNs() + clockOffsetNs); }

        FolderState stateOf (const juce::File& folder) override
        {
            auto state = real().stateOf (folder);

            // Both times get the same fixed value, so a change in the folder cannot show in
            // either; whatever else the state holds still comes from the real folder.
            if (fixedFolderTimeNs.has_value())
                state.modifiedNs = state.changedNs = *fixedFolderTimeNs;

            return state;
        }

        void list (const juce::File& folder, const EntryCallback& callback) override
        {
            ++listings;
            real().list (folder, callback);
        }

        std::unique_ptr<juce::XmlElement> read (const juce::File& file) override
        {
            ++reads;
            return real().read (file);
        }

        std::unique_ptr<Watch> watch (const juce::File& folder) override
        {
            struct Silent : Watch
            {
                bool changed() override { return false; }
            };

            switch (notifications)
            {
                case Notifications::real: return real().watch (folder);
                case Notifications::silent: return std::make_unique<Silent>();
                case Notifications::none: break;
            }

            // A null watch means that no notifications are to be had; the manager then lists at
            // each look, as WithoutNotificationsTheFolderIsListedAtEveryLook expects.
            return nullptr;
        }

    private:
        static PresetFolderAccess& real() { return PresetFolderAccess::system(); }
    };

    // The open browser looks at the user preset folder ten times a second:
    // that must cost next to nothing while nothing changed, and every change
    // that the listing shows must still show at the next look.
    class UserPresetFolderChanges : public ProcessorTest
    {
    protected:
        // The order of these members matters: folder is taken from scratch, and presets is built
        // from folder and access. Destruction runs the other way, so the manager goes before the
        // access object it was given.
        ScratchFolder scratch;
        juce::File folder = scratch.folder;
        CountingFolderAccess access;
        PresetManager presets { parameters(), folder, access };
        // Taken once per test, so two files written by write() carry the same date and a later
        // rewrite in place stands out with a newer one.
        const juce::Time anHourAgo = juce::Time::getCurrentTime() - juce::RelativeTime::hours (1);

        UserPresetFolderChanges()
        {
            // EXPECT rather than ASSERT, because a failing ASSERT returns from the function, which
            // a constructor or a function with a result does not allow.
            EXPECT_TRUE (folder.createDirectory().wasOk());
            // As if the folder's last change lay well back: a listing is
            // repeated until it does (see WithoutANotificationTheFolderTimesTell...).
            access.clockOffsetNs = 2 * nsPerSecond;
        }

        // A preset file dated an hour ago, so that a rewrite shows in its date.
        juce::File write (const juce::String& id, const juce::String& name, int createdAt,
                          const juce::File& in = {})
        {
            // A default File stands for the fixture's own folder; the linked preset and the cases
            // with their own folder pass another.
            const auto file = (in == juce::File() ? folder : in).getChildFile (id + ".xml");
            EXPECT_TRUE (file.replaceWithText (presetText (name, createdAt)));
            // Has to follow the writing, which sets the date to now.
            EXPECT_TRUE (file.setLastModificationTime (anHourAgo));
            return file;
        }

        // Names of equal length give files of equal size: "Alpha" and "Omega" with the same
        // createdAt differ in content alone.
        static juce::String presetText (const juce::String& name, int createdAt)
        {
            return "<OvrexUserPreset name=\"" + name + "\" createdAt=\"" + juce::String (createdAt) + "\"/>";
        }

        // Writes into the file as it is (same inode), as an editor may save.
        static void rewriteInPlace (const juce::File& file, const juce::String& text)
        {
            // replaceWithText would write a temporary file and move it over the old one, which
            // changes the folder too. A FileOutputStream opens an existing file at its end, so the
            // position goes back to 0 and the old content is cut off before writing.
            juce::FileOutputStream output (file);
            ASSERT_TRUE (output.openedOk());
            ASSERT_TRUE (output.setPosition (0));
            ASSERT_TRUE (output.truncate().wasOk());
            output.writeText (text, false, false, nullptr);
        }

        juce::StringArray listing() { return describeUserPresets (presets.getUserPresets()); }
        // A new manager has nothing remembered, so its answer is the measure for the one under
        // test. It is not given the counting access, so its work leaves the counters alone.
        juce::StringArray freshListing()
        {
            return describeUserPresets (PresetManager { parameters(), folder }.getUserPresets());
        }
    };

    TEST_F (UserPresetFolderChanges, LookingAtAnUnchangedFolderListsAndReadsNothing)
    {
        write ("a1", "Alpha", 1);
        write ("b2", "Bravo", 2);
        write ("c3", "Charlie", 3);
        const juce::StringArray expected { "a1 Alpha 1", "b2 Bravo 2", "c3 Charlie 3" };
        EXPECT_EQ (listing(), expected);
        // The first look has to do the full work: one listing and one read for each of the three
        // files.
        EXPECT_EQ (access.listings, 1);
        EXPECT_EQ (access.reads, 3);

        const auto revision = presets.getPresetListsRevision();

        // Asking for the revision is a look as well, so neither call may add to the counters
        // below.
        for (int i = 0; i < 20; ++i)
        {
            EXPECT_EQ (listing(), expected);
            EXPECT_EQ (presets.getPresetListsRevision(), revision);
        }

        EXPECT_EQ (access.listings, 1);
        EXPECT_EQ (access.reads, 3);
    }

    TEST_F (UserPresetFolderChanges, EveryChangeThatTheListingShowsIsSeenAtTheNextLook)
    {
        ScratchFolder elsewhere;
        ASSERT_TRUE (elsewhere.folder.createDirectory().wasOk());
        // The link's target lies outside the preset folder, so rewriting it leaves the folder's
        // own times untouched.
        const auto linked = elsewhere.folder.getChildFile ("l9.xml");

        const struct
        {
            const char* change;
            bool withLink;
            std::function<void()> make;
            juce::StringArray expected; // besides the saved preset
            bool saved = false;
        } cases[] = {
            { "a preset saved", false,
              [&] { juce::String id; ASSERT_TRUE (presets.saveUserPreset ("Saved", id).wasOk()); },
              { "a1 Alpha 1", "b2 Bravo 2" }, true },
            { "a file added", false, [&] { write ("c3", "Charlie", 3); }, { "a1 Alpha 1", "b2 Bravo 2", "c3 Charlie 3" } },
            { "a file removed", false, [&] { ASSERT_TRUE (folder.getChildFile ("b2.xml").deleteFile()); },
              { "a1 Alpha 1" } },
            { "a file renamed", false,
              [&] { ASSERT_TRUE (folder.getChildFile ("b2.xml").moveFileTo (folder.getChildFile ("d4.xml"))); },
              { "a1 Alpha 1", "d4 Bravo 2" } },
            { "a preset rewritten in place under another name of the same length", false,
              [&] { rewriteInPlace (folder.getChildFile ("a1.xml"), presetText ("Omega", 1)); },
              { "a1 Omega 1", "b2 Bravo 2" } },
            { "a linked preset's file rewritten where it lies", true,
              [&] { rewriteInPlace (linked, presetText ("Relinked", 9)); },
              { "a1 Alpha 1", "b2 Bravo 2", "l9 Relinked 9" } },
            { "the folder removed and made anew", false,
              [&]
              {
                  // Afterwards the path is the same but the folder is another one, so what was
                  // known or watched of the old folder no longer applies.
                  ASSERT_TRUE (folder.deleteRecursively());
                  ASSERT_TRUE (folder.createDirectory().wasOk());
                  write ("e5", "Echo", 5);
              },
              { "e5 Echo 5" } },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.change);
            // The same manager serves all cases, so each case also replaces the folder under it
            // before its own change.
            ASSERT_TRUE (folder.deleteRecursively());
            ASSERT_TRUE (folder.createDirectory().wasOk());
            write ("a1", "Alpha", 1);
            write ("b2", "Bravo", 2);

            if (c.withLink)
            {
                ASSERT_TRUE (write ("l9", "Linked", 9, elsewhere.folder).createSymbolicLink (folder.getChildFile ("l9.xml"), true));
            }

            // This look is needed before the change: without it the next one could be the first
            // listing of these files and would prove nothing about noticing changes.
            EXPECT_EQ (listing().size(), c.withLink ? 3 : 2);
            const auto folderBefore = access.stateOf (folder);

            c.make();

            juce::StringArray listed;
            int saved = 0;

            // The test does not fix the id and creation time of the saved preset, so its line is
            // recognised by name and counted, while the other lines are compared in full.
            for (const auto& line : listing())
                line.contains (" Saved ") ? (void) ++saved : listed.add (line);

            EXPECT_EQ (listed, c.expected);
            EXPECT_EQ (saved, c.saved ? 1 : 0);
            EXPECT_EQ (listing(), freshListing());

            // The case is picked by the words "in place" in its description, so rewording that
            // text would silently drop this check.
            if (c.withLink || juce::String (c.change).contains ("in place"))
            {
                EXPECT_EQ (access.stateOf (folder), folderBefore) << "the folder itself shows nothing";
            }
        }
    }

    TEST_F (UserPresetFolderChanges, WithoutANotificationTheFolderTimesTellOnceTheyAreATickOld)
    {
        // A file added with no notification (as a change that another machine
        // makes to a shared folder): only the folder's times can tell. Fixed
        // times stand for a change within the same tick as the one before,
        // which leaves them as they were: a listing that began too soon after
        // the folder's last change is repeated at the next look, which then
        // finds the file.
        access.notifications = CountingFolderAccess::Notifications::silent;
        // Whole division drops the milliseconds: 12345 ms gives 12, hence 12 * nsPerSecond.
        const juce::int64 second = (juce::Time::currentTimeMillis() / 1000) * nsPerSecond;

        // The last two fields go together. With whole-second folder times a listing begun 1050 ms
        // after them is repeated and one begun 1150 ms after is not; with finer times the limit
        // lies between 50 and 150 ms. Where no repeat is due, the new file stays unseen, which
        // proves that the folder was not listed.
        const struct
        {
            const char* times;
            std::optional<juce::int64> folderTimeNs, listingStartNs; // none: the real ones
            bool seenAtTheNextLook;
        } cases[] = {
            { "real, moved by the change", std::nullopt, std::nullopt, true },
            { "whole seconds, listed in the same second", second, second + 300 * nsPerMs, true },
            { "whole seconds, listed just over a second later", second, second + 1050 * nsPerMs, true },
            { "whole seconds, listed well over a second later", second, second + 1150 * nsPerMs, false },
            { "fine, listed 50 ms later", second + 250 * nsPerMs, second + 300 * nsPerMs, true },
            { "fine, listed 150 ms later", second + 250 * nsPerMs, second + 400 * nsPerMs, false },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.times);
            ScratchFolder own;
            ASSERT_TRUE (own.folder.createDirectory().wasOk());
            // Each case has its own folder and manager, so nothing remembered from the case before
            // can answer. The access object is shared, which is why listings are compared as a
            // difference.
            PresetManager manager { parameters(), own.folder, access };
            write ("a1", "Alpha", 1, own.folder);
            // Set after the first file is written and before the first look, so both looks see the
            // same folder time and clock.
            access.fixedFolderTimeNs = c.folderTimeNs;
            access.fixedNowNs = c.listingStartNs;
            EXPECT_EQ (manager.getUserPresets().size(), 1u);
            const auto listings = access.listings;

            write ("b2", "Bravo", 2, own.folder);
            EXPECT_EQ (manager.getUserPresets().size(), c.seenAtTheNextLook ? 2u : 1u);
            EXPECT_EQ (access.listings - listings, c.seenAtTheNextLook ? 1 : 0);
        }
    }

    TEST_F (UserPresetFolderChanges, WithoutNotificationsTheFolderIsListedAtEveryLook)
    {
        // Only notifications tell of a file written in place.
        access.notifications = CountingFolderAccess::Notifications::none;
        const auto file = write ("a1", "Alpha", 1);
        EXPECT_EQ (listing(), juce::StringArray ("a1 Alpha 1"));
        EXPECT_EQ (listing(), juce::StringArray ("a1 Alpha 1"));
        // Two looks have listed the folder twice by now, but the file's content was needed once.
        EXPECT_EQ (access.reads, 1) << "an unchanged file is not read again";

        rewriteInPlace (file, presetText ("Omega", 1));
        EXPECT_EQ (listing(), juce::StringArray ("a1 Omega 1"));
        // One listing for each of the three looks; the rewrite keeps the size but moves the file's
        // date on from an hour ago.
        EXPECT_EQ (access.listings, 3);
    }

    TEST_F (UserPresetFolderChanges, TheListsRevisionMovesWithEverythingTheListsShow)
    {
        write ("a1", "Alpha", 1);
        // The cases run in order and build on each other: selecting preset 7 again moves nothing
        // only because the case before has selected it.
        const struct
        {
            const char* change;
            std::function<void()> make;
            bool moves;
        } cases[] = {
            { "nothing", [] {}, false },
            { "a factory preset selected", [&] { presets.applyPreset (7); }, true },
            { "the same one selected again", [&] { presets.applyPreset (7); }, false },
            { "a factory favourite", [&] { presets.setFavourite (3, true); }, true },
            { "a user favourite", [&] { presets.setFavouriteKey ("Ua1", true); }, true },
            { "a user preset selected", [&] { root().setProperty ("selectedPreset", -1, nullptr);
                                              root().setProperty ("selectedUserPreset", "a1", nullptr); }, true },
            { "a preset added", [&] { write ("b2", "Bravo", 2); }, true },
            { "the selection cleared", [&] { presets.clearSelectedPreset(); }, true },
        };

        for (const auto& c : cases)
        {
            // Taken anew for each case, so only this case's change counts. The check asks whether
            // the revision differs, not by how much or in which direction.
            const auto before = presets.getPresetListsRevision();
            c.make();
            EXPECT_EQ (presets.getPresetListsRevision() != before, c.moves) << c.change;
        }
    }
} // namespace
} // namespace ovrex::test

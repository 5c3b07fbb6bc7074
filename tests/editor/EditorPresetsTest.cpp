/*
 * Runs the editor against the processor's preset manager, with its files in scratch folders, and
 * enters through the hooks that the browser, the arrows, the star and the dialogs use. A choice
 * goes in as a key, such as F12 or U plus an id, and is read back from the manager, the preset box
 * and the editor's remembered selection. The editor does not refresh by itself here: tick brings
 * the header in step after a change made directly on the manager, and posted clicks and dialog
 * results arrive when messages are pumped. The last group drags a captured slice out of the
 * waveform view and reads the written file back.
 */
#include "editor/EditorTestFixture.h"
#include "editor/ScratchFolders.h"

#include "controls/PresetPopupContent.h"
#include "look/PropertyKeys.h"
#include "support/GuiEvents.h"
#include "support/ModalWindows.h"
#include "support/DraggedSliceChecks.h"

#include <iostream>
#include <vector>

#if JUCE_LINUX
 #include <sys/inotify.h>
 #include <unistd.h>
#endif

// The editor's preset controls over the preset manager, the preset browser's
// hooks, the user preset files it loads, its save and delete dialogs, and the
// slice its waveform view drags out. The lists, the step and the loader are
// tested on their own; here the editor is shown to use them. The user preset
// folder and the temporary folder are scratch folders (HOME and TMPDIR).

namespace ovrex::test
{
namespace
{
    // Bases are constructed from left to right, so the scratch folders are in place before
    // EditorTest is built and are taken down after it. With the bases swapped, the processor could
    // come up while HOME still names the real home folder.
    class EditorPresets : protected ScratchFolders, public EditorTest
    {
    protected:
        // Bound during construction, once the base class has its processor. A test that replaced
        // the processor would leave this reference dangling.
        PresetManager& presets = processor->presetManager;

        void SetUp() override
        {
            // A fatal failure here makes GoogleTest skip the test body, so the test cannot write
            // or delete presets in somebody's own folder.
            ASSERT_TRUE (presets.getUserPresetFolder().isAChildOf (home)) << "not a scratch preset folder";
            open();
        }

        void TearDown() override
        {
            // Dialogs still open are dismissed while the editor they report to exists. The editor
            // then goes before the processor and the scratch folders, which the base classes
            // release.
            dismissModalWindows();
            editor.reset();
        }

        // A preset file with these PARAM children ("id", "value").
        juce::String writePreset (const juce::String& name, const std::vector<std::pair<juce::String, juce::String>>& values,
                                  const juce::String& rootTag = "OvrexUserPreset")
        {
            // The file is written past the manager, as another program would do it. The name, ids
            // and values go into the XML unescaped, so they must hold no quotes, ampersands or
            // angle brackets. Values are strings so that a test can also write one that is no
            // number.
            const auto id = juce::Uuid().toString();
            juce::String text = "<" + rootTag + " name=\"" + name + "\" createdAt=\"" + juce::String (++created) + "\">\n";

            for (const auto& [parameterId, value] : values)
                text << "  <PARAM id=\"" << parameterId << "\" value=\"" << value << "\"/>\n";

            const auto folder = presets.getUserPresetFolder();
            // EXPECT is used because the function returns a value; GoogleTest's ASSERT macros need
            // a function returning void.
            EXPECT_TRUE (folder.createDirectory().wasOk());
            EXPECT_TRUE (folder.getChildFile (id + ".xml").replaceWithText (text + "</" + rootTag + ">\n"));
            return id;
        }

        juce::String savePreset (const juce::String& name)
        {
            juce::String id;
            EXPECT_TRUE (presets.saveUserPreset (name, id).wasOk());
            return id;
        }

        // Calls the hook a chosen row reports to, so no popup has to be open. The key is passed on
        // unchecked, which lets tests send malformed ones.
        void selectInBrowser (const juce::String& key) { ui().presetBox().onSelectEntry (key); }

        std::vector<juce::String> mainKeys()
        {
            // The provider is asked afresh on each call, so the result reflects favourites marked
            // since the last one.
            std::vector<juce::String> keys;

            for (const auto& entry : ui().presetBox().menuEntriesProvider())
                keys.push_back (entry.key);

            return keys;
        }

        // The selection as a key: "F" + index, "U" + id, or empty.
        juce::String selectedKey()
        {
            // The manager reports -1 here while a user preset is selected, so the factory index is
            // asked first and the user id afterwards.
            if (presets.getSelectedPreset() >= 0)
                return PresetManager::factoryPresetKey (presets.getSelectedPreset());

            const auto id = presets.getSelectedUserPresetId();
            return id.isEmpty() ? juce::String() : "U" + id;
        }

        // Clicks the star as the mouse does: it flips itself, then reports.
        void clickStar()
        {
            // triggerClick posts the click instead of running it, so the star does not change
            // until the messages are pumped.
            ui().favouriteButton().triggerClick();
            ASSERT_TRUE (pumpPosted());
        }

        // Presses a button of the one open dialog and waits for its result:
        // the finished dialog tells the editor, which deletes it at once (the
        // tests' editor runs no refresh of its own).
        void pressInDialog (const juce::String& buttonName)
        {
            // A failed ASSERT leaves this helper but not the test that called it, whose later
            // checks still run.
            ASSERT_EQ (ui().presetAlerts().size(), 1u);
            auto& window = *ui().presetAlerts().front();
            auto* button = PresetAlertWindow::findButton (window, buttonName);
            ASSERT_NE (button, nullptr) << buttonName;
            button->triggerClick();
            // The dialog is deleted during this wait, so neither window nor button may be used
            // after it. The second pump then handles what was posted meanwhile.
            ASSERT_TRUE (pumpUntil ([this] { return ui().presetAlerts().empty(); }));
            ASSERT_TRUE (pumpPosted());
        }

        // Source of the createdAt stamps: 1, 2, 3 in the order a test writes its files. Such small
        // numbers make them older than presets saved through the manager.
        int created = 0;
    };

    //==============================================================================
    // Stepping and the main list

    TEST_F (EditorPresets, TheArrowsStepThroughCleanAndTheNumberedPresetsAndWrap)
    {
        struct Case
        {
            int from;
            int direction;
            int expected;
        };

        // Without favourites the main list runs 50, then 0 to 49, then 51 to 100. So 49 steps over
        // 50 to 51, 51 steps back to 49, and 100 and 50 are neighbours across the wrap.
        const Case cases[] = { { 50, 1, 0 }, { 49, 1, 51 }, { 51, -1, 49 }, { 100, 1, 50 }, { 50, -1, 100 } };

        for (const auto& c : cases)
        {
            // The preset is applied on the manager, past the box. The tick lets the header catch
            // up, so the arrow starts from the same preset in both.
            presets.applyPreset (c.from);
            ui().tick();
            auto& arrow = c.direction > 0 ? ui().nextPresetButton() : ui().previousPresetButton();
            arrow.onClick();

            EXPECT_EQ (presets.getSelectedPreset(), c.expected) << c.from << " " << c.direction;
            EXPECT_EQ (ui().presetBox().getSelectedItemIndex(), c.expected);
            EXPECT_EQ (ui().lastComboIndex(), c.expected);
        }
    }

    TEST_F (EditorPresets, AUserPresetStepsThroughTheMainListWhenItIsAFavouriteAndToItsEndsOtherwise)
    {
        const auto loose = savePreset ("Loose");
        const auto starred = savePreset ("Starred");
        // The user preset is marked between two factory ones, which gives it a different neighbour
        // on each side. Marking 7 before 3 tells marking order apart from index order.
        presets.setFavourite (7, true);
        presets.setFavouriteKey ("U" + starred, true);
        presets.setFavourite (3, true);

        struct Case
        {
            juce::String from;
            int direction;
            juce::String expected;
        };

        // The main list begins F50, F7, the starred preset, F3, so the starred one has F3 after it
        // and F7 before it. The loose preset has no place in that list: forward enters at its
        // first entry, F50, and back at its last, F100.
        const Case cases[] = {
            { "U" + starred, 1, "F3" },
            { "U" + starred, -1, "F7" },
            { "U" + loose, 1, "F50" },
            { "U" + loose, -1, "F100" },
        };

        for (const auto& c : cases)
        {
            selectInBrowser (c.from);
            // Checked before the step, since a selection that did not take would make the arrow
            // start from another entry.
            ASSERT_EQ (selectedKey(), c.from);
            (c.direction > 0 ? ui().nextPresetButton() : ui().previousPresetButton()).onClick();
            EXPECT_EQ (selectedKey(), c.expected) << c.from << " " << c.direction;
        }
    }

    TEST_F (EditorPresets, TheBrowserListsCleanThenTheFavouritesInMarkingOrderThenTheRest)
    {
        const auto user = savePreset ("Mine");
        presets.setFavourite (9, true);
        presets.setFavouriteKey ("U" + user, true);
        presets.setFavourite (2, true);

        const auto keys = mainKeys();
        // Asserted before the comparison below, which takes six entries from the front without
        // checking the length again.
        ASSERT_EQ (keys.size(), 102u); // the user favourite comes on top of the 101 factory presets
        EXPECT_EQ (std::vector<juce::String> (keys.begin(), keys.begin() + 6),
                   (std::vector<juce::String> { "F50", "F9", "U" + user, "F2", "F0", "F1" }));
        EXPECT_FALSE (ui().presetBox().menuEntriesProvider().front().favouritable);

        // A user preset marked as a favourite stands in both lists: among the favourites of the
        // main list and, flagged, among the user presets.
        const auto users = ui().presetBox().userEntriesProvider();
        ASSERT_EQ (users.size(), 1u);
        EXPECT_EQ (users.front().key, "U" + user);
        EXPECT_TRUE (users.front().favourite);
    }

    // How often a folder itself was opened (listed) since the last call.
    class FolderOpenings
    {
    public:
        // Counting starts here, so earlier listings are left out. Where no watch can be made,
        // isWatching is false and the counter stays at 0, a number that then says nothing about
        // the folder.
        explicit FolderOpenings (const juce::File& folder)
        {
           #if JUCE_LINUX
            watch = inotify_add_watch (queue, folder.getFullPathName().toRawUTF8(), IN_OPEN);
           #endif
            juce::ignoreUnused (folder);
        }

        ~FolderOpenings()
        {
           #if JUCE_LINUX
            // Closing the queue also removes the watch that belongs to it.
            if (queue >= 0)
                close (queue);
           #endif
        }

        bool isWatching() const noexcept { return watch >= 0; }

        // The events are queued by the calls that cause them, so none is pending later.
        int sinceLastCall()
        {
            int openings = 0;
           #if JUCE_LINUX
            // A read hands over whole events, each a header followed by an optional name. The
            // alignment allows the header to be read in place, and the size leaves room for many
            // events at once.
            alignas (inotify_event) char buffer[4096];

            // Reads until the queue is empty, so the next call starts from zero. The queue does
            // not block: with nothing left, read returns -1 and the loop ends, as it also does for
            // a queue that could not be created.
            for (auto bytes = read (queue, buffer, sizeof (buffer)); bytes > 0; bytes = read (queue, buffer, sizeof (buffer)))
            {
                for (ssize_t offset = 0; offset < bytes;)
                {
                    const auto* event = reinterpret_cast<const inotify_event*> (buffer + offset);
                    // Unnamed: the folder itself, not a file in it.
                    openings += (event->mask & IN_OPEN) != 0 && event->len == 0 ? 1 : 0;
                    // Events differ in length: len counts the name bytes after the header, padding
                    // included, and is 0 for the folder itself.
                    offset += static_cast<ssize_t> (sizeof (inotify_event) + event->len);
                }
            }
           #endif
            return openings;
        }

    private:
       #if JUCE_LINUX
        // Declared before watch, and so ready when the constructor's body adds the watch to it.
        // Without IN_NONBLOCK, sinceLastCall would wait on an empty queue instead of returning.
        int queue = inotify_init1 (IN_NONBLOCK | IN_CLOEXEC);
       #else
        int queue = -1;
       #endif
        int watch = -1;
    };

    // Keeps the order of the rows, so comparing the result checks the sorting as well as the
    // content.
    std::vector<juce::String> keysOf (const std::vector<std::unique_ptr<PresetMenuRow>>& rows)
    {
        std::vector<juce::String> keys;

        for (const auto& row : rows)
            keys.push_back (row->getKey());

        return keys;
    }

    TEST_F (EditorPresets, TheOpenBrowserListsTheFolderOncePerRefreshAndShowsFilesAddedOrRemovedElsewhere)
    {
        const auto first = savePreset ("First");
        presets.setFavouriteKey ("U" + first, true);

        showOnDesktop();
        ui().presetBox().showPopup();
        juce::CallOutBox* callOut = nullptr;

        // The popup opens as a call-out among the editor's own children, so it is found by its
        // type; the browser is the call-out's first child.
        for (auto* child : editor->getChildren())
            if (auto* box = dynamic_cast<juce::CallOutBox*> (child))
                callOut = box;

        ASSERT_NE (callOut, nullptr);
        auto* browser = dynamic_cast<PresetPopupContent*> (callOut->getChildComponent (0));
        ASSERT_NE (browser, nullptr);
        auto& content = *browser;
        EXPECT_EQ (content.getRows()[1]->getKey(), "U" + first) << "the favourite follows Clean";

        // Only the count of the folder's listings needs file-system events;
        // the lists are checked wherever the tests run.
        FolderOpenings openings (presets.getUserPresetFolder());
        // Each check empties the event queue and so covers the listings since the previous check.
        // A refresh that is not followed by a check adds its listings to the next one.
        const auto expectListings = [&openings] (int expected, const char* what)
        {
            if (openings.isWatching())
            {
                EXPECT_EQ (openings.sinceLastCall(), expected) << what;
            }
        };

        if (! openings.isWatching())
            std::cout << "no file-system events here: the folder's listings are not counted" << std::endl;

        // Once the folder's last change lies a time-stamp tick back, a refresh
        // lists nothing while nothing changes.
        ASSERT_TRUE (test::pumpUntil ([&]
        {
            // Where nothing is watched the count is 0 at once, so the wait ends after a single
            // refresh.
            content.refreshEntriesFromProviders (false);
            return openings.sinceLastCall() == 0;
        }));
        content.refreshEntriesFromProviders (false);
        expectListings (0, "an unchanged folder is not listed again");

        test::click (content.getHeader(), { 40.0f, 20.0f }); // to My presets
        ASSERT_TRUE (content.isShowingUserPresets());
        EXPECT_EQ (keysOf (content.getRows()), std::vector<juce::String> { "U" + first });

        // Opening the new file raises events that carry its name, which are not counted, so the 1
        // below stands for the refresh. With createdAt 1 the file sorts ahead of First.
        const auto added = writePreset ("Added Elsewhere", {}); // created long before First
        content.refreshEntriesFromProviders (false);
        expectListings (1, "a refresh lists the folder once");
        EXPECT_EQ (keysOf (content.getRows()), (std::vector<juce::String> { "U" + added, "U" + first }));

        // The file is deleted on disk and not through the manager, so the browser has to notice by
        // itself, both in My presets and among the favourites of the main list.
        ASSERT_TRUE (presets.fileForUserPreset (first).deleteFile());
        content.refreshEntriesFromProviders (false);
        EXPECT_EQ (keysOf (content.getRows()), std::vector<juce::String> { "U" + added });

        test::click (content.getHeader(), { 40.0f, 20.0f }); // back to the main list
        EXPECT_EQ (content.getRows()[1]->getKey(), "F0") << "the favourite's file is gone";
    }

    //==============================================================================
    // Choosing presets

    TEST_F (EditorPresets, AFactoryKeyIsAppliedThroughTheBoxUnlessTheBoxShowsItAlready)
    {
        selectInBrowser ("F12");
        EXPECT_EQ (presets.getSelectedPreset(), 12);
        EXPECT_EQ (ui().presetBox().getText(), "13. Frozen Texture");

        // The box already shows F12, so choosing it again must do nothing. A mix that stays at 7
        // proves it, because applying the preset anew would be expected to overwrite the edit.
        setPlain ("mix", 7.0f);
        selectInBrowser ("F12");
        EXPECT_EQ (plain ("mix"), 7.0f) << "applied again";

        selectInBrowser ("F50");
        EXPECT_EQ (presets.getSelectedPreset(), 50);

        // The last factory index is 100, so F101 is one past the end. The others have a negative
        // index, no number, an unknown prefix or no characters at all; none may move the selection
        // from 50 or open a message.
        for (const auto* ignored : { "F101", "F-1", "Fx", "X3", "" })
            selectInBrowser (ignored);

        EXPECT_EQ (presets.getSelectedPreset(), 50);
        EXPECT_EQ (topModalAlert(), nullptr);
    }

    TEST_F (EditorPresets, UserPresetFilesLoadThroughTheLoaderAndBecomeTheSelection)
    {
        struct Case
        {
            const char* name;
            std::vector<std::pair<juce::String, juce::String>> values;
            juce::String rootTag;
            std::vector<std::pair<const char*, float>> expected;
        };

        // In the first row From and To start at 4 and 5 and must end at 1 and 3, so parameters
        // absent from the file are reset and not left as they were. In the second row the file
        // sets both timings: triplet wins and dotted is cleared.
        const Case cases[] = {
            // Older files without Auto Stutter load with it off and at its old defaults.
            { "Before Auto",
              { { "mix", "40" } },
              "OvrexUserPreset",
              { { "mix", 40.0f }, { "autoStutterEnabled", 0.0f }, { "autoStutterFrom", 1.0f }, { "autoStutterTo", 3.0f },
                { "autoStutterTriplet", 0.0f }, { "autoStutterDotted", 0.0f } } },
            { "Both Timings",
              { { "autoStutterEnabled", "1" }, { "autoStutterTriplet", "1" }, { "autoStutterDotted", "1" } },
              "OvrexUserPreset",
              { { "autoStutterTriplet", 1.0f }, { "autoStutterDotted", 0.0f } } },
            { "Other Case", { { "mix", "61" } }, "OVREXuserpreset", { { "mix", 61.0f } } },
            // An unknown id is skipped, a value that is no number leaves its parameter alone.
            { "Damaged",
              { { "noSuchParameter", "3" }, { "gate", "nan" }, { "mix", "25" } },
              "OvrexUserPreset",
              { { "mix", 25.0f }, { "gate", 33.0f } } },
        };

        for (const auto& c : cases)
        {
            // Set before each file so that a value the loader failed to reset would show. The 33
            // in gate is what must survive the value nan in the last row.
            setPlain ("autoStutterEnabled", 1.0f);
            setPlain ("autoStutterFrom", 4.0f);
            setPlain ("autoStutterTo", 5.0f);
            setPlain ("gate", 33.0f);
            const auto id = writePreset (c.name, c.values, c.rootTag);

            selectInBrowser ("U" + id);

            for (const auto& [parameterId, value] : c.expected)
                EXPECT_EQ (plain (parameterId), value) << c.name << " " << parameterId;

            // The manager, the box and the editor's remembered id must agree on the new selection,
            // and the factory index falls back to -1.
            EXPECT_EQ (presets.getSelectedUserPresetId(), id) << c.name;
            EXPECT_EQ (presets.getSelectedPreset(), -1);
            EXPECT_EQ (ui().presetBox().getText(), c.name);
            EXPECT_EQ (ui().lastUserId(), id);
            EXPECT_TRUE (ui().favouriteButton().isEnabled());
            EXPECT_EQ (topModalAlert(), nullptr) << c.name;
        }
    }

    TEST_F (EditorPresets, AKeyThatNamesNoPresetFileShowsTheFailureAndChangesNothing)
    {
        selectInBrowser ("F4");
        setPlain ("mix", 12.0f);
        // A deep copy, since a plain ValueTree copy would share its data with the live state and
        // compare equal to it whatever happened. It is taken after the edit to mix, which
        // therefore has to survive too.
        const auto state = root().createCopy();

        selectInBrowser ("U../x");

        EXPECT_TRUE (showsFailureBox ("Preset could not be loaded", "The user preset could not be opened."));
        EXPECT_TRUE (root().isEquivalentTo (state));
        EXPECT_EQ (ui().presetBox().getText(), "5. Triplet Roll");
    }

    //==============================================================================
    // Favourites

    TEST_F (EditorPresets, TheStarMarksTheSelectedPreset)
    {
        const auto user = savePreset ("Starred Mine");

        struct Case
        {
            juce::String select;
            std::vector<juce::String> favouritesAfterClick;
            bool starAfterClick;
        };

        // The rows build on one another: F7 is marked, a second click unmarks it, then the user
        // preset is marked. That mark is still there in the last row, where Clean adds nothing.
        const Case cases[] = {
            { "F7", { "F7" }, true },
            { "F7", {}, false },
            { "U" + user, { "U" + user }, true },
            { "F50", { "U" + user }, false }, // Clean snaps back
        };

        for (const auto& c : cases)
        {
            selectInBrowser (c.select);
            ui().tick();
            clickStar();
            EXPECT_EQ (presets.getFavouritePresetKeys(), c.favouritesAfterClick) << c.select;
            EXPECT_EQ (ui().favouriteButton().getToggleState(), c.starAfterClick) << c.select;
        }
    }

    TEST_F (EditorPresets, WithNothingSelectedTheStarStaysOff)
    {
        presets.clearSelectedPreset();
        ui().tick();
        // Plays a click by hand: the toggle is flipped silently, as the button would do first, and
        // then the handler runs and has to turn it off again.
        ui().favouriteButton().setToggleState (true, juce::dontSendNotification);
        ui().favouriteButton().onClick();

        EXPECT_FALSE (ui().favouriteButton().getToggleState());
        EXPECT_TRUE (presets.getFavouritePresetKeys().empty());
    }

    TEST_F (EditorPresets, TheBrowsersStarTogglesAnyPresetButCleanAndTheHeaderStarFollows)
    {
        selectInBrowser ("F9");
        ui().presetBox().onToggleFavourite ("F9");
        EXPECT_TRUE (presets.isFavourite (9));
        // No tick comes between the hook and this check, so the hook itself has to update the
        // header's star.
        EXPECT_TRUE (ui().favouriteButton().getToggleState());

        ui().presetBox().onToggleFavourite ("F50");
        EXPECT_FALSE (presets.isFavourite (50));
        EXPECT_EQ (presets.getFavouritePresetKeys(), std::vector<juce::String> { "F9" });

        ui().presetBox().onToggleFavourite ("F9");
        EXPECT_FALSE (ui().favouriteButton().getToggleState());
    }

    // When the saved state has no room for another favourite, either star
    // says so and changes nothing; a star can still be taken off.
    TEST_F (EditorPresets, AFavouriteTheStateHasNoRoomForIsRefusedWithAMessage)
    {
        presets.setFavourite (7, true);
        // Installed after F7 has been marked, because from here on a new mark is refused.
        presets.mayKeepState = [] (const juce::ValueTree&) { return false; };
        const std::vector<juce::String> favourites { "F7" };

        selectInBrowser ("F9");
        ui().tick();
        clickStar();
        EXPECT_TRUE (showsFailureBox (PresetDialogs::favouriteRefusedTitle, PresetDialogs::favouriteRefusedMessage));
        EXPECT_FALSE (ui().favouriteButton().getToggleState());
        EXPECT_EQ (presets.getFavouritePresetKeys(), favourites);
        dismissModalWindows();

        ui().presetBox().onToggleFavourite ("F9");
        EXPECT_TRUE (showsFailureBox (PresetDialogs::favouriteRefusedTitle, PresetDialogs::favouriteRefusedMessage));
        EXPECT_EQ (presets.getFavouritePresetKeys(), favourites);
        dismissModalWindows();

        // The refusing hook is still in place, so the empty list at the end shows that removing a
        // mark does not depend on its answer.
        selectInBrowser ("F7");
        ui().tick();
        clickStar();
        EXPECT_EQ (topModalAlert(), nullptr);
        EXPECT_FALSE (ui().favouriteButton().getToggleState());
        EXPECT_TRUE (presets.getFavouritePresetKeys().empty());
    }

    //==============================================================================
    // Save and delete dialogs

    TEST_F (EditorPresets, SavingFromTheHeaderSelectsTheNewPresetAndDropsTheDialogAtOnce)
    {
        selectInBrowser ("F0");
        ui().saveButton().onClick();

        ASSERT_EQ (ui().presetAlerts().size(), 1u);
        auto& window = *ui().presetAlerts().front();
        EXPECT_EQ (window.getName(), "Save My preset");
        EXPECT_EQ (window.getTextEditorContents ("presetName"), "Gentle Repeat Edit");
        pressInDialog ("Save");

        const auto saved = presets.getUserPresets();
        ASSERT_EQ (saved.size(), 1u);
        EXPECT_EQ (saved.front().name, "Gentle Repeat Edit");
        EXPECT_EQ (presets.getSelectedUserPresetId(), saved.front().id);
        EXPECT_EQ (ui().presetBox().getText(), "Gentle Repeat Edit");
        EXPECT_TRUE (ui().favouriteButton().isEnabled());
        // With the refresh timer stopped, the dialog cannot have been removed by a later tick; its
        // own result must have done it.
        EXPECT_FALSE (ui().timerRunning());
        EXPECT_TRUE (ui().presetAlerts().empty());
    }

    TEST_F (EditorPresets, DeletingTheSelectedUserPresetClearsTheSelectionAndTheStar)
    {
        const auto id = savePreset ("Short Lived");
        presets.setFavouriteKey ("U" + id, true);
        selectInBrowser ("U" + id);
        ui().tick();
        ASSERT_TRUE (ui().favouriteButton().getToggleState());

        ui().presetBox().onDeleteUserPreset ("U" + id);
        ASSERT_FALSE (ui().presetAlerts().empty());
        EXPECT_EQ (ui().presetAlerts().front()->getName(), "Delete My preset?");
        pressInDialog ("Delete");

        EXPECT_FALSE (presets.fileForUserPreset (id).exists());
        EXPECT_TRUE (presets.getFavouritePresetKeys().empty());
        // Nothing takes the deleted preset's place: the box returns to id 0 with no text, and the
        // star is disabled as well as off.
        EXPECT_EQ (selectedKey(), "");
        EXPECT_EQ (ui().presetBox().getSelectedId(), 0);
        EXPECT_EQ (ui().presetBox().getText(), "");
        EXPECT_FALSE (ui().favouriteButton().isEnabled());
        EXPECT_FALSE (ui().favouriteButton().getToggleState());
    }

    TEST_F (EditorPresets, DeletingAFileRemovedMeanwhileShowsTheFailure)
    {
        const auto id = savePreset ("Gone Already");
        ui().presetBox().onDeleteUserPreset ("U" + id);
        // The file disappears while the question is still open, so the deletion fails after it has
        // been confirmed.
        ASSERT_TRUE (presets.fileForUserPreset (id).deleteFile());
        pressInDialog ("Delete");

        EXPECT_TRUE (showsFailureBox ("Preset could not be deleted", "The user preset could not be deleted."));
    }

    TEST_F (EditorPresets, ClosingTheEditorWithADialogOpenIsHarmless)
    {
        const auto id = savePreset ("Still Here");
        ui().saveButton().onClick();
        ui().presetBox().onDeleteUserPreset ("U" + id);
        ASSERT_EQ (ui().presetAlerts().size(), 2u);

        // Both dialogs outlive the decision to close, and pumping afterwards lets late results
        // arrive. Neither may act: there is still one preset, its file remains and no modal window
        // is left.
        editor.reset();
        ASSERT_TRUE (pumpPosted());

        EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
        EXPECT_EQ (presets.getUserPresets().size(), 1u);
        EXPECT_TRUE (presets.fileForUserPreset (id).existsAsFile());
    }

    //==============================================================================
    // The slice dragged out of the waveform view

    class EditorSliceExport : protected ScratchFolders, public GuiTest
    {
    protected:
        void TearDown() override { dismissModalWindows(); }

        // Presses the middle of the editor's waveform view, drags 20 pixels
        // to the right and lets go; returns the files a drag started with.
        static juce::StringArray dragTheSliceOut (OvrexAudioProcessorEditor& editor)
        {
            auto& view = EditorTestAccess { editor }.waveformView();
            juce::StringArray dragged;
            // Takes the place of the system's drag, notes the files and reports success. It writes
            // into a local variable of this call, so it serves this one gesture; each call
            // installs its own.
            view.startExternalDrag = [&dragged] (const juce::StringArray& files, juce::Component&)
            {
                dragged = files;
                return true;
            };

            const auto centre = view.getLocalBounds().getCentre().toFloat();
            // The event holds both the press position and a point 20 pixels to its right and is
            // marked as dragged, so the view gets a drag and not a plain click.
            Click drag { centre + juce::Point<float> (20.0f, 0.0f) };
            drag.dragged = true;
            drag.downPosition = centre;
            view.mouseDown (mouseEvent (view, { centre }));
            view.mouseDrag (mouseEvent (view, drag));
            view.mouseUp (mouseEvent (view, drag));
            return dragged;
        }
    };

    TEST_F (EditorSliceExport, TheWaveformViewsDragWritesTheSliceThePlayingProcessorCaptured)
    {
        ASSERT_TRUE (soxIsAvailable());
        RenderHarness harness; // 48 kHz stereo, 120 BPM, playing
        // A quarter note at 120 BPM lasts half a second, 24000 samples at 48 kHz, and a sixteenth
        // is a quarter of that.
        harness.set ("rate", 3.0f); // 1/16 at 120 BPM: 6000 samples
        ASSERT_TRUE (renderUntilASliceIsPublished (harness));
        auto& engine = harness.processor().stutterEngine;
        const auto published = engine.exportBuffer (engine.newestExportSlot());

        OvrexAudioProcessorEditor editor (harness.processor());
        editor.setSize (930, 601);
        const auto dragged = dragTheSliceOut (editor);

        ASSERT_EQ (dragged.size(), 1);
        const juce::File file (dragged[0]);
        EXPECT_EQ (file.getParentDirectory(), temporary.getChildFile ("Ovrex Dragged Samples"));
        EXPECT_TRUE (file.getFileName().startsWith ("Ovrex_1-16_"));

        const auto reading = readWithSox (file);
        // Asserted first because the loops below index two channels of 6000 samples without
        // checking the sizes again.
        ASSERT_TRUE (isWav24 (reading, 48000.0, 2, 6000));

        // Each written sample must be the captured one times two fades: i is its distance from the
        // start and 5999 - i its distance from the end, each fade 144 samples long, or 3 ms at 48
        // kHz.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 6000; ++i)
                ASSERT_NEAR (reading.samples[(size_t) c][(size_t) i],
                             published.getSample (c, i) * fadeGain (i, 144) * fadeGain (5999 - i, 144), 2.5 * lsb24)
                    << c << " " << i;

        EXPECT_EQ (topModalAlert(), nullptr);
    }

    TEST_F (EditorSliceExport, AnExportThatFailsSaysWhyInAMessageBoxAndDragsNothing)
    {
        RenderHarness harness;
        ASSERT_TRUE (renderUntilASliceIsPublished (harness));
        const auto named = temporary.getChildFile ("Ovrex Dragged Samples");
        const auto uid = juce::String ((unsigned int) ::geteuid());
        const auto beside = temporary.getChildFile ("Ovrex Dragged Samples-" + uid);
        // Plain files take both names, the usual folder and the second choice that ends in the
        // user's numeric id, so neither can serve as a folder and the message has to name both
        // paths.
        ASSERT_TRUE (named.replaceWithText ("taken"));
        ASSERT_TRUE (beside.replaceWithText ("taken too"));

        OvrexAudioProcessorEditor editor (harness.processor());
        editor.setSize (930, 601);

        EXPECT_TRUE (dragTheSliceOut (editor).isEmpty());
        EXPECT_TRUE (showsFailureBox ("Slice could not be exported",
                                      "Neither \"" + named.getFullPathName() + "\" nor \"" + beside.getFullPathName()
                                          + "\" is a folder of yours."));
        dismissModalWindows();
    }
} // namespace
} // namespace ovrex::test

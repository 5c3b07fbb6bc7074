/*
 * Drives the preset dialogs through gtest cases and compares windows, stored presets and callbacks
 * with fixed expectations. Tests of look and layout build a window directly and read it at once.
 * Tests of behaviour open it through the fixture's PresetDialogs, end it with a button, a key or
 * exitModalState, and then pump the message queue, because results arrive asynchronously. The
 * change callback only counts, while the finish callback records the dialog and deletes it, so
 * waiting for a result means waiting for that record. A window reference taken before such a wait
 * is no longer valid after it.
 */
#include "editor/PresetDialogs.h"

#include "look/PropertyKeys.h"
#include "look/Theme.h"
#include "presets/PresetTestHelpers.h"
#include "support/DrawnTexts.h"
#include "support/Found.h"
#include "support/GuiEvents.h"
#include "support/LayoutDump.h"
#include "support/LookTestSupport.h"
#include "support/ModalWindows.h"

#include <algorithm>
#include <vector>

// The save dialog and the delete confirmation over a preset manager on a
// scratch folder, without the editor: their texts, layout and name rules,
// what a confirmed or cancelled dialog does, that the owner hears once when
// a dialog has finished (and deletes it then, as the editor does), and late
// results after the owner or the window has gone.

namespace ovrex::test
{
namespace
{
    namespace Keys = PropertyKeys;

    // Member order matters here: PresetDialogs comes last because it is built from references to
    // the manager, the owner and the list, and its callbacks write to the counters above it.
    // Members are destroyed in reverse, so it also goes before everything it refers to.
    class PresetDialogsTest : public ProcessorTest
    {
    protected:
        // The destructor body runs before any member is destroyed, so a callback set off by
        // dismissing a window still finds the lists and counters alive. Dialogs are dismissed
        // first and deleted second.
        ~PresetDialogsTest() override
        {
            dismissModalWindows();
            openDialogs.clear();
        }

        ScratchFolder scratch;
        // getChildFile only forms a path and creates nothing on disk, so a test can still decide
        // what will stand at that place.
        PresetManager presets { parameters(), scratch.folder.getChildFile ("Presets") };
        // Held by pointer so that a test can destroy the owner while a dialog is still open.
        std::unique_ptr<juce::Component> owner = std::make_unique<juce::Component>();
        // The list owns the windows: erasing or clearing an entry deletes the dialog, even one
        // whose result is still pending.
        PresetDialogs::OpenDialogs openDialogs;
        // Counts only what the dialogs report. Presets saved straight through the manager, as
        // saveUserPreset does, leave it unchanged.
        int changes = 0;
        std::vector<const juce::AlertWindow*> finished; // each dialog the owner heard had finished
        std::vector<int> changesWhenFinished;           // and how many preset changes it had heard of by then
        PresetDialogs dialogs { presets, *owner, openDialogs, [this] { ++changes; },
                                [this] (juce::AlertWindow& dialog) { dropFinished (dialog); } };

        // What the owner does when a dialog has finished: deletes it.
        void dropFinished (juce::AlertWindow& dialog)
        {
            // Both records are made before the erase, since erasing destroys the dialog. The
            // change count is copied at this moment so that a test can tell whether the change was
            // reported before the finish or after it.
            finished.push_back (&dialog);
            changesWhenFinished.push_back (changes);
            // Matches by address, as the callback receives a plain reference and the list holds
            // owning pointers. If there is no match, the assertion returns from this function, so
            // erase is never given the end iterator.
            const auto held = std::find_if (openDialogs.begin(), openDialogs.end(),
                                            [&dialog] (const auto& open) { return open.get() == &dialog; });
            ASSERT_NE (held, openDialogs.end()) << "a dialog the owner does not hold";
            openDialogs.erase (held);
        }

        // The recorded pointers serve as identities. Their dialogs have been deleted by
        // dropFinished, so they may be compared but never dereferenced.
        bool heardFinished (const juce::AlertWindow* dialog) const
        {
            return std::find (finished.begin(), finished.end(), dialog) != finished.end();
        }

        // Goes round the dialogs and returns the id that the manager writes into its second
        // argument. The save also selects the new preset, so after several calls the last one is
        // the selected one; the deletion tests count on this.
        juce::String saveUserPreset (const juce::String& name)
        {
            juce::String id;
            EXPECT_TRUE (presets.saveUserPreset (name, id).wasOk());
            return id;
        }

        juce::AlertWindow& onlyDialog()
        {
            // A wrong count fails the test but does not stop it. An empty list therefore hands
            // null to found, because calling front() on an empty vector is undefined; with several
            // dialogs the first is returned.
            EXPECT_EQ (openDialogs.size(), 1u);
            return found (openDialogs.empty() ? nullptr : openDialogs.front().get(), "an open dialog");
        }

        // Presses a dialog's button as a click does, and waits until the
        // owner hears that the dialog has finished.
        void press (const juce::String& buttonName)
        {
            auto& window = onlyDialog();
            auto* button = PresetAlertWindow::findButton (window, buttonName);
            ASSERT_NE (button, nullptr) << buttonName;
            // triggerClick only posts the click, so nothing has happened yet when it returns.
            button->triggerClick();
            // The lambda keeps the address by value and only compares it. By the time the
            // condition holds, the window has been deleted and must not be touched.
            ASSERT_TRUE (pumpUntil ([this, dialog = &window] { return heardFinished (dialog); }));
            ASSERT_TRUE (pumpPosted());
        }

        // Types a character into the name field as a key press does.
        static void type (juce::TextEditor& field, juce::juce_wchar character)
        {
            // The character is passed twice, as the key code and as the text character; the text
            // editor inserts the latter. Typing this way runs the field's own input handling,
            // which the length limit depends on.
            field.keyPressed (juce::KeyPress (static_cast<int> (character), juce::ModifierKeys(), character));
        }

        static juce::TextEditor& fieldOf (juce::AlertWindow& window)
        {
            return found (PresetAlertWindow::nameField (window), "the dialog's name field");
        }

        static juce::TextButton& buttonOf (const juce::AlertWindow& window, const juce::String& name)
        {
            return found (PresetAlertWindow::findButton (window, name), "the dialog's button " + name.toStdString());
        }

        // A key that reaches the window, as the peer hands keys to it.
        static void pressKey (juce::Component& window, int keyCode) { window.keyPressed (juce::KeyPress (keyCode)); }

        // Whether Save is enabled once the field's pending change reached it.
        static bool saveEnabledAfterChange (juce::AlertWindow& window)
        {
            // A TextEditor posts its change notification instead of calling its listeners at once.
            // Without this pump the button would still show the state that belongs to the previous
            // text.
            EXPECT_TRUE (pumpPosted());
            return buttonOf (window, "Save").isEnabled();
        }
    };

    //==============================================================================
    // Default names

    TEST_F (PresetDialogsTest, TheDefaultNameFollowsTheSelection)
    {
        // Saved before the cases run, as one of them needs the id. Saving selects the preset too,
        // but the first case replaces that selection.
        const auto userId = saveUserPreset ("Night Loop");

        struct Case
        {
            std::function<void()> select;
            juce::String expected;
        };

        // The cases share one manager and run in order, so each has to replace the selection left
        // by the one before. The user preset cases write the two state properties directly, with
        // -1 for no factory preset, which allows an id that no preset has.
        const std::vector<Case> cases {
            { [this] { presets.applyPreset (0); }, "Gentle Repeat Edit" },
            { [this] { presets.applyPreset (50); }, "Clean Edit" },
            { [this] { presets.applyPreset (100); }, "Final Horizon Edit" },
            { [this, userId]
              {
                  root().setProperty ("selectedPreset", -1, nullptr);
                  root().setProperty ("selectedUserPreset", userId, nullptr);
              },
              "Night Loop Edit" },
            { [this] { presets.clearSelectedPreset(); }, "" },
            // A selected user preset that is no longer listed suggests nothing.
            { [this]
              {
                  root().setProperty ("selectedPreset", -1, nullptr);
                  root().setProperty ("selectedUserPreset", "abcdef", nullptr);
              },
              "" },
        };

        for (const auto& c : cases)
        {
            c.select();
            EXPECT_EQ (PresetDialogs::defaultPresetName (presets), c.expected);
        }
    }

    TEST_F (PresetDialogsTest, TheDeleteMessageQuotesAListedPresetAndSaysThisPresetOtherwise)
    {
        const auto id = saveUserPreset ("Night Loop");

        EXPECT_EQ (PresetDialogs::deleteMessage (presets, id),
                   "Delete \"Night Loop\" permanently? This action cannot be undone.");
        // Nothing was saved under this id, so there is no name to quote.
        EXPECT_EQ (PresetDialogs::deleteMessage (presets, "0123abcd"),
                   "Delete this preset permanently? This action cannot be undone.");
    }

    //==============================================================================
    // The name field

    TEST_F (PresetDialogsTest, TheSaveDialogStartsWithTheDefaultNameAndSaveFollowsIt)
    {
        struct Case
        {
            juce::String defaultName;
            bool saveEnabled;
        };

        // The three spaces stay in the field exactly as given but leave Save disabled, so a name
        // of nothing but whitespace counts as empty. The button already has its state when the
        // dialog is returned, which is why nothing is pumped here.
        for (const auto& c : std::vector<Case> { { "Gentle Repeat Edit", true }, { "", false }, { "   ", false } })
        {
            auto window = PresetDialogs::createSaveDialog (c.defaultName);
            EXPECT_EQ (fieldOf (*window).getText(), c.defaultName);
            EXPECT_EQ (buttonOf (*window, "Save").isEnabled(), c.saveEnabled) << c.defaultName;
            EXPECT_TRUE (buttonOf (*window, "Cancel").isEnabled());
        }
    }

    TEST_F (PresetDialogsTest, SpacesKeepSaveDisabledAndALetterEnablesIt)
    {
        auto window = PresetDialogs::createSaveDialog ("");
        auto& field = fieldOf (*window);

        type (field, ' ');
        type (field, ' ');
        EXPECT_EQ (field.getText(), "  ");
        EXPECT_FALSE (saveEnabledAfterChange (*window));

        // The field now holds two spaces and a letter, so leading blanks do no harm once something
        // else follows.
        type (field, 'A');
        EXPECT_TRUE (saveEnabledAfterChange (*window));

        // Replaces the whole text and asks for the notification, so Save must also go back to
        // disabled, and a tab must count as blank just as a space does.
        field.setText ("\t ", juce::sendNotification);
        EXPECT_FALSE (saveEnabledAfterChange (*window));
    }

    TEST_F (PresetDialogsTest, TheFieldRefusesASixtyFifthCharacter)
    {
        auto window = PresetDialogs::createSaveDialog ("");
        auto& field = fieldOf (*window);

        // The eleventh character is an accented one that takes two bytes in UTF-8, so a limit
        // counted in bytes would stop before 64 characters. The rest cycle through the alphabet:
        // the last has i = 63, and 63 % 26 = 11 gives 'l'. A 'z' at the end could therefore only
        // be the refused character.
        for (int i = 0; i < 64; ++i)
            type (field, i == 10 ? juce::juce_wchar (0x00e9) : juce::juce_wchar ('a' + i % 26));

        EXPECT_EQ (field.getTotalNumChars(), 64);
        type (field, 'z');
        EXPECT_EQ (field.getTotalNumChars(), 64);
        EXPECT_FALSE (field.getText().endsWith ("z"));
    }

    TEST_F (PresetDialogsTest, TheFieldWearsTheDialogColours)
    {
        auto window = PresetDialogs::createSaveDialog ("Name");
        auto& field = fieldOf (*window);

        // The values are ARGB with alpha in the top byte: the highlight's 0x47 is 71 of 255, about
        // 28 % opaque, and the outline's 0xbf is 191 of 255, about 75 %.
        const std::vector<std::pair<int, juce::uint32>> expected {
            { juce::TextEditor::backgroundColourId, 0xfff7f4ef },  { juce::TextEditor::textColourId, 0xff000000 },
            { juce::TextEditor::highlightColourId, 0x47ed7540 },   { juce::TextEditor::highlightedTextColourId, 0xff000000 },
            { juce::TextEditor::outlineColourId, 0xbf34312d },     { juce::TextEditor::focusedOutlineColourId, 0xffed7540 },
        };

        for (const auto& [colourId, argb] : expected)
            EXPECT_EQ (field.findColour (colourId).getARGB(), argb) << std::hex << colourId;
    }

    //==============================================================================
    // Layout and style

    TEST_F (PresetDialogsTest, BothDialogsAreLaidOutAtTheirMinimumWidth)
    {
        struct Case
        {
            std::function<std::unique_ptr<juce::AlertWindow>()> create;
            const char* confirm;
            int minimumHeight;
            bool hasField;
        };

        // One at a time: building a dialog lends its look and feel to the
        // desktop, which lays every window on the desktop out anew.
        const Case cases[] = {
            { [] { return PresetDialogs::createSaveDialog ("Clean Edit"); }, "Save", 210, true },
            { [this] { return PresetDialogs::createDeleteDialog (PresetDialogs::deleteMessage (presets, "abc")); },
              "Delete", 180, false },
        };

        for (const auto& c : cases)
        {
            const auto created = c.create();
            auto& window = *created;
            // Only a lower bound is set for the height, so the positions near the bottom are
            // measured from the actual height instead of being fixed numbers.
            const int h = window.getHeight();
            EXPECT_EQ (window.getWidth(), 360) << c.confirm;
            EXPECT_GE (h, c.minimumHeight) << c.confirm;
            // Two buttons of 98 with a gap of 20 take 216, so the row starts at (360 - 216) / 2 =
            // 72 and Cancel at 72 + 98 + 20 = 190. A top at h - 56 and a height of 40 leave 16
            // below.
            EXPECT_EQ (buttonOf (window, c.confirm).getBounds(),
                       juce::Rectangle<int> (72, h - 56, 98, 40));
            EXPECT_EQ (buttonOf (window, "Cancel").getBounds(),
                       juce::Rectangle<int> (190, h - 56, 98, 40));
            EXPECT_EQ (PresetAlertWindow::nameField (window) != nullptr, c.hasField);

            if (c.hasField)
            {
                // The field is centred, as 38 + 284 + 38 = 360. It ends at h - 78, which is 22
                // above the buttons. At the minimum height of 210 it starts at 104, still clear of
                // the message, which ends at 86.
                EXPECT_EQ (fieldOf (window).getBounds(), juce::Rectangle<int> (38, h - 106, 284, 28));
            }

            // A cast to a reference throws if the factory returned some other kind of alert
            // window, so the test cannot go on with a wrong type.
            auto& dialog = dynamic_cast<PresetAlertWindow&> (window);
            EXPECT_EQ (dialog.titleText().getBounds(), juce::Rectangle<int> (22, 17, 316, 26));
            EXPECT_EQ (dialog.messageText().getBounds(), juce::Rectangle<int> (22, 48, 316, 38));
        }
    }

    TEST_F (PresetDialogsTest, CompactionShrinksToEightyFivePercentWithinTheMinimum)
    {
        struct Case
        {
            int width, height;
            bool hasField;
            juce::Rectangle<int> expected;
        };

        // Only the size changes; the top left corner stays at 40, 30. 600 x 400 becomes 510 x 340,
        // above both minimums. 350 x 190 would become 297.5 x 161.5, so it is raised to a width of
        // 360 and a height of 180, or 210 with a name field.
        const Case cases[] = {
            { 600, 400, false, { 40, 30, 510, 340 } },
            { 600, 400, true, { 40, 30, 510, 340 } },
            { 350, 190, false, { 40, 30, 360, 180 } },
            { 350, 190, true, { 40, 30, 360, 210 } },
            { 430, 215, false, { 40, 30, 366, 183 } }, // 365.5 and 182.75 round to the nearest
        };

        for (const auto& c : cases)
        {
            // A plain AlertWindow is enough, since compaction takes any alert window. An editor
            // added under nameFieldName is what selects the larger minimum height.
            juce::AlertWindow window ("Title", "Message", juce::MessageBoxIconType::NoIcon);

            if (c.hasField)
                window.addTextEditor (PresetAlertWindow::nameFieldName, "", "");

            // Set after the editor is added, because AlertWindow lays itself out again whenever a
            // control is added and would overwrite the size.
            window.setBounds (40, 30, c.width, c.height);
            PresetAlertWindow::compactPresetAlert (window);
            EXPECT_EQ (window.getBounds(), c.expected) << c.width << " x " << c.height;
        }
    }

    TEST_F (PresetDialogsTest, ButtonRowsAreCentredTwentyApart)
    {
        struct Case
        {
            int buttons, width;
            std::vector<int> xs;
        };

        // A row of n buttons is 98n + 20(n - 1) wide and each button starts 118 after the last.
        // Three buttons take 334, so in a width of 500 they start at (500 - 334) / 2 = 83, then
        // 201 and 319.
        const Case cases[] = {
            { 1, 360, { 131 } },
            { 2, 360, { 72, 190 } },
            { 2, 401, { 92, 210 } }, // (401 - 216) / 2 rounds toward zero
            { 3, 500, { 83, 201, 319 } },
        };

        for (const auto& c : cases)
        {
            juce::AlertWindow window ("Title", "", juce::MessageBoxIconType::NoIcon);

            for (int i = 0; i < c.buttons; ++i)
                window.addButton ("B" + juce::String (i), i);

            // The size comes after the buttons, since adding one makes AlertWindow resize itself.
            // With a height of 200 the buttons' top is 200 - 56 = 144.
            window.setSize (c.width, 200);
            PresetAlertWindow::layoutPresetDialogControls (window);

            for (int i = 0; i < c.buttons; ++i)
            {
                auto* button = PresetAlertWindow::findButton (window, "B" + juce::String (i));
                ASSERT_NE (button, nullptr) << i;
                EXPECT_EQ (button->getBounds(), juce::Rectangle<int> (c.xs[(size_t) i], 144, 98, 40))
                    << c.buttons << " buttons, button " << i;
                // A property that was never set reads as false, so this fails for a missing mark
                // as well as for a cleared one.
                EXPECT_TRUE (button->getProperties()[Keys::presetDialogAction]);
                EXPECT_EQ (button->findColour (juce::TextButton::textColourOffId), juce::Colour (0xff000000));
                EXPECT_EQ (button->findColour (juce::TextButton::textColourOnId), juce::Colour (0xff000000));
            }
        }
    }

    TEST_F (PresetDialogsTest, TheDialogsCarryTheirTextsPropertiesAndLook)
    {
        // Both windows can exist together here because no bounds are checked.
        auto save = PresetDialogs::createSaveDialog ("");
        auto remove = PresetDialogs::createDeleteDialog ("Delete this preset permanently? This action cannot be undone.");

        struct Case
        {
            // A reference, so the windows have to stay owned by the two pointers above for as long
            // as the cases are used.
            juce::AlertWindow& window;
            juce::String title, message;
        };

        for (const auto& c : { Case { *save, "Save My preset", "Enter a name for the current Ovrex settings." },
                               Case { *remove, "Delete My preset?",
                                      "Delete this preset permanently? This action cannot be undone." } })
        {
            EXPECT_EQ (c.window.getName(), c.title);
            EXPECT_TRUE (c.window.getProperties()[Keys::ovrexPresetDialog]);
            EXPECT_EQ (c.window.getProperties()[Keys::ovrexDialogMessage].toString(), c.message);
            // Compares addresses: both dialogs must use the one shared look and feel, not an equal
            // copy.
            EXPECT_EQ (&c.window.getLookAndFeel(), &PresetAlertWindow::presetDialogLookAndFeel());
            EXPECT_FALSE (c.window.isOpaque());
            EXPECT_FALSE (c.window.isDropShadowEnabled());
            EXPECT_EQ (c.window.findColour (juce::AlertWindow::backgroundColourId), juce::Colour (0xffeee9e1));
            EXPECT_EQ (c.window.findColour (juce::AlertWindow::outlineColourId), juce::Colour (0xffd5cfc6));
            EXPECT_EQ (c.window.findColour (juce::Label::textColourId), juce::Colour (0xff000000));

            // The texts let clicks through to the window, which drags it.
            auto& dialog = dynamic_cast<PresetAlertWindow&> (c.window);
            for (const auto* text : { &dialog.titleText(), &dialog.messageText() })
            {
                // Both start as true so that the expected false can only come from the call that
                // fills them in.
                bool self = true, children = true;
                text->getInterceptsMouseClicks (self, children);
                EXPECT_FALSE (self || children);
            }
        }
    }

    // The name a user must read to confirm a deletion stays legible: the
    // message takes the two lines its area holds before it is squeezed, and
    // is made smaller only when squeezing to the least is not enough (a
    // name of 64 characters without a space). Whole, inside the message's
    // bounds, either way.
    TEST_F (PresetDialogsTest, ALongNameInTheDeleteMessageTakesTwoLinesBeforeItIsMadeSmaller)
    {
        struct Case
        {
            const char* name;
            juce::String presetName;
            bool smaller;
        };

        // Both names are exactly as long as the limit allows. Repeating the seven letters ten
        // times gives 70 characters, cut to 64; having no space, that name offers no place to
        // break a line.
        const Case cases[] = {
            { "words", "Long Evening Session Stutter With Reverse Tails And Slow Filters", false },
            { "one word", juce::String::repeatedString ("Stutter", 10).substring (0, 64), true },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            ASSERT_EQ (c.presetName.length(), PresetAlertWindow::maximumNameLength);
            const auto message = PresetDialogs::deleteMessage (presets, saveUserPreset (c.presetName));
            ASSERT_TRUE (message.contains (c.presetName));

            auto window = PresetDialogs::createDeleteDialog (message);
            const auto& messageText = dynamic_cast<PresetAlertWindow&> (*window).messageText();
            // Stands ahead of the render because the entries read below come from what that render
            // draws.
            DrawnTexts drawn;
            LayoutDump::render (*window);
            const auto entries = drawn.drawing (message);
            ASSERT_EQ (entries.size(), 1u);
            const auto& text = entries.front().text;

            // The message's own font, as drawn at the window's pixels.
            const float ownHeight = 17.0f;
            const auto& glyphs = text.getGlyphs();
            EXPECT_TRUE (text.isWhole());
            EXPECT_EQ (linesOf (glyphs).size(), 2u);
            // The arguments 0 and -1 cover the glyphs from the first to the last, and true counts
            // whitespace as well. The extra hundredth of a pixel absorbs float rounding at the
            // edges.
            EXPECT_TRUE (messageText.getLocalBounds().toFloat().expanded (0.01f).contains (
                glyphs.getBoundingBox (0, -1, true)));
            EXPECT_GE (text.getFont().getHorizontalScale(), Theme::minimumHorizontalScale - 0.001f);

            if (c.smaller)
            {
                // For the unbroken name the squeeze has to be used up, with the scale at its
                // minimum, before the height may drop below 17; and it may not drop below 12.
                EXPECT_NEAR (text.getFont().getHorizontalScale(), Theme::minimumHorizontalScale, 0.005f);
                EXPECT_LT (text.getFont().getHeight(), ownHeight);
                EXPECT_GE (text.getFont().getHeight(), 12.0f);
            }
            else
            {
                // For the name with spaces some squeezing is expected, hence a scale under 1, but
                // the height must remain the full 17.
                EXPECT_LT (text.getFont().getHorizontalScale(), 1.0f);
                EXPECT_FLOAT_EQ (text.getFont().getHeight(), ownHeight);
            }
        }
    }

    // The background is the rounded card: corners stay clear, the outline
    // is darker than the paper inside, and the artwork is cached once per
    // size. Both dialogs; the save dialog's name field is paper-white beside
    // its text.
    TEST_F (PresetDialogsTest, TheBackgroundIsARoundedCardDrawnFromTheCache)
    {
        // The cache belongs to the look and feel that the dialogs share, so it may already hold
        // entries from earlier windows. For that reason the test compares entry counts instead of
        // expecting a fixed number.
        auto& cache = PresetAlertWindow::presetDialogLookAndFeel().renderCache;

        struct Case
        {
            const char* picture;
            std::function<std::unique_ptr<juce::AlertWindow>()> create;
            bool hasField;
        };

        // One at a time, as their layout test builds them.
        const Case cases[] = {
            { "preset-save-dialog.png", [] { return PresetDialogs::createSaveDialog ("Clean Edit"); }, true },
            { "preset-delete-dialog.png",
              [this] { return PresetDialogs::createDeleteDialog (PresetDialogs::deleteMessage (presets, "abc")); }, false },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.picture);
            const auto window = c.create();
            const int w = window->getWidth();
            const int h = window->getHeight();

            // At scale 1 one image pixel is one component pixel, so window coordinates can be used
            // directly to sample the image.
            const auto image = window->createComponentSnapshot (window->getLocalBounds(), true, 1.0f);
            savePngNextToExecutable (image, c.picture);

            EXPECT_TRUE (pixelNear (image, 0, 0, juce::Colours::transparentBlack, 0));
            EXPECT_TRUE (pixelNear (image, w - 1, h - 1, juce::Colours::transparentBlack, 0));
            // The first sample lies 12 in from the right edge, at x = 348 in a window 360 wide.
            // That is beyond the texts, which end at 338, so it meets bare paper. The second lies
            // on the top row, where the outline runs.
            const auto paper = image.getPixelAt (w - 12, h / 2);
            const auto edge = image.getPixelAt (w / 2, 0);
            EXPECT_EQ (paper.getAlpha(), 255);
            EXPECT_LT (edge.getBrightness(), paper.getBrightness());
            EXPECT_GT (paper.getBrightness(), 0.8f);

            auto* field = PresetAlertWindow::nameField (*window);
            ASSERT_EQ (field != nullptr, c.hasField);
            if (field != nullptr)
            {
                // Six pixels inside the field's right end at mid height. The short name starts at
                // the left, so this spot shows the field's background and no glyph.
                const auto beside = field->getBounds().getCentre().withX (field->getRight() - 6);
                EXPECT_TRUE (pixelNear (image, beside.x, beside.y, juce::Colour (0xfff7f4ef), 0));
            }

            EXPECT_TRUE (cache.getKeys().contains ("preset-dialog:worn-window-scuffs-v2"));
            // Counted after the first snapshot has filled the cache. Drawing again at the same
            // size must then add nothing.
            const auto entries = cache.getEntries().size();
            window->createComponentSnapshot (window->getLocalBounds(), true, 1.0f);
            EXPECT_EQ (cache.getEntries().size(), entries);
        }
    }

    //==============================================================================
    // Saving

    TEST_F (PresetDialogsTest, SaveStoresTheTrimmedNameAndSelectsIt)
    {
        // Gives the dialog its default name and also leaves a factory preset selected, so the -1
        // checked below shows that saving moved the selection to the user preset.
        presets.applyPreset (0);
        dialogs.showSaveUserPresetDialog();

        auto& window = onlyDialog();
        EXPECT_TRUE (window.isCurrentlyModal());
        EXPECT_EQ (fieldOf (window).getText(), "Gentle Repeat Edit");
        // Replaces the default with a padded name, so the stored name shows whether the spaces
        // were removed. The window is deleted during the press that follows and must not be used
        // after it.
        fieldOf (window).setText ("  Kept Name  ");
        press ("Save");

        const auto saved = presets.getUserPresets();
        ASSERT_EQ (saved.size(), 1u);
        EXPECT_EQ (saved.front().name, "Kept Name");
        EXPECT_EQ (presets.getSelectedUserPresetId(), saved.front().id);
        EXPECT_EQ (presets.getSelectedPreset(), -1);
        EXPECT_EQ (changes, 1);
        EXPECT_TRUE (openDialogs.empty());
    }

    TEST_F (PresetDialogsTest, ReturnSavesAndEscapeCancels)
    {
        struct Case
        {
            int keyCode;
            size_t presetsAfter;
        };

        // The counts are totals, as both rounds share one preset folder: Return adds the first
        // preset, and Escape must leave it at one.
        for (const auto& c : { Case { juce::KeyPress::returnKey, 1u }, Case { juce::KeyPress::escapeKey, 1u } })
        {
            dialogs.showSaveUserPresetDialog ("By Key");
            ASSERT_FALSE (openDialogs.empty());
            auto& window = *openDialogs.back();
            // When a component returns false for a key, JUCE offers the key to its parents, which
            // is how it gets from the field to the window.
            EXPECT_FALSE (fieldOf (window).keyPressed (juce::KeyPress (c.keyCode))); // the field lets both through
            pressKey (window, c.keyCode);
            ASSERT_TRUE (pumpUntil ([this, dialog = &window] { return heardFinished (dialog); }));
            ASSERT_TRUE (pumpPosted());
            EXPECT_EQ (presets.getUserPresets().size(), c.presetsAfter) << c.keyCode;
        }

        EXPECT_EQ (changes, 1);
    }

    TEST_F (PresetDialogsTest, ReturnDoesNotSaveABlankName)
    {
        dialogs.showSaveUserPresetDialog ("");
        auto& window = onlyDialog();
        pressKey (window, juce::KeyPress::returnKey);
        // No finish is expected, so there is no event to wait for. Pumping twice gives a wrongly
        // accepted Return, and anything it posts in turn, the chance to show up before the checks.
        ASSERT_TRUE (pumpPosted());
        ASSERT_TRUE (pumpPosted());

        EXPECT_TRUE (finished.empty());
        EXPECT_TRUE (window.isCurrentlyModal());
        EXPECT_TRUE (presets.getUserPresets().empty());
    }

    TEST_F (PresetDialogsTest, CancelSavesNothing)
    {
        presets.applyPreset (3);
        dialogs.showSaveUserPresetDialog();
        press ("Cancel");

        EXPECT_TRUE (presets.getUserPresets().empty());
        EXPECT_EQ (presets.getSelectedPreset(), 3);
        EXPECT_EQ (changes, 0);
        // Cancelling counts as finishing too: the owner hears of it and deletes the dialog
        // although no change was reported.
        EXPECT_EQ (finished.size(), 1u);
        EXPECT_TRUE (openDialogs.empty());
    }

    TEST_F (PresetDialogsTest, AFailedSaveShowsItsSentenceAndKeepsTheSelection)
    {
        // The preset folder's place is taken by a file, so it cannot be created.
        ASSERT_TRUE (scratch.folder.createDirectory().wasOk());
        // The parent folder has to exist first, or this file could not be written.
        ASSERT_TRUE (presets.getUserPresetFolder().replaceWithText ("not a folder"));
        presets.applyPreset (7);

        dialogs.showSaveUserPresetDialog();
        // press returns only after the owner has heard the finish, so a save that fails must still
        // report that its dialog is done.
        press ("Save");

        EXPECT_TRUE (showsFailureBox ("Preset could not be saved", "The My Presets folder could not be created."));
        EXPECT_EQ (presets.getSelectedPreset(), 7);
        EXPECT_EQ (changes, 0);
    }

    //==============================================================================
    // Deleting

    TEST_F (PresetDialogsTest, DeletingTheSelectedFavouriteClearsTheSelectionAndTheFavourite)
    {
        const auto kept = saveUserPreset ("Kept");
        // Saved last and therefore selected, which makes it the selected favourite that this test
        // deletes.
        const auto gone = saveUserPreset ("Gone");
        presets.setFavouriteKey ("U" + kept, true);
        presets.setFavouriteKey ("U" + gone, true);
        presets.setFavourite (4, true);

        dialogs.confirmDeleteUserPreset ("U" + gone);
        EXPECT_EQ (onlyDialog().getProperties()[Keys::ovrexDialogMessage].toString(),
                   "Delete \"Gone\" permanently? This action cannot be undone.");
        press ("Delete");

        EXPECT_FALSE (presets.fileForUserPreset (gone).exists());
        // Favourite keys are "U" with a user preset's id, or "F" with a factory index, so
        // setFavourite (4, true) appears as "F4". The remaining keys keep the order in which they
        // were set.
        EXPECT_EQ (presets.getFavouritePresetKeys(), (std::vector<juce::String> { "U" + kept, "F4" }));
        EXPECT_EQ (presets.getSelectedUserPresetId(), "");
        EXPECT_EQ (presets.getSelectedPreset(), -1);
        EXPECT_EQ (changes, 1);
    }

    TEST_F (PresetDialogsTest, DeletingAnotherPresetKeepsTheSelection)
    {
        const auto other = saveUserPreset ("Other");
        // Saving this one second moves the selection to it, so the preset deleted below is not the
        // selected one.
        const auto selected = saveUserPreset ("Selected");

        dialogs.confirmDeleteUserPreset ("U" + other);
        press ("Delete");

        EXPECT_FALSE (presets.fileForUserPreset (other).exists());
        EXPECT_EQ (presets.getSelectedUserPresetId(), selected);
        // No alert may be left, so a successful deletion shows no failure box.
        EXPECT_EQ (topModalAlert(), nullptr);
    }

    TEST_F (PresetDialogsTest, AFileRemovedMeanwhileCannotBeDeleted)
    {
        const auto id = saveUserPreset ("Vanishing");
        presets.setFavouriteKey ("U" + id, true);

        dialogs.confirmDeleteUserPreset ("U" + id);
        // Removed while the confirmation is open, so the dialog was created for a preset that
        // existed and only the confirmed deletion meets the missing file.
        ASSERT_TRUE (presets.fileForUserPreset (id).deleteFile());
        press ("Delete");

        EXPECT_TRUE (showsFailureBox ("Preset could not be deleted", "The user preset could not be deleted."));
        EXPECT_EQ (presets.getFavouritePresetKeys(), std::vector<juce::String> { "U" + id });
        EXPECT_EQ (presets.getSelectedUserPresetId(), id);
        // A failed deletion still reports one change, unlike a failed save, which reports none.
        // The favourite and the selection are left as they were.
        EXPECT_EQ (changes, 1);
    }

    TEST_F (PresetDialogsTest, ADirectoryOfThePresetsNameIsNotDeleted)
    {
        const auto id = saveUserPreset ("Shadowed");
        const auto file = presets.fileForUserPreset (id);
        ASSERT_TRUE (file.deleteFile());
        // An empty directory now stands at the preset's path. File::deleteFile would remove an
        // empty directory as well, so the check that it survives shows that the deletion
        // distinguishes it from a file.
        ASSERT_TRUE (file.createDirectory().wasOk());

        dialogs.confirmDeleteUserPreset ("U" + id);
        press ("Delete");

        EXPECT_TRUE (file.isDirectory());
        EXPECT_TRUE (showsFailureBox ("Preset could not be deleted", "The user preset could not be deleted."));
    }

    TEST_F (PresetDialogsTest, CancelledDeletionKeepsTheFile)
    {
        const auto id = saveUserPreset ("Stays");
        dialogs.confirmDeleteUserPreset ("U" + id);
        press ("Cancel");

        EXPECT_TRUE (presets.fileForUserPreset (id).existsAsFile());
        EXPECT_EQ (changes, 0);
    }

    TEST_F (PresetDialogsTest, KeysWithoutAUserIdOpenNoDialog)
    {
        // These are a factory key, the user prefix with no id after it, an empty key and an
        // unknown prefix. A dialog is in the list as soon as the call that opens it returns, so an
        // empty list can be checked without pumping.
        for (const auto* key : { "F3", "U", "", "X12" })
            dialogs.confirmDeleteUserPreset (key);

        EXPECT_TRUE (openDialogs.empty());
        EXPECT_EQ (topModalAlert(), nullptr);
    }

    TEST_F (PresetDialogsTest, AnInvalidIdIsConfirmedAndThenReportedAsNotDeleted)
    {
        // The prefix with anything after it is enough to open the dialog. The id matches no listed
        // preset, so the message names none, and it is refused only when the deletion is
        // confirmed.
        dialogs.confirmDeleteUserPreset ("U../x");
        EXPECT_EQ (onlyDialog().getProperties()[Keys::ovrexDialogMessage].toString(),
                   "Delete this preset permanently? This action cannot be undone.");
        press ("Delete");

        EXPECT_TRUE (showsFailureBox ("Preset could not be deleted", "The user preset could not be deleted."));
    }

    //==============================================================================
    // Finishing

    // Nothing polls a dialog: each one tells its owner once, as soon as it
    // has done what was confirmed, and the owner deletes it then.
    TEST_F (PresetDialogsTest, TheOwnerHearsOnceThatEachDialogFinishedAfterWhatItDid)
    {
        const auto id = saveUserPreset ("Two Dialogs");
        dialogs.showSaveUserPresetDialog ("Saved Second");
        dialogs.confirmDeleteUserPreset ("U" + id);
        ASSERT_EQ (openDialogs.size(), 2u);
        // The dialogs are held in the order they were opened. Their addresses are kept because
        // each window will be gone when it is looked for among the finished ones.
        const auto* save = openDialogs[0].get();
        const auto* remove = openDialogs[1].get();

        // Ends the delete dialog with 0, the result that changes nothing; 1 is the result that
        // confirms.
        openDialogs[1]->exitModalState (0);
        ASSERT_TRUE (pumpUntil ([this, remove] { return heardFinished (remove); }));
        EXPECT_EQ (finished, std::vector<const juce::AlertWindow*> { remove });
        EXPECT_EQ (changesWhenFinished, std::vector<int> { 0 });
        ASSERT_EQ (openDialogs.size(), 1u);
        EXPECT_EQ (openDialogs.front().get(), save);

        openDialogs[0]->exitModalState (1);
        // Ending the same dialog twice must not make the owner hear of it twice. Both calls come
        // before any pumping, since the first result leads to the window being deleted.
        openDialogs[0]->exitModalState (1);
        ASSERT_TRUE (pumpUntil ([this, save] { return heardFinished (save); }));
        // These extra pumps give a second, unwanted report time to arrive before the counts are
        // checked.
        ASSERT_TRUE (pumpPosted());
        ASSERT_TRUE (pumpPosted());

        EXPECT_EQ (finished, (std::vector<const juce::AlertWindow*> { remove, save }));
        // The delete dialog was cancelled with no change heard. The save dialog finished with one
        // already counted, so the change is reported first and the finish after it.
        EXPECT_EQ (changesWhenFinished, (std::vector<int> { 0, 1 })) << "the save came first";
        EXPECT_TRUE (openDialogs.empty());
        // One preset comes from the setup and one from the dialog; the cancelled deletion removed
        // neither.
        EXPECT_EQ (presets.getUserPresets().size(), 2u);
        EXPECT_TRUE (presets.fileForUserPreset (id).existsAsFile());
    }

    //==============================================================================
    // Late results

    TEST_F (PresetDialogsTest, AResultAfterTheOwnerClosedDoesNothing)
    {
        const auto id = saveUserPreset ("Survivor");
        dialogs.confirmDeleteUserPreset ("U" + id);
        auto& window = onlyDialog();
        // The window belongs to the list and not to this component, so it outlives the owner and
        // the reference to it stays valid.
        owner.reset();

        window.exitModalState (1);
        // With the owner gone no finish will be recorded, so the test waits for the window to
        // disappear instead.
        ASSERT_TRUE (pumpUntil ([&window] { return ! window.isVisible(); }));
        ASSERT_TRUE (pumpPosted());

        EXPECT_TRUE (presets.fileForUserPreset (id).existsAsFile());
        EXPECT_EQ (changes, 0);
        EXPECT_TRUE (finished.empty()) << "the owner is gone";
        // Nobody was told to delete the dialog, so it is still held here until the fixture's
        // destructor clears the list.
        EXPECT_EQ (openDialogs.size(), 1u);
        EXPECT_EQ (topModalAlert(), nullptr);
    }

    TEST_F (PresetDialogsTest, AResultAfterTheWindowWasDeletedDoesNothing)
    {
        dialogs.showSaveUserPresetDialog ("Never Saved");
        ASSERT_FALSE (openDialogs.empty());
        openDialogs.front()->exitModalState (1);
        // exitModalState only queues the result. Clearing the list before the queue runs deletes
        // the window first, so the confirmed save is delivered when its dialog no longer exists
        // and must do nothing.
        openDialogs.clear();
        ASSERT_TRUE (pumpPosted());

        EXPECT_TRUE (presets.getUserPresets().empty());
        EXPECT_EQ (changes, 0);
        EXPECT_TRUE (finished.empty());
    }
} // namespace
} // namespace ovrex::test

/*
 * Drives a preset combo box and the browser it pops up, then checks the browser's rows and header
 * pixel by pixel. The browser tests share one fixture: a desktop component holds the box, the
 * box's hooks read two lists the test may edit, and handlers write what they were told into a
 * string array. A typical test opens the browser, clicks or edits a list, pumps the message queue
 * and then looks at the array and the rows. The pumping matters, because row clicks reach the
 * handlers through posted calls. The drawing tests need no browser: they paint single components
 * into images and compare colours and cache keys.
 */
#include "controls/FavouritePresetComboBox.h"
#include "controls/PresetBrowserLookAndFeel.h"
#include "controls/PresetPopupContent.h"
#include "core/OvrexAudioProcessor.h"
#include "support/ApplicationActivity.h"
#include "support/Found.h"
#include "support/GuiEvents.h"
#include "support/LookTestSupport.h"

namespace ovrex
{
namespace
{

using Entry = FavouritePresetComboBox::MenuEntry;
using Entries = std::vector<Entry>;

// The key is "F" plus the index. Index 50 is the only one whose last flag is false, which makes it
// the entry whose star cannot be toggled.
Entry factory (int index, bool favourite = false, bool selected = false)
{
    return { "F" + juce::String (index), "Preset " + juce::String (index), favourite, false, selected, index != 50 };
}

// User entries differ from factory ones in the key's "U" prefix and the fourth flag, which gives
// their rows a bin beside the star.
Entry user (const juce::String& id, bool favourite = false)
{
    return { "U" + id, "User " + id, favourite, true, false, true };
}

// Entry 50 comes first and the others follow from 0, so row r holds key F(r - 1) for r of 1 or
// more: factoryList (30) is F50, F0, F1 up to F28. Many tests pick rows by this rule.
Entries factoryList (int count)
{
    Entries list { factory (50) };

    for (int i = 0; i < count - 1; ++i)
        list.push_back (factory (i));

    return list;
}

// Row geometry of a 270 px row (the list scrolls in a 300 px browser).
const juce::Point<float> onName { 60.0f, 27.0f };
// Each point is the middle of its zone: (215 + 253) / 2 = 234, and 27 is half the 54 px row
// height. On a user row the same x hits the bin, because the star there sits 46 px further left.
const juce::Point<float> onStar { 234.0f, 27.0f };     // star zone x 215..253 on factory rows
const juce::Point<float> onUserStar { 188.0f, 27.0f }; // x 169..207 on user rows
const juce::Point<float> onTrash { 234.0f, 27.0f };    // x 215..253

// The box is a child of root, and so is the call-out it opens; the helpers below depend on that.
// Entries may be edited at any time, since the hooks return a fresh copy of the lists on each
// call.
class PresetBrowserTest : public test::GuiTest
{
protected:
    PresetBrowserTest()
    {
        root.setBounds (0, 0, 900, 700);
        root.addToDesktop (0);
        root.setVisible (true);
        root.addAndMakeVisible (*box);
        box->setBounds (50, 20, 250, 30);
        installHooks (*box);
    }

    // Members die in reverse order, so without this the lists and the call log would go before the
    // box whose hooks use them. Destroying the box here also takes down a browser that a test left
    // open.
    ~PresetBrowserTest() override { box.reset(); }

    // Separate from the constructor so that a test can put the hooks back after removing one. The
    // lambdas hold this fixture, so the target must not call them after it is gone.
    void installHooks (FavouritePresetComboBox& target)
    {
        target.menuEntriesProvider = [this] { return mainList; };
        target.userEntriesProvider = [this] { return userList; };
        target.onSelectEntry = [this] (const juce::String& key)
        {
            calls.add ("select " + key);
            // Recorded at the moment of the call, since afterwards the call-out is gone and the
            // order of selecting and closing could no longer be told.
            boxVisibleWhenSelected = findCallOut() != nullptr && findCallOut()->isVisible();
        };
        target.onToggleFavourite = [this] (const juce::String& key) { calls.add ("favourite " + key); };
        target.onDeleteUserPreset = [this] (const juce::String& key) { calls.add ("delete " + key); };
    }

    // Looks at root's direct children only. A call-out opened while the box sits inside an editor
    // is not found here.
    juce::CallOutBox* findCallOut()
    {
        for (auto* child : root.getChildren())
            if (auto* callOut = dynamic_cast<juce::CallOutBox*> (child))
                return callOut;

        return nullptr;
    }

    // Returns the call-out's first child. The reference lasts only as long as the browser, so a
    // test that closes it must not touch the result again. With a browser already open, this hands
    // back that same one.
    PresetPopupContent& openBrowser()
    {
        box->showPopup();
        auto& callOut = test::found (findCallOut(), "the browser's call-out");
        return test::found (dynamic_cast<PresetPopupContent*> (callOut.getChildComponent (0)), "the browser");
    }

    // Also true when no browser was ever opened, so a test for closing has to open one first.
    bool browserClosed() { return findCallOut() == nullptr; }

    // Declared first, so it is in force before root goes on the desktop and until after root is
    // destroyed.
    test::ScopedApplicationActivity active { true };
    juce::Component root;
    // Held by pointer so that a test can destroy the box halfway through, with a browser open or
    // calls pending.
    std::unique_ptr<FavouritePresetComboBox> box = std::make_unique<FavouritePresetComboBox>();
    Entries mainList = factoryList (30);
    Entries userList { user ("a1"), user ("b2", true) };
    juce::StringArray calls;
    bool boxVisibleWhenSelected = false;
};

// The width is the box's own, held to 300..380. The height is 0.64 of the editor's, held to
// 180..420, then cut to what the display leaves.
TEST (PresetBrowserSizing, WidthFollowsTheBoxAndHeightTheEditorAndTheDisplay)
{
    using Box = FavouritePresetComboBox;
    EXPECT_EQ (Box::browserWidthFor (250), 300);
    EXPECT_EQ (Box::browserWidthFor (299), 300);
    EXPECT_EQ (Box::browserWidthFor (300), 300);
    EXPECT_EQ (Box::browserWidthFor (340), 340);
    EXPECT_EQ (Box::browserWidthFor (500), 380);

    struct Case { std::optional<int> editor; std::optional<Box::DisplayUnderBox> display; int height; };
    // Worked through: 250 x 0.64 = 160 is raised to 180, and 1000 x 0.64 = 640 is cut to 420. A
    // display takes 32 px off its own height, so 300 gives 268 and 160 gives 128, but never less
    // than 96: 100 - 32 = 68 becomes 96. That is below 180, so the display's limit is applied
    // after the editor's range.
    const Case cases[] = {
        { 601, std::nullopt, 385 }, // 384.64
        { 1000, std::nullopt, 420 },
        { 250, std::nullopt, 180 },
        { std::nullopt, std::nullopt, 403 }, // 630 x 0.64
        { 601, Box::DisplayUnderBox { 300, 1.0f }, 268 },
        { 601, Box::DisplayUnderBox { 100, 1.0f }, 96 },
        { 601, Box::DisplayUnderBox { 160, 1.0f }, 128 },
        { 601, Box::DisplayUnderBox { 128, 1.0f }, 96 },
        { 601, Box::DisplayUnderBox { 600, 2.0f }, 268 },  // 600 / 2 = 300 logical
        { 601, Box::DisplayUnderBox { 300, 0.25f }, 385 }, // the scale counts as at least 0.5
        { 601, Box::DisplayUnderBox { 1200, 1.0f }, 385 },
    };

    for (const auto& c : cases)
    {
        // A missing editor or display prints as -1, so a failing case can be told from the trace.
        SCOPED_TRACE (juce::String (c.editor.value_or (-1)) + " / " + juce::String (c.display ? c.display->userAreaHeight : -1));
        EXPECT_EQ (Box::browserHeightFor (c.editor, c.display), c.height);
    }
}

// The box is 250 px wide and has no editor around it, so the browser gets the smallest width and
// the height for an assumed 630 px editor.
TEST_F (PresetBrowserTest, OpeningShowsTheBrowserInAStyledModalBoxBesideTheComboBox)
{
    auto& content = openBrowser();
    auto* callOut = findCallOut();

    EXPECT_EQ (content.getWidth(), 300);
    EXPECT_EQ (content.getHeight(), 403); // no editor; the 1200 px display does not cap it
    EXPECT_EQ (callOut->getLocalBounds(), content.getBounds()) << "no border";
    EXPECT_EQ (&callOut->getLookAndFeel(), &presetBrowserLookAndFeel());
    EXPECT_EQ (&content.getLookAndFeel(), &presetBrowserLookAndFeel());
    EXPECT_TRUE (callOut->isCurrentlyModal());
    EXPECT_FALSE (content.isShowingUserPresets());
    EXPECT_EQ ((int) content.getRows().size(), 30);

    // One browser at a time.
    box->showPopup();
    // Counts all call-outs, because findCallOut() stops at the first and would not notice a
    // second.
    int callOuts = 0;
    for (auto* child : root.getChildren())
        callOuts += dynamic_cast<juce::CallOutBox*> (child) != nullptr ? 1 : 0;
    EXPECT_EQ (callOuts, 1);
}

// The numbers follow the sizing rules: a 500 px box gives the widest browser, 380, and the 601 px
// editor gives 385.
TEST_F (PresetBrowserTest, InsideAnEditorTheBrowserTakesItsHeightFromTheEditorAndLivesInIt)
{
    struct Editor : juce::AudioProcessorEditor
    {
        explicit Editor (juce::AudioProcessor& p) : juce::AudioProcessorEditor (p) {}
    };

    // Declared before the editor so that it outlives it; an editor refers to its processor until
    // it is destroyed.
    OvrexAudioProcessor processor;
    auto editor = std::make_unique<Editor> (processor);
    root.addAndMakeVisible (*editor);
    editor->setBounds (0, 60, 930, 601);
    // Adding the box to the editor takes it away from root, which is why the call-out is looked
    // for among the editor's children below.
    editor->addAndMakeVisible (*box);
    box->setBounds (300, 10, 500, 30);

    box->showPopup();
    juce::CallOutBox* callOut = nullptr;
    for (auto* child : editor->getChildren())
        if (auto* c = dynamic_cast<juce::CallOutBox*> (child))
            callOut = c;

    ASSERT_NE (callOut, nullptr);
    EXPECT_EQ (callOut->getWidth(), 380);
    EXPECT_EQ (callOut->getHeight(), 385);
    // The box starts at y 10 and is 30 px high, so 40 is its lower edge.
    EXPECT_GE (callOut->getY(), 40) << "below the box, with no arrow";

    // The open call-out must go together with the box. If it stayed, the editor would still have
    // one child.
    box.reset();
    EXPECT_EQ (editor->getNumChildComponents(), 0);
}

TEST_F (PresetBrowserTest, WithoutTheProvidersOrTheSelectHandlerTheStockMenuShows)
{
    box->onSelectEntry = nullptr;
    box->showPopup();
    EXPECT_TRUE (browserClosed());
    // The stock menu is modal and closes through the message queue, so it is dismissed and pumped
    // out before the second half starts.
    juce::PopupMenu::dismissAllActiveMenus();
    ASSERT_TRUE (test::pumpPosted());

    // With every hook back in place, the disabled state is the only reason left for the browser
    // not to open.
    installHooks (*box);
    box->setEnabled (false);
    box->showPopup();
    EXPECT_TRUE (browserClosed());
}

// Uses a browser without a box or call-out, sized 300 x 385 by hand, so the expected rectangles
// depend on the layout code alone.
TEST_F (PresetBrowserTest, LayoutPlacesTheHeaderTheListAndTheRows)
{
    PresetPopupContent content (
        [this] { return mainList; }, [this] { return userList; }, 300, {}, {}, {}, 385);
    content.setSize (300, 385);

    EXPECT_EQ (content.getHeader().getBounds(), juce::Rectangle<int> (10, 10, 280, 42));
    // A 10 px margin runs round everything: 300 - 20 = 280 wide, and below the 42 px header 385 -
    // 52 - 10 = 323 high.
    EXPECT_EQ (content.getViewport().getBounds(), juce::Rectangle<int> (10, 52, 280, 323));
    ASSERT_EQ ((int) content.getRows().size(), 30);

    // Thirty rows need 30 x 54 = 1620 px, more than the 323 visible, so the list scrolls and each
    // row gives up 10 of the 280 px.
    for (size_t i = 0; i < content.getRows().size(); ++i)
        EXPECT_EQ (content.getRows()[i]->getBounds(), juce::Rectangle<int> (0, 54 * (int) i, 270, 54)) << i;

    EXPECT_FALSE (content.getEmptyLabel().isVisible());
    EXPECT_EQ (content.getRows()[3]->getKey(), "F2");

    int w = 0, h = 0;
    content.getIdealSize (w, h);
    EXPECT_EQ (juce::Point<int> (w, h), juce::Point<int> (300, 385));
    // The ideal width is the browser's 300, not the 270 the row was laid out with.
    content.getRows()[0]->getIdealSize (w, h);
    EXPECT_EQ (juce::Point<int> (w, h), juce::Point<int> (300, 54));

    // Two user rows fit without scrolling: the full width.
    test::click (content.getHeader(), { 40.0f, 20.0f });
    EXPECT_TRUE (content.isShowingUserPresets());
    EXPECT_TRUE (content.getHeader().showingUserPresets);
    ASSERT_EQ ((int) content.getRows().size(), 2);
    EXPECT_EQ (content.getRows()[1]->getBounds(), juce::Rectangle<int> (0, 54, 280, 54));

    // An empty "My presets" view: only the inset label.
    userList.clear();
    // The content holds its own copy of the entries, so the cleared list shows only after a
    // refresh. Passing false rebuilds the rows only if something changed.
    content.refreshEntriesFromProviders (false);
    EXPECT_TRUE (content.getRows().empty());
    EXPECT_TRUE (content.getEmptyLabel().isVisible());
    EXPECT_EQ (content.getEmptyLabel().getText(), "No saved presets");
    // The label is inset by 24 px on each side and is as high as one row.
    EXPECT_EQ (content.getEmptyLabel().getBounds(), juce::Rectangle<int> (24, 0, 280 - 48, 54));

    // The main view's empty label would span the whole width.
    mainList.clear();
    test::click (content.getHeader(), { 40.0f, 20.0f });
    content.refreshEntriesFromProviders (false);
    EXPECT_EQ (content.getEmptyLabel().getBounds(), juce::Rectangle<int> (0, 0, 280, 54));
    EXPECT_TRUE (content.getEmptyLabel().isVisible());

    // A browser too narrow for the inset keeps a 1 px label.
    test::click (content.getHeader(), { 40.0f, 20.0f });
    content.setSize (69, 385);
    EXPECT_EQ (content.getEmptyLabel().getWidth(), 1);
}

// The star's state changes in the row at once, while the owner hears of it later through a posted
// call. The two checks before the pump hold those steps apart.
TEST_F (PresetBrowserTest, AStarClickFlipsAtOnceAndReportsWhileTheBrowserStaysOpen)
{
    auto& content = openBrowser();
    auto& row = *content.getRows()[1]; // F0

    test::click (row, onStar);
    EXPECT_TRUE (row.isFavourite()) << "flipped before the handler runs";
    EXPECT_TRUE (calls.isEmpty()) << "handlers run from posted calls";

    ASSERT_TRUE (test::pumpPosted());
    EXPECT_EQ (calls, juce::StringArray ("favourite F0"));
    ASSERT_FALSE (browserClosed());
    EXPECT_TRUE (findCallOut()->isVisible());

    // Clean's star cannot be toggled.
    auto& clean = *content.getRows()[0];
    test::click (clean, onStar);
    ASSERT_TRUE (test::pumpPosted());
    EXPECT_FALSE (clean.isFavourite());
    EXPECT_EQ (calls.size(), 1);
}

// The handlers here only log, so the "deleted" preset stays in the list and the same row can be
// clicked again.
TEST_F (PresetBrowserTest, ANameClickSelectsBeforeTheBoxClosesAndTheBinDeletesWithTheBrowserOpen)
{
    auto& content = openBrowser();

    test::click (content.getHeader(), { 40.0f, 20.0f });
    ASSERT_TRUE (content.isShowingUserPresets());
    auto& userRow = *content.getRows()[0];
    test::click (userRow, onTrash);
    test::click (userRow, onUserStar);
    ASSERT_TRUE (test::pumpPosted());
    // The calls arrive in the order of the clicks. Row 0 is Ua1, and each zone reports through its
    // own handler.
    EXPECT_EQ (calls, juce::StringArray ({ "delete Ua1", "favourite Ua1" }));
    EXPECT_FALSE (browserClosed());

    test::click (*content.getRows()[1], onName);
    // Closing takes a varying number of messages, so this waits for the result instead of pumping
    // once.
    ASSERT_TRUE (test::pumpUntil ([this] { return browserClosed(); }));
    EXPECT_EQ (calls[2], "select Ub2");
    EXPECT_TRUE (boxVisibleWhenSelected);
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
    // The box must also forget its popup. If it still thought one was open, the reopening below
    // would show nothing.
    EXPECT_FALSE (box->isPopupActive());

    // The box opens again afterwards, at the main list's top.
    auto& reopened = openBrowser();
    // Reopening builds a new browser, so neither the view nor the scroll position of the last one
    // carries over.
    EXPECT_FALSE (reopened.isShowingUserPresets());
    EXPECT_EQ (reopened.getViewport().getViewPositionY(), 0);
}

// Press and release are sent by hand, because the click helper would give a release without a
// drag.
TEST_F (PresetBrowserTest, APressDraggedBeforeReleaseDoesNothing)
{
    auto& content = openBrowser();
    auto& row = *content.getRows()[1];

    for (const auto& at : { onName, onStar })
    {
        row.mouseDown (test::mouseEvent (row, { at }));
        // The release says that the mouse was dragged and had been pressed 8 px further left. For
        // the star that is x 226, still inside 215..253, so it is the drag and not a change of
        // zone that cancels the click.
        row.mouseUp (test::mouseEvent (row, { at, {}, 1, true, at.translated (-8.0f, 0.0f) }));
    }

    auto& header = content.getHeader();
    // The header follows the same rule: a dragged release must not switch the view.
    header.mouseUp (test::mouseEvent (header, { { 40.0f, 20.0f }, {}, 1, true, { 20.0f, 20.0f } }));

    ASSERT_TRUE (test::pumpPosted());
    EXPECT_TRUE (calls.isEmpty());
    EXPECT_FALSE (row.isFavourite());
    EXPECT_FALSE (content.isShowingUserPresets());
    EXPECT_FALSE (browserClosed());
}

TEST_F (PresetBrowserTest, AClickOnTheComboBoxWhileOpenClosesTheBrowserWithoutReopeningIt)
{
    openBrowser();

    // The framework's box ignores clicks in its first 200 ms.
    const auto opened = juce::Time::getMillisecondCounter();
    // Waits 250 ms to be clear of that period with some room. Clicking sooner would leave the
    // browser open and fail the test for the wrong reason.
    ASSERT_TRUE (test::pumpUntil ([opened] { return juce::Time::getMillisecondCounter() - opened > 250; }));
    // Sent through the window and not straight to the box, so that the modal call-out gets to see
    // the click first.
    test::clickThroughWindow (*box, { 20.0f, 15.0f });

    ASSERT_TRUE (test::pumpUntil ([this] { return browserClosed(); }));
    // A reopening could itself be posted, so a single check right after the closing could miss it.
    // The queue is emptied and the state checked again.
    ASSERT_TRUE (test::pumpPosted()); // whatever the click set going
    EXPECT_TRUE (browserClosed()) << "the dismissing click is consumed";
    EXPECT_TRUE (calls.isEmpty());
}

// Apart from the edits to the list, nothing here calls for a refresh: the open browser reads its
// lists again by itself, and the test waits for each result. The row at the top of the view serves
// as the anchor and is found again by its preset, not by its index.
TEST_F (PresetBrowserTest, ARefreshWithChangedListsKeepsTheTopRowWhereItWas)
{
    int listsRead = 0;
    box->menuEntriesProvider = [this, &listsRead] { ++listsRead; return mainList; };
    auto& content = openBrowser();
    auto& viewport = content.getViewport();
    viewport.setViewPosition (0, 54 * 5 + 20); // F4's row, 20 px scrolled past its top
    // The address stands for the row's identity: the same pointer means the rows were kept,
    // another means they were rebuilt.
    const auto* firstRow = content.getRows()[0].get();

    // Unchanged lists, read again twice by the open browser, leave every row as it was.
    const auto readWhenOpened = listsRead;
    // Two more reads are awaited, so at least one whole refresh has been finished by the time the
    // pointer is compared.
    ASSERT_TRUE (test::pumpUntil ([&] { return listsRead >= readWhenOpened + 2; })) << "the browser never read its lists again";
    EXPECT_EQ (content.getRows()[0].get(), firstRow);

    // Two entries go in after F50, so F4 moves from row 5 to row 7 and the view from 5 x 54 + 20 =
    // 290 to 7 x 54 + 20 = 398.
    mainList.insert (mainList.begin() + 1, { factory (90, true), factory (91, true) });
    ASSERT_TRUE (test::pumpUntil ([&] { return content.getRows()[1]->getKey() == "F90"; }));
    EXPECT_EQ ((int) content.getRows().size(), 32);
    EXPECT_EQ (viewport.getViewPositionY(), 54 * 7 + 20);
    EXPECT_FALSE (content.isShowingUserPresets()) << "a refresh never changes the view";

    // A changed flag is a change too.
    const auto* rebuiltFirstRow = content.getRows()[0].get();
    // Entry 8 is F5, just below the anchor. Neither keys nor order change, so only a comparison of
    // the flags can notice it.
    mainList[8].selected = true;
    ASSERT_TRUE (test::pumpUntil ([&] { return content.getRows()[0].get() != rebuiltFirstRow; }));
    EXPECT_EQ (viewport.getViewPositionY(), 54 * 7 + 20);

    // When the anchor's preset is gone, the pixel offset stays, limited to the range.
    const auto before = viewport.getViewPositionY();
    // Entry 7 is F4, the anchor itself. The 31 rows left are 1674 px high, so offset 398 is still
    // in range and stays.
    mainList.erase (mainList.begin() + 7);
    ASSERT_TRUE (test::pumpUntil ([&] { return (int) content.getRows().size() == 31; }));
    EXPECT_EQ (viewport.getViewPositionY(), before);

    // Three rows take 162 px and fit into the view, so 0 is the only offset left.
    mainList.resize (3);
    ASSERT_TRUE (test::pumpUntil ([&] { return (int) content.getRows().size() == 3; }));
    EXPECT_EQ (viewport.getViewPositionY(), 0);
}

// When the combined provider is set it replaces the two single ones entirely, which is why their
// shared counter must end at 0.
TEST_F (PresetBrowserTest, AnOwnerThatGivesBothListsAtOnceIsAskedOncePerRefreshInsteadOfTwice)
{
    int bothAtOnce = 0, oneByOne = 0;
    box->menuEntriesProvider = [&] { ++oneByOne; return mainList; };
    box->userEntriesProvider = [&] { ++oneByOne; return userList; };
    box->menuListsProvider = [&]
    {
        ++bothAtOnce;
        return FavouritePresetComboBox::MenuLists { mainList, userList };
    };

    auto& content = openBrowser();
    EXPECT_EQ (bothAtOnce, 1);
    EXPECT_EQ ((int) content.getRows().size(), 30);

    const auto* firstRow = content.getRows()[0].get();
    content.refreshEntriesFromProviders (false);
    // Nothing is pumped between the opening and this check, so the browser's own refreshes add
    // nothing and the count is exact.
    EXPECT_EQ (bothAtOnce, 2);
    EXPECT_EQ (content.getRows()[0].get(), firstRow) << "nothing changed";

    // The main view is showing while the user list grows. The refresh must take in the hidden list
    // too, or the switch below would show two rows.
    userList.push_back (user ("c3"));
    content.refreshEntriesFromProviders (false);
    test::click (content.getHeader(), { 40.0f, 20.0f });
    ASSERT_TRUE (content.isShowingUserPresets());
    EXPECT_EQ ((int) content.getRows().size(), 3);
    EXPECT_EQ (content.getRows()[2]->getKey(), "Uc3");

    EXPECT_EQ (oneByOne, 0);
}

TEST_F (PresetBrowserTest, SwitchingViewsStartsTheOtherViewAtItsTop)
{
    // With the fixture's two this makes 22 user rows, 1188 px, so that the offset of 200 set below
    // can really be reached.
    for (int i = 0; i < 20; ++i)
        userList.push_back (user (juce::String (i) + "f"));

    auto& content = openBrowser();
    content.getViewport().setViewPosition (0, 300);
    test::click (content.getHeader(), { 40.0f, 20.0f });
    EXPECT_EQ (content.getViewport().getViewPositionY(), 0);
    content.getViewport().setViewPosition (0, 200);
    test::click (content.getHeader(), { 40.0f, 20.0f });
    EXPECT_EQ (content.getViewport().getViewPositionY(), 0);
    EXPECT_FALSE (content.isShowingUserPresets());
}

TEST_F (PresetBrowserTest, AWheelOverTheBrowserNeverReachesWhatIsBehindIt)
{
    // Stands in for whatever lies under the browser. JUCE hands an unused wheel move on to the
    // parent, so each one that leaks out is counted here.
    struct WheelRecorder : juce::Component
    {
        void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override { ++wheels; }
        int wheels = 0;
    };

    // Declared before the content, so the child is destroyed first and takes itself out of a
    // parent that still exists.
    WheelRecorder behind;
    behind.setBounds (0, 0, 300, 385);
    PresetPopupContent content ([this] { return mainList; }, [this] { return userList; }, 300, {}, {}, {}, 385);
    behind.addAndMakeVisible (content);
    content.setBounds (0, 0, 300, 385);
    auto& viewport = content.getViewport();

    // At the top, a wheel up scrolls nothing and goes nowhere.
    test::wheel (*content.getRows()[0], { 60.0f, 20.0f }, 1.0f);
    EXPECT_EQ (viewport.getViewPositionY(), 0);

    // A wheel down over a row, over the header and over the margin scrolls the list.
    test::wheel (*content.getRows()[0], { 60.0f, 20.0f }, -1.0f);
    // Each offset is kept and the next must be greater, so the test does not depend on how far one
    // wheel step scrolls.
    const auto afterRow = viewport.getViewPositionY();
    EXPECT_GT (afterRow, 0);
    test::wheel (content.getHeader(), { 60.0f, 20.0f }, -1.0f);
    EXPECT_GT (viewport.getViewPositionY(), afterRow);
    const auto afterHeader = viewport.getViewPositionY();
    // x 4 lies in the 10 px margin left of the viewport, where no row and no header would take the
    // wheel.
    test::wheel (content, { 4.0f, 200.0f }, -1.0f);
    EXPECT_GT (viewport.getViewPositionY(), afterHeader);

    // At the end, nothing moves and nothing passes on.
    viewport.setViewPosition (0, 100000);
    // The viewport limits the huge offset to its end, here 1620 - 323 = 1297. Reading it back
    // spares the test that sum.
    const auto end = viewport.getViewPositionY();
    test::wheel (*content.getRows().back(), { 60.0f, 20.0f }, -1.0f);
    test::wheel (content.getHeader(), { 60.0f, 20.0f }, -1.0f);
    EXPECT_EQ (viewport.getViewPositionY(), end);
    EXPECT_EQ (behind.wheels, 0);
}

// The two halves set the limit: losing the row must not lose its report, while losing the combo
// box must silence every pending call.
TEST_F (PresetBrowserTest, PostedCallsRunSafelyAfterTheRowOrTheWholeBrowserIsGone)
{
    // The row goes: its star's call still reports the key.
    {
        auto& content = openBrowser();
        test::click (*content.getRows()[2], onStar); // F1
        mainList.erase (mainList.begin() + 2);
        // Forced, so the clicked row is destroyed while its call is still in the queue. The report
        // can then only come from a key kept apart from the row.
        content.refreshEntriesFromProviders (true);
        ASSERT_TRUE (test::pumpPosted());
        EXPECT_EQ (calls, juce::StringArray ("favourite F1"));
    }

    // The whole browser and its box go with the combo box while a name's
    // call, the box's dismissal and both modal callbacks are pending. The
    // handlers belong to the box's owner, which is taken to be gone too.
    calls.clear();
    // The browser from the first half is still open, so this returns it again. F1 has been erased,
    // which is why row 2 is now F2.
    auto& content = openBrowser();
    test::click (*content.getRows()[1], onName); // F0
    test::click (*content.getRows()[2], onStar); // F2
    findCallOut()->dismiss();
    // Nothing has been pumped since the clicks, so the name's call, the star's call and the
    // dismissal are all still waiting when the box goes.
    box.reset();

    EXPECT_TRUE (browserClosed());
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
    ASSERT_TRUE (test::pumpPosted());
    // Pumped a second time to catch anything the first round may have posted.
    ASSERT_TRUE (test::pumpPosted());
    EXPECT_TRUE (calls.isEmpty());
}

TEST_F (PresetBrowserTest, AClosedBrowserGoesWhenItsBoxLeavesTheModalState)
{
    auto& content = openBrowser();
    // A SafePointer turns null when its component is deleted, so it can tell a destroyed browser
    // from one merely taken off the screen.
    juce::Component::SafePointer<PresetPopupContent> watched (&content);

    findCallOut()->dismiss();
    ASSERT_TRUE (test::pumpUntil ([this] { return browserClosed(); }));
    EXPECT_EQ (watched, nullptr);
    EXPECT_FALSE (box->isPopupActive());
}

// Unlike a dismissal, closeBrowser() does its work before it returns, so the checks follow without
// any pumping.
TEST_F (PresetBrowserTest, ItsOwnerCanCloseTheBrowserAtOnce)
{
    auto& content = openBrowser();
    juce::Component::SafePointer<PresetPopupContent> watched (&content);

    box->closeBrowser();
    EXPECT_TRUE (browserClosed());
    EXPECT_EQ (watched, nullptr);
    EXPECT_EQ (juce::Component::getNumCurrentlyModalComponents(), 0);

    // Closing again, or with none open, changes nothing; the box opens anew.
    box->closeBrowser();
    openBrowser();
    EXPECT_FALSE (browserClosed());
}

// An owner that tells the lists' revision: the open browser reads the lists
// only when it moved, so that a refresh costs next to nothing while nothing
// changed, however long the lists are.
TEST_F (PresetBrowserTest, WithARevisionTheListsAreReadOnlyWhenItMoved)
{
    int listReads = 0;
    juce::uint64 revision = 1;
    box->menuListsProvider = [&]
    {
        ++listReads;
        return FavouritePresetComboBox::MenuLists { mainList, userList };
    };
    // The revision only decides whether the lists are read. Whether the rows are rebuilt still
    // depends on comparing what was read, as the middle step shows.
    box->menuListsRevision = [&] { return revision; };

    auto& content = openBrowser();
    EXPECT_EQ (listReads, 1);
    const auto* firstRow = content.getRows()[0].get();

    // Changed lists under the same revision are not even read.
    mainList.pop_back();

    // Five refreshes and no second read: the row count stays at 30 although the list already has
    // 29 entries.
    for (int i = 0; i < 5; ++i)
        content.refreshEntriesFromProviders (false);

    EXPECT_EQ (listReads, 1);
    EXPECT_EQ (content.getRows().size(), 30u);

    // A new revision with the same lists: read, rows kept.
    mainList = factoryList (30);
    ++revision;
    content.refreshEntriesFromProviders (false);
    EXPECT_EQ (listReads, 2);
    EXPECT_EQ (content.getRows()[0].get(), firstRow);

    // A new revision with other lists: read and rebuilt.
    mainList.pop_back();
    ++revision;
    content.refreshEntriesFromProviders (false);
    EXPECT_EQ (listReads, 3);
    EXPECT_EQ (content.getRows().size(), 29u);

    // A forced refresh reads whatever the revision.
    content.refreshEntriesFromProviders (true);
    EXPECT_EQ (listReads, 4);
}

// Checks the child order of the container, because rows are removed by position and a shifted
// index would take out the label or leave an old row behind.
TEST_F (PresetBrowserTest, ALongListIsRebuiltWithEachRowInItsPlaceOnce)
{
    // Rows leave the container by their place; the container then holds the
    // empty label and exactly the new rows, in order.
    auto& content = openBrowser();
    test::click (content.getHeader(), { 40.0f, 20.0f });
    ASSERT_TRUE (content.isShowingUserPresets());

    userList.clear();

    for (int i = 0; i < 2000; ++i)
        userList.push_back (user (juce::String (i)));

    content.refreshEntriesFromProviders (false);

    auto* container = content.getViewport().getViewedComponent();
    ASSERT_EQ (content.getRows().size(), 2000u);
    // 2000 rows and the label. The two rows shown before must be gone, or the count would be
    // higher.
    ASSERT_EQ (container->getNumChildComponents(), 2001);
    EXPECT_EQ (container->getChildComponent (0), &content.getEmptyLabel());

    // Steps of 333 sample seven rows, from 0 to 1998. The i + 1 skips the label at index 0.
    for (int i = 0; i < 2000; i += 333)
        EXPECT_EQ (container->getChildComponent (i + 1), content.getRows()[(size_t) i].get()) << i;

    EXPECT_EQ (content.getRows()[1999]->getBounds(),
               juce::Rectangle<int> (0, 1999 * 54, content.getRows()[0]->getWidth(), 54));

    userList.resize (5);
    content.refreshEntriesFromProviders (false);
    EXPECT_EQ (container->getNumChildComponents(), 6);
}

//==============================================================================
// Drawing.

class PresetRowDrawingTest : public test::GuiTest
{
protected:
    // Calls paint() directly, so no window is needed and child components are not drawn. White
    // lies behind whatever the row leaves open.
    static juce::Image paintRow (PresetMenuRow& row)
    {
        return test::render (row.getWidth(), row.getHeight(), juce::Colours::white, [&] (juce::Graphics& g) { row.paint (g); });
    }

    // The handlers are null, so these rows may be hovered and painted but are not for clicking.
    // The size is that of a row in a scrolling list.
    static std::unique_ptr<PresetMenuRow> makeRow (const Entry& entry)
    {
        auto row = std::make_unique<PresetMenuRow> (entry, 300, nullptr, nullptr, nullptr);
        row->setSize (270, 54);
        return row;
    }

    // The darkest pixel of an area, by the sum of its channels.
    static juce::Colour darkest (const juce::Image& image, juce::Rectangle<int> area)
    {
        // Starts from white, so an empty area gives white. Among equally dark pixels the first one
        // found is kept.
        auto result = juce::Colours::white;

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto c = image.getPixelAt (x, y);
                if (c.getRed() + c.getGreen() + c.getBlue() < result.getRed() + result.getGreen() + result.getBlue())
                    result = c;
            }

        return result;
    }

    const juce::Colour paper { 0xfff7f4ef };
    const juce::Colour card { 0xffeee9e1 };
    const juce::Colour accent { 0xffed7540 };
};

TEST_F (PresetRowDrawingTest, StarsShowTheirStateAndOnlyFavouritableOnesTakeTheHoverTint)
{
    auto favourite = makeRow (factory (3, true));
    auto clean = makeRow (factory (50));
    auto plain = makeRow (factory (4));
    const juce::Rectangle<int> starBox (215, 10, 38, 34);

    // The sampled point is the star's centre: accent there means filled, paper means that only the
    // outline is drawn.
    EXPECT_TRUE (test::pixelNear (paintRow (*favourite), 234, 27, accent, 2));

    const auto cleanImage = paintRow (*clean);
    EXPECT_TRUE (test::pixelNear (cleanImage, 234, 27, paper, 2)) << "stroked, not filled";
    // The outline is thin and its edges are blended, so the darkest pixel is compared with the ink
    // laid over paper at about half opacity. An ordinary star below uses 0xf5, about 96 percent.
    EXPECT_LT (test::channelDistance (darkest (cleanImage, starBox), test::over (paper, juce::Colour (0x80171817))), 24);

    const auto plainImage = paintRow (*plain);
    EXPECT_LT (test::channelDistance (darkest (plainImage, starBox), test::over (paper, juce::Colour (0xf5171817))), 40);

    // Hovering the star zone tints only a favouritable star's box.
    const juce::Point<float> onFrame { 219.0f, 27.0f };
    for (auto* row : { clean.get(), plain.get() })
        row->mouseMove (test::mouseEvent (*row, { { 234.0f, 27.0f }, {} }));

    EXPECT_EQ (plain->getHoverZone(), PresetMenuRow::HoverZone::star);
    EXPECT_TRUE (test::pixelNear (paintRow (*clean), (int) onFrame.x, (int) onFrame.y, paper, 2));
    // Six percent of accent moves paper by about 8 levels in green and 10 in blue, well beyond the
    // tolerance of 2, so a missing tint would show.
    EXPECT_TRUE (test::pixelNear (paintRow (*plain), (int) onFrame.x, (int) onFrame.y, paper.interpolatedWith (accent, 0.06f), 2));
}

TEST_F (PresetRowDrawingTest, TheBinShowsOnUserRowsAndTintsWhileHovered)
{
    auto row = makeRow (user ("c3"));
    const auto idle = paintRow (*row);
    EXPECT_TRUE (test::pixelNear (idle, 219, 27, paper, 2));
    EXPECT_LT (test::channelDistance (darkest (idle, { 215, 10, 38, 34 }), test::over (paper, juce::Colour (0xf5171817))), 40);

    row->mouseMove (test::mouseEvent (*row, { { 234.0f, 27.0f }, {} }));
    // The same x counts as the star on a factory row. On a user row it has to report the bin.
    EXPECT_EQ (row->getHoverZone(), PresetMenuRow::HoverZone::trash);
    EXPECT_TRUE (test::pixelNear (paintRow (*row), 219, 27, paper.interpolatedWith (accent, 0.06f), 2));
    EXPECT_TRUE (row->getRenderCache().getKeys().contains ("preset-trash:1"));

    // Leaving the row must clear the zone, or the bin would keep its tint with the mouse
    // elsewhere.
    row->mouseExit (test::mouseEvent (*row, { { 300.0f, 27.0f }, {} }));
    EXPECT_EQ (row->getHoverZone(), PresetMenuRow::HoverZone::none);
}

TEST_F (PresetRowDrawingTest, NamesAreClippedBeforeTheStarOrTheBin)
{
    // textEnd is 10 px before the first icon box: 169 - 10 = 159 on user rows and 215 - 10 = 205
    // on factory rows.
    struct Case { Entry entry; int textEnd; };
    auto longUser = user ("d4");
    longUser.name = juce::String::repeatedString ("W", 60);
    auto longFactory = factory (7);
    longFactory.name = longUser.name;

    for (const auto& c : { Case { longUser, 159 }, Case { longFactory, 205 } })
    {
        SCOPED_TRACE (c.textEnd);
        auto row = makeRow (c.entry);
        const auto image = paintRow (*row);

        // Tells whether any pixel in the columns from fromX up to, but not including, toX differs
        // from the plain card, over the middle rows 12 to 41.
        auto inkIn = [&] (int fromX, int toX)
        {
            for (int x = fromX; x < toX; ++x)
                for (int y = 12; y < 42; ++y)
                    if (test::channelDistance (image.getPixelAt (x, y), card) > 8)
                        return true;
            return false;
        };

        EXPECT_FALSE (inkIn (17, 24));
        EXPECT_TRUE (inkIn (24, 60));
        // The last 30 px must hold ink, so a name cut far too early fails as well as one that runs
        // on. The 9 px after the end stop just short of the icon box.
        EXPECT_TRUE (inkIn (c.textEnd - 30, c.textEnd));
        EXPECT_FALSE (inkIn (c.textEnd, c.textEnd + 9));
    }
}

TEST_F (PresetRowDrawingTest, TheCardLightensUnderTheMouseAndItsKeySaysSo)
{
    // isMouseOver() needs a component that is really on screen, so this row gets a desktop window
    // while the other drawing tests do without.
    juce::Component window;
    window.setBounds (0, 0, 400, 200);
    window.addToDesktop (0);
    window.setVisible (true);

    auto row = makeRow (factory (5, false, true));
    window.addAndMakeVisible (*row);
    row->setTopLeftPosition (20, 20);

    test::hover (*row, { 60.0f, 27.0f });
    ASSERT_TRUE (row->isMouseOver());
    // Thirty percent towards paper is only 3 to 4 levels per channel, just outside the tolerance
    // of 2. A looser tolerance could not tell the two states apart.
    EXPECT_TRUE (test::pixelNear (paintRow (*row), 60, 8, card.interpolatedWith (paper, 0.3f), 2));
    EXPECT_TRUE (row->getRenderCache().getKeys().contains ("preset-card:neutral:1:1"));

    test::hover (window, { 300.0f, 150.0f });
    ASSERT_FALSE (row->isMouseOver());
    EXPECT_TRUE (test::pixelNear (paintRow (*row), 60, 8, card, 2));
    // Only the first number of the card's key follows the mouse. Without it in the key, the image
    // cached while hovered would be drawn again after the mouse left.
    EXPECT_TRUE (row->getRenderCache().getKeys().contains ("preset-card:neutral:0:1"));
    EXPECT_TRUE (row->getRenderCache().getKeys().contains ("preset-star:neutral-frame:0:1:0"));
}

TEST_F (PresetRowDrawingTest, TheHeaderChevronPointsRightInTheMainViewAndLeftInMyPresets)
{
    PinnedPresetHeader header;
    header.setSize (280, 42);
    const auto ink = juce::Colour (0xff171817);

    // x0 = 256, cy = 18: the tip lies 2.5 px right (main) or left (My presets) of x0.
    const auto right = test::render (280, 42, juce::Colours::white, [&] (juce::Graphics& g) { header.paint (g); });
    header.showingUserPresets = true;
    const auto left = test::render (280, 42, juce::Colours::white, [&] (juce::Graphics& g) { header.paint (g); });

    // The tips fall at 258.5 and 253.5, so in pixels 258 and 253. Each image needs ink in one of
    // them and bare white in the other; the wide limit allows for the blended edge of a thin line.
    EXPECT_LT (test::channelDistance (right.getPixelAt (258, 18), ink), 110);
    EXPECT_TRUE (test::pixelNear (right, 253, 18, juce::Colours::white, 2));
    EXPECT_LT (test::channelDistance (left.getPixelAt (253, 18), ink), 110);
    EXPECT_TRUE (test::pixelNear (left, 258, 18, juce::Colours::white, 2));
}

TEST_F (PresetRowDrawingTest, TheWindowIsARoundedPaperCard)
{
    PresetPopupContent content ([] { return Entries {}; }, [] { return Entries {}; }, 300, {}, {}, {}, 385);
    content.setSize (300, 385);
    // Rendered on a transparent ground, so that alpha alone shows where the window's shape ends.
    // The lists are empty, and the children are not painted.
    const auto image = test::render (300, 385, juce::Colours::transparentBlack, [&] (juce::Graphics& g) { content.paint (g); });

    EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0) << "rounded corner";
    EXPECT_EQ (image.getPixelAt (150, 200).getAlpha(), 255);
    EXPECT_LT (test::channelDistance (image.getPixelAt (150, 200), juce::Colour (0xfff4f0e8)), 60) << "paper under the texture";
    EXPECT_TRUE (content.getRenderCache().getKeys().contains ("preset-popup:worn-window-scuffs-v2"));
}

} // namespace
} // namespace ovrex

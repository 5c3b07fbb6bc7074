#include "controls/FavouritePresetComboBox.h"
#include "controls/PresetPopupContent.h"
#include "support/ApplicationActivity.h"
#include "support/GuiEvents.h"
#include "support/LookTestSupport.h"

namespace ovrex
{
namespace
{

using Entry = FavouritePresetComboBox::MenuEntry;
using Entries = std::vector<Entry>;

Entries userRows (int count)
{
    Entries list;

    for (int i = 0; i < count; ++i)
        list.push_back ({ "U" + juce::String (i), "User " + juce::String (i), false, true, false, true });

    return list;
}

// An owner that tells the lists' revision: the open browser reads the lists
// only when it moved, so that a refresh costs next to nothing while nothing
// changed, however long the lists are.
class PresetBrowserRevisionTest : public test::GuiTest
{
protected:
    PresetBrowserRevisionTest()
    {
        root.setBounds (0, 0, 900, 700);
        root.addToDesktop (0);
        root.setVisible (true);
        root.addAndMakeVisible (box);
        box.setBounds (50, 20, 250, 30);
        box.menuEntriesProvider = [] { return Entries {}; };
        box.userEntriesProvider = [] { return Entries {}; };
        box.menuListsProvider = [this]
        {
            ++listReads;
            return FavouritePresetComboBox::MenuLists { mainList, userList };
        };
        box.menuListsRevision = [this] { return revision; };
        box.onSelectEntry = [] (const juce::String&) {};
    }

    ~PresetBrowserRevisionTest() override { box.closeBrowser(); }

    PresetPopupContent* openBrowser()
    {
        box.showPopup();

        for (auto* child : root.getChildren())
            if (auto* callOut = dynamic_cast<juce::CallOutBox*> (child))
                return dynamic_cast<PresetPopupContent*> (callOut->getChildComponent (0));

        return nullptr;
    }

    test::ScopedApplicationActivity active { true };
    juce::Component root;
    FavouritePresetComboBox box;
    Entries mainList = userRows (3);
    Entries userList = userRows (40);
    juce::uint64 revision = 1;
    int listReads = 0;
};

TEST_F (PresetBrowserRevisionTest, TheListsAreReadOnlyWhenTheirRevisionMoved)
{
    auto* browser = openBrowser();
    ASSERT_NE (browser, nullptr);
    auto& content = *browser;
    EXPECT_EQ (listReads, 1);
    const auto* firstRow = content.getRows()[0].get();

    // Changed lists under the same revision are not even read.
    mainList.pop_back();

    for (int i = 0; i < 5; ++i)
        content.refreshEntriesFromProviders (false);

    EXPECT_EQ (listReads, 1);
    EXPECT_EQ (content.getRows().size(), 3u);

    // A new revision with the same lists: read, rows kept.
    mainList = userRows (3);
    ++revision;
    content.refreshEntriesFromProviders (false);
    EXPECT_EQ (listReads, 2);
    EXPECT_EQ (content.getRows()[0].get(), firstRow);

    // A new revision with other lists: read and rebuilt.
    mainList.pop_back();
    ++revision;
    content.refreshEntriesFromProviders (false);
    EXPECT_EQ (listReads, 3);
    EXPECT_EQ (content.getRows().size(), 2u);

    // A forced refresh reads whatever the revision.
    content.refreshEntriesFromProviders (true);
    EXPECT_EQ (listReads, 4);
}

TEST_F (PresetBrowserRevisionTest, ALongListIsRebuiltWithEachRowInItsPlaceOnce)
{
    // Rows leave the container by their place; the container then holds the
    // empty label and exactly the new rows, in order.
    auto* browser = openBrowser();
    ASSERT_NE (browser, nullptr);
    auto& content = *browser;
    test::click (content.getHeader(), { 40.0f, 20.0f });
    ASSERT_TRUE (content.isShowingUserPresets());

    userList = userRows (2000);
    ++revision;
    content.refreshEntriesFromProviders (false);

    auto* container = content.getViewport().getViewedComponent();
    ASSERT_EQ (content.getRows().size(), 2000u);
    ASSERT_EQ (container->getNumChildComponents(), 2001);
    EXPECT_EQ (container->getChildComponent (0), &content.getEmptyLabel());

    for (int i = 0; i < 2000; i += 333)
        EXPECT_EQ (container->getChildComponent (i + 1), content.getRows()[(size_t) i].get()) << i;

    EXPECT_EQ (content.getRows()[1999]->getBounds(), juce::Rectangle<int> (0, 1999 * 54, content.getRows()[0]->getWidth(), 54));

    userList.resize (5);
    ++revision;
    content.refreshEntriesFromProviders (false);
    EXPECT_EQ (container->getNumChildComponents(), 6);
}

} // namespace
} // namespace ovrex

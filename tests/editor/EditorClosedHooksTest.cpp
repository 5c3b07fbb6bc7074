#include "EditorTestFixture.h"

#include "support/GuiEvents.h"

// The editor lends hooks to its controls, and some of them run from posted
// calls (the preset browser's rows post their handlers, a pick can arrive
// after a click). A hook that runs after the window has closed does nothing.

namespace ovrex::test
{
namespace
{
    TEST_F (EditorTest, HooksThatRunAfterTheWindowClosedDoNothing)
    {
        open();
        auto u = ui();

        // Copies of the hooks, as a posted call holds them.
        auto onChange = u.presetBox().onChange;
        auto onSelect = u.presetBox().onSelectEntry;
        auto onFavourite = u.presetBox().onToggleFavourite;
        auto onDelete = u.presetBox().onDeleteUserPreset;
        auto mainEntries = u.presetBox().menuEntriesProvider;
        auto nextPage = u.nextPageButton().onClick;
        auto pageChooser = u.pageLabel().onClick;
        auto dotted = u.dottedButton().onClick;
        auto follow = u.gateKnob().followSettingsButton.onClick;
        auto gear = u.filterKnob().advancedButton.onClick;
        auto showSuggestions = u.gateKnob().showSuggestions;
        juce::Component anchor;

        editor->showEffectPageSelector();
        auto pick = u.suggestionPopup().onPick;
        ASSERT_TRUE (pick != nullptr);

        u.presetBox().setSelectedItemIndex (20, juce::dontSendNotification);
        juce::MessageManager::callAsync ([=, &anchor]
                                         {
                                             onChange();
                                             onSelect ("F3");
                                             onFavourite ("F3");
                                             onDelete ("U0");
                                             EXPECT_TRUE (mainEntries().empty());
                                             nextPage();
                                             pageChooser();
                                             dotted();
                                             follow();
                                             gear();
                                             showSuggestions (anchor, { 1.0, 2.0 }, "%", [] (double) {});
                                             pick (3.0);
                                         });
        editor.reset();
        ASSERT_TRUE (pumpPosted());

        EXPECT_EQ (processor->presetManager.getSelectedPreset(), -1) << "nothing applied";
        EXPECT_EQ (static_cast<int> (root()["effectPage"]), 0);
        EXPECT_EQ (static_cast<int> (plain ("mode")), 0);
    }

    TEST_F (EditorTest, HooksOfAnOpenWindowReachIt)
    {
        open();
        auto u = ui();
        auto nextPage = u.nextPageButton().onClick;
        juce::MessageManager::callAsync ([nextPage] { nextPage(); });
        ASSERT_TRUE (pumpPosted());
        EXPECT_EQ (u.effectPage(), 1);
    }
} // namespace
} // namespace ovrex::test

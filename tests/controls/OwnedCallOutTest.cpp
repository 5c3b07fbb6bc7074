#include "controls/OwnedCallOut.h"
#include "support/ApplicationActivity.h"
#include "support/GuiEvents.h"
#include "support/LookTestSupport.h"

namespace ovrex
{
namespace
{

// Content that reports its own deletion.
struct Content : juce::Component
{
    explicit Content (bool& deletedFlag) : deleted (deletedFlag) { setSize (120, 80); }
    ~Content() override { deleted = true; }
    bool& deleted;
};

class OwnedCallOutTest : public test::GuiTest
{
protected:
    OwnedCallOutTest() { parent.setBounds (0, 0, 600, 400); }

    std::unique_ptr<OwnedCallOut> open()
    {
        // The box takes the keyboard focus, which it can only on screen.
        parent.setVisible (true);
        parent.addToDesktop (0);
        return std::make_unique<OwnedCallOut> (std::make_unique<Content> (contentDeleted), juce::Rectangle<int> (20, 20, 60, 20),
                                               parent);
    }

    juce::Component parent;
    bool contentDeleted = false;
};

TEST_F (OwnedCallOutTest, AnOpenBoxIsAVisibleModalChildOfTheParent)
{
    test::ScopedApplicationActivity active (true);
    auto holder = open();

    EXPECT_EQ (holder->callOutBox.getParentComponent(), &parent);
    EXPECT_TRUE (holder->callOutBox.isVisible());
    EXPECT_TRUE (holder->callOutBox.isCurrentlyModal());
    EXPECT_EQ (holder->callOutBox.getNumChildComponents(), 1);
}

TEST_F (OwnedCallOutTest, TheBoxClosesSoonAfterTheApplicationIsNoLongerActive)
{
    test::ScopedApplicationActivity inactive (false);
    auto holder = open();

    // By one tick of a timer of the box's interval, started after the box's
    // own, the box has looked once; its dismissal is posted.
    ASSERT_TRUE (test::pumpTimerTicks (OwnedCallOut::activityCheckIntervalMs, 1));
    ASSERT_TRUE (test::pumpPosted());
    EXPECT_FALSE (holder->callOutBox.isVisible());
    EXPECT_FALSE (holder->callOutBox.isCurrentlyModal());
    EXPECT_FALSE (contentDeleted) << "the owner deletes the content";

    // The timer goes on posting to the closed box, which changes nothing.
    const auto askedWhenClosed = inactive.timesAsked();
    ASSERT_TRUE (test::pumpUntil ([&] { return inactive.timesAsked() >= askedWhenClosed + 2; }))
        << "the box's check stopped asking";
    ASSERT_TRUE (test::pumpPosted()); // the dismissals those checks posted
    EXPECT_FALSE (holder->callOutBox.isVisible());
    EXPECT_FALSE (holder->callOutBox.isCurrentlyModal());
}

TEST_F (OwnedCallOutTest, AnActiveApplicationKeepsTheBoxOpen)
{
    test::ScopedApplicationActivity active (true);
    auto holder = open();

    ASSERT_TRUE (test::pumpUntil ([&] { return active.timesAsked() >= 5; })) << "the box's check never asked";
    ASSERT_TRUE (test::pumpPosted());
    EXPECT_TRUE (holder->callOutBox.isVisible());
    EXPECT_TRUE (holder->callOutBox.isCurrentlyModal());
}

TEST_F (OwnedCallOutTest, ADismissedBoxIsHiddenWhileTheHolderKeepsTheContent)
{
    test::ScopedApplicationActivity active (true);
    auto holder = open();

    holder->callOutBox.dismiss();
    ASSERT_TRUE (test::pumpUntil ([&] { return ! holder->callOutBox.isVisible(); }));
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
    EXPECT_FALSE (contentDeleted);

    holder.reset();
    EXPECT_TRUE (contentDeleted);
}

TEST_F (OwnedCallOutTest, DeletingTheHolderWhileOpenLeavesNoModalStateAndALateCallbackIsHarmless)
{
    test::ScopedApplicationActivity active (true);
    auto holder = open();

    // A dismissal already on its way when the holder goes.
    holder->callOutBox.dismiss();
    holder.reset();

    EXPECT_TRUE (contentDeleted);
    EXPECT_EQ (parent.getNumChildComponents(), 0);
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);

    // The box's modal callback and the posted dismissal arrive afterwards.
    ASSERT_TRUE (test::pumpPosted());
    ASSERT_TRUE (test::pumpPosted());
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
}

TEST_F (OwnedCallOutTest, DeletingTheHolderAfterTheParentLeftTheScreenDropsTheFocus)
{
    test::ScopedApplicationActivity active (true);
    auto holder = open();

    // Content that takes the focus, once the X server has mapped the window.
    auto& box = holder->callOutBox;
    box.getChildComponent (0)->setWantsKeyboardFocus (true);
    ASSERT_TRUE (test::pumpUntil ([&box] { box.grabKeyboardFocus(); return box.hasKeyboardFocus (true); }, 10000));

    // As a host may close its window: off screen first, deleted after.
    parent.removeFromDesktop();
    holder.reset();

    EXPECT_EQ (juce::Component::getCurrentlyFocusedComponent(), nullptr);
    EXPECT_EQ (parent.getNumChildComponents(), 0);
}

TEST_F (OwnedCallOutTest, TheDefaultActivityCheckIsTheFrameworks)
{
    EXPECT_EQ (OwnedCallOut::isApplicationActive(), juce::Process::isForegroundProcess());

    {
        test::ScopedApplicationActivity active (! juce::Process::isForegroundProcess());
        EXPECT_NE (OwnedCallOut::isApplicationActive(), juce::Process::isForegroundProcess());
    }

    EXPECT_EQ (OwnedCallOut::isApplicationActive(), juce::Process::isForegroundProcess());
}

} // namespace
} // namespace ovrex

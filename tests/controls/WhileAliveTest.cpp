#include "controls/WhileAlive.h"
#include "support/GuiEvents.h"
#include "support/LookTestSupport.h"

#include <functional>
#include <memory>
#include <vector>

// The weak guard of callbacks that may outlive their target: while the
// target exists the action gets it and the arguments and its result comes
// back; once the target is deleted the callable does nothing, also when it
// was posted before and runs after.

namespace ovrex
{
namespace
{

class WhileAliveTest : public test::GuiTest
{
protected:
    struct Target : juce::Component
    {
        std::vector<juce::String> heard;
    };

    std::unique_ptr<Target> target = std::make_unique<Target>();
    int calls = 0;

    // Records the key it is given on the target and answers with its length.
    std::function<int (const juce::String&)> keyHandler()
    {
        return whileAlive (*target, [this] (Target& t, const juce::String& key)
                           {
                               ++calls;
                               t.heard.push_back (key);
                               return key.length();
                           });
    }
};

TEST_F (WhileAliveTest, ReachesTheTargetWithTheArgumentsWhileItExists)
{
    const auto handler = keyHandler();
    EXPECT_EQ (handler ("F12"), 3);
    EXPECT_EQ (handler ("U"), 1);
    EXPECT_EQ (target->heard, (std::vector<juce::String> { "F12", "U" }));
    EXPECT_EQ (calls, 2);
}

TEST_F (WhileAliveTest, DoesNothingOnceTheTargetIsDeletedAndAnswersADefault)
{
    const auto handler = keyHandler();
    auto copy = handler; // as a popup or a posted call keeps it
    target.reset();

    EXPECT_EQ (handler ("F12"), 0);
    EXPECT_EQ (copy ("F12"), 0);
    EXPECT_EQ (calls, 0);

    // An action without a result, as a button's click hook.
    auto alive = std::make_unique<Target>();
    const std::function<void()> click = whileAlive (*alive, [this] (Target&) { ++calls; });
    alive.reset();
    click();
    EXPECT_EQ (calls, 0);
}

TEST_F (WhileAliveTest, APostedCallThatRunsAfterItsTargetWentDoesNothing)
{
    const auto handler = keyHandler();
    juce::MessageManager::callAsync ([handler] { handler ("before"); });
    ASSERT_TRUE (test::pumpPosted());
    EXPECT_EQ (calls, 1);

    juce::MessageManager::callAsync ([handler] { handler ("after"); });
    target.reset();
    ASSERT_TRUE (test::pumpPosted());
    EXPECT_EQ (calls, 1);
}

} // namespace
} // namespace ovrex

#include "support/GuiEvents.h"
#include "support/LookTestSupport.h"

#include <memory>
#include <vector>

// The message-loop waits every window test relies on (tests/support). They
// live in this suite because its tests are the first to wait with them. A
// wait that reported success when its time ran out would let every later
// "nothing happened" check pass on a wait that never ended, so each wait is
// checked both ways: it ends with false after its time when what it waits
// for never comes, and with true when a posted call or a timer brings it.

namespace ovrex::test
{
namespace
{
    using Clock = juce::uint32;

    // How long the failing waits are given. A wait must end no earlier than
    // that, and well before the generous bound, which only catches a wait
    // that never ends (a loaded machine may delay it a lot, never that much).
    constexpr int shortTimeoutMs = 200;
    constexpr Clock neverLongerThanMs = 50 * shortTimeoutMs;

    Clock now() { return juce::Time::getMillisecondCounter(); }

    struct CountingTimer : juce::Timer
    {
        int fired = 0;
        void timerCallback() override { ++fired; }
    };

    class GuiEventsTest : public GuiTest
    {
    };

    //==============================================================================
    TEST_F (GuiEventsTest, PumpUntilGivesFalseAfterItsTimeoutWhenTheConditionNeverHoldsAndRunsPostedCallsMeanwhile)
    {
        auto ran = std::make_shared<bool> (false);
        juce::MessageManager::callAsync ([ran] { *ran = true; });

        const auto start = now();
        EXPECT_FALSE (pumpUntil ([] { return false; }, shortTimeoutMs));
        const auto took = now() - start;

        EXPECT_GE (took, static_cast<Clock> (shortTimeoutMs));
        EXPECT_LT (took, neverLongerThanMs);
        EXPECT_TRUE (*ran) << "a failing wait still runs the posted calls";
    }

    TEST_F (GuiEventsTest, PumpUntilGivesTrueOnceAPostedCallOrATimerMakesTheConditionHold)
    {
        auto posted = std::make_shared<bool> (false);
        juce::MessageManager::callAsync ([posted] { *posted = true; });
        EXPECT_TRUE (pumpUntil ([posted] { return *posted; }));

        auto timed = std::make_shared<bool> (false);
        juce::Timer::callAfterDelay (30, [timed] { *timed = true; });
        EXPECT_TRUE (pumpUntil ([timed] { return *timed; }));
    }

    TEST_F (GuiEventsTest, PumpPostedSucceedsOnlyOnceEveryCallPostedBeforeItRan)
    {
        auto order = std::make_shared<std::vector<int>>();

        for (int i = 0; i < 3; ++i)
            juce::MessageManager::callAsync ([order, i] { order->push_back (i); });

        EXPECT_TRUE (pumpPosted());
        EXPECT_EQ (*order, (std::vector<int> { 0, 1, 2 }));
    }

    TEST_F (GuiEventsTest, PumpPostedFailsWhenItsTimeRunsOutBeforeThePostedCallsRan)
    {
        // No time at all: the call it posts cannot have run.
        const auto result = pumpPosted (0);
        EXPECT_FALSE (result);
        EXPECT_NE (std::string (result.message()).find ("posted so far did not all run"), std::string::npos)
            << result.message();

        EXPECT_TRUE (pumpPosted()) << "the call it left posted runs later";
    }

    TEST_F (GuiEventsTest, PumpTimerTicksFailsAfterItsTimeoutWhenTheTicksNeverCome)
    {
        // A timer of a minute cannot tick within the short timeout.
        const auto start = now();
        const auto result = pumpTimerTicks (60000, 1, shortTimeoutMs);
        const auto took = now() - start;

        EXPECT_FALSE (result);
        EXPECT_NE (std::string (result.message()).find ("fired 0 of 1 times"), std::string::npos) << result.message();
        EXPECT_GE (took, static_cast<Clock> (shortTimeoutMs));
        EXPECT_LT (took, neverLongerThanMs);
    }

    TEST_F (GuiEventsTest, PumpTimerTicksSucceedsOnceItsTimerTickedAndFasterTimersTickedToo)
    {
        CountingTimer faster;
        faster.startTimer (10);

        EXPECT_TRUE (pumpTimerTicks (30, 2));
        EXPECT_GE (faster.fired, 1) << "a timer with a shorter interval, already running, has fired by then";
    }
} // namespace
} // namespace ovrex::test

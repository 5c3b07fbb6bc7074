#include "support/QuietXErrors.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>

namespace
{
    // In the debug configuration a failed jassert only logs (through here,
    // see CMakeLists.txt) and goes on: it fails the running test instead,
    // or the whole run when no test is running (set-up, or JUCE's leak
    // checks at exit).
    class FailingAssertionLogger : public juce::Logger
    {
        void logMessage (const juce::String& message) override
        {
            std::cerr << message << std::endl;

            if (! message.startsWith ("JUCE Assertion failure"))
                return;

            if (testing::UnitTest::GetInstance()->current_test_info() != nullptr)
                ADD_FAILURE() << message;
            else
                std::_Exit (EXIT_FAILURE);
        }
    };
} // namespace

int main (int argc, char** argv)
{
    ovrex::test::installQuietXErrorHandler();

    // Never deleted: the leak checks at exit log through it.
    juce::Logger::setCurrentLogger (new FailingAssertionLogger());

    testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}

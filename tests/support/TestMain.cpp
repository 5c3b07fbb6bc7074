#include "support/QuietXErrors.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

namespace
{
    // In the debug configuration a failed jassert only logs (through here,
    // see CMakeLists.txt) and goes on: it fails the running test instead,
    // or the whole run when no test is running (set-up, or JUCE's leak
    // checks at exit).
    // JUCE-internal ones listed with their reasons pass.
    class FailingAssertionLogger : public juce::Logger
    {
    public:
        FailingAssertionLogger()
        {
            juce::StringArray lines;
            lines.addLines (juce::File (OVREX_JUCE_ASSERTIONS_LET_PASS).loadFileAsString());

            for (const auto& line : lines)
                if (line.isNotEmpty() && ! line.startsWith ("#"))
                    letPass.push_back (prefix + line.trim());
        }

    private:
        static constexpr const char* prefix = "JUCE Assertion failure in ";
        std::vector<juce::String> letPass; // not a StringArray: JUCE would count the never-deleted one as a leak

        void logMessage (const juce::String& message) override
        {
            std::cerr << message << std::endl;

            if (! message.startsWith (prefix) || std::find (letPass.begin(), letPass.end(), message) != letPass.end())
                return;

            if (testing::UnitTest::GetInstance()->current_test_info() != nullptr)
                ADD_FAILURE() << message;
            else
                std::_Exit (EXIT_FAILURE);
        }
    };

    // ctest allocates each test an X server of the pool scripts/displays.sh
    // starts ("id:<display number>,slots:1"): no other test's window can
    // take this one's keyboard focus or pointer there. Without an
    // allocation the test runs on DISPLAY.
    void moveOntoAllocatedDisplay()
    {
        const auto* allocation = std::getenv ("CTEST_RESOURCE_GROUP_0_DISPLAY");

        if (allocation == nullptr)
            return;

        const std::string text (allocation), prefix ("id:");

        if (text.compare (0, prefix.size(), prefix) == 0)
            setenv ("DISPLAY", (":" + text.substr (prefix.size(), text.find (',') - prefix.size())).c_str(), 1);
    }
} // namespace

int main (int argc, char** argv)
{
    moveOntoAllocatedDisplay();
    ovrex::test::installQuietXErrorHandler();

    // Never deleted: the leak checks at exit log through it.
    juce::Logger::setCurrentLogger (new FailingAssertionLogger());

    testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}

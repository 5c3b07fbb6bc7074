#include "editor/WindowTextReport.h"
#include "support/GuiEvents.h"
#include "support/LookTestSupport.h"
#include "support/ScopedEnvironment.h"

// The report of what the app's windows show, which the test of the running
// app reads: made only for an absolute path in the environment, one line
// per component of every desktop window, and the file rewritten whole when
// what the windows show changes.

namespace ovrex::test
{
namespace
{
    // A window on the desktop: a label with a tab in its text, a button with
    // a component ID, an empty combo box and a hidden child without name.
    struct ReportedWindow
    {
        juce::Component window { "Reported" };
        juce::Label label { "caption", "A\tB" };
        juce::TextButton button { "Go" };
        juce::ComboBox box;
        juce::Component hidden;

        ReportedWindow()
        {
            button.setComponentID ("goButton");
            box.setTextWhenNothingSelected ("PICK ONE");

            for (auto* child : { static_cast<juce::Component*> (&label), static_cast<juce::Component*> (&button),
                                 static_cast<juce::Component*> (&box) })
                window.addAndMakeVisible (child);

            window.addChildComponent (hidden);
            label.setBounds (10, 20, 100, 30);
            button.setBounds (120, 20, 60, 30);
            box.setBounds (10, 60, 170, 30);
            window.setBounds (40, 50, 200, 100);
            window.addToDesktop (0);
            window.setVisible (true);
        }

        ~ReportedWindow() { window.removeFromDesktop(); }

        // The report's lines about this window.
        static juce::StringArray linesOf (const juce::String& report)
        {
            juce::StringArray lines;
            for (const auto& line : juce::StringArray::fromLines (report))
                if (line.startsWith ("Reported"))
                    lines.add (line);
            return lines;
        }
    };

    using WindowTextReportTest = GuiTest;

    TEST_F (WindowTextReportTest, IsMadeOnlyForAnAbsolutePathInTheEnvironment)
    {
        for (const auto& [value, made] : { std::pair { "", false }, std::pair { "relative/report.txt", false },
                                           std::pair { "/tmp/report.txt", true } })
        {
            const ScopedEnvironmentVariable variable (WindowTextReport::environmentVariable, value);
            EXPECT_EQ (WindowTextReport::fromEnvironment() != nullptr, made) << value;
        }
    }

    TEST_F (WindowTextReportTest, DescribesEveryComponentOfEveryWindowWithItsPathScreenBoundsAndText)
    {
        ReportedWindow shown;
        const auto lines = ReportedWindow::linesOf (WindowTextReport::describeDesktop());

        const juce::StringArray expected {
            "Reported\t1\t40 50 200 100\t",
            "Reported/caption\t1\t50 70 100 30\tA B",
            "Reported/goButton\t1\t160 70 60 30\tGo",
            "Reported/ComboBox\t1\t50 110 170 30\tPICK ONE",
            "Reported/ComboBox/Label\t1\t51 111 140 28\t",
            "Reported/Component\t0\t40 50 0 0\t",
        };
        EXPECT_EQ (lines.joinIntoString ("\n"), expected.joinIntoString ("\n"));
    }

    TEST_F (WindowTextReportTest, RewritesTheFileWhenWhatTheWindowsShowChanges)
    {
        const juce::TemporaryFile file ("report.txt");
        ReportedWindow shown;
        const WindowTextReport report (file.getFile());

        const auto says = [&file] (const juce::String& text)
        { return ReportedWindow::linesOf (file.getFile().loadFileAsString()).contains ("Reported/goButton\t1\t160 70 60 30\t" + text); };

        ASSERT_TRUE (pumpUntil ([&] { return says ("Go"); }));
        shown.button.setButtonText ("Stop");
        EXPECT_TRUE (pumpUntil ([&] { return says ("Stop"); }));
        EXPECT_FALSE (file.getFile().loadFileAsString().containsChar ('\r'));
    }
} // namespace
} // namespace ovrex::test

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <optional>

namespace ovrex
{

// What every window of the app shows, as text, for a test that drives the
// running app with real input and cannot look inside it otherwise. Only
// made when the environment variable OVREX_WINDOW_REPORT names a file: then
// the file is rewritten (through a temporary file, so a reader never sees
// half of it) whenever what it would say changes, looked at every 100 ms.
//
// One line per component of every window on the desktop, depth first:
//   path <tab> showing (0 or 1) <tab> screen bounds "x y w h" <tab> text
// The path names the component and its ancestors from its window down,
// joined by "/", each by its component ID, else its name, else its class.
// The text is that of labels, buttons, combo boxes and text editors, else
// the component's title (a window's, a preset row's name).
class WindowTextReport : private juce::Timer
{
public:
    static constexpr const char* environmentVariable = "OVREX_WINDOW_REPORT";
    static constexpr int checkIntervalMs = 100;

    // A report into the file the environment names; none when it names none.
    static std::unique_ptr<WindowTextReport> fromEnvironment();

    explicit WindowTextReport (juce::File file);
    ~WindowTextReport() override;

    // The report of every window on the desktop now.
    static juce::String describeDesktop();

    // The demangled class of a component, and the text it shows (labels,
    // buttons, combo boxes and text editors only; an empty combo box shows
    // its text for nothing selected).
    static juce::String classNameOf (const juce::Component& component);
    static std::optional<juce::String> textOf (juce::Component& component);

private:
    void timerCallback() override;

    juce::File file;
    juce::String written;

    JUCE_DECLARE_NON_COPYABLE (WindowTextReport)
};

} // namespace ovrex

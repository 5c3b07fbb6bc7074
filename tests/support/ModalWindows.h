#pragma once

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace ovrex::test
{

// The message box the program shows last: its title, its sentence, its icon.
struct MessageBoxSeen
{
    juce::String title;
    juce::String sentence;
    juce::MessageBoxIconType icon = juce::MessageBoxIconType::NoIcon;
    juce::StringArray buttons;
};

// The topmost modal alert window, or null.
juce::AlertWindow* topModalAlert();

// What the topmost modal alert window shows (all empty when there is none).
// sentence is the text under the title as the window tells it to a screen reader.
MessageBoxSeen topMessageBox();

// Whether the topmost modal alert window is a failure message box: the
// warning icon, this title and sentence, and one button "OK".
::testing::AssertionResult showsFailureBox (const juce::String& title, const juce::String& sentence);

// Dismisses every modal window (result 0) and runs the message loop until
// their callbacks have run and the windows that delete themselves are gone.
void dismissModalWindows();

} // namespace ovrex::test

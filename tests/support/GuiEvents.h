#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <functional>

namespace ovrex::test
{

// Synthesised input for headless component tests: events are built as the
// framework builds them and handed to the component's handlers directly.
struct Click
{
    juce::Point<float> position;
    juce::ModifierKeys modifiers = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    int numberOfClicks = 1;
    bool dragged = false;
    juce::Point<float> downPosition = position;
};

// A mouse event at a position in the component's own coordinates.
juce::MouseEvent mouseEvent (juce::Component& component, const Click& click);

// Press and release at one place, as a plain click does.
void click (juce::Component& component, juce::Point<float> position,
            juce::ModifierKeys modifiers = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier));

// A wheel turn of the given notches (0.25 of deltaY each, as JUCE's Linux peer sends).
void wheel (juce::Component& component, juce::Point<float> position, float deltaY);

// Moves the real pointer over a point of a component on the desktop and lets
// the framework deliver the move, so that enter, exit and isMouseOver behave
// as under a real mouse.
void hover (juce::Component& component, juce::Point<float> position);

// A press and release delivered through the window of a component on the
// desktop, so that modal state and the framework's routing apply.
void clickThroughWindow (juce::Component& component, juce::Point<float> position);

// Runs the message loop until the condition holds or the time runs out;
// returns whether it held. Posted calls and timers run inside. The time is
// only a bound on a wait that would never end: a loaded machine can hold
// the message loop back for seconds.
[[nodiscard]] bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = 20000);

// The waits below fail when their time runs out, saying what they waited
// for: a caller asserts them, so that a wait that never ended cannot pass a
// later "nothing happened" check.

// Runs the message loop until every message posted so far has been handled.
[[nodiscard]] ::testing::AssertionResult pumpPosted (int timeoutMs = 20000);

// Runs the message loop until a timer of this interval, started now, has
// fired this many times. Timers fire in the order they fall due, so every
// timer already running with an interval no longer than this one has fired
// by then too.
[[nodiscard]] ::testing::AssertionResult pumpTimerTicks (int intervalMs, int ticks, int timeoutMs = 60000);

} // namespace ovrex::test

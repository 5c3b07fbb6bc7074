/*
 * Feeds synthetic mouse input to components and runs the message loop while tests wait for its
 * effects. Input takes one of two routes: straight into a component's handlers, or through its
 * window peer, where the framework does the routing. The waits all rest on one polling loop, which
 * returns as soon as its condition holds.
 */
#include "support/GuiEvents.h"

namespace ovrex::test
{

namespace
{
juce::MouseEvent eventAt (juce::Component& component, const Click& click, juce::Time now)
{
    return { juce::Desktop::getInstance().getMainMouseSource(),
             click.position,
             click.modifiers,
             juce::MouseInputSource::defaultPressure,
             juce::MouseInputSource::defaultOrientation,
             juce::MouseInputSource::defaultRotation,
             juce::MouseInputSource::defaultTiltX,
             juce::MouseInputSource::defaultTiltY,
             &component,
             &component,
             now,
             click.downPosition,
             now,
             click.numberOfClicks,
             click.dragged };
}
} // namespace

juce::MouseEvent mouseEvent (juce::Component& component, const Click& click)
{
    return eventAt (component, click, juce::Time::getCurrentTime());
}

void click (juce::Component& component, juce::Point<float> position, juce::ModifierKeys modifiers)
{
    const Click c { position, modifiers };
    // Each half gets a newly built event, and the handlers run before this returns, though
    // anything they post still needs the message loop.
    component.mouseDown (mouseEvent (component, c));
    component.mouseUp (mouseEvent (component, c));
}

void wheel (juce::Component& component, juce::Point<float> position, float deltaY)
{
    juce::MouseWheelDetails details {};
    details.deltaY = deltaY;

    // A slider ignores a second wheel event with the same time stamp (the
    // framework's guard against duplicates), so each notch gets its own.
    static juce::Time lastWheelTime;
    // Takes the later of the clock and one millisecond past the previous notch: if the last stamp
    // was 1000 and the clock still reads 1000, this notch gets 1001. The static keeps the stamps
    // rising across components and tests.
    const auto time = juce::jmax (juce::Time::getCurrentTime(), lastWheelTime + juce::RelativeTime::milliseconds (1));
    lastWheelTime = time;
    component.mouseWheelMove (eventAt (component, { position, juce::ModifierKeys() }, time), details);
}

namespace
{
    void windowEvent (juce::Component& component, juce::Point<float> position, juce::ModifierKeys modifiers)
    {
        auto* peer = component.getPeer();
        jassert (peer != nullptr); // the component must be on the desktop

        const auto screen = component.localPointToGlobal (position);
        // The pointer itself is moved as well, so that code asking the desktop for the mouse
        // position agrees with the event that follows.
        juce::Desktop::setMousePosition (screen.roundToInt());
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, peer->globalToLocal (screen), modifiers,
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                juce::Time::currentTimeMillis());
    }
} // namespace

void hover (juce::Component& component, juce::Point<float> position)
{
    windowEvent (component, position, juce::ModifierKeys());
}

void clickThroughWindow (juce::Component& component, juce::Point<float> position)
{
    // The peer receives button states, not clicks: the left button held is the press, and the same
    // place with no button held is the release.
    windowEvent (component, position, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier));
    windowEvent (component, position, juce::ModifierKeys());
}

bool pumpUntil (const std::function<bool()>& condition, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (timeoutMs);

    while (! condition())
    {
        // The condition is tested before the clock, so one that already holds succeeds even with a
        // timeout of zero.
        if (juce::Time::getMillisecondCounter() >= end)
            return false;

        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    return true;
}

::testing::AssertionResult pumpPosted (int timeoutMs)
{
    // A marker posted now runs after everything posted before it.
    auto done = std::make_shared<bool> (false);
    // The flag is shared with the callback, so a marker that runs after this wait has timed out
    // still writes to live memory.
    juce::MessageManager::callAsync ([done] { *done = true; });

    if (pumpUntil ([done] { return *done; }, timeoutMs))
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << "the calls posted so far did not all run within " << timeoutMs << " ms";
}

::testing::AssertionResult pumpTimerTicks (int intervalMs, int ticks, int timeoutMs)
{
    // The timer lives on the stack and stops in its base destructor, so it cannot fire after the
    // wait returns, whether it succeeded or not.
    struct Counter : juce::Timer
    {
        int fired = 0;
        void timerCallback() override { ++fired; }
    } counter;

    counter.startTimer (intervalMs);

    if (pumpUntil ([&] { return counter.fired >= ticks; }, timeoutMs))
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << "a " << intervalMs << " ms timer fired " << counter.fired << " of " << ticks
                                         << " times within " << timeoutMs << " ms";
}

} // namespace ovrex::test

/*
 * Simulates a left click by sending three mouse events to the window's peer: a move without
 * buttons, a press and a release.
 */
#include "support/PeerMouse.h"

#include <gtest/gtest.h>

namespace ovrex::test
{

void peerClick (juce::Component& component, juce::Point<int> position)
{
    auto* peer = component.getPeer();

    if (peer == nullptr)
    {
        ADD_FAILURE() << "peerClick: the component is not on the desktop";
        return;
    }

    // Each click a second after the last, so that no two count as a double click.
    static juce::int64 lastTime = 0;
    // With the last click at 5000 and the clock at 5200, this one gets 6000.
    lastTime = std::max (juce::Time::currentTimeMillis(), lastTime + 1000);

    // The peer expects coordinates relative to its own top-level component.
    const auto at = peer->getComponent().getLocalPoint (&component, position.toFloat());
    const auto send = [&] (juce::ModifierKeys mods, juce::int64 time) {
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, mods,
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                time);
    };

    // Arriving without a button first puts the pointer over the target before the press.
    send (juce::ModifierKeys(), lastTime);
    send (juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), lastTime + 1);
    send (juce::ModifierKeys(), lastTime + 2);
}

} // namespace ovrex::test

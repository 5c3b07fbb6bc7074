#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace ovrex::test
{

// A press and release at a point of a component (its own coordinates),
// delivered through its window's peer as the windowing system delivers
// them: the framework itself finds the component under the point, so hit
// tests, modal state and mouse listeners take part. The component's
// top-level parent must be on the desktop.
void peerClick (juce::Component& component, juce::Point<int> position);

} // namespace ovrex::test

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace ovrex
{

// The browser's list viewport. It keeps every wheel event to itself, so a
// wheel at either end of the list never scrolls the editor behind it.
class PresetListViewport : public juce::Viewport
{
public:
    using juce::Viewport::Viewport;

    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
};

} // namespace ovrex

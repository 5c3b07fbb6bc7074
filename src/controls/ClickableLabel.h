#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace ovrex
{

// A label that also reports a plain click (not a drag) through a hook; the
// editor's effect-page label opens the page chooser with it. Its own
// single-click editing works as a plain label's.
class ClickableLabel : public juce::Label
{
public:
    using juce::Label::Label;

    // Called after every release that ends a click rather than a drag, right
    // clicks included; empty means nothing to do.
    std::function<void()> onClick;

    void mouseUp (const juce::MouseEvent& e) override;
};

} // namespace ovrex

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace ovrex
{

// A slider that moves by a fixed step per wheel notch, so a notch over a
// 0..500 ms knob is 0.1 ms whatever the knob's size or skew. An effect knob
// ("effectControlKnob") is hit only inside its round face.
class WheelStepSlider : public juce::Slider
{
public:
    using juce::Slider::Slider;

    // Value change per wheel notch; 0 or less leaves the wheel to the
    // framework's slider behaviour.
    double wheelStep = 0.0;

    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    bool hitTest (int x, int y) override;
};

} // namespace ovrex

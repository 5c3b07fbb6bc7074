#include "controls/WheelStepSlider.h"

#include "look/PropertyKeys.h"

#include <cmath>

namespace ovrex
{

void WheelStepSlider::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (wheelStep <= 0.0)
    {
        juce::Slider::mouseWheelMove (e, wheel);
        return;
    }

    auto d = std::abs (wheel.deltaX) > std::abs (wheel.deltaY) ? -wheel.deltaX : wheel.deltaY;

    if (d == 0.0f)
        return;

    if (wheel.isReversed)
        d = -d;

    const auto current = getValue();
    const auto target = juce::jlimit (getMinimum(), getMaximum(), current + (d > 0.0f ? wheelStep : -wheelStep));

    if (target == current)
        return;

    // The framework turns a delta of 0.15 into a whole proportion of travel;
    // handing it the proportion change of one step lands exactly on the step
    // and keeps its gesture, time-stamp and button-down handling.
    auto step = wheel;
    step.deltaX = 0.0f;
    step.deltaY = static_cast<float> ((valueToProportionOfLength (target) - valueToProportionOfLength (current)) / 0.15);
    step.isReversed = false;
    juce::Slider::mouseWheelMove (e, step);
}

bool WheelStepSlider::hitTest (int x, int y)
{
    if (! static_cast<bool> (getProperties()[PropertyKeys::effectControlKnob]))
        return juce::Slider::hitTest (x, y);

    const auto r = static_cast<float> (juce::jmin (getWidth(), getHeight())) * 0.5f - 2.5f;

    if (r <= 0.0f)
        return false;

    const auto cx = static_cast<float> (getWidth() / 2) + 0.5f;
    const auto cy = static_cast<float> (getHeight() / 2) + 0.5f;
    const auto dx = static_cast<float> (x) + 0.5f - cx;
    const auto dy = static_cast<float> (y) + 0.5f - cy;
    return dx * dx + dy * dy <= r * r;
}

} // namespace ovrex

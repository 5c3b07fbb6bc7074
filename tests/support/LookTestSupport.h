#pragma once

#include "look/OvrexLookAndFeel.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <utility>

namespace juce
{
// Lets test failures show string lists such as cache keys.
inline void PrintTo (const StringArray& strings, std::ostream* os)
{
    *os << "{ \"" << strings.joinIntoString ("\", \"") << "\" }";
}

// And rectangles as x y width height.
template <typename ValueType>
void PrintTo (const Rectangle<ValueType>& r, std::ostream* os)
{
    *os << r.toString();
}
} // namespace juce

namespace ovrex::test
{

// Base fixture for tests that draw or build components.
class GuiTest : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI gui;
};

// A cleared ARGB software image, optionally filled with one colour.
juce::Image makeImage (int width, int height, juce::Colour fill = juce::Colours::transparentBlack);

// Largest difference of the four premultiplied channels.
int channelDistance (juce::Colour a, juce::Colour b);

// Compares one pixel of an image with a colour (premultiplied channels).
::testing::AssertionResult pixelNear (const juce::Image& image, int x, int y, juce::Colour expected,
                                      int tolerance);

struct ImageDifference
{
    int maximum = 0;
    double mean = 0.0;
};

// Channel differences of two images of the same size over a region.
ImageDifference differenceOf (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> region);

// Whether two images of the same size are identical.
bool sameImages (const juce::Image& a, const juce::Image& b);

// Whether every visible child of the component lies inside it and no two of
// them share a pixel. A child of no width or height shows nothing, wherever
// it is placed, and counts for neither.
::testing::AssertionResult childrenInsideAndApart (const juce::Component& parent);

// Writes the image as a PNG file of that name next to the test executable
// (in the build folder, never committed), replacing any older one; returns
// the file, which does not exist when writing failed.
juce::File savePngNextToExecutable (const juce::Image& image, const juce::String& fileName);

// The source colour painted over an opaque background, as the renderer blends.
juce::Colour over (juce::Colour background, juce::Colour source);

// Paints into a w x h logical area at device scale k: the image has
// ceil(w k) x ceil(h k) pixels, cleared to the background, and paint draws
// in logical units.
template <typename Paint>
juce::Image render (int w, int h, juce::Colour background, Paint&& paint, float k = 1.0f)
{
    auto image = makeImage (static_cast<int> (std::ceil (static_cast<float> (w) * k)),
                            static_cast<int> (std::ceil (static_cast<float> (h) * k)), background);
    juce::Graphics g (image);

    if (k != 1.0f)
        g.addTransform (juce::AffineTransform::scale (k));

    paint (g);
    return image;
}

// The keys that a render cache gains while draw runs.
template <typename Draw>
juce::StringArray keysAddedBy (const SmoothRenderCache& cache, Draw&& draw)
{
    const auto before = cache.getKeys();
    draw();
    juce::StringArray added;

    for (const auto& key : cache.getKeys())
        if (! before.contains (key))
            added.add (key);

    return added;
}

// The look and feel installed on a root component that owns the widgets
// under test, with the calls through which the framework paints them.
class LookAndFeelFixture : public GuiTest
{
protected:
    LookAndFeelFixture();
    ~LookAndFeelFixture() override;

    template <typename ComponentType>
    ComponentType& add (ComponentType* component, juce::Rectangle<int> bounds)
    {
        root.addAndMakeVisible (component);
        component->setBounds (bounds);
        return *component;
    }

    // As juce::TextButton paints itself: body, then caption or icon.
    void paintTextButton (juce::Graphics& g, juce::TextButton& button, bool highlighted, bool down);
    void paintToggle (juce::Graphics& g, juce::ToggleButton& button, bool highlighted, bool down);

    // A rotary slider over its whole bounds at its own value, with its own
    // rotary angles, as juce::Slider paints a knob without a text box.
    void paintKnob (juce::Graphics& g, juce::Slider& slider);

    // A linear slider over its whole bounds at its own value.
    void paintLinear (juce::Graphics& g, juce::Slider& slider);

    // The keys that the look and feel's cache gains while draw runs.
    template <typename Draw>
    juce::StringArray keysAddedBy (Draw&& draw)
    {
        return test::keysAddedBy (lookAndFeel.renderCache, std::forward<Draw> (draw));
    }

    OvrexLookAndFeel lookAndFeel;
    juce::Component root;
};

} // namespace ovrex::test

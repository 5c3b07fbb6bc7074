#pragma once

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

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

// The source colour painted over an opaque background, as the renderer blends.
juce::Colour over (juce::Colour background, juce::Colour source);

} // namespace ovrex::test

#pragma once

#include <juce_graphics/juce_graphics.h>

namespace ovrex
{

// The paper surface of dialogs and popup windows. The embedded artwork is
// decoded once per process; every texture object shares it, together with a
// centre crop that leaves out its worn border.
class MainBackgroundTexture
{
public:
    MainBackgroundTexture();

    // Paints the crop cover-fitted and centred in area, at opacity 0.62,
    // clipped to the window shape. The last argument is not used.
    void drawWindow (juce::Graphics& g, juce::Rectangle<float> area, const juce::Path& windowShape, float) const;

    // The crop of an artwork of the given size: a sixth of each side left out.
    static juce::Rectangle<int> cropFor (int width, int height) noexcept;

    // The whole artwork (null when it could not be decoded), and its crop.
    juce::Image image;
    juce::Image cropped;
};

} // namespace ovrex

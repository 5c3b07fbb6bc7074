/*
 * Decodes the embedded artwork once, in a function-local static, and cuts a centre crop from it
 * for each texture object. drawWindow then paints that crop through the window's shape, inside a
 * saved graphics state so that clip and opacity end with the call. After a failed decode the crop
 * stays null and drawing does nothing.
 */
#include "look/MainBackgroundTexture.h"

#include "OvrexArtwork.h"

#include <algorithm>

namespace ovrex
{

namespace
{
    constexpr float textureOpacity = 0.62f;

    const juce::Image& softwareBackgroundArtwork()
    {
        static const juce::Image artwork = juce::SoftwareImageType().convert (
            juce::ImageFileFormat::loadFrom (OvrexArtwork::MainBackgroundTextureV2_png,
                                             static_cast<size_t> (OvrexArtwork::MainBackgroundTextureV2_pngSize)));
        return artwork;
    }
} // namespace

MainBackgroundTexture::MainBackgroundTexture()
    : image (softwareBackgroundArtwork())
{
    if (image.isValid())
        cropped = image.getClippedImage (cropFor (image.getWidth(), image.getHeight()));
}

juce::Rectangle<int> MainBackgroundTexture::cropFor (int width, int height) noexcept
{
    // Integer division rounds the margin down and the crop keeps the remainder: a width of 100
    // gives x 16 and a crop 68 wide.
    const int x = width / 6;
    const int y = height / 6;
    return { x, y, std::max (0, width - 2 * x), std::max (0, height - 2 * y) };
}

void MainBackgroundTexture::drawWindow (juce::Graphics& g, juce::Rectangle<float> area,
                                        const juce::Path& windowShape, float) const
{
    if (! cropped.isValid() || area.getWidth() <= 0.0f || area.getHeight() <= 0.0f)
        return;

    const juce::Graphics::ScopedSaveState saved (g);
    g.reduceClipRegion (windowShape);

    if (g.isClipEmpty())
        return;

    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.setOpacity (textureOpacity);
    g.drawImage (cropped, area, juce::RectanglePlacement::centred | juce::RectanglePlacement::fillDestination, false);
}

} // namespace ovrex

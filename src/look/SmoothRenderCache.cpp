#include "look/SmoothRenderCache.h"

#include <algorithm>
#include <cmath>

namespace ovrex
{

namespace
{
    float physicalScaleOf (juce::Graphics& g)
    {
        const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
        return std::isfinite (scale) && scale > 0.0f ? scale : 1.0f;
    }
} // namespace

SmoothRenderCache::SmoothRenderCache (std::size_t maxBytesToUse, juce::Graphics::ResamplingQuality resamplingQuality)
    : maxBytes (maxBytesToUse), quality (resamplingQuality)
{
    entries.reserve (maxEntries);
}

juce::StringArray SmoothRenderCache::getKeys() const
{
    juce::StringArray keys;

    for (const auto& entry : entries)
        keys.add (entry.key);

    return keys;
}

void SmoothRenderCache::drawArea (juce::Graphics& g, const juce::String& key, juce::Rectangle<int> area,
                                  RenderFunction render)
{
    if (area.getWidth() < 1 || area.getHeight() < 1 || ! g.clipRegionIntersects (area))
        return;

    const float scale = physicalScaleOf (g);
    const double pxW = std::ceil (static_cast<double> (scale) * area.getWidth());
    const double pxH = std::ceil (static_cast<double> (scale) * area.getHeight());

    // A single huge widget is drawn as it is rather than flushing the cache.
    if (pxW > maxSide || pxH > maxSide || pxW * pxH * 4.0 > static_cast<double> (maxBytes))
    {
        render (g);
        return;
    }

    if (auto* hit = find (key, area, scale))
    {
        hit->lastUse = ++useCounter;
        paint (g, *hit);
        return;
    }

    const int width = std::max (1, static_cast<int> (pxW));
    const int height = std::max (1, static_cast<int> (pxH));
    const auto bytes = static_cast<std::int64_t> (width) * height * 4;

    makeRoomFor (bytes);

    entries.push_back ({ key, area, scale, renderImage (area, width, height, render), bytes, ++useCounter });
    usedBytes += static_cast<std::size_t> (bytes);
    paint (g, entries.back());
}

SmoothRenderCache::Entry* SmoothRenderCache::find (const juce::String& key, juce::Rectangle<int> area,
                                                   float scale) noexcept
{
    for (auto& entry : entries)
        if (entry.key == key && entry.area == area && entry.scale == scale)
            return &entry;

    return nullptr;
}

void SmoothRenderCache::makeRoomFor (std::int64_t bytes)
{
    while (! entries.empty()
           && (usedBytes + static_cast<std::size_t> (bytes) > maxBytes
               || static_cast<int> (entries.size()) >= maxEntries))
    {
        // min_element returns the first of equal stamps, the oldest in list order.
        const auto oldest = std::min_element (entries.begin(), entries.end(),
                                              [] (const Entry& a, const Entry& b) { return a.lastUse < b.lastUse; });
        usedBytes -= static_cast<std::size_t> (oldest->bytes);
        entries.erase (oldest);
    }
}

juce::Image SmoothRenderCache::renderImage (juce::Rectangle<int> area, int pxW, int pxH, RenderFunction render) const
{
    juce::Image image (juce::Image::ARGB, pxW, pxH, true, juce::SoftwareImageType());
    juce::Graphics target (image);
    target.setImageResamplingQuality (quality);

    const float sx = 2.0f * static_cast<float> (pxW) / static_cast<float> (area.getWidth());
    const float sy = 2.0f * static_cast<float> (pxH) / static_cast<float> (area.getHeight());

    for (int tileY = 0; tileY < pxH; tileY += tileSize)
    {
        for (int tileX = 0; tileX < pxW; tileX += tileSize)
        {
            const int tw = std::min (tileSize, pxW - tileX);
            const int th = std::min (tileSize, pxH - tileY);

            // Twice the resolution, with a margin so that shapes crossing a
            // tile edge are drawn whole in both neighbouring tiles.
            juce::Image tile (juce::Image::ARGB, 2 * tw + 2 * tileMargin, 2 * th + 2 * tileMargin, true,
                              juce::SoftwareImageType());
            {
                juce::Graphics tg (tile);
                tg.addTransform (juce::AffineTransform::translation (static_cast<float> (-area.getX()),
                                                                     static_cast<float> (-area.getY()))
                                     .scaled (sx, sy)
                                     .translated (static_cast<float> (tileMargin - 2 * tileX),
                                                  static_cast<float> (tileMargin - 2 * tileY)));
                render (tg);
            }

            target.drawImage (tile, tileX, tileY, tw, th, tileMargin, tileMargin, 2 * tw, 2 * th, false);
        }
    }

    return image;
}

void SmoothRenderCache::paint (juce::Graphics& g, const Entry& entry) const
{
    const juce::Graphics::ScopedSaveState saved (g);
    g.setOpacity (1.0f);
    g.setImageResamplingQuality (quality);
    g.drawImage (entry.image, entry.area.toFloat(), juce::RectanglePlacement::stretchToFit, false);
}

} // namespace ovrex

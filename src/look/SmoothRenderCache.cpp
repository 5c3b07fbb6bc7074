/*
 * Turns drawing callbacks into images that later paints can reuse. drawArea looks for an entry
 * with the same key, area and device scale and paints it; on a miss it evicts old entries if it
 * must, renders the artwork tile by tile at double size, halves it into one image, stores that and
 * paints it. Tiles of a base layer are kept in a second list with its own limit of a quarter of
 * maxBytes, which usedBytes doesn't count. Both lists take their recency stamps from useCounter,
 * and nothing is locked, so calls must not overlap.
 */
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

    bool isOpaque (const juce::Image::BitmapData& data, juce::Rectangle<int> area)
    {
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (reinterpret_cast<const juce::PixelARGB*> (data.getPixelPointer (x, y))->getAlpha() != 0xff)
                    return false;

        return true;
    }

    // The image without those of its outermost rows and columns that hold a
    // see-through pixel, when what remains is opaque; else empty. (Artwork
    // that fills its area can still leave an outermost row or column a
    // little see-through: halving the tiles reads their empty margin.)
    juce::Rectangle<int> opaqueCoreOf (juce::Image image)
    {
        const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
        const auto w = data.width, h = data.height;

        // Trimming can take two pixels off each dimension, so 3 is the least that leaves a core.
        // isOpaque reads the pixels as PixelARGB, which is right only for this format.
        if (w < 3 || h < 3 || data.pixelFormat != juce::Image::ARGB)
            return {};

        // The lines share their corners, so one see-through side trims three. In a 100 x 40 image
        // where only the left column is see-through, the top and bottom rows fail at their first
        // pixel too, and the core becomes (1, 1, 99, 38).
        const int left = isOpaque (data, { 0, 0, 1, h }) ? 0 : 1;
        const int right = isOpaque (data, { w - 1, 0, 1, h }) ? 0 : 1;
        const int top = isOpaque (data, { 0, 0, w, 1 }) ? 0 : 1;
        const int bottom = isOpaque (data, { 0, h - 1, w, 1 }) ? 0 : 1;
        const juce::Rectangle<int> core (left, top, w - left - right, h - top - bottom);

        return isOpaque (data, core) ? core : juce::Rectangle<int>();
    }

    juce::Image withoutAlpha (juce::Image image, juce::Rectangle<int> area)
    {
        // The image starts uncleared because the loop writes every pixel. Colours are stored
        // premultiplied, so at full alpha they can be copied unchanged.
        juce::Image rgb (juce::Image::RGB, area.getWidth(), area.getHeight(), false, juce::SoftwareImageType());
        const juce::Image::BitmapData from (image, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                                            juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData to (rgb, juce::Image::BitmapData::writeOnly);

        for (int y = 0; y < area.getHeight(); ++y)
            for (int x = 0; x < area.getWidth(); ++x)
                reinterpret_cast<juce::PixelRGB*> (to.getPixelPointer (x, y))
                    ->set (*reinterpret_cast<const juce::PixelARGB*> (from.getPixelPointer (x, y)));

        return rgb;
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
                                  RenderFunction render, std::optional<Layer> base)
{
    if (area.getWidth() < 1 || area.getHeight() < 1 || ! g.clipRegionIntersects (area))
        return;

    const float scale = physicalScaleOf (g);
    // Partial pixels round up: 33 units at scale 1.25 make 41.25, so 42 pixels. Doubles hold
    // products that could overflow an int until the limits below have been checked.
    const double pxW = std::ceil (static_cast<double> (scale) * area.getWidth());
    const double pxH = std::ceil (static_cast<double> (scale) * area.getHeight());

    // A single huge widget is drawn as it is rather than flushing the cache.
    if (pxW > maxSide || pxH > maxSide || pxW * pxH * 4.0 > static_cast<double> (maxBytes))
    {
        if (base)
            base->render (g);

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

    Entry entry { key, area, scale, renderImage (area, width, height, render, base), bytes, ++useCounter, {}, {} };
    // The opaque copy may use only what is left after the image itself, so it never evicts another
    // entry. This must come before usedBytes grows, because it can raise entry.bytes.
    keepOpaqueCore (entry, static_cast<std::int64_t> (maxBytes - usedBytes) - bytes);
    usedBytes += static_cast<std::size_t> (entry.bytes);
    entries.push_back (std::move (entry));
    paint (g, entries.back());
}

void SmoothRenderCache::keepOpaqueCore (Entry& entry, std::int64_t bytesLeft) const
{
    // Only where the image is painted pixel for pixel; a scaled image is
    // resampled, and a copy in parts could differ along their seams.
    if (entry.scale != 1.0f || entry.image.getBounds() != entry.area.withZeroOrigin())
        return;

    const auto core = opaqueCoreOf (entry.image);
    const auto coreBytes = static_cast<std::int64_t> (core.getWidth()) * core.getHeight() * 4;

    if (core.isEmpty() || coreBytes > bytesLeft)
        return;

    entry.opaqueCore = core;
    entry.opaqueCoreImage = withoutAlpha (entry.image, core);
    // Counted in the entry so that makeRoomFor gives back the full amount on eviction: a 100 x 40
    // image takes 16000 bytes, its 99 x 38 core 15048 more.
    entry.bytes += coreBytes;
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
    // The new image fits at the latest when no entries are left, because drawArea has turned away
    // images larger than maxBytes.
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

juce::Image SmoothRenderCache::baseTileFor (const juce::String& baseKey, RenderFunction renderBase,
                                            juce::Rectangle<int> area, int pxW, int pxH, int tileX, int tileY,
                                            juce::Image blankTile, const juce::AffineTransform& tileTransform)
{
    for (auto& kept : baseTiles)
    {
        if (kept.key == baseKey && kept.area == area && kept.pxW == pxW && kept.pxH == pxH && kept.tileX == tileX
            && kept.tileY == tileY)
        {
            kept.lastUse = ++useCounter;
            // Copies of a juce::Image share their pixels, so without createCopy the caller would
            // draw the top into the kept tile, and the next value would appear over the old one.
            return kept.image.createCopy();
        }
    }

    {
        juce::Graphics tg (blankTile);
        tg.addTransform (tileTransform);
        renderBase (tg);
    }

    // The least recently used tiles make way, within their own bounds.
    const auto tileBytes = [] (const BaseTile& t)
    { return static_cast<std::size_t> (t.image.getWidth()) * static_cast<std::size_t> (t.image.getHeight()) * 4; };
    // Margins count too: a full tile is 520 x 520 pixels, or 1081600 bytes. With maxBytes at
    // 33554432 the limit is 8388608, so seven full tiles fit and the byte limit is met before
    // maxBaseTiles.
    const auto bytes = static_cast<std::size_t> (blankTile.getWidth()) * static_cast<std::size_t> (blankTile.getHeight()) * 4;
    const auto byteLimit = maxBytes / 4;

    if (bytes > byteLimit)
        return blankTile;

    // The total starts with the new tile and is recounted after each eviction, since no running
    // sum is kept for this list.
    for (;;)
    {
        std::size_t used = bytes;

        for (const auto& t : baseTiles)
            used += tileBytes (t);

        if (baseTiles.empty() || (used <= byteLimit && static_cast<int> (baseTiles.size()) < maxBaseTiles))
            break;

        baseTiles.erase (std::min_element (baseTiles.begin(), baseTiles.end(),
                                           [] (const BaseTile& a, const BaseTile& b) { return a.lastUse < b.lastUse; }));
    }

    baseTiles.push_back ({ baseKey, area, pxW, pxH, tileX, tileY, blankTile.createCopy(), ++useCounter });
    return blankTile;
}

juce::Image SmoothRenderCache::renderImage (juce::Rectangle<int> area, int pxW, int pxH, RenderFunction render,
                                            const std::optional<Layer>& base)
{
    juce::Image image (juce::Image::ARGB, pxW, pxH, true, juce::SoftwareImageType());
    juce::Graphics target (image);
    target.setImageResamplingQuality (quality);

    const auto baseKey = base ? base->key() : juce::String();
    // The factors come from the rounded pixel size rather than the scale, so the artwork fills the
    // last column: 42 pixels for 33 units give 84 / 33, about 2.55, where twice 1.25 would leave
    // part of it bare.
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
            // Shifts the area to the origin, enlarges it and moves this tile's corner to just
            // inside the margin. For tileX 256 the last shift is 4 - 512 = -508, which puts
            // doubled pixel 512 at 4.
            const auto tileTransform = juce::AffineTransform::translation (static_cast<float> (-area.getX()),
                                                                           static_cast<float> (-area.getY()))
                                           .scaled (sx, sy)
                                           .translated (static_cast<float> (tileMargin - 2 * tileX),
                                                        static_cast<float> (tileMargin - 2 * tileY));

            if (base)
                tile = baseTileFor (baseKey, base->render, area, pxW, pxH, tileX, tileY, tile, tileTransform);

            {
                juce::Graphics tg (tile);
                tg.addTransform (tileTransform);
                render (tg);
            }

            // Only the part inside the margins is read, at exactly two source pixels to one each
            // way, so the tiles meet without overlap.
            target.drawImage (tile, tileX, tileY, tw, th, tileMargin, tileMargin, 2 * tw, 2 * th, false);
        }
    }

    return image;
}

void SmoothRenderCache::paint (juce::Graphics& g, const Entry& entry) const
{
    // drawImage applies the context's current opacity, so one left by the caller would fade the
    // artwork; the saved state brings the caller's settings back afterwards.
    const juce::Graphics::ScopedSaveState saved (g);
    g.setOpacity (1.0f);
    g.setImageResamplingQuality (quality);

    if (entry.opaqueCoreImage.isNull())
    {
        g.drawImage (entry.image, entry.area.toFloat(), juce::RectanglePlacement::stretchToFit, false);
        return;
    }

    // The same pixels as the whole image: the core copied, the rows and
    // columns around it blended.
    const auto origin = entry.area.getPosition();
    const auto core = entry.opaqueCore;
    g.drawImageAt (entry.opaqueCoreImage, origin.x + core.getX(), origin.y + core.getY());

    const auto bounds = entry.image.getBounds();
    // The top and bottom strips take the corners and the side strips only the core's rows, so no
    // pixel is blended twice. With core (1, 1, 99, 38) in a 100 x 40 image, the right strip is
    // empty and is skipped.
    const juce::Rectangle<int> edges[] = {
        bounds.withBottom (core.getY()),
        bounds.withTop (core.getBottom()),
        core.withX (0).withWidth (core.getX()),
        core.withLeft (core.getRight()).withRight (bounds.getRight()),
    };

    for (const auto& edge : edges)
        if (! edge.isEmpty())
            g.drawImage (entry.image, origin.x + edge.getX(), origin.y + edge.getY(), edge.getWidth(), edge.getHeight(),
                         edge.getX(), edge.getY(), edge.getWidth(), edge.getHeight());
}

} // namespace ovrex

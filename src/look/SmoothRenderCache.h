#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

namespace ovrex
{

// Pre-rendered widget artwork, kept as images under a key text that names
// everything the artwork depends on, and painted back at the device's pixel
// density. New artwork is rendered at twice the device resolution in tiles
// and halved into the stored image. The least recently used images make way
// when the byte budget or the entry limit would be exceeded.
class SmoothRenderCache
{
public:
    struct Entry
    {
        juce::String key;
        juce::Rectangle<int> area;
        float scale = 1.0f;
        juce::Image image;
        std::int64_t bytes = 0;
        std::uint64_t lastUse = 0;

        // Artwork at scale 1 that is opaque but for its outermost rows or
        // columns keeps that opaque part once more without its alpha channel
        // (in image pixels), and paints it as a copy rather than a blend.
        juce::Rectangle<int> opaqueCore;
        juce::Image opaqueCoreImage;
    };

    static constexpr int maxEntries = 64;
    static constexpr int tileSize = 256;
    static constexpr int tileMargin = 4;
    static constexpr double maxSide = 16384.0;

    SmoothRenderCache (std::size_t maxBytes, juce::Graphics::ResamplingQuality quality);

    // Paints the artwork named by key over (0, 0, width, height). render
    // draws it in those logical coordinates, into whatever context it is
    // given; it is called not at all (hit), once into g (too big to cache)
    // or once per tile (miss).
    template <typename Render>
    void draw (juce::Graphics& g, const juce::String& key, int width, int height, Render&& render)
    {
        drawArea (g, key, { 0, 0, width, height }, RenderFunction (render));
    }

    // The same for an area anywhere in the owner's coordinates: render draws
    // in the owner's coordinates, and what it draws inside area is cached.
    template <typename Render>
    void draw (juce::Graphics& g, const juce::String& key, juce::Rectangle<int> area, Render&& render)
    {
        drawArea (g, key, area, RenderFunction (render));
    }

    // The same for artwork in two layers: a base that changes seldom (a
    // knob's body) under a top that changes often (its value). A miss draws
    // the top over a copy of the base's tiles when they are kept under the
    // key that baseKey returns (asked for on a miss only), so only the top
    // is drawn anew; the tiles are the very pixels drawing both would give,
    // so the image is the same.
    template <typename BaseKey, typename Base, typename Top>
    void drawOver (juce::Graphics& g, const juce::String& key, BaseKey&& baseKey, int width, int height, Base&& base,
                   Top&& top)
    {
        drawArea (g, key, { 0, 0, width, height }, RenderFunction (top),
                  Layer { KeyFunction (baseKey), RenderFunction (base) });
    }

    static constexpr int maxBaseTiles = 16;

    int getNumEntries() const noexcept { return static_cast<int> (entries.size()); }
    int getNumBaseTiles() const noexcept { return static_cast<int> (baseTiles.size()); }
    std::size_t getUsedBytes() const noexcept { return usedBytes; }
    std::size_t getMaxBytes() const noexcept { return maxBytes; }
    juce::StringArray getKeys() const;
    const std::vector<Entry>& getEntries() const noexcept { return entries; }

private:
    // A non-owning reference to the caller's render callable: painting at
    // 30 frames per second should not allocate a std::function each time.
    class RenderFunction
    {
    public:
        template <typename F>
        explicit RenderFunction (F& f) noexcept
            : target (const_cast<void*> (static_cast<const void*> (std::addressof (f)))),
              invoke ([] (void* t, juce::Graphics& g) { (*static_cast<F*> (t)) (g); })
        {
        }

        void operator() (juce::Graphics& g) const { invoke (target, g); }

    private:
        void* target;
        void (*invoke) (void*, juce::Graphics&);
    };

    class KeyFunction
    {
    public:
        template <typename F>
        explicit KeyFunction (F& f) noexcept
            : target (const_cast<void*> (static_cast<const void*> (std::addressof (f)))),
              invoke ([] (void* t) -> juce::String { return (*static_cast<F*> (t))(); })
        {
        }

        juce::String operator()() const { return invoke (target); }

    private:
        void* target;
        juce::String (*invoke) (void*);
    };

    struct Layer
    {
        KeyFunction key;
        RenderFunction render;
    };

    // A base layer's tile at twice the device resolution, as renderImage
    // draws it: for one area, image size and tile.
    struct BaseTile
    {
        juce::String key;
        juce::Rectangle<int> area;
        int pxW = 0, pxH = 0, tileX = 0, tileY = 0;
        juce::Image image;
        std::uint64_t lastUse = 0;
    };

    void drawArea (juce::Graphics& g, const juce::String& key, juce::Rectangle<int> area, RenderFunction render,
                   std::optional<Layer> base = std::nullopt);
    Entry* find (const juce::String& key, juce::Rectangle<int> area, float scale) noexcept;
    void makeRoomFor (std::int64_t bytes);
    juce::Image renderImage (juce::Rectangle<int> area, int pxW, int pxH, RenderFunction render,
                             const std::optional<Layer>& base);
    juce::Image baseTileFor (const juce::String& baseKey, RenderFunction renderBase, juce::Rectangle<int> area,
                             int pxW, int pxH, int tileX, int tileY, juce::Image blankTile,
                             const juce::AffineTransform& tileTransform);
    void keepOpaqueCore (Entry& entry, std::int64_t bytesLeft) const;
    void paint (juce::Graphics& g, const Entry& entry) const;

    std::vector<Entry> entries;
    std::vector<BaseTile> baseTiles;
    std::size_t maxBytes;
    juce::Graphics::ResamplingQuality quality;
    std::size_t usedBytes = 0;
    std::uint64_t useCounter = 0;

    JUCE_DECLARE_NON_COPYABLE (SmoothRenderCache)
};

} // namespace ovrex

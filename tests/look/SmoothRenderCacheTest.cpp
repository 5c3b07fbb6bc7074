/*
 * Checks a cache that renders artwork once into an image and paints that image on later draws. The
 * tests count calls of the render function, read the cache's entries and compare pixels with
 * direct drawing. A test builds its own cache with a byte budget and draws through it under a key,
 * a size or area, and the device scale set on the graphics context. The later tests cover two
 * additions that must not change a pixel: a copy of an entry's opaque part, and base tiles kept
 * for drawOver. The order of draws matters, because a hit also renews an entry's place in the
 * eviction order.
 */
#include "look/SmoothRenderCache.h"
#include "support/LookTestSupport.h"

#include <cmath>
#include <functional>

namespace ovrex
{
namespace
{
    constexpr std::size_t mebibyte = 1024 * 1024;

    class SmoothRenderCacheTest : public test::GuiTest
    {
    protected:
        // Draws through the cache into a fresh image at device scale k and
        // returns how often the render function ran.
        static int drawOnce (SmoothRenderCache& cache, const juce::String& key, int w, int h, float k = 1.0f)
        {
            // Some tests pass a zero or negative size, for which no image could be made, so each
            // side is at least one pixel. Otherwise a side is rounded up as the cache does it: 7
            // at scale 1.25 is 8.75, giving 9 pixels.
            auto image = test::makeImage (std::max (1, (int) std::ceil ((float) w * k)), std::max (1, (int) std::ceil ((float) h * k)));
            juce::Graphics g (image);
            g.addTransform (juce::AffineTransform::scale (k));
            int calls = 0;
            // The function paints nothing, so the stored image stays transparent and gets no
            // opaque copy. That keeps an entry at exactly four bytes a pixel, which the budget
            // tests count on. The target image is new on every call, so a result of 0 can only
            // come from the cache.
            cache.draw (g, key, w, h, [&calls] (juce::Graphics&) { ++calls; });
            return calls;
        }

        // Artwork with gradients, curves and strokes that cross tile edges.
        static void paintArtwork (juce::Graphics& g, float w, float h)
        {
            g.setGradientFill (juce::ColourGradient (juce::Colour (0xff2a6f97), 0.0f, 0.0f,
                                                     juce::Colour (0xfff4a259), w, h, false));
            g.fillRoundedRectangle (4.0f, 4.0f, w - 8.0f, h - 8.0f, 14.0f);
            g.setColour (juce::Colour (0xcc1b1c1b));
            g.drawEllipse (w * 0.2f, h * 0.2f, w * 0.6f, h * 0.6f, 3.0f);
            g.setColour (juce::Colour (0x80ffffff));
            g.fillRect (w * 0.4f, 0.0f, 6.0f, h);
        }
    };

    // The tile count is the number of 256-pixel steps along each side, multiplied: 600 pixels need
    // three steps, so 600 x 600 takes nine calls. However many tiles were rendered, they end up in
    // one entry with one image.
    TEST_F (SmoothRenderCacheTest, AMissRendersOneCallPerTileAndAHitRendersNothing)
    {
        struct Case
        {
            int w, h;
            float scale;
            int expectedTiles;
            int imageWidth, imageHeight;
        };

        const Case cases[] = {
            { 300, 300, 2.0f, 9, 600, 600 },  // 256, 256, 88 per side
            { 100, 40, 1.0f, 1, 100, 40 },
            { 256, 257, 1.0f, 2, 256, 257 },
            { 129, 10, 2.0f, 2, 258, 20 },
            { 10, 10, 1.5f, 1, 15, 15 },
            { 7, 3, 1.25f, 1, 9, 4 },         // ceil of 8.75 and 3.75
        };

        for (const auto& c : cases)
        {
            SmoothRenderCache cache (32 * mebibyte, juce::Graphics::highResamplingQuality);
            EXPECT_EQ (drawOnce (cache, "art", c.w, c.h, c.scale), c.expectedTiles) << c.w << "x" << c.h;
            EXPECT_EQ (drawOnce (cache, "art", c.w, c.h, c.scale), 0);

            // This has to be an ASSERT, since front() on an empty list would be undefined
            // behaviour.
            ASSERT_EQ (cache.getNumEntries(), 1);
            const auto& entry = cache.getEntries().front();
            EXPECT_EQ (entry.image.getWidth(), c.imageWidth);
            EXPECT_EQ (entry.image.getHeight(), c.imageHeight);
            EXPECT_EQ (entry.area, juce::Rectangle<int> (0, 0, c.w, c.h));
            // An exact comparison is fine here because the scales 1, 1.25, 1.5 and 2 have exact
            // float values.
            EXPECT_EQ (entry.scale, c.scale);
            EXPECT_EQ (entry.bytes, (std::int64_t) c.imageWidth * c.imageHeight * 4);
            EXPECT_EQ (cache.getUsedBytes(), (std::size_t) entry.bytes);
        }
    }

    TEST_F (SmoothRenderCacheTest, TilesAreRenderedAtTwiceTheResolutionWithAMargin)
    {
        SmoothRenderCache cache (32 * mebibyte, juce::Graphics::highResamplingQuality);
        auto image = test::makeImage (600, 600);
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (2.0f));

        juce::Array<juce::Rectangle<int>> clips;
        juce::Array<float> scales;
        // The clip bounds show which logical area a tile asks for, and the physical scale shows
        // how finely it is rendered. Both are recorded in call order, so the first and last items
        // belong to the top left and bottom right tiles.
        cache.draw (g, "tiles", 300, 300, [&] (juce::Graphics& tg) {
            clips.add (tg.getClipBounds());
            scales.add (tg.getInternalContext().getPhysicalPixelScaleFactor());
        });

        ASSERT_EQ (clips.size(), 9);

        // The context has scale 2 and tiles are rendered at twice that, hence 4.
        for (auto s : scales)
            EXPECT_FLOAT_EQ (s, 4.0f);

        // Logical areas of the first tile (device pixels 0..256 of the
        // cached image, and a margin of 4 pixels at 4x, one logical unit)
        // and of the last one (device pixels 512..600).
        EXPECT_EQ (clips.getFirst(), juce::Rectangle<int> (-1, -1, 130, 130));
        // Device pixels 512 to 600 are logical 256 to 300 at scale 2. One unit of margin on both
        // sides makes 255 to 301, which is 46 wide.
        EXPECT_EQ (clips.getLast(), juce::Rectangle<int> (255, 255, 46, 46));
    }

    TEST_F (SmoothRenderCacheTest, EmptyOrClippedAreasDrawNothing)
    {
        SmoothRenderCache cache (mebibyte, juce::Graphics::highResamplingQuality);
        EXPECT_EQ (drawOnce (cache, "a", 0, 10), 0);
        EXPECT_EQ (drawOnce (cache, "a", 10, 0), 0);
        EXPECT_EQ (drawOnce (cache, "a", -5, 10), 0);

        auto image = test::makeImage (50, 50);
        juce::Graphics g (image);
        // The clip leaves only x and y from 30 to 50, while the artwork covers 0 to 20. Nothing of
        // it can be seen, so it must be neither rendered nor stored.
        g.reduceClipRegion (30, 30, 20, 20);
        int calls = 0;
        cache.draw (g, "b", 20, 20, [&calls] (juce::Graphics&) { ++calls; });
        EXPECT_EQ (calls, 0);
        EXPECT_EQ (cache.getNumEntries(), 0);
    }

    TEST_F (SmoothRenderCacheTest, ArtworkBeyondTheBudgetOrSideLimitIsDrawnDirectly)
    {
        // The two limits are tested apart. The 1100 x 1000 image is over the budget of 4,194,304
        // bytes although its sides are short, while 16385 x 1 takes only 65,540 bytes and fails on
        // its side alone. Both limits are inclusive.
        struct Case
        {
            std::size_t budget;
            int w, h;
            bool cached;
        };

        const Case cases[] = {
            { 4 * mebibyte, 1100, 1000, false }, // 4,400,000 bytes
            { 4 * mebibyte, 1024, 1024, true },  // exactly the budget
            { 4 * mebibyte, 16385, 1, false },
            { 4 * mebibyte, 16384, 1, true },
            { 4 * mebibyte, 1, 16385, false },
        };

        for (const auto& c : cases)
        {
            SmoothRenderCache cache (c.budget, juce::Graphics::mediumResamplingQuality);
            auto image = test::makeImage (4, 4);
            juce::Graphics g (image);

            juce::Array<float> calls;
            // Recording the scale tells the two paths apart: a direct draw runs at the context's
            // own scale of 1, while tiles would be rendered at 2.
            cache.draw (g, "big", c.w, c.h, [&] (juce::Graphics& rg) {
                calls.add (rg.getInternalContext().getPhysicalPixelScaleFactor());
            });

            EXPECT_EQ (cache.getNumEntries(), c.cached ? 1 : 0) << c.w << "x" << c.h;

            if (! c.cached)
            {
                // Straight into g, once, at g's own scale.
                ASSERT_EQ (calls.size(), 1);
                EXPECT_FLOAT_EQ (calls.getFirst(), 1.0f);
                // A second draw has to run the function again. A return of 0 would mean that the
                // oversized artwork had been kept after all.
                EXPECT_EQ (drawOnce (cache, "big", c.w, c.h), 1) << "never stored";
            }
        }
    }

    TEST_F (SmoothRenderCacheTest, TheSixtyFifthEntryEvictsTheLeastRecentlyUsedOne)
    {
        SmoothRenderCache cache (32 * mebibyte, juce::Graphics::highResamplingQuality);

        // An entry of 2 x 2 pixels takes 16 bytes, so 64 of them use 1024 bytes of a 32 MiB
        // budget. Only the limit on the number of entries can cause an eviction here.
        for (int i = 0; i < 64; ++i)
            drawOnce (cache, "k" + juce::String (i), 2, 2);

        EXPECT_EQ (cache.getNumEntries(), 64);
        EXPECT_EQ (cache.getUsedBytes(), 64u * 16u);

        drawOnce (cache, "k64", 2, 2);
        EXPECT_EQ (cache.getNumEntries(), 64);
        EXPECT_FALSE (cache.getKeys().contains ("k0"));
        EXPECT_EQ (cache.getKeys()[0], "k1");
        EXPECT_EQ (cache.getKeys()[63], "k64");

        // Touching the oldest entry makes the second oldest the next to go.
        EXPECT_EQ (drawOnce (cache, "k1", 2, 2), 0);
        drawOnce (cache, "k65", 2, 2);
        EXPECT_TRUE (cache.getKeys().contains ("k1"));
        EXPECT_FALSE (cache.getKeys().contains ("k2"));
        // k1 was used after k3 to k64 and still comes first. The key list therefore follows the
        // order of insertion, and recency must not be read from an entry's position.
        EXPECT_EQ (cache.getKeys()[0], "k1") << "removal keeps the order of the rest";
    }

    TEST_F (SmoothRenderCacheTest, TheByteBudgetEvictsOldestEntriesUntilTheNewOneFits)
    {
        // Room for two 10 x 10 images (400 bytes each), not three.
        SmoothRenderCache cache (1000, juce::Graphics::highResamplingQuality);
        drawOnce (cache, "a", 10, 10);
        drawOnce (cache, "b", 10, 10);
        EXPECT_EQ (cache.getUsedBytes(), 800u);

        // Without this hit, a would be the oldest entry and c would push it out. With it, b goes
        // instead: 800 + 400 is over 1000, and removing one entry of 400 is enough.
        drawOnce (cache, "a", 10, 10); // a is now the most recent
        drawOnce (cache, "c", 10, 10);
        EXPECT_EQ (cache.getKeys(), juce::StringArray ({ "a", "c" }));
        EXPECT_EQ (cache.getUsedBytes(), 800u);

        // A 15 x 15 image (900 bytes) needs both places.
        drawOnce (cache, "d", 15, 15);
        // Removing only one entry would leave 400 + 900 = 1300 bytes, still over 1000, so eviction
        // has to go on until both are gone.
        EXPECT_EQ (cache.getKeys(), juce::StringArray ({ "d" }));
        EXPECT_EQ (cache.getUsedBytes(), 900u);
    }

    // A lookup must compare the key, the size and the scale together. If one of them were ignored,
    // the second, third or fourth draw would return 0 and paint an image made for something else.
    TEST_F (SmoothRenderCacheTest, KeySizeAndScaleEachMakeTheirOwnEntry)
    {
        SmoothRenderCache cache (32 * mebibyte, juce::Graphics::highResamplingQuality);
        EXPECT_EQ (drawOnce (cache, "same", 20, 10, 1.0f), 1);
        EXPECT_EQ (drawOnce (cache, "same", 20, 10, 2.0f), 1);
        EXPECT_EQ (drawOnce (cache, "same", 21, 10, 1.0f), 1);
        EXPECT_EQ (drawOnce (cache, "other", 20, 10, 1.0f), 1);
        EXPECT_EQ (cache.getNumEntries(), 4);

        // The earlier variants are still there: adding an entry with the same key but another size
        // or scale does not replace the one before it.
        EXPECT_EQ (drawOnce (cache, "same", 20, 10, 2.0f), 0);
        EXPECT_EQ (drawOnce (cache, "same", 21, 10, 1.0f), 0);
        EXPECT_EQ (cache.getNumEntries(), 4);
    }

    TEST_F (SmoothRenderCacheTest, DrawingThroughTheCacheMatchesDrawingDirectly)
    {
        struct Case
        {
            int w, h;
            float scale;
        };

        // The last case spans 3 x 2 tiles, so their seams are compared too.
        const Case cases[] = { { 120, 80, 1.0f }, { 120, 80, 2.0f }, { 300, 200, 2.0f } };

        for (const auto& c : cases)
        {
            // The two images are sized in device pixels, so 300 x 200 at scale 2 becomes 600 x
            // 400.
            const int pw = (int) std::ceil ((float) c.w * c.scale);
            const int ph = (int) std::ceil ((float) c.h * c.scale);
            const auto background = juce::Colour (0xfff7f4ef);
            auto direct = test::makeImage (pw, ph, background);
            auto cached = test::makeImage (pw, ph, background);
            const float w = (float) c.w, h = (float) c.h;

            {
                juce::Graphics g (direct);
                g.addTransform (juce::AffineTransform::scale (c.scale));
                paintArtwork (g, w, h);
            }

            SmoothRenderCache cache (32 * mebibyte, juce::Graphics::highResamplingQuality);

            for (int pass = 0; pass < 2; ++pass) // a miss, then a hit over the first result
            {
                // The image is not cleared between the passes, so see-through pixels, such as soft
                // edges and the strip's ends outside the rounded rectangle, are blended twice. The
                // comparison below therefore uses a mean and not exact equality.
                juce::Graphics g (cached);
                g.addTransform (juce::AffineTransform::scale (c.scale));
                g.setOpacity (0.3f); // the cache paints at full opacity whatever g holds
                cache.draw (g, "artwork", c.w, c.h, [w, h] (juce::Graphics& rg) { paintArtwork (rg, w, h); });
            }

            const auto difference = test::differenceOf (direct, cached, { 0, 0, pw, ph });
            EXPECT_LT (difference.mean, 1.5) << c.w << "x" << c.h << " at " << c.scale;

            // Flat and gradient areas agree closely; only anti-aliased edges differ.
            for (auto p : { juce::Point<float> (0.3f, 0.5f), juce::Point<float> (0.7f, 0.3f),
                            juce::Point<float> (0.5f, 0.5f), juce::Point<float> (0.85f, 0.85f) })
            {
                const int x = (int) (p.x * (float) pw);
                const int y = (int) (p.y * (float) ph);
                EXPECT_TRUE (test::pixelNear (cached, x, y, direct.getPixelAt (x, y), 3));
            }

            // Along the tile seams (device x and y = 256) the artwork is seamless.
            if (pw > 256 && ph > 256)
            {
                // Only the 600 x 400 case gets here. Columns 250 to 261 are six on either side of
                // the vertical seam, and their full height also crosses the horizontal one. A
                // visible seam would stand out in this narrow strip but could vanish in the mean
                // of the whole image.
                EXPECT_LE (test::differenceOf (direct, cached, { 250, 0, 12, ph }).mean, 2.0);
            }
        }
    }

    TEST_F (SmoothRenderCacheTest, OpaqueArtworkPaintsTheSamePixelsAsItsImage)
    {
        // A filled area leaves the image's outermost rows and last column a
        // little see-through, so its opaque rest is kept as a copy; a hole
        // inside or a scale other than 1 keeps the image alone.
        const auto filled = [] (juce::Graphics& g, float w, float h)
        {
            g.setGradientFill (juce::ColourGradient (juce::Colour (0xff2a6f97), 0.0f, 0.0f,
                                                     juce::Colour (0xfff4a259), w, h, false));
            g.fillRect (0.0f, 0.0f, w, h);
            g.setColour (juce::Colour (0x80ffffff));
            // Half-transparent white over an opaque gradient leaves the alpha at full, so the
            // ellipse does not break up the opaque part.
            g.fillEllipse (w * 0.2f, h * 0.2f, w * 0.5f, h * 0.5f);
        };
        const auto holed = [&filled] (juce::Graphics& g, float w, float h)
        {
            filled (g, w, h);
            g.setColour (juce::Colours::transparentBlack);
            // Passing true replaces the pixels. Blending a transparent colour in the usual way
            // would change nothing, and there would be no hole. The hole lies inside the area, at
            // (70, 80) counted from its corner.
            g.getInternalContext().fillRect ({ 100, 100, 4, 4 }, true);
        };

        struct Case
        {
            const char* name;
            bool hole;
            float scale;
            juce::Image::PixelFormat target;
            bool core;
        };

        const Case cases[] = {
            { "filled onto ARGB", false, 1.0f, juce::Image::ARGB, true },
            { "filled onto RGB", false, 1.0f, juce::Image::RGB, true },
            { "with a hole", true, 1.0f, juce::Image::ARGB, false },
            { "at scale 2", false, 2.0f, juce::Image::ARGB, false },
        };

        const juce::Rectangle<int> area (30, 20, 300, 200); // 2 x 1 tiles at scale 1
        // The fill reaches from 0 to the area's right and bottom edges. On the left and top it
        // goes on past the area, so the two pairs of edges are not alike.
        const auto w = (float) area.getRight(), h = (float) area.getBottom();

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            SmoothRenderCache cache (32 * mebibyte, juce::Graphics::highResamplingQuality);

            // Over a background that shows any blending.
            const auto paintOnto = [&] (const std::function<void (juce::Graphics&)>& paint)
            {
                // The target is larger than the area, so a pixel painted outside it would show up
                // in the comparison as well.
                juce::Image image (c.target, (int) (400 * c.scale), (int) (260 * c.scale), true,
                                   juce::SoftwareImageType());
                juce::Graphics g (image);
                g.setColour (juce::Colour (0x60c03020));
                g.fillRect (image.getBounds());
                g.addTransform (juce::AffineTransform::scale (c.scale));
                paint (g);
                return image;
            };

            const auto throughCache = [&] (juce::Graphics& g)
            {
                cache.draw (g, "artwork", area, [&] (juce::Graphics& rg)
                {
                    if (c.hole)
                        holed (rg, w, h);
                    else
                        filled (rg, w, h);
                });
            };

            const auto miss = paintOnto (throughCache);
            const auto hit = paintOnto (throughCache);
            ASSERT_EQ (cache.getNumEntries(), 1);
            // The reference stays valid because nothing is drawn through this cache after the hit
            // above. Another draw could move or evict the entry.
            const auto& entry = cache.getEntries().front();
            const auto imageAlone = paintOnto ([&entry] (juce::Graphics& g)
            {
                // The background colour was set with an alpha of 0x60, and drawImage would use
                // that opacity. It has to be reset for a fair comparison.
                g.setOpacity (1.0f);
                g.drawImage (entry.image, entry.area.toFloat(), juce::RectanglePlacement::stretchToFit, false);
            });

            EXPECT_TRUE (test::sameImages (miss, imageAlone));
            EXPECT_TRUE (test::sameImages (hit, imageAlone));
            EXPECT_EQ (entry.opaqueCoreImage.isValid(), c.core);

            if (c.core)
            {
                // The core is counted in pixels of the entry's image, not in the coordinates of
                // the area, which starts at (30, 20). It leaves out row 0, row 199 and column 299.
                EXPECT_EQ (entry.opaqueCore, juce::Rectangle<int> (0, 1, 299, 198));
                EXPECT_EQ (entry.opaqueCoreImage.getFormat(), juce::Image::RGB);
                // The copy has no alpha but still counts four bytes a pixel: 240,000 for the image
                // and 236,808 for the copy.
                EXPECT_EQ (entry.bytes, (std::int64_t) 300 * 200 * 4 + (std::int64_t) 299 * 198 * 4);
                EXPECT_EQ (cache.getUsedBytes(), (std::size_t) entry.bytes);
            }
        }

        // Without room in the budget for the copy, the image alone is kept.
        SmoothRenderCache tight (300 * 200 * 4 + 1000, juce::Graphics::highResamplingQuality);
        auto image = test::makeImage (300, 200);
        juce::Graphics g (image);
        tight.draw (g, "artwork", 300, 200, [&filled] (juce::Graphics& rg) { filled (rg, 300.0f, 200.0f); });
        ASSERT_EQ (tight.getNumEntries(), 1);
        // The budget is 241,000 bytes and the image takes 240,000 of them. The copy would need
        // 236,808 more, so it is dropped and the entry itself stays.
        EXPECT_TRUE (tight.getEntries().front().opaqueCoreImage.isNull());
        EXPECT_EQ (tight.getUsedBytes(), (std::size_t) 300 * 200 * 4);
    }

    TEST_F (SmoothRenderCacheTest, ATopDrawnOverAKeptBaseGivesTheSameImageAsDrawingBoth)
    {
        // A base whose shapes cross the tile edges (300 device pixels are two
        // tiles a side), and a top that changes with its value.
        const auto base = [] (juce::Graphics& g) { paintArtwork (g, 300.0f, 300.0f); };
        const auto top = [] (float value)
        {
            // The value is captured by copy, because the returned function outlives the call that
            // made it.
            return [value] (juce::Graphics& g)
            {
                g.setColour (juce::Colour (0xe0ed7540));
                g.drawLine (150.0f, 150.0f, 150.0f + 140.0f * std::cos (value), 150.0f + 140.0f * std::sin (value), 5.0f);
            };
        };

        for (const float scale : { 1.0f, 2.0f, 1.25f })
        {
            SCOPED_TRACE (scale);
            SmoothRenderCache layered (32 * mebibyte, juce::Graphics::highResamplingQuality);
            SmoothRenderCache whole (32 * mebibyte, juce::Graphics::highResamplingQuality);
            int baseRenders = 0;

            // 1.7 comes twice. The last draw is a hit, so four draws leave three entries, which
            // the final check counts.
            for (const float value : { 0.3f, 1.7f, 2.9f, 1.7f })
            {
                const auto key = "knob:" + juce::String (value);
                auto over = test::makeImage ((int) std::ceil (300 * scale), (int) std::ceil (300 * scale));
                auto both = over.createCopy();
                {
                    juce::Graphics g (over);
                    g.addTransform (juce::AffineTransform::scale (scale));
                    // The full key names the finished image and changes with the value, while the
                    // second key names the base and stays the same. A new value is therefore a
                    // miss that can still reuse the base's tiles.
                    layered.drawOver (g, key, [] { return juce::String ("body"); }, 300, 300,
                                      [&] (juce::Graphics& rg) { ++baseRenders; base (rg); }, top (value));
                }
                {
                    juce::Graphics g (both);
                    g.addTransform (juce::AffineTransform::scale (scale));
                    whole.draw (g, key, 300, 300, [&] (juce::Graphics& rg) { base (rg); top (value) (rg); });
                }

                EXPECT_TRUE (test::sameImages (over, both)) << value;
            }

            // The base's tiles were drawn once, by the first value.
            const int tilesPerSide = scale == 2.0f ? 3 : 2;
            // The sides are 300, 600 and 375 device pixels, which makes 2, 3 and 2 tiles. Three
            // values were rendered, so a base that was not reused would give three times this
            // number.
            EXPECT_EQ (baseRenders, tilesPerSide * tilesPerSide);
            EXPECT_EQ (layered.getNumBaseTiles(), tilesPerSide * tilesPerSide);
            EXPECT_EQ (layered.getNumEntries(), 3);
        }
    }

    TEST_F (SmoothRenderCacheTest, KeptBaseTilesStayWithinTheirCountAndAQuarterOfTheBudget)
    {
        const auto drawKnob = [] (SmoothRenderCache& cache, int i, int side)
        {
            auto image = test::makeImage (side, side);
            juce::Graphics g (image);
            // Each index has its own base key. With a shared one, the kept tiles would be found
            // again and their number would never grow.
            cache.drawOver (g, "knob:" + juce::String (i), [i] { return "body:" + juce::String (i); }, side, side,
                            [] (juce::Graphics& rg) { rg.fillAll (juce::Colours::black); },
                            [] (juce::Graphics&) {});
        };

        SmoothRenderCache cache (32 * mebibyte, juce::Graphics::highResamplingQuality);

        // A side of 20 gives one tile of 48 x 48 pixels, or 9,216 bytes, so the limit on the count
        // is reached before the one on bytes.
        for (int i = 0; i < SmoothRenderCache::maxBaseTiles + 5; ++i)
            drawKnob (cache, i, 20);

        EXPECT_EQ (cache.getNumBaseTiles(), SmoothRenderCache::maxBaseTiles);

        // Tiles of 2 x 256 + 8 device pixels a side take about 1 MiB each: a
        // budget of 16 MiB keeps three of them.
        SmoothRenderCache small (16 * mebibyte, juce::Graphics::highResamplingQuality);

        for (int i = 0; i < 6; ++i)
            drawKnob (small, i, 256);

        // One tile is 520 x 520 x 4 = 1,081,600 bytes. Three take 3,244,800 and fit into a quarter
        // of the budget, 4,194,304. A fourth would bring them to 4,326,400.
        EXPECT_EQ (small.getNumBaseTiles(), 3);
    }

    TEST_F (SmoothRenderCacheTest, AnAreaAwayFromTheOriginHoldsWhatTheRenderDrawsThere)
    {
        const juce::Rectangle<int> area (50, 40, 100, 60);
        auto direct = test::makeImage (200, 120);
        auto cached = test::makeImage (200, 120);

        {
            juce::Graphics g (direct);
            g.reduceClipRegion (area);
            paintArtwork (g, 200.0f, 120.0f);
        }

        SmoothRenderCache cache (32 * mebibyte, juce::Graphics::highResamplingQuality);
        juce::Graphics g (cached);
        // The function paints in the coordinates of the whole 200 x 120 image, not from the area's
        // corner. If the cache moved its origin to the area, the artwork would be shifted by (50,
        // 40).
        cache.draw (g, "column", area, [] (juce::Graphics& rg) { paintArtwork (rg, 200.0f, 120.0f); });

        ASSERT_EQ (cache.getNumEntries(), 1);
        EXPECT_EQ (cache.getEntries().front().area, area);
        EXPECT_LT (test::differenceOf (direct, cached, { 0, 0, 200, 120 }).mean, 1.0);
        EXPECT_TRUE (test::pixelNear (cached, 49, 70, juce::Colours::transparentBlack, 0)) << "nothing outside";
        // The area covers columns 50 to 149 and rows 40 to 99. Both points lie just outside it,
        // and a tolerance of 0 catches even a faint trace of the tiles' margin.
        EXPECT_TRUE (test::pixelNear (cached, 100, 101, juce::Colours::transparentBlack, 0));
    }
} // namespace
} // namespace ovrex

/*
 * Checks the paper texture from three sides: the decoded artwork, the crop taken from it, and
 * drawWindow, which paints that crop into an area bounded by a path. The artwork test averages
 * blocks of pixels with averageOf, so grain in the picture does not upset the limits. The drawing
 * tests paint into a blank image from test::makeImage, then read pixels back or compare the result
 * with a picture drawn by hand. Each Graphics lives in a block of its own, so it is gone before
 * the pixels are read.
 */
#include "look/MainBackgroundTexture.h"
#include "support/LookTestSupport.h"

namespace ovrex
{
namespace
{
    class MainBackgroundTextureTest : public test::GuiTest
    {
    protected:
        struct Average
        {
            double red = 0, green = 0, blue = 0;
        };

        // Sums the channels over the area and divides by its pixel count. The area must lie inside
        // the image, because nothing here clips it, and must not be empty, which would divide by
        // zero.
        static Average averageOf (const juce::Image& image, juce::Rectangle<int> area)
        {
            Average a;
            const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);

            for (int y = area.getY(); y < area.getBottom(); ++y)
            {
                for (int x = area.getX(); x < area.getRight(); ++x)
                {
                    const auto c = data.getPixelColour (x, y);
                    a.red += c.getRed();
                    a.green += c.getGreen();
                    a.blue += c.getBlue();
                }
            }

            const double n = (double) area.getWidth() * area.getHeight();
            return { a.red / n, a.green / n, a.blue / n };
        }

        // A plain mean with no perceptual weights: the expected tone of the whole image gives (242
        // + 236 + 227) / 3 = 235.
        static double brightness (const Average& a) { return (a.red + a.green + a.blue) / 3.0; }
    };

    TEST_F (MainBackgroundTextureTest, TheArtworkIsAWarmOffWhitePaperWithWornCornersAndEdges)
    {
        const MainBackgroundTexture texture;
        const auto& image = texture.image;

        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), 1644);
        EXPECT_EQ (image.getHeight(), 957);
        EXPECT_EQ (image.getFormat(), juce::Image::RGB);

        const auto whole = averageOf (image, image.getBounds());
        EXPECT_NEAR (whole.red, 242.0, 2.0);
        EXPECT_NEAR (whole.green, 236.0, 2.0);
        EXPECT_NEAR (whole.blue, 227.0, 2.0);

        const auto centre = brightness (averageOf (image, { 700, 400, 240, 160 }));
        // Four corner blocks and two edge strips, flush with the far sides: 1524 = 1644 - 120, 867
        // = 957 - 90 and 937 = 957 - 20.
        const juce::Rectangle<int> border[] = { { 0, 0, 120, 90 }, { 1524, 0, 120, 90 }, { 0, 867, 120, 90 },
                                                { 1524, 867, 120, 90 }, { 600, 0, 400, 20 }, { 600, 937, 400, 20 } };

        // The areas are judged one by one, since in a joint average a dark corner could hide an
        // unworn one.
        for (const auto& area : border)
            EXPECT_LT (brightness (averageOf (image, area)), centre - 8.0) << area.toString();
    }

    TEST_F (MainBackgroundTextureTest, TheCropLeavesOutASixthOfEachSideAndSharesThePixels)
    {
        // Integer division takes 1644 / 6 = 274 and 957 / 6 = 159 off each side. For 5 x 5 the
        // sixth is 0, so the whole area stays.
        EXPECT_EQ (MainBackgroundTexture::cropFor (1644, 957), juce::Rectangle<int> (274, 159, 1096, 639));
        EXPECT_EQ (MainBackgroundTexture::cropFor (5, 5), juce::Rectangle<int> (0, 0, 5, 5));
        EXPECT_EQ (MainBackgroundTexture::cropFor (0, 0), juce::Rectangle<int> (0, 0, 0, 0));

        const MainBackgroundTexture first;
        const MainBackgroundTexture second;

        EXPECT_EQ (first.cropped.getWidth(), 1096);
        EXPECT_EQ (first.cropped.getHeight(), 639);
        // Two opposite corners fix both the offset and the extent: 274 + 1095 = 1369 and 159 + 638
        // = 797.
        EXPECT_EQ (first.cropped.getPixelAt (0, 0), first.image.getPixelAt (274, 159));
        EXPECT_EQ (first.cropped.getPixelAt (1095, 638), first.image.getPixelAt (1369, 797));

        // Decoded once per process: both objects hold the same pixels.
        EXPECT_EQ (first.image.getPixelData(), second.image.getPixelData());
    }

    TEST_F (MainBackgroundTextureTest, DrawWindowPaintsTheFadedCropOnlyInsideTheWindowShape)
    {
        const MainBackgroundTexture texture;
        auto image = test::makeImage (400, 300);
        juce::Path shape;
        shape.addRoundedRectangle (20.0f, 20.0f, 360.0f, 260.0f, 12.0f);

        {
            juce::Graphics g (image);
            g.setOpacity (0.2f); // the texture sets its own opacity
            texture.drawWindow (g, { 20.0f, 20.0f, 360.0f, 260.0f }, shape, 5.0f);
        }

        // 0.62 x 255 = 158.1, so 158. The target starts transparent, so the opacity can be read
        // directly from the alpha.
        const int fadedAlpha = juce::roundToInt (0.62f * 255.0f);

        // The centre, then the outermost pixels left when five units are taken off each side: the
        // area spans 20 to 380 across, which gives columns 25 and 374.
        for (auto p : { juce::Point<int> (200, 150), juce::Point<int> (25, 150), juce::Point<int> (374, 150),
                        juce::Point<int> (200, 25), juce::Point<int> (200, 274) })
            EXPECT_NEAR (image.getPixelAt (p.x, p.y).getAlpha(), fadedAlpha, 2) << p.toString();

        // (21, 21) lies inside the area but outside the rounding: its middle is 14.8 from the
        // corner arc's centre (32, 32), beyond the radius of 12. It shows that the path clips too.
        for (auto p : { juce::Point<int> (10, 150), juce::Point<int> (390, 150), juce::Point<int> (200, 10),
                        juce::Point<int> (200, 290), juce::Point<int> (21, 21) })
            EXPECT_EQ (image.getPixelAt (p.x, p.y).getAlpha(), 0) << p.toString();

        // The paper itself, not a flat colour.
        const auto a = image.getPixelAt (200, 150);
        // getPixelAt returns unpremultiplied colour, so red can exceed 225 although the alpha is
        // only about 158.
        EXPECT_GT (a.getRed(), 225);
        EXPECT_GT (a.getRed(), a.getBlue());
    }

    TEST_F (MainBackgroundTextureTest, TheCropCoversTheWholeAreaCentredAndCoverFitted)
    {
        const MainBackgroundTexture texture;
        juce::Path everywhere;
        everywhere.addRectangle (0.0f, 0.0f, 800.0f, 400.0f);

        // 800 x 400 is wider than the crop: scale 800 / 1096, overflowing
        // above and below by the same amount.
        auto image = test::makeImage (800, 400);
        {
            juce::Graphics g (image);
            texture.drawWindow (g, { 0.0f, 0.0f, 800.0f, 400.0f }, everywhere, 0.0f);
        }

        // The corners tell covering from fitting inside: scaled to the height, by 400 / 639, the
        // crop would be only about 686 wide and leave the sides empty.
        for (auto p : { juce::Point<int> (0, 0), juce::Point<int> (799, 0), juce::Point<int> (0, 399),
                        juce::Point<int> (799, 399), juce::Point<int> (400, 200) })
            EXPECT_NEAR (image.getPixelAt (p.x, p.y).getAlpha(), 158, 2) << p.toString();

        // The same picture drawn by hand: the crop scaled by 800 / 1096 with
        // its top-left at (0, (400 - 639 s) / 2).
        const float s = 800.0f / 1096.0f;
        auto expected = test::makeImage (800, 400);
        {
            juce::Graphics g (expected);
            g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
            g.setOpacity (0.62f);
            // 639 s is about 466.4, so the top edge lies at about -33.2 and as much is cut off
            // below.
            g.drawImageTransformed (texture.cropped, juce::AffineTransform::scale (s).translated (
                                                         0.0f, (400.0f - 639.0f * s) * 0.5f));
        }

        EXPECT_LT (test::differenceOf (image, expected, { 0, 0, 800, 400 }).mean, 1.0);
    }

    TEST_F (MainBackgroundTextureTest, NothingIsPaintedForAnEmptyAreaOrAShapeOutsideTheClip)
    {
        const MainBackgroundTexture texture;
        juce::Path shape;
        shape.addRectangle (0.0f, 0.0f, 100.0f, 100.0f);

        auto image = test::makeImage (100, 100);
        {
            juce::Graphics g (image);
            // The shape would be visible in both calls, so only the zero width or the negative
            // height can stop the painting.
            texture.drawWindow (g, { 0.0f, 0.0f, 0.0f, 100.0f }, shape, 0.0f);
            texture.drawWindow (g, { 0.0f, 0.0f, 100.0f, -1.0f }, shape, 0.0f);

            juce::Path elsewhere;
            elsewhere.addRectangle (200.0f, 200.0f, 50.0f, 50.0f);
            texture.drawWindow (g, { 0.0f, 0.0f, 100.0f, 100.0f }, elsewhere, 0.0f);
        }

        EXPECT_EQ (test::differenceOf (image, test::makeImage (100, 100), { 0, 0, 100, 100 }).maximum, 0);
    }
} // namespace
} // namespace ovrex

/*
 * Checks how the look and feel draws horizontal sliders that carry the premiumHorizontalSlider
 * property: the cache keys, the track, groove, fill and thumb, and the hand-over to the
 * framework's drawing without that property. Each test makes a slider, renders it on a transparent
 * image and compares single pixels, whole images or the entries of lookAndFeel.renderCache. The
 * enabled state, the value and the properties mixSlider and ovrexLayoutScale steer the artwork, so
 * they are set before rendering. Entries stay in the cache between the renders of a test, so a
 * count depends on what was drawn before it.
 */
#include "support/LookTestSupport.h"

namespace ovrex
{
namespace
{
    // With nothing behind the artwork, a pixel's alpha tells how much of it the track covers.
    const juce::Colour transparent (0x00000000);
    const juce::Colour accent (0xffed7540);
    const juce::Colour greyedOut (0xffaaa59d);
    const juce::Colour thumbColour (0xfffaf7f1);
    const juce::Colour grooveColour (0xff111516);

    class LinearSliderTest : public test::LookAndFeelFixture
    {
    protected:
        // The range 0 to 1 makes the value a share of the width: 0.25 on a width of 200 gives
        // position 50. With premium false the property stays unset, which selects the framework's
        // own drawing.
        juce::Slider& makeSlider (int w, int h, double value, bool premium = true)
        {
            auto& slider = add (new juce::Slider (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox), { 0, 0, w, h });
            slider.setRange (0.0, 1.0);
            slider.setValue (value, juce::dontSendNotification);

            if (premium)
                slider.getProperties().set ("premiumHorizontalSlider", true);

            return slider;
        }

        // The position follows from the slider's value here; renderCall is for positions that need
        // not agree with it.
        juce::Image renderSlider (juce::Slider& slider)
        {
            return test::render (slider.getWidth(), slider.getHeight(), transparent,
                                 [&] (juce::Graphics& g) { paintLinear (g, slider); });
        }

        // One call with every argument given, for the arguments the artwork ignores.
        juce::Image renderCall (juce::Slider& slider, float sliderPos, float minPos, float maxPos,
                                juce::Slider::SliderStyle style, juce::LookAndFeel_V4& lf)
        {
            // Taking lf as an argument lets the same call go to lookAndFeel or to a stock
            // LookAndFeel_V4, so the two images can be compared like for like.
            return test::render (slider.getWidth(), slider.getHeight(), transparent, [&] (juce::Graphics& g) {
                lf.drawLinearSlider (g, 0, 0, slider.getWidth(), slider.getHeight(), sliderPos, minPos, maxPos, style,
                                     slider);
            });
        }
    };

    //==============================================================================
    TEST_F (LinearSliderTest, KeysCarryGeometryPositionStateScaleAndTheMixProperty)
    {
        auto& slider = makeSlider (200, 23, 0.25);
        // The fields are x, y, width, height, position, enabled, scale and mix. An unset scale
        // reads as 1 and an unset mix as 0.
        EXPECT_EQ (keysAddedBy ([&] { renderSlider (slider); }),
                   juce::StringArray ("linear:0:0:200:23:50.000000000:1:1.000000000:0"));

        slider.setEnabled (false);
        EXPECT_EQ (keysAddedBy ([&] { renderSlider (slider); }),
                   juce::StringArray ("linear:0:0:200:23:50.000000000:0:1.000000000:0"));

        slider.setEnabled (true);
        slider.getProperties().set ("mixSlider", true);
        // The float 1.1f widened to double prints as 1.100000024, where a double 1.1 would print
        // as 1.100000000.
        slider.getProperties().set ("ovrexLayoutScale", 1.1f);
        slider.setValue (1.0 / 3.0, juce::dontSendNotification); // the float 66.66667 widened
        EXPECT_EQ (keysAddedBy ([&] { renderSlider (slider); }),
                   juce::StringArray ("linear:0:0:200:23:66.666671753:1:1.100000024:1"));

        // The rectangle and position in the key come from the call's arguments, not from the
        // slider's bounds and value. The mix flag and scale still come from the properties set
        // above.
        EXPECT_EQ (keysAddedBy ([&] {
                       test::render (200, 23, transparent, [&] (juce::Graphics& g) {
                           lookAndFeel.drawLinearSlider (g, 5, -3, 190, 20, 17.25f, 0.0f, 0.0f,
                                                         juce::Slider::LinearHorizontal, slider);
                       });
                   }),
                   juce::StringArray ("linear:5:-3:190:20:17.250000000:1:1.100000024:1"));

        // The cached image covers the whole component.
        EXPECT_EQ (lookAndFeel.renderCache.getEntries().back().area, juce::Rectangle<int> (0, 0, 200, 23));
    }

    // The expected heights are 15, or 22 with mix, times the scale, but at most the slider's
    // height less 4 and at least 4. The track is centred: 15 in 23 starts at (23 - 15) / 2 = 4 and
    // ends with row 18.
    TEST_F (LinearSliderTest, TheTrackHeightFollowsTheSliderHeightScaleAndMixProperty)
    {
        struct Case
        {
            int height;
            float scale;
            bool mix;
            int firstRow, lastRow; // rows of the track at x = 100
        };

        const Case cases[] = {
            { 23, 1.0f, false, 4, 18 }, // 15 high
            { 23, 1.0f, true, 2, 20 },  // 19: 22 does not fit
            { 40, 1.6f, true, 2, 37 },  // 35.2 at y = 2.4
            { 6, 1.0f, false, 1, 4 },   // 4
            { 6, 1.6f, true, 1, 4 },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.height) + " " + juce::String (c.scale) + (c.mix ? " mix" : ""));
            // Value 0 keeps the thumb at the left end, far from the column measured at x = 100.
            auto& slider = makeSlider (200, c.height, 0.0);
            slider.getProperties().set ("ovrexLayoutScale", c.scale);
            slider.getProperties().set ("mixSlider", c.mix);
            const auto image = renderSlider (slider);

            int first = -1, last = -1;
            for (int y = 0; y < c.height; ++y)
            {
                // Alpha 128 counts a row as soon as about half of it is covered. The track from
                // 2.4 to 37.6 covers 0.6 of rows 2 and 37, so both count.
                if (image.getPixelAt (100, y).getAlpha() >= 128)
                {
                    if (first < 0)
                        first = y;
                    // If no row reaches the limit, both stay -1 and the expectations fail.
                    last = y;
                }
            }

            EXPECT_EQ (first, c.firstRow);
            EXPECT_EQ (last, c.lastRow);
        }
    }

    TEST_F (LinearSliderTest, TrackGrooveFillAndThumbTakeTheirColours)
    {
        struct Case
        {
            const char* name;
            bool enabled, mix;
            float scale;
            int trackTop;       // the track's top edge
            float trackHeight;
            // Columns under the thumb, left of the value and right of it. Column 54 lies wholly
            // under a thumb 4.35 wide centred on 55, which spans about 52.8 to 57.2.
            int thumbX, fillX, grooveX;
        };

        // At 0.25: the value lies at 55 (groove 10..190), or at 57.4 (groove
        // 14.8..185.2) where the scale makes the inset 8 s.
        const Case cases[] = {
            { "enabled", true, false, 1.0f, 4, 15.0f, 54, 30, 70 },
            { "disabled", false, false, 1.0f, 4, 15.0f, 54, 30, 70 },
            { "mix", true, true, 1.0f, 2, 19.0f, 54, 30, 70 },
            { "scaled", true, false, 1.6f, 2, 19.0f, 57, 30, 70 },
            { "scaled disabled", false, false, 1.6f, 2, 19.0f, 57, 30, 70 },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            auto& slider = makeSlider (200, 23, 0.25);
            slider.setEnabled (c.enabled);
            slider.getProperties().set ("mixSlider", c.mix);
            slider.getProperties().set ("ovrexLayoutScale", c.scale);
            const auto image = renderSlider (slider);

            // The body's gradient, below its outline and inner highlight.
            const auto body = juce::Colour (0xff373d3f).interpolatedWith (juce::Colour (0xff15191a),
                                                                         (6.5f - (float) c.trackTop) / c.trackHeight);
            // Row 6 has its centre at 6.5, so the gradient stands at (6.5 - 4) / 15 = 0.17 for the
            // first case and at (6.5 - 2) / 19 = 0.24 for the mix case.
            EXPECT_TRUE (test::pixelNear (image, 120, 6, body, 2));

            // Rows 10 to 12 lie inside the groove in every case.
            EXPECT_TRUE (test::pixelNear (image, c.fillX, 11, c.enabled ? accent : greyedOut, 2));
            // The groove keeps its colour when the slider is disabled; only the fill and thumb
            // turn grey.
            EXPECT_TRUE (test::pixelNear (image, c.grooveX, 11, grooveColour, 2));
            EXPECT_TRUE (test::pixelNear (image, 150, 11, grooveColour, 2));

            // Three rows, because the thumb is one flat colour over its height, unlike the body
            // behind it.
            for (int y : { 7, 11, 16 })
                EXPECT_TRUE (test::pixelNear (image, c.thumbX, y, c.enabled ? thumbColour : greyedOut, 2)) << y;
        }
    }

    TEST_F (LinearSliderTest, TheValueFillAndThumbStopAtTheGroovesEnds)
    {
        // At the minimum the thumb (4.35 wide) is centred on the groove's left end.
        auto& low = makeSlider (200, 23, 0.0);
        auto image = renderSlider (low);
        // The thumb spans 10 - 2.175 to 10 + 2.175, so columns 8 to 11 are covered whole. Column
        // 12 is covered only in part, which is why the groove is read at 13.
        for (int x : { 8, 11 })
            EXPECT_TRUE (test::pixelNear (image, x, 11, thumbColour, 2)) << x;
        EXPECT_TRUE (test::pixelNear (image, 13, 11, grooveColour, 2));

        // At the maximum the fill reaches the right end, 190.
        auto& high = makeSlider (200, 23, 1.0);
        image = renderSlider (high);
        EXPECT_TRUE (test::pixelNear (image, 185, 11, accent, 2));
        // The same span around 190 covers columns 188 to 191 whole.
        for (int x : { 188, 191 })
            EXPECT_TRUE (test::pixelNear (image, x, 11, thumbColour, 2)) << x;

        // A position past the end is taken as the end.
        EXPECT_TRUE (test::sameImages (renderCall (high, 260.0f, 0, 0, juce::Slider::LinearHorizontal, lookAndFeel),
                                       image));

        // A track 10 high gets the thumb's least width, 4: 98 to 102 at 100.
        auto& thin = makeSlider (200, 14, 0.5);
        image = renderSlider (thin);
        for (int x : { 98, 101 })
            EXPECT_TRUE (test::pixelNear (image, x, 7, thumbColour, 2)) << x;
        // The wide tolerance makes this check stricter: the pixels must differ from the thumb's
        // colour by more than 40, so a slightly wider thumb fails.
        for (int x : { 96, 103 })
            EXPECT_FALSE (test::pixelNear (image, x, 7, thumbColour, 40)) << x;
    }

    // The cache key holds neither the style nor the range positions, so calls that differ only in
    // these share one image. Artwork that used them would need them in the key.
    TEST_F (LinearSliderTest, StyleAndRangePositionsPlayNoPartInTheArtwork)
    {
        auto& slider = makeSlider (200, 23, 0.5);
        const auto reference = renderCall (slider, 100.0f, 100.0f, 100.0f, juce::Slider::LinearHorizontal, lookAndFeel);
        EXPECT_TRUE (test::sameImages (
            renderCall (slider, 100.0f, 3.0f, 170.0f, juce::Slider::LinearVertical, lookAndFeel), reference));
        EXPECT_TRUE (test::sameImages (
            renderCall (slider, 100.0f, 0.0f, 0.0f, juce::Slider::TwoValueHorizontal, lookAndFeel), reference));
    }

    TEST_F (LinearSliderTest, OtherLinearSlidersAreTheFrameworksAndAreNotCached)
    {
        auto& slider = makeSlider (200, 23, 0.4, false);
        // A stock look and feel serves as the reference. Position 80 is 0.4 of the width of 200.
        juce::LookAndFeel_V4 framework;

        const auto ours = renderCall (slider, 80.0f, 0.0f, 200.0f, juce::Slider::LinearHorizontal, lookAndFeel);
        EXPECT_TRUE (test::sameImages (
            ours, renderCall (slider, 80.0f, 0.0f, 200.0f, juce::Slider::LinearHorizontal, framework)));
        EXPECT_EQ (lookAndFeel.renderCache.getNumEntries(), 0);

        // The artwork routine on its own falls back the same way.
        const auto artwork = test::render (200, 23, transparent, [&] (juce::Graphics& g) {
            lookAndFeel.drawLinearArtwork (g, 0, 0, 200, 23, 80.0f, 0.0f, 200.0f, juce::Slider::LinearHorizontal,
                                           slider);
        });
        // ours already equals the framework's image, so this ties the direct call to it as well.
        EXPECT_TRUE (test::sameImages (artwork, ours));
    }

    TEST_F (LinearSliderTest, APropertyChangeDrawsNewArtworkRatherThanAStaleImage)
    {
        auto& slider = makeSlider (200, 23, 0.5);
        const auto plain = renderSlider (slider);

        slider.getProperties().set ("mixSlider", true);
        const auto mix = renderSlider (slider);
        // The mix flag is part of the key, so the second state gets its own entry beside the
        // first.
        EXPECT_EQ (lookAndFeel.renderCache.getNumEntries(), 2);
        EXPECT_FALSE (test::sameImages (mix, plain));
        // Row 2 is the first row of the track 19 high and lies above the one 15 high, which starts
        // at row 4.
        EXPECT_GT (mix.getPixelAt (120, 2).getAlpha(), 200) << "the taller track";

        slider.getProperties().set ("mixSlider", false);
        EXPECT_TRUE (test::sameImages (renderSlider (slider), plain));
        // Going back to the first state finds its entry again, so the count stays at 2.
        EXPECT_EQ (lookAndFeel.renderCache.getNumEntries(), 2);

        // Removing the property must take effect at once, even though images for this very size
        // and position are already cached.
        slider.getProperties().remove ("premiumHorizontalSlider");
        juce::LookAndFeel_V4 framework;
        EXPECT_TRUE (test::sameImages (renderSlider (slider),
                                       renderCall (slider, 100.0f, 100.0f, 100.0f, juce::Slider::LinearHorizontal,
                                                   framework)));
    }
} // namespace
} // namespace ovrex

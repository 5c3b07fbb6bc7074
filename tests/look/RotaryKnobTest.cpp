/*
 * Tests how the look and feel draws rotary knobs, and how it caches the artwork. The tests build
 * sliders with makeKnob, steer them through component properties and compare the pixels from
 * renderKnob with fixed colours, with a hand-drawn image or with another knob that must look the
 * same. The artwork is cached under a text key made of geometry, position, state and some
 * properties, while the value text is drawn live on top; renderArtwork switches that text off to
 * tell the two apart. Renders in one test share a cache, so the tests that count entries depend on
 * the order of their renders.
 */
#include "look/Theme.h"
#include "support/LookTestSupport.h"

#include <cmath>

namespace ovrex
{
namespace
{
    const juce::Colour transparent (0x00000000);
    const juce::Colour accent (0xffed7540);
    const juce::Colour paper (0xfff7f4ef);

    class RotaryKnobTest : public test::LookAndFeelFixture
    {
    protected:
        // A knob over 0..10 in whole steps, so that its text is the plain number.
        juce::Slider& makeKnob (int w, int h, double value, std::initializer_list<const char*> switches = {})
        {
            auto& knob = add (new juce::Slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox),
                              { 0, 0, w, h });
            // The range goes first because a Slider holds its value within the range and on its
            // steps.
            knob.setRange (0.0, 10.0, 1.0);
            knob.setValue (value, juce::dontSendNotification);

            // Switches that are not listed stay absent, which is not the same as false: the cache
            // key writes an absent property as an empty field and false as 0.
            for (const auto* key : switches)
                knob.getProperties().set (key, true);

            return knob;
        }

        // k is the device scale, while the size stays in the knob's own units. On the default
        // transparent background a pixel's alpha shows how much the knob covers it.
        juce::Image renderKnob (juce::Slider& knob, float k = 1.0f, juce::Colour background = transparent)
        {
            return test::render (
                knob.getWidth(), knob.getHeight(), background, [&] (juce::Graphics& g) { paintKnob (g, knob); }, k);
        }

        // The knob without its value text.
        juce::Image renderArtwork (juce::Slider& knob, float k = 1.0f)
        {
            // A missing property converts to false, so this also works on a knob that never had
            // it. Such a knob ends up with an explicit false, which leaves the cache key alone
            // because this property is not one of its fields.
            const bool external = knob.getProperties()["externalValueLabel"];
            knob.getProperties().set ("externalValueLabel", true);
            auto image = renderKnob (knob, k);
            // Callers pass renderKnob (knob) and renderArtwork (knob) as arguments of one call,
            // and C++ does not fix which runs first. Restoring the property here makes either
            // order give the same images.
            knob.getProperties().set ("externalValueLabel", external);
            return image;
        }
    };

    // The pixel under a point at a distance from the knob's centre, at an
    // angle clockwise from 12 o'clock.
    juce::Point<int> pixelAt (juce::Point<float> centre, float distance, float angle)
    {
        // Sine goes with x and cosine is subtracted from y, since angle 0 points up and y grows
        // downwards. From centre (75.5, 85.5), distance 60.5 at 1.6 pi gives (17.96, 66.80), so
        // pixel (17, 66).
        return { (int) std::floor (centre.x + distance * std::sin (angle)),
                 (int) std::floor (centre.y - distance * std::cos (angle)) };
    }

    // The arc starts at 216 degrees and sweeps 288, ending at 2.8 pi, which is 144 degrees on the
    // dial. That leaves a gap of 72 degrees centred on the bottom.
    constexpr float startAngle = juce::MathConstants<float>::pi * 1.2f;
    constexpr float sweep = juce::MathConstants<float>::pi * 1.6f;

    //==============================================================================
    TEST_F (RotaryKnobTest, KeysCarryGeometryPositionAnglesStateScaleAndTheKeyedProperties)
    {
        auto& knob = makeKnob (150, 170, 2.5);
        // With makeKnob's whole steps a value of 2.5 would be snapped to a neighbour, so the step
        // is halved and the value set again.
        knob.setRange (0.0, 10.0, 0.5);
        knob.setValue (2.5, juce::dontSendNotification);
        // The fields are area, position, start and end angle, enabled flag and layout scale, then
        // localMixKnob, effectControlKnob and autoStutterDisplayRate, the last three empty while
        // absent. The angles are 1.2 pi and 2.8 pi as floats.
        EXPECT_EQ (keysAddedBy ([&] { renderKnob (knob); }),
                   juce::StringArray ("rotary:0:0:150:170:0.250000000:3.769911528:8.796459198:1:1.000000000:::"));

        knob.getProperties().set ("effectControlKnob", true);
        knob.getProperties().set ("localMixKnob", false);
        knob.getProperties().set ("autoStutterDisplayRate", 3);
        knob.getProperties().set ("ovrexLayoutScale", 1.1f);
        knob.setEnabled (false);
        // The rate of 3 appears in its own field, but the position stays at 0.25 rather than 0.3,
        // because an effect knob does not show the played rate. 1.1f prints as 1.100000024, its
        // float value.
        EXPECT_EQ (keysAddedBy ([&] { renderKnob (knob); }),
                   juce::StringArray ("rotary:0:0:150:170:0.250000000:3.769911528:8.796459198:0:1.100000024:0:1:3"));

        // Under Follow the key carries the Follow value's position.
        knob.getProperties().set ("followDisplayValue", 7.5);
        EXPECT_EQ (keysAddedBy ([&] { renderKnob (knob); }),
                   juce::StringArray ("rotary:0:0:150:170:0.750000000:3.769911528:8.796459198:0:1.100000024:0:1:3"));

        // The area passed by the framework goes into the key; the image covers the component.
        auto& other = makeKnob (120, 110, 10.0);
        // Calling drawRotarySlider directly lets the test pass an offset, a size, a position and
        // angles that differ from the component's own, so a key built from the wrong source would
        // show.
        EXPECT_EQ (keysAddedBy ([&] {
                       test::render (120, 110, transparent, [&] (juce::Graphics& g) {
                           lookAndFeel.drawRotarySlider (g, 5, -2, 100, 100, 1.0f, 0.0f, 6.0f, other);
                       });
                   }),
                   juce::StringArray ("rotary:5:-2:100:100:1.000000000:0.000000000:6.000000000:1:1.000000000:::"));
        // The entry just added is at the back of the list.
        EXPECT_EQ (lookAndFeel.renderCache.getEntries().back().area, juce::Rectangle<int> (0, 0, 120, 110));
    }

    // For the 150 x 170 main knob, 150 - 2 x 6 = 138 becomes the odd 137, and the centre 75.5 less
    // the radius 68.5 puts the left edge at 7. An odd diameter around a half-unit centre brings
    // all four extremes onto whole pixel borders, which is why one pixel either side of the rim
    // can be tested.
    TEST_F (RotaryKnobTest, DiametersAreOddAndCentredOnHalfUnits)
    {
        struct Case
        {
            const char* name;
            std::initializer_list<const char*> switches;
            int w, h;
            juce::Rectangle<int> square;
        };

        const Case cases[] = {
            { "main", {}, 150, 170, { 7, 17, 137, 137 } },
            { "main, wide", {}, 151, 120, { 22, 7, 107, 107 } },
            { "effect", { "effectControlKnob" }, 60, 60, { 3, 3, 55, 55 } },
            { "effect, odd", { "effectControlKnob" }, 61, 61, { 2, 2, 57, 57 } },
            { "local mix", { "localMixKnob" }, 36, 36, { 3, 3, 31, 31 } },
            { "local mix wins", { "localMixKnob", "effectControlKnob" }, 36, 36, { 3, 3, 31, 31 } },
        };

        // The background is white here, but the shadow greys the pixels just outside the rim, so
        // light asks only for 0.6. The gap between the two limits leaves a half-covered rim pixel
        // failing both.
        const auto dark = [] (juce::Colour c) { return c.getPerceivedBrightness() < 0.25f; };
        const auto light = [] (juce::Colour c) { return c.getPerceivedBrightness() > 0.6f; };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            auto& knob = makeKnob (c.w, c.h, 5.0, c.switches);
            knob.getProperties().set ("externalValueLabel", true);
            const auto image = renderKnob (knob, 1.0f, juce::Colours::white);
            const auto& q = c.square;
            const int midX = q.getCentreX(), midY = q.getCentreY();

            // The right and bottom of a juce::Rectangle are exclusive, so getRight() - 1 is the
            // knob's last column and getRight() the first outside. For the first case midX is 7 +
            // 137 / 2 = 75, the column whose middle is the centre 75.5.
            EXPECT_TRUE (dark (image.getPixelAt (q.getX(), midY)));
            EXPECT_TRUE (light (image.getPixelAt (q.getX() - 1, midY)));
            EXPECT_TRUE (dark (image.getPixelAt (q.getRight() - 1, midY)));
            EXPECT_TRUE (light (image.getPixelAt (q.getRight(), midY)));
            EXPECT_TRUE (dark (image.getPixelAt (midX, q.getY())));
            EXPECT_TRUE (light (image.getPixelAt (midX, q.getY() - 1)));
            EXPECT_TRUE (dark (image.getPixelAt (midX, q.getBottom() - 1)));
            EXPECT_TRUE (light (image.getPixelAt (midX, q.getBottom())));
        }
    }

    TEST_F (RotaryKnobTest, TheShadowFallsBelowTheKnobWithinItsRoom)
    {
        // Room of 6 below and beside the square (7, 17, 137, 137): spread 0.66,
        // drop 2.1, so the widest layer reaches 159.4 below and 15.8 above.
        auto& knob = makeKnob (150, 170, 5.0, { "externalValueLabel" });
        const auto image = renderKnob (knob);

        // Row 154 is the first below the square, 17 + 137. The shadow must be visible there but
        // faint.
        EXPECT_GT (image.getPixelAt (75, 154).getAlpha(), 20);
        EXPECT_LT (image.getPixelAt (75, 154).getAlpha(), 80);
        EXPECT_EQ (image.getPixelAt (75, 160).getAlpha(), 0);
        EXPECT_EQ (image.getPixelAt (75, 15).getAlpha(), 0);
        // The widest layer grows by 159.4 - 154 - 2.1 = 3.3, so on the left it reaches 7 - 3.3 =
        // 3.7 and column 2 stays clear.
        EXPECT_EQ (image.getPixelAt (2, 85).getAlpha(), 0);
    }

    //==============================================================================
    TEST_F (RotaryKnobTest, EachVariantDrawsItsValueArcTrackAndPointer)
    {
        struct Case
        {
            const char* name;
            std::initializer_list<const char*> switches;
            int size;
            // Both are distances from the knob's centre: to the middle of the arc's stroke, and to
            // a point well inside the pointer.
            float arcRadius, pointerMiddle;
            bool track;
        };

        // Radius r: 68.5 (150 x 170), 27.5 (60), 15.5 (36).
        const Case cases[] = {
            { "main", {}, 150, 60.5f, 50.0f, true },
            { "effect", { "effectControlKnob" }, 60, 20.1f, 12.8f, true },
            { "local mix", { "localMixKnob" }, 36, 9.8f, 5.75f, false },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            const int h = c.size == 150 ? 170 : c.size;
            auto& knob = makeKnob (c.size, h, 5.0, c.switches);
            knob.getProperties().set ("externalValueLabel", true);
            auto& atZero = makeKnob (c.size, h, 0.0, c.switches);
            atZero.getProperties().set ("externalValueLabel", true);

            // The same half-unit centre as the drawing uses: 150 gives 75.5 and 170 gives 85.5.
            const juce::Point<float> centre (std::floor ((float) c.size / 2.0f) + 0.5f, std::floor ((float) h / 2.0f) + 0.5f);
            const auto image = renderKnob (knob);
            const auto zero = renderKnob (atZero);

            // At half way the value angle is 2 pi: the arc runs from 1.2 pi to
            // the top and the pointer points straight up.
            const auto onArc = pixelAt (centre, c.arcRadius, startAngle + 0.25f * sweep);
            // A quarter of the sweep is 1.6 pi, midway along the part of the arc that is drawn at
            // value 5.
            EXPECT_TRUE (test::pixelNear (image, onArc.x, onArc.y, accent, 3));

            const auto pointer = pixelAt (centre, c.pointerMiddle, 0.0f);
            EXPECT_TRUE (test::pixelNear (image, pointer.x, pointer.y, paper, 3));

            // Past the value: what the knob at 0 has there (the track, if any).
            const auto beyond = pixelAt (centre, c.arcRadius, startAngle + 0.75f * sweep);
            // Three quarters of the sweep is 2.4 pi, on the right of the dial. The knob at 0
            // supplies the expected colour there, so the test needs no fixed value for a
            // translucent track over a gradient.
            EXPECT_TRUE (test::pixelNear (image, beyond.x, beyond.y, zero.getPixelAt (beyond.x, beyond.y), 1));
            // Rules out that both knobs show the value arc at this point, which the comparison
            // above would accept.
            EXPECT_GT (test::channelDistance (image.getPixelAt (beyond.x, beyond.y), accent), 150);

            // The faint paper track lightens the cap where it runs.
            const auto inside = pixelAt (centre, c.arcRadius - 4.5f, startAngle + 0.75f * sweep);
            // Both pixels lie at the same angle, 4.5 units apart, where the cap's own shade hardly
            // changes. What is left of the difference is the track.
            const int lift = image.getPixelAt (beyond.x, beyond.y).getRed() - image.getPixelAt (inside.x, inside.y).getRed();
            if (c.track)
                EXPECT_GE (lift, 6);
            else
                EXPECT_LE (std::abs (lift), 3);
        }
    }

    TEST_F (RotaryKnobTest, ADisabledKnobChangesOnlyItsCap)
    {
        auto& knob = makeKnob (150, 170, 5.0, { "externalValueLabel" });
        const auto enabled = renderKnob (knob);
        knob.setEnabled (false);
        const auto disabled = renderKnob (knob);

        // The cap's gradient centre: (11.5 + 0.34 x 128, 21.5 + 0.18 x 128).
        EXPECT_TRUE (test::pixelNear (enabled, 55, 44, juce::Colour (0xff333535), 2));
        // The sums come to (55.02, 44.54), hence pixel (55, 44), where the cap shows the first
        // colour of its gradient.
        EXPECT_TRUE (test::pixelNear (disabled, 55, 44, juce::Colour (0xff656764), 2));

        // Arc, pointer and body keep their colours.
        const juce::Point<float> centre (75.5f, 85.5f);
        // The third point is on the body: radius 67 lies between the cap's edge at 64 and the rim
        // at 68.5, and 3 radians is in the gap below the arc.
        for (auto p : { pixelAt (centre, 60.5f, startAngle + 0.25f * sweep), pixelAt (centre, 50.0f, 0.0f),
                        pixelAt (centre, 67.0f, 3.0f) })
            EXPECT_TRUE (test::pixelNear (disabled, p.x, p.y, enabled.getPixelAt (p.x, p.y), 1)) << p.x << ", " << p.y;

        // The enabled flag is part of the key, so the two states take an entry each and neither
        // can be shown for the other.
        EXPECT_EQ (lookAndFeel.renderCache.getNumEntries(), 2);
    }

    //==============================================================================
    // The value text is compared with the artwork and the text drawn by hand
    // with the font, colour and box that each layout must use.
    TEST_F (RotaryKnobTest, MainKnobsDrawTheirValueTextAndCaptionLive)
    {
        // One line of expected text. Height and box are in the knob's own units, before the device
        // scale.
        struct Row
        {
            juce::String text;
            juce::uint32 colour;
            float height;
            const char* style;
            juce::Rectangle<int> box;
            bool fitted;
        };

        struct Case
        {
            const char* name;
            int w, h;
            // layoutScale goes into a property and enlarges the caption layout; deviceScale only
            // sets the pixel density, which decides where font heights snap.
            float layoutScale, deviceScale;
            juce::String suffix, caption;
            std::vector<Row> rows;
        };

        // Boxes are in whole units. Plain: 68.5 / 4 = 17.125 turns the square (7, 17, 137, 137)
        // into (24, 34, 103, 103). With a caption: 0.24 x 68.5 = 16.44 gives (23, 33, 104, 104),
        // then 33 - 6 = 27 for the value and 33 + 16 = 49 for the caption. At layout scale 1.25
        // the moves are 7.5 and 20, landing on 25 and 53, and the fonts are 26.4 x 1.25 = 33 and
        // 12 x 1.25 = 15.
        const Case cases[] = {
            // r = 68.5: Bold 1.2 x 15 in the square less r / 4.
            { "plain", 150, 170, 1.0f, 1.0f, {}, {}, { { "2", 0xfff7f4ef, 18.0f, "Bold", { 24, 34, 103, 103 }, true } } },
            // r = 23.5: the least font, 1.2 x 10.
            { "small", 60, 60, 1.0f, 1.0f, {}, {}, { { "2", 0xfff7f4ef, 12.0f, "Bold", { 13, 13, 35, 35 }, true } } },
            { "suffix", 150, 170, 1.0f, 1.0f, "T", {}, { { "2 T", 0xfff7f4ef, 18.0f, "Bold", { 24, 34, 103, 103 }, true } } },
            // With a caption: the square less 0.24 r, moved up 6 s and down 16 s.
            { "caption", 150, 170, 1.0f, 1.0f, "D", "LENGTH",
              { { "2 D", 0xfff7f4ef, 26.0f, "Bold", { 23, 27, 104, 104 }, false },
                { "LENGTH", 0xb8f7f4ef, 12.0f, "Semibold", { 23, 49, 104, 104 }, false } } },
            { "caption scaled", 150, 170, 1.25f, 1.0f, {}, "RATE",
              { { "2", 0xfff7f4ef, 33.0f, "Bold", { 23, 25, 104, 104 }, false },
                { "RATE", 0xb8f7f4ef, 15.0f, "Semibold", { 23, 53, 104, 104 }, false } } },
            // 26.4 is 52.8 device pixels at scale 2: 53, so 26.5.
            { "caption on a dense display", 150, 170, 1.0f, 2.0f, {}, "AUTO",
              { { "2", 0xfff7f4ef, 26.5f, "Bold", { 23, 27, 104, 104 }, false },
                { "AUTO", 0xb8f7f4ef, 12.0f, "Semibold", { 23, 49, 104, 104 }, false } } },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            auto& knob = makeKnob (c.w, c.h, 2.0);
            knob.getProperties().set ("ovrexLayoutScale", c.layoutScale);
            knob.getProperties().set ("timingModeSuffix", c.suffix);
            knob.getProperties().set ("divisionCaption", c.caption);

            // The hand-drawn text goes over the knob's own artwork, so a mismatch in the
            // comparison below can only come from the text.
            auto expected = renderArtwork (knob, c.deviceScale);
            {
                juce::Graphics g (expected);
                // The image is already at device resolution; the transform lets the rows keep the
                // knob's own units.
                g.addTransform (juce::AffineTransform::scale (c.deviceScale));

                for (const auto& row : c.rows)
                {
                    g.setColour (juce::Colour (row.colour));
                    g.setFont (Theme::exactFontOptionsWithStyle (row.height, row.style, 0.0f, false));

                    // The images are compared as a whole and the two calls lay text out
                    // differently, so each row names the one the knob must use.
                    if (row.fitted)
                        g.drawFittedText (row.text, row.box, juce::Justification::centred, 1, 1.0f);
                    else
                        g.drawText (row.text, row.box.toFloat(), juce::Justification::centred, false);
                }
            }

            const auto image = renderKnob (knob, c.deviceScale);
            EXPECT_TRUE (test::sameImages (image, expected));
            // Guards against an empty pass: if no text were drawn on either side, the check above
            // would still succeed.
            EXPECT_FALSE (test::sameImages (image, renderArtwork (knob, c.deviceScale)));
        }
    }

    TEST_F (RotaryKnobTest, OnlyMainKnobsWithoutAnExternalLabelDrawText)
    {
        // An external label: as a knob whose text is empty.
        auto& external = makeKnob (150, 170, 2.0, { "externalValueLabel" });
        auto& silent = makeKnob (150, 170, 2.0);
        // The value stays at 2, so the artwork matches the other knob and only the text is taken
        // away.
        silent.textFromValueFunction = [] (double) { return juce::String(); };
        EXPECT_TRUE (test::sameImages (renderKnob (external), renderKnob (silent)));

        // Effect and mix knobs never draw text.
        for (const auto* variant : { "effectControlKnob", "localMixKnob" })
        {
            auto& knob = makeKnob (60, 60, 2.0, { variant });
            // On a main knob a caption adds a second line and moves the value; here it must change
            // nothing.
            knob.getProperties().set ("divisionCaption", "RATE");
            EXPECT_TRUE (test::sameImages (renderKnob (knob), renderArtwork (knob))) << variant;
        }
    }

    //==============================================================================
    TEST_F (RotaryKnobTest, UnderFollowTheArtworkShowsTheLiveValueAndTheTextTheKnobsOwn)
    {
        for (const auto* variant : { "", "effectControlKnob", "localMixKnob" })
        {
            SCOPED_TRACE (variant);
            auto& knob = makeKnob (80, 80, 2.0);
            auto& atEight = makeKnob (80, 80, 8.0);

            // The empty name stands for the main knob and sets no property, as a juce::Identifier
            // must not be empty.
            if (*variant != 0)
            {
                knob.getProperties().set (variant, true);
                atEight.getProperties().set (variant, true);
            }

            // The knob at 8 that reads "2".
            atEight.textFromValueFunction = [] (double) { return juce::String ("2"); };
            const auto own = renderKnob (knob);

            knob.getProperties().set ("followDisplayValue", 8.0);
            // The pointer and arc stand at 8 / 10 = 0.8 while the text still reads the slider's
            // own 2. Only the main variant draws text, so the replaced text function matters to
            // that one alone.
            EXPECT_TRUE (test::sameImages (renderKnob (knob), renderKnob (atEight)));

            // Taking the property away must bring the slider's own position back, though its value
            // was not set again.
            knob.getProperties().remove ("followDisplayValue");
            EXPECT_TRUE (test::sameImages (renderKnob (knob), own));
        }
    }

    TEST_F (RotaryKnobTest, AutoStutterShowsThePlayedRateOnlyWhenAnIntInsideTheRange)
    {
        struct Case
        {
            const char* name;
            // A var keeps the type it was given, so 8, 8.0 and "8" are three different inputs
            // here.
            juce::var rate;
            double shown;
        };

        const Case cases[] = {
            { "inside", 8, 8.0 },          { "at the maximum", 10, 10.0 }, { "inactive", -1, 2.0 },
            { "outside", 11, 2.0 },        { "a double", 8.0, 2.0 },       { "a string", "8", 2.0 },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            auto& knob = makeKnob (150, 170, 2.0);
            knob.getProperties().set ("autoStutterDisplayRate", c.rate);
            // The reference keeps its normal text, so an accepted rate must change the number as
            // well as the position, unlike under Follow. The range includes its ends: 10 is shown,
            // while 11 and -1 leave the slider's own 2.
            auto& reference = makeKnob (150, 170, c.shown);
            EXPECT_TRUE (test::sameImages (renderKnob (knob), renderKnob (reference)));
        }

        // Effect knobs do not show it.
        auto& effect = makeKnob (60, 60, 2.0, { "effectControlKnob" });
        const auto own = renderKnob (effect);
        effect.getProperties().set ("autoStutterDisplayRate", 8);
        EXPECT_TRUE (test::sameImages (renderKnob (effect), own));
    }

    TEST_F (RotaryKnobTest, APropertyChangeDrawsNewArtworkRatherThanAStaleImage)
    {
        auto& knob = makeKnob (80, 80, 3.0, { "externalValueLabel" });
        const auto first = renderKnob (knob);
        // The counts below build on this single entry, the image that each undo must find again.
        ASSERT_EQ (lookAndFeel.renderCache.getNumEntries(), 1);

        struct Change
        {
            const char* name;
            // An undo removes the property instead of setting it to false or 0, because a written
            // value fills its field in the key and would not lead back to the first image.
            std::function<void()> apply, undo;
        };

        const Change changes[] = {
            { "effect knob", [&] { knob.getProperties().set ("effectControlKnob", true); },
              [&] { knob.getProperties().remove ("effectControlKnob"); } },
            { "local mix knob", [&] { knob.getProperties().set ("localMixKnob", true); },
              [&] { knob.getProperties().remove ("localMixKnob"); } },
            { "follow value", [&] { knob.getProperties().set ("followDisplayValue", 9.0); },
              [&] { knob.getProperties().remove ("followDisplayValue"); } },
            { "auto stutter rate", [&] { knob.getProperties().set ("autoStutterDisplayRate", 7); },
              [&] { knob.getProperties().remove ("autoStutterDisplayRate"); } },
            { "disabled", [&] { knob.setEnabled (false); }, [&] { knob.setEnabled (true); } },
            { "layout scale", [&] { knob.getProperties().set ("ovrexLayoutScale", 1.3); },
              [&] { knob.getProperties().remove ("ovrexLayoutScale"); } },
        };

        for (const auto& change : changes)
        {
            SCOPED_TRACE (change.name);
            change.apply();
            // Counted after the change but before the render, so the one new entry belongs to that
            // render. The undo then adds none. After the six changes the cache holds seven
            // entries, and the test relies on none being dropped.
            const auto entries = lookAndFeel.renderCache.getNumEntries();
            EXPECT_FALSE (test::sameImages (renderKnob (knob), first));
            EXPECT_EQ (lookAndFeel.renderCache.getNumEntries(), entries + 1);

            change.undo();
            EXPECT_TRUE (test::sameImages (renderKnob (knob), first));
            EXPECT_EQ (lookAndFeel.renderCache.getNumEntries(), entries + 1) << "the first image is used again";
        }

        // The same value stored with another type reads the same and hits the same entry.
        knob.getProperties().set ("effectControlKnob", true);
        // This state was already drawn in the loop, so it is found in the cache; the count is
        // taken afterwards and serves as the base for the int.
        const auto asBool = renderKnob (knob);
        const auto entries = lookAndFeel.renderCache.getNumEntries();
        // true and 1 both read as true and are both written as 1 in the key.
        knob.getProperties().set ("effectControlKnob", 1);
        EXPECT_TRUE (test::sameImages (renderKnob (knob), asBool));
        EXPECT_EQ (lookAndFeel.renderCache.getNumEntries(), entries);
    }

    // The cases above draw an int 8 and then a string "8" at the same
    // position: one moves the knob and the other does not, so their keys
    // must differ although both values print as "8".
    TEST_F (RotaryKnobTest, KeysNamePropertiesAsTheyAreReadSoValuesOfOtherTypesNeverShareAStaleImage)
    {
        auto& knob = makeKnob (80, 80, 2.0, { "externalValueLabel" });
        const auto own = renderKnob (knob);

        knob.getProperties().set ("autoStutterDisplayRate", 8);
        // The int is drawn before the string, so its image, with the knob at 8, is already cached
        // when the string arrives. In the other order a shared key would show up differently.
        const auto played = renderKnob (knob);
        EXPECT_FALSE (test::sameImages (played, own));

        knob.getProperties().set ("autoStutterDisplayRate", "8");
        // Only an int counts as a played rate, so the string must leave the knob at 2.
        EXPECT_TRUE (test::sameImages (renderKnob (knob), own));

        // A string "0.5" reads as false, a double 0.5 as true.
        knob.getProperties().remove ("autoStutterDisplayRate");
        knob.getProperties().set ("effectControlKnob", 0.5);
        // Again the value that changes the drawing goes first and leaves an effect knob in the
        // cache for a wrong key to find.
        const auto effect = renderKnob (knob);
        EXPECT_FALSE (test::sameImages (effect, own));
        // JUCE turns a string into a bool through its whole number, and "0.5" gives 0, while a
        // double is true when it is not zero.
        knob.getProperties().set ("effectControlKnob", "0.5");
        EXPECT_TRUE (test::sameImages (renderKnob (knob), own));
    }

    //==============================================================================
    TEST_F (RotaryKnobTest, TheFrameworksKnobPaintingGoesThroughTheSameDrawing)
    {
        auto& knob = makeKnob (150, 170, 4.0);
        // The caption makes the comparison cover both lines of text as well as the artwork.
        knob.getProperties().set ("divisionCaption", "LENGTH");

        // Here the Slider paints itself and calls the look and feel with an area and angles of its
        // own, while renderKnob goes through the fixture's paintKnob. Equal images show that the
        // other tests exercise what the framework really draws.
        const auto painted = test::render (150, 170, transparent,
                                           [&] (juce::Graphics& g) { knob.paintEntireComponent (g, true); });
        EXPECT_TRUE (test::sameImages (painted, renderKnob (knob)));
    }

    TEST_F (RotaryKnobTest, ThePopupFontIsBoldAndSnappedToTheSlidersDevicePixels)
    {
        auto& knob = makeKnob (80, 80, 3.0);
        // At scale 1 the height of 15.6 snaps to 16 whole pixels.
        auto font = lookAndFeel.getSliderPopupFont (knob);
        EXPECT_FLOAT_EQ (font.getHeight(), 16.0f); // 15.6
        EXPECT_EQ (font.getTypefaceStyle(), "Bold");
        EXPECT_FLOAT_EQ (font.getExtraKerningFactor(), 0.0f);
        EXPECT_EQ (font.getTypefaceName(), Theme::fontFamily());

        // The layout scale plays no part; the device scale does, and is
        // recorded for popup menus.
        knob.getProperties().set ("ovrexLayoutScale", 1.6);
        knob.setTransform (juce::AffineTransform::scale (2.0f));
        // 31.2 snaps to 31 device pixels, and 31 / 2 = 15.5.
        EXPECT_FLOAT_EQ (lookAndFeel.getSliderPopupFont (knob).getHeight(), 15.5f); // 31.2 device pixels
        // getPopupMenuFont takes no component to read a scale from, so it depends on the call just
        // before having recorded 2. At that scale 18.5 is 37 whole device pixels; swapping the two
        // checks would test a different scale.
        EXPECT_FLOAT_EQ (lookAndFeel.getPopupMenuFont().getHeight(), 18.5f);
    }
} // namespace
} // namespace ovrex

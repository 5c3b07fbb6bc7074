/*
 * Checks how the look and feel paints a toggle button in each of its forms: auto, star and
 * snowflake, chosen by a property, and otherwise a small captioned button or a large round switch,
 * chosen by height. A test makes a toggle, sets its state and properties and paints it into an
 * offscreen image. That image is compared with one built from the same button body plus the
 * expected text, or with single pixels at positions worked out from the geometry. Because the body
 * comes from the same drawing routine on both sides, these tests are about what lies on top of it.
 */
#include "look/FittedText.h"
#include "look/Theme.h"
#include "support/LookTestSupport.h"

namespace ovrex
{
namespace
{
    // Images start out fully transparent, so a pixel that nothing has painted can be told from a
    // painted one.
    const juce::Colour transparent (0x00000000);
    const juce::Colour accent (0xffed7540);
    const juce::Colour ink (0xff171817);
    const juce::Colour paper (0xfff7f4ef);
    const juce::Colour greyedOut (0xffaaa59d);

    class ToggleButtonTest : public test::LookAndFeelFixture
    {
    protected:
        // The switches are names of properties to set to true; a test that needs false or a number
        // sets it afterwards. Toggles made in one test share the same origin, which does no harm
        // because each is painted into an image of its own.
        juce::ToggleButton& makeToggle (int w, int h, const juce::String& text = {},
                                        std::initializer_list<const char*> switches = {})
        {
            auto& toggle = add (new juce::ToggleButton (text), { 0, 0, w, h });

            for (const auto* key : switches)
                toggle.getProperties().set (key, true);

            return toggle;
        }

        // Hover and press are passed in as arguments, so no mouse is needed, while the toggled and
        // enabled states are read from the component. k is the number of image pixels per unit: at
        // k = 4 the point (14, 14) is pixel (56, 56).
        juce::Image renderToggle (juce::ToggleButton& toggle, bool highlighted = false, bool down = false,
                                  float k = 1.0f)
        {
            return test::render (
                toggle.getWidth(), toggle.getHeight(), transparent,
                [&] (juce::Graphics& g) { paintToggle (g, toggle, highlighted, down); }, k);
        }

        // The text-button body that forms 1 to 4 share, with text drawn over it.
        template <typename Text>
        juce::Image renderBodyWith (juce::ToggleButton& toggle, bool highlighted, bool down, Text&& text,
                                    float k = 1.0f)
        {
            // Size, background and scale match those of renderToggle, which is what allows the two
            // images to be compared pixel by pixel.
            return test::render (
                toggle.getWidth(), toggle.getHeight(), transparent,
                [&] (juce::Graphics& g) {
                    // The body is drawn for the toggle's state at this moment, so a test has to
                    // set state and properties before it builds the expected image. The text comes
                    // second because it has to lie on top.
                    lookAndFeel.drawButtonBackground (g, toggle, {}, highlighted, down);
                    text (g);
                },
                k);
        }

        juce::Image renderBody (juce::ToggleButton& toggle, bool highlighted = false, bool down = false,
                                float k = 1.0f)
        {
            return renderBodyWith (toggle, highlighted, down, [] (juce::Graphics&) {}, k);
        }

        static bool sameRegion (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> region)
        {
            // No tolerance at all: one differing pixel fails. The region is in image pixels, not
            // units, so at k = 4 its numbers are four times the layout's.
            return test::differenceOf (a, b, region).maximum == 0;
        }
    };

    juce::Font themeFont (float height, const char* style, float kerning)
    {
        // The height is used as it is, so where the painted caption is snapped to device pixels
        // the caller has to pass the snapped value, such as 15.5 instead of 15.6 at scale 2.
        return Theme::exactFontOptionsWithStyle (height, style, kerning, false);
    }

    //==============================================================================
    TEST_F (ToggleButtonTest, FormsAreChosenByPropertiesFirstAndThenByHeight)
    {
        // The first matching property wins.
        auto& autoAndStar = makeToggle (60, 24, "AUTO", { "autoStutterButton", "favouriteStarButton" });
        // Same size and text as the toggle above but one property fewer, so equal images show that
        // the second property has no effect.
        auto& autoOnly = makeToggle (60, 24, "AUTO", { "autoStutterButton" });
        EXPECT_TRUE (test::sameImages (renderToggle (autoAndStar), renderToggle (autoOnly)));

        auto& starAndFlake = makeToggle (28, 28, {}, { "favouriteStarButton", "snowflakeButton" });
        auto& starOnly = makeToggle (28, 28, {}, { "favouriteStarButton" });
        EXPECT_TRUE (test::sameImages (renderToggle (starAndFlake), renderToggle (starOnly)));
        // Guards the comparison before it, which would also succeed if neither toggle had any
        // artwork on its body.
        EXPECT_FALSE (test::sameImages (renderToggle (starOnly), renderBody (starOnly)));

        // A plain toggle under 61 units high is the button body (here without
        // text); from 61 units it is the dark round switch.
        auto& small = makeToggle (100, 60);
        EXPECT_TRUE (test::sameImages (renderToggle (small), renderBody (small)));

        // One unit more than the small toggle above is enough to change the form. The pixel tested
        // below is in the middle of the switch, where a dark colour is expected.
        auto& large = makeToggle (100, 61);
        const auto image = renderToggle (large);
        EXPECT_FALSE (test::sameImages (image, renderBody (large)));
        EXPECT_LT (image.getPixelAt (50, 30).getPerceivedBrightness(), 0.25f);

        // A property form keeps its form however tall it is.
        auto& tallAuto = makeToggle (100, 80, {}, { "autoStutterButton" });
        // There is no text, so the auto form leaves just the body; a plain toggle of this height
        // would be the round switch.
        EXPECT_TRUE (test::sameImages (renderToggle (tallAuto), renderBody (tallAuto)));
    }

    //==============================================================================
    TEST_F (ToggleButtonTest, TheAutoToggleIsAButtonBodyWithABoldFittedCaption)
    {
        struct Case
        {
            const char* name;
            bool toggled, enabled, highlighted, down;
            float layoutScale, deviceScale, fontHeight;
            juce::uint32 colour;
        };

        // Hover, press and the toggled state leave the caption as it is. Disabling keeps the ink
        // but sets its alpha to 0x80, about half. The font is 12 times the layout scale, so 1.5
        // gives 18.
        const Case cases[] = {
            { "normal", false, true, false, false, 1.0f, 1.0f, 12.0f, 0xff171817 },
            { "hover", false, true, true, false, 1.0f, 1.0f, 12.0f, 0xff171817 },
            { "pressed", false, true, true, true, 1.0f, 1.0f, 12.0f, 0xff171817 },
            { "on", true, true, false, false, 1.0f, 1.0f, 12.0f, 0xff171817 },
            { "disabled", true, false, false, false, 1.0f, 1.0f, 12.0f, 0x80171817 },
            { "scaled", false, true, false, false, 1.5f, 1.0f, 18.0f, 0xff171817 },
            // 12 x 1.3 = 15.6 snaps to the device pixels of the context: 31 / 2.
            { "scaled on a dense display", false, true, false, false, 1.3f, 2.0f, 15.5f, 0xff171817 },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            auto& toggle = makeToggle (70, 24, "AUTO", { "autoStutterButton" });
            toggle.setToggleState (c.toggled, juce::dontSendNotification);
            toggle.setEnabled (c.enabled);
            toggle.getProperties().set ("ovrexLayoutScale", c.layoutScale);

            // Built after the state has been set, so that both images have the same body and can
            // differ in the caption alone.
            const auto expected = renderBodyWith (
                toggle, c.highlighted, c.down,
                [&] (juce::Graphics& g) {
                    g.setColour (juce::Colour (c.colour));
                    g.setFont (themeFont (c.fontHeight, "Bold", 0.02f));
                    // The box is the 70 x 24 toggle less 3 units at the sides and 2 at top and
                    // bottom, and these margins do not grow with the layout scale. The last
                    // argument of 1 forbids squeezing the text horizontally.
                    g.drawFittedText ("AUTO", { 3, 2, 64, 20 }, juce::Justification::centred, 1, 1.0f);
                },
                c.deviceScale);

            EXPECT_TRUE (test::sameImages (renderToggle (toggle, c.highlighted, c.down, c.deviceScale), expected));
        }
    }

    //==============================================================================
    // Icons are checked at device scale 4, where their strokes cover whole pixels.
    TEST_F (ToggleButtonTest, TheStarIsFilledWhenOnAndOutlinedWhenOff)
    {
        struct Case
        {
            const char* name;
            bool header, enabled, toggled, down;
            juce::Colour colour;
        };

        // Disabled comes first and gives grey whatever else is set. After that, on gives the
        // accent with or without the header property, and the header matters just for the outline
        // when off, where it turns the grey into the paper colour.
        const Case cases[] = {
            { "on", false, true, true, false, accent },
            { "on pressed", false, true, true, true, accent },
            { "off", false, true, false, false, juce::Colour (0xff6f6a64) },
            { "header on", true, true, true, false, accent },
            { "header off", true, true, false, false, paper },
            { "disabled on", false, false, true, false, greyedOut },
            { "disabled header off", true, false, false, false, greyedOut },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            auto& toggle = makeToggle (28, 28, "Favourite", { "favouriteStarButton" });
            // The value is stored even when it is false, so a key that is present but false must
            // count as no header.
            toggle.getProperties().set ("headerControl", c.header);
            toggle.setEnabled (c.enabled);
            toggle.setToggleState (c.toggled, juce::dontSendNotification);

            const auto image = renderToggle (toggle, c.down, c.down, 4.0f);
            const auto body = renderBody (toggle, c.down, c.down, 4.0f);

            // 16 units at a height of 28, centred at (14, 14), and not moved
            // when pressed. The middle of its first edge lies at (15.03, 9.42).
            const auto centre = image.getPixelAt (56, 56);
            // Positions are units times 4: (15.03, 9.42) falls in pixel (60, 37), on the stroke of
            // the star's outline.
            const auto edge = image.getPixelAt (60, 37);

            if (c.toggled)
                EXPECT_TRUE (test::pixelNear (image, 56, 56, c.colour, 2)) << centre.toDisplayString (true);
            else
            {
                // An outlined star lets the body show through its middle, so that pixel is
                // compared with the body and not with a fixed colour.
                EXPECT_TRUE (test::pixelNear (image, 56, 56, body.getPixelAt (56, 56), 2));
                EXPECT_TRUE (test::pixelNear (image, 60, 37, c.colour, 3)) << edge.toDisplayString (true);
            }

            // Outside the star: the body.
            EXPECT_TRUE (test::pixelNear (image, 20, 56, body.getPixelAt (20, 56), 2));
        }
    }

    TEST_F (ToggleButtonTest, TheStarsKeyHoldsEverythingItsArtworkReads)
    {
        auto& star = makeToggle (28, 28, {}, { "favouriteStarButton", "headerControl" });
        star.setToggleState (true, juce::dontSendNotification);
        // The flags in the key are 1 or 0. The third is the toggled state, as the next key shows;
        // the first two are the header property and the enabled state, which change together in
        // this test. The last field is the layout scale.
        EXPECT_TRUE (keysAddedBy ([&] { renderToggle (star); }).contains ("star-icon:1:1:1:1.000000000"));

        // Hover and press change only the body.
        EXPECT_FALSE (keysAddedBy ([&] { renderToggle (star, true, true); }).joinIntoString (" ").contains ("star"));

        star.setToggleState (false, juce::dontSendNotification);
        // Kept for the end of the test, when the toggle returns to this state.
        const auto off = renderToggle (star);
        EXPECT_TRUE (lookAndFeel.renderCache.getKeys().contains ("star-icon:1:1:0:1.000000000"));

        star.getProperties().set ("ovrexLayoutScale", 1.1f);
        star.setEnabled (false);
        star.getProperties().set ("headerControl", false);
        // Nine decimals spell out the single-precision value nearest to 1.1, so scales that differ
        // slightly still get separate entries.
        EXPECT_TRUE (keysAddedBy ([&] { renderToggle (star); }).contains ("star-icon:0:0:0:1.100000024"));

        // Back to the first state: the cached image, unchanged.
        star.getProperties().remove ("ovrexLayoutScale");
        star.setEnabled (true);
        star.getProperties().set ("headerControl", true);
        // Counted before painting again: an equal picture alone would not show that it came from
        // the cache, but an unchanged number of entries shows that nothing was added.
        const auto entries = lookAndFeel.renderCache.getNumEntries();
        EXPECT_TRUE (test::sameImages (renderToggle (star), off));
        EXPECT_EQ (lookAndFeel.renderCache.getNumEntries(), entries);
    }

    //==============================================================================
    TEST_F (ToggleButtonTest, TheSnowflakeSitsLeftOfAFixedFreezeCaption)
    {
        struct Case
        {
            const char* name;
            bool toggled, enabled, highlighted;
            juce::Colour colour;
        };

        // Neither the toggled state nor hover changes the flake or the caption; disabling turns
        // both grey.
        const Case cases[] = {
            { "off", false, true, false, ink },
            { "on", true, true, false, ink },
            { "hover", false, true, true, ink },
            { "disabled", true, false, false, greyedOut },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            auto& toggle = makeToggle (100, 30, "Hold", { "snowflakeButton" });
            toggle.setToggleState (c.toggled, juce::dontSendNotification);
            toggle.setEnabled (c.enabled);

            const auto image = renderToggle (toggle, c.highlighted, false, 4.0f);
            const auto body = renderBody (toggle, c.highlighted, false, 4.0f);

            // Arms of 8 units from (15, 15): up, down, and none reaching x = 23.5.
            EXPECT_TRUE (test::pixelNear (image, 59, 40, c.colour, 3));
            // In units this is (14.75, 20), on the lower arm and 5 below the centre; the check
            // before it is the same distance above.
            EXPECT_TRUE (test::pixelNear (image, 59, 80, c.colour, 3));
            // In units this is (23.5, 15), half a unit beyond the 8 that an arm could reach to the
            // right, so the bare body must show.
            EXPECT_TRUE (test::pixelNear (image, 94, 60, body.getPixelAt (94, 60), 2));

            // The toggle's own text is never drawn, only "FREEZE".
            const auto expected = renderBodyWith (
                toggle, c.highlighted, false,
                [&] (juce::Graphics& g) {
                    // The caption's area runs from 27 to 96, which leaves 4 units free at the
                    // right edge of the 100 wide toggle.
                    g.setColour (c.colour);
                    g.setFont (themeFont (13.0f, "Semibold", 0.0f));
                    g.drawText ("FREEZE", juce::Rectangle<float> (27.0f, 0.0f, 69.0f, 30.0f),
                                juce::Justification::centred, false);
                },
                4.0f);
            // Starts at pixel 96, which is 24 units and so clear of the flake, and runs to the
            // right edge at 400.
            EXPECT_TRUE (sameRegion (image, expected, { 96, 0, 304, 120 }));
        }

        // At scale 1.5 the caption starts at roundToInt (40.5) = 40.
        auto& scaled = makeToggle (100, 30, {}, { "snowflakeButton" });
        scaled.getProperties().set ("ovrexLayoutScale", 1.5);
        // Draws the expected caption from a given left edge up to the same right edge of 96, so
        // the test can try two starting points. The font height is 13 x 1.5 = 19.5.
        const auto captionAt = [&] (float x) {
            // Too wide for the room left: fitted, never cut.
            return renderBodyWith (scaled, false, false, [&] (juce::Graphics& g) {
                g.setColour (ink);
                FittedText::line ("FREEZE", themeFont (19.5f, "Semibold", 0.0f),
                                  juce::Rectangle<float> (x, 0.0f, 96.0f - x, 30.0f), juce::Justification::centred)
                    .draw (g);
            });
        };
        const auto image = renderToggle (scaled);
        // The flake is missing from the expected image, so the comparison starts to the right of
        // it.
        EXPECT_TRUE (sameRegion (image, captionAt (40.0f), { 33, 0, 67, 30 }));
        // A start one unit further right has to look different; otherwise the match at 40 would
        // prove nothing about the rounding.
        EXPECT_FALSE (sameRegion (image, captionAt (41.0f), { 33, 0, 67, 30 }));
    }

    //==============================================================================
    TEST_F (ToggleButtonTest, SmallTogglesHaveASingleLineCaptionAndAHeaderLight)
    {
        struct Case
        {
            const char* name;
            bool header, toggled, enabled;
            float scale;
            juce::uint32 light;   // 0: no light
            juce::uint32 caption;
            juce::Rectangle<float> area;
            float fontHeight;
        };

        // The light belongs to the header form: a plain toggle that is on has none. Its colour
        // follows the toggled state and stays the same when disabled, while the caption drops to
        // alpha 0x80. At scale 1.2 the area's left edge moves from 25 to 30 and the font grows
        // from 14 to 16.8.
        const Case cases[] = {
            { "plain", false, false, true, 1.0f, 0, 0xff171817, { 4, 2, 112, 26 }, 14.5f },
            { "plain on", false, true, true, 1.0f, 0, 0xff171817, { 4, 2, 112, 26 }, 14.5f },
            { "plain disabled", false, false, false, 1.0f, 0, 0x80171817, { 4, 2, 112, 26 }, 14.5f },
            { "header off", true, false, true, 1.0f, 0xff6f6a64, 0xfff7f4ef, { 25, 0, 87, 30 }, 14.0f },
            { "header on", true, true, true, 1.0f, 0xffed7540, 0xfff7f4ef, { 25, 0, 87, 30 }, 14.0f },
            { "header disabled", true, true, false, 1.0f, 0xffed7540, 0x80f7f4ef, { 25, 0, 87, 30 }, 14.0f },
            { "header scaled", true, true, true, 1.2f, 0xffed7540, 0xfff7f4ef, { 30, 0, 80, 30 }, 16.8f },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            auto& toggle = makeToggle (120, 30, "SYNC ON");
            toggle.getProperties().set ("headerControl", c.header);
            toggle.getProperties().set ("ovrexLayoutScale", c.scale);
            toggle.setToggleState (c.toggled, juce::dontSendNotification);
            toggle.setEnabled (c.enabled);

            const auto image = renderToggle (toggle);
            const auto body = renderBody (toggle);

            // The light: 7 s across, centred at (17.5 s, 15).
            const int lx = (int) (17.5f * c.scale);
            // The image has one pixel per unit here, so the light is sampled in column 17 at scale
            // 1 and 21 at scale 1.2. Without a light the pixel must equal the body exactly.
            if (c.light != 0)
                EXPECT_TRUE (test::pixelNear (image, lx, 15, juce::Colour (c.light), 2));
            else
                EXPECT_TRUE (test::pixelNear (image, lx, 15, body.getPixelAt (lx, 15), 0));

            const auto expected = renderBodyWith (toggle, false, false, [&] (juce::Graphics& g) {
                g.setColour (juce::Colour (c.caption));
                g.setFont (themeFont (c.fontHeight, "Semibold", 0.025f));
                g.drawText ("SYNC ON", c.area, juce::Justification::centred, false);
            });
            // The light ends at 17.5 + 3.5 = 21 times the scale, and it is missing from the
            // expected image. The comparison therefore starts one pixel later, at 22 for scale 1
            // and 26 for scale 1.2, still to the left of the header caption's area.
            const int right = (int) (21.0f * c.scale) + 1;
            EXPECT_TRUE (sameRegion (image, expected, { right, 0, 120 - right, 30 }));
        }
    }

    //==============================================================================
    TEST_F (ToggleButtonTest, LargeTogglesAreADarkDiscWithARingArc)
    {
        for (const bool on : { false, true })
        {
            SCOPED_TRACE (on ? "on" : "off");
            auto& toggle = makeToggle (100, 100);
            toggle.setToggleState (on, juce::dontSendNotification);
            const auto image = renderToggle (toggle);

            // A disc 83 across at (9, 9); an inner disc 71 across at (15, 15).
            EXPECT_TRUE (test::pixelNear (image, 8, 50, transparent, 0));
            EXPECT_TRUE (test::pixelNear (image, 9, 50, juce::Colour (0xff151615), 5));
            // This pixel lies inside the rim, between the edges of the outer and the inner disc,
            // so it must match exactly. The edge pixels 9 and 91 get a tolerance because smoothing
            // may blend them with the background.
            EXPECT_TRUE (test::pixelNear (image, 11, 50, juce::Colour (0xff151615), 0));
            EXPECT_TRUE (test::pixelNear (image, 91, 50, juce::Colour (0xff151615), 5));
            EXPECT_TRUE (test::pixelNear (image, 92, 50, transparent, 0));

            // The ring of radius 32.37: both arcs start at seven o'clock; only
            // the one that is on reaches three o'clock; six o'clock is the gap.
            const auto inner = [] (float distance) {
                // The inner disc is shaded from its centre outwards. The distance is divided by
                // its radius, 71 / 2 = 35.5, so 0 gives the lighter middle and 35.5 the dark rim.
                return juce::Colour (0xff30312f).interpolatedWith (juce::Colour (0xff171817), distance / 35.5f);
            };
            EXPECT_TRUE (test::pixelNear (image, 22, 66, on ? accent : paper, 3));
            // The disc's centre is at 50.5 and the middle of this pixel at 82.5, so it is 32 units
            // to the right. When off, the arc stops short of it and the shading at that distance
            // shows.
            EXPECT_TRUE (test::pixelNear (image, 82, 50, on ? accent : inner (32.0f), 3));
            EXPECT_TRUE (test::pixelNear (image, 50, 82, inner (32.0f), 3));
            EXPECT_TRUE (test::pixelNear (image, 50, 50, inner (0.0f), 2));

            // Hover, press and the enabled state change nothing.
            EXPECT_TRUE (test::sameImages (renderToggle (toggle, true, true), image));
            toggle.setEnabled (false);
            EXPECT_TRUE (test::sameImages (renderToggle (toggle), image));
        }
    }

    TEST_F (ToggleButtonTest, LargeToggleCaptionsAreTwoLinesAboveAndBelowTheCentre)
    {
        struct Case
        {
            int size;
            juce::Rectangle<int> first, second;
            float firstHeight, secondHeight;
        };

        // Both boxes have the size of the centred one and are moved by fixed amounts, 12 up for
        // the first line and 10 down for the second. These do not grow with the switch: 28 becomes
        // 16 and 38, and 51 becomes 39 and 61.
        const Case cases[] = {
            // d = 83: fonts 12 and 21.6 (snapped to 22); box 45 at (28, 28).
            { 100, { 28, 16, 45, 45 }, { 28, 38, 45, 45 }, 12.0f, 22.0f },
            // d = 183: fonts 14 x 1.2 = 16.8 (17) and 27 x 1.2 = 32.4 (32); box 99 at (51, 51).
            { 200, { 51, 39, 99, 99 }, { 51, 61, 99, 99 }, 17.0f, 32.0f },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.size);
            auto& blank = makeToggle (c.size, c.size);
            auto& twoLines = makeToggle (c.size, c.size, "RANDOM\nON");
            auto& oneLine = makeToggle (c.size, c.size, "RANDOM");
            auto& threeLines = makeToggle (c.size, c.size, "RANDOM\r\nON\nMORE");

            // The switch without text is the background for the expected images, so what is left
            // to compare is the captions.
            const auto base = renderToggle (blank);
            const auto withText = [&] (bool second) {
                // A JUCE image is a handle to shared pixels. Without a real copy, the text drawn
                // here would end up in base and in the next expected image as well.
                auto image = base.createCopy();
                juce::Graphics g (image);
                // The first line has the paper colour at alpha 0xd1, about 82 per cent; the second
                // line is opaque.
                g.setColour (juce::Colour (0xd1f7f4ef));
                FittedText::lines ("RANDOM", themeFont (c.firstHeight, "Regular", 0.06f), c.first,
                                   juce::Justification::centred, 1)
                    .draw (g);

                if (second)
                {
                    g.setColour (paper);
                    FittedText::lines ("ON", themeFont (c.secondHeight, "Bold", 0.0f), c.second,
                                       juce::Justification::centred, 1)
                        .draw (g);
                }

                return image;
            };

            EXPECT_TRUE (test::sameImages (renderToggle (twoLines), withText (true)));
            // A single line keeps its place above the centre and the lower box stays empty; it is
            // not moved to the middle.
            EXPECT_TRUE (test::sameImages (renderToggle (oneLine), withText (false)));
            // A carriage return before the line feed leaves no trace in the picture, and a third
            // line is not drawn.
            EXPECT_TRUE (test::sameImages (renderToggle (threeLines), withText (true)));
        }
    }
} // namespace
} // namespace ovrex

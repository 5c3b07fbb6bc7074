/*
 * Checks how the look and feel paints text buttons: body, outline, shadow, caption, icons, fonts
 * and the keys under which artwork is cached. A test makes a button, sets its state and its named
 * properties, and renders it either whole or as the body alone. The result is compared with
 * colours worked out by hand, or with a reference drawn through the same look and feel. The render
 * cache is shared within a test, so a key that missed part of the state would show up as a wrong
 * image or a missing key.
 */
#include "look/FittedText.h"
#include "look/Theme.h"
#include "support/LookTestSupport.h"

#include <memory>

namespace ovrex
{
namespace
{
    const juce::Colour accent (0xffed7540);
    const juce::Colour ink (0xff171817);
    const juce::Colour transparent (0x00000000);

    class TextButtonTest : public test::LookAndFeelFixture
    {
    protected:
        juce::TextButton& makeButton (int w, int h, const juce::String& text = {})
        {
            return add (new juce::TextButton (text), { 0, 0, w, h });
        }

        juce::Image renderButton (juce::TextButton& button, bool highlighted, bool down, float k = 1.0f,
                                  juce::Colour background = transparent)
        {
            // Hover and press are passed in as arguments and not taken from the button, so no
            // mouse events are needed. At scale k, the pixel (x, y) of the result shows the point
            // (x / k, y / k) of the button.
            return test::render (
                button.getWidth(), button.getHeight(), background,
                [&] (juce::Graphics& g) { paintTextButton (g, button, highlighted, down); }, k);
        }

        juce::Image renderBody (juce::TextButton& button, bool highlighted, bool down, float k = 1.0f)
        {
            return test::render (
                button.getWidth(), button.getHeight(), transparent,
                [&] (juce::Graphics& g) {
                    // Red would be plain to see if the body used the colour it is handed. The
                    // colour checks and the caption references, which pass an empty colour, count
                    // on it being ignored.
                    lookAndFeel.drawButtonBackground (g, button, juce::Colours::red, highlighted, down);
                },
                k);
        }
    };

    // The body of a 120 x 30 button: a vertical gradient over (1, 1, 118, 28).
    juce::Colour bodyAt (juce::Colour top, juce::Colour bottom, float mix, int y)
    {
        // Both ends are mixed with the accent first, and the gradient is taken between the
        // results. The position is that of the pixel's centre: for y = 15 it is 14.5 / 28, a
        // little past the middle.
        const auto t = top.interpolatedWith (accent, mix);
        const auto b = bottom.interpolatedWith (accent, mix);
        return t.interpolatedWith (b, ((float) y + 0.5f - 1.0f) / 28.0f);
    }

    // The pixel column x = 1 on a straight edge: the body under the outline
    // (which covers 0.7 of it) and, on light buttons, the inner highlight
    // (which covers a quarter of it), as the supersampled cache blends them.
    juce::Colour leftEdge (juce::Colour body, juce::Colour outline, bool innerHighlight)
    {
        // The column is split into two halves, as it is when rendered at double resolution. The
        // outer half has the full outline and the inner one 0.4 of it, which averages to 0.7. The
        // highlight covers half of the inner half only, so a quarter of the pixel.
        const auto outer = test::over (body, outline);
        auto inner = innerHighlight ? test::over (body, juce::Colour (0x80f7f4ef).withMultipliedAlpha (0.5f)) : body;
        inner = test::over (inner, outline.withMultipliedAlpha (0.4f));
        return outer.interpolatedWith (inner, 0.5f);
    }

    //==============================================================================
    TEST_F (TextButtonTest, TheBodyAndOutlineFollowTheStateAndVariant)
    {
        // The first group of flags is the input. The colours are those of the gradient before the
        // accent is mixed in, and mix is the share of the accent.
        struct Case
        {
            const char* name;
            bool header, dialog, toggled, enabled, highlighted, down;
            juce::uint32 top, bottom;
            float mix;
            juce::uint32 outline;
        };

        const juce::uint32 lightTop = 0xfff7f4ef, lightBottom = 0xffeeeae4;
        const juce::uint32 onTop = 0xffffe6d5, onBottom = 0xfff7d7bf;
        const juce::uint32 darkTop = 0xff303537, darkBottom = 0xff232729;

        // A header button keeps its dark body even when toggled. Hover and press replace the
        // variant's outline with the accent and do not add up: a pressed button is also
        // highlighted but gets 0.14 alone. Disabled outlines have 0.45 of their alpha, so 0xff
        // becomes 0x73, 0x99 becomes 0x45 and 0xbf becomes 0x56.
        const Case cases[] = {
            { "normal", false, false, false, true, false, false, lightTop, lightBottom, 0.0f, 0xffd5cfc6 },
            { "hover", false, false, false, true, true, false, lightTop, lightBottom, 0.05f, 0x99ed7540 },
            { "pressed", false, false, false, true, true, true, lightTop, lightBottom, 0.14f, 0x99ed7540 },
            { "toggled", false, false, true, true, false, false, onTop, onBottom, 0.0f, 0x99ed7540 },
            { "toggled pressed", false, false, true, true, true, true, onTop, onBottom, 0.14f, 0x99ed7540 },
            { "disabled", false, false, false, false, false, false, lightTop, lightBottom, 0.0f, 0x73d5cfc6 },
            { "disabled toggled", false, false, true, false, false, false, onTop, onBottom, 0.0f, 0x45ed7540 },
            { "header", true, false, false, true, false, false, darkTop, darkBottom, 0.0f, 0xff53585a },
            { "header toggled", true, false, true, true, false, false, darkTop, darkBottom, 0.0f, 0xff53585a },
            { "header hover", true, false, true, true, true, false, darkTop, darkBottom, 0.05f, 0x99ed7540 },
            { "header pressed", true, false, false, true, true, true, darkTop, darkBottom, 0.14f, 0x99ed7540 },
            { "header disabled", true, false, false, false, false, false, darkTop, darkBottom, 0.0f, 0x7353585a },
            { "dialog action", false, true, false, true, false, false, lightTop, lightBottom, 0.0f, 0xbf34312d },
            { "dialog action hover", false, true, false, true, true, false, lightTop, lightBottom, 0.05f, 0x99ed7540 },
            { "dialog action disabled", false, true, false, false, false, false, lightTop, lightBottom, 0.0f,
              0x5634312d },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            auto& button = makeButton (120, 30);
            button.getProperties().set ("headerControl", c.header);
            button.getProperties().set ("presetDialogAction", c.dialog);
            button.setToggleState (c.toggled, juce::dontSendNotification);
            button.setEnabled (c.enabled);
            // The button's own colours play no part.
            button.setColour (juce::TextButton::buttonColourId, juce::Colours::red);
            button.setColour (juce::TextButton::buttonOnColourId, juce::Colours::blue);

            const auto image = renderButton (button, c.highlighted, c.down);
            const juce::Colour top (c.top), bottom (c.bottom);

            // These points lie in the middle column, well away from the outline and the rounded
            // corners, so only the gradient and the accent's share count.
            for (int y : { 6, 15, 23 })
                EXPECT_TRUE (test::pixelNear (image, 60, y, bodyAt (top, bottom, c.mix, y), 2)) << y;

            // The last argument turns the inner highlight off for header buttons. The tolerance is
            // wider than for the body because several rounded blends lie on top of each other
            // here.
            EXPECT_TRUE (test::pixelNear (image, 1, 15,
                                          leftEdge (bodyAt (top, bottom, c.mix, 15), juce::Colour (c.outline),
                                                    ! c.header),
                                          4));
        }
    }

    TEST_F (TextButtonTest, LightButtonsCastAShadowUnlessTheyAreHeaderButtonsOrAskForNone)
    {
        auto& plain = makeButton (120, 30);
        auto& flat = makeButton (120, 30);
        flat.getProperties().set ("noButtonShadow", true);

        // Below the body both layers (0x0a and 0x0d) cover the bottom row;
        // left of it only the wider one, over 0.8 of the first column. The
        // outline's edge lies over both.
        const auto withShadow = renderBody (plain, false, false);
        const auto without = renderBody (flat, false, false);
        // The shadow lies beneath the outline's soft edge, so it only fills what that edge leaves
        // open. The alpha without a shadow comes from the flat button, and the shadow covers its
        // share of the remaining 255 - alpha.
        const auto under = [&] (int x, int y, float shadowAlpha) {
            const float alpha = without.getPixelAt (x, y).getAlpha();
            return alpha + (255.0f - alpha) * shadowAlpha / 255.0f;
        };
        // The two layers are 10 and 13 in decimal. The second covers 13 parts of the 245 that the
        // first leaves open, so together they give about 22.5 and not 23.
        EXPECT_NEAR (withShadow.getPixelAt (60, 29).getAlpha(), under (60, 29, 10.0f + 13.0f * (245.0f / 255.0f)), 1.5);
        EXPECT_NEAR (withShadow.getPixelAt (0, 15).getAlpha(), under (0, 15, 0.8f * 10.0f), 1.5);
        // The body is painted again with the same state, so the cached artwork must give the same
        // pixels, shadow included.
        EXPECT_TRUE (test::sameImages (renderBody (plain, false, false), withShadow));
        EXPECT_TRUE (test::sameImages (renderBody (flat, false, false), without));
        // The buttons differ only in the shadow property. If the cache key left it out, the second
        // one would be painted with the first one's image.
        EXPECT_FALSE (test::sameImages (withShadow, without));

        // A header button never has one, so the property changes nothing.
        plain.getProperties().set ("headerControl", true);
        flat.getProperties().set ("headerControl", true);
        EXPECT_TRUE (test::sameImages (renderBody (plain, false, false), renderBody (flat, false, false)));
    }

    TEST_F (TextButtonTest, BodyKeysNameEveryPieceTheArtworkDependsOn)
    {
        auto& button = makeButton (100, 28);
        // Only keys that were not in the cache before are returned, so each state asked for here
        // has to be a new one. Joining them also exposes an extra key, which would appear after a
        // bar.
        const auto keyAfter = [&] (bool highlighted, bool down) {
            return keysAddedBy ([&] { renderBody (button, highlighted, down); }).joinIntoString ("|");
        };

        EXPECT_EQ (keyAfter (false, false), "button:0:0:0:1:0:0:0");
        EXPECT_EQ (keyAfter (true, true), "button:1:1:0:1:0:0:0");

        button.setToggleState (true, juce::dontSendNotification);
        button.setEnabled (false);
        // Highlighted, not pressed, toggled and disabled give 1:0:1:0, which fixes the order of
        // the first four digits.
        EXPECT_EQ (keyAfter (true, false), "button:1:0:1:0:0:0:0");

        button.setEnabled (true);
        button.getProperties().set ("headerControl", 1); // an int reads as true and is written as "1"
        button.getProperties().set ("noButtonShadow", true);
        button.getProperties().set ("presetDialogAction", true);
        // The button is still toggled from the step before, so the third digit stays 1. The last
        // three digits are the properties just set.
        EXPECT_EQ (keyAfter (false, false), "button:0:0:1:1:1:1:1");
    }

    //==============================================================================
    TEST_F (TextButtonTest, EachVariantHasItsFont)
    {
        struct Case
        {
            const char* property;
            float layoutScale;
            int buttonHeight;
            float height;
            const char* style;
            float kerning;
        };

        // The default height is not proportional to the button's: going from 20 to 40 raises the
        // font from 12 to 17, not to 24. The variants ignore the button's height and multiply a
        // base by the layout scale, for example 14.5 x 1.2 = 17.4, and then round to a whole
        // pixel.
        const Case cases[] = {
            // The default font follows the height, not the layout scale.
            { nullptr, 1.0f, 20, 12.0f, "Bold", 0.02f },
            { nullptr, 1.0f, 30, 15.0f, "Bold", 0.02f }, // 15.12
            { nullptr, 1.0f, 40, 17.0f, "Bold", 0.02f }, // 16.8
            { nullptr, 1.6f, 20, 12.0f, "Bold", 0.02f },
            { "followButton", 1.0f, 30, 10.0f, "Bold", 0.0f },
            { "followButton", 1.25f, 30, 13.0f, "Bold", 0.0f },     // 12.5, half rounded up
            { "timingModeButton", 1.0f, 30, 15.0f, "Semibold", 0.0f }, // 14.5
            { "timingModeButton", 1.2f, 30, 17.0f, "Semibold", 0.0f }, // 17.4
            { "headerControl", 1.0f, 30, 14.0f, "Regular", 0.0f },
            { "headerControl", 1.5f, 30, 21.0f, "Regular", 0.0f },
            { "presetDialogAction", 1.1f, 30, 15.0f, "Regular", 0.0f }, // 15.4
        };

        for (const auto& c : cases)
        {
            auto& button = makeButton (100, c.buttonHeight);
            // The scale is set for the default font as well, so that the row with 1.6 can show
            // that it has no effect there.
            button.getProperties().set ("ovrexLayoutScale", c.layoutScale);

            if (c.property != nullptr)
                button.getProperties().set (c.property, true);

            const auto font = lookAndFeel.getTextButtonFont (button, c.buttonHeight);
            SCOPED_TRACE (juce::String (c.property) + " " + juce::String (c.layoutScale));
            EXPECT_FLOAT_EQ (font.getHeight(), c.height);
            EXPECT_EQ (font.getTypefaceStyle(), c.style);
            EXPECT_FLOAT_EQ (font.getExtraKerningFactor(), c.kerning);
            EXPECT_EQ (font.getTypefaceName(), Theme::fontFamily());
        }

        // The first matching property decides.
        auto& both = makeButton (100, 30);
        both.getProperties().set ("headerControl", true);
        both.getProperties().set ("followButton", true);
        // A follow button's font is 10 high and a header button's 14, so the result shows which
        // property won.
        EXPECT_FLOAT_EQ (lookAndFeel.getTextButtonFont (both, 30).getHeight(), 10.0f);
    }

    TEST_F (TextButtonTest, OnlyTheDefaultFontRecordsTheDeviceScaleForMenus)
    {
        auto& button = makeButton (100, 30);
        // The transform doubles the device scale of the button without changing its height of 30.
        button.setTransform (juce::AffineTransform::scale (2.0f));

        // The header variant has to be asked first. Once the default font has been requested, the
        // scale of 2 is recorded and the menu font could no longer show that the other variants
        // leave it alone.
        button.getProperties().set ("headerControl", true);
        EXPECT_FLOAT_EQ (lookAndFeel.getTextButtonFont (button, 30).getHeight(), 14.0f);
        EXPECT_FLOAT_EQ (lookAndFeel.getPopupMenuFont().getHeight(), 19.0f) << "scale 1 still";

        button.getProperties().remove ("headerControl");
        // The unrounded height is 15.12. Rounding happens in device pixels, so 30.24 becomes 30,
        // which is 15 units at scale 2.
        EXPECT_FLOAT_EQ (lookAndFeel.getTextButtonFont (button, 30).getHeight(), 15.0f); // 30.24 device pixels
        // 18.5 units are 37 device pixels at scale 2. At scale 1 such a half could not occur, so
        // this value shows that the new scale has reached the menu font.
        EXPECT_FLOAT_EQ (lookAndFeel.getPopupMenuFont().getHeight(), 18.5f);
    }

    //==============================================================================
    // Captions are compared with the body and the text drawn by hand with the
    // font, colour, area and text call that each variant must use.
    TEST_F (TextButtonTest, CaptionsUseTheirColourAreaAndLineRule)
    {
        // The calls differ in how a long caption is handled: up to two lines, one line, or one
        // line made by the fitting call. The last value draws no text and leaves the body alone.
        enum class Call
        {
            fitted,
            oneLine,
            fittedOneLine,
            none
        };

        struct Case
        {
            const char* name;
            juce::String text;
            bool toggled, enabled, timingMode, connectedLeft, smoothParent;
            juce::uint32 colour;
            juce::Rectangle<int> area;
            Call call;
            Call notCall; // what a wrong line rule would look like
        };

        // Two words that fit on two lines, not on one.
        const juce::String longText ("SAVE MY PRESET");
        // The text area is the 100 x 30 button less 9 at the sides and 4 above and below. A
        // connection on the left moves only that side, from 9 to 5, and the right edge stays at
        // 91. Short texts look the same under each line rule, so their counterpart is a body
        // without text, which proves that a caption was drawn.
        const Case cases[] = {
            { "default", "SAVE", false, true, false, false, false, 0xff171817, { 9, 4, 82, 22 }, Call::fitted,
              Call::none },
            { "toggled", "SAVE", true, true, false, false, false, 0xffed7540, { 9, 4, 82, 22 }, Call::fitted,
              Call::none },
            { "disabled", "SAVE", false, false, false, false, false, 0x80171817, { 9, 4, 82, 22 }, Call::fitted,
              Call::none },
            { "wraps", longText, false, true, false, false, false, 0xff171817, { 9, 4, 82, 22 }, Call::fitted,
              Call::fittedOneLine },
            { "connected", "SAVE", false, true, false, true, false, 0xff171817, { 5, 4, 86, 22 }, Call::fitted,
              Call::none },
            { "timing mode", longText, false, true, true, false, false, 0xff171817, { 9, 4, 82, 22 }, Call::oneLine,
              Call::fitted },
            { "smooth timing mode", longText, false, true, true, false, true, 0xff171817, { 9, 4, 82, 22 },
              Call::fittedOneLine, Call::fitted },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            // The parent is needed because the property that selects smooth glyphs is set on it
            // and not on the button.
            auto* parent = new juce::Component();
            add (parent, { 0, 0, 100, 30 });
            // The parent does not own its children; the root deletes only the parent.
            const auto ownedButton = std::make_unique<juce::TextButton> (c.text);
            auto* button = ownedButton.get();
            parent->addAndMakeVisible (button);
            button->setBounds (0, 0, 100, 30);
            button->setToggleState (c.toggled, juce::dontSendNotification);
            button->setEnabled (c.enabled);
            button->getProperties().set ("timingModeButton", c.timingMode);
            button->setConnectedEdges (c.connectedLeft ? juce::Button::ConnectedOnLeft : 0);
            parent->getProperties().set ("ovrexSmoothFollowGlyphs", c.smoothParent);

            // Bold 15 (the default for a height of 30), or Semibold 15 (14.5).
            const auto font = c.timingMode ? juce::Font (Theme::exactFontOptionsWithStyle (15.0f, "Semibold", 0.0f, false))
                                           : Theme::exactFont (15.0f, juce::Font::bold, 0.02f);
            const auto expectedFor = [&] (Call call) {
                return test::render (100, 30, transparent, [&] (juce::Graphics& g) {
                    // The reference starts with the same body, so a difference can only come from
                    // the caption.
                    lookAndFeel.drawButtonBackground (g, *button, {}, false, false);
                    g.setColour (juce::Colour (c.colour));

                    // A text that does not fit is fitted on one line, never cut.
                    if (call == Call::fitted)
                        FittedText::lines (c.text, font, c.area, juce::Justification::centred, 2).draw (g);
                    else if (call == Call::fittedOneLine)
                        FittedText::lines (c.text, font, c.area, juce::Justification::centred, 1).draw (g);
                    else if (call == Call::oneLine)
                        FittedText::line (c.text, font, c.area.toFloat(), juce::Justification::centred).draw (g);
                });
            };

            const auto image = renderButton (*button, false, false);
            EXPECT_TRUE (test::sameImages (image, expectedFor (c.call)));
            // The check on equality alone could pass if two line rules gave the same picture. This
            // one makes sure that the text and the area really tell them apart.
            EXPECT_FALSE (test::sameImages (image, expectedFor (c.notCall)));
        }

        // Too narrow for any text: the body alone.
        auto& narrow = makeButton (4, 30, "SAVE");
        // Insets of 9 on both sides leave nothing of a width of 4, so the caption has to be
        // skipped without disturbing the body.
        EXPECT_TRUE (test::sameImages (renderButton (narrow, false, false), renderBody (narrow, false, false)));
    }

    //==============================================================================
    // Icons are checked at device scale 4, where their strokes cover whole pixels.
    TEST_F (TextButtonTest, TheSaveButtonDrawsACachedFloppyDiskThatSinksWhenPressed)
    {
        struct Case
        {
            bool header, enabled, down;
            juce::uint32 colour;
        };

        const Case cases[] = {
            { false, true, false, 0xff3a4043 },
            { false, true, true, 0xff3a4043 },
            { false, false, false, 0x6b3a4043 },
            { true, true, false, 0xfff7f4ef },
            { true, false, true, 0x6bf7f4ef },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.header ? "header " : "light ") + (c.enabled ? "enabled " : "disabled ")
                          + (c.down ? "down" : "up"));
            auto& button = makeButton (28, 28, "Save");
            button.getProperties().set ("savePresetButton", true);
            button.getProperties().set ("headerControl", c.header);
            button.setEnabled (c.enabled);

            // Hover follows the pressed state here, since a button that is pressed with the mouse
            // is also under it.
            const auto image = renderButton (button, c.down, c.down, 4.0f);
            const auto body = renderBody (button, c.down, c.down, 4.0f);
            const auto onIcon = [&] (int x, int y) {
                // Disabled icons are see-through, so the expected pixel is the icon's colour laid
                // over the body at the same place. For opaque colours this is simply the icon's
                // colour.
                return test::pixelNear (image, x, y, test::over (body.getPixelAt (x, y), juce::Colour (c.colour)), 3);
            };
            const auto offIcon = [&] (int x, int y) { return test::pixelNear (image, x, y, body.getPixelAt (x, y), 2); };

            // 16 units wide at a height of 28 (0.525 x 28 is below 16), centred:
            // the outline's sides at x = 8 and x = 20.
            EXPECT_TRUE (onIcon (31, 56));
            EXPECT_TRUE (onIcon (79, 56));
            EXPECT_TRUE (offIcon (24, 56));
            EXPECT_TRUE (offIcon (87, 56));

            // The shutter's lower edge, y = 11.33 at rest and one unit lower when pressed.
            EXPECT_TRUE (c.down ? offIcon (52, 44) : onIcon (52, 44));
            // Row 44 starts at y = 11 and row 50 at y = 12.5. The stroke covers the first at rest
            // and the second when pressed, so exactly one of the two shows the icon.
            EXPECT_TRUE (c.down ? onIcon (52, 50) : offIcon (52, 50));
        }

        auto& button = makeButton (28, 28, "Save");
        button.getProperties().set ("savePresetButton", true);
        button.getProperties().set ("headerControl", true);
        renderButton (button, false, false);
        EXPECT_TRUE (lookAndFeel.renderCache.getKeys().contains ("save-icon:1:1:0:1.000000000"));

        button.getProperties().set ("headerControl", false);
        button.getProperties().set ("ovrexLayoutScale", 1.1f);
        button.setEnabled (false);
        // The third digit is the pressed state, and the layout scale follows with nine decimals,
        // so 1.1f shows its float value. The body adds a key of its own, which is why this looks
        // for one key and does not compare the whole list.
        EXPECT_TRUE (keysAddedBy ([&] { renderButton (button, true, true); }).contains ("save-icon:0:0:1:1.100000024"));
    }

    TEST_F (TextButtonTest, NavigationArrowsDrawALiveChevronInTheStatesColour)
    {
        struct Case
        {
            const char* name;
            int arrow;
            bool highlighted, down, enabled;
            juce::uint32 colour;
        };

        // Only the sign of the property gives the direction, so -5 draws the same arrow as -1.
        // Pressed and hover share the accent colour, and the disabled arrow has an opaque grey of
        // its own.
        const Case cases[] = {
            { "right", 1, false, false, true, 0xff171817 },
            { "right hover", 1, true, false, true, 0xffed7540 },
            { "right pressed", 1, true, true, true, 0xffed7540 },
            { "right disabled", 1, false, false, false, 0xffaaa59d },
            { "left", -1, false, false, true, 0xff171817 },
            { "left far", -5, false, false, true, 0xff171817 },
            { "left pressed", -1, true, true, true, 0xffed7540 },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            auto& button = makeButton (30, 30, "Next");
            button.getProperties().set ("navigationArrow", c.arrow);
            button.setEnabled (c.enabled);

            const auto image = renderButton (button, c.highlighted, c.down, 4.0f);
            const auto body = renderBody (button, c.highlighted, c.down, 4.0f);
            // The arrow's colours are opaque, so a covered pixel is compared with the colour
            // itself and not with a blend over the body.
            const auto on = [&] (int x, int y) { return test::pixelNear (image, x, y, juce::Colour (c.colour), 3); };
            const auto off = [&] (int x, int y) { return test::pixelNear (image, x, y, body.getPixelAt (x, y), 2); };

            // 11.04 high and 6.18 deep around (15.5, 15.5), or (15.5, 16.5) when pressed:
            // the tip at x = 18.59 (right) or 12.41 (left), the ends on the other side.
            const bool right = c.arrow > 0;
            // Device pixels are units times 4, rounded down: 18.59 gives 74 and 12.41 gives 49.
            // The tip's row lies just above the centre line, 62 at rest and 66 when pressed, hence
            // 61 and 65.
            const int tipX = right ? 74 : 49, endX = right ? 49 : 74;
            const int tipY = c.down ? 65 : 61;

            EXPECT_TRUE (on (tipX, tipY));
            // On the tip's row the open side lies between the two arms, so the body must show
            // there. A filled triangle would fail this.
            EXPECT_TRUE (off (endX, tipY));
            // Half the height is 5.52, so the upper end is at y = 9.98, in row 39. When pressed it
            // sinks by one unit, or four pixels, and row 39 is free.
            EXPECT_TRUE (c.down ? off (endX, 39) : on (endX, 39)) << "the upper end";
            EXPECT_TRUE (on (endX, c.down ? 87 : 83)) << "the lower end";
        }

        // The chevron takes the button's text colour when at rest.
        auto& tinted = makeButton (30, 30);
        tinted.getProperties().set ("navigationArrow", 1);
        tinted.setColour (juce::TextButton::textColourOffId, juce::Colour (0xff2060c0));
        EXPECT_TRUE (test::pixelNear (renderButton (tinted, false, false, 4.0f), 74, 61, juce::Colour (0xff2060c0), 3));

        // A value of 0 is no arrow: the caption is drawn.
        auto& plain = makeButton (30, 30, "N");
        auto& zero = makeButton (30, 30, "N");
        zero.getProperties().set ("navigationArrow", 0);
        EXPECT_TRUE (test::sameImages (renderButton (zero, false, false), renderButton (plain, false, false)));
        // Two buttons without any caption would also be equal, so this proves that the text was
        // painted.
        EXPECT_FALSE (test::sameImages (renderButton (zero, false, false), renderBody (zero, false, false)));

        // The chevron is not cached: only the body's key is added.
        auto& fresh = makeButton (30, 30);
        fresh.getProperties().set ("navigationArrow", -1);
        // The plain body of this size is already cached from the buttons above and would not count
        // as added. The shadow property gives a body key that is new in this test, so the list
        // holds exactly that one if the chevron adds none.
        fresh.getProperties().set ("noButtonShadow", true);
        EXPECT_EQ (keysAddedBy ([&] { renderButton (fresh, false, false); }), juce::StringArray ("button:0:0:0:1:0:1:0"));
    }
} // namespace
} // namespace ovrex

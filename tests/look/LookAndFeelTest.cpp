/*
 * Checks the look and feel's palette and its drawing of labels, text editors, combo boxes, popup
 * menus, alert windows and call-outs, along with the fonts it hands out. Most tests call a drawing
 * method directly on a small image, then compare pixels with colours worked out by hand, or the
 * whole image with a reference drawn by simpler calls. State goes in through component properties
 * such as valuePill, headerControl and ovrexPresetDialog. The look and feel keeps the cached
 * images and the scale of the last measured component between calls, so the order of calls within
 * a test matters.
 */
#include "look/FittedText.h"
#include "look/FontCompat.h"
#include "look/OvrexLookAndFeel.h"
#include "look/Theme.h"
#include "support/LookTestSupport.h"

namespace ovrex
{
namespace
{
    // An opaque background, so translucent artwork has to be compared with its colour blended over
    // white.
    const juce::Colour white (0xffffffff);

    // Shared helpers that paint one component at the image's origin, whatever its place in its
    // parent.
    class LookAndFeelTest : public test::LookAndFeelFixture
    {
    protected:
        template <typename Paint>
        static juce::Image render (int w, int h, juce::Colour background, Paint&& paint)
        {
            return test::render (w, h, background, paint);
        }

        // Calls drawLabel itself rather than painting the component, so the image holds only what
        // the look and feel draws. The image takes the label's size, so a label without width
        // cannot go through here.
        juce::Image renderLabel (juce::Label& label, juce::Colour background = white)
        {
            return render (label.getWidth(), label.getHeight(), background,
                           [&] (juce::Graphics& g) { lookAndFeel.drawLabel (g, label); });
        }

        juce::Image renderCombo (juce::ComboBox& box, bool down = false)
        {
            // The button's rectangle is given as the whole box. The down flag is passed on so that
            // a test can show whether being pressed changes anything.
            return render (box.getWidth(), box.getHeight(), white, [&] (juce::Graphics& g) {
                lookAndFeel.drawComboBox (g, box.getWidth(), box.getHeight(), down, 0, 0, box.getWidth(),
                                          box.getHeight(), box);
            });
        }

        static bool sameImages (const juce::Image& a, const juce::Image& b) { return test::sameImages (a, b); }

        // Brightness runs from 0 to 1 and is scaled to 0 to 255, so limits can be written on the
        // same scale as colour channels.
        static float luminance (juce::Colour c) { return c.getPerceivedBrightness() * 255.0f; }
    };

    //==============================================================================
    TEST_F (LookAndFeelTest, ThePaletteSetsItsTwentyTwoColours)
    {
        // The palette is a list of given colours: nothing works them out, so
        // this copy of the list is the only check of them.
        const std::pair<int, juce::uint32> palette[] = {
            { juce::Slider::textBoxTextColourId, 0xff171817 },
            { juce::Slider::textBoxBackgroundColourId, 0x00000000 },
            { juce::Slider::textBoxOutlineColourId, 0x00000000 },
            { juce::ComboBox::backgroundColourId, 0xfff7f4ef },
            { juce::ComboBox::textColourId, 0xff171817 },
            { juce::ComboBox::outlineColourId, 0xffd5cfc6 },
            { juce::PopupMenu::backgroundColourId, 0xffeee9e1 },
            { juce::PopupMenu::textColourId, 0xff171817 },
            { juce::PopupMenu::highlightedBackgroundColourId, 0xff1b1c1b },
            { juce::PopupMenu::highlightedTextColourId, 0xfff7f4ef },
            { juce::ScrollBar::thumbColourId, 0xffed7540 },
            { juce::ScrollBar::trackColourId, 0x2ed5cfc6 },
            { juce::ScrollBar::backgroundColourId, 0xfff7f4ef },
            { juce::Label::textColourId, 0xff171817 },
            { juce::TooltipWindow::backgroundColourId, 0xfff7f4ef },
            { juce::TooltipWindow::textColourId, 0xff171817 },
            { juce::TooltipWindow::outlineColourId, 0xff171817 },
            { juce::TextButton::textColourOffId, 0xff171817 },
            { juce::TextButton::textColourOnId, 0xffed7540 },
            { juce::AlertWindow::backgroundColourId, 0xfff7f4ef },
            { juce::AlertWindow::textColourId, 0xff171817 },
            { juce::AlertWindow::outlineColourId, 0xffd5cfc6 },
        };

        for (const auto& [id, argb] : palette)
        {
            // Asked first, because findColour gives a fallback colour for an id that was never
            // set, and the next check alone would not tell why it failed.
            EXPECT_TRUE (lookAndFeel.isColourSpecified (id)) << std::hex << id;
            EXPECT_EQ (lookAndFeel.findColour (id).getARGB(), argb) << std::hex << id;
        }

        // Colours it leaves alone keep the framework's dark scheme.
        juce::LookAndFeel_V4 plain;
        // Compared with a stock LookAndFeel_V4 instead of a fixed number, so the check holds
        // whatever value the framework's scheme gives.
        EXPECT_EQ (lookAndFeel.findColour (juce::TextEditor::backgroundColourId),
                   plain.findColour (juce::TextEditor::backgroundColourId));

        // A component inherits them unless it sets its own.
        auto& box = add (new juce::ComboBox(), { 0, 0, 100, 30 });
        EXPECT_EQ (box.findColour (juce::ComboBox::textColourId).getARGB(), 0xff171817u);
    }

    //==============================================================================
    TEST_F (LookAndFeelTest, AValuePillIsACachedRoundedCardAtFullStrengthEvenWhenDisabled)
    {
        auto& label = add (new juce::Label(), { 0, 0, 80, 24 });
        label.getProperties().set ("valuePill", true);

        // Alpha 0xb2 is 178 of 255, about 0.7. Over white the blue channel 220 becomes about 255 -
        // 35 x 0.7 = 230.5.
        const auto pill = test::over (white, juce::Colour (0xb2e8e3dc));
        auto image = renderLabel (label);
        EXPECT_TRUE (test::pixelNear (image, 40, 12, pill, 2));
        EXPECT_TRUE (test::pixelNear (image, 5, 20, pill, 2));
        // The loose tolerance leaves room for a trace of the rounded edge in the corner pixel.
        EXPECT_TRUE (test::pixelNear (image, 0, 0, white, 12)) << "rounded corner";
        // The key names neither the colour nor the enabled state, so anything that came to change
        // the pill's look would have to be added to it.
        EXPECT_EQ (lookAndFeel.renderCache.getKeys(), juce::StringArray ("value-pill"));

        label.setEnabled (false);
        EXPECT_TRUE (sameImages (renderLabel (label), image));
        // The disabled label was served by the same entry; a key that held the enabled state would
        // have made a second one.
        EXPECT_EQ (lookAndFeel.renderCache.getNumEntries(), 1);

        // Without the property the label's own background colour fills it all.
        label.getProperties().remove ("valuePill");
        label.setColour (juce::Label::backgroundColourId, juce::Colour (0xff336699));
        image = renderLabel (label);
        // Tolerance 0 at the corner shows that this fill is a plain rectangle, not the rounded
        // card.
        EXPECT_TRUE (test::pixelNear (image, 0, 0, juce::Colour (0xff336699), 0));
        EXPECT_TRUE (test::pixelNear (image, 40, 12, juce::Colour (0xff336699), 0));

        // A pill of no width draws nothing and caches nothing.
        auto& empty = add (new juce::Label(), { 0, 0, 0, 24 });
        // The property is set to the integer 1 here, which reads as true just as the bool does.
        empty.getProperties().set ("valuePill", 1);
        // A JUCE image needs at least one pixel each way, so the canvas is 1 wide although the
        // label is 0 wide.
        juce::Image none (juce::Image::ARGB, 1, 24, true);
        juce::Graphics g (none);
        lookAndFeel.drawLabel (g, empty);
        // Still the one entry made by the first pill above.
        EXPECT_EQ (lookAndFeel.renderCache.getNumEntries(), 1);
    }

    // The outline is one pixel wide and follows the label's outer edge, so column 0 and the corner
    // pixel (59, 19) both lie on it.
    TEST_F (LookAndFeelTest, ALabelsOutlineIsDrawnAtHalfAlphaWhenDisabled)
    {
        auto& label = add (new juce::Label(), { 0, 0, 60, 20 });
        label.setColour (juce::Label::outlineColourId, juce::Colour (0xff00a000));

        EXPECT_TRUE (test::pixelNear (renderLabel (label), 0, 10, juce::Colour (0xff00a000), 0));

        label.setEnabled (false);
        // Over white, alpha 128 leaves about half of the background: the red channel 0 becomes
        // about 127 and the green channel 160 becomes about 207.
        const auto halfAlpha = test::over (white, juce::Colour (0x8000a000)); // round(255 x 0.5) = 128
        EXPECT_TRUE (test::pixelNear (renderLabel (label), 0, 10, halfAlpha, 1));
        EXPECT_TRUE (test::pixelNear (renderLabel (label), 59, 19, halfAlpha, 1));
        // With no text and no background colour set, the middle must stay untouched.
        EXPECT_TRUE (test::pixelNear (renderLabel (label), 30, 10, white, 0));
    }

    // The label's text goes through the same calls as these references: the
    // pixel-aligned font, the text area inside the border, and one line only
    // when the text fits.
    TEST_F (LookAndFeelTest, LabelTextIsDrawnOnOneLineWhenItFitsAndFittedOtherwise)
    {
        auto& label = add (new juce::Label(), { 0, 0, 120, 40 });
        // A height that is not whole, so that the snapping to device pixels shows: 15.4 becomes 15
        // at scale 1.
        label.setFont (juce::Font (15.4f));
        label.setJustificationType (juce::Justification::centredLeft);

        const auto font = Theme::pixelAlignedFontFor (&label, label.getFont());
        const auto area = lookAndFeel.getLabelBorderSize (label).subtractedFrom (label.getLocalBounds());
        // As many lines as fit whole into the text area, and at least one, so that a label lower
        // than its font still gets a line.
        const int lines = std::max (1, (int) ((float) area.getHeight() / font.getHeight()));
        // An ASSERT, because the references below are all built from this font and would mean
        // little if it had not snapped.
        ASSERT_EQ (font.getHeight(), 15.0f);

        // Builds the expected image through FittedText, with fitted choosing between its two ways
        // of laying out text.
        auto reference = [&] (const juce::String& text, bool fitted, juce::Colour colour) {
            return render (120, 40, white, [&] (juce::Graphics& g) {
                g.setColour (colour);

                if (fitted)
                    FittedText::lines (text, font, area, label.getJustificationType(), lines).draw (g);
                else
                    FittedText::line (text, font, area.toFloat(), label.getJustificationType()).draw (g);
            });
        };
        // Uses only the framework's drawText, with the ellipsis turned off. It gives a reference
        // that does not pass through FittedText.
        const auto plainLine = [&] (const juce::String& text) {
            return render (120, 40, white, [&] (juce::Graphics& g) {
                g.setColour (juce::Colour (0xff171817));
                g.setFont (font);
                g.drawText (text, area.toFloat(), label.getJustificationType(), false);
            });
        };

        const auto ink = juce::Colour (0xff171817);

        label.setText ("1/16 T", juce::dontSendNotification);
        // Text that fits must match both references, which also shows that FittedText::line gives
        // the same pixels as drawText.
        EXPECT_TRUE (sameImages (renderLabel (label), reference ("1/16 T", false, ink)));
        EXPECT_TRUE (sameImages (renderLabel (label), plainLine ("1/16 T")));

        // One pixel too wide for one line: fitted, which squeezes a word that
        // cannot wrap, never cuts it.
        juce::String wide ("MMMM");
        // Adds letters as long as one more M would still fit, so the text ends less than one M
        // short of the limit.
        while (std::ceil (compat::getStringBounds (font, wide + "M").getWidth()) <= (float) area.getWidth())
            wide << "M";
        // The narrow i then takes the text just past the limit. Small steps keep the overflow
        // slight, so a mild squeeze is enough to fit it.
        wide << "i";
        // The width is rounded up before it is compared, so a text that passes the area's width by
        // a fraction of a pixel already counts as too wide.
        while (std::ceil (compat::getStringBounds (font, wide).getWidth()) <= (float) area.getWidth())
            wide << "i";
        label.setText (wide, juce::dontSendNotification);
        EXPECT_TRUE (sameImages (renderLabel (label), reference (wide, true, ink)));
        // Drawn as a plain line the text would run past the area, so equal images would mean that
        // the fitting had not taken place.
        EXPECT_FALSE (sameImages (renderLabel (label), plainLine (wide)));
        const auto fitted = FittedText::lines (wide, font, area, label.getJustificationType(), lines);
        // The whole text is kept and only the horizontal scale shrinks; the height stays as it
        // was, so squeezed labels still line up with others.
        EXPECT_TRUE (fitted.isWhole());
        EXPECT_LT (fitted.getFont().getHorizontalScale(), 1.0f);
        EXPECT_FLOAT_EQ (fitted.getFont().getHeight(), font.getHeight());

        // A line break selects the fitted layout even though both letters would easily fit on one
        // line.
        label.setText ("A\nB", juce::dontSendNotification);
        EXPECT_TRUE (sameImages (renderLabel (label), reference ("A\nB", true, ink)));

        // Disabled: the text colour at half alpha.
        label.setText ("1/16 T", juce::dontSendNotification);
        label.setEnabled (false);
        EXPECT_TRUE (sameImages (renderLabel (label), reference ("1/16 T", false, ink.withAlpha ((juce::uint8) 128))));
    }

    // The paper colour depends on a property of the parent, not of the label, so the label must be
    // drawn while it is a child of the box.
    TEST_F (LookAndFeelTest, ALabelInAHeaderComboBoxDrawsItsTextInPaperColour)
    {
        auto& box = add (new juce::ComboBox(), { 0, 0, 140, 30 });
        box.addItem ("Clean", 1);
        box.setSelectedId (1, juce::dontSendNotification);

        // ComboBox does not hand out its text label, so it is looked for among the children by
        // type.
        juce::Label* label = nullptr;
        for (auto* child : box.getChildren())
            if (auto* l = dynamic_cast<juce::Label*> (child))
                label = l;
        // Stops here if there is no label, since the code below dereferences the pointer.
        ASSERT_NE (label, nullptr);

        const auto font = Theme::pixelAlignedFontFor (label, label->getFont());
        const auto area = lookAndFeel.getLabelBorderSize (*label).subtractedFrom (label->getLocalBounds());
        auto reference = [&] (juce::Colour colour) {
            // A black background, on which the light paper colour stands out.
            return render (label->getWidth(), label->getHeight(), juce::Colours::black, [&] (juce::Graphics& g) {
                g.setColour (colour);
                g.setFont (font);
                g.drawText (label->getText(), area.toFloat(), label->getJustificationType(), false);
            });
        };

        // First without the property: the label's own colour is used. The check after it then
        // shows that headerControl wins even over a colour set on the label itself.
        label->setColour (juce::Label::textColourId, juce::Colour (0xff2060c0));
        EXPECT_TRUE (sameImages (renderLabel (*label, juce::Colours::black), reference (juce::Colour (0xff2060c0))));

        box.getProperties().set ("headerControl", true);
        EXPECT_TRUE (sameImages (renderLabel (*label, juce::Colours::black), reference (juce::Colour (0xfff7f4ef))));
    }

    TEST_F (LookAndFeelTest, SmoothFollowTextDrawsOneLineOnlyWhenAskedForOneAndItFits)
    {
        // This font is used at the size given, so the references can use it directly without
        // snapping.
        const auto font = Theme::exactFont (14.0f, juce::Font::bold, 0.0f);
        const juce::Rectangle<int> area (4, 4, 150, 40);
        const auto colour = juce::Colour (0xff171817);

        // The area is a parameter, so that the cases of no width and no height can use the same
        // call.
        auto smooth = [&] (const juce::String& text, juce::Rectangle<int> a, int lines) {
            return render (160, 50, white, [&] (juce::Graphics& g) {
                OvrexLookAndFeel::drawSmoothFollowText (g, text, font, colour, a, juce::Justification::centred,
                                                        lines, 0.7f);
            });
        };

        // Gives the framework's own rendering for either choice: drawFittedText with the same
        // least horizontal scale of 0.7, or a single drawText line.
        auto plain = [&] (const juce::String& text, bool fitted, int lines) {
            return render (160, 50, white, [&] (juce::Graphics& g) {
                g.setFont (font);
                g.setColour (colour);

                if (fitted)
                    g.drawFittedText (text, area, juce::Justification::centred, lines, 0.7f);
                else
                    g.drawText (text, area.toFloat(), juce::Justification::centred, false);
            });
        };

        // The same short word is drawn by drawText when one line is allowed and by drawFittedText
        // when two are, so the line count decides even where the text fits.
        EXPECT_TRUE (sameImages (smooth ("FOLLOW", area, 1), plain ("FOLLOW", false, 1)));
        EXPECT_TRUE (sameImages (smooth ("FOLLOW", area, 2), plain ("FOLLOW", true, 2)));
        // One line is asked for here, but the line break sends the text to the fitted layout all
        // the same.
        EXPECT_TRUE (sameImages (smooth ("TWO\nLINES", area, 1), plain ("TWO\nLINES", true, 1)));

        const auto blank = test::makeImage (160, 50, white);
        // Empty text, no width and no height each leave the image untouched.
        EXPECT_TRUE (sameImages (smooth ({}, area, 1), blank));
        EXPECT_TRUE (sameImages (smooth ("FOLLOW", { 4, 4, 0, 40 }, 1), blank));
        EXPECT_TRUE (sameImages (smooth ("FOLLOW", { 4, 4, 150, 0 }, 1), blank));
    }

    //==============================================================================
    TEST_F (LookAndFeelTest, TextEditorFramesAreCachedRoundedCardsKeyedByColourAndFocus)
    {
        auto& editor = add (new juce::TextEditor(), { 0, 0, 100, 30 });
        editor.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xff112233));
        editor.setColour (juce::TextEditor::outlineColourId, juce::Colour (0xff445566));

        auto image = render (100, 30, white, [&] (juce::Graphics& g) {
            // The fill comes first and the outline second, as in a real editor; the other way
            // round the fill would cover the inner part of the outline.
            lookAndFeel.fillTextEditorBackground (g, 100, 30, editor);
            lookAndFeel.drawTextEditorOutline (g, 100, 30, editor);
        });

        EXPECT_TRUE (test::pixelNear (image, 50, 15, juce::Colour (0xff112233), 2));
        EXPECT_TRUE (test::pixelNear (image, 0, 15, juce::Colour (0xff445566), 3));
        EXPECT_TRUE (test::pixelNear (image, 0, 0, white, 20)) << "rounded corner";
        // The outline's key ends in the focus flag, 0 here, so a focused editor gets an image of
        // its own. The background's key has the colour alone.
        EXPECT_EQ (lookAndFeel.renderCache.getKeys(),
                   juce::StringArray ({ "text-background:ff112233", "text-outline:ff445566:0" }));

        // A transparent outline draws and caches nothing; hex keys have no leading zeros.
        editor.setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
        editor.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0x0a0b0c0d));
        // Rendered with an empty paint function, so both images come from the same helper and can
        // differ only by the outline call.
        const auto before = render (100, 30, white, [&] (juce::Graphics&) {});
        const auto after = render (100, 30, white, [&] (juce::Graphics& g) {
            lookAndFeel.drawTextEditorOutline (g, 100, 30, editor);
        });
        EXPECT_TRUE (sameImages (before, after));

        render (100, 30, white, [&] (juce::Graphics& g) { lookAndFeel.fillTextEditorBackground (g, 100, 30, editor); });
        // Index 2, because the two earlier entries stay: a new colour adds an entry and does not
        // replace the old one. The colour 0x0a0b0c0d appears as a0b0c0d.
        EXPECT_EQ (lookAndFeel.renderCache.getKeys()[2], "text-background:a0b0c0d");
        EXPECT_EQ (lookAndFeel.renderCache.getNumEntries(), 3);
    }

    //==============================================================================
    TEST_F (LookAndFeelTest, ComboBoxBodiesFollowTheirGradientsInBothForms)
    {
        // One row for each way the headerControl property can stand, with the look expected from
        // it. A void header means that the property is not set at all.
        struct Form
        {
            juce::var header;
            juce::Colour top, bottom, outline, chevron;
            const char* key;
        };

        const Form forms[] = {
            { juce::var(), juce::Colour (0xfff7f4ef), juce::Colour (0xffeee9e1), juce::Colour (0xffd5cfc6),
              juce::Colour (0xff171817), "combo:0" },
            { true, juce::Colour (0xff303638), juce::Colour (0xff252a2c), juce::Colour (0xff54595b),
              juce::Colour (0xfff7f4ef), "combo:1" },
            { 1, juce::Colour (0xff303638), juce::Colour (0xff252a2c), juce::Colour (0xff54595b),
              juce::Colour (0xfff7f4ef), "combo:1" }, // an int reads as true
        };

        for (const auto& form : forms)
        {
            // A new box for each form, all of one size, so the second and third forms can share a
            // cached image.
            auto& box = add (new juce::ComboBox(), { 0, 0, 120, 30 });
            box.setColour (juce::ComboBox::backgroundColourId, juce::Colours::red); // plays no part

            if (! form.header.isVoid())
                box.getProperties().set ("headerControl", form.header);

            const auto image = renderCombo (box);
            // The body is inset by 0.6 on each side to leave room for its outline, which takes 1.2
            // from the height of 30.
            const float bodyHeight = 30.0f - 1.2f;

            for (int y : { 4, 15, 25 })
            {
                // A row's colour is taken at its centre: row 15 gives (15.5 - 0.6) / 28.8 = 0.52,
                // so slightly more of the bottom colour than of the top.
                const float t = ((float) y + 0.5f - 0.6f) / bodyHeight;
                EXPECT_TRUE (test::pixelNear (image, 40, y, form.top.interpolatedWith (form.bottom, t), 2)) << y;
            }

            // The outline, and the chevron's tip at (width - 16, height / 2 + 2.5).
            const auto edge = image.getPixelAt (0, 15);
            // The edge pixel is a mix of outline, body and background, so the test asks only that
            // it lies nearer to the outline's colour than to the body's.
            EXPECT_LT (test::channelDistance (edge, form.outline), test::channelDistance (edge, form.top));
            const auto tip = image.getPixelAt (104, 17);
            // The tip is smoothed into the body, so its brightness must have moved by more than
            // half of the way towards the chevron's. The absolute values let this serve both the
            // dark chevron and the light one.
            EXPECT_GT (std::abs (luminance (tip) - luminance (form.top)),
                       0.5f * std::abs (luminance (form.chevron) - luminance (form.top)));

            // The key has no field for the pressed state, so the two looks must not differ.
            EXPECT_TRUE (sameImages (renderCombo (box, true), image)) << "pressed looks the same";
            EXPECT_TRUE (lookAndFeel.renderCache.getKeys().contains (form.key));
        }

        // Three forms but two entries, since true and 1 give the same key.
        EXPECT_EQ (lookAndFeel.renderCache.getNumEntries(), 2);
    }

    TEST_F (LookAndFeelTest, ComboBoxArtworkIsCachedPerFormAndSizeWithTheChevronAtWidthMinusSixteen)
    {
        auto& box = add (new juce::ComboBox(), { 0, 0, 120, 30 });
        renderCombo (box);
        box.setSize (140, 30);
        renderCombo (box);
        // Both sizes belong to the form "combo:0", whose key names no size, so the size must be
        // told apart by the entry itself.
        EXPECT_EQ (lookAndFeel.renderCache.getNumEntries(), 2);
        // Entries stand in the order they were made, so index 1 is the wider box.
        EXPECT_EQ (lookAndFeel.renderCache.getEntries()[1].area, juce::Rectangle<int> (0, 0, 140, 30));

        // Ten units wide: the chevron sits at x = -6, outside the box.
        box.setSize (10, 30);
        const auto image = renderCombo (box);
        // Row 17 is the row of the chevron's tip, so any trace of the chevron would show here. Its
        // gradient stands at (17.5 - 0.6) / 28.8 = 0.59.
        const auto body = juce::Colour (0xfff7f4ef).interpolatedWith (juce::Colour (0xffeee9e1), (17.5f - 0.6f) / 28.8f);
        for (int x = 2; x < 8; ++x)
            EXPECT_TRUE (test::pixelNear (image, x, 17, body, 2)) << x;
    }

    // The menu font takes no component, so its scale is the one left by the last call that
    // measured a component. The checks therefore depend on their order, and a new call put in
    // between can change the later heights.
    TEST_F (LookAndFeelTest, ComboAndMenuFontsScaleAndSnapToDevicePixels)
    {
        // A popup menu asked before any other font snaps at scale 1.
        auto menu = lookAndFeel.getPopupMenuFont();
        // The height before snapping is 18.72, which becomes 19 at scale 1.
        EXPECT_FLOAT_EQ (menu.getHeight(), 19.0f);
        EXPECT_EQ (menu.getTypefaceStyle(), "Regular");
        EXPECT_FLOAT_EQ (menu.getExtraKerningFactor(), 0.01f);

        auto& box = add (new juce::ComboBox(), { 0, 0, 120, 30 });
        auto font = lookAndFeel.getComboBoxFont (box);
        EXPECT_FLOAT_EQ (font.getHeight(), 16.0f); // 15.5, half rounded up
        EXPECT_EQ (font.getTypefaceStyle(), "Regular");
        EXPECT_FLOAT_EQ (font.getExtraKerningFactor(), 0.02f);

        // Two scales come together: the layout scale makes the font 15.5 x 1.6 = 24.8 high, and
        // the transform doubles that on the device.
        box.getProperties().set ("ovrexLayoutScale", 1.6);
        box.setTransform (juce::AffineTransform::scale (2.0f));
        // The height is rounded in device pixels and then divided by the transform's scale again:
        // 50 / 2 = 25.
        EXPECT_FLOAT_EQ (lookAndFeel.getComboBoxFont (box).getHeight(), 25.0f); // 49.6 device pixels become 50

        // The menu follows the scale of the last component measured.
        menu = lookAndFeel.getPopupMenuFont();
        // Only the transform's scale of 2 is carried over to the menu. The box's layout scale of
        // 1.6 plays no part in this height.
        EXPECT_FLOAT_EQ (menu.getHeight(), 18.5f); // round (37.44) / 2

        auto& label = add (new juce::Label(), { 0, 0, 50, 20 });
        // Called for its effect, not its result: measuring a label at scale 1 puts the menu back
        // to that scale.
        lookAndFeel.getLabelFont (label);
        EXPECT_FLOAT_EQ (lookAndFeel.getPopupMenuFont().getHeight(), 19.0f);
    }

    TEST_F (LookAndFeelTest, PopupMenusHaveAPaperGradientInAThinDarkFrame)
    {
        const auto image = render (200, 100, juce::Colours::black, [&] (juce::Graphics& g) {
            lookAndFeel.drawPopupMenuBackground (g, 200, 100);
        });

        // The top and bottom colours are opaque, while the frame is translucent and darkens
        // whatever part of the gradient lies under it.
        const juce::Colour top (0xfff7f4ee), bottom (0xffeee9e1), frame (0xbf34312d);
        // The gradient runs over the full height of 100, with no inset, so row 50 stands at 50.5 /
        // 100 = 0.505.
        const auto at = [&] (int y) { return top.interpolatedWith (bottom, ((float) y + 0.5f) / 100.0f); };

        // Rows well away from the frame, so the gradient is seen alone.
        for (int y : { 5, 50, 94 })
            EXPECT_TRUE (test::pixelNear (image, 100, y, at (y), 2)) << y;

        // The frame is drawn inside the rectangle (0.5, 0.5, 199, 99), so it
        // covers half of each outermost and each next pixel.
        const auto half = frame.withMultipliedAlpha (0.5f);
        // Each edge is checked at both of its pixels or at the outermost one. The expected colour
        // blends the frame at half strength over the gradient of that very row, since top and
        // bottom differ.
        for (auto p : { juce::Point<int> (0, 50), juce::Point<int> (1, 50), juce::Point<int> (199, 50),
                        juce::Point<int> (198, 50), juce::Point<int> (100, 0), juce::Point<int> (100, 99) })
            EXPECT_TRUE (test::pixelNear (image, p.x, p.y, test::over (at (p.y), half), 3));
    }

    //==============================================================================
    class AlertBoxTest : public LookAndFeelTest
    {
    protected:
        // The size must be set last. An AlertWindow lays itself out when it is made and again when
        // its look and feel changes, and either would replace the width and height asked for.
        std::unique_ptr<juce::AlertWindow> makeAlert (const juce::String& title, const juce::String& text, int w, int h)
        {
            auto alert = std::make_unique<juce::AlertWindow> (title, text, juce::MessageBoxIconType::NoIcon);
            alert->setLookAndFeel (&lookAndFeel);
            alert->setSize (w, h);
            return alert;
        }

        juce::Image renderAlert (juce::AlertWindow& alert)
        {
            return render (alert.getWidth(), alert.getHeight(), juce::Colours::transparentBlack,
                           [&] (juce::Graphics& g) {
                               // The layout is left empty, and the text area passed below has
                               // nothing to do with where the tests expect the title and message.
                               // Both show that the drawing takes its text and places from the
                               // window instead.
                               juce::TextLayout layout;
                               lookAndFeel.drawAlertBox (g, alert, { 10, 10, 50, 50 }, layout);
                           });
        }

        // A component must not outlive its look and feel while still pointing to it, so the
        // windows are detached before the fixture is taken down. A window replaced in the middle
        // of a test is deleted while lookAndFeel still exists.
        void TearDown() override
        {
            for (auto* window : { plainAlert.get(), otherAlert.get() })
                if (window != nullptr)
                    window->setLookAndFeel (nullptr);
        }

        // Members rather than locals, so TearDown reaches them even when a failed ASSERT leaves
        // the test early. Either may be null, as not every test makes two.
        std::unique_ptr<juce::AlertWindow> plainAlert, otherAlert;
    };

    TEST_F (AlertBoxTest, APlainAlertIsAFlatPaperCardInADarkFrame)
    {
        plainAlert = makeAlert ("Preset saved", "", 300, 150);
        const auto image = renderAlert (*plainAlert);
        const juce::Colour paper (0xfff7f4ef), frame (0xb234312d);

        // Two points far apart with the same colour show that the card has no gradient, in
        // contrast to the preset dialog.
        EXPECT_TRUE (test::pixelNear (image, 150, 120, paper, 1));
        EXPECT_TRUE (test::pixelNear (image, 40, 100, paper, 1));
        // Tolerance 0: the corner pixel must stay fully transparent, so nothing opaque may be
        // painted behind the card.
        EXPECT_TRUE (test::pixelNear (image, 0, 0, juce::Colours::transparentBlack, 0)) << "rounded corner";
        EXPECT_TRUE (test::pixelNear (image, 299, 149, juce::Colours::transparentBlack, 0));
        // The frame's stroke covers half of the pixels next to the edge.
        EXPECT_TRUE (test::pixelNear (image, 1, 75, test::over (paper, frame.withMultipliedAlpha (0.5f)), 8));
        EXPECT_TRUE (test::pixelNear (image, 150, 148, test::over (paper, frame.withMultipliedAlpha (0.5f)), 8));
    }

    TEST_F (AlertBoxTest, APresetDialogCardIsAGradientUnderThePaperTexture)
    {
        plainAlert = makeAlert ("Save preset", "", 300, 150);
        // This property alone selects the other card; the title given to the window plays no part
        // in the choice.
        plainAlert->getProperties().set ("ovrexPresetDialog", true);
        const auto image = renderAlert (*plainAlert);

        // The same layers by hand: gradient card, then the texture clipped to it.
        const juce::Rectangle<float> card (1.0f, 1.0f, 298.0f, 148.0f);
        // The texture has to come after the gradient, or the fill would hide it, and the path
        // keeps it inside the rounded corners. The card is inset by 1, so the gradient runs from 1
        // to 149.
        const auto expected = render (300, 150, juce::Colours::transparentBlack, [&] (juce::Graphics& g) {
            g.setGradientFill (juce::ColourGradient (juce::Colour (0xfff7f4ee), 1.0f, 1.0f, juce::Colour (0xffeee9e1),
                                                     1.0f, 149.0f, false));
            g.fillRoundedRectangle (card, 12.0f);
            juce::Path shape;
            shape.addRoundedRectangle (card, 12.0f);
            lookAndFeel.backgroundTexture.drawWindow (g, card, shape, 0.0f);
        });

        // Below the title: no text there.
        EXPECT_LT (test::differenceOf (image, expected, { 5, 50, 290, 95 }).mean, 0.5);

        // The texture is there: the body is not one flat colour.
        EXPECT_GT (test::differenceOf (image, render (300, 150, juce::Colours::transparentBlack, [&] (juce::Graphics& g) {
                                           g.setGradientFill (juce::ColourGradient (juce::Colour (0xfff7f4ee), 1.0f, 1.0f,
                                                                                    juce::Colour (0xffeee9e1), 1.0f,
                                                                                    149.0f, false));
                                           g.fillRoundedRectangle (card, 12.0f);
                                       }),
                                       { 5, 50, 290, 95 })
                       .mean,
                   1.0);

        // A preset dialog flag of false is the plain card.
        plainAlert->getProperties().set ("ovrexPresetDialog", false);
        EXPECT_TRUE (test::pixelNear (renderAlert (*plainAlert), 150, 120, juce::Colour (0xfff7f4ef), 1));
    }

    TEST_F (AlertBoxTest, TheMessageComesOnlyFromItsPropertyAndStaysInItsRectangle)
    {
        // Both windows have the same title and size, so a difference between their images can come
        // only from the message.
        plainAlert = makeAlert ("Delete preset", "", 300, 150);
        otherAlert = makeAlert ("Delete preset", "The framework's own text", 300, 150);

        const auto withoutMessage = renderAlert (*plainAlert);
        // The second window was given a text when it was made, and still looks like the one
        // without.
        EXPECT_TRUE (sameImages (renderAlert (*otherAlert), withoutMessage)) << "the window's own text is not drawn";

        otherAlert->getProperties().set ("ovrexDialogMessage", "This cannot be undone.\nReally delete it?");
        const auto withMessage = renderAlert (*otherAlert);

        // Title (22, 14, 256, 28), message (22, 42, 256, 43): only the message rows change.
        EXPECT_EQ (test::differenceOf (withMessage, withoutMessage, { 0, 0, 300, 42 }).maximum, 0);
        // The message ends at row 42 + 43 = 85, and the 65 rows below it are left for the window's
        // buttons and must not change.
        EXPECT_EQ (test::differenceOf (withMessage, withoutMessage, { 0, 85, 300, 65 }).maximum, 0);
        // The left margin beside the message, 22 wide, stays clean too.
        EXPECT_EQ (test::differenceOf (withMessage, withoutMessage, { 0, 42, 22, 43 }).maximum, 0);
        // The maximum is used rather than the mean, because text covers few of the pixels in its
        // rectangle.
        EXPECT_GT (test::differenceOf (withMessage, withoutMessage, { 22, 42, 256, 43 }).maximum, 100);

        // The title is drawn in its own rectangle.
        plainAlert->setName ({});
        // An AlertWindow keeps its title as the component's name, so clearing the name takes the
        // title away.
        const auto untitled = renderAlert (*plainAlert);
        EXPECT_GT (test::differenceOf (untitled, withoutMessage, { 22, 14, 256, 28 }).maximum, 100);
        EXPECT_EQ (test::differenceOf (untitled, withoutMessage, { 0, 42, 300, 108 }).maximum, 0);

        // Forty units high leaves no room for a message.
        plainAlert = makeAlert ("Short", "", 300, 40);
        // The message would start at row 42, which is already below a window 40 high, so setting
        // the property must change nothing.
        otherAlert = makeAlert ("Short", "", 300, 40);
        otherAlert->getProperties().set ("ovrexDialogMessage", "Hidden");
        EXPECT_TRUE (sameImages (renderAlert (*otherAlert), renderAlert (*plainAlert)));
    }

    TEST_F (AlertBoxTest, AlertFontsAndWindowFlags)
    {
        EXPECT_EQ (lookAndFeel.getAlertBoxWindowFlags(), 0x40000001);

        // Holds each font by value with what is expected of it, so the three fonts can share one
        // loop.
        struct Case
        {
            juce::Font font;
            float height;
            const char* style;
            float kerning;
        };

        const Case cases[] = {
            { lookAndFeel.getAlertWindowTitleFont(), 16.0f, "Bold", 0.01f },
            { lookAndFeel.getAlertWindowMessageFont(), 13.5f, "Regular", 0.0f },
            { lookAndFeel.getAlertWindowFont(), 12.5f, "Regular", 0.0f },
        };

        for (const auto& c : cases)
        {
            EXPECT_FLOAT_EQ (c.font.getHeight(), c.height);
            EXPECT_EQ (c.font.getTypefaceStyle(), c.style);
            EXPECT_FLOAT_EQ (c.font.getExtraKerningFactor(), c.kerning);
            // All three use the theme's font family, so a change of family there needs no change
            // here.
            EXPECT_EQ (c.font.getTypefaceName(), Theme::fontFamily());
        }
    }

    //==============================================================================
    TEST_F (LookAndFeelTest, ACallOutIsAPlainCardAroundItsContentWithAFaintShadowAndNoArrow)
    {
        auto* content = new juce::Component();
        // The content has its size before the box is made, because the box works out its own size
        // and place from it.
        content->setSize (200, 100);
        auto* box = new juce::CallOutBox (*content, { 250, 300, 10, 10 }, &root);

        // This border is wider than the 4.5 by which the card reaches past the content, so the
        // card stays inside the box.
        EXPECT_EQ (lookAndFeel.getCallOutBoxBorderSize (*box), 8);
        EXPECT_FLOAT_EQ (lookAndFeel.getCallOutBoxCornerSize (*box), 12.0f);

        // The box keeps room for its arrow around the content; the card
        // hugs the content with 4.5 units to spare.
        const auto c = content->getBounds();
        const auto image = render (box->getWidth(), box->getHeight(), juce::Colours::transparentBlack,
                                   [&] (juce::Graphics& g) {
                                       // The drawing receives an empty path and an empty image
                                       // where the framework would pass its arrow outline and a
                                       // cache image. The card must appear without the help of
                                       // either.
                                       juce::Image unused;
                                       lookAndFeel.drawCallOutBoxBackground (*box, g, juce::Path(), unused);
                                   });

        juce::Path expectedCard;
        // The content is 200 by 100, and 4.5 on each side makes 209 by 109.
        expectedCard.addRoundedRectangle ((float) c.getX() - 4.5f, (float) c.getY() - 4.5f, 209.0f, 109.0f, 12.0f);
        // The key contains the card's path as text, so content of another size or place gets an
        // image of its own.
        EXPECT_EQ (lookAndFeel.renderCache.getKeys(), juce::StringArray ("plain-callout:" + expectedCard.toString()));
        EXPECT_EQ (lookAndFeel.renderCache.getEntries()[0].area, box->getLocalBounds());

        // The card starts at x - 4.5, which falls in the pixel x - 5, and ends at right + 4.5, in
        // the pixel right + 4. These four values therefore bound the pixels the frame can touch.
        const int left = c.getX() - 5, top = c.getY() - 5;                 // pixels under the frame
        const int right = c.getRight() + 4, bottom = c.getBottom() + 4;
        EXPECT_TRUE (test::pixelNear (image, c.getCentreX(), c.getCentreY(), juce::Colour (0xfff4f0e8), 1));
        EXPECT_TRUE (test::pixelNear (image, left + 12, bottom - 12, juce::Colour (0xfff4f0e8), 1));
        // One row below the frame only the shadow is left, so its alpha can be read directly from
        // the transparent image.
        EXPECT_NEAR (image.getPixelAt (c.getCentreX(), bottom + 1).getAlpha(), 0x14, 3) << "shadow under the card";

        const auto frame = image.getPixelAt (left, c.getCentreY());
        // The frame's pixel must be nearly opaque and dark. Limits are used because the frame
        // covers its pixel only in part and lets the card show through.
        EXPECT_GT (frame.getAlpha(), 200);
        EXPECT_LT (luminance (frame), 110.0f);

        // Outside the card and its shadow nothing is drawn, the arrow included.
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (x < left || y < top || x > right || y > bottom + 3)
                {
                    // An ASSERT stops at the first wrong pixel; an EXPECT in this loop could
                    // report thousands. The shadow is allowed three rows below the card and
                    // nothing on the other sides.
                    ASSERT_EQ (image.getPixelAt (x, y).getAlpha(), 0) << x << ", " << y;
                }

        // Without content the card is empty: nothing drawn, an empty path as key.
        box->removeChildComponent (content);
        // The content has just been taken out, so the box has no child to put a card around. The
        // drawing has to cope with that state.
        const auto empty = render (box->getWidth(), box->getHeight(), juce::Colours::transparentBlack,
                                   [&] (juce::Graphics& g) {
                                       juce::Image unused;
                                       lookAndFeel.drawCallOutBoxBackground (*box, g, juce::Path(), unused);
                                   });
        // Compared with an untouched transparent image over the whole area, so even a faint shadow
        // would fail.
        EXPECT_EQ (test::differenceOf (empty, test::makeImage (empty.getWidth(), empty.getHeight()), empty.getBounds())
                       .maximum,
                   0);
        // The empty path adds nothing to the key, which leaves the bare prefix. Unlike a value
        // pill of no width, this case does make an entry.
        EXPECT_TRUE (lookAndFeel.renderCache.getKeys().contains ("plain-callout:"));
        // A CallOutBox does not own its content, and this one is no longer anyone's child, so it
        // is deleted by hand. It must stay alive until here, as the box refers to it.
        delete content;
    }
} // namespace
} // namespace ovrex

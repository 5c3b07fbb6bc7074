/*
 * Checks the theme helpers that turn a component's properties and transform into a layout scale, a
 * glyph mode and a font. Several tests loop over a table of inputs and expected values, building a
 * new component per row where one is needed, so no property or transform carries over. The font
 * tests go from snapping a height, through family, style and kerning, to the face the platform
 * resolves. The last test changes state shared by the whole process, the default look and feel and
 * the typeface cache, and resets both before it ends.
 */
#include "look/OvrexLookAndFeel.h"
#include "look/Theme.h"
#include "support/LookTestSupport.h"

#include <cmath>
#include <limits>

namespace ovrex
{
namespace
{
    class ThemeTest : public test::GuiTest
    {
    protected:
        // A component whose device scale is k (through its transform).
        static void setDeviceScale (juce::Component& component, float k)
        {
            // The components here are not put on screen, so the transform is what varies the
            // device scale: with k = 2 one unit covers two device pixels.
            component.setTransform (juce::AffineTransform::scale (k));
        }
    };

    TEST_F (ThemeTest, LayoutScaleIsTheComponentsOwnPropertyClampedToItsRange)
    {
        const auto nan = std::numeric_limits<double>::quiet_NaN();
        const auto inf = std::numeric_limits<double>::infinity();

        struct Case
        {
            juce::var value;
            float expected;
        };

        // The accepted range is 1 to 1.6, so 2.0 gives 1.6 and 0.5 gives 1. NaN and both
        // infinities give 1; plain clamping would have turned +infinity into 1.6. An integer and a
        // numeric string count as numbers.
        const Case cases[] = {
            { juce::var(), 1.0f },  { 1.25, 1.25f },        { 2.0, 1.6f },         { 0.5, 1.0f },
            { nan, 1.0f },          { inf, 1.0f },          { -inf, 1.0f },        { 1.6, 1.6f },
            { 1, 1.0f },            { juce::var ("1.3"), 1.3f },
        };

        for (const auto& c : cases)
        {
            juce::Component component;

            // The void value marks the row where the property is left unset, so that row tests a
            // missing key and not a stored empty value.
            if (! c.value.isVoid())
                component.getProperties().set ("ovrexLayoutScale", c.value);

            EXPECT_FLOAT_EQ (Theme::layoutScaleFor (&component), c.expected) << c.value.toString();
        }

        // Without a component there is no property to read, and the neutral scale applies.
        EXPECT_EQ (Theme::layoutScaleFor (nullptr), 1.0f);

        juce::Component parent, child;
        parent.addChildComponent (child);
        parent.getProperties().set ("ovrexLayoutScale", 1.4);
        EXPECT_EQ (Theme::layoutScaleFor (&child), 1.0f) << "the parent's scale must not be inherited";
    }

    TEST_F (ThemeTest, SmoothFollowGlyphsAreDecidedByTheNearestComponentCarryingTheKey)
    {
        // Declared from the outermost inwards, so they are destroyed from the innermost outwards
        // and each one leaves a parent that still exists.
        juce::Component root, parent, child, grandchild;
        root.addChildComponent (parent);
        parent.addChildComponent (child);
        child.addChildComponent (grandchild);

        // With no component, or with no key anywhere up the chain, the answer is false.
        EXPECT_FALSE (Theme::usesSmoothFollowGlyphs (nullptr));
        EXPECT_FALSE (Theme::usesSmoothFollowGlyphs (&grandchild));

        // The search starts at the component itself and goes upwards: the grandchild finds the key
        // two levels up, while the root, above the parent, is not affected.
        parent.getProperties().set ("ovrexSmoothFollowGlyphs", true);
        EXPECT_TRUE (Theme::usesSmoothFollowGlyphs (&grandchild));
        EXPECT_TRUE (Theme::usesSmoothFollowGlyphs (&parent));
        EXPECT_FALSE (Theme::usesSmoothFollowGlyphs (&root));

        // A stored false ends the search too. The child's false hides the parent's true, so it is
        // the presence of the key that stops the walk, not its value.
        child.getProperties().set ("ovrexSmoothFollowGlyphs", false);
        EXPECT_FALSE (Theme::usesSmoothFollowGlyphs (&child));
        EXPECT_FALSE (Theme::usesSmoothFollowGlyphs (&grandchild));

        child.getProperties().set ("ovrexSmoothFollowGlyphs", 1);
        EXPECT_TRUE (Theme::usesSmoothFollowGlyphs (&grandchild));
    }

    TEST_F (ThemeTest, FontsSnapToWholeDevicePixelsWithHalvesRoundedAwayFromZero)
    {
        const auto nan = std::numeric_limits<float>::quiet_NaN();

        struct Case
        {
            float height;
            float scale;
            float expected;
        };

        // The expected height is the device height, rounded to a whole pixel and divided by the
        // scale again. For 0.2 at scale 2 that is 0.4 pixels, raised to 1, which is 0.5 units. The
        // halves 12.5, 14.5 and 14.25 are exact in binary, so these rows really test the tie.
        const Case cases[] = {
            { 14.4f, 1.0f, 14.0f },  { 14.5f, 1.0f, 15.0f },  { 0.2f, 1.0f, 1.0f },
            { 12.5f, 1.0f, 13.0f },  // not to even
            { 14.4f, 2.0f, 14.5f },  // 28.8 device pixels become 29
            { 14.25f, 2.0f, 14.5f }, // 28.5 become 29
            { 0.2f, 2.0f, 0.5f },    // at least one device pixel
            { 10.0f, 1.5f, 10.0f },  // 15 device pixels
        };

        for (const auto& c : cases)
        {
            juce::Component component;
            setDeviceScale (component, c.scale);

            const auto font = Theme::exactFontFor (&component, c.height, juce::Font::bold, 0.03f);
            EXPECT_FLOAT_EQ (font.getHeight(), c.expected) << c.height << " at scale " << c.scale;
            // Snapping may change the height alone; the style and the kerning must pass through as
            // given.
            EXPECT_EQ (font.getTypefaceStyle(), "Bold");
            EXPECT_FLOAT_EQ (font.getExtraKerningFactor(), 0.03f);
        }

        EXPECT_FLOAT_EQ (Theme::exactFontFor (nullptr, 14.4f, 0, 0.0f).getHeight(), 14.0f);
        // A component cannot have a scale of 0 or NaN (JUCE refuses a
        // transform without an inverse), so those go to the snap alone.
        EXPECT_FLOAT_EQ (Theme::snapHeight (14.4f, 0.0f), 14.0f);
        // A scale that is zero, negative, NaN or infinite counts as 1, so 14.4 becomes 14 as on an
        // ordinary display.
        EXPECT_FLOAT_EQ (Theme::snapHeight (14.4f, nan), 14.0f);
        EXPECT_FLOAT_EQ (Theme::snapHeight (14.4f, -2.0f), 14.0f);
        EXPECT_FLOAT_EQ (Theme::snapHeight (14.4f, std::numeric_limits<float>::infinity()), 14.0f);
    }

    TEST_F (ThemeTest, OnlyTheBoldFlagChoosesTheStyle)
    {
        struct Case
        {
            int flags;
            const char* style;
        };

        // The flags are bits that can be combined. The last row sets three of them, so bold has to
        // be tested as a bit; comparing the whole value with bold would miss it.
        const Case cases[] = {
            { juce::Font::plain, "Regular" },
            { juce::Font::italic, "Regular" },
            { juce::Font::underlined, "Regular" },
            { juce::Font::bold, "Bold" },
            { juce::Font::bold | juce::Font::italic | juce::Font::underlined, "Bold" },
        };

        for (const auto& c : cases)
        {
            const auto font = Theme::exactFont (13.0f, c.flags, 0.0f);
            EXPECT_EQ (font.getTypefaceStyle(), c.style) << c.flags;
            EXPECT_FALSE (font.isItalic());
            EXPECT_FALSE (font.isUnderlined());
            EXPECT_EQ (font.getTypefaceName(), Theme::fontFamily());
            EXPECT_FLOAT_EQ (font.getHeight(), 13.0f);
        }
    }

    TEST_F (ThemeTest, FontOptionsCarryFamilyStyleHeightKerningAndUnderline)
    {
        EXPECT_EQ (Theme::fontFamily(), juce::Font::getDefaultSansSerifFontName());

        const auto options = Theme::exactFontOptionsWithStyle (17.5f, "Semibold", 0.04f, true);
        EXPECT_EQ (options.getName(), Theme::fontFamily());
        EXPECT_EQ (options.getStyle(), "Semibold");
        EXPECT_FLOAT_EQ (options.getHeight(), 17.5f);
        EXPECT_FLOAT_EQ (options.getKerningFactor(), 0.04f);
        EXPECT_TRUE (options.getUnderline());

        // The options and the font made from them are checked separately, because the font applies
        // limits of its own to what the options hold.
        const juce::Font font (options);
        EXPECT_EQ (font.getTypefaceName(), Theme::fontFamily());
        EXPECT_EQ (font.getTypefaceStyle(), "Semibold");
        EXPECT_FLOAT_EQ (font.getHeight(), 17.5f);
        EXPECT_FLOAT_EQ (font.getExtraKerningFactor(), 0.04f);
        EXPECT_TRUE (font.isUnderlined());
        EXPECT_FLOAT_EQ (font.getHorizontalScale(), 1.0f);

        // The font itself keeps heights inside 0.1..10000.
        EXPECT_FLOAT_EQ (juce::Font (Theme::exactFontOptionsWithStyle (0.01f, "Regular", 0, false)).getHeight(), 0.1f);
        EXPECT_FLOAT_EQ (juce::Font (Theme::exactFontOptionsWithStyle (2e4f, "Regular", 0, false)).getHeight(), 10000.0f);
    }

    TEST_F (ThemeTest, DerivedFontsHaveTheirFixedHeights)
    {
        struct Case
        {
            juce::Font font;
            float height;
            const char* style;
        };

        // The numeric rows fit a size held between 12 and 13 and multiplied by 1.2: 10 counts as
        // 12 and gives 14.4, 12.5 gives 15, and 14 counts as 13 and gives 15.6. For the small
        // labels, 10.5 gives 13 x 1.2 and 8.5 gives 11 x 1.2.
        const Case cases[] = {
            { Theme::smallLabelFont (10.5f), 15.6f, "Semibold" },
            { Theme::smallLabelFont (8.5f), 13.2f, "Semibold" },
            { Theme::numericFont (10.0f), 14.4f, "Semibold" },
            { Theme::numericFont (12.0f), 14.4f, "Semibold" },
            { Theme::numericFont (12.5f), 15.0f, "Semibold" },
            { Theme::numericFont (13.0f), 15.6f, "Semibold" },
            { Theme::numericFont (14.0f), 15.6f, "Semibold" },
            { Theme::font(), 12.0f * 1.2f, "Regular" },
            { Theme::font (10.0f, juce::Font::bold, 0.1f), 12.0f, "Bold" },
        };

        for (const auto& c : cases)
        {
            // No component is involved, so the heights stay fractional: 14.4 is not snapped to 14.
            EXPECT_FLOAT_EQ (c.font.getHeight(), c.height);
            EXPECT_EQ (c.font.getTypefaceStyle(), c.style);
            EXPECT_EQ (c.font.getTypefaceName(), Theme::fontFamily());
            EXPECT_FALSE (c.font.isUnderlined());
        }

        // Single-precision 12 x 1.2, exactly.
        EXPECT_EQ (Theme::font().getHeight(), 12.0f * 1.2f);
        EXPECT_EQ (Theme::font().getExtraKerningFactor(), 0.0f);
    }

    TEST_F (ThemeTest, PixelAlignedFontKeepsStyleKerningAndUnderlineInTheThemeFamily)
    {
        // The family and the horizontal scale differ from the theme's on purpose: both must be
        // replaced, while style, kerning and underline survive.
        juce::Font serif ("DejaVu Serif", "Bold Italic", 13.3f);
        serif.setExtraKerningFactor (0.05f);
        serif.setUnderline (true);
        serif.setHorizontalScale (0.8f);

        juce::Component component;
        setDeviceScale (component, 2.0f);

        const auto aligned = Theme::pixelAlignedFontFor (&component, serif);
        EXPECT_EQ (aligned.getTypefaceName(), Theme::fontFamily());
        EXPECT_EQ (aligned.getTypefaceStyle(), "Bold Italic");
        EXPECT_FLOAT_EQ (aligned.getExtraKerningFactor(), 0.05f);
        EXPECT_TRUE (aligned.isUnderlined());
        EXPECT_FLOAT_EQ (aligned.getHorizontalScale(), 1.0f);
        EXPECT_FLOAT_EQ (aligned.getHeight(), 13.5f); // 26.6 device pixels become 27

        // Without a component the scale is 1, so 13.3 becomes 13.
        EXPECT_FLOAT_EQ (Theme::pixelAlignedFontFor (nullptr, serif).getHeight(), 13.0f);
    }

    // A Semibold request has no face of its own here (only DejaVu is
    // installed): it must still come out in the theme's family, in that
    // family's regular face, with the metrics of the regular font.
    TEST_F (ThemeTest, SemiboldWithoutAFaceOfItsOwnDrawsInTheFamilysRegularFace)
    {
        const auto semibold = Theme::smallLabelFont (10.0f);
        // Taking the height from the semibold font leaves the style as the difference under test.
        const auto regular = Theme::exactFontOptionsWithStyle (semibold.getHeight(), "Regular", 0.0f, false);
        const juce::String text ("STUTTER 1/16");

        EXPECT_EQ (semibold.getTypefacePtr()->getName(), juce::Font (regular).getTypefacePtr()->getName());
        // Equal widths also require equal kerning, which is 0 in the regular font.
        EXPECT_FLOAT_EQ (semibold.getStringWidthFloat (text), juce::Font (regular).getStringWidthFloat (text));
        EXPECT_FLOAT_EQ (semibold.getAscent(), juce::Font (regular).getAscent());
    }

    // Installing the look and feel must not change how the default family
    // resolves: the placeholder name is no real family on Linux.
    TEST_F (ThemeTest, InstallingTheLookAndFeelKeepsTheSystemDefaultFace)
    {
        const auto font = Theme::exactFont (20.0f, juce::Font::plain, 0.0f);
        // Makes the next lookup resolve the face afresh. The cache is cleared again after the look
        // and feel is installed, or the second lookup could simply return the face found here.
        juce::Typeface::clearTypefaceCache();
        const auto name = font.getTypefacePtr()->getName();
        const auto ascent = font.getAscent();

        {
            OvrexLookAndFeel lookAndFeel;
            // JUCE asks the default look and feel for the typeface when it resolves a font, so
            // from here on the lookup goes through this object.
            juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
            juce::Typeface::clearTypefaceCache();

            const auto again = Theme::exactFont (20.0f, juce::Font::plain, 0.0f);
            EXPECT_EQ (again.getTypefacePtr()->getName(), name);
            EXPECT_FLOAT_EQ (again.getAscent(), ascent);

            // Null brings back JUCE's own default while lookAndFeel is still alive, and clearing
            // the cache keeps faces resolved through it out of later tests.
            juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
            juce::Typeface::clearTypefaceCache();
        }

        // Two empty names would also have compared equal above, so the name must be shown to be a
        // real one.
        EXPECT_TRUE (name.isNotEmpty());
    }
} // namespace
} // namespace ovrex

#include "look/FittedText.h"
#include "look/Theme.h"
#include "support/LookTestSupport.h"

#include <vector>

// How a text is fitted into its area: one that fits is drawn exactly as the
// framework's own calls draw it; one that does not is squeezed, then made
// smaller, and drawn whole; only a name fitted with an ellipsis loses
// characters, and only past the smallest squeeze.

namespace ovrex::test
{
namespace
{
    juce::Font semibold15() { return Theme::exactFontOptionsWithStyle (15.0f, Theme::semiboldStyle, 0.0f, false); }

    float widthOf (const juce::String& text, const juce::Font& font)
    {
        return compat::getStringBounds (font, text).getWidth();
    }

    class FittedTextTest : public GuiTest
    {
    };

    // The fitted font, case by case, for a line whose area is a share of the
    // width the text needs in the font asked for.
    TEST_F (FittedTextTest, ALineTooWideIsSqueezedThenMadeSmallerDownToTheSmallestHeight)
    {
        struct Case
        {
            const char* name;
            float share;
            float horizontalScale;     // expected; 0: exactly the share
            bool smaller, smallest;    // a smaller height; the smallest height
        };

        const Case cases[] = {
            { "fits", 1.2f, 1.0f, false, false },
            { "a pixel over, which the framework draws whole", 0.0f, 1.0f, false, false },
            { "squeezed", 0.85f, 0.0f, false, false },
            { "squeezed nearly to the least", 0.72f, 0.0f, false, false },
            { "squeezed and smaller", 0.5f, Theme::minimumHorizontalScale, true, false },
            { "no smaller than the smallest height", 0.1f, Theme::minimumHorizontalScale, true, true },
        };

        const auto semibold = semibold15();
        const juce::String text ("FEEDBACK");
        const auto needed = widthOf (text, semibold);

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            const auto width = c.share > 0.0f ? needed * c.share : needed - 0.9f;
            const auto fitted = FittedText::line (text, semibold, { 10.0f, 5.0f, width, 20.0f },
                                                  juce::Justification::centred);
            const auto& font = fitted.getFont();

            EXPECT_EQ (fitted.getText(), text);
            EXPECT_NEAR (font.getHorizontalScale(), c.horizontalScale > 0.0f ? c.horizontalScale : c.share, 0.005f);
            EXPECT_EQ (font.getTypefaceStyle(), semibold.getTypefaceStyle());
            EXPECT_EQ (fitted.isFitted(), c.share > 0.0f && c.share < 1.0f);

            if (c.smallest)
                EXPECT_FLOAT_EQ (font.getHeight(), Theme::smallestFontHeight);
            else if (c.smaller)
                EXPECT_LT (font.getHeight(), semibold.getHeight());
            else
                EXPECT_FLOAT_EQ (font.getHeight(), semibold.getHeight());

            // Whole and inside its area, down to the smallest height; below
            // that the text keeps its characters and overruns.
            const auto ink = fitted.getInkExtent();
            EXPECT_EQ (fitted.isWhole(), ! c.smallest);
            EXPECT_EQ (fitted.getGlyphs().getNumGlyphs(), text.length());

            if (! c.smallest)
            {
                EXPECT_GE (ink.getStart(), 10.0f - 1.0f);
                EXPECT_LE (ink.getEnd(), 10.0f + width + 1.0f);
                EXPECT_LE (widthOf (text, font), juce::jmax (width, needed) + 0.01f);
            }
        }
    }

    // Where nothing needs fitting, the picture is the framework's own, pixel
    // for pixel; where something does, it differs.
    TEST_F (FittedTextTest, ATextThatFitsDrawsExactlyAsTheFrameworkDrawsIt)
    {
        struct Case
        {
            const char* name;
            juce::String text;
            juce::Rectangle<int> area;
            int lines; // 0: a line as drawText lays it out
            bool same;
        };

        const Case cases[] = {
            { "a line", "TRIPLET", { 4, 4, 90, 24 }, 0, true },
            { "a fitted line", "TRIPLET", { 4, 4, 90, 24 }, 1, true },
            { "two lines that wrap at a space", "Save My preset now", { 4, 4, 90, 40 }, 2, true },
            { "a line too narrow", "TRIPLET", { 4, 4, 45, 24 }, 0, false },
            { "a fitted line too narrow", "TRIPLET", { 4, 4, 45, 24 }, 1, false },
        };

        const auto semibold = semibold15();

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            const auto paintFramework = [&c, &semibold] (juce::Graphics& g) {
                g.setColour (juce::Colours::black);
                g.setFont (semibold);

                if (c.lines == 0)
                    g.drawText (c.text, c.area.toFloat(), juce::Justification::centred, false);
                else
                    g.drawFittedText (c.text, c.area, juce::Justification::centred, c.lines, 1.0f);
            };
            const auto paintFitted = [&c, &semibold] (juce::Graphics& g) {
                g.setColour (juce::Colours::black);
                const auto fitted = c.lines == 0
                                      ? FittedText::line (c.text, semibold, c.area.toFloat(), juce::Justification::centred)
                                      : FittedText::lines (c.text, semibold, c.area, juce::Justification::centred, c.lines);
                fitted.draw (g);
            };

            const auto framework = render (100, 50, juce::Colours::white, paintFramework);
            const auto fitted = render (100, 50, juce::Colours::white, paintFitted);
            EXPECT_EQ (sameImages (framework, fitted), c.same);
        }
    }

    // A name is squeezed first and ellipsised only when even the smallest
    // squeeze is not enough; its height never changes.
    TEST_F (FittedTextTest, ANameIsSqueezedFirstAndEllipsisedOnlyPastTheSmallestSqueeze)
    {
        const juce::String name ("85. Auto Modulated Triplet");
        const auto font = Theme::exactFont (18.72f, juce::Font::plain, 0.01f);
        const auto needed = widthOf (name, font);

        const auto fitted = [&] (float share) {
            return FittedText::lines (name, font, { 24, 4, juce::roundToInt (needed * share), 46 },
                                      juce::Justification::centredLeft, 1, 1.0f, FittedText::Overflow::ellipsis);
        };

        const auto squeezed = fitted (0.8f);
        EXPECT_TRUE (squeezed.isWhole());
        EXPECT_NEAR (squeezed.getFont().getHorizontalScale(), 0.8f, 0.01f);
        EXPECT_FLOAT_EQ (squeezed.getFont().getHeight(), font.getHeight());

        const auto ellipsised = fitted (0.5f);
        EXPECT_FALSE (ellipsised.isWhole());
        std::vector<juce::PositionedGlyph> glyphs (ellipsised.getGlyphs().begin(), ellipsised.getGlyphs().end());
        ASSERT_GT (glyphs.size(), 3u);
        EXPECT_EQ (glyphs.back().getCharacter(), '.');

        // Squeezed to the least, at the height asked for.
        EXPECT_NEAR (glyphs.front().getBounds().getWidth() / font.getStringWidthFloat ("8"),
                     Theme::minimumHorizontalScale, 0.01f);
        EXPECT_FLOAT_EQ (glyphs.front().getBounds().getHeight(), font.getHeight());
    }

    // A text editor's font is fitted strictly inside the width it is given.
    TEST_F (FittedTextTest, TheFontFittingAWidthKeepsTheTextInsideIt)
    {
        const auto semibold = semibold15();

        for (const auto width : { 200.0f, 60.0f, 45.0f })
        {
            SCOPED_TRACE (width);
            const auto font = FittedText::fontFitting ("-100.0 dB", semibold, width);
            const auto needed = widthOf ("-100.0 dB", semibold);

            if (needed <= width)
                EXPECT_EQ (font, semibold);
            else
                EXPECT_LE (widthOf ("-100.0 dB", font), width);
        }
    }

    // The observer hears of every text drawn, with what it was drawn in,
    // and nothing once it is gone.
    TEST_F (FittedTextTest, AnObserverHearsOfEveryTextDrawnWhileItLives)
    {
        struct Recorder : FittedText::Observer
        {
            void textDrawn (const FittedText& text, juce::Graphics& g) override
            {
                texts.add (text.getText());
                clips.push_back (g.getClipBounds());
            }

            juce::StringArray texts;
            std::vector<juce::Rectangle<int>> clips;
        };

        const auto semibold = semibold15();
        auto image = makeImage (100, 50);
        juce::Graphics g (image);
        const auto draw = [&g, &semibold] (const char* text) {
            FittedText::line (text, semibold, { 0.0f, 0.0f, 100.0f, 20.0f }, juce::Justification::left).draw (g);
        };

        {
            Recorder recorder;
            draw ("ONE");
            g.reduceClipRegion (10, 0, 40, 50);
            draw ("TWO");
            draw ("");

            EXPECT_EQ (recorder.texts, juce::StringArray ("ONE", "TWO"));
            ASSERT_EQ (recorder.clips.size(), 2u);
            EXPECT_EQ (recorder.clips[1], juce::Rectangle<int> (10, 0, 40, 50));
        }

        draw ("THREE"); // no observer: nothing to tell
    }
} // namespace
} // namespace ovrex::test

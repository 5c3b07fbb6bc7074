#include "look/FittedText.h"
#include "look/Theme.h"
#include "support/DrawnTexts.h"
#include "support/LookTestSupport.h"

#include <algorithm>
#include <utility>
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

    // What draw paints, and what the framework paints for the glyphs the
    // layout holds: the same picture when draw paints what the layout says.
    struct Drawn
    {
        juce::Image painted, laidOut;
    };

    Drawn drawnAndLaidOut (const FittedText& fitted, int w, int h)
    {
        const auto paint = [&fitted, w, h] (bool byDraw)
        {
            return render (w, h, juce::Colours::white, [&fitted, byDraw] (juce::Graphics& g)
            {
                g.setColour (juce::Colours::black);

                if (byDraw)
                    fitted.draw (g);
                else
                    fitted.getGlyphs().draw (g);
            });
        };

        return { paint (true), paint (false) };
    }

    // The first and the last column holding ink, or -1 and -1.
    std::pair<int, int> inkColumns (const juce::Image& image)
    {
        std::pair<int, int> columns { -1, -1 };

        for (int x = 0; x < image.getWidth(); ++x)
            for (int y = 0; y < image.getHeight(); ++y)
                if (image.getPixelAt (x, y).getBrightness() < 0.75f)
                {
                    columns.first = columns.first < 0 ? x : columns.first;
                    columns.second = x;
                    break;
                }

        return columns;
    }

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

    // A text too wide even squeezed to the least at the smallest height keeps
    // every character and reaches past its area as its justification says:
    // centred past both edges, left-justified past the right one,
    // right-justified past the left one. The picture shows that ink, where
    // the layout puts it, with no ellipsis.
    TEST_F (FittedTextTest, ATextTooWideEvenAtTheSmallestHeightIsDrawnWholePastItsArea)
    {
        struct Case
        {
            const char* name;
            juce::Justification justification;
            bool pastLeft, pastRight;
        };

        const Case cases[] = {
            { "centred", juce::Justification::centred, true, true },
            { "left", juce::Justification::centredLeft, false, true },
            { "right", juce::Justification::centredRight, true, false },
        };

        const juce::String text ("FEEDBACK");
        const juce::Rectangle<float> area (60.0f, 10.0f, 20.0f, 20.0f);

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            const auto fitted = FittedText::line (text, semibold15(), area, c.justification);

            ASSERT_FLOAT_EQ (fitted.getFont().getHeight(), Theme::smallestFontHeight);
            ASSERT_NEAR (fitted.getFont().getHorizontalScale(), Theme::minimumHorizontalScale, 0.005f);
            ASSERT_GT (widthOf (text, fitted.getFont()), area.getWidth() + 5.0f) << "not too wide: no case";
            EXPECT_EQ (linesOf (fitted.getGlyphs()), std::vector<juce::String> { text });

            const auto drawn = drawnAndLaidOut (fitted, 140, 40);
            EXPECT_TRUE (sameImages (drawn.painted, drawn.laidOut)) << "not drawn as laid out";

            const auto [first, last] = inkColumns (drawn.painted);
            const auto ink = fitted.getInkExtent();
            EXPECT_NEAR (first, std::floor (ink.getStart()), 1.0);
            EXPECT_NEAR (last, std::ceil (ink.getEnd()) - 1.0f, 1.0);

            EXPECT_EQ (first < static_cast<int> (area.getX()) - 2, c.pastLeft) << "ink from " << first;
            EXPECT_EQ (last > static_cast<int> (area.getRight()) + 2, c.pastRight) << "ink to " << last;
            EXPECT_GE (first, static_cast<int> (area.getX()) - 2 - (c.pastLeft ? 100 : 0));
            EXPECT_LE (last, static_cast<int> (area.getRight()) + 2 + (c.pastRight ? 100 : 0));
        }
    }

    // A text that its lines do not hold as the framework lays them out is
    // wrapped onto them first, broken where the widest line is narrowest;
    // squeezed when that line is still too wide; made smaller only past the
    // smallest squeeze; and put on one line only when even the smallest
    // height is too large.
    TEST_F (FittedTextTest, ATextTooLongForItsLinesWrapsOntoThemBeforeItIsSqueezedOrMadeSmaller)
    {
        const juce::String message ("Delete \"Long Evening Session Stutter With Reverse Tails And Slow Filters\" "
                                    "permanently? This action cannot be undone.");
        // Its last line the widest, however it breaks.
        const juce::String longLastWord ("Slow filter, second bar: EveningSessionStutterWithReverseTails");
        const auto font = Theme::exactFont (17.0f, juce::Font::plain, 0.0f);

        // The narrowest widest line of every break into two lines.
        const auto narrowestOf = [&font] (const juce::String& text)
        {
            juce::StringArray words;
            words.addTokens (text, " ", {});
            float narrowest = widthOf (text, font);

            for (int split = 1; split < words.size(); ++split)
                narrowest = std::min (narrowest, std::max (widthOf (words.joinIntoString (" ", 0, split), font),
                                                           widthOf (words.joinIntoString (" ", split), font)));

            return narrowest;
        };

        struct Case
        {
            const char* name;
            const juce::String& text;
            float share;           // of the narrowest widest line, the area's width
            int lines;
            float horizontalScale; // expected; 0: exactly the share
            float height;          // expected; 0: the font's
        };

        const Case cases[] = {
            { "two lines as they are", message, 1.05f, 2, 1.0f, 0.0f },
            { "two lines squeezed", message, 0.8f, 2, 0.0f, 0.0f },
            { "two lines squeezed to the least and smaller", message, 0.5f, 2, Theme::minimumHorizontalScale,
              17.0f * 0.5f / Theme::minimumHorizontalScale },
            { "one line past its area below the smallest height", message, 0.2f, 1, Theme::minimumHorizontalScale,
              Theme::smallestFontHeight },
            { "the last line the widest, squeezed", longLastWord, 0.8f, 2, 0.0f, 0.0f },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            const auto& text = c.text;
            const auto narrowest = narrowestOf (text);
            const int width = juce::roundToInt (narrowest * c.share);
            const auto fitted = FittedText::lines (text, font, { 10, 5, width, 40 }, juce::Justification::topLeft, 2);
            const auto& fittedFont = fitted.getFont();
            const auto lines = linesOf (fitted.getGlyphs());

            ASSERT_EQ (static_cast<int> (lines.size()), c.lines);
            EXPECT_EQ (juce::StringArray (lines.data(), static_cast<int> (lines.size())).joinIntoString (" "), text);
            EXPECT_EQ (fitted.isWhole(), c.lines == 2);
            EXPECT_NEAR (fittedFont.getHeight(), c.height > 0.0f ? c.height : font.getHeight(), 0.25f);
            EXPECT_GE (fittedFont.getHeight(), Theme::smallestFontHeight);

            const auto widest = std::max_element (lines.begin(), lines.end(), [&font] (const auto& a, const auto& b)
                                                  { return widthOf (a, font) < widthOf (b, font); });

            if (c.lines == 2 && c.horizontalScale < 1.0f)
            {
                // Broken where the widest line is narrowest, and that line
                // squeezed just into the width.
                EXPECT_NEAR (widthOf (*widest, font), narrowest, 0.5f);
                const auto& glyphs = fitted.getGlyphs();
                EXPECT_NEAR (glyphs.getBoundingBox (0, -1, false).getWidth(), static_cast<float> (width), 1.5f);
                EXPECT_NEAR (fittedFont.getHorizontalScale(), c.horizontalScale > 0.0f ? c.horizontalScale : c.share,
                             0.01f);
            }

            if (c.lines == 2)
            {
                // The lines lie inside the area, top to bottom from its top.
                const auto box = fitted.getGlyphs().getBoundingBox (0, -1, true);
                EXPECT_GE (box.getY(), 5.0f - 0.01f);
                EXPECT_LE (box.getBottom(), 45.0f + 0.01f);
                EXPECT_NEAR (box.getY(), 5.0f, 1.0f);
            }

            const auto drawn = drawnAndLaidOut (fitted, width + 120, 50);
            EXPECT_TRUE (sameImages (drawn.painted, drawn.laidOut)) << "not drawn as laid out";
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

#include "EditorTestFixture.h"

// What the editor paints behind its controls: the panels, the accent bar
// under the title and the cell separators; and the two level meters it
// places at its sides and feeds with the input and output levels (the
// meter's own drawing is LevelMeterTest's).

namespace ovrex::test
{
namespace
{
    const juce::Colour accent { 0xffed7540 };
    const juce::Colour meterColumn { 0xff1b1c1b };
    const juce::Colour faintSegment = over (meterColumn, juce::Colour (0x1af7f4ef));
    const juce::Colour separator { 0xccafa79c };

    class EditorPaint : public EditorTest
    {
    protected:
        // The editor's own painting, without its children.
        juce::Image paintEditor()
        {
            auto image = makeImage (editor->getWidth(), editor->getHeight());
            juce::Graphics g (image);
            editor->paint (g);
            return image;
        }

        // The editor's own painting with its two meters over it, each where
        // the editor placed it, at these levels.
        juce::Image paintWithMeters (float inPeak, float outPeak = 0.0f)
        {
            processor->meteringData.inPeak = inPeak;
            processor->meteringData.outPeak = outPeak;
            auto image = paintEditor();
            juce::Graphics g (image);

            for (auto* meter : { &ui().inputMeter(), &ui().outputMeter() })
            {
                juce::Graphics::ScopedSaveState saved (g);
                g.setOrigin (meter->getPosition());
                g.reduceClipRegion (meter->getLocalBounds());
                meter->paintEntireComponent (g, false);
            }

            return image;
        }

        // The centre row of meter segment i (0 at the bottom) at the design size.
        static int segmentCentreY (int i) { return 359 - (i + 1) * 7 - i * 2 + 3; }

        static int litSegments (const juce::Image& image, int x)
        {
            int lit = 0;

            for (int i = 0; i < 24; ++i)
            {
                if (pixelNear (image, x, segmentCentreY (i), accent, 3))
                    ++lit;
                else
                    EXPECT_TRUE (pixelNear (image, x, segmentCentreY (i), faintSegment, 3)) << "segment " << i;
            }

            return lit;
        }
    };

    TEST_F (EditorPaint, MetersLightOneSegmentPerTwoAndAHalfDecibels)
    {
        open (930, 601);

        const auto half = paintWithMeters (0.5f, 0.0011f);
        EXPECT_EQ (litSegments (half, 33), 22) << "-6 dB";
        EXPECT_TRUE (pixelNear (half, 33, 166, accent, 3)) << "segment 21";
        EXPECT_TRUE (pixelNear (half, 33, 157, faintSegment, 3)) << "segment 22";

        for (int x = 28; x < 38; ++x)
            EXPECT_TRUE (pixelNear (half, x, 166, accent, 3)) << x;

        EXPECT_FALSE (pixelNear (half, 27, 166, accent, 40));
        EXPECT_FALSE (pixelNear (half, 38, 166, accent, 40));

        // The OUT column lies at the right edge of its area: -59.2 dB lights one.
        EXPECT_TRUE (pixelNear (half, 897, segmentCentreY (0), accent, 3));
        EXPECT_TRUE (pixelNear (half, 897, segmentCentreY (1), faintSegment, 3));

        struct Level
        {
            float level;
            int lit;
        };

        for (const auto& l : { Level { 0.0f, 0 }, Level { -1.0f, 0 }, Level { std::nanf (""), 0 },
                               Level { 1.0f, 24 }, Level { 2.0f, 24 } })
            EXPECT_EQ (litSegments (paintWithMeters (l.level), 33), l.lit) << l.level;
    }

    TEST_F (EditorPaint, SeparatorsStandBetweenTheCellsOfThePageShown)
    {
        open (930, 601);
        auto beside = [] (const juce::Image& image, int x) { return image.getPixelAt (x - 3, 480); };

        const auto page0 = paintEditor();

        for (const int x : { 249, 464, 679 })
            EXPECT_TRUE (pixelNear (page0, x, 480, over (beside (page0, x), separator), 3)) << x;

        editor->setEffectPage (3);
        const auto page3 = paintEditor();
        EXPECT_TRUE (pixelNear (page3, 464, 480, over (beside (page3, 464), separator), 3));

        for (const int x : { 249, 679 })
            EXPECT_TRUE (pixelNear (page3, x, 480, beside (page3, x), 2)) << x;
    }

    TEST_F (EditorPaint, CachesThePanelsPerArrangementOfCellsAndEachMeterPerLitCount)
    {
        open (930, 601);
        paintWithMeters (0.5f, 0.0f);

        const juce::String panels = "editor-panels:edge-to-edge-v1:texture-v2:grey-effects-v2:1:1.000000000";
        const juce::String page0 = panels + ":42 411 200 141:257 411 200 141:472 411 200 141:687 411 201 141"
                                   + ":0 0 0 0:0 0 0 0:0 0 0 0:0 0 0 0";
        auto keys = ui().renderCacheKeys();
        EXPECT_TRUE (keys.contains (page0)) << keys.joinIntoString ("\n");
        EXPECT_TRUE (keys.contains ("meter:22:1.000000000"));
        EXPECT_TRUE (keys.contains ("meter:0:1.000000000"));

        // Another page arranges the cells anew: its panels are rendered once more.
        editor->setEffectPage (3);
        paintEditor();
        keys = ui().renderCacheKeys();
        EXPECT_TRUE (keys.contains (panels + ":257 411 200 141:472 411 200 141:0 0 0 0:0 0 0 0:0 0 0 0:0 0 0 0"
                                    + ":0 0 0 0:0 0 0 0"));
        const int entries = keys.size();
        editor->setEffectPage (0);
        paintWithMeters (0.5f, 0.0f);
        EXPECT_EQ (ui().renderCacheKeys().size(), entries) << "page 0 is drawn from the cache again";
    }

    TEST_F (EditorPaint, TheAccentBarSitsUnderTheTitle)
    {
        open (930, 601);
        const auto image = paintEditor();

        for (const auto& p : { juce::Point { 448, 118 }, juce::Point { 465, 118 }, juce::Point { 481, 118 } })
            EXPECT_TRUE (pixelNear (image, p.x, p.y, accent, 3)) << p.toString();

        for (const auto& p : { juce::Point { 445, 118 }, juce::Point { 485, 118 }, juce::Point { 465, 115 },
                               juce::Point { 465, 121 } })
            EXPECT_FALSE (pixelNear (image, p.x, p.y, accent, 60)) << p.toString();
    }

    TEST_F (EditorPaint, TheTextureStaysOutOfThePanelsAndTheHeader)
    {
        open (930, 601);
        const auto textured = paintEditor();

        // The same window painted by an editor whose artwork failed to decode.
        auto plainEditor = std::make_unique<OvrexAudioProcessorEditor> (*processor);
        plainEditor->setSize (930, 601);
        EditorTestAccess { *plainEditor }.backgroundTextureImage() = juce::Image();
        auto plain = makeImage (930, 601);
        {
            juce::Graphics g (plain);
            plainEditor->paint (g);
        }

        const auto ui_ = ui();

        // Inside the panels' rounded corners (radius 12), with a 2 px margin.
        for (const auto& panel : { ui_.effectsPanelArea(), ui_.waveformPanelArea() })
        {
            EXPECT_EQ (differenceOf (textured, plain, panel.reduced (12, 2)).maximum, 0) << panel.toString();
            EXPECT_EQ (differenceOf (textured, plain, panel.reduced (2, 12)).maximum, 0) << panel.toString();
        }

        EXPECT_EQ (differenceOf (textured, plain, { 0, 0, 930, 58 }).maximum, 0);
        EXPECT_EQ (differenceOf (textured, plain, { 0, 59, 3, 3 }).maximum, 0) << "the body's rounded corner";
        EXPECT_GT (differenceOf (textured, plain, { 100, 130, 150, 40 }).mean, 0.5) << "the body is textured";
    }
} // namespace
} // namespace ovrex::test

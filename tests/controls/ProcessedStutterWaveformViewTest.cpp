/*
 * Checks the strip that draws a minimum and maximum trace from metering arrays: when it stays
 * blank, where its line lies, and that what it keeps between paints never goes stale. The fixture
 * writes the arrays directly, and the strip reads them anew at each paint, so a test fills, paints
 * into an image and measures the pixels. Positions are found through the most opaque pixel of a
 * column, because the trace's colours change with a clock.
 */
#include "controls/ProcessedStutterWaveformView.h"
#include "support/LookTestSupport.h"

namespace ovrex
{
namespace
{

class ProcessedStutterWaveformViewTest : public test::GuiTest
{
protected:
    // Gives every bin the same range, so the trace is level and any column can be measured. It
    // also marks the data valid, so a test for invalid data must clear that flag afterwards.
    void fill (float minimum, float maximum)
    {
        for (size_t i = 0; i < MeteringData::binCount; ++i)
        {
            metering.processedMin[i] = minimum;
            metering.processedMax[i] = maximum;
        }

        metering.processedValid = true;
    }

    juce::Image paintStrip (int w = 320, int h = 57)
    {
        strip.setSize (w, h);
        return test::render (w, h, juce::Colours::transparentBlack, [this] (juce::Graphics& g) { strip.paint (g); });
    }

    static bool isTransparent (const juce::Image& image)
    {
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y).getAlpha() != 0)
                    return false;

        return true;
    }

    // The row of the most opaque pixel of a column: where the line lies.
    static int lineRow (const juce::Image& image, int x, int fromY, int toY)
    {
        // On equal opacity the topmost row wins, and an empty column gives fromY.
        int best = fromY;

        for (int y = fromY; y < toY; ++y)
            if (image.getPixelAt (x, y).getAlpha() > image.getPixelAt (x, best).getAlpha())
                best = y;

        return best;
    }

    // Must come before the strip, which is built from it and reads later changes through it.
    MeteringData metering;
    ProcessedStutterWaveformView strip { metering };
};

TEST_F (ProcessedStutterWaveformViewTest, NothingIsDrawnWithoutAValidAudibleTraceOrRoom)
{
    fill (-0.5f, 0.5f);
    metering.processedValid = false;
    EXPECT_TRUE (isTransparent (paintStrip()));

    // Just under 0.0001 on either side of zero, which counts as silence although the data is
    // valid.
    fill (-0.99e-4f, 0.99e-4f);
    EXPECT_TRUE (isTransparent (paintStrip()));

    fill (-0.5f, 0.5f);
    // The plot is inset by 4 px at the sides and 5 px at top and bottom, so 8 x 57 and 320 x 10
    // leave no room. One pixel more in either direction is enough to draw.
    EXPECT_TRUE (isTransparent (paintStrip (8, 57)));
    EXPECT_TRUE (isTransparent (paintStrip (320, 10)));
    EXPECT_FALSE (isTransparent (paintStrip (9, 57)));
    EXPECT_FALSE (isTransparent (paintStrip (320, 11)));
}

// The gain is 1 / max (peak, 0.08). A level of 0.04 thus reaches 0.04 / 0.08 = 0.5, while 0.5 and
// 0.25 both reach full height.
TEST_F (ProcessedStutterWaveformViewTest, QuietOutputIsScaledAsIfItPeakedAt0_08)
{
    // 320 x 57: plot height 47, centre 28.5, amplitude 21.15.
    const float centre = 28.5f, amplitude = 21.15f;

    fill (0.04f, 0.04f); // gain 1 / 0.08: half the amplitude
    const auto quiet = paintStrip();
    fill (0.5f, 0.5f);   // gain 2: the whole amplitude
    const auto loud = paintStrip();
    fill (-0.25f, 0.25f); // a band: above and below the centre
    const auto band = paintStrip();

    for (const int x : { 40, 160, 280 })
    {
        SCOPED_TRACE (x);
        // Row numbers get 0.5 added to compare pixel centres. The quiet line is due at 28.5 -
        // 10.575 = 17.925, the loud one at 7.35.
        EXPECT_NEAR ((float) lineRow (quiet, x, 0, 57) + 0.5f, centre - 0.5f * amplitude, 1.0f);
        EXPECT_NEAR ((float) lineRow (loud, x, 0, 57) + 0.5f, centre - amplitude, 1.0f);
        // The band has two lines, so each half is searched by itself, split at row 29 next to the
        // centre.
        EXPECT_NEAR ((float) lineRow (band, x, 0, 29) + 0.5f, centre - amplitude, 1.0f);
        EXPECT_NEAR ((float) lineRow (band, x, 29, 57) + 0.5f, centre + amplitude, 1.0f);

        // The line is drawn at 0.92 opacity over its glow; the band between is faint.
        EXPECT_GT (loud.getPixelAt (x, lineRow (loud, x, 0, 57)).getAlpha(), 160);
        EXPECT_GT (quiet.getPixelAt (x, lineRow (quiet, x, 0, 57)).getAlpha(), 160);
        EXPECT_NEAR (band.getPixelAt (x, 28).getAlpha(), 0.1 * 255, 2);
        // Minimum and maximum are equal here, so there is no band, and row 40 below the centre
        // stays empty.
        EXPECT_EQ (loud.getPixelAt (x, 40).getAlpha(), 0);
    }

    // The trace spans the plot: from x = 4 to 4 + 312.
    EXPECT_GT (loud.getPixelAt (4, lineRow (loud, 4, 0, 57)).getAlpha(), 100);
    EXPECT_GT (loud.getPixelAt (315, lineRow (loud, 315, 0, 57)).getAlpha(), 100);
    EXPECT_EQ (loud.getPixelAt (319, 7).getAlpha(), 0);
}

TEST_F (ProcessedStutterWaveformViewTest, EachPaintDrawsTheTraceAsItIsNowAtTheSizeItHasNow)
{
    // The strip keeps what it made of the arrays while nothing changes; it
    // must paint exactly what a strip that never painted before paints.
    strip.colourClock = [] { return 1.1; };

    // Paints the long-lived strip and a new one from the same data, clock, size and scale. Any
    // difference can only come from something kept too long.
    const auto same = [this] (int w, int h, float k, const char* what)
    {
        strip.setSize (w, h);
        ProcessedStutterWaveformView fresh { metering };
        fresh.colourClock = strip.colourClock;
        fresh.setSize (w, h);
        const auto black = juce::Colours::transparentBlack;
        const auto kept = test::render (w, h, black, [this] (juce::Graphics& g) { strip.paint (g); }, k);
        const auto made = test::render (w, h, black, [&fresh] (juce::Graphics& g) { fresh.paint (g); }, k);
        EXPECT_TRUE (test::sameImages (kept, made)) << what;
        return kept;
    };

    fill (-0.25f, 0.25f);
    const auto flat = same (320, 57, 1.0f, "first paint");
    // Nothing changed, so this is the paint that may reuse kept work, and it must still match.
    same (320, 57, 1.0f, "unchanged");

    // Only the maximum array changes, so watching just the minimum array or the valid flag would
    // miss it.
    for (size_t i = 0; i < MeteringData::binCount; ++i)
        metering.processedMax[i] = 0.5f * std::sin (0.3f * (float) i);

    const auto wavy = same (320, 57, 1.0f, "one array changed");
    EXPECT_FALSE (test::sameImages (flat, wavy));

    // One bin out of the whole array: a check that samples only some of the bins could overlook
    // it.
    metering.processedMin[64] = -0.5f;
    same (320, 57, 1.0f, "one bin changed");
    same (300, 40, 1.0f, "resized");
    // Same logical size at scale 2. Anything kept at the first density would come out blurred and
    // differ from the new strip.
    same (300, 40, 2.0f, "at twice the pixel density");

    // The colours follow the clock, the shape stays.
    strip.colourClock = [] { return 2.7; };
    const auto later = same (300, 40, 2.0f, "later");
    strip.colourClock = [] { return 1.1; };
    // Both images have the same shape and size, so the difference can only be the colours at 2.7
    // and 1.1 on the clock.
    EXPECT_FALSE (test::sameImages (later, same (300, 40, 2.0f, "back")));
}

} // namespace
} // namespace ovrex

#include "controls/LevelMeter.h"
#include "look/PropertyKeys.h"
#include "support/LookTestSupport.h"

#include <cmath>
#include <limits>
#include <utility>

// The level meter alone: how many segments a level lights, and where its
// column, segments and their colours lie at a size and layout scale, on
// either edge, drawn through its look and feel's render cache or, under a
// plain look and feel, directly.

namespace ovrex
{
namespace
{

const juce::Colour accent { 0xffed7540 };
const juce::Colour columnFill { 0xff1b1c1b };
const juce::Colour unlitSegment = test::over (columnFill, juce::Colour (0x1af7f4ef));

// The column's outline is stroked 1 wide on the line half a pixel inside its
// edge, so the outermost pixel column on each side has half of it.
const juce::Colour columnEdge = test::over (columnFill, juce::Colour (0xa6151615).withMultipliedAlpha (0.5f));

// Where the column and its segments lie, worked out by hand from the
// meter's geometry: column (x, 5, width, height), the segment area's left
// edge, width and bottom, each segment's height and the gap between two.
struct Geometry
{
    int columnX, columnWidth, columnHeight;
    int segmentsX, segmentsWidth, segmentsBottom;
    int segmentHeight, gap;

    // The top row of segment i, 0 at the bottom, and its middle row.
    int segmentTop (int i) const { return segmentsBottom - (i + 1) * segmentHeight - i * gap; }
    int segmentRow (int i) const { return segmentTop (i) + segmentHeight / 2; }
    int segmentsMiddleX() const { return segmentsX + segmentsWidth / 2; }
};

struct Case
{
    const char* name;
    juce::Point<int> position; // in its parent, which it draws in the coordinates of
    int width, height;
    float layoutScale;
    LevelMeter::Edge edge;
    Geometry geometry;
};

// At the design size (the window at 930 x 601) and at the largest layout
// scale in a larger area. 42 x 259 at 1: column 18 x 230 (22, but no more
// than 0.44 of the width), segments inset 4 and 8, 24 of 7 with gaps of 2
// filling 214 rows. 67 x 414 at 1.6: column min (35, 29, 65) = 29 wide and
// 414 - 30 - 10 = 374 high, insets 6 and 13, gaps of 3, segments
// (348 - 69) / 24 = 11 high.
const Case cases[] = {
    { "design size, left", { 23, 132 }, 42, 259, 1.0f, LevelMeter::Edge::left, { 1, 18, 230, 5, 10, 227, 7, 2 } },
    { "design size, right", { 865, 132 }, 42, 259, 1.0f, LevelMeter::Edge::right, { 23, 18, 230, 27, 10, 227, 7, 2 } },
    { "scale 1.6, left", { 34, 222 }, 67, 414, 1.6f, LevelMeter::Edge::left, { 1, 29, 374, 7, 17, 366, 11, 3 } },
    { "scale 1.6, right", { 1279, 222 }, 67, 414, 1.6f, LevelMeter::Edge::right, { 37, 29, 374, 43, 17, 366, 11, 3 } },
};

class LevelMeterTest : public test::GuiTest
{
protected:
    ~LevelMeterTest() override
    {
        for (auto& meter : meters)
            meter->setLookAndFeel (nullptr);
    }

    LevelMeter& meterFor (const Case& c, juce::LookAndFeel* drawnWith)
    {
        auto& meter = *meters.add (new LevelMeter (c.edge, [this] { return level; }));
        meter.setLookAndFeel (drawnWith);
        meter.setBounds ({ c.position.x, c.position.y, c.width, c.height });
        meter.getProperties().set (PropertyKeys::ovrexLayoutScale, c.layoutScale);
        return meter;
    }

    juce::Image paint (LevelMeter& meter, float newLevel)
    {
        level = newLevel;
        return test::render (meter.getWidth(), meter.getHeight(), juce::Colours::transparentBlack,
                             [&meter] (juce::Graphics& g) { meter.paint (g); });
    }

    // Every segment is the accent below lit and faint above, from its top
    // row to its bottom row, with the column's fill in the gaps between;
    // the lit ones fill the segment area's width and no more; the column
    // stays dark around the segments and between them; nothing is drawn
    // beside or below the column.
    static void expectMeter (const juce::Image& image, const Case& c, int lit)
    {
        const auto& g = c.geometry;

        for (int i = 0; i < LevelMeter::segmentCount; ++i)
        {
            const auto colour = i < lit ? accent : unlitSegment;
            const int x = g.segmentsMiddleX(), top = g.segmentTop (i), bottom = top + g.segmentHeight - 1;
            EXPECT_TRUE (test::pixelNear (image, x, g.segmentRow (i), colour, 3)) << "segment " << i << " of " << lit << " lit";

            // Its height to the row, and the gap (or the inset) on either side.
            EXPECT_TRUE (test::pixelNear (image, x, top, colour, 3)) << "top row of segment " << i;
            EXPECT_TRUE (test::pixelNear (image, x, bottom, colour, 3)) << "bottom row of segment " << i;
            EXPECT_TRUE (test::pixelNear (image, x, top - 1, columnFill, 3)) << "above segment " << i;
            EXPECT_TRUE (test::pixelNear (image, x, bottom + 1, columnFill, 3)) << "below segment " << i;
        }

        const int row = g.segmentRow (0);
        const juce::Colour bottomSegment = lit > 0 ? accent : unlitSegment;
        EXPECT_TRUE (test::pixelNear (image, g.segmentsX, row, bottomSegment, 3));
        EXPECT_TRUE (test::pixelNear (image, g.segmentsX + g.segmentsWidth - 1, row, bottomSegment, 3));
        EXPECT_TRUE (test::pixelNear (image, g.segmentsX - 2, row, columnFill, 3)) << "left of the segments";
        EXPECT_TRUE (test::pixelNear (image, g.segmentsX + g.segmentsWidth + 1, row, columnFill, 3))
            << "right of the segments";
        EXPECT_TRUE (test::pixelNear (image, g.segmentsMiddleX(), g.segmentsBottom - g.segmentHeight - 1, columnFill, 3))
            << "the gap above the bottom segment";

        // The column's own width and height: its edge pixels carry the
        // outline over the fill, the ones just outside it are empty (the
        // marks keep their distance on the inner side).
        const int middleRow = 5 + g.columnHeight / 2;
        const int columnRight = g.columnX + g.columnWidth - 1;
        EXPECT_TRUE (test::pixelNear (image, g.columnX, middleRow, columnEdge, 3)) << "the column's left edge";
        EXPECT_TRUE (test::pixelNear (image, columnRight, middleRow, columnEdge, 3)) << "the column's right edge";
        EXPECT_TRUE (test::pixelNear (image, g.columnX + 2, middleRow, columnFill, 3)) << "inside the outline";
        EXPECT_TRUE (test::pixelNear (image, columnRight - 2, middleRow, columnFill, 3)) << "inside the outline";
        EXPECT_EQ (image.getPixelAt (g.columnX - 1, middleRow).getAlpha(), 0) << "left of the column";
        EXPECT_EQ (image.getPixelAt (columnRight + 1, middleRow).getAlpha(), 0) << "right of the column";
        EXPECT_EQ (image.getPixelAt (g.segmentsMiddleX(), 4).getAlpha(), 0) << "the row above the column";
        EXPECT_EQ (image.getPixelAt (g.segmentsMiddleX(), 5 + g.columnHeight).getAlpha(), 0)
            << "the row below the column";
        EXPECT_TRUE (test::pixelNear (image, g.segmentsMiddleX(), 5 + g.columnHeight - 3, columnFill, 3))
            << "the column's foot, below the segments";

        const int beside = c.edge == LevelMeter::Edge::left ? 0 : c.width - 1;
        EXPECT_EQ (image.getPixelAt (beside, c.height / 2).getAlpha(), 0) << "beside the column, at the edge";
        EXPECT_EQ (image.getPixelAt (g.columnX + g.columnWidth / 2, 5 + g.columnHeight + 2).getAlpha(), 0)
            << "below the column";
        EXPECT_EQ (image.getPixelAt (g.columnX + g.columnWidth / 2, 3).getAlpha(), 0) << "above the column";
    }

    float level = 0.0f;
    OvrexLookAndFeel lookAndFeel;
    juce::LookAndFeel_V4 plainLookAndFeel;
    juce::OwnedArray<LevelMeter> meters;
};

TEST_F (LevelMeterTest, LightsOneSegmentForEveryTwoAndAHalfDecibelsAboveMinusSixty)
{
    struct Level
    {
        float level;
        int lit;
    };

    const Level levels[] = {
        { 0.5f, 22 },       // -6.02 dB
        { 0.0011f, 1 },     // -59.2 dB
        { 0.0281838f, 12 }, // -31 dB: 11.6 segments
        { 1.0f, 24 },
        { 2.0f, 24 },       // above 0 dBFS
        { 0.000999f, 0 },   // below -60 dB
        { 0.0f, 0 },
        { -1.0f, 0 },
        { std::numeric_limits<float>::quiet_NaN(), 0 },
        { std::numeric_limits<float>::infinity(), 24 },
    };

    for (const auto& l : levels)
        EXPECT_EQ (LevelMeter::litSegmentsFor (l.level), l.lit) << l.level;
}

TEST_F (LevelMeterTest, DrawsItsColumnAndSegmentsAtItsSizeAndScaleOnEitherEdge)
{
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto& meter = meterFor (c, &lookAndFeel);

        for (const auto& [shown, lit] : { std::pair { 0.5f, 22 }, std::pair { 0.0281838f, 12 },
                                          std::pair { 0.0f, 0 }, std::pair { 2.0f, 24 } })
            expectMeter (paint (meter, shown), c, lit);
    }
}

TEST_F (LevelMeterTest, KeepsItsColumnInTheLookAndFeelsCacheByLitCountAndScale)
{
    auto& meter = meterFor (cases[2], &lookAndFeel);
    const auto added = test::keysAddedBy (lookAndFeel.renderCache, [&] { paint (meter, 0.0281838f); });
    EXPECT_EQ (added, juce::StringArray ("meter:12:1.600000024")); // 1.6f to nine places

    // The same picture again comes from the cache.
    EXPECT_TRUE (test::keysAddedBy (lookAndFeel.renderCache, [&] { paint (meter, 0.03f); }).isEmpty());
}

TEST_F (LevelMeterTest, DrawsTheSameUnderAPlainLookAndFeel)
{
    for (const auto& c : { cases[0], cases[3] })
    {
        SCOPED_TRACE (c.name);
        expectMeter (paint (meterFor (c, &plainLookAndFeel), 0.5f), c, 22);
    }
}

TEST_F (LevelMeterTest, TakesNoClicks)
{
    auto& meter = meterFor (cases[0], &lookAndFeel);
    bool self = true, children = true;
    meter.getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self || children);
}

} // namespace
} // namespace ovrex

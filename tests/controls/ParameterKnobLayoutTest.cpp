#include "controls/ParameterKnob.h"
#include "look/FontCompat.h"
#include "look/PropertyKeys.h"
#include "look/Theme.h"
#include "support/LookTestSupport.h"

#include <map>

namespace ovrex
{
namespace
{

using Rect = juce::Rectangle<int>;

enum class Part
{
    slider,
    caption,
    pill,
    advanced,
    autoToggle,
    follow,
    mixCaption,
    mixValue,
    mixKnob
};

juce::Component& partOf (ParameterKnob& k, Part part)
{
    switch (part)
    {
        case Part::slider: return k.mainSlider;
        case Part::caption: return k.captionLabel;
        case Part::pill: return k.valueLabel;
        case Part::advanced: return k.advancedButton;
        case Part::autoToggle: return k.autoToggle;
        case Part::follow: return k.followSettingsButton;
        case Part::mixCaption: return k.localMixCaption;
        case Part::mixValue: return k.localMixValueLabel;
        case Part::mixKnob: return k.localMixSlider;
    }
    return k;
}

enum class Kind
{
    plain,
    horizontal,
    followRange,
    effect,
    settingsRow
};

struct LayoutCase
{
    const char* name;
    Kind kind;
    int w, h;
    double scale;
    std::map<Part, Rect> expected;
};

// A knob of the kind, with its gear, AUTO and FOLLOW buttons shown, laid
// out at the size and scale. The range 0..1 with no decimals keeps value
// texts short, so the pill's lower bound decides its width.
std::unique_ptr<ParameterKnob> makeKnob (Kind kind, int w, int h, double scale)
{
    const auto pill = kind != Kind::plain;
    const auto mix = kind == Kind::effect;
    auto k = std::make_unique<ParameterKnob> ("GATE", "", 0.0, pill, mix, 0.0);
    k->mainSlider.setRange (0.0, 1.0, 1.0);
    k->decimals = 0;
    k->refreshValueLabel();
    k->getProperties().set (PropertyKeys::ovrexLayoutScale, scale);

    if (kind == Kind::horizontal)
        k->mainSlider.getProperties().set (PropertyKeys::premiumHorizontalSlider, true);
    if (kind == Kind::followRange)
        k->getProperties().set (PropertyKeys::followRangeControl, true);

    k->advancedButton.setVisible (true);
    k->autoToggle.setVisible (true);
    k->followSettingsButton.setVisible (kind == Kind::effect);
    k->setBounds (0, 0, w, h);
    k->resized();
    return k;
}

class ParameterKnobLayoutTest : public test::GuiTest
{
};

TEST_F (ParameterKnobLayoutTest, EveryLayoutPlacesItsChildrenAtTheDesignedRectangles)
{
    const std::vector<LayoutCase> cases = {
        { "plain knob 120 x 150", Kind::plain, 120, 150, 1.0,
          { { Part::slider, { 11, 0, 98, 98 } }, { Part::caption, { 0, 99, 120, 22 } },
            { Part::advanced, { 9, 123, 24, 24 } }, { Part::autoToggle, { 39, 123, 55, 24 } } } },
        { "plain knob 120 x 150 at 1.5", Kind::plain, 120, 150, 1.5,
          { { Part::slider, { 24, 0, 72, 72 } }, { Part::caption, { 0, 74, 120, 33 } },
            { Part::advanced, { 14, 110, 36, 36 } }, { Part::autoToggle, { 58, 110, 82, 36 } } } },
        { "horizontal 300 x 44", Kind::horizontal, 300, 44, 1.0,
          { { Part::pill, { 227, 0, 72, 20 } }, { Part::caption, { 1, 0, 226, 20 } }, { Part::slider, { 1, 20, 298, 24 } } } },
        { "horizontal 300 x 44 at 1.25", Kind::horizontal, 300, 44, 1.25,
          { { Part::pill, { 209, 0, 90, 21 } }, { Part::caption, { 1, 0, 208, 21 } }, { Part::slider, { 1, 21, 298, 23 } } } },
        { "horizontal 300 x 30", Kind::horizontal, 300, 30, 1.0,
          { { Part::pill, { 227, 0, 72, 17 } }, { Part::slider, { 1, 17, 298, 13 } } } },
        { "follow range 200 x 100", Kind::followRange, 200, 100, 1.0,
          { { Part::caption, { 0, 0, 122, 18 } }, { Part::pill, { 122, 0, 78, 18 } }, { Part::slider, { 62, 18, 76, 76 } } } },
        { "follow range 120 x 60", Kind::followRange, 120, 60, 1.0,
          { { Part::caption, { 0, 0, 60, 18 } }, { Part::pill, { 60, 0, 60, 18 } }, { Part::slider, { 39, 18, 42, 42 } } } },
        { "effect knob 180 x 170", Kind::effect, 180, 170, 1.0,
          { { Part::pill, { 126, 1, 54, 22 } }, { Part::caption, { 0, 0, 126, 24 } }, { Part::slider, { 19, 39, 90, 90 } },
            { Part::follow, { 34, 147, 60, 21 } }, { Part::mixCaption, { 135, 51, 45, 14 } },
            { Part::mixValue, { 128, 97, 59, 18 } }, { Part::mixKnob, { 141, 65, 32, 32 } },
            { Part::advanced, { 156, 146, 24, 24 } } } },
        { "settings row 200 x 60", Kind::settingsRow, 200, 60, 1.0,
          { { Part::pill, { 166, 0, 34, 22 } }, { Part::caption, { 0, 0, 166, 22 } }, { Part::slider, { 2, 24, 196, 34 } },
            { Part::advanced, { 1, 35, 24, 24 } }, { Part::autoToggle, { 29, 35, 52, 24 } } } },
        { "settings row 22 high", Kind::settingsRow, 200, 22, 1.0, { { Part::slider, { 2, 24, 196, 0 } } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto k = makeKnob (c.kind, c.w, c.h, c.scale);

        for (const auto& [part, rect] : c.expected)
            EXPECT_EQ (partOf (*k, part).getBounds(), rect) << "part " << static_cast<int> (part);

        for (juce::Component* child : std::initializer_list<juce::Component*> { &k->mainSlider, &k->localMixSlider,
                                                                                &k->autoToggle, &k->advancedButton,
                                                                                &k->followSettingsButton })
            EXPECT_FLOAT_EQ (Theme::layoutScaleFor (child), static_cast<float> (c.scale));
    }
}

TEST_F (ParameterKnobLayoutTest, PillWidthsFollowTheWidestValueTextWithinTheirLimits)
{
    // The pill of a knob showing "0.0" whatever its range: its width comes
    // from the widest text of the range. Where a limit decides, the width is
    // the design's; where the text does, no design value exists: it is the
    // text's width in DejaVu (rounded up) plus the label's borders of 5 and 5
    // and the margin the layout adds, 4 for an effect knob, 2 for a row.
    struct Case
    {
        Kind kind;
        double max;
        const char* suffix;
        int w;
        int pill;
    };

    const Case cases[] = {
        { Kind::effect, 1.0, "", 180, 54 },         // "1.0" is narrow: at least 54
        { Kind::effect, 100.0, "%", 180, 60 },      // "100.0%", 46 px wide, + 14
        { Kind::effect, 2000.0, " ms", 180, 76 },   // "2000.0 ms" is wide: at most 76
        { Kind::effect, 2000.0, " ms", 100, 50 },   // at most half the knob, below 54 too
        { Kind::settingsRow, 1.0, "", 200, 34 },    // narrow: 34
        { Kind::settingsRow, 2000.0, " ms", 200, 86 }, // "2000.0 ms", 74 px wide, + 12
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.max) + c.suffix + " w " + juce::String (c.w));
        ParameterKnob k ("GATE", c.suffix, 0.0, true, c.kind == Kind::effect, 0.0);
        k.mainSlider.setRange (0.0, c.max, 0.1);
        k.refreshValueLabel();
        ASSERT_EQ (k.valueLabel.getText(), juce::String ("0.0") + c.suffix);
        k.setBounds (0, 0, c.w, 170);

        if (c.kind == Kind::effect)
        {
            EXPECT_EQ (k.valueLabel.getBounds(), Rect (c.w - c.pill, 1, c.pill, 22));
            EXPECT_EQ (k.captionLabel.getBounds(), Rect (0, 0, c.w - c.pill, 24));
        }
        else
        {
            EXPECT_EQ (k.valueLabel.getBounds(), Rect (c.w - c.pill, 0, c.pill, 22));
        }
    }
}

TEST_F (ParameterKnobLayoutTest, ALongEffectCaptionShrinksItsFontButNeverBelowTheFloorOrSideways)
{
    for (const auto scale : { 1.0, 1.5 })
    {
        auto k = makeKnob (Kind::effect, 180, 170, scale);
        k->captionLabel.setText ("A VERY LONG CAPTION FOR A KNOB", juce::dontSendNotification);
        k->resized();

        const auto s = static_cast<float> (scale);
        const auto height = k->captionLabel.getFont().getHeight();
        EXPECT_LT (height, 15.0f * s);
        EXPECT_GE (height, 10.5f * s - 1e-4f);
        EXPECT_EQ (k->captionLabel.getMinimumHorizontalScale(), 1.0f);

        k->captionLabel.setText ("GATE", juce::dontSendNotification);
        k->resized();
        EXPECT_FLOAT_EQ (k->captionLabel.getFont().getHeight(), 15.0f * s);
    }
}

// A settings-row caption is fitted to what its label draws in: the label's
// width less its borders of 5 on either side. A caption as wide as that keeps
// its font; one a little wider, which the label's full width less 2 would
// still take, is shrunk.
TEST_F (ParameterKnobLayoutTest, ASettingsRowCaptionIsFittedToItsLabelsTextArea)
{
    struct Case
    {
        const char* name;
        bool compact;
        int spare; // the caption label's width less the caption's width
        bool shrinks;
    };

    const Case cases[] = { { "row, text area as wide as the caption", false, 10, false },
                           { "row, text area 5 narrower", false, 5, true },
                           { "compact, text area as wide as the caption", true, 10, false },
                           { "compact, text area 5 narrower", true, 5, true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto font = Theme::smallLabelFont (c.compact ? 8.5f : 10.5f);
        const auto captionWidth = static_cast<int> (std::ceil (compat::getStringBounds (font, "ATTACK").getWidth()));

        // Values 0..1 with no decimals keep the pill at its least, 34 wide;
        // a compact caption spans the whole row.
        const auto w = captionWidth + c.spare + (c.compact ? 0 : 34);
        auto k = makeKnob (Kind::settingsRow, w, 103, 1.0);
        k->captionLabel.setText ("ATTACK", juce::dontSendNotification);
        k->compactLayout = c.compact;
        k->resized();

        EXPECT_EQ (k->captionLabel.getWidth(), captionWidth + c.spare);

        if (c.shrinks)
            EXPECT_LT (k->captionLabel.getFont().getHeight(), font.getHeight());
        else
            EXPECT_FLOAT_EQ (k->captionLabel.getFont().getHeight(), font.getHeight());
    }
}

TEST_F (ParameterKnobLayoutTest, AHiddenGearLeavesAutoWhereItWasAndFlagsTakeEffectAtTheNextLayout)
{
    auto k = makeKnob (Kind::plain, 120, 150, 1.0);
    k->advancedButton.setVisible (false);
    k->setBounds (0, 0, 100, 150);
    EXPECT_EQ (k->mainSlider.getBounds(), Rect (1, 0, 98, 98));
    EXPECT_EQ (k->autoToggle.getBounds(), Rect (39, 123, 55, 24));

    auto row = makeKnob (Kind::followRange, 200, 100, 1.0);
    row->getProperties().remove (PropertyKeys::followRangeControl);
    EXPECT_EQ (row->mainSlider.getBounds(), Rect (62, 18, 76, 76));
    row->resized();
    EXPECT_EQ (row->mainSlider.getBounds(), Rect (2, 24, 196, 74));
}

} // namespace
} // namespace ovrex

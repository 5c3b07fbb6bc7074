#include "controls/KnobTestParameters.h"
#include "controls/ParameterKnob.h"
#include "look/FontCompat.h"
#include "look/PropertyKeys.h"
#include "look/Theme.h"
#include "support/LookTestSupport.h"

#include <cmath>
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

using Kind = KnobLayout;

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
KnobOptions withButtons (KnobOptions o, bool follow)
{
    o.gearButton = true;
    o.autoButton = true;
    o.followButton = follow;
    return o;
}

std::unique_ptr<ParameterKnob> makeKnob (Kind kind, int w, int h, double scale)
{
    const auto effect = kind == Kind::effectKnob;
    auto k = std::make_unique<ParameterKnob> (withButtons (test::knobOptions ("GATE", "", 0.0, effect, 0.0), effect), kind);
    k->mainSlider.setRange (0.0, 1.0, 1.0);
    k->decimals = 0;
    k->refreshValueLabel();
    k->getProperties().set (PropertyKeys::ovrexLayoutScale, scale);
    k->setBounds (0, 0, w, h);
    return k;
}

// A new caption goes in through the options; the knob lays itself out again.
void setCaption (ParameterKnob& k, const juce::String& caption)
{
    auto options = k.getOptions();
    options.caption = caption;
    k.setOptions (options);
}

class ParameterKnobLayoutTest : public test::GuiTest
{
};

TEST_F (ParameterKnobLayoutTest, EveryLayoutPlacesItsChildrenAtTheDesignedRectangles)
{
    const std::vector<LayoutCase> cases = {
        { "plain knob 120 x 150", Kind::plainKnob, 120, 150, 1.0,
          { { Part::slider, { 11, 0, 98, 98 } }, { Part::caption, { 0, 99, 120, 22 } },
            { Part::advanced, { 9, 123, 24, 24 } }, { Part::autoToggle, { 39, 123, 55, 24 } } } },
        { "plain knob 120 x 150 at 1.5", Kind::plainKnob, 120, 150, 1.5,
          { { Part::slider, { 24, 0, 72, 72 } }, { Part::caption, { 0, 74, 120, 33 } },
            { Part::advanced, { 14, 110, 36, 36 } }, { Part::autoToggle, { 58, 110, 82, 36 } } } },
        { "horizontal 300 x 44", Kind::horizontalSlider, 300, 44, 1.0,
          { { Part::pill, { 227, 0, 72, 20 } }, { Part::caption, { 1, 0, 226, 20 } }, { Part::slider, { 1, 20, 298, 24 } } } },
        { "horizontal 300 x 44 at 1.25", Kind::horizontalSlider, 300, 44, 1.25,
          { { Part::pill, { 209, 0, 90, 21 } }, { Part::caption, { 1, 0, 208, 21 } }, { Part::slider, { 1, 21, 298, 23 } } } },
        { "horizontal 300 x 30", Kind::horizontalSlider, 300, 30, 1.0,
          { { Part::pill, { 227, 0, 72, 17 } }, { Part::slider, { 1, 17, 298, 13 } } } },
        { "follow range 200 x 100", Kind::followRange, 200, 100, 1.0,
          { { Part::caption, { 0, 0, 122, 18 } }, { Part::pill, { 122, 0, 78, 18 } }, { Part::slider, { 62, 18, 76, 76 } } } },
        { "follow range 120 x 60", Kind::followRange, 120, 60, 1.0,
          { { Part::caption, { 0, 0, 60, 18 } }, { Part::pill, { 60, 0, 60, 18 } }, { Part::slider, { 39, 18, 42, 42 } } } },
        { "effect knob 180 x 170", Kind::effectKnob, 180, 170, 1.0,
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
    // that limit; where the text does, it is the text's width in DejaVu
    // (rounded up) plus the label's borders of 5 and 5 and the margin the
    // layout adds, 4 for an effect knob, 2 for a row.
    struct Case
    {
        Kind kind;
        double max;
        const char* suffix;
        int w;
        int pill;
    };

    const Case cases[] = {
        { Kind::effectKnob, 1.0, "", 180, 54 },         // "1.0" is narrow: at least 54
        { Kind::effectKnob, 100.0, "%", 180, 60 },      // "100.0%", 46 px wide, + 14
        { Kind::effectKnob, 2000.0, " ms", 180, 76 },   // "2000.0 ms" is wide: at most 76
        { Kind::effectKnob, 2000.0, " ms", 100, 50 },   // at most half the knob, below 54 too
        { Kind::settingsRow, 1.0, "", 200, 34 },    // narrow: 34
        { Kind::settingsRow, 2000.0, " ms", 200, 86 }, // "2000.0 ms", 74 px wide, + 12
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.max) + c.suffix + " w " + juce::String (c.w));
        ParameterKnob k (test::knobOptions ("GATE", c.suffix, 0.0, c.kind == Kind::effectKnob, 0.0), c.kind);
        k.mainSlider.setRange (0.0, c.max, 0.1);
        k.refreshValueLabel();
        ASSERT_EQ (k.valueLabel.getText(), juce::String ("0.0") + c.suffix);
        k.setBounds (0, 0, c.w, 170);

        if (c.kind == Kind::effectKnob)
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
        auto k = makeKnob (Kind::effectKnob, 180, 170, scale);
        setCaption (*k, "A VERY LONG CAPTION FOR A KNOB");
        ASSERT_EQ (k->captionLabel.getText(), "A VERY LONG CAPTION FOR A KNOB");

        const auto s = static_cast<float> (scale);
        const auto height = k->captionLabel.getFont().getHeight();
        EXPECT_LT (height, 15.0f * s);
        EXPECT_GE (height, 10.5f * s - 1e-4f);
        EXPECT_EQ (k->captionLabel.getMinimumHorizontalScale(), 1.0f);

        setCaption (*k, "GATE");
        EXPECT_FLOAT_EQ (k->captionLabel.getFont().getHeight(), 15.0f * s);
    }
}

// A settings-row caption is squeezed before it is made smaller. Its label
// draws it in the label's width less its borders of 5 on either side, at
// its own height snapped to whole pixels (16, in a compact row 13): one that
// fits there squeezed keeps that height; one that does not needs the
// largest whole height at which it fits squeezed to the least. The card
// around the rows sets the height they draw their captions at; alone, or
// given a height above its own, a row keeps its own.
TEST_F (ParameterKnobLayoutTest, ASettingsRowCaptionIsSqueezedBeforeItIsMadeSmaller)
{
    struct Case
    {
        const char* name;
        bool compact;
        float share; // the text area's width, as a share of the caption's
        bool smaller;
    };

    const Case cases[] = { { "row, text area as wide as the caption", false, 1.0f, false },
                           { "row, text area a tenth narrower", false, 0.9f, false },
                           { "row, text area at 0.6 of the caption", false, 0.6f, true },
                           { "compact, text area as wide as the caption", true, 1.0f, false },
                           { "compact, text area a tenth narrower", true, 0.9f, false },
                           { "compact, text area at 0.6 of the caption", true, 0.6f, true } };

    const juce::String caption ("ATTACK");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto own = Theme::smallLabelFont (c.compact ? 8.5f : 10.5f);
        const auto drawnHeight = c.compact ? 13.0f : 16.0f;
        const auto captionWidth = own.withHeight (drawnHeight).getStringWidthFloat (caption);
        const auto area = static_cast<int> (std::ceil (captionWidth * c.share));

        // Values 0..1 with no decimals keep the pill at its least, 34 wide;
        // a compact caption spans the whole row.
        auto k = makeKnob (c.compact ? Kind::compactSettingsRow : Kind::settingsRow, area + 10 + (c.compact ? 0 : 34),
                           103, 1.0);
        setCaption (*k, caption);
        ASSERT_EQ (k->captionLabel.getWidth(), area + 10);

        // Whether the caption fits the text area squeezed to the least at a height.
        const auto fitsSqueezedAt = [&] (float height) {
            return own.withHeight (height).withHorizontalScale (Theme::minimumHorizontalScale).getStringWidthFloat (caption)
                <= static_cast<float> (area);
        };

        const auto needed = k->settingsCaptionHeightNeeded();

        if (c.smaller)
        {
            EXPECT_LT (needed, drawnHeight);
            EXPECT_FLOAT_EQ (needed, std::floor (needed)) << "not in whole pixels";
            EXPECT_TRUE (fitsSqueezedAt (needed));
            EXPECT_FALSE (fitsSqueezedAt (needed + 1.0f)) << "smaller than needed";
        }
        else
        {
            EXPECT_FLOAT_EQ (needed, own.getHeight());
        }

        EXPECT_FLOAT_EQ (k->captionLabel.getFont().getHeight(), own.getHeight());

        k->setSettingsCaptionHeight (needed);
        EXPECT_FLOAT_EQ (k->captionLabel.getFont().getHeight(), needed);
        EXPECT_EQ (k->captionLabel.getFont().getTypefaceStyle(), own.getTypefaceStyle());

        k->setSettingsCaptionHeight (own.getHeight() + 4.0f);
        EXPECT_FLOAT_EQ (k->captionLabel.getFont().getHeight(), own.getHeight());
    }
}

// The knob lays itself out again when its options or its layout change;
// its owner calls nothing.
TEST_F (ParameterKnobLayoutTest, NewOptionsOrANewLayoutTakeEffectAtOnce)
{
    auto k = makeKnob (Kind::plainKnob, 120, 150, 1.0);
    auto options = k->getOptions();
    options.gearButton = false;
    k->setOptions (options);
    EXPECT_FALSE (k->advancedButton.isVisible());
    EXPECT_TRUE (k->autoToggle.isVisible());

    // Without the gear only the dial and the caption move; AUTO keeps its bounds.
    k->setBounds (0, 0, 100, 150);
    EXPECT_EQ (k->mainSlider.getBounds(), Rect (1, 0, 98, 98));
    EXPECT_EQ (k->autoToggle.getBounds(), Rect (39, 123, 55, 24));

    auto row = makeKnob (Kind::followRange, 200, 100, 1.0);
    ASSERT_EQ (row->mainSlider.getBounds(), Rect (62, 18, 76, 76));
    row->setLayout (Kind::settingsRow);
    EXPECT_EQ (row->mainSlider.getBounds(), Rect (2, 24, 196, 74));
    row->setLayout (Kind::compactSettingsRow);
    EXPECT_EQ (row->mainSlider.getBounds(), Rect (2, 36, 196, 62));
    EXPECT_EQ (row->advancedButton.getBounds(), Rect (1, 77, 22, 22));

    // A horizontal slider is one; laid out as a knob, it is rotary again.
    auto slider = makeKnob (Kind::horizontalSlider, 300, 44, 1.0);
    EXPECT_EQ (slider->mainSlider.getSliderStyle(), juce::Slider::LinearHorizontal);
    EXPECT_TRUE (static_cast<bool> (slider->mainSlider.getProperties()[PropertyKeys::premiumHorizontalSlider]));
    slider->setLayout (Kind::settingsRow);
    EXPECT_EQ (slider->mainSlider.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
    EXPECT_FALSE (slider->mainSlider.getProperties().contains (PropertyKeys::premiumHorizontalSlider));
}

// What the options show and how the look and feel is told to draw it.
TEST_F (ParameterKnobLayoutTest, OptionsShowTheirButtonsAndMarkTheDialAndTrackForTheLookAndFeel)
{
    struct Case
    {
        const char* name;
        Kind kind;
        bool gear, autoButton, follow, effectDial, mixTrack;
    };

    const Case cases[] = {
        { "plain knob with gear and AUTO", Kind::plainKnob, true, true, false, false, false },
        { "effect knob with FOLLOW and gear", Kind::effectKnob, true, false, true, true, false },
        { "MIX slider", Kind::horizontalSlider, false, false, false, false, true },
        { "INPUT slider", Kind::horizontalSlider, false, false, false, false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto options = test::knobOptions ("X", "%", 0.0, c.kind == Kind::effectKnob);
        options.gearButton = c.gear;
        options.autoButton = c.autoButton;
        options.followButton = c.follow;
        options.effectDial = c.effectDial;
        options.mixTrack = c.mixTrack;
        ParameterKnob k (options, c.kind);
        k.setBounds (0, 0, 180, 170);

        EXPECT_EQ (k.advancedButton.isVisible(), c.gear);
        EXPECT_EQ (k.autoToggle.isVisible(), c.autoButton);
        EXPECT_EQ (k.followSettingsButton.isVisible(), c.follow);
        EXPECT_EQ (static_cast<bool> (k.mainSlider.getProperties()[PropertyKeys::effectControlKnob]), c.effectDial);
        EXPECT_EQ (static_cast<bool> (k.mainSlider.getProperties()[PropertyKeys::mixSlider]), c.mixTrack);
        EXPECT_EQ (k.hasValuePill(), c.kind != Kind::plainKnob);

        // Only the MIX slider's pill sits on a background.
        if (c.kind == Kind::horizontalSlider)
        {
            EXPECT_EQ (static_cast<bool> (k.valueLabel.getProperties()[PropertyKeys::valuePill]), c.mixTrack);
        }
    }
}

} // namespace
} // namespace ovrex

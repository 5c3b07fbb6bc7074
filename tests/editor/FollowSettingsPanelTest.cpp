/*
 * Builds the popup for one target at a time through makePanel and checks it from both sides: a
 * test writes a parameter with setPlain and reads the control, or works the control and reads the
 * parameter back with plain. Parameter ids come from idOf, which looks them up by target and
 * column. Panels made in one test share the fixture's parameters, so a value written through one
 * is what the next one opens with. The paint test calls the panel's paint directly, while the last
 * test puts the panel in an overlay inside the host component.
 */
#include "editor/AdvancedSettingsOverlay.h"
#include "editor/FollowSettingsPanel.h"
#include "editor/SettingsChoiceLookAndFeel.h"
#include "editor/SettingsPopupFixture.h"
#include "look/PropertyKeys.h"
#include "support/LookTestSupport.h"

// The Follow popup of each live target: its texts, its controls bound to
// the target's five Follow parameters, its layout and its paper.

namespace ovrex::test
{
namespace
{
    // Adds panel building and id lookup to the popup fixture; parameters(), setPlain, plain and
    // host are inherited from it. Each test owns the panels it makes, so they are gone before the
    // fixture is.
    class FollowSettingsPanelTest : public SettingsPopupTest
    {
    protected:
        std::unique_ptr<FollowSettingsPanel> makePanel (FollowEffect target)
        {
            return std::make_unique<FollowSettingsPanel> (parameters(), target);
        }

        static const char* idOf (FollowEffect target, FollowColumn column)
        {
            // Rows follow the numeric order of FollowEffect and columns that of FollowColumn, so
            // reordering either enum without the table would silently bind tests to the wrong
            // parameter. There is no range check here.
            return followParameterIds[static_cast<int> (target)][column];
        }
    };

    // U+2192, the rightwards arrow. It is made from its code point because juce::String expects
    // plain ASCII when built from a char literal.
    const juce::String arrow = juce::String::charToString (static_cast<juce::juce_wchar> (0x2192));

    //==============================================================================
    TEST_F (FollowSettingsPanelTest, EachLiveTargetGetsItsTitleRangeCaptionHintAndDefaults)
    {
        // One row per target. The from and to values are the defaults in percent, not the limits
        // of the range; those are compared with the parameter itself further down.
        struct Expected
        {
            FollowEffect target;
            const char* title;
            const char* range;
            const char* hint;
            double from;
            double to;
        };

        // Gate alone uses this hint; the four targets whose range is a Mix range share the next
        // one.
        const char* const held = "Value is held for each repeat. Manual value returns when off.";
        const char* const mixOnly = "Controls Mix only. Manual Mix returns when off.";

        // A default range may run downwards or below zero: Gate goes from 100 to 50, Filter from
        // -80 up to 0. FROM is therefore not necessarily the smaller value, and nothing here may
        // sort the pair.
        const Expected expected[] = {
            { FollowEffect::gate, "GATE / FOLLOW", "GATE RANGE", held, 100, 50 },
            { FollowEffect::filter, "FILTER / FOLLOW", "FILTER RANGE", "Controls filter. Keep the effect Mix above 0%.", -80, 0 },
            { FollowEffect::phone, "PHONE / FOLLOW", "AMOUNT RANGE", "Controls amount. Keep the effect Mix above 0%.", 0, 50 },
            { FollowEffect::distort, "DISTORT / FOLLOW", "DRIVE RANGE", "Controls drive. Keep the effect Mix above 0%.", 0, 30 },
            { FollowEffect::loFi, "LO-FI / FOLLOW", "AMOUNT RANGE", "Controls amount. Keep the effect Mix above 0%.", 0, 40 },
            { FollowEffect::vibrato, "VIBRATO / FOLLOW", "DEPTH RANGE", "Controls depth. Keep the effect Mix above 0%.", 0, 100 },
            { FollowEffect::tremolo, "TREMOLO / FOLLOW", "DEPTH RANGE", "Controls depth. Keep the effect Mix above 0%.", 0, 100 },
            { FollowEffect::flanger, "FLANGER / FOLLOW", "MIX RANGE", mixOnly, 0, 50 },
            { FollowEffect::phaser, "PHASER / FOLLOW", "MIX RANGE", mixOnly, 0, 50 },
            { FollowEffect::delay, "DELAY / FOLLOW", "MIX RANGE", mixOnly, 0, 35 },
            { FollowEffect::reverb, "REVERB / FOLLOW", "MIX RANGE", mixOnly, 0, 35 },
        };

        for (const auto& e : expected)
        {
            // A fresh panel for each row, destroyed at the end of the pass, so that no text or
            // binding carries over from the target before.
            auto panel = makePanel (e.target);
            auto& range = *panel->rangePanel;

            EXPECT_EQ (panel->getComponentID(), "follow-settings-panel");
            EXPECT_EQ (panel->titleLabel.getText(), e.title);
            EXPECT_EQ (panel->hintLabel.getText(), e.hint) << e.title;
            // The static lookup and the label are checked against the same text, so the two cannot
            // drift apart.
            EXPECT_EQ (FollowSettingsPanel::hintFor (e.target), e.hint);
            EXPECT_EQ (range.cardCaption.getText(), e.range) << e.title;
            EXPECT_EQ (panel->followCaption.getText(), "FOLLOW");
            EXPECT_EQ (panel->movementCaption.getText(), "MOVEMENT");

            // Fatal, because the loop below indexes both knobs. A failure here ends the whole
            // test, including the targets not yet reached.
            ASSERT_EQ (range.rowKnobs.size(), 2u);
            const FollowColumn columns[] = { followFrom, followTo };
            const double defaults[] = { e.from, e.to };
            const char* captions[] = { "FROM", "TO" };

            for (std::size_t i = 0; i < 2; ++i)
            {
                auto& knob = *range.rowKnobs[i];
                // The explicit this-> is needed: the new variable has the same name as the
                // fixture's method and is already in scope within its own initialiser, so a bare
                // call would refer to the variable.
                auto& parameter = this->parameter (idOf (e.target, columns[i]));
                EXPECT_EQ (knob.captionLabel.getText(), captions[i]);
                EXPECT_EQ (knob.getOptions().suffix, "%");
                EXPECT_EQ (knob.decimals, 1);
                EXPECT_TRUE (knob.hasValuePill());
                EXPECT_FALSE (knob.hasLocalMix());
                EXPECT_NEAR (knob.mainSlider.getDoubleClickReturnValue(), defaults[i], 1.0e-4) << e.title;
                // The limits are taken from the bound parameter rather than from the table, so a
                // changed parameter range needs no edit here, but a slider left on another range
                // fails.
                EXPECT_DOUBLE_EQ (knob.mainSlider.getMinimum(), parameter.getNormalisableRange().start) << e.title;
                EXPECT_DOUBLE_EQ (knob.mainSlider.getMaximum(), parameter.getNormalisableRange().end) << e.title;
                EXPECT_TRUE (knob.mainSlider.getTooltip().isEmpty());
                EXPECT_EQ (knob.getLayout(), KnobLayout::followRange);
            }
        }
    }

    // Gate's source box is checked as it opens, then after its parameter is written from outside
    // to the choice the user cannot pick.
    TEST_F (FollowSettingsPanelTest, GateOffersOnlyTheRefreshSourceInADisabledBoxThatStillMirrorsItsParameter)
    {
        auto gate = makePanel (FollowEffect::gate);
        auto& source = gate->sourceChoice;

        EXPECT_FALSE (source.isEnabled());
        // These are item ids, which start at 1, not indices: id 1 is STUTTER and id 2 is REFRESH.
        // The setSelectedItemIndex call below counts from 0, so its 0 means id 1.
        EXPECT_FALSE (source.isItemEnabled (1));
        EXPECT_TRUE (source.isItemEnabled (2));
        EXPECT_EQ (source.getText(), "REFRESH");
        EXPECT_EQ (source.getTooltip(), "Refresh only: Gate is held at the start of each repeat.");

        // Parameter value 0 is STUTTER. Disabling the box and its item only stops the user; the
        // box must still show what the parameter holds, and the write must not enable it.
        setPlain (idOf (FollowEffect::gate, followSource), 0.0f);
        EXPECT_EQ (source.getText(), "STUTTER");
        EXPECT_FALSE (source.isEnabled());

        // The other targets offer both.
        auto filter = makePanel (FollowEffect::filter);
        EXPECT_TRUE (filter->sourceChoice.isEnabled());
        EXPECT_TRUE (filter->sourceChoice.isItemEnabled (1));
        EXPECT_EQ (filter->sourceChoice.getTooltip(), "Repeat the movement once per Stutter or Refresh cycle.");
        // The synchronous notification runs the box's listeners before the call returns, so the
        // parameter can be read on the next line without pumping messages.
        filter->sourceChoice.setSelectedItemIndex (0, juce::sendNotificationSync);
        EXPECT_FLOAT_EQ (plain (idOf (FollowEffect::filter, followSource)), 0.0f);
    }

    TEST_F (FollowSettingsPanelTest, TheChoicesUseTheSettingsLookAndTheirIdentities)
    {
        auto panel = makePanel (FollowEffect::phaser);

        EXPECT_EQ (panel->sourceChoice.getComponentID(), "follow-source-choice");
        EXPECT_EQ (panel->movementChoice.getComponentID(), "follow-movement-choice");
        // A property that was never set reads as a void var, which converts to false, so this
        // fails for a missing flag as well as for one set to false.
        EXPECT_TRUE (static_cast<bool> (panel->getProperties()[PropertyKeys::ovrexSmoothFollowGlyphs]));

        for (auto* box : { &panel->sourceChoice, &panel->movementChoice })
        {
            EXPECT_TRUE (static_cast<bool> (box->getProperties()[PropertyKeys::followChoice]));
            // Compares addresses: both boxes must use the one shared look-and-feel object, not
            // merely one of the same type.
            EXPECT_EQ (&box->getLookAndFeel(), &settingsChoiceLookAndFeel());
            EXPECT_TRUE (box->isVisible());
            EXPECT_EQ (box->getNumItems(), 2);
        }

        EXPECT_EQ (panel->sourceChoice.getItemText (0), "STUTTER");
        EXPECT_EQ (panel->sourceChoice.getItemText (1), "REFRESH");
        EXPECT_EQ (panel->movementChoice.getItemText (0), "FROM " + arrow + " TO");
        // Index 1 is the round trip, there and back within a cycle; index 0 goes one way. The
        // index equals the value of the Motion parameter, as the checks below rely on.
        EXPECT_EQ (panel->movementChoice.getItemText (1), "FROM " + arrow + " TO " + arrow + " FROM");
        EXPECT_TRUE (panel->movementChoice.getTooltip().isEmpty());

        // The movement box writes the Motion parameter, and follows it.
        panel->movementChoice.setSelectedItemIndex (1, juce::sendNotificationSync);
        EXPECT_FLOAT_EQ (plain (idOf (FollowEffect::phaser, followMotion)), 1.0f);
        // The other direction: the box was left on index 1, so it shows index 0 only if the
        // parameter's change reached it.
        setPlain (idOf (FollowEffect::phaser, followMotion), 0.0f);
        EXPECT_EQ (panel->movementChoice.getSelectedItemIndex(), 0);
    }

    TEST_F (FollowSettingsPanelTest, LabelsAreInkCentredLeftInTheirSizes)
    {
        auto panel = makePanel (FollowEffect::distort);

        // The label pointers refer into the panel above, which has to stay alive while the table
        // is used.
        struct Expected
        {
            juce::Label* label;
            float height;
            const char* style;
            juce::uint32 ink;
        };

        const Expected expected[] = {
            { &panel->titleLabel, 20.4f, "Bold", 0xff171817 },
            { &panel->followCaption, 12.0f, "Bold", 0xff171817 },
            { &panel->movementCaption, 12.0f, "Bold", 0xff171817 },
            { &panel->hintLabel, 12.0f, "Regular", 0xff6f6a64 },
        };

        for (const auto& e : expected)
        {
            EXPECT_NEAR (e.label->getFont().getHeight(), e.height, 1.0e-4) << e.label->getText();
            EXPECT_EQ (e.label->getFont().getTypefaceStyle(), e.style) << e.label->getText();
            EXPECT_FLOAT_EQ (e.label->getFont().getExtraKerningFactor(), 0.0f);
            // Compared as the full ARGB value, so a change of alpha fails just as a change of hue
            // does.
            EXPECT_EQ (e.label->findColour (juce::Label::textColourId).getARGB(), e.ink) << e.label->getText();
            EXPECT_EQ (e.label->getJustificationType(), juce::Justification (juce::Justification::centredLeft));
            EXPECT_TRUE (e.label->isVisible());
        }

        const auto caption = panel->rangePanel->cardCaption.getFont();
        EXPECT_FLOAT_EQ (caption.getHeight(), 14.4f);
        EXPECT_EQ (caption.getTypefaceStyle(), "Bold");
        // The card's caption is spaced out by 0.02 of its height, unlike the panel's own labels,
        // which have no extra kerning.
        EXPECT_FLOAT_EQ (caption.getExtraKerningFactor(), 0.02f);
    }

    TEST_F (FollowSettingsPanelTest, TheSwitchReadsOnOrOffWithItsParameterWhoeverWritesIt)
    {
        const auto enabledId = idOf (FollowEffect::delay, followEnabled);
        auto panel = makePanel (FollowEffect::delay);
        auto& button = panel->enabledButton;

        EXPECT_TRUE (static_cast<bool> (button.getProperties()[PropertyKeys::timingModeButton]));
        // This is the float 1.1f widened to double. The comparison is exact, so writing 1.1 here
        // would fail.
        EXPECT_EQ (static_cast<double> (button.getProperties()[PropertyKeys::ovrexLayoutScale]), 1.100000023841858);
        EXPECT_EQ (button.findColour (juce::TextButton::textColourOnId).getARGB(), 0xff171817u);
        EXPECT_TRUE (button.getClickingTogglesState());
        // Shows that Delay's Follow starts off; the steps below count on that starting state.
        EXPECT_EQ (button.getButtonText(), "OFF");

        setPlain (enabledId, 1.0f); // the host
        EXPECT_TRUE (button.getToggleState());
        EXPECT_EQ (button.getButtonText(), "ON");
        // Switched off again so that the click below has something to turn on; with the parameter
        // still at 1 the same click would toggle it off.
        setPlain (enabledId, 0.0f);
        EXPECT_EQ (button.getButtonText(), "OFF");

        button.triggerClick();
        // triggerClick only posts the click, so the button changes once messages are dispatched.
        // The wait is fatal because the checks after it mean nothing if the click never arrives.
        ASSERT_TRUE (pumpUntil ([&] { return button.getToggleState(); }));
        EXPECT_EQ (button.getButtonText(), "ON");
        EXPECT_FLOAT_EQ (plain (enabledId), 1.0f);

        // Opened on a target that is already on.
        auto again = makePanel (FollowEffect::delay);
        // The parameter does not change after this second panel is built, so its text and state
        // must come from the value read at construction, not from a change callback.
        EXPECT_EQ (again->enabledButton.getButtonText(), "ON");
        EXPECT_TRUE (again->enabledButton.getToggleState());
    }

    // Bounds of direct children are in the panel's coordinates, those of the rows in the range
    // card's. The columns line up on the right: the movement box ends at 188 + 151 = 339, as does
    // the range card at 21 + 318.
    TEST_F (FollowSettingsPanelTest, TheLayoutOfThePanel)
    {
        auto panel = makePanel (FollowEffect::gate);
        ASSERT_EQ (panel->getBounds(), juce::Rectangle<int> (0, 0, 360, 294));

        const std::pair<juce::Component*, juce::Rectangle<int>> expected[] = {
            { &panel->titleLabel, { 21, 12, 256, 28 } },
            { &panel->enabledButton, { 279, 12, 65, 26 } },
            { &panel->followCaption, { 21, 58, 149, 16 } },
            { &panel->movementCaption, { 188, 58, 151, 16 } },
            { &panel->sourceChoice, { 21, 77, 149, 26 } },
            { &panel->movementChoice, { 188, 77, 151, 26 } },
            { panel->rangePanel.get(), { 21, 128, 318, 118 } },
            { &panel->hintLabel, { 28, 257, 304, 25 } },
        };

        for (const auto& [component, bounds] : expected)
            EXPECT_EQ (component->getBounds(), bounds) << component->getName();

        // The range card in its Follow range layout, its rows as range rows.
        auto& range = *panel->rangePanel;
        EXPECT_EQ (range.style, SettingsCard::Style::followRange);
        EXPECT_EQ (range.cardCaption.getBounds(), juce::Rectangle<int> (0, 0, 318, 20));
        // Relative to the card, so in the panel this row starts at (21 + 16, 128 + 24) = (37,
        // 152). Both rows end at 24 + 94 = 118, the card's bottom edge.
        EXPECT_EQ (range.rowKnobs[0]->getBounds(), juce::Rectangle<int> (16, 24, 131, 94));
        EXPECT_EQ (range.rowKnobs[1]->getBounds(), juce::Rectangle<int> (175, 24, 131, 94));
        // The range row layout: an 18 px caption and pill row over a knob.
        EXPECT_EQ (range.rowKnobs[0]->captionLabel.getBounds(), juce::Rectangle<int> (0, 0, 131 - 65, 18));
        // The card is given an extra area in the panel's coordinates: its full width down to y =
        // 124. That lies below the choice boxes, which end at 77 + 26 = 103, and above the card at
        // 128. The suggestions test at the end uses the same rectangle.
        EXPECT_EQ (range.extraAreaComponent, panel.get());
        EXPECT_EQ (range.extraArea, juce::Rectangle<int> (0, 0, 360, 124));
    }

    TEST_F (FollowSettingsPanelTest, ADoubleClickReturnsTheRangeRowsToTheirDefaults)
    {
        auto panel = makePanel (FollowEffect::delay);
        auto& from = panel->rangePanel->rowKnobs[0]->mainSlider;
        auto& to = panel->rangePanel->rowKnobs[1]->mainSlider;

        // Both values are moved off their defaults of 0 and 35 first; otherwise a double click
        // that did nothing would pass.
        setPlain (idOf (FollowEffect::delay, followFrom), 62.0f);
        setPlain (idOf (FollowEffect::delay, followTo), 80.0f);
        // Confirms that the write reached the slider, so the reset below starts from a slider that
        // really had moved.
        ASSERT_NEAR (from.getValue(), 62.0, 1.0e-4);

        // The handler is called directly with an event at the slider's centre and a click count of
        // 2, so no window or real mouse is needed.
        for (auto* slider : { &from, &to })
            slider->mouseDoubleClick (mouseEvent (*slider, { slider->getLocalBounds().getCentre().toFloat(),
                                                             juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 2 }));

        EXPECT_FLOAT_EQ (plain (idOf (FollowEffect::delay, followFrom)), 0.0f);
        EXPECT_FLOAT_EQ (plain (idOf (FollowEffect::delay, followTo)), 35.0f);
        // The pill must follow the reset too, with the row's one decimal and its suffix.
        EXPECT_EQ (panel->rangePanel->rowKnobs[1]->valueLabel.getText(), "35.0%");
    }

    TEST_F (FollowSettingsPanelTest, ThePaperIsACachedRoundedCardWithItsRules)
    {
        auto panel = makePanel (FollowEffect::filter);
        // The blue backdrop is far from the paper's colour, so pixels the panel leaves unpainted
        // stand out. The rule colour has alpha 0xcc, or 204 / 255 = 80%, so it has to be blended
        // over the paper before it is compared.
        const juce::Colour backdrop (0xff2040c0), paper (0xfff4f0e8), rule (0xccd5cfc6);
        const auto paint = [&] {
            // Calls the panel's own paint only, so labels, boxes and knobs are not drawn over the
            // pixels sampled below.
            return render (360, 294, backdrop, [&] (juce::Graphics& g) { panel->paint (g); });
        };

        const auto image = paint();
        // Has to follow the first paint, which is what fills the cache.
        EXPECT_EQ (panel->renderCache.getKeys(), juce::StringArray ("follow-paper:worn-window-scuffs-v2"));
        EXPECT_TRUE (sameImages (paint(), image)); // the second time from the cache
        EXPECT_EQ (panel->renderCache.getNumEntries(), 1);

        // The texture tints the paper only faintly.
        for (auto p : { juce::Point<int> (180, 30), juce::Point<int> (100, 200), juce::Point<int> (300, 280) })
            EXPECT_TRUE (pixelNear (image, p.x, p.y, paper, 12)) << p.toString();

        // Three horizontal rules and the divider between FROM and TO.
        const auto ruleOver = [&] (juce::Point<int> p) { return over (image.getPixelAt (p.x, p.y - 3), rule); };
        // Each point is compared with the rule blended over the pixel 3 px above it, which takes
        // the local texture into account. In red that gives 0.2 * 244 + 0.8 * 213, about 219,
        // against 244 for bare paper, a gap of 25 that the tolerance of 12 can tell apart. At
        // (180, 241) the sample lies on the divider itself, giving about 214, still within
        // tolerance.
        for (auto p : { juce::Point<int> (21, 48), juce::Point<int> (338, 48), juce::Point<int> (180, 116),
                        juce::Point<int> (28, 251), juce::Point<int> (331, 251), juce::Point<int> (180, 151),
                        juce::Point<int> (180, 241) })
            EXPECT_TRUE (pixelNear (image, p.x, p.y, ruleOver (p), 12)) << p.toString();

        // Pixels just past the ends: the top rule covers x 21 to 338, so 20 and 339 must be paper,
        // and the divider covers y 151 to 241. The point at x = 181 shows that the divider is one
        // pixel wide.
        for (auto p : { juce::Point<int> (20, 48), juce::Point<int> (339, 48), juce::Point<int> (27, 251),
                        juce::Point<int> (180, 150), juce::Point<int> (180, 242), juce::Point<int> (181, 200) })
            EXPECT_GT (channelDistance (image.getPixelAt (p.x, p.y), ruleOver (p)), 12) << p.toString();

        // Rounded corners by 12.
        EXPECT_TRUE (pixelNear (image, 0, 0, backdrop, 0));
        // No tolerance is needed: with a radius of 12 the corner pixel's centre is about 16 px
        // from the arc's centre, well outside the card and its antialiased edge.
        EXPECT_TRUE (pixelNear (image, 359, 293, backdrop, 0));
    }

    TEST_F (FollowSettingsPanelTest, RowSuggestionsKeepClearOfThePanelsHeader)
    {
        // Held in a variable first because the overlay takes ownership below.
        auto panel = std::make_unique<FollowSettingsPanel> (parameters(), FollowEffect::flanger);
        // Taken before the move, which leaves the panel pointer null. The raw pointer stays valid
        // as long as the overlay keeps the panel as its content.
        auto* range = panel->rangePanel.get();
        AdvancedSettingsOverlay overlay (std::move (panel), { 285, 150, 360, 294 }, host->getLocalBounds());
        host->addAndMakeVisible (overlay);

        auto& popup = range->rowSuggestionPopup;
        openPill (*range->rowKnobs[0], popup);
        ASSERT_TRUE (popup.isVisible());

        // The header is given in the panel's coordinates and the panel sits at an offset, so it is
        // converted to the overlay's before being compared with the popup's bounds.
        const auto header = overlay.getLocalArea (overlay.content.get(), juce::Rectangle<int> (0, 0, 360, 124));
        EXPECT_FALSE (popup.getBounds().intersects (header));
        EXPECT_EQ (buttonTexts (popup)[0], "10%");

        // Closes the value editor and discards its text, so that no open editor is left when the
        // overlay goes out of scope.
        range->rowKnobs[0]->valueLabel.hideEditor (true);
    }

} // namespace
} // namespace ovrex::test

/*
 * Builds advanced-settings cards from SettingsCard descriptions and checks them from outside and
 * from within: sizes, child bounds, parameter binding, painted pixels and drawn captions. A card
 * is tested either on its own, where its suggestion popup is its own child, or inside an overlay,
 * where the popup belongs to the overlay and is placed in the overlay's coordinates. Values travel
 * both ways between the fixture's parameters and the row knobs, so many tests set one side and
 * read the other. The later tests send presses either straight to the card's mouseDown or through
 * the window peer, which separates the handler's decisions from the way events reach it.
 */
#include "editor/AdvancedSettingsOverlay.h"
#include "editor/SettingsPopupFixture.h"

#include "look/PropertyKeys.h"
#include "look/Theme.h"
#include "support/DrawnTexts.h"
#include "support/LayoutDump.h"
#include "support/LookTestSupport.h"
#include "support/PeerMouse.h"

#include <cmath>
#include <map>

// The advanced-settings cards: their rows, sizes and layouts, the row
// suggestions and the handling of clicks on the card.

namespace ovrex::test
{
namespace
{
    using Panel = AdvancedSettingsPanel;

    // Adds to the popup fixture a way to find a row by its label and a way to place a card in an
    // overlay. The overlay is a member, so it outlives overlayFor and is destroyed before the
    // members of the base fixture.
    class AdvancedSettingsCardTest : public SettingsPopupTest
    {
    protected:
        // Matches the visible caption text, not the parameter ID, and returns the first hit. A
        // renamed label therefore breaks the tests that look their row up here, even if the
        // parameter stays the same.
        static ParameterKnob& row (Panel& card, const juce::String& label)
        {
            for (auto& knob : card.rowKnobs)
                if (knob->captionLabel.getText() == label)
                    return *knob;

            return found<ParameterKnob> (nullptr, "the card's row " + label.toStdString());
        }

        // A card inside an overlay as large as the editor, as the gear opens
        // it: its suggestion popup may then use the whole area.
        AdvancedSettingsOverlay& overlayFor (std::unique_ptr<Panel> card)
        {
            // The size has to be read before the card is moved into the overlay, since the
            // moved-from pointer is null afterwards. Only width and height matter: withPosition
            // replaces the card's own position.
            const auto size = card->getBounds();
            // Assigning here destroys the overlay of an earlier call together with the card it
            // owns. References to the earlier card, its knobs or its popup dangle from then on, so
            // a test that calls this in a loop must fetch them again each time.
            overlay = std::make_unique<AdvancedSettingsOverlay> (std::move (card), size.withPosition (300, 200),
                                                                 host->getLocalBounds());
            host->addAndMakeVisible (*overlay);
            return *overlay;
        }

        // Works only for an overlay whose content is a Panel, as overlayFor builds it, because the
        // result of the cast is dereferenced directly.
        Panel& cardIn (AdvancedSettingsOverlay& o) { return *dynamic_cast<Panel*> (o.content.get()); }

        std::unique_ptr<AdvancedSettingsOverlay> overlay;
    };

    //==============================================================================
    TEST_F (AdvancedSettingsCardTest, TenGearCardsInTheEditorsOrderWithTheirSizes)
    {
        struct Expected
        {
            const char* caption;
            int rows;
            int width;
            int height;
        };

        // Widths follow from the rows: row count times row width plus 22, so four rows of 122 give
        // FILTER 510 and two rows of 144 give FLANGER 310. GATE and REVERB would come to 266 by
        // that sum, but their "ms" suffix raises them to 310.
        const Expected expected[] = {
            { "GATE", 2, 310, 142 },    // "ms" rows
            { "FADE", 1, 144, 142 },
            { "FILTER", 4, 510, 154 },  // compact rows
            { "DISTORT", 1, 144, 142 },
            { "VIBRATO", 2, 266, 142 },
            { "TREMOLO", 2, 266, 142 },
            { "FLANGER", 2, 310, 142 }, // 144 px rows
            { "PHASER", 2, 266, 142 },
            { "DELAY", 2, 266, 142 },
            { "REVERB", 2, 310, 142 },  // "ms" rows
        };

        const auto cards = gearCards();
        // This must stop the test on a mismatch: the loop below indexes the table by card number
        // and would read past its end if there were more cards than entries.
        ASSERT_EQ (cards.size(), std::size (expected));

        for (std::size_t i = 0; i < cards.size(); ++i)
        {
            EXPECT_EQ (cards[i]->caption, expected[i].caption);

            auto card = makeCard (*cards[i]);
            EXPECT_EQ (card->getComponentID(), "advanced-settings-panel");
            EXPECT_EQ (card->cardCaption.getText(), expected[i].caption);
            EXPECT_EQ (static_cast<int> (card->rowKnobs.size()), expected[i].rows) << expected[i].caption;
            // Equal counts mean that each row found its parameter. A row with an unknown ID still
            // gets a knob but no attachment, which would make this list shorter.
            EXPECT_EQ (card->rowAttachments.size(), card->rowKnobs.size());
            EXPECT_EQ (card->getWidth(), expected[i].width) << expected[i].caption;
            EXPECT_EQ (card->getHeight(), expected[i].height) << expected[i].caption;
            EXPECT_LE (card->getWidth(), 520);
        }

        // The choice rows: the two slopes, the stages and PING-PONG.
        juce::StringArray choiceRows;
        // Collects the IDs in card order and then row order, so the joined text below pins the
        // order of these rows as well as which rows have choices.
        for (const auto* card : cards)
            for (const auto& row : card->rows)
                if (! row.choices.isEmpty())
                    choiceRows.add (row.parameterId);

        EXPECT_EQ (choiceRows.joinIntoString (" "), "lowPassSlope highPassSlope phaserStages delayPingPong");
    }

    // Checks the size rule apart from any built card: width is max (1, rows) * rowWidth + 22,
    // raised to at least 310 if a suffix is "ms", then limited to 520. Height depends on the style
    // alone, 142 for ordinary rows and 154 for compact ones.
    TEST_F (AdvancedSettingsCardTest, CardSizeRuleForRowCountsSuffixesAndStyles)
    {
        using Style = SettingsCard::Style;

        struct Case
        {
            std::vector<juce::String> suffixes;
            Style style;
            int rowWidth;
            int width;
            int height;
        };

        const Case cases[] = {
            { {}, Style::rows, 122, 144, 142 },                          // at least one row
            { { "%", "%", "%" }, Style::rows, 122, 388, 142 },
            { { "%", " MS" }, Style::rows, 122, 310, 142 },              // "ms" in any case
            { { "%", "%", " ms" }, Style::rows, 122, 388, 142 },         // wider than 310 already
            { { "%", "%", "%", "%", "%" }, Style::rows, 122, 520, 142 }, // 632, limited
            { { "%" }, Style::rows, 144, 166, 142 },                     // FLANGER's wider rows
            { { "%", "%", "%", "%" }, Style::rows, 144, 520, 142 },      // 598, limited
            { { "%" }, Style::compactRows, 122, 144, 154 },              // FILTER's compact rows
        };

        for (const auto& c : cases)
        {
            SettingsCard card { "ANY", {}, c.style, c.rowWidth };
            // The same parameter and label serve for each row, because here only the number of
            // rows and their suffixes are varied.
            for (const auto& suffix : c.suffixes)
                card.rows.push_back ({ "gate", "X", suffix });

            EXPECT_EQ (Panel::cardSize (card), juce::Point<int> (c.width, c.height))
                << c.suffixes.size() << " rows of " << c.rowWidth;
        }
    }

    // The rows share the card's width less 10 px on either side, cut into equal whole-pixel cells,
    // and each knob is inset by 4 px left and right in its cell. For GATE that is 290 / 2 = 145
    // per cell: the first knob starts at 10 + 4 = 14, the second at 10 + 145 + 4 = 159, and both
    // are 145 - 8 = 137 wide. Knobs end 7 px above the card's bottom edge.
    TEST_F (AdvancedSettingsCardTest, CaptionAndKnobsShareTheCardInCells)
    {
        struct Case
        {
            const char* caption;
            juce::Rectangle<int> captionBounds;
            std::vector<juce::Rectangle<int>> knobs;
        };

        const Case cases[] = {
            { "GATE", { 10, 7, 290, 22 }, { { 14, 32, 137, 103 }, { 159, 32, 137, 103 } } },
            { "VIBRATO", { 10, 7, 246, 22 }, { { 14, 32, 115, 103 }, { 137, 32, 115, 103 } } },
            { "FADE", { 10, 7, 124, 22 }, { { 14, 32, 116, 103 } } },
            // 490 / 4 = 122 per cell; the last cell takes the 124 left.
            { "FILTER", { 10, 7, 490, 22 }, { { 14, 32, 114, 115 }, { 136, 32, 114, 115 }, { 258, 32, 114, 115 }, { 380, 32, 116, 115 } } },
        };

        for (const auto& c : cases)
        {
            auto card = makeCard (c.caption);
            EXPECT_EQ (card->cardCaption.getBounds(), c.captionBounds) << c.caption;
            // Asserted before the loop, which indexes the card's knobs by the expected list.
            ASSERT_EQ (card->rowKnobs.size(), c.knobs.size());

            for (std::size_t i = 0; i < c.knobs.size(); ++i)
                EXPECT_EQ (card->rowKnobs[i]->getBounds(), c.knobs[i]) << c.caption << " row " << i;

            EXPECT_TRUE (childrenInsideAndApart (*card)) << c.caption;
        }

        // A card too small for its margins shows nothing of its rows, and
        // nothing reaches outside it.
        auto tiny = makeCard ("GATE");
        // 12 px less the two side margins of 10 would be a width of -8, and 9 less twice 7 a
        // height of -5. Both must end up as 0, not as negative sizes.
        tiny->setSize (12, 9);
        EXPECT_EQ (tiny->cardCaption.getBounds(), juce::Rectangle<int> (10, 7, 0, 0));
        for (auto& knob : tiny->rowKnobs)
            EXPECT_TRUE (knob->getBounds().isEmpty());
        EXPECT_TRUE (childrenInsideAndApart (*tiny));
    }

    // Each half of the card holds one knob, 16 px in from the half's left edge and 12 px from its
    // right. At 318 px a half is 159, so the knobs are 159 - 28 = 131 wide and start at 16 and 159
    // + 16 = 175. Unlike the cell layout there are no outer margins around the caption.
    TEST_F (AdvancedSettingsCardTest, TheRangeLayoutPutsTheCaptionAcrossTheTopAndTheKnobsSideBySide)
    {
        auto range = cardOf ("GATE");
        range.style = SettingsCard::Style::followRange;
        auto card = makeCard (range);
        card->setSize (318, 118);

        EXPECT_EQ (card->cardCaption.getBounds(), juce::Rectangle<int> (0, 0, 318, 20));
        EXPECT_EQ (card->rowKnobs[0]->getBounds(), juce::Rectangle<int> (16, 24, 131, 94));
        EXPECT_EQ (card->rowKnobs[1]->getBounds(), juce::Rectangle<int> (175, 24, 131, 94));

        EXPECT_TRUE (childrenInsideAndApart (*card));

        // 301 / 2 gives 150, so the second knob starts at 150 + 16 = 166 and is 150 - 28 = 122
        // wide. The pixel left over stays unused at the right; the last half does not take it, as
        // the last cell does in the other layout.
        card->setSize (301, 118); // odd width: halves truncated
        EXPECT_EQ (card->rowKnobs[1]->getBounds(), juce::Rectangle<int> (166, 24, 122, 94));
        EXPECT_TRUE (childrenInsideAndApart (*card));
    }

    TEST_F (AdvancedSettingsCardTest, TheCaptionIsBoldDarkAndCentredLeft)
    {
        auto card = makeCard ("REVERB");
        const auto font = card->cardCaption.getFont();

        EXPECT_FLOAT_EQ (font.getHeight(), 15.6f);
        EXPECT_EQ (font.getTypefaceStyle(), "Bold");
        EXPECT_FLOAT_EQ (font.getExtraKerningFactor(), 0.02f);
        EXPECT_EQ (card->cardCaption.findColour (juce::Label::textColourId).getARGB(), 0xff171817u);
        EXPECT_EQ (card->cardCaption.getJustificationType(), juce::Justification (juce::Justification::centredLeft));
        EXPECT_TRUE (card->cardCaption.isVisible());
        EXPECT_FALSE (card->rowSuggestionPopup.isVisible());
        // A card without an overlay keeps the popup as its own hidden child. Once the card sits in
        // an overlay the popup's parent is the overlay instead, which the suggestion tests rely
        // on.
        EXPECT_EQ (card->rowSuggestionPopup.getParentComponent(), card.get());
    }

    // Compares each built knob with the row description it came from and with the parameter it is
    // bound to. The default value is held in two places, the row and the parameter, and both are
    // checked against each other here so that a double click resets to the parameter's real
    // default.
    TEST_F (AdvancedSettingsCardTest, EveryRowIsABoundEffectKnobWithThePillAndTheRowsSettings)
    {
        for (const auto* rows : gearCards())
        {
            auto card = makeCard (*rows);
            ASSERT_EQ (card->rowKnobs.size(), rows->rows.size());

            for (std::size_t i = 0; i < card->rowKnobs.size(); ++i)
            {
                auto& knob = *card->rowKnobs[i];
                auto& slider = knob.mainSlider;
                const auto& row = rows->rows[i];
                // The this-> is needed: inside its own initialiser the plain name would already
                // mean the new reference, not the fixture's function.
                auto& parameter = this->parameter (row.parameterId);
                const bool choiceRow = ! row.choices.isEmpty();
                const auto where = ::testing::Message() << rows->caption << " " << row.label;

                EXPECT_EQ (knob.captionLabel.getText(), row.label) << where;
                EXPECT_EQ (knob.getOptions().suffix, row.suffix) << where;
                EXPECT_TRUE (knob.hasValuePill()) << where;
                EXPECT_FALSE (knob.hasLocalMix()) << where;
                // Compact layout goes with the card's style, and FILTER is the gear card that uses
                // it; a second compact card would need this condition widened.
                EXPECT_EQ (knob.getLayout(), rows->caption == "FILTER" ? KnobLayout::compactSettingsRow
                                                                       : KnobLayout::settingsRow) << where;
                EXPECT_TRUE (knob.isVisible()) << where;
                EXPECT_EQ (knob.getParentComponent(), card.get()) << where;
                EXPECT_TRUE (static_cast<bool> (slider.getProperties()[PropertyKeys::effectControlKnob])) << where;
                // An absent property converts to false, so for a numeric row this passes whether
                // the property is missing or set to false.
                EXPECT_EQ (static_cast<bool> (slider.getProperties()[PropertyKeys::choiceValueDisplay]), choiceRow) << where;
                // A choice row stores an index, so one wheel step must move by a whole entry; a
                // step of 0.1 would fall between two entries.
                EXPECT_DOUBLE_EQ (slider.wheelStep, choiceRow ? 1.0 : 0.1) << where;
                EXPECT_EQ (knob.decimals, row.decimals) << where;
                EXPECT_EQ (slider.getNumDecimalPlacesToDisplay(), row.decimals) << where;

                // Bound through its attachment: the parameter's range, value and default.
                const auto range = parameter.getNormalisableRange();
                EXPECT_DOUBLE_EQ (slider.getMinimum(), range.start) << where;
                EXPECT_DOUBLE_EQ (slider.getMaximum(), range.end) << where;
                // A tolerance is used because the value passes through the parameter's float range
                // and its 0 to 1 form before it reaches the slider's double.
                EXPECT_NEAR (slider.getValue(), valueOf (row.parameterId), 1.0e-4) << where;
                EXPECT_NEAR (slider.getDoubleClickReturnValue(), row.defaultValue, 1.0e-4) << where;
                EXPECT_NEAR (parameter.convertFrom0to1 (parameter.getDefaultValue()), row.defaultValue, 1.0e-4) << where;
                EXPECT_EQ (knob.valueLabel.getText(), knob.formattedValueText (slider.getValue())) << where;
            }
        }
    }

    TEST_F (AdvancedSettingsCardTest, RowsCarryTheirTooltipWithTheHintOfTheirPill)
    {
        for (const auto* rows : gearCards())
        {
            auto card = makeCard (*rows);

            for (auto& knob : card->rowKnobs)
            {
                const auto tip = knob->mainSlider.getTooltip();
                // The hint follows from whether the pill can be edited, not from the row's own
                // text. PING-PONG has wheelOverValueLabel false and so gets the display-only
                // sentence.
                const auto hint = knob->wheelOverValueLabel ? "Click to type an exact value, then press Enter."
                                                            : "Display only. Adjust this value with the rotary control.";
                EXPECT_TRUE (tip.isNotEmpty()) << rows->caption << " " << knob->captionLabel.getText();
                EXPECT_EQ (knob->captionLabel.getTooltip(), tip);
                EXPECT_EQ (knob->valueLabel.getTooltip(), tip + "\n" + hint);
            }
        }

        auto gate = makeCard ("GATE");
        EXPECT_EQ (gate->rowKnobs[0]->mainSlider.getTooltip(),
                   "Fade-in time at the start of each gated repeat. 0 ms uses the current Smooth time.");

        // Rows without one (the Follow popup's) get none.
        Panel range (parameters(), { "GATE RANGE", { { "gateFollowFrom", "FROM", "%", 100.0, 1 } } });
        EXPECT_TRUE (range.rowKnobs[0]->mainSlider.getTooltip().isEmpty());
        // With an empty tooltip the pill shows the hint alone, with no leading line break.
        EXPECT_EQ (range.rowKnobs[0]->valueLabel.getTooltip(), "Click to type an exact value, then press Enter.");
    }

    // A row's followTarget becomes its knob's followIndex unchanged, and -1 stands for no target.
    // Zero is a valid target, so a check for "has a target" must be >= 0, as in the loop over the
    // gear rows below.
    TEST_F (AdvancedSettingsCardTest, ARowMirrorsTheLiveFollowValueOfItsTarget)
    {
        // A row given a Follow target shows its live value on the main dial.
        SettingsCard card { "ANY", { { "gate", "GATE", "%", 0.0, 1, {}, {}, 0 }, { "flangerMix", "MIX", "%", 0.0, 1, {}, {}, 11 },
                                     { "gateAttack", "ATTACK", " ms" } } };
        Panel panel (parameters(), card);
        const int expected[] = { 0, 11, -1 };

        for (std::size_t i = 0; i < std::size (expected); ++i)
        {
            EXPECT_EQ (panel.rowKnobs[i]->followIndex, expected[i]) << i;
            EXPECT_FALSE (panel.rowKnobs[i]->followTargetsLocalMix) << i;
        }

        // Of the gear rows, only the two depth rows: their parameters are the
        // ones the VIBRATO and TREMOLO targets move.
        juce::StringArray mirroring;
        for (const auto* gear : gearCards())
            for (const auto& row : gear->rows)
                if (row.followTarget >= 0)
                    mirroring.add (juce::String (row.parameterId) + " " + juce::String (row.followTarget));

        EXPECT_EQ (mirroring.joinIntoString (", "), "vibratoDepth 9, tremoloDepth 10");
        EXPECT_EQ (makeCard ("VIBRATO")->rowKnobs[1]->followIndex, 9);
        EXPECT_EQ (makeCard ("TREMOLO")->rowKnobs[1]->followIndex, 10);
        EXPECT_EQ (makeCard ("VIBRATO")->rowKnobs[0]->followIndex, -1);
        EXPECT_EQ (followDescriptors[9].kind, FollowKind::depth);
        EXPECT_EQ (followDescriptors[10].kind, FollowKind::depth);

        // Every gear row against the parameters that Follow moves: a row
        // mirrors the target that moves the parameter it binds (an amount, a
        // depth or an effect's MIX; the retired targets move none).
        const std::pair<const char*, int> moved[] = {
            { "gate", 0 },         { "filter", 1 },        { "phone", 4 },      { "distort", 5 },
            { "loFi", 8 },         { "vibratoDepth", 9 },  { "tremoloDepth", 10 }, { "flangerMix", 11 },
            { "phaserMix", 12 },   { "delayMix", 13 },     { "reverbMix", 14 },
        };

        for (const auto* gear : gearCards())
        {
            auto built = makeCard (*gear);

            for (std::size_t i = 0; i < gear->rows.size(); ++i)
            {
                // Stays -1 for a parameter missing from the table, so the check works in both
                // directions: a row bound to a moved parameter must name its target, and a row
                // such as the VIBRATO rate must name none.
                int target = -1;
                for (const auto& [parameterId, t] : moved)
                    if (juce::String (parameterId) == gear->rows[i].parameterId)
                        target = t;

                EXPECT_EQ (built->rowKnobs[i]->followIndex, target) << gear->caption << " " << gear->rows[i].label;
            }
        }
    }

    TEST_F (AdvancedSettingsCardTest, RowsMoveWithTheirParameterBothWays)
    {
        auto vibrato = makeCard ("VIBRATO");
        auto& rate = *vibrato->rowKnobs[0];

        setPlain ("vibrato", 7.5f); // as the VIBRATO knob itself would
        EXPECT_NEAR (rate.mainSlider.getValue(), 7.5, 1.0e-4);
        EXPECT_EQ (rate.valueLabel.getText(), "7.5 Hz");

        // A synchronous notification calls the slider's listeners before setValue returns, so the
        // parameter can be read on the very next line.
        rate.mainSlider.setValue (2.0, juce::sendNotificationSync);
        EXPECT_NEAR (valueOf ("vibrato"), 2.0, 1.0e-4);

        // A second card reads the parameters afresh.
        auto again = makeCard ("VIBRATO");
        EXPECT_NEAR (again->rowKnobs[0]->mainSlider.getValue(), 2.0, 1.0e-4);
    }

    // The pill's text comes from the choice at the stored index: index 1 reads "12 dB/oct" and
    // index 3 "24 dB/oct". Setting the parameter is enough to refresh it, without touching the
    // knob.
    TEST_F (AdvancedSettingsCardTest, SlopeRowsShowTheParametersChoiceTextInTheirPill)
    {
        auto filter = makeCard ("FILTER");
        auto& slope = row (*filter, "LP SLOPE");

        EXPECT_EQ (slope.valueLabel.getText(), "6 dB/oct");
        setPlain ("lowPassSlope", 1.0f);
        EXPECT_EQ (slope.valueLabel.getText(), "12 dB/oct");
        setPlain ("highPassSlope", 3.0f);
        EXPECT_EQ (row (*filter, "HP SLOPE").valueLabel.getText(), "24 dB/oct");

        auto phaser = makeCard ("PHASER");
        EXPECT_EQ (row (*phaser, "STAGES").valueLabel.getText(), "4");
    }

    // One index has two texts: the popup buttons use the row's short labels, the pill the longer
    // text. Picking button 2, "18 dB", has to store 2.0, the index, rather than 18.
    TEST_F (AdvancedSettingsCardTest, SlopeSuggestionsOfferTheRowsLabelsAndAPickStoresTheIndex)
    {
        auto& o = overlayFor (makeCard ("FILTER"));
        auto& card = cardIn (o);
        auto& popup = card.rowSuggestionPopup;
        auto& slope = row (card, "LP SLOPE");

        // The overlay must already own the popup, since that gives the suggestions the whole
        // editor area instead of the card's few pixels.
        ASSERT_EQ (popup.getParentComponent(), &o);
        openPill (slope, popup);
        ASSERT_TRUE (popup.isVisible());
        EXPECT_EQ (buttonTexts (popup), juce::StringArray ({ "6 dB", "12 dB", "18 dB", "24 dB" }));

        popup.buttons[2].triggerClick();
        // triggerClick only posts the click, so messages must be pumped before the pick takes
        // effect. The popup's closing is the sign to wait for; the checks below also need the
        // editor to be gone.
        ASSERT_TRUE (pumpUntil ([&] { return ! popup.isVisible(); }));

        EXPECT_FLOAT_EQ (plain ("lowPassSlope"), 2.0f);
        EXPECT_FALSE (slope.valueLabel.isBeingEdited());
        EXPECT_EQ (slope.valueLabel.getText(), "18 dB/oct");
    }

    TEST_F (AdvancedSettingsCardTest, RowSuggestionsKeepClearOfTheCaptionAndEveryRowLabel)
    {
        for (const char* caption : { "FILTER", "GATE", "FADE" })
        {
            // Each pass replaces the overlay, which is why the card and the popup are looked up
            // again inside the loop.
            auto& o = overlayFor (makeCard (caption));
            auto& card = cardIn (o);
            auto& popup = card.rowSuggestionPopup;

            for (auto& knob : card.rowKnobs)
            {
                openPill (*knob, popup);
                ASSERT_TRUE (popup.isVisible()) << caption << " " << knob->captionLabel.getText();

                // These bounds are relative to the popup's parent, the overlay, so the caption and
                // the labels are converted into the overlay's coordinates before they are
                // compared.
                const auto shown = popup.getBounds();
                const auto where = ::testing::Message() << caption << " " << knob->captionLabel.getText();
                EXPECT_FALSE (shown.intersects (o.getLocalArea (&card.cardCaption, card.cardCaption.getLocalBounds()))) << where;

                for (auto& other : card.rowKnobs)
                    for (auto* label : { &other->captionLabel, &other->valueLabel })
                        EXPECT_FALSE (shown.intersects (o.getLocalArea (label, label->getLocalBounds()))) << where;

                // Passing true discards the typed text, so the row's value stays as it was. The
                // editor has to close here in any case, so that the next row starts with no popup
                // showing.
                knob->valueLabel.hideEditor (true);
                EXPECT_FALSE (popup.isVisible()) << where; // the knob's hide hook
            }
        }
    }

    TEST_F (AdvancedSettingsCardTest, NumericRowsOfferTheKnobsOwnSuggestions)
    {
        auto& o = overlayFor (makeCard ("GATE"));
        auto& card = cardIn (o);
        auto& popup = card.rowSuggestionPopup;

        openPill (*card.rowKnobs[1], popup);
        ASSERT_TRUE (popup.isVisible());

        auto& release = parameter ("gateRelease");
        const auto range = release.getNormalisableRange();
        // The expected list is computed from the parameter's own range and the row's suffix, so it
        // follows a change of range by itself. Numeric rows leave the popup's labels empty, and
        // the button texts are then formatted from the values.
        EXPECT_EQ (popup.values, ParameterKnob::suggestedValues (range.start, range.end, " ms"));
        EXPECT_EQ (popup.columnWidth, 72);
        EXPECT_TRUE (popup.labels.empty());
        EXPECT_EQ (popup.buttons[0].getButtonText(), ValueSuggestionPopup::formatValue (popup.values[0], " ms"));
    }

    TEST_F (AdvancedSettingsCardTest, ACardWhosePopupHasNoParentShowsNoSuggestions)
    {
        auto card = makeCard ("GATE");
        card->removeChildComponent (&card->rowSuggestionPopup);

        bool picked = false;
        // Calls the knob's hook directly, as opening the pill would. Without a parent the popup
        // has nowhere to appear, so the request must be dropped: nothing is shown and the callback
        // is not run.
        card->rowKnobs[0]->showSuggestions (card->rowKnobs[0]->valueLabel, { 1.0, 2.0 }, " ms",
                                            [&picked] (double) { picked = true; });
        EXPECT_FALSE (card->rowSuggestionPopup.isVisible());
        EXPECT_FALSE (picked);
    }

    // The row takes its value from the knob alone. Its pill offers no editor, no keyboard focus
    // and no suggestion hooks, so code that calls showSuggestions or hideSuggestions must first
    // test whether they are set.
    TEST_F (AdvancedSettingsCardTest, ThePingPongPillIsDisplayOnlyWhileItsKnobToggles)
    {
        auto delay = makeCard ("DELAY");
        auto& pingPong = row (*delay, "PING-PONG");
        auto& pill = pingPong.valueLabel;

        EXPECT_FALSE (pingPong.wheelOverValueLabel);
        EXPECT_FALSE (pill.isEditableOnSingleClick());
        EXPECT_FALSE (pill.isEditableOnDoubleClick());
        EXPECT_FALSE (pill.getWantsKeyboardFocus());
        EXPECT_FALSE (static_cast<bool> (pingPong.showSuggestions));
        EXPECT_FALSE (static_cast<bool> (pingPong.hideSuggestions));
        EXPECT_EQ (pill.getTooltip(), "Alternate delay echoes between the left and right channels. Turn the knob to "
                                      "enable or disable Ping-Pong.\nDisplay only. Adjust this value with the rotary control.");

        // Its neighbour stays an ordinary row.
        EXPECT_TRUE (row (*delay, "FEEDBACK").wheelOverValueLabel);
        EXPECT_TRUE (static_cast<bool> (row (*delay, "FEEDBACK").showSuggestions));

        // Kept from the untouched state so that the last check can show the pill returning to the
        // same text after on and off again.
        const auto offText = pill.getText();
        // A wheel turn over the pill must not reach the parameter. The same turn over the knob
        // below moves it one whole step, from 0 to 1, because choice rows use a wheel step of 1.
        wheel (pill, pill.getLocalBounds().getCentre().toFloat(), 0.25f);
        EXPECT_FLOAT_EQ (plain ("delayPingPong"), 0.0f);

        auto& knob = pingPong.mainSlider;
        wheel (knob, knob.getLocalBounds().getCentre().toFloat(), 0.25f);
        EXPECT_FLOAT_EQ (plain ("delayPingPong"), 1.0f);
        EXPECT_NE (pill.getText(), offText);
        EXPECT_EQ (pill.getText(), knob.getTextFromValue (1.0));

        wheel (knob, knob.getLocalBounds().getCentre().toFloat(), -0.25f);
        EXPECT_FLOAT_EQ (plain ("delayPingPong"), 0.0f);
        EXPECT_EQ (pill.getText(), offText);
    }

    // The presses run from the ones that must change nothing to the one that commits, and the
    // order matters: the edit has to be still open for each check before the last. mouseDown is
    // called directly, so only the card's own decision is tested, based on the event's component
    // and button.
    TEST_F (AdvancedSettingsCardTest, AClickOnTheCardCommitsAnOpenValueAndHidesTheSuggestions)
    {
        auto& o = overlayFor (makeCard ("GATE"));
        auto& card = cardIn (o);
        auto& attack = *card.rowKnobs[0];
        auto& popup = card.rowSuggestionPopup;

        openPill (attack, popup);
        ASSERT_TRUE (attack.valueLabel.isBeingEdited());
        // The decimal comma is deliberate: the commit at the end must read "12,5" as 12.5 and show
        // it as "12.5 ms". The false keeps the editor from sending a change message.
        attack.valueLabel.getCurrentTextEditor()->setText ("12,5", false);

        // Another button than the left one does nothing.
        card.mouseDown (mouseEvent (card.cardCaption, { { 5.0f, 5.0f }, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier) }));
        EXPECT_TRUE (attack.valueLabel.isBeingEdited());
        EXPECT_TRUE (popup.isVisible());

        // A press on the suggestions themselves leaves both open.
        card.mouseDown (mouseEvent (popup.buttons[0], { { 3.0f, 3.0f } }));
        EXPECT_TRUE (attack.valueLabel.isBeingEdited());
        EXPECT_TRUE (popup.isVisible());

        // A press inside the pill being edited commits nothing.
        card.mouseDown (mouseEvent (attack.valueLabel, { { 3.0f, 3.0f } }));
        EXPECT_TRUE (attack.valueLabel.isBeingEdited());
        // This press closes the suggestions although it leaves the edit open, so the two are
        // decided separately. The last press below therefore finds the popup already hidden and
        // proves the commit only.
        EXPECT_FALSE (popup.isVisible());

        card.mouseDown (mouseEvent (card.cardCaption, { { 5.0f, 5.0f } }));
        EXPECT_FALSE (attack.valueLabel.isBeingEdited());
        EXPECT_NEAR (valueOf ("gateAttack"), 12.5, 1.0e-4);
        EXPECT_EQ (attack.valueLabel.getText(), "12.5 ms");
    }

    TEST_F (AdvancedSettingsCardTest, PressesOnTheCardsChildrenReachItsHandler)
    {
        // The card listens to itself and every nested child: a press that
        // the framework delivers to a knob's slider or to the caption closes
        // the suggestions too.
        hostOnDesktop();
        auto& o = overlayFor (makeCard ("GATE"));
        auto& card = cardIn (o);
        auto& popup = card.rowSuggestionPopup;

        for (juce::Component* pressed : { static_cast<juce::Component*> (&card.rowKnobs[0]->mainSlider),
                                          static_cast<juce::Component*> (&card.cardCaption) })
        {
            // Shown directly and not by opening the pill, so no editor is open. The popup can then
            // only be closed by the press reaching the card, not by an edit that ends when the
            // focus moves.
            popup.showFor (card.rowKnobs[1]->valueLabel, { 1.0, 2.0 }, " ms", [] (double) {});
            ASSERT_TRUE (popup.isVisible());
            // If the popup covered the pressed point it would receive the click itself, and the
            // test would say nothing about the child underneath.
            ASSERT_FALSE (popup.getBounds().contains (o.getLocalPoint (pressed, pressed->getLocalBounds().getCentre())));

            peerClick (*pressed, pressed->getLocalBounds().getCentre());
            EXPECT_FALSE (popup.isVisible()) << pressed->getComponentID();
        }
    }

    TEST_F (AdvancedSettingsCardTest, ARowWithoutChoicesIsNumericAndAnUnknownIdLeavesItsRowUnbound)
    {
        // The row, not its parameter, makes a choice row.
        Panel card (parameters(), { "ANY", { { "gateAttack", "A", " ms", 0.0, 1 }, { "lowPassSlope", "B", "", 0.0, 0 } } });

        ASSERT_EQ (card.rowKnobs.size(), 2u);
        EXPECT_DOUBLE_EQ (card.rowKnobs[1]->mainSlider.wheelStep, 0.1);
        EXPECT_FALSE (card.rowKnobs[1]->mainSlider.getProperties().contains (PropertyKeys::choiceValueDisplay));

        // An ID the tree does not know leaves its row unbound.
        Panel unknown (parameters(), { "ANY", { { "noSuchParameter", "X", "%", 5.0, 1 } } });
        ASSERT_EQ (unknown.rowKnobs.size(), 1u);
        // The row keeps its knob but adds no attachment, so rowAttachments can be shorter than
        // rowKnobs and must not be indexed by row number.
        EXPECT_TRUE (unknown.rowAttachments.empty());
        // There is nothing to expect here beyond getting through: moving an unbound knob must work
        // without a parameter behind it.
        unknown.rowKnobs[0]->mainSlider.setValue (3.0, juce::sendNotificationSync);
    }

    TEST_F (AdvancedSettingsCardTest, TheCardPaintsARoundedPaperBodyExceptInTheRangeLayout)
    {
        auto card = makeCard ("GATE");
        const juce::Colour backdrop (0xff2040c0);
        // Captures the card pointer by reference, so after card is given a new panel further down
        // the same lambda renders that one. It calls paint alone, which leaves the children out of
        // the image.
        const auto paint = [&card, backdrop] {
            return render (card->getWidth(), card->getHeight(), backdrop, [&card] (juce::Graphics& g) { card->paint (g); });
        };

        const auto image = paint();
        // Samples the middle and the left edge at half height, where the body must reach, and then
        // two opposite corners, where the rounding must leave the backdrop untouched. The last
        // pixel of a 310 by 142 card is (309, 141).
        EXPECT_TRUE (pixelNear (image, 155, 70, juce::Colour (0xfff4f0e8), 1));
        EXPECT_TRUE (pixelNear (image, 1, 70, juce::Colour (0xfff4f0e8), 1));
        EXPECT_TRUE (pixelNear (image, 0, 0, backdrop, 0));       // rounded by 12
        EXPECT_TRUE (pixelNear (image, 309, 141, backdrop, 0));

        auto rangeCard = cardOf ("GATE");
        rangeCard.style = SettingsCard::Style::followRange;
        card = makeCard (rangeCard);
        card->setSize (310, 142);
        // The range layout must paint nothing, so the result has to equal an image filled with the
        // backdrop alone.
        EXPECT_TRUE (sameImages (paint(), makeImage (card->getWidth(), card->getHeight(), backdrop)));
    }

    // The captions of a card's rows are squeezed before they are made
    // smaller, and drawn at one height: the smallest any of them needs, the
    // largest whole height at which it fits its text area squeezed to the
    // least (text widths grow in proportion to the height). A card whose
    // captions all fit squeezed keeps the rows' own height, 16 (the compact
    // rows' 13).
    TEST_F (AdvancedSettingsCardTest, TheCaptionsOfACardShareTheSmallestHeightAnyOfThemNeeds)
    {
        // These heights are fixed on purpose beside the computed ones. The formula below would
        // follow a changed font, label or layout without complaint, while this table makes such a
        // change show up.
        const std::map<juce::String, float> heights {
            { "GATE", 16.0f },    { "FADE", 16.0f },    { "FILTER", 13.0f },  { "DISTORT", 16.0f }, { "VIBRATO", 16.0f },
            { "TREMOLO", 16.0f }, { "FLANGER", 16.0f }, { "PHASER", 16.0f }, { "DELAY", 15.0f },   { "REVERB", 15.0f },
        };

        for (const auto* gear : gearCards())
        {
            SCOPED_TRACE (gear->caption.toStdString());
            auto card = makeCard (*gear);
            host->addAndMakeVisible (*card);

            const bool compact = gear->style == SettingsCard::Style::compactRows;
            const auto own = Theme::smallLabelFont (compact ? 8.5f : 10.5f);
            const float ownHeight = compact ? 13.0f : 16.0f;
            float expected = ownHeight;

            for (const auto& knob : card->rowKnobs)
            {
                // The text area is the label's width less 10 px. Both this and the measured width
                // are taken at the rows' own height, which the formula then scales down.
                const auto room = static_cast<float> (knob->captionLabel.getWidth() - 10);
                const auto width = own.withHeight (ownHeight).getStringWidthFloat (knob->captionLabel.getText());

                // Only a caption too wide even at the least horizontal scale lowers the height.
                // For example, a caption 105 px wide after squeezing in a room of 100 gives 16 *
                // 100 / 105 = 15.2, rounded down to 15. Taking the minimum over the rows makes the
                // longest caption decide for its neighbours too.
                if (width * Theme::minimumHorizontalScale > room)
                    expected = std::min (expected, std::floor (ownHeight * room / (width * Theme::minimumHorizontalScale)));
            }

            // Checked first because at() throws for a caption that is not in the map.
            ASSERT_EQ (heights.count (gear->caption), 1u);
            EXPECT_FLOAT_EQ (expected, heights.at (gear->caption));

            // Has to exist before the card is rendered, as it is asked afterwards for the texts
            // drawn in that pass.
            DrawnTexts drawn;
            LayoutDump::render (*card);

            for (const auto& knob : card->rowKnobs)
            {
                const auto caption = knob->captionLabel.getText();
                const auto entries = drawn.drawing (caption);
                // Exactly one drawing per caption is required, and asserted, because front() on an
                // empty list would be undefined.
                ASSERT_EQ (entries.size(), 1u) << caption;
                const auto& text = entries.front().text;

                EXPECT_TRUE (text.isWhole()) << caption;
                EXPECT_FLOAT_EQ (text.getFont().getHeight(), expected) << caption;
                // The small allowance covers float rounding when a caption is squeezed right down
                // to the limit.
                EXPECT_GE (text.getFont().getHorizontalScale(), Theme::minimumHorizontalScale - 0.001f) << caption;
                EXPECT_EQ (linesOf (text.getGlyphs()).size(), 1u) << caption;
            }

            host->removeChildComponent (card.get());
        }
    }

} // namespace
} // namespace ovrex::test

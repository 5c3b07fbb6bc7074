/*
 * Runs a real editor on the desktop, calling the buttons' onClick handlers directly and using
 * peerClick() where it matters which component a click reaches. Gear and Follow cards sit in an
 * AdvancedSettingsOverlay that is the box's first child, while Auto Stutter's panel is the first
 * child itself. A popup goes away in two steps: it closes while messages are pumped, then leaves
 * the editor's count of open call-outs on the next tick. Tests that open several in turn end each
 * round with closeAndPrune().
 */
#include "controls/OwnedCallOut.h"
#include "controls/PresetBrowserLookAndFeel.h"
#include "editor/AdvancedSettingsOverlay.h"
#include "editor/AdvancedSettingsPanel.h"
#include "editor/AutoStutterSettingsPanel.h"
#include "editor/EditorTestFixture.h"
#include "editor/FollowSettingsPanel.h"
#include "look/PropertyKeys.h"
#include "support/Found.h"
#include "support/GuiEvents.h"
#include "support/PeerMouse.h"

// The editor's settings popups: which button opens which popup, where it
// opens, how it closes and when the editor lets it go. Closing the window
// with each of them open is EditorWithPopupsOpen's.

namespace ovrex::test
{
namespace
{
    class SettingsPopupWiringTest : public EditorTest
    {
    protected:
        SettingsPopupWiringTest()
        {
            // Under Xvfb the application never counts as active by itself.
            OwnedCallOut::setApplicationActiveCheck ([] { return true; });
            open();
            showOnDesktop();
        }

        ~SettingsPopupWiringTest() override
        {
            if (editor != nullptr && editor->isOnDesktop())
                editor->removeFromDesktop();

            // The editor goes first, with any popup a test left open in it, and only then is the
            // activity check taken back. The check is set through a static function, so leaving it
            // in place would carry it into later tests.
            editor.reset();
            OwnedCallOut::setApplicationActiveCheck ({});
        }

        // Null when nothing is open, when the box's first child is not a card's layer, or when the
        // layer holds another type than Card, so a non-null result also proves the kind of popup.
        template <typename Card>
        Card* openCard() const
        {
            if (auto* box = openBox())
                if (auto* overlay = dynamic_cast<AdvancedSettingsOverlay*> (box->getChildComponent (0)))
                    return dynamic_cast<Card*> (overlay->content.get());

            return nullptr;
        }

        // The content's bounds are relative to its layer, so they are converted into the editor's
        // coordinates before being compared with margins and buttons. Auto Stutter's box has no
        // such layer and cannot be measured here.
        juce::Rectangle<int> cardBounds() const
        {
            auto& box = found (openBox(), "an open settings popup");
            auto& overlay = found (dynamic_cast<AdvancedSettingsOverlay*> (box.getChildComponent (0)), "its card's layer");
            return editor->getLocalArea (&overlay, overlay.content->getBounds());
        }

        // dismiss() only posts the close, so messages are pumped until no open box is left; the
        // tick then makes the editor drop the popup from its count. On a timeout the assertion
        // leaves this helper before the tick, but the calling test runs on.
        void closeAndPrune()
        {
            if (auto* box = openBox())
                box->dismiss();

            ASSERT_TRUE (pumpUntil ([this] { return openBox() == nullptr; })) << "the popup did not close";
            ui().tick();
        }

        struct Gear
        {
            const char* caption;
            ParameterKnob* knob;
        };

        std::vector<Gear> gears()
        {
            auto u = ui();
            return { { "GATE", &u.gateKnob() },          { "FADE", u.effectKnob (0) },
                     { "FILTER", &u.filterKnob() },      { "DISTORT", u.effectKnob (2) },
                     { "VIBRATO", u.effectKnob (6) },    { "TREMOLO", u.effectKnob (7) },
                     { "FLANGER", u.effectKnob (8) },    { "PHASER", u.effectKnob (9) },
                     { "DELAY", u.effectKnob (10) },     { "REVERB", u.effectKnob (11) } };
        }

        // The limits are those of an editor of 930 x 601: with a margin of 12, a card may reach
        // from 12 to 918 across and from 12 to 589 down, both ends included.
        static void expectInsideTheEditor (juce::Rectangle<int> r, const juce::String& what)
        {
            EXPECT_GE (r.getX(), 12) << what;
            EXPECT_GE (r.getY(), 12) << what;
            EXPECT_LE (r.getRight(), 930 - 12) << what;
            EXPECT_LE (r.getBottom(), 601 - 12) << what;
        }
    };

    //==============================================================================
    TEST_F (SettingsPopupWiringTest, EveryGearOpensItsCardInsideTheEditorUntilItCloses)
    {
        for (const auto& gear : gears())
        {
            ASSERT_NE (gear.knob, nullptr) << gear.caption;
            ASSERT_TRUE (static_cast<bool> (gear.knob->advancedButton.onClick)) << gear.caption;

            gear.knob->advancedButton.onClick();
            auto* card = openCard<AdvancedSettingsPanel>();
            ASSERT_NE (card, nullptr) << gear.caption;

            EXPECT_EQ (card->cardCaption.getText(), gear.caption);
            EXPECT_EQ (ui().openCallOuts(), 1u);
            // The box covers the whole editor and only the card inside it is smaller, so a click
            // beside the card still lands on the popup. The margin is therefore checked on the
            // card's bounds.
            EXPECT_EQ (openBox()->getBounds(), editor->getLocalBounds()) << gear.caption;
            EXPECT_EQ (&openBox()->getLookAndFeel(), &presetBrowserLookAndFeel());
            expectInsideTheEditor (cardBounds(), gear.caption);

            ui().tick(); // an open popup stays
            EXPECT_EQ (ui().openCallOuts(), 1u);

            closeAndPrune();
            EXPECT_EQ (ui().openCallOuts(), 0u) << gear.caption;
        }
    }

    TEST_F (SettingsPopupWiringTest, FiltersWideCardOpensFromItsGearInTheCornerWithinTheMargin)
    {
        auto& gear = ui().filterKnob().advancedButton;
        gear.onClick();
        ASSERT_NE (openCard<AdvancedSettingsPanel>(), nullptr);

        // A card 510 wide with a right margin of 12 can start at 930 - 12 - 510 = 408 at the
        // furthest, however close to the corner its gear sits.
        EXPECT_EQ (cardBounds().getWidth(), 510);
        EXPECT_LE (cardBounds().getX(), 408);
        expectInsideTheEditor (cardBounds(), "FILTER from " + boundsOf (gear).toString());
    }

    TEST_F (SettingsPopupWiringTest, AClickBesideTheCardClosesItAndTheNextTickLetsItGo)
    {
        ui().gateKnob().advancedButton.onClick();
        auto* box = openBox();
        ASSERT_NE (box, nullptr);
        const auto card = cardBounds();

        // Eight pixels left of the card still count as the card. Posted messages are run before
        // the checks, so a close that came late would be noticed too.
        peerClick (*editor, { card.getX() - 8, card.getCentreY() });
        ASSERT_TRUE (pumpPosted());
        ui().tick();
        EXPECT_TRUE (box->isVisible());
        EXPECT_EQ (ui().openCallOuts(), 1u);

        // Nine pixels away is outside. The box pointer stays usable after the close because the
        // editor holds the popup until the tick; it must not be followed after that.
        peerClick (*editor, { card.getX() - 9, card.getCentreY() });
        ASSERT_TRUE (pumpUntil ([box] { return ! box->isVisible(); }));
        EXPECT_EQ (ui().openCallOuts(), 1u); // until the next tick
        ui().tick();
        EXPECT_EQ (ui().openCallOuts(), 0u);
    }

    TEST_F (SettingsPopupWiringTest, AnotherGearUnderTheOpenLayerClosesThePopupInsteadOfOpeningOne)
    {
        ui().gateKnob().advancedButton.onClick();
        auto* box = openBox();
        ASSERT_NE (box, nullptr);

        auto& other = ui().filterKnob().advancedButton;
        // The gear has to lie beyond the card's border of 8 pixels, or the click on it would count
        // as one on the card and leave the popup open.
        ASSERT_FALSE (cardBounds().expanded (8).intersects (boundsOf (other)));
        peerClick (other, other.getLocalBounds().getCentre());
        ASSERT_TRUE (pumpUntil ([box] { return ! box->isVisible(); }));
        ui().tick();
        EXPECT_EQ (ui().openCallOuts(), 0u);
    }

    TEST_F (SettingsPopupWiringTest, OpeningAPopupClosesTheSharedSuggestions)
    {
        auto& suggestions = ui().suggestionPopup();
        const std::function<void()> opens[] = {
            [this] { ui().gateKnob().advancedButton.onClick(); },
            [this] { ui().gateKnob().followSettingsButton.onClick(); },
            [this] { ui().stutterKnob().advancedButton.onClick(); },
        };

        for (const auto& openPopup : opens)
        {
            suggestions.showFor (ui().mixKnob().valueLabel, { 10.0, 20.0 }, "%", [] (double) {});
            ASSERT_TRUE (suggestions.isVisible());
            openPopup();
            EXPECT_FALSE (suggestions.isVisible());
            closeAndPrune();
        }
    }

    TEST_F (SettingsPopupWiringTest, EachFollowButtonOpensThePopupOfItsTarget)
    {
        for (int target = 0; target < followTargetCount; ++target)
        {
            auto* knob = ui().followKnob (target);

            if (isRetiredFollowTarget (target))
            {
                // No button; asked directly, nothing opens.
                auto& any = ui().gateKnob();
                // The call takes a knob by reference and a retired target may have none, so the
                // gate knob fills in. Nothing opens, so this round needs no closeAndPrune().
                ui().showFollowSettings (knob != nullptr ? *knob : any, target);
                EXPECT_EQ (openBox(), nullptr) << target;
                EXPECT_EQ (ui().openCallOuts(), 0u) << target;
                continue;
            }

            ASSERT_NE (knob, nullptr) << target;
            knob->followSettingsButton.onClick();
            auto* panel = openCard<FollowSettingsPanel>();
            ASSERT_NE (panel, nullptr) << target;

            EXPECT_EQ (panel->titleLabel.getText(), juce::String (followDescriptors[target].label) + " / FOLLOW");
            EXPECT_EQ (cardBounds().getWidth(), 360);
            EXPECT_EQ (cardBounds().getHeight(), 294);
            expectInsideTheEditor (cardBounds(), followDescriptors[target].label);

            // The range rows' suggestions live in the layer over the editor.
            auto* overlay = openBox()->getChildComponent (0);
            // A child is clipped to its parent: inside the 360 x 294 card the suggestions could
            // not reach past the card's edge, while in the layer they can.
            EXPECT_EQ (panel->rangePanel->rowSuggestionPopup.getParentComponent(), overlay);

            closeAndPrune();
            EXPECT_EQ (ui().openCallOuts(), 0u);
        }

        ui().showFollowSettings (ui().gateKnob(), followTargetCount);
        EXPECT_EQ (openBox(), nullptr);
    }

    TEST_F (SettingsPopupWiringTest, TheStutterGearOpensAutoStutterInAPlainCallOutWithoutArrow)
    {
        auto& gear = ui().stutterKnob().advancedButton;
        gear.onClick();

        auto* box = openBox();
        ASSERT_NE (box, nullptr);
        auto* panel = dynamic_cast<AutoStutterSettingsPanel*> (box->getChildComponent (0));
        ASSERT_NE (panel, nullptr);
        EXPECT_EQ (ui().openCallOuts(), 1u);

        // The editor's look draws the box; the box sits beside the gear,
        // inside the editor, and takes the panel's size and its border.
        EXPECT_EQ (&box->getLookAndFeel(), &editor->getLookAndFeel());
        EXPECT_EQ (panel->getWidth(), 326);
        EXPECT_EQ (panel->getHeight(), 206);
        EXPECT_TRUE (editor->getLocalBounds().contains (box->getBounds()));
        EXPECT_FALSE (box->getBounds().intersects (boundsOf (gear)));
        EXPECT_EQ (panel->gridSyncStatus.getText(), "Follow DAW bar position");

        closeAndPrune();
        EXPECT_EQ (ui().openCallOuts(), 0u);
    }

    TEST_F (SettingsPopupWiringTest, AnOpenCardsDepthRowShowsTheLiveFollowValue)
    {
        setPlain ("power", 1.0f);
        setPlain ("vibratoFollowEnabled", 1.0f);
        processor->meteringData.followDisplay[static_cast<std::size_t> (FollowEffect::vibrato)].store (150.0f);

        auto* vibrato = ui().effectKnob (6);
        ASSERT_NE (vibrato, nullptr);
        vibrato->advancedButton.onClick();
        auto* card = openCard<AdvancedSettingsPanel>();
        ASSERT_NE (card, nullptr);
        auto& depth = *card->rowKnobs[1];

        // The live value was stored straight into the metering data; the tick carries it into the
        // slider's properties. Only the depth row, index 1, may receive it, so row 0 is checked
        // for its absence.
        ui().tick();
        const auto& properties = depth.mainSlider.getProperties();
        ASSERT_TRUE (properties.contains (PropertyKeys::followDisplayValue));
        EXPECT_NEAR (static_cast<double> (properties[PropertyKeys::followDisplayValue]), 150.0, 1.0e-3);
        EXPECT_FALSE (card->rowKnobs[0]->mainSlider.getProperties().contains (PropertyKeys::followDisplayValue));
    }
} // namespace
} // namespace ovrex::test

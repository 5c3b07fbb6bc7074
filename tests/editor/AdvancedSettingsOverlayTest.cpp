#include "editor/AdvancedSettingsOverlay.h"
#include "editor/AutoStutterSettingsPanel.h"
#include "editor/FollowSettingsPanel.h"
#include "editor/SettingsPopupFixture.h"
#include "support/LookTestSupport.h"
#include "support/PeerMouse.h"

// The full-editor layer that hosts a settings card: its hit margin, its
// painting, the re-parented suggestion popup, where a card opens and how
// the hosting call-out box closes.

namespace ovrex::test
{
namespace
{
    using Overlay = AdvancedSettingsOverlay;

    // A call-out box that draws nothing and has no border, as the editor's
    // settings call-outs are given.
    struct BareCallOutLook : OvrexLookAndFeel
    {
        void drawCallOutBoxBackground (juce::CallOutBox&, juce::Graphics&, const juce::Path&, juce::Image&) override {}
        int getCallOutBoxBorderSize (const juce::CallOutBox&) override { return 0; }
    };

    // The overlay in a modal call-out box, the box deleted before its content.
    struct HostedOverlay
    {
        HostedOverlay (std::unique_ptr<Overlay> o, juce::Rectangle<int> anchor, juce::Component& parent)
            : overlay (std::move (o)), box (*overlay, anchor, &parent)
        {
            box.enterModalState (true, nullptr, false);
        }

        ~HostedOverlay()
        {
            box.exitModalState (0);
            box.setLookAndFeel (nullptr);
        }

        std::unique_ptr<Overlay> overlay;
        juce::CallOutBox box;
    };

    class AdvancedSettingsOverlayTest : public SettingsPopupTest
    {
    protected:
        ~AdvancedSettingsOverlayTest() override { hosted.reset(); }

        // What the editor does when a gear is clicked: place the card beside
        // the anchor, wrap it in an overlay and host that over the whole editor.
        // The box takes the keyboard focus, so the host is on screen.
        juce::CallOutBox& open (std::unique_ptr<juce::Component> card, juce::Rectangle<int> anchor)
        {
            hostOnDesktop();
            const auto placed = Overlay::placeBeside (*card, anchor, *host);
            hosted = std::make_unique<HostedOverlay> (
                std::make_unique<Overlay> (std::move (card), placed, host->getLocalBounds()), anchor, *host);
            Overlay::coverHost (hosted->box, bareLook, host->getLocalBounds());
            return hosted->box;
        }

        Overlay& overlayOf (juce::CallOutBox& box) { return *dynamic_cast<Overlay*> (box.getChildComponent (0)); }

        BareCallOutLook bareLook;
        std::unique_ptr<HostedOverlay> hosted;
    };

    //==============================================================================
    TEST_F (AdvancedSettingsOverlayTest, TheOverlayTakesTheCardAtItsBoundsAndItsSuggestionPopup)
    {
        auto card = makeCard ("GATE");
        auto* cardPointer = card.get();
        Overlay overlay (std::move (card), { 300, 200, 310, 142 }, { 40, 50, 930, 601 });

        EXPECT_EQ (overlay.getComponentID(), "advanced-settings-overlay");
        EXPECT_EQ (overlay.getBounds(), juce::Rectangle<int> (0, 0, 930, 601)); // the size only
        EXPECT_FALSE (overlay.getWantsKeyboardFocus());
        EXPECT_EQ (overlay.content.get(), cardPointer);
        EXPECT_EQ (cardPointer->getParentComponent(), &overlay);
        EXPECT_TRUE (cardPointer->isVisible());
        EXPECT_EQ (cardPointer->getBounds(), juce::Rectangle<int> (300, 200, 310, 142));
        EXPECT_EQ (cardPointer->rowSuggestionPopup.getParentComponent(), &overlay);
        EXPECT_FALSE (cardPointer->rowSuggestionPopup.isVisible());

        // The Follow card's range rows share their popup the same way.
        auto follow = std::make_unique<FollowSettingsPanel> (parameters(), FollowEffect::delay);
        auto* range = follow->rangePanel.get();
        Overlay followOverlay (std::move (follow), { 100, 100, 360, 294 }, { 0, 0, 930, 601 });
        EXPECT_EQ (range->rowSuggestionPopup.getParentComponent(), &followOverlay);

        // Any other content is simply hosted.
        Overlay plain (std::make_unique<juce::Component>(), { 10, 10, 50, 50 }, { 0, 0, 200, 100 });
        EXPECT_EQ (plain.getNumChildComponents(), 1);
    }

    TEST_F (AdvancedSettingsOverlayTest, TheCardIsHitWithAMarginOfEightPixelsAndTheShownPopupAsItIs)
    {
        auto card = makeCard ("GATE");
        auto& popup = card->rowSuggestionPopup;
        Overlay overlay (std::move (card), { 300, 200, 310, 142 }, { 0, 0, 930, 601 });

        // The card spans x 300..609 and y 200..341.
        struct Case
        {
            juce::Point<int> point;
            bool hit;
        };

        const Case cases[] = {
            { { 450, 270 }, true },  { { 300, 200 }, true },  { { 609, 341 }, true },
            { { 292, 270 }, true },  { { 291, 270 }, false }, // 8 and 9 px to the left
            { { 617, 270 }, true },  { { 618, 270 }, false }, // to the right
            { { 450, 192 }, true },  { { 450, 191 }, false }, // above
            { { 450, 349 }, true },  { { 450, 350 }, false }, // below
            { { 292, 192 }, true },  { { 291, 191 }, false }, // corners of the margin
            { { 10, 10 }, false },   { { 900, 580 }, false },
        };

        for (const auto& c : cases)
            EXPECT_EQ (overlay.hitTest (c.point.x, c.point.y), c.hit) << c.point.toString();

        // The suggestion popup counts only while shown, and only with its own bounds.
        popup.setBounds (700, 400, 68, 102);
        EXPECT_FALSE (overlay.hitTest (710, 410));
        popup.setVisible (true);
        EXPECT_TRUE (overlay.hitTest (710, 410));
        EXPECT_TRUE (overlay.hitTest (767, 501));
        EXPECT_FALSE (overlay.hitTest (768, 410));
        EXPECT_FALSE (overlay.hitTest (695, 410));
    }

    TEST_F (AdvancedSettingsOverlayTest, TheOverlayDrawsTheCardsShadowBodyAndOutline)
    {
        const juce::Colour paper (0xfff4f0e8), shadow (0x14000000), outline (0xbf151615);
        const juce::Rectangle<int> at { 300, 200, 310, 142 };

        const auto paintOf = [&] (std::unique_ptr<juce::Component> card) {
            Overlay overlay (std::move (card), at, { 0, 0, 930, 601 });
            return render (930, 601, juce::Colours::transparentBlack, [&] (juce::Graphics& g) { overlay.paint (g); });
        };

        // R = the card grown by 4.5 px: filled in paper, outlined 1 px, its shadow 2 px lower.
        const auto card = paintOf (makeCard ("GATE"));
        EXPECT_TRUE (pixelNear (card, 450, 270, paper, 1));
        EXPECT_TRUE (pixelNear (card, 297, 270, paper, 1));            // inside R, beside the card
        // R's left edge at x 295.5: the outline covers pixel 295, whose right half the body fills.
        EXPECT_TRUE (pixelNear (card, 295, 270, over (paper.withMultipliedAlpha (0.5f), outline), 3));
        EXPECT_TRUE (pixelNear (card, 450, 347, shadow, 2));           // below R, within the shadow
        EXPECT_TRUE (pixelNear (card, 450, 350, juce::Colours::transparentBlack, 0));
        EXPECT_TRUE (pixelNear (card, 280, 270, juce::Colours::transparentBlack, 0));
        EXPECT_TRUE (pixelNear (card, 10, 10, juce::Colours::transparentBlack, 0));

        // The Follow card paints its own body: only its shadow here.
        const auto follow = paintOf (std::make_unique<FollowSettingsPanel> (parameters(), FollowEffect::gate));
        EXPECT_TRUE (pixelNear (follow, 450, 270, shadow, 2));
        EXPECT_TRUE (pixelNear (follow, 450, 343, shadow, 2));          // the shadow reaches 2 px lower
        EXPECT_TRUE (pixelNear (follow, 450, 345, juce::Colours::transparentBlack, 0));
        EXPECT_TRUE (pixelNear (follow, 297, 270, juce::Colours::transparentBlack, 0));
    }

    TEST_F (AdvancedSettingsOverlayTest, CardsOpenBesideTheirGearAndStayTwelvePixelsInsideTheEditor)
    {
        std::vector<std::unique_ptr<juce::Component>> cards;
        for (const auto* card : gearCards())
            cards.push_back (makeCard (*card));
        cards.push_back (std::make_unique<FollowSettingsPanel> (parameters(), FollowEffect::reverb));
        cards.push_back (std::make_unique<AutoStutterSettingsPanel> (parameters()));

        const juce::Rectangle<int> anchors[] = {
            { 0, 0, 24, 24 },     { 906, 0, 24, 24 },   { 0, 577, 24, 24 }, { 906, 577, 24, 24 },
            { 855, 525, 24, 24 }, { 450, 290, 24, 24 }, { 120, 300, 60, 21 }, { 700, 80, 60, 21 },
        };

        for (auto& card : cards)
        {
            for (const auto& anchor : anchors)
            {
                const auto placed = Overlay::placeBeside (*card, anchor, *host);
                const auto where = ::testing::Message() << card->getComponentID() << " " << card->getWidth()
                                                        << " from " << anchor.toString() << " at " << placed.toString();

                EXPECT_EQ (placed.getWidth(), card->getWidth()) << where;
                EXPECT_EQ (placed.getHeight(), card->getHeight()) << where;
                EXPECT_GE (placed.getX(), 12) << where;
                EXPECT_GE (placed.getY(), 12) << where;
                EXPECT_LE (placed.getRight(), 930 - 12) << where;
                EXPECT_LE (placed.getBottom(), 601 - 12) << where;
                EXPECT_EQ (card->getParentComponent(), nullptr) << where; // the probe is gone
            }
        }

        // FILTER's 510-wide card from its gear in the bottom-right corner.
        auto filter = makeCard ("FILTER");
        const auto placed = Overlay::placeBeside (*filter, { 855, 525, 24, 24 }, *host);
        EXPECT_EQ (placed.getX(), 906 - 510 + 12);
        EXPECT_LE (placed.getBottom(), 601 - 12);

        // Beside its anchor, clear of it, where there is room.
        auto gate = makeCard ("GATE");
        const juce::Rectangle<int> middle { 450, 290, 24, 24 };
        EXPECT_FALSE (Overlay::placeBeside (*gate, middle, *host).intersects (middle));

        // A card larger than the editor less its margins sits at the margins.
        host->setSize (300, 120);
        EXPECT_EQ (Overlay::placeBeside (*filter, { 200, 60, 24, 24 }, *host).getPosition(), juce::Point<int> (12, 12));
    }

    TEST_F (AdvancedSettingsOverlayTest, TheHostingBoxCoversTheWholeEditorWithoutBodyOrBorder)
    {
        auto& box = open (makeCard ("DELAY"), { 700, 400, 24, 24 });
        auto& overlay = overlayOf (box);

        EXPECT_EQ (box.getParentComponent(), host.get());
        EXPECT_EQ (box.getBounds(), host->getLocalBounds());
        EXPECT_EQ (&box.getLookAndFeel(), &bareLook);
        EXPECT_EQ (overlay.getBounds(), host->getLocalBounds());
        EXPECT_TRUE (box.isCurrentlyModal());

        bool self = true, children = false;
        box.getInterceptsMouseClicks (self, children);
        EXPECT_FALSE (self);
        EXPECT_TRUE (children);

        // The overlay's card keeps the place it was given.
        const auto placed = overlay.content->getBounds();
        EXPECT_GE (placed.getX(), 12);
        EXPECT_LE (placed.getRight(), 918);
    }

    TEST_F (AdvancedSettingsOverlayTest, AClickUpToEightPixelsBesideTheCardKeepsItOpenFurtherAwayClosesIt)
    {
        struct Side
        {
            const char* name;
            juce::Point<int> (*at) (juce::Rectangle<int> card, int gap);
        };

        const Side sides[] = {
            { "left", [] (juce::Rectangle<int> c, int gap) { return juce::Point<int> (c.getX() - gap, c.getCentreY()); } },
            { "right", [] (juce::Rectangle<int> c, int gap) { return juce::Point<int> (c.getRight() - 1 + gap, c.getCentreY()); } },
            { "above", [] (juce::Rectangle<int> c, int gap) { return juce::Point<int> (c.getCentreX(), c.getY() - gap); } },
            { "below", [] (juce::Rectangle<int> c, int gap) { return juce::Point<int> (c.getCentreX(), c.getBottom() - 1 + gap); } },
        };

        for (const auto& side : sides)
        {
            auto& box = open (makeCard ("GATE"), { 450, 290, 24, 24 });
            const auto card = overlayOf (box).content->getBounds();

            peerClick (*host, side.at (card, 8));
            ASSERT_TRUE (pumpPosted());
            EXPECT_TRUE (box.isVisible()) << side.name;

            peerClick (*host, side.at (card, 9));
            EXPECT_TRUE (pumpUntil ([&box] { return ! box.isVisible(); })) << side.name;
            EXPECT_FALSE (box.isCurrentlyModal()) << side.name;
            hosted.reset();
        }
    }

    TEST_F (AdvancedSettingsOverlayTest, ClicksOnTheCardOrItsSuggestionsKeepItOpen)
    {
        auto& box = open (makeCard ("FILTER"), { 200, 100, 24, 24 });
        auto& overlay = overlayOf (box);
        auto& card = *dynamic_cast<AdvancedSettingsPanel*> (overlay.content.get());
        auto& popup = card.rowSuggestionPopup;

        peerClick (card.cardCaption, { 5, 5 });
        ASSERT_TRUE (pumpPosted());
        EXPECT_TRUE (box.isVisible());

        auto& slope = *card.rowKnobs[3]; // HP SLOPE
        openPill (slope, popup);
        ASSERT_TRUE (popup.isVisible());
        peerClick (popup.buttons[3], { 5, 5 });
        ASSERT_TRUE (pumpPosted());

        EXPECT_TRUE (box.isVisible());
        EXPECT_FALSE (popup.isVisible());
        EXPECT_FLOAT_EQ (plain ("highPassSlope"), 3.0f);
        EXPECT_EQ (slope.valueLabel.getText(), "24 dB/oct");
    }

    TEST_F (AdvancedSettingsOverlayTest, OnlyALeftClickOnTheBoxItselfCloses)
    {
        auto& box = open (makeCard ("FADE"), { 450, 290, 24, 24 });
        auto& overlay = overlayOf (box);

        // A right click beside the card, and a left click reported from a
        // child rather than from the box, leave it open.
        const Click right { { 20.0f, 20.0f }, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier) };
        overlay.mouseDown (mouseEvent (box, right));
        overlay.mouseDown (mouseEvent (*overlay.content, { { 2.0f, 2.0f } }).withNewPosition (juce::Point<float> (20.0f, 20.0f)));
        ASSERT_TRUE (pumpPosted());
        EXPECT_TRUE (box.isVisible());

        overlay.mouseDown (mouseEvent (box, { { 20.0f, 20.0f } }));
        EXPECT_TRUE (pumpUntil ([&box] { return ! box.isVisible(); }));
    }

    TEST_F (AdvancedSettingsOverlayTest, ClosingWhileAValueIsTypedAndSuggestedLeavesNothingBehind)
    {
        // Deleting the call-out deletes the overlay, the card, its knobs and
        // its popup while the pill editor and the popup are open.
        for (const char* caption : { "GATE", "FILTER" })
        {
            const auto before = valueOf ("gateAttack");
            auto& box = open (makeCard (caption), { 300, 300, 24, 24 });
            auto& card = *dynamic_cast<AdvancedSettingsPanel*> (overlayOf (box).content.get());
            openPill (*card.rowKnobs[0], card.rowSuggestionPopup);
            ASSERT_TRUE (card.rowSuggestionPopup.isVisible());

            hosted.reset();
            ASSERT_TRUE (pumpPosted());
            EXPECT_EQ (host->getNumChildComponents(), 0);
            EXPECT_DOUBLE_EQ (valueOf ("gateAttack"), before);
        }
    }

} // namespace
} // namespace ovrex::test

/*
 * Tests the menu look mostly by painting into images over a backdrop colour and reading single
 * pixels, since an untouched pixel then still shows the backdrop. Fonts, colours and window flags
 * are asked for directly, and the keys added to the render cache show what was painted anew and
 * what was reused. The fixture holds one look and the combo boxes that use it, so cache entries
 * carry over between the steps of a test. Near the end a real popup is opened on the desktop, to
 * show that a combo box reaches the same drawing code.
 */
#include "editor/SettingsChoiceLookAndFeel.h"

#include "look/PropertyKeys.h"
#include "look/Theme.h"
#include "support/GuiEvents.h"
#include "support/LookTestSupport.h"

// The look of the settings popups' choices: the menu card, its rows, the
// tick and the compact fonts.

namespace ovrex
{
namespace
{
    const juce::Colour paper (0xfff4f0e8);
    const juce::Colour ink (0xff171817);
    // The same ink at alpha 0x80, about half, so what shows on screen depends on the colour
    // beneath it.
    const juce::Colour disabledInk (0x80171817);
    const juce::Colour highlight (0xfff3ded0);
    const juce::Colour backdrop (0xff3050a0); // a colour the look never paints

    class SettingsChoiceLookTest : public test::GuiTest
    {
    protected:
        // Detaches the look from the boxes before any member is destroyed. A component does not
        // own its look, so none may still refer to it when the look goes away.
        ~SettingsChoiceLookTest() override
        {
            for (auto& box : boxes)
                box->setLookAndFeel (nullptr);
        }

        // The fixture owns the box. The reference stays valid when further boxes are added,
        // because the vector holds pointers and moving those does not move the boxes. Without
        // followChoice the property is left absent, which is a different case from setting it to
        // false.
        juce::ComboBox& makeBox (bool followChoice)
        {
            auto& box = *boxes.emplace_back (std::make_unique<juce::ComboBox>());
            box.setLookAndFeel (&look);
            box.setBounds (0, 0, 150, 26);
            if (followChoice)
                box.getProperties().set (PropertyKeys::followChoice, true);
            return box;
        }

        // The image is 10 px larger than the menu each way, so painting outside the menu's area
        // would show. The size is raised to at least 1 for the image alone: for -3 x 20 the image
        // is 11 x 30, while the look still receives -3.
        juce::Image renderBackground (int w, int h)
        {
            return test::render (std::max (w, 1) + 10, std::max (h, 1) + 10, backdrop,
                                 [&] (juce::Graphics& g) { look.drawPopupMenuBackground (g, w, h); });
        }

        // One 200 x 24 menu row at the top left of a larger image.
        juce::Image renderItem (const juce::PopupMenu::Item& item, bool highlighted)
        {
            return test::render (220, 40, backdrop, [&] (juce::Graphics& g) {
                look.drawPopupMenuItemWithOptions (g, rowArea, highlighted, item, juce::PopupMenu::Options());
            });
        }

        static juce::PopupMenu::Item item (const juce::String& text, bool enabled, bool ticked)
        {
            juce::PopupMenu::Item i (text);
            // JUCE reserves the id 0 for a menu closed without a choice, so an item needs another
            // one.
            i.itemID = 1;
            i.isEnabled = enabled;
            i.isTicked = ticked;
            return i;
        }

        // Returns the cache keys that appear while draw runs. An empty result means that nothing
        // new was cached, either because nothing was painted that uses the cache or because it was
        // there already.
        template <typename Draw>
        juce::StringArray keysAddedBy (Draw&& draw)
        {
            return test::keysAddedBy (look.renderCache, std::forward<Draw> (draw));
        }

        const juce::Rectangle<int> rowArea { 0, 0, 200, 24 };
        // The row's card is (3, 1, 194, 22); its vertical centre is y 12.
        const juce::Point<int> onTheTick { 11, 14 }; // (r.x + 8, cy + 2), on the tick's first stroke
        // Far enough right that the short texts used here do not reach it, so it shows the bare
        // row.
        const juce::Point<int> rightOfTheText { 180, 12 };

        // Declared before boxes: members are destroyed in reverse order, so the look outlives the
        // boxes that use it.
        SettingsChoiceLookAndFeel look;
        std::vector<std::unique_ptr<juce::ComboBox>> boxes;
    };

    //==============================================================================
    TEST_F (SettingsChoiceLookTest, MenusAreTransparentWithAFaintAccentHighlightAndNoShadow)
    {
        // Fully transparent, so the window adds no rectangle of its own behind the rounded card.
        EXPECT_EQ (look.findColour (juce::PopupMenu::backgroundColourId).getARGB(), 0x00000000u);
        EXPECT_EQ (look.findColour (juce::PopupMenu::highlightedBackgroundColourId).getARGB(), 0xfff3ded0u);
        EXPECT_EQ (SettingsChoiceLookAndFeel::highlightColour().getARGB(), 0xfff3ded0u); // what a highlighted row is filled with
        EXPECT_EQ (look.findColour (juce::PopupMenu::highlightedTextColourId).getARGB(), 0xff171817u);

        // The base palette stays for everything else.
        OvrexLookAndFeel base;
        EXPECT_EQ (look.findColour (juce::ComboBox::backgroundColourId), base.findColour (juce::ComboBox::backgroundColourId));

        // Compares the complete value, so any additional window flag, such as one for a shadow,
        // fails here.
        EXPECT_EQ (look.getMenuWindowFlags(), 0x40000000);
        EXPECT_EQ (look.getPopupMenuBorderSizeWithOptions (juce::PopupMenu::Options()), 4);
    }

    TEST_F (SettingsChoiceLookTest, MenuTextIsRegular14Point4WhateverWasMeasuredBefore)
    {
        // Prepares a scale that must have no effect. Snapped to whole pixels at 1.5, a height of
        // 14.4 would be 21.6, rounded to 22, and 22 / 1.5 = 14.67 instead of the 14.4 expected
        // below.
        auto& box = makeBox (false);
        box.setTransform (juce::AffineTransform::scale (1.5f));
        look.getComboBoxFont (box); // the base would now snap its menu font at scale 1.5

        const auto font = look.getPopupMenuFont();
        EXPECT_FLOAT_EQ (font.getHeight(), 14.4f);
        EXPECT_EQ (font.getTypefaceStyle(), "Regular");
        EXPECT_FLOAT_EQ (font.getExtraKerningFactor(), 0.0f);
    }

    TEST_F (SettingsChoiceLookTest, OnlyAFollowChoiceBoxTakesTheCompactRegular14Font)
    {
        struct Case
        {
            bool followChoice;
            float deviceScale;
            float height;
            float kerning;
        };

        // The height is rounded to whole device pixels and divided by the scale again: 14 x 1.25 =
        // 17.5 becomes 18, and 18 / 1.25 = 14.4; 14 x 1.1 = 15.4 becomes 15, and 15 / 1.1 is about
        // 13.64. The kerning of 0.02 marks the base's font, as the compact one has none.
        const Case cases[] = {
            { true, 1.0f, 14.0f, 0.0f },
            { true, 1.25f, 14.4f, 0.0f },  // 17.5 device pixels become 18
            { true, 1.1f, 15.0f / 1.1f, 0.0f },    // 15.4 become 15
            { false, 1.0f, 16.0f, 0.02f }, // the base's 15.5, half rounded up
        };

        OvrexLookAndFeel base;

        for (const auto& c : cases)
        {
            // A new box for each case, because the property and the transform stay on a box once
            // they are set.
            auto& box = makeBox (c.followChoice);
            box.setTransform (juce::AffineTransform::scale (c.deviceScale));
            const auto font = look.getComboBoxFont (box);
            EXPECT_NEAR (font.getHeight(), c.height, 1.0e-4) << c.followChoice << " " << c.deviceScale;
            EXPECT_EQ (font.getTypefaceStyle(), "Regular");
            EXPECT_FLOAT_EQ (font.getExtraKerningFactor(), c.kerning);

            if (! c.followChoice)
            {
                // Asks the base about the very same box, so both answers are for the same scale.
                EXPECT_FLOAT_EQ (font.getHeight(), base.getComboBoxFont (box).getHeight());
            }
        }

        // Switched off explicitly counts as absent.
        auto& off = makeBox (false);
        off.getProperties().set (PropertyKeys::followChoice, false);
        EXPECT_FLOAT_EQ (look.getComboBoxFont (off).getExtraKerningFactor(), 0.02f);
    }

    TEST_F (SettingsChoiceLookTest, TheMenuIsARoundedPaperCardInAThinDarkOutline)
    {
        const auto image = renderBackground (200, 120);

        EXPECT_TRUE (test::pixelNear (image, 100, 60, paper, 1));
        EXPECT_TRUE (test::pixelNear (image, 10, 60, paper, 1));

        // The 1 px outline is centred on (0.5, 0.5, 199, 119): it covers the
        // outermost pixels, whose other half the card fills.
        const juce::Colour outline (0xbf34312d);
        // What lies under the outline at the edge: half card, half backdrop. For red that is
        // halfway between 48 and 244, so 146; the outline's 52 at alpha 0xbf, about 0.75, then
        // brings it to about 76.
        const auto halfCard = backdrop.interpolatedWith (paper, 0.5f);
        EXPECT_TRUE (test::pixelNear (image, 0, 60, test::over (halfCard, outline), 8));
        EXPECT_TRUE (test::pixelNear (image, 199, 60, test::over (halfCard, outline), 8));
        EXPECT_TRUE (test::pixelNear (image, 100, 119, test::over (halfCard, outline), 8));
        // One pixel further in the outline has ended, which limits its width to 1 px.
        EXPECT_TRUE (test::pixelNear (image, 1, 60, paper, 8));

        // Rounded by 12: the corners show what lies behind the window.
        EXPECT_TRUE (test::pixelNear (image, 0, 0, backdrop, 0));
        // The corner's arc is centred on (12.5, 12.5). The middle of this pixel, (1.5, 1.5), is 11
        // px away in both directions, or 15.6 px in all, well beyond the radius of 12 and the
        // outline's half pixel.
        EXPECT_TRUE (test::pixelNear (image, 1, 1, backdrop, 0));
        EXPECT_TRUE (test::pixelNear (image, 199, 119, backdrop, 0));

        // Nothing outside the menu's own area.
        EXPECT_TRUE (test::pixelNear (image, 205, 60, backdrop, 0));
    }

    TEST_F (SettingsChoiceLookTest, AnEmptyMenuBackgroundPaintsNothing)
    {
        // Each size has at least one side of zero or less, and one is negative, where a test for
        // zero alone would not be enough.
        for (const auto& size : { juce::Point<int> (0, 80), juce::Point<int> (80, 0), juce::Point<int> (-3, 20),
                                  juce::Point<int> (0, 0) })
        {
            const int w = size.x, h = size.y;
            juce::Image image;
            // An empty size must not leave an entry in the cache either, so the keys are checked
            // as well as the pixels.
            const auto added = keysAddedBy ([&] { image = renderBackground (w, h); });
            EXPECT_TRUE (added.isEmpty()) << w << " x " << h;
            EXPECT_TRUE (test::sameImages (image, test::makeImage (image.getWidth(), image.getHeight(), backdrop)))
                << w << " x " << h;
        }
    }

    TEST_F (SettingsChoiceLookTest, TheMenuCardIsCachedPerSize)
    {
        juce::Image first, second;
        // The key is made of width and height. The same size again adds nothing and must look
        // identical when it comes from the cache, while a change of height alone needs an entry of
        // its own.
        EXPECT_EQ (keysAddedBy ([&] { first = renderBackground (180, 96); }), juce::StringArray ("settings-choice:180:96"));
        EXPECT_TRUE (keysAddedBy ([&] { second = renderBackground (180, 96); }).isEmpty());
        EXPECT_TRUE (test::sameImages (first, second));

        EXPECT_EQ (keysAddedBy ([&] { renderBackground (180, 120); }), juce::StringArray ("settings-choice:180:120"));
    }

    TEST_F (SettingsChoiceLookTest, OnlyAnEnabledItemUnderTheMouseGetsTheRoundedTint)
    {
        struct Case
        {
            bool highlighted;
            bool enabled;
            juce::Colour fill;
        };

        // All four combinations, because both conditions must hold: a disabled item under the
        // mouse stays as plain as one that is not under it.
        const Case cases[] = {
            { true, true, highlight },
            { true, false, backdrop },
            { false, true, backdrop },
            { false, false, backdrop },
        };

        for (const auto& c : cases)
        {
            const auto image = renderItem (item ("1/4", c.enabled, false), c.highlighted);
            const auto where = ::testing::Message() << "highlighted " << c.highlighted << ", enabled " << c.enabled;

            // Three places inside the row's card and clear of the text: right of it, near the left
            // edge and near the bottom right. A tint drawn behind the text alone would miss some
            // of them.
            EXPECT_TRUE (test::pixelNear (image, rightOfTheText.x, rightOfTheText.y, c.fill, 1)) << where;
            EXPECT_TRUE (test::pixelNear (image, 4, 12, c.fill, 1)) << where;
            EXPECT_TRUE (test::pixelNear (image, 190, 21, c.fill, 1)) << where;

            // The row is inset by 3 px at the sides and 1 px at top and bottom,
            // and its corners are rounded.
            for (auto p : { juce::Point<int> (2, 12), juce::Point<int> (197, 12), juce::Point<int> (100, 0),
                            juce::Point<int> (100, 23), juce::Point<int> (3, 1), juce::Point<int> (196, 22) })
                EXPECT_TRUE (test::pixelNear (image, p.x, p.y, backdrop, c.fill == highlight ? 200 : 0)) << where << p.toString();

            if (c.fill == highlight)
            {
                // This pixel lies within the card's rectangle, so a square corner would show the
                // tint itself; rounding lets the backdrop through.
                EXPECT_GT (test::channelDistance (image.getPixelAt (3, 1), highlight), 20) << "rounded corner";
            }
        }
    }

    TEST_F (SettingsChoiceLookTest, TheTickIsDrawnInTheItemsInkAndCachedByEnabledState)
    {
        struct Case
        {
            bool enabled;
            bool ticked;
            bool highlighted;
            juce::Colour atTheTick;
            const char* key;
        };

        // The order of the cases matters, since the look and its cache last through the loop. The
        // first enabled tick adds its key and the second finds it there, highlighted or not; the
        // disabled tick needs another key because its ink differs. An empty key means that no
        // entry is expected.
        const Case cases[] = {
            { true, true, false, ink, "follow-choice-tick:1" },
            { true, true, true, ink, "" },                        // cached above: same state, same row
            { false, true, false, test::over (backdrop, disabledInk), "follow-choice-tick:0" },
            { false, true, true, test::over (backdrop, disabledInk), "" }, // no tint under a disabled tick
            { true, false, false, backdrop, "" },
            { true, false, true, highlight, "" },
        };

        for (const auto& c : cases)
        {
            juce::Image image;
            const auto added = keysAddedBy ([&] { image = renderItem (item ("REFRESH", c.enabled, c.ticked), c.highlighted); });
            const auto where = ::testing::Message() << "enabled " << c.enabled << ", ticked " << c.ticked
                                                    << ", highlighted " << c.highlighted;

            // The unticked cases expect the bare backdrop or tint here, so the space for the tick
            // stays empty and the text does not move into it.
            EXPECT_TRUE (test::pixelNear (image, onTheTick.x, onTheTick.y, c.atTheTick, 3)) << where;
            EXPECT_EQ (added, juce::String (c.key).isEmpty() ? juce::StringArray() : juce::StringArray (c.key)) << where;
        }
    }

    TEST_F (SettingsChoiceLookTest, ASeparatorDrawsNothingAtAll)
    {
        // Enabled and ticked on purpose, and highlighted in one of the two passes, so that each
        // reason to paint something is present and must be overruled by the separator flag.
        auto separator = item ({}, true, true);
        separator.isSeparator = true;

        for (bool highlighted : { false, true })
        {
            juce::Image image;
            EXPECT_TRUE (keysAddedBy ([&] { image = renderItem (separator, highlighted); }).isEmpty());
            EXPECT_TRUE (test::sameImages (image, test::makeImage (220, 40, backdrop)));
        }
    }

    TEST_F (SettingsChoiceLookTest, AComboBoxOpensItsMenuInThisLookTickedOnItsChoice)
    {
        juce::Component host;
        host.setBounds (100, 100, 300, 200);
        host.addToDesktop (0);
        host.setVisible (true);

        auto& box = makeBox (true);
        // The host shows the box without owning it; the fixture does. The host is destroyed first,
        // at the end of the test, and the box survives it.
        host.addAndMakeVisible (box);
        box.setBounds (20, 20, 150, 26);
        box.addItem ("STUTTER", 1);
        box.addItem ("REFRESH", 2);
        box.addItem ("BOTH", 3);
        // Gives the menu a disabled first row next to the chosen second one, so the checks below
        // can tell that the first gets neither tint nor tick.
        box.setItemEnabled (1, false);
        box.setSelectedId (2, juce::dontSendNotification);

        // Finds the popup among the desktop's windows as the visible one, other than the host,
        // that uses the fixture's look. Finding it at all therefore shows that the menu took over
        // the box's look.
        const auto menuWindow = [&]() -> juce::Component* {
            auto& desktop = juce::Desktop::getInstance();
            for (int i = 0; i < desktop.getNumComponents(); ++i)
                if (auto* c = desktop.getComponent (i); c != &host && c->isVisible() && &c->getLookAndFeel() == &look)
                    return c;
            return nullptr;
        };

        box.showPopup();
        // The popup opens asynchronously, so messages have to be processed before there is a
        // window. The ASSERT keeps the lines below from using a null menu.
        ASSERT_TRUE (test::pumpUntil ([&] { return menuWindow() != nullptr; }));
        auto* menu = menuWindow();

        // No shadow; semi-transparent where the display can show it (a
        // plain X server cannot, and the framework then leaves the flag out).
        const auto flags = menu->getPeer()->getStyleFlags();
        EXPECT_EQ (flags & juce::ComponentPeer::windowHasDropShadow, 0);
        EXPECT_EQ ((flags & juce::ComponentPeer::windowIsSemiTransparent) != 0,
                   juce::Desktop::canUseSemiTransparentWindows());

        // Three rows of the label's height inside a 4 px border; the chosen
        // row is ticked and, being the one the menu starts on, highlighted.
        const int rowHeight = (menu->getHeight() - 8) / 3;
        // Taken at scale 1, so image pixels match the component's coordinates whatever the
        // display's scale.
        const auto image = menu->createComponentSnapshot (menu->getLocalBounds(), true, 1.0f);
        // Gives the vertical centre of a row counted from 0. For a menu 80 px high the rows would
        // be (80 - 8) / 3 = 24 px, with centres at 16, 40 and 64.
        const auto rowY = [&] (int row) { return 4 + row * rowHeight + rowHeight / 2; };
        // The menu's border, the inset of the row's card and the tick's offset within it: 15,
        // which is the 11 of onTheTick moved by the border of 4.
        const int tickX = 4 + 3 + 8;

        // Near the right edge, clear of the texts, as with rightOfTheText: the chosen row has the
        // tint, its neighbours show the card.
        EXPECT_TRUE (test::pixelNear (image, menu->getWidth() - 15, rowY (1), highlight, 1));
        EXPECT_TRUE (test::pixelNear (image, menu->getWidth() - 15, rowY (2), paper, 1));
        EXPECT_TRUE (test::pixelNear (image, menu->getWidth() - 15, rowY (0), paper, 1));
        EXPECT_GT (test::channelDistance (image.getPixelAt (tickX, rowY (1) + 2), highlight), 60); // the tick
        EXPECT_TRUE (test::pixelNear (image, tickX, rowY (2) + 2, paper, 1));                       // no tick
        EXPECT_TRUE (test::pixelNear (image, tickX, rowY (0) + 2, paper, 1));

        // A rounded card: the window's corners show what lies behind it, or
        // the white that the framework fills a window with that cannot be
        // see-through.
        const auto behind = juce::Desktop::canUseSemiTransparentWindows() ? juce::Colours::transparentBlack
                                                                          : juce::Colours::white;
        EXPECT_TRUE (test::pixelNear (image, 0, 0, behind, 0));
        EXPECT_TRUE (test::pixelNear (image, menu->getWidth() - 1, menu->getHeight() - 1, behind, 0));

        // The window has to be gone before the test returns, because it still uses the look, which
        // is destroyed with the fixture. Closing takes messages too, hence the second wait.
        juce::PopupMenu::dismissAllActiveMenus();
        EXPECT_TRUE (test::pumpUntil ([&] { return menuWindow() == nullptr; })) << "the menu did not close";
    }

    TEST_F (SettingsChoiceLookTest, OneSharedInstanceServesEveryPopup)
    {
        auto& shared = settingsChoiceLookAndFeel();
        // Two calls must give the same object, so its address is compared. This is the
        // application's instance and not the fixture's own look.
        EXPECT_EQ (&shared, &settingsChoiceLookAndFeel());
        EXPECT_EQ (shared.getMenuWindowFlags(), 0x40000000);
        // The cast gives null if the object is not an OvrexLookAndFeel, so this checks the type it
        // really has.
        EXPECT_NE (dynamic_cast<OvrexLookAndFeel*> (&shared), nullptr);
    }

} // namespace
} // namespace ovrex

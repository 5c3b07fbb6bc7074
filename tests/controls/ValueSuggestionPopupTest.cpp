/*
 * Checks a popup that offers suggested values as a grid of buttons beside an anchor component: its
 * size, texts, placement, pick callback and background. The fixture puts the anchor and the popup
 * into one 400 x 300 parent; the tests open the popup with showFor, directly or through
 * showBeside, and then read its bounds, buttons and onPick. The expected rectangles are exact
 * pixels, so a change to the grid's spacing shows in several tests at once.
 */
#include "controls/ValueSuggestionPopup.h"
#include "look/PropertyKeys.h"
#include "support/GuiEvents.h"
#include "support/LookTestSupport.h"

namespace ovrex
{
namespace
{

using Rect = juce::Rectangle<int>;

class ValueSuggestionPopupTest : public test::GuiTest
{
protected:
    ValueSuggestionPopupTest()
    {
        parent.setSize (400, 300);
        // addChildComponent leaves the popup hidden, so a test that finds it visible knows that
        // showFor did it.
        parent.addChildComponent (popup);
        parent.addAndMakeVisible (anchor);
    }

    // Button i gets the value i + 1. The default empty extra area keeps nothing clear besides the
    // anchor.
    void showBeside (Rect anchorBounds, int count, const juce::String& suffix = {}, Rect extra = {})
    {
        anchor.setBounds (anchorBounds);
        std::vector<double> values;
        for (int i = 0; i < count; ++i)
            values.push_back (i + 1);
        popup.showFor (anchor, values, suffix, [] (double) {}, {}, extra);
    }

    juce::Component parent;
    juce::Component anchor;
    ValueSuggestionPopup popup;
};

TEST_F (ValueSuggestionPopupTest, ButtonsFillColumnsOfFiveAndTheUnitChoosesTheColumnWidth)
{
    struct Case
    {
        int count;
        const char* suffix;
        int w, h;
        Rect last;
    };

    // A column takes 58 pixels, or 72 with a millisecond suffix in either letter case, a row takes
    // 23, and 10 are added in all. Six values need two columns: 2 x 58 + 10 = 126 wide, 5 x 23 +
    // 10 = 125 high, with the sixth button at x = 5 + 58 = 63.
    const Case cases[] = {
        { 6, "", 126, 125, { 63, 5, 56, 21 } },     { 4, "/4", 68, 102, { 5, 74, 56, 21 } },
        { 20, " ms", 298, 125, { 221, 97, 70, 21 } }, { 3, " MS", 82, 79, { 5, 51, 70, 21 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.count);
        showBeside ({ 10, 10, 20, 20 }, c.count, c.suffix);
        ASSERT_TRUE (popup.isVisible());
        EXPECT_EQ (popup.getWidth(), c.w);
        EXPECT_EQ (popup.getHeight(), c.h);
        EXPECT_EQ (popup.buttons[static_cast<size_t> (c.count - 1)].getBounds(), c.last);

        // The counts run 6, 4, 20, 3 on the same popup, so a shorter list must also hide the
        // buttons that a longer one left showing.
        for (int i = 0; i < ValueSuggestionPopup::maxValues; ++i)
            EXPECT_EQ (popup.buttons[static_cast<size_t> (i)].isVisible(), i < c.count) << i;
    }

    EXPECT_TRUE (static_cast<bool> (popup.buttons[0].getProperties()[PropertyKeys::noButtonShadow]));
    EXPECT_FALSE (popup.buttons[0].getWantsKeyboardFocus());
}

TEST_F (ValueSuggestionPopupTest, ValuesAreShownAsWholeNumbersOrOneDecimalAndLabelsTakePrecedence)
{
    anchor.setBounds (10, 10, 20, 20);
    // The two tiny values must print as a plain 0 without a minus sign, and 3.0000000001 counts as
    // whole.
    popup.showFor (anchor, { 1e-8, -1e-8, 3.0000000001, 7.5, 250, 0.5 }, " ms", nullptr);
    const char* expected[] { "0 ms", "0 ms", "3 ms", "7.5 ms", "250 ms", "0.5 ms" };

    for (size_t i = 0; i < std::size (expected); ++i)
        EXPECT_EQ (popup.buttons[i].getButtonText(), expected[i]);

    // Two labels for three values: the third button falls back to its number.
    popup.showFor (anchor, { 0, 1, 2 }, "", nullptr, { "6 dB/oct", "12 dB/oct" });
    EXPECT_EQ (popup.buttons[0].getButtonText(), "6 dB/oct");
    EXPECT_EQ (popup.buttons[1].getButtonText(), "12 dB/oct");
    EXPECT_EQ (popup.buttons[2].getButtonText(), "2");
    EXPECT_EQ (popup.labels.size(), 2u);

    // More than 20 values: the rest are left out.
    std::vector<double> many (25, 1.0);
    popup.showFor (anchor, many, "", nullptr);
    EXPECT_EQ (popup.valueCount, 20);
}

TEST_F (ValueSuggestionPopupTest, ThePopupTakesTheNearestSideWithRoomInItsParent)
{
    struct Case
    {
        const char* name;
        Rect anchor;
        Rect extra;
        std::optional<Rect> expected;
    };

    // Four values make the popup 68 x 102, and it stays 5 pixels off the area it keeps clear. In
    // the first case only 400 - 380 = 20 pixels are free on the right, so x = 340 - 5 - 68 = 267,
    // and y = 150 - 51 = 99 centres it on the anchor. In the tie both sides have 180 pixels.
    const Case cases[] = {
        { "near the right edge it opens on the left", { 340, 140, 40, 20 }, {}, Rect { 267, 99, 68, 102 } },
        { "a tie keeps the right side", { 180, 140, 40, 20 }, {}, Rect { 225, 99, 68, 102 } },
        { "no room anywhere hides it", { 0, 0, 400, 300 }, {}, std::nullopt },
        { "an extra area is kept clear", { 100, 140, 40, 20 }, { 100, 100, 250, 100 }, Rect { 27, 99, 68, 102 } },
        { "below the extra area, centred on the anchor", { 20, 20, 40, 20 }, { 20, 20, 360, 60 }, Rect { 6, 85, 68, 102 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Only the visibility is reset. onPick still holds the previous case's callback, so the
        // case without room also shows that showFor clears it.
        popup.setVisible (false);
        anchor.setBounds (c.anchor);
        popup.showFor (anchor, { 1, 2, 3, 4 }, "/4", [] (double) {}, {}, c.extra);

        if (c.expected.has_value())
        {
            EXPECT_TRUE (popup.isVisible());
            EXPECT_EQ (popup.getBounds(), *c.expected);
            EXPECT_TRUE (popup.onPick != nullptr);
        }
        else
        {
            EXPECT_FALSE (popup.isVisible());
            EXPECT_TRUE (popup.onPick == nullptr);
        }
    }
}

TEST_F (ValueSuggestionPopupTest, AnAnchorElsewhereInTheTreeIsPlacedInTheParentsCoordinates)
{
    juce::Component holder;
    parent.addAndMakeVisible (holder);
    holder.setBounds (300, 100, 100, 100);
    juce::Component nested;
    holder.addAndMakeVisible (nested);
    nested.setBounds (40, 40, 40, 20); // (340, 140) in the parent

    // The same place as the first anchor of the placement test, hence the same bounds. Without the
    // conversion, x = 40 would put the popup on the right, at 85.
    popup.showFor (nested, { 1, 2, 3, 4 }, "/4", nullptr);
    EXPECT_EQ (popup.getBounds(), Rect (267, 99, 68, 102));
}

TEST_F (ValueSuggestionPopupTest, APickHidesThePopupBeforeItsCallbackWhichMayOpenItAgain)
{
    parent.addToDesktop (0);
    anchor.setBounds (180, 140, 40, 20);

    std::vector<double> picked;
    bool visibleDuringCallback = true;
    // A named std::function, because the lambda passes itself on. Were the popup hidden after the
    // callback instead of before it, the list opened here would be closed again.
    std::function<void (double)> reopen = [&] (double v) {
        picked.push_back (v);
        visibleDuringCallback = popup.isVisible();
        popup.showFor (anchor, { 10, 20 }, "%", reopen);
    };

    popup.showFor (anchor, { 1, 2, 3 }, "", reopen);
    test::click (popup.buttons[2], { 5.0f, 5.0f });

    ASSERT_EQ (picked.size(), 1u);
    EXPECT_EQ (picked[0], 3.0);
    EXPECT_FALSE (visibleDuringCallback);
    EXPECT_TRUE (popup.isVisible());
    EXPECT_EQ (popup.buttons[1].getButtonText(), "20%");

    // A button without a value does nothing.
    test::click (popup.buttons[5], { 5.0f, 5.0f });
    // The reopened list has two values, so index 5 lies beyond it.
    EXPECT_EQ (picked.size(), 1u);

    popup.hide();
    EXPECT_TRUE (popup.onPick == nullptr);
    EXPECT_TRUE (popup.labels.empty());
    parent.removeFromDesktop();
}

TEST_F (ValueSuggestionPopupTest, NoValuesOrNoParentHideThePopup)
{
    anchor.setBounds (10, 10, 20, 20);
    popup.showFor (anchor, {}, "", [] (double) {});
    EXPECT_FALSE (popup.isVisible());
    EXPECT_TRUE (popup.onPick == nullptr);

    ValueSuggestionPopup orphan;
    orphan.showFor (anchor, { 1 }, "", [] (double) {});
    EXPECT_FALSE (orphan.isVisible());
}

TEST_F (ValueSuggestionPopupTest, TheBackgroundIsARoundedGradientWithADarkOutlineDrawnOnce)
{
    showBeside ({ 10, 10, 20, 20 }, 4, "/4");
    // 68 x 102 is the popup's own size for four such values, so the image holds all of it.
    const auto image = test::render (68, 102, juce::Colours::white, [this] (juce::Graphics& g) { popup.paint (g); });

    EXPECT_TRUE (test::pixelNear (image, 34, 3, juce::Colour (0xFFF7F4EE), 3));
    EXPECT_TRUE (test::pixelNear (image, 34, 98, juce::Colour (0xFFEEE9E1), 3));
    EXPECT_TRUE (test::pixelNear (image, 34, 0, juce::Colour (0xFF151615), 40));
    EXPECT_TRUE (test::pixelNear (image, 0, 0, juce::Colours::white, 3)); // the rounded corner
    EXPECT_EQ (popup.renderCache.getKeys(), juce::StringArray { "suggestions" });
}

} // namespace
} // namespace ovrex

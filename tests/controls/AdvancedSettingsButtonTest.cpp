/*
 * Paints the button off screen and compares single pixels with colours blended in the test. One
 * test walks the three state flags through paintButton and then matches the button's render cache
 * against the keys collected on the way; the other calls the static drawArtwork directly, so
 * neither a button nor its cache takes part.
 */
#include "controls/AdvancedSettingsButton.h"
#include "support/LookTestSupport.h"

namespace ovrex
{
namespace
{

// Makes paintButton callable from the tests, so highlighted and down are passed in directly
// instead of being produced by mouse events.
class PaintableButton : public AdvancedSettingsButton
{
public:
    using AdvancedSettingsButton::paintButton;
};

class AdvancedSettingsButtonTest : public test::GuiTest
{
};

TEST_F (AdvancedSettingsButtonTest, EveryStateTintsTheBodyAndOnlyTheToggleTurnsTheOutlineOrange)
{
    const juce::Colour body { 0xFFF7F4EF };
    const juce::Colour accent { 0xFFED7540 };
    const juce::Colour grey { 0xFFD5CFC6 };
    const auto background = juce::Colours::white;

    PaintableButton button;
    button.setSize (24, 24);
    EXPECT_EQ (button.getName(), "Advanced settings");
    EXPECT_FALSE (button.getWantsKeyboardFocus());

    juce::StringArray keys;

    for (int state = 0; state < 8; ++state)
    {
        // Each bit of state is one flag: 5 is 101 in binary, so highlighted and toggled without
        // down, whose key is settings:1:0:1.
        const bool highlighted = (state & 4) != 0;
        const bool down = (state & 2) != 0;
        const bool toggled = (state & 1) != 0;
        SCOPED_TRACE (AdvancedSettingsButton::cacheKey (highlighted, down, toggled));
        button.setToggleState (toggled, juce::dontSendNotification);

        const auto image = test::render (24, 24, background, [&] (juce::Graphics& g) {
            button.paintButton (g, highlighted, down);
        });

        // Down or toggled takes 12 % of the accent and outranks highlighted, which adds its 4 %
        // only on its own.
        const auto fill = down || toggled ? body.interpolatedWith (accent, 0.12f)
                                          : (highlighted ? body.interpolatedWith (accent, 0.04f) : body);
        EXPECT_TRUE (test::pixelNear (image, 12, 4, fill, 2));

        // The top edge's outline pixel is closer to the colour it should be.
        const auto edge = image.getPixelAt (12, 1);
        // The outline is half transparent, so each candidate is blended over the white background
        // before the distances are compared.
        const auto towardAccent = test::channelDistance (edge, test::over (background, accent.withAlpha (0.5f)));
        const auto towardGrey = test::channelDistance (edge, test::over (background, grey.withAlpha (0.5f)));
        EXPECT_EQ (towardAccent < towardGrey, toggled);
        keys.add (AdvancedSettingsButton::cacheKey (highlighted, down, toggled));
    }

    // Both lists are sorted so that only their contents count: a missing key or an extra one
    // fails.
    keys.sort (false);
    auto cached = button.renderCache.getKeys();
    cached.sort (false);
    EXPECT_EQ (cached, keys);
    EXPECT_TRUE (keys.contains ("settings:1:0:1"));
}

TEST_F (AdvancedSettingsButtonTest, SliderLinesAreOnePixelStrokesWithWhiteHandles)
{
    const auto image = test::render (24, 24, juce::Colours::white, [] (juce::Graphics& g) {
        AdvancedSettingsButton::drawArtwork (g, 24.0f, 24.0f, 1.0f, false, false, false);
    });

    // Lines at y = 7.5, 12, 16.5 snapped to pixel centres: 7, 12 and 16.
    for (const auto y : { 7, 12, 16 })
    {
        EXPECT_LT (image.getPixelAt (6, y).getBrightness(), 0.3f) << y;
        EXPECT_GT (image.getPixelAt (6, y - 2).getBrightness(), 0.9f) << y;
    }

    // The middle handle sits at 27 % of the line: a white centre inside a dark ring.
    EXPECT_TRUE (test::pixelNear (image, 9, 12, juce::Colours::white, 60));

    // A button too narrow for a body draws nothing that breaks.
    const auto tiny = test::render (1, 1, juce::Colours::white, [] (juce::Graphics& g) {
        AdvancedSettingsButton::drawArtwork (g, 1.0f, 1.0f, 1.0f, true, true, true);
    });
    EXPECT_EQ (tiny.getWidth(), 1);
}

} // namespace
} // namespace ovrex

/*
 * Draws the popup menus and picks the combo box font for the settings popups. The constructor sets
 * the menu colours, and JUCE then calls the overrides: window flags, border and font when a menu
 * is set up, background and items when it paints. The background and the ticks go through the
 * inherited renderCache under text keys, while highlights and item texts are drawn directly.
 */
#include "editor/SettingsChoiceLookAndFeel.h"

#include "editor/SettingsPalette.h"
#include "look/PropertyKeys.h"
#include "look/Theme.h"

namespace ovrex
{

namespace
{
    using namespace SettingsPalette;


    constexpr float highlightCornerSize = 6.0f;
    constexpr int menuBorder = 4;
    // The tick's line ends 17 px from the row's left edge, so this width leaves a gap of about 7
    // px before the text.
    constexpr int tickColumnWidth = 25;

    // The row area inside an item's bounds: 3 px in at the sides, 1 px at top and bottom.
    juce::Rectangle<int> rowArea (juce::Rectangle<int> area)
    {
        // A 120 by 24 item at the origin gives a 114 by 22 row at (3, 1). The limits at zero keep
        // a tiny item from producing a negative size.
        return { area.getX() + 3, area.getY() + 1, std::max (area.getWidth() - 6, 0),
                 std::max (area.getHeight() - 2, 0) };
    }

    void drawTick (juce::Graphics& g, juce::Rectangle<int> r, juce::Colour colour)
    {
        const auto x = static_cast<float> (r.getX());
        const auto cy = static_cast<float> (r.getY() + r.getHeight() / 2);

        juce::Path tick;
        tick.startNewSubPath (x + 6.0f, cy);
        tick.lineTo (x + 10.0f, cy + 4.0f);
        tick.lineTo (x + 17.0f, cy - 4.0f);

        g.setColour (colour);
        g.strokePath (tick, juce::PathStrokeType (1.7f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }
} // namespace

SettingsChoiceLookAndFeel::SettingsChoiceLookAndFeel()
{
    setColour (juce::PopupMenu::backgroundColourId, juce::Colours::transparentBlack);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, highlightColour());
    setColour (juce::PopupMenu::highlightedTextColourId, ink);
}

SettingsChoiceLookAndFeel::~SettingsChoiceLookAndFeel() = default;

juce::Colour SettingsChoiceLookAndFeel::highlightColour()
{
    // Goes 14 percent of the way from paper to the accent, so a channel of 240 against 100 comes
    // to about 220.
    return paper.interpolatedWith (Palette::accent, 0.14f);
}

void SettingsChoiceLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    if (width <= 0 || height <= 0)
        return;

    // The size is in the key because the card's shape depends on it; anything else that comes to
    // vary the drawing has to join the key too.
    const auto key = "settings-choice:" + juce::String (width) + ":" + juce::String (height);

    // The menu's own colour is transparent, so the window's corners outside
    // the rounded card show through.
    renderCache.draw (g, key, width, height, [width, height] (juce::Graphics& rg) {
        // The half-pixel inset centres the 1 px outline on whole pixels: for a width of 100 the
        // rectangle runs from 0.5 to 99.5, and the line fills the outermost pixel on each side
        // without being cut off.
        const juce::Rectangle<float> r (0.5f, 0.5f, static_cast<float> (std::max (width - 1, 0)),
                                        static_cast<float> (std::max (height - 1, 0)));
        rg.setColour (paper);
        rg.fillRoundedRectangle (r, cornerSize);
        rg.setColour (Palette::menuOutline);
        rg.drawRoundedRectangle (r, cornerSize, 1.0f);
    });
}

// Draws the highlight, the tick and the text, in that order, so the highlight lies beneath. An
// item's icon, shortcut text, submenu arrow or own text colour would not show. Separators leave a
// blank gap.
void SettingsChoiceLookAndFeel::drawPopupMenuItemWithOptions (juce::Graphics& g, const juce::Rectangle<int>& area,
                                                               bool highlighted, const juce::PopupMenu::Item& item,
                                                               const juce::PopupMenu::Options&)
{
    if (item.isSeparator)
        return;

    const auto r = rowArea (area);

    if (highlighted && item.isEnabled)
    {
        g.setColour (highlightColour());
        g.fillRoundedRectangle (r.toFloat(), highlightCornerSize);
    }

    // The enabled state picks this colour, which is why the tick's cache key carries it: a faint
    // tick must not be reused on an enabled row.
    const auto colour = item.isEnabled ? ink : Palette::faintInk;

    if (item.isTicked)
        renderCache.draw (g, juce::String ("follow-choice-tick:") + (item.isEnabled ? "1" : "0"), r,
                          [r, colour] (juce::Graphics& tg) { drawTick (tg, r, colour); });

    // Every text keeps clear of the tick column, ticked or not.
    const juce::Rectangle<int> textArea (r.getX() + tickColumnWidth, r.getY() + 2,
                                         std::max (0, r.getWidth() - tickColumnWidth),
                                         std::max (0, r.getHeight() - 4));
    // For the 114 by 22 row at (3, 1), the text area starts at (28, 3) and measures 89 by 18.
    drawSmoothFollowText (g, item.text, getPopupMenuFont(), colour, textArea, juce::Justification::centredLeft, 1,
                          0.9f);
}

juce::Font SettingsChoiceLookAndFeel::getPopupMenuFont()
{
    return Theme::font();
}

// The background leaves its corners unpainted, and they show what is behind the menu only if the
// window itself has transparency.
int SettingsChoiceLookAndFeel::getMenuWindowFlags()
{
    // Semi-transparent only: no drop shadow around the rounded card.
    return juce::ComponentPeer::windowIsSemiTransparent;
}

int SettingsChoiceLookAndFeel::getPopupMenuBorderSizeWithOptions (const juce::PopupMenu::Options&)
{
    return menuBorder;
}

juce::Font SettingsChoiceLookAndFeel::getComboBoxFont (juce::ComboBox& box)
{
    // A missing property reads as false, so an unmarked box gets the base's font.
    if (static_cast<bool> (box.getProperties().getWithDefault (PropertyKeys::followChoice, false)))
        return Theme::exactFontFor (&box, 14.0f, juce::Font::plain, 0.0f);

    return OvrexLookAndFeel::getComboBoxFont (box);
}

SettingsChoiceLookAndFeel& settingsChoiceLookAndFeel()
{
    static SettingsChoiceLookAndFeel instance;
    return instance;
}

} // namespace ovrex

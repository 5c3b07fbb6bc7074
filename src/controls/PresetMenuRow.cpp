/*
 * Draws one preset as a card with its name, a star and, for user presets, a bin, and turns clicks
 * on them into calls of three handlers. The zone functions place the star and the bin for both
 * painting and hit testing, so what is drawn is what reacts. Mouse moves record the zone under the
 * pointer, which paint reads for its highlights. A click on the card closes the surrounding box or
 * menu and then selects, while the star and the bin leave it open. Handlers run later from the
 * message loop and receive only the row's key.
 */
#include "controls/PresetMenuRow.h"

#include "controls/OwnedCallOut.h"
#include "controls/WhileAlive.h"
#include "look/FittedText.h"
#include "look/Palette.h"
#include "look/Theme.h"

namespace ovrex
{
namespace
{

constexpr int zoneWidth = 38;
constexpr int zoneHeight = 34;
// 38 px for the bin's box plus a gap of 8.
constexpr int trashStripWidth = 46; // the bin's box and the gap before the star
constexpr int minimumIdealWidth = 300;

const juce::Colour selectedOutline { 0x7a6f6a64 };
const juce::Colour cardOutline { 0x8fd5cfc6 };
const juce::Colour boxOutline { 0xb8d5cfc6 };
const juce::Colour boxOutlineOnHover { 0xb2ed7540 };
const juce::Colour iconInk { 0xf5171817 };

juce::String flag (bool on)
{
    return on ? "1" : "0";
}

juce::PathStrokeType iconStroke()
{
    return { 1.45f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded };
}

// The rounded box behind the star and the bin.
void drawZoneFrame (juce::Graphics& g, juce::Rectangle<int> zone, bool tinted, juce::Colour outline)
{
    // Inset by 0.75 px on each side (38 - 1.5 = 36.5, 34 - 1.5 = 32.5), so the 1 px outline, half
    // of which falls outside the frame, stays within the zone.
    const juce::Rectangle<float> frame (static_cast<float> (zone.getX()) + 0.75f,
                                        static_cast<float> (zone.getY()) + 0.75f, 36.5f, 32.5f);
    g.setColour (tinted ? Palette::paper.interpolatedWith (Palette::accent, 0.06f) : Palette::paper);
    g.fillRoundedRectangle (frame, 7.0f);
    g.setColour (outline);
    g.drawRoundedRectangle (frame, 7.0f, 1.0f);
}

// Half of zoneWidth and zoneHeight, so the three must change together.
juce::Point<float> zoneCentre (juce::Rectangle<int> zone)
{
    return { static_cast<float> (zone.getX()) + 19.0f, static_cast<float> (zone.getY()) + 17.0f };
}

// Open lines around c, reaching 6.5 px sideways and 7 px up and down; meant to be stroked, not
// filled.
juce::Path binIcon (juce::Point<float> c)
{
    juce::Path p;
    const auto at = [c] (float x, float y) { return c + juce::Point<float> (x, y); };

    p.startNewSubPath (at (-6.5f, -4.5f)); // lid
    p.lineTo (at (6.5f, -4.5f));

    p.startNewSubPath (at (-2.5f, -4.5f)); // handle
    p.lineTo (at (-2.5f, -7.0f));
    p.lineTo (at (2.5f, -7.0f));
    p.lineTo (at (2.5f, -4.5f));

    p.startNewSubPath (at (-5.0f, -2.0f)); // body
    p.lineTo (at (-4.4f, 5.8f));
    p.quadraticTo (at (-4.3f, 7.0f), at (-3.2f, 7.0f));
    p.lineTo (at (3.2f, 7.0f));
    p.quadraticTo (at (4.3f, 7.0f), at (4.4f, 5.8f));
    p.lineTo (at (5.0f, -2.0f));

    for (const auto x : { -1.8f, 1.8f }) // slats
    {
        p.startNewSubPath (at (x, -1.0f));
        p.lineTo (at (x, 4.5f));
    }

    return p;
}

} // namespace

// The false passed to CustomComponent stops the popup menu from triggering the item by itself on a
// click; mouseUp decides what a click does and whether the menu closes.
PresetMenuRow::PresetMenuRow (const FavouritePresetComboBox::MenuEntry& entry, int width, KeyHandler selectHandler,
                              KeyHandler favouriteHandler, KeyHandler deleteHandler)
    : juce::PopupMenu::CustomComponent (false),
      key (entry.key),
      name (entry.name),
      favourite (entry.favourite),
      isUser (entry.isUser),
      selected (entry.selected),
      favouritable (entry.favouritable),
      renderCache (1024 * 1024, juce::Graphics::mediumResamplingQuality),
      idealWidth (width),
      onSelectEntry (std::move (selectHandler)),
      onToggleFavourite (std::move (favouriteHandler)),
      onDeleteUserPreset (std::move (deleteHandler))
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setOpaque (false);

    // What the row shows, for accessibility and the layout dumps.
    setComponentID (key);
    setTitle (name);
}

PresetMenuRow::~PresetMenuRow() = default;

// The box sits at the right end of the card's inner area, centred in height. For a row of 300 by
// 42 the area is x 17 to 283, y 4 to 38, and the box starts at x 245, y 4. It keeps its full size
// even where the area is smaller.
juce::Rectangle<int> PresetMenuRow::trashZoneFor (int width, int height)
{
    const juce::Rectangle<int> area (17, 4, juce::jmax (width - 34, 0), juce::jmax (height - 8, 0));
    return area.withLeft (juce::jmax (area.getX(), area.getRight() - zoneWidth)).withSizeKeepingCentre (zoneWidth, zoneHeight);
}

// On a user row the bin's strip is cut off first: at width 300 the star spans x 199 to 237, 8 px
// before the bin at 245. On other rows the star takes the bin's place.
juce::Rectangle<int> PresetMenuRow::starZoneFor (int width, int height, bool userRow)
{
    juce::Rectangle<int> area (17, 4, juce::jmax (width - 34, 0), juce::jmax (height - 8, 0));

    if (userRow)
        area.removeFromRight (trashStripWidth);

    return area.withLeft (juce::jmax (area.getX(), area.getRight() - zoneWidth)).withSizeKeepingCentre (zoneWidth, zoneHeight);
}

PresetMenuRow::HoverZone PresetMenuRow::zoneAt (juce::Point<int> position) const
{
    // Tested before the star, so the bin wins where a very narrow row makes the two boxes overlap.
    if (isUser && trashZoneFor (getWidth(), getHeight()).contains (position))
        return HoverZone::trash;

    if (starZoneFor (getWidth(), getHeight(), isUser).contains (position))
        return HoverZone::star;

    return HoverZone::none;
}

void PresetMenuRow::mouseMove (const juce::MouseEvent& e)
{
    const auto zone = zoneAt (e.getPosition());

    if (zone != hoverZone)
    {
        hoverZone = zone;
        repaint();
    }
}

void PresetMenuRow::mouseEnter (const juce::MouseEvent& e)
{
    mouseMove (e);
    // The card's own tint depends on the pointer being over the row, and mouseMove repaints only
    // when the zone changes, which it does not when the pointer enters outside both boxes.
    repaint();
}

void PresetMenuRow::mouseExit (const juce::MouseEvent&)
{
    hoverZone = HoverZone::none;
    repaint();
}

void PresetMenuRow::mouseUp (const juce::MouseEvent& e)
{
    if (e.mouseWasDraggedSinceMouseDown())
        return;

    switch (zoneAt (e.getPosition()))
    {
        case HoverZone::trash:
            invokeWithoutDismiss (onDeleteUserPreset);
            break;

        case HoverZone::star:
            // A click on the star of a row that cannot be a favourite does nothing; it does not
            // fall through to selecting the preset.
            if (favouritable)
            {
                // Flips the row's own copy at once, so the star changes before the handler has
                // run. The handler is not told the new state.
                favourite = ! favourite;
                repaint();
                invokeWithoutDismiss (onToggleFavourite);
            }
            break;

        case HoverZone::none:
            invokeAndDismiss (onSelectEntry);
            break;
    }
}

void PresetMenuRow::invokeWithoutDismiss (const KeyHandler& handler)
{
    // Captures copies of the handler and the key, not the row, because the row may be gone by the
    // time the message runs, and the handler may itself cause its removal.
    juce::MessageManager::callAsync ([handler, rowKey = key]
    {
        if (handler != nullptr)
            handler (rowKey);
    });
}

void PresetMenuRow::invokeAndDismiss (const KeyHandler& handler)
{
    // A row in a browser box closes that box, if it is still there; one in a
    // popup menu closes the menus.
    std::function<void()> dismiss = [] { juce::PopupMenu::dismissAllActiveMenus(); };

    // The parent is looked up now, while the row is still inside its box; the queued call below
    // can no longer rely on the row.
    if (auto* box = findParentComponentOfClass<juce::CallOutBox>())
        dismiss = whileAlive (*box, [] (juce::CallOutBox& b)
                              { b.postCommandMessage (OwnedCallOut::dismissCommandId); });

    // Closing comes before the handler. For a box it only posts a command, so the handler starts
    // before the box receives it.
    juce::MessageManager::callAsync ([handler, rowKey = key, dismiss]
    {
        dismiss();

        if (handler != nullptr)
            handler (rowKey);
    });
}

void PresetMenuRow::getIdealSize (int& width, int& height)
{
    // A requested width of 240 still gives 300; larger ones are kept.
    width = juce::jmax (idealWidth, minimumIdealWidth);
    height = rowHeight;
}

void PresetMenuRow::paint (juce::Graphics& g)
{
    const auto w = getWidth();
    const auto h = getHeight();
    const auto hovered = isMouseOver (false);

    // The key names the states the drawing depends on; a new state that changes the look must be
    // added to it, or an image cached for another state could be shown. The same holds for the
    // star and the bin.
    renderCache.draw (g, "preset-card:neutral:" + flag (hovered) + ":" + flag (selected), getLocalBounds(),
                      [&] (juce::Graphics& cg)
                      {
                          const juce::Rectangle<float> c (8.0f, 4.0f, static_cast<float> (juce::jmax (w - 16, 0)),
                                                          static_cast<float> (juce::jmax (h - 8, 0)));
                          const auto& card = Palette::paperShade;
                          cg.setColour (hovered ? card.interpolatedWith (Palette::paper, 0.3f) : card);
                          cg.fillRoundedRectangle (c, 8.0f);
                          cg.setColour (selected ? selectedOutline : cardOutline);
                          cg.drawRoundedRectangle (c.getX() + 0.5f, c.getY() + 0.5f, juce::jmax (c.getWidth() - 1.0f, 0.0f),
                                                   juce::jmax (c.getHeight() - 1.0f, 0.0f), 8.0f, 1.0f);
                      });

    const auto star = starZoneFor (w, h, isUser);
    // The name ends 10 px before the star: on a user row 300 px wide it runs from x 24 to 189. On
    // a very narrow row the start is pulled back to the end, so the width becomes 0 rather than
    // negative.
    const auto textEnd = star.getX() - 10;
    const auto textStart = juce::jmin (textEnd, 24);
    g.setColour (Palette::ink);
    // A long name is squeezed first; only one that still does not fit (a
    // user's own) is ellipsised.
    FittedText::lines (name, Theme::exactFontFor (this, 18.72f, juce::Font::plain, 0.01f),
                       { textStart, 4, textEnd - textStart, juce::jmax (h - 8, 0) }, juce::Justification::centredLeft, 1,
                       1.0f, FittedText::Overflow::ellipsis)
        .draw (g);

    const auto starHovered = hoverZone == HoverZone::star;
    renderCache.draw (g, "preset-star:neutral-frame:" + flag (favourite) + ":" + flag (favouritable) + ":" + flag (starHovered),
                      star,
                      [&] (juce::Graphics& sg)
                      {
                          drawZoneFrame (sg, star, starHovered && favouritable, boxOutline);
                          juce::Path shape;
                          shape.addStar (zoneCentre (star), 5, 3.52f, 8.0f);
                          // Favourite is checked first, so a row marked as one shows the filled
                          // accent star even if it cannot be toggled; otherwise the outline is
                          // faint when toggling is off.
                          sg.setColour (favourite ? Palette::accent : favouritable ? iconInk : Palette::faintInk);

                          if (favourite)
                              sg.fillPath (shape);
                          else
                              sg.strokePath (shape, iconStroke());
                      });

    if (! isUser)
        return;

    const auto trash = trashZoneFor (w, h);
    const auto trashHovered = hoverZone == HoverZone::trash;
    renderCache.draw (g, "preset-trash:" + flag (trashHovered), trash,
                      [&] (juce::Graphics& tg)
                      {
                          drawZoneFrame (tg, trash, trashHovered, trashHovered ? boxOutlineOnHover : boxOutline);
                          tg.setColour (iconInk);
                          tg.strokePath (binIcon (zoneCentre (trash)), iconStroke());
                      });
}

} // namespace ovrex

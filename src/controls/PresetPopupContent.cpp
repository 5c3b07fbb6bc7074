/*
 * Keeps cached copies of the main and the user presets and shows one of the two as a column of row
 * components under a header. A timer polls the providers; refreshEntriesFromProviders stores lists
 * that changed and passes on to rebuildRows, which recreates the rows, has layoutRows place them
 * and then restores the scroll position. A click on the header swaps the list on show through
 * toggleView, without asking the providers. The rows are owned by the vector but are also children
 * of rowsContainer, so both have to be emptied together.
 */
#include "controls/PresetPopupContent.h"

#include "controls/PresetBrowserLookAndFeel.h"
#include "look/Palette.h"
#include "look/Theme.h"

namespace ovrex
{
namespace
{

constexpr int margin = 10;
constexpr int headerHeight = 42;
constexpr int rowHeight = PresetMenuRow::rowHeight;
constexpr int userViewLabelInset = 24;


// Calling an empty std::function throws, so a provider that was not given is answered here
// instead.
std::vector<FavouritePresetComboBox::MenuEntry> entriesFrom (const FavouritePresetComboBox::EntriesProvider& provider)
{
    return provider != nullptr ? provider() : std::vector<FavouritePresetComboBox::MenuEntry> {};
}

} // namespace

PresetPopupContent::ListsProvider PresetPopupContent::listsOf (EntriesProvider mainProvider, EntriesProvider userProvider)
{
    // The lambda owns both providers, so it can be called long after this function has returned.
    return [mainProvider = std::move (mainProvider), userProvider = std::move (userProvider)]
    {
        auto main = entriesFrom (mainProvider);
        return MenuLists { std::move (main), entriesFrom (userProvider) };
    };
}

// Delegates without a revision provider, so each timer tick reads both lists and compares them
// with the cached ones.
PresetPopupContent::PresetPopupContent (EntriesProvider mainProvider, EntriesProvider userProvider, int width,
                                        KeyHandler selectHandler, KeyHandler favouriteHandler,
                                        KeyHandler deleteHandler, int height)
    : PresetPopupContent (listsOf (std::move (mainProvider), std::move (userProvider)), width,
                          std::move (selectHandler), std::move (favouriteHandler), std::move (deleteHandler), height)
{
}

// The false given to CustomComponent keeps the menu from taking a click on this component as a
// chosen item, which would close it. Header clicks and scrolling depend on that.
PresetPopupContent::PresetPopupContent (ListsProvider provider, int width, KeyHandler selectHandler,
                                        KeyHandler favouriteHandler, KeyHandler deleteHandler, int height,
                                        RevisionProvider revision)
    : juce::PopupMenu::CustomComponent (false),
      listsProvider (std::move (provider)),
      listsRevision (std::move (revision)),
      popupWidth (width),
      popupHeight (height),
      renderCache (4 * 1024 * 1024, juce::Graphics::highResamplingQuality),
      onSelectEntry (std::move (selectHandler)),
      onToggleFavourite (std::move (favouriteHandler)),
      onDeleteUserPreset (std::move (deleteHandler))
{
    header.setOpaque (false);
    viewport.setOpaque (false);

    addAndMakeVisible (header);
    addAndMakeVisible (viewport);
    rowsContainer.addAndMakeVisible (emptyLabel);

    emptyLabel.setText ("No saved presets", juce::dontSendNotification);
    emptyLabel.setJustificationType (juce::Justification::centredLeft);
    emptyLabel.setColour (juce::Label::textColourId, Palette::mutedInk);
    emptyLabel.setFont (Theme::exactFont (18.72f, juce::Font::plain, 0.01f));
    emptyLabel.setInterceptsMouseClicks (false, false);

    // False leaves the ownership here: rowsContainer is a member, and the viewport must not delete
    // it.
    viewport.setViewedComponent (&rowsContainer, false);
    viewport.setScrollBarsShown (true, false);
    viewport.setScrollBarThickness (scrollBarThickness);
    viewport.setWantsKeyboardFocus (false);

    rowsContainer.setOpaque (false);

    header.onClick = [this] { toggleView(); };

    // Forced, so that rows exist before the popup is first laid out. The viewport has no size yet;
    // resized() places the rows again once it has one.
    refreshEntriesFromProviders (true);
    startTimer (refreshIntervalMs);
}

PresetPopupContent::~PresetPopupContent()
{
    stopTimer();
    setLookAndFeel (nullptr);
}

void PresetPopupContent::getIdealSize (int& width, int& height)
{
    width = popupWidth;
    // A requested height of 600 is reported as 440 and the list scrolls for the rest; the width
    // goes out as given.
    height = juce::jmin (popupHeight, maxIdealHeight);
}

void PresetPopupContent::timerCallback()
{
    refreshEntriesFromProviders (false);
}

void PresetPopupContent::refreshEntriesFromProviders (bool force)
{
    // The revision before the lists: a change in between shows at the next
    // refresh.
    const auto revision = listsRevision != nullptr ? std::optional<juce::uint64> (listsRevision()) : std::nullopt;

    // Without a revision provider both sides are nullopt and would compare equal, so has_value()
    // is what keeps the lists being read.
    if (! force && revision.has_value() && revision == readRevision)
        return;

    readRevision = revision;
    auto lists = listsProvider != nullptr ? listsProvider() : MenuLists {};

    // Both lists count, so a change in the hidden one rebuilds the visible rows too.
    if (! force && lists.main == mainEntries && lists.user == userEntries)
        return;

    mainEntries = std::move (lists.main);
    userEntries = std::move (lists.user);
    rebuildRows (force);
}

void PresetPopupContent::resized()
{
    layoutChildren();
}

// A height of 440 leaves 420 inside the margins: 42 for the header and 378 for the viewport, which
// is exactly seven rows of 54. With less than 42 left, the header takes it all and the viewport
// gets a height of 0.
void PresetPopupContent::layoutChildren()
{
    const auto innerWidth = juce::jmax (getWidth() - 2 * margin, 0);
    const auto innerHeight = juce::jmax (getHeight() - 2 * margin, 0);
    const auto hh = juce::jmin (innerHeight, headerHeight);

    header.setBounds (margin, margin, innerWidth, hh);
    viewport.setBounds (margin, margin + hh, innerWidth, innerHeight - hh);
    layoutRows();
}

void PresetPopupContent::layoutRows()
{
    auto vw = viewport.getWidth();
    const auto vh = viewport.getHeight();
    // At least one row high, so that the empty label has room when there are no rows.
    const auto contentHeight = juce::jmax (static_cast<int> (rows.size()) * rowHeight, rowHeight);

    // The scroll bar costs the rows 10 pixels only when they overflow: in a viewport 378 high,
    // seven rows keep the full width and an eighth narrows them all.
    if (vh < contentHeight)
        vw -= scrollBarThickness;

    // During construction the viewport is 0 wide and vw reaches -10, hence the floor of 1.
    const auto rowWidth = juce::jmax (vw, 1);
    rowsContainer.setSize (rowWidth, juce::jmax (vh, contentHeight));

    // In the user view the label is inset by 24 on both sides, so a width of 300 leaves 252. Below
    // 50 the label width is held at 1.
    if (showingUserPresets)
        emptyLabel.setBounds (userViewLabelInset, 0, vw < 2 * userViewLabelInset + 2 ? 1 : vw - 2 * userViewLabelInset,
                              rowHeight);
    else
        emptyLabel.setBounds (0, 0, rowWidth, rowHeight);

    for (size_t i = 0; i < rows.size(); ++i)
        rows[i]->setBounds (0, rowHeight * static_cast<int> (i), rowWidth, rowHeight);
}

void PresetPopupContent::rebuildRows (bool resetScroll)
{
    const auto y = viewport.getViewPositionY();
    const auto top = static_cast<size_t> (y / rowHeight);
    // A copy of the key, not a reference, because the row that holds it is deleted below.
    const auto anchor = (! resetScroll && top < rows.size()) ? rows[top]->getKey() : juce::String();

    // Last first, each taken off the container by its place: a row deleted
    // while still a child would look for itself among all the others, which
    // makes clearing thousands of rows quadratic.
    for (; ! rows.empty(); rows.pop_back())
    {
        const auto last = rowsContainer.getNumChildComponents() - 1;

        // Rows are added after emptyLabel, so the last child is normally the last row. If the
        // order differs, the row's destructor takes it off the container instead.
        if (rowsContainer.getChildComponent (last) == rows.back().get())
            rowsContainer.removeChildComponent (last);
    }

    const auto& list = showingUserPresets ? userEntries : mainEntries;
    emptyLabel.setVisible (list.empty());

    for (const auto& entry : list)
    {
        auto row = std::make_unique<PresetMenuRow> (entry, popupWidth, onSelectEntry, onToggleFavourite,
                                                    onDeleteUserPreset);
        rowsContainer.addAndMakeVisible (*row);
        rows.push_back (std::move (row));
    }

    // Has to come before the scrolling below, since the viewport limits its position to the size
    // of its content.
    layoutRows();

    auto target = resetScroll ? 0 : y;

    if (anchor.isNotEmpty())
    {
        // At y = 130 the top row is 2, with 22 pixels of it scrolled away. If its key is now at
        // index 5, the target becomes 5 * 54 + 22 = 292. If the key has gone, the old y stays the
        // target.
        const auto found = std::find_if (list.begin(), list.end(), [&] (const MenuEntry& e) { return e.key == anchor; });

        if (found != list.end())
            target = rowHeight * static_cast<int> (found - list.begin()) + (y - rowHeight * static_cast<int> (top));
    }

    viewport.setViewPosition (0, target);
}

// The header holds its own copy of the flag, so the two change together. The other list starts at
// the top, as the old offset has no meaning in it.
void PresetPopupContent::toggleView()
{
    showingUserPresets = ! showingUserPresets;
    header.showingUserPresets = showingUserPresets;
    header.repaint();
    layoutChildren();
    rebuildRows (true);
}

void PresetPopupContent::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // The margins and the header scroll the list too, and nothing passes on.
    viewport.useMouseWheelMoveIfNeeded (e.getEventRelativeTo (&viewport), wheel);
}

void PresetPopupContent::paint (juce::Graphics& g)
{
    const auto w = static_cast<float> (getWidth());
    const auto h = static_cast<float> (getHeight());

    renderCache.draw (g, "preset-popup:worn-window-scuffs-v2", getLocalBounds(), [&] (juce::Graphics& wg)
    {
        // The outline reaches half a pixel outside r, so the inset of 0.75 keeps it within the
        // bounds. It is drawn last, to lie over the texture.
        const juce::Rectangle<float> r (0.75f, 0.75f, juce::jmax (w - 1.5f, 0.0f), juce::jmax (h - 1.5f, 0.0f));
        wg.setColour (Palette::calloutBody);
        wg.fillRoundedRectangle (r, 10.0f);

        juce::Path clip;
        clip.addRoundedRectangle (r, 10.0f);
        presetBrowserLookAndFeel().backgroundTexture.drawWindow (wg, r, clip, 0.0f);

        wg.setColour (Palette::menuOutline);
        wg.drawRoundedRectangle (r, 10.0f, 1.0f);
    });
}

} // namespace ovrex

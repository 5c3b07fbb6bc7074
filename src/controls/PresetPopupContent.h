#pragma once

#include "controls/FavouritePresetComboBox.h"
#include "controls/PinnedPresetHeader.h"
#include "controls/PresetListViewport.h"
#include "controls/PresetMenuRow.h"
#include "look/SmoothRenderCache.h"

#include <memory>
#include <optional>
#include <vector>

namespace ovrex
{

// The preset browser's window: the pinned header over a scrolling list of
// rows, or "No saved presets". It re-reads both lists every 100 ms and
// rebuilds its rows only when they changed, keeping the topmost visible
// preset where it was.
class PresetPopupContent : public juce::PopupMenu::CustomComponent,
                           private juce::Timer
{
public:
    using MenuEntry = FavouritePresetComboBox::MenuEntry;
    using MenuLists = FavouritePresetComboBox::MenuLists;
    using EntriesProvider = FavouritePresetComboBox::EntriesProvider;
    using ListsProvider = FavouritePresetComboBox::ListsProvider;
    using KeyHandler = FavouritePresetComboBox::KeyHandler;
    using RevisionProvider = FavouritePresetComboBox::RevisionProvider;

    PresetPopupContent (EntriesProvider menuEntriesProvider, EntriesProvider userEntriesProvider, int width,
                        KeyHandler onSelectEntry, KeyHandler onToggleFavourite, KeyHandler onDeleteUserPreset,
                        int height);

    // Both lists from one provider (the same lists as listsOf gives). With a
    // revision provider, a refresh reads the lists only when its number
    // changed (the same number means the same lists).
    PresetPopupContent (ListsProvider listsProvider, int width, KeyHandler onSelectEntry,
                        KeyHandler onToggleFavourite, KeyHandler onDeleteUserPreset, int height,
                        RevisionProvider listsRevision = {});

    // The two lists' providers as one; an empty provider gives an empty list.
    static ListsProvider listsOf (EntriesProvider menuEntriesProvider, EntriesProvider userEntriesProvider);
    ~PresetPopupContent() override;

    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void getIdealSize (int& idealWidth, int& idealHeight) override;

    // Reads both lists; unless forced, does nothing more when neither changed
    // (nor reads them when their revision stayed). The timer calls it
    // unforced every refreshIntervalMs.
    void refreshEntriesFromProviders (bool force);

    static constexpr int refreshIntervalMs = 100;
    static constexpr int maxIdealHeight = 440;
    static constexpr int scrollBarThickness = 10;

    bool isShowingUserPresets() const noexcept { return showingUserPresets; }
    const std::vector<std::unique_ptr<PresetMenuRow>>& getRows() const noexcept { return rows; }
    PinnedPresetHeader& getHeader() noexcept { return header; }
    juce::Viewport& getViewport() noexcept { return viewport; }
    juce::Label& getEmptyLabel() noexcept { return emptyLabel; }
    const SmoothRenderCache& getRenderCache() const noexcept { return renderCache; }

private:
    void timerCallback() override;
    void rebuildRows (bool resetScroll);
    void layoutRows();
    void layoutChildren();
    void toggleView();

    ListsProvider listsProvider;
    RevisionProvider listsRevision;
    std::optional<juce::uint64> readRevision; // of the lists last read
    std::vector<MenuEntry> mainEntries;
    std::vector<MenuEntry> userEntries;
    int popupWidth;
    int popupHeight;
    SmoothRenderCache renderCache;
    KeyHandler onSelectEntry;
    KeyHandler onToggleFavourite;
    KeyHandler onDeleteUserPreset;
    bool showingUserPresets = false;
    PinnedPresetHeader header;
    juce::Component rowsContainer;
    PresetListViewport viewport;
    juce::Label emptyLabel;
    std::vector<std::unique_ptr<PresetMenuRow>> rows;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetPopupContent)
};

} // namespace ovrex

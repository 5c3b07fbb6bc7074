#pragma once

#include "controls/FavouritePresetComboBox.h"
#include "presets/PresetManager.h"

#include <vector>

namespace ovrex
{

// What the preset browser lists and where the arrows step, worked out afresh
// from the preset manager on every call: the main list holds Clean, then the
// favourites (factory and user) in the order they were marked, then the other
// factory presets; user presets that are not favourites appear only in the
// user list. Message thread only.
class PresetNavigation
{
public:
    PresetNavigation() = delete;

    // One row of the browser.
    using Entry = FavouritePresetComboBox::MenuEntry;

    static std::vector<Entry> mainEntries (const PresetManager& presets);

    // Every user preset, oldest first.
    static std::vector<Entry> userEntries (const PresetManager& presets);

    // Both lists from one listing of the user preset folder, for the
    // browser's refresh: a look at the folder, or the user presets as the
    // last one found them.
    using Lists = FavouritePresetComboBox::MenuLists;
    static Lists lists (const PresetManager& presets);
    static Lists lists (const PresetManager& presets, const std::vector<PresetManager::UserPresetInfo>& userPresets);

    // The key the arrows select next (direction -1: left, 1: right), or an
    // empty key when there is nothing to step to. A selected factory preset
    // steps through Clean, 0..49, 51..100 and wraps; anything else steps
    // through the main list, and a user preset that is not in it (or no
    // selection) goes to its first entry, or to its last going left.
    static juce::String stepTarget (const PresetManager& presets, int direction);

    // What a star did.
    enum class Star
    {
        ignored, // Clean's: nothing at all, no refresh is needed
        flipped,
        refused  // a new favourite the saved state has no room for: nothing changed
    };

    // The browser's star on a row: flips that preset's favourite.
    static Star toggleFavourite (PresetManager& presets, const juce::String& key);

private:
    static std::vector<int> factoryOrder (int count);
};

} // namespace ovrex

/*
 * Turns the preset manager's state into browser rows, arrow targets and favourite changes, keeping
 * no state between calls. The list functions fetch the user presets unless given them, then build
 * short-lived sorted indexes of ids and favourite keys so that each row costs a bisection rather
 * than a scan. Stepping takes one of two paths: a selected factory preset moves through a fixed
 * index order that ignores favourites, while any other selection moves through the rows of the
 * main list. Only toggleFavourite changes the manager.
 */
#include "editor/PresetNavigation.h"

#include "presets/FactoryPreset.h"

#include <algorithm>
#include <cstring>

namespace ovrex
{

namespace
{
    using UserPresets = std::vector<PresetManager::UserPresetInfo>;

    // Compares raw UTF-8 bytes, with no regard to language or case. The sorts and the searches
    // must share this one order, or bisection would miss entries that are present.
    bool before (const char* a, const char* b) noexcept { return std::strcmp (a, b) < 0; }

    // The user presets by id, looked up by bisection: the main list looks up
    // every favourite user preset, and there may be thousands of each.
    class UserPresetsById
    {
    public:
        // Holds pointers into the given vector, which must therefore outlive this object and not
        // be resized meanwhile. The stable sort leaves presets with equal ids in listing order,
        // which is what lets find return the first one listed.
        explicit UserPresetsById (const UserPresets& presets)
        {
            byId.reserve (presets.size());

            for (const auto& preset : presets)
                byId.push_back (&preset);

            std::stable_sort (byId.begin(), byId.end(), [] (const auto* a, const auto* b)
                              { return before (a->id.toRawUTF8(), b->id.toRawUTF8()); });
        }

        // The first listed with that id, or nullptr.
        const PresetManager::UserPresetInfo* find (const juce::String& id) const
        {
            // lower_bound stops at the first id that is not less than the one sought, which may be
            // a greater one or the end, so the match still has to be checked.
            const auto found = std::lower_bound (byId.begin(), byId.end(), id.toRawUTF8(), [] (const auto* preset, const char* text)
                                                 { return before (preset->id.toRawUTF8(), text); });
            return found != byId.end() && std::strcmp ((*found)->id.toRawUTF8(), id.toRawUTF8()) == 0 ? *found : nullptr;
        }

    private:
        std::vector<const PresetManager::UserPresetInfo*> byId;
    };

    // The favourite keys, in their order and looked up by bisection: the
    // lists ask for every row's favourite state on each refresh of the browser.
    class FavouriteKeys
    {
    public:
        // Keeps two views of the same keys: the strings in their marked order for listing, and
        // pointers to their text sorted for lookup. The pointers refer into the strings held in
        // keys, so keys must not be changed after this.
        explicit FavouriteKeys (const PresetManager& presets) : keys (presets.getFavouritePresetKeys())
        {
            texts.reserve (keys.size());

            for (const auto& key : keys)
                texts.push_back (key.toRawUTF8());

            std::sort (texts.begin(), texts.end(), before);
        }

        const std::vector<juce::String>& inOrder() const noexcept { return keys; }

        bool contains (const juce::String& key) const
        {
            return std::binary_search (texts.begin(), texts.end(), key.toRawUTF8(), before);
        }

    private:
        std::vector<juce::String> keys;
        std::vector<const char*> texts; // of keys
    };

    // The remainder of a negative number is negative or zero in C++, so count is added before the
    // second remainder. With a count of 5, position -1 gives (-1 + 5) % 5 = 4, and position 5
    // gives 0. The count must be above zero.
    int wrapped (int position, int count) noexcept
    {
        return ((position % count) + count) % count;
    }

    // A favourite key's row, when the preset it names still exists.
    void appendFavourite (std::vector<PresetNavigation::Entry>& entries, const PresetManager& presets,
                          const juce::String& key, int selectedIndex, const juce::String& selectedUserId,
                          const UserPresetsById& userPresets)
    {
        if (PresetManager::isFactoryPresetKey (key))
        {
            const int index = PresetManager::factoryIndexFromKey (key);
            const auto name = presets.getPresetName (index);

            // An index without a name gets no row, so a stored favourite that matches no factory
            // preset is passed over while its key stays stored.
            if (name.isNotEmpty())
                entries.push_back ({ key, name, true, false, index == selectedIndex, true });

            return;
        }

        const auto id = PresetManager::userIdFromKey (key);
        const auto* user = id.isEmpty() ? nullptr : userPresets.find (id);

        // A favourite whose user preset is no longer in the listing is left out of the rows in the
        // same way.
        if (user != nullptr)
            entries.push_back ({ key, user->name, true, true, id == selectedUserId, true });
    }

    std::vector<PresetNavigation::Entry> mainEntriesOf (const PresetManager& presets, const UserPresets& userPresets)
    {
        using Entry = PresetNavigation::Entry;
        const int selectedIndex = presets.getSelectedPreset();
        const auto selectedUserId = presets.getSelectedUserPresetId();

        std::vector<Entry> entries;
        const auto cleanKey = PresetManager::factoryPresetKey (cleanPresetIndex);
        // After the key and name, the flags filled in throughout this file are favourite, user
        // preset and selected, then one that is false for Clean alone, whose star does nothing.
        entries.push_back ({ cleanKey, presets.getPresetName (cleanPresetIndex), false, false,
                             selectedIndex == cleanPresetIndex, false });

        const FavouriteKeys favourites (presets);
        const UserPresetsById userPresetsById (userPresets);

        for (const auto& key : favourites.inOrder())
            appendFavourite (entries, presets, key, selectedIndex, selectedUserId, userPresetsById);

        // What isFavourite answers, with the keys read once for the whole list.
        for (int index = 0; index < presets.getNumPresets(); ++index)
        {
            auto key = PresetManager::factoryPresetKey (index);

            // Favourites already have their row above, so skipping them here keeps a factory
            // preset from appearing twice. With 101 factory presets including Clean, and one
            // factory and one user favourite, the list has 1 + 2 + 99 = 102 rows.
            if (index != cleanPresetIndex && ! favourites.contains (key))
                entries.push_back ({ std::move (key), presets.getPresetName (index), false, false,
                                     index == selectedIndex, true });
        }

        return entries;
    }

    std::vector<PresetNavigation::Entry> userEntriesOf (const PresetManager& presets, const UserPresets& userPresets)
    {
        const auto selectedUserId = presets.getSelectedUserPresetId();
        // What isUserFavourite answers, with the keys read once for the whole list.
        const FavouriteKeys favourites (presets);
        std::vector<PresetNavigation::Entry> entries;
        entries.reserve (userPresets.size());

        for (const auto& preset : userPresets)
        {
            auto key = PresetManager::userPresetKey (preset.id);
            // Must be looked up before the next line, which moves the key away.
            const bool favourite = favourites.contains (key);
            entries.push_back ({ std::move (key), preset.name, favourite, true, preset.id == selectedUserId, true });
        }

        return entries;
    }
} // namespace

std::vector<PresetNavigation::Entry> PresetNavigation::mainEntries (const PresetManager& presets)
{
    // The temporary listing lives until the call returns, so the pointers that UserPresetsById
    // takes into it stay valid throughout.
    return mainEntriesOf (presets, presets.getUserPresets());
}

std::vector<PresetNavigation::Entry> PresetNavigation::userEntries (const PresetManager& presets)
{
    return userEntriesOf (presets, presets.getUserPresets());
}

PresetNavigation::Lists PresetNavigation::lists (const PresetManager& presets)
{
    return lists (presets, presets.getUserPresets());
}

PresetNavigation::Lists PresetNavigation::lists (const PresetManager& presets, const UserPresets& userPresets)
{
    // Both lists come from the same vector, so they agree on which user presets exist even if the
    // folder changes in the meantime.
    return { mainEntriesOf (presets, userPresets), userEntriesOf (presets, userPresets) };
}

juce::String PresetNavigation::stepTarget (const PresetManager& presets, int direction)
{
    const int count = presets.getNumPresets();
    const int selectedIndex = presets.getSelectedPreset();

    // An index outside this range means that no factory preset is selected, and the step then goes
    // by the main list further down.
    if (selectedIndex >= 0 && selectedIndex < count)
    {
        const auto order = factoryOrder (count);
        // The order holds every index from 0 to count - 1, so the search finds the selected one.
        const auto position = (int) (std::find (order.begin(), order.end(), selectedIndex) - order.begin());
        const int step = direction < 0 ? -1 : 1;
        // With 101 presets and Clean at index 50, the order is 50, 0 to 49, 51 to 100. Left from
        // Clean is position -1, wrapped to 100, which is preset 100; right from preset 49 goes
        // from position 50 to 51, which is preset 51.
        return PresetManager::factoryPresetKey (order[(size_t) wrapped (position + step, count)]);
    }

    const auto entries = mainEntries (presets);

    if (entries.empty())
        return {};

    const auto selectedKey = PresetManager::userPresetKey (presets.getSelectedUserPresetId());
    const auto found = std::find_if (entries.begin(), entries.end(),
                                     [&selectedKey] (const Entry& entry) { return entry.key == selectedKey; });

    if (found == entries.end())
        return direction < 0 ? entries.back().key : entries.front().key;

    const auto position = (int) (found - entries.begin());
    // Wraps by the number of rows, not of factory presets: left from row 0 of 102 gives row 101.
    return entries[(size_t) wrapped (position + direction, (int) entries.size())].key;
}

PresetNavigation::Star PresetNavigation::toggleFavourite (PresetManager& presets, const juce::String& key)
{
    const auto kept = [] (bool done) { return done ? Star::flipped : Star::refused; };

    if (PresetManager::isFactoryPresetKey (key))
    {
        const int index = PresetManager::factoryIndexFromKey (key);

        // Decided before the manager is touched, so a star can never make Clean a favourite.
        if (index == cleanPresetIndex)
            return Star::ignored;

        // Asks for the opposite of the present state; the manager's answer decides between flipped
        // and refused.
        return kept (presets.setFavourite (index, ! presets.isFavourite (index)));
    }

    const auto id = PresetManager::userIdFromKey (key);

    if (id.isNotEmpty())
        return kept (presets.setFavouriteKey (PresetManager::userPresetKey (id), ! presets.isUserFavourite (id)));

    return Star::flipped;
}

// Puts Clean first and the rest in ascending order. The result has exactly count elements as long
// as Clean's index is below count, which stepTarget relies on when it wraps by count and indexes
// the vector.
std::vector<int> PresetNavigation::factoryOrder (int count)
{
    std::vector<int> order { cleanPresetIndex };

    for (int index = 0; index < count; ++index)
        if (index != cleanPresetIndex)
            order.push_back (index);

    return order;
}

} // namespace ovrex

#include "editor/PresetNavigation.h"

#include <algorithm>

namespace ovrex
{

namespace
{
    const PresetManager::UserPresetInfo* findUserPreset (const std::vector<PresetManager::UserPresetInfo>& presets,
                                                        const juce::String& id)
    {
        const auto found = std::find_if (presets.begin(), presets.end(),
                                         [&id] (const auto& preset) { return preset.id == id; });
        return found != presets.end() ? &*found : nullptr;
    }

    int wrapped (int position, int count) noexcept
    {
        return ((position % count) + count) % count;
    }

    // A favourite key's row, when the preset it names still exists.
    void appendFavourite (std::vector<PresetNavigation::Entry>& entries, const PresetManager& presets,
                          const juce::String& key, int selectedIndex, const juce::String& selectedUserId,
                          const std::vector<PresetManager::UserPresetInfo>& userPresets)
    {
        if (PresetManager::isFactoryPresetKey (key))
        {
            const int index = PresetManager::factoryIndexFromKey (key);
            const auto name = presets.getPresetName (index);

            if (name.isNotEmpty())
                entries.push_back ({ key, name, true, false, index == selectedIndex, true });

            return;
        }

        const auto id = PresetManager::userIdFromKey (key);
        const auto* user = id.isEmpty() ? nullptr : findUserPreset (userPresets, id);

        if (user != nullptr)
            entries.push_back ({ key, user->name, true, true, id == selectedUserId, true });
    }
} // namespace

std::vector<PresetNavigation::Entry> PresetNavigation::mainEntries (const PresetManager& presets)
{
    const int selectedIndex = presets.getSelectedPreset();
    const auto selectedUserId = presets.getSelectedUserPresetId();
    const auto userPresets = presets.getUserPresets();

    std::vector<Entry> entries;
    entries.push_back ({ PresetManager::factoryPresetKey (cleanIndex), presets.getPresetName (cleanIndex), false,
                         false, selectedIndex == cleanIndex, false });

    for (const auto& key : presets.getFavouritePresetKeys())
        appendFavourite (entries, presets, key, selectedIndex, selectedUserId, userPresets);

    for (int index = 0; index < presets.getNumPresets(); ++index)
        if (index != cleanIndex && ! presets.isFavourite (index))
            entries.push_back ({ PresetManager::factoryPresetKey (index), presets.getPresetName (index), false, false,
                                 index == selectedIndex, true });

    return entries;
}

std::vector<PresetNavigation::Entry> PresetNavigation::userEntries (const PresetManager& presets)
{
    const auto selectedUserId = presets.getSelectedUserPresetId();
    std::vector<Entry> entries;

    for (const auto& preset : presets.getUserPresets())
        entries.push_back ({ "U" + preset.id, preset.name, presets.isUserFavourite (preset.id), true,
                             preset.id == selectedUserId, true });

    return entries;
}

juce::String PresetNavigation::stepTarget (const PresetManager& presets, int direction)
{
    const int count = presets.getNumPresets();
    const int selectedIndex = presets.getSelectedPreset();

    if (selectedIndex >= 0 && selectedIndex < count)
    {
        const auto order = factoryOrder (count);
        const auto position = (int) (std::find (order.begin(), order.end(), selectedIndex) - order.begin());
        const int step = direction < 0 ? -1 : 1;
        return PresetManager::factoryPresetKey (order[(size_t) wrapped (position + step, count)]);
    }

    const auto entries = mainEntries (presets);

    if (entries.empty())
        return {};

    const auto selectedKey = "U" + presets.getSelectedUserPresetId();
    const auto found = std::find_if (entries.begin(), entries.end(),
                                     [&selectedKey] (const Entry& entry) { return entry.key == selectedKey; });

    if (found == entries.end())
        return direction < 0 ? entries.back().key : entries.front().key;

    const auto position = (int) (found - entries.begin());
    return entries[(size_t) wrapped (position + direction, (int) entries.size())].key;
}

bool PresetNavigation::toggleFavourite (PresetManager& presets, const juce::String& key)
{
    if (PresetManager::isFactoryPresetKey (key))
    {
        const int index = PresetManager::factoryIndexFromKey (key);

        if (index == cleanIndex)
            return false;

        presets.setFavourite (index, ! presets.isFavourite (index));
        return true;
    }

    const auto id = PresetManager::userIdFromKey (key);

    if (id.isNotEmpty())
        presets.setFavouriteKey ("U" + id, ! presets.isUserFavourite (id));

    return true;
}

std::vector<int> PresetNavigation::factoryOrder (int count)
{
    std::vector<int> order { cleanIndex };

    for (int index = 0; index < count; ++index)
        if (index != cleanIndex)
            order.push_back (index);

    return order;
}

} // namespace ovrex

// Preset browser benchmark: one 100 ms refresh of the open browser with 500
// user presets in the folder, the lists built as the editor builds them (the
// main list with Clean, the favourites and the factory presets; the user
// list). Budget: 1 ms per refresh while nothing changed.
//
//   refresh_unchanged   the folder as it was: the listing re-reads nothing
//   refresh_reparsing   every file parsed again, as a listing without the
//                       re-read check would (a new preset manager each time)

#include "controls/PresetPopupContent.h"
#include "core/OvrexAudioProcessor.h"
#include "presets/PresetManager.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace ovrex
{
namespace
{

constexpr int userPresetCount = 500;
using Entry = FavouritePresetComboBox::MenuEntry;

struct Browser
{
    juce::ScopedJuceInitialiser_GUI gui;
    OvrexAudioProcessor processor;
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("ovrex-browser-bench-" + juce::Uuid().toString());
    PresetManager presets { processor.parameterState, folder };

    Browser()
    {
        const auto lastWeek = juce::Time::getCurrentTime() - juce::RelativeTime::days (7);

        for (int i = 0; i < userPresetCount; ++i)
        {
            juce::String id;
            presets.saveUserPreset ("Bench " + juce::String (i), id);
            presets.fileForUserPreset (id).setLastModificationTime (lastWeek);

            if (i % 50 == 0)
                presets.setFavouriteKey ("U" + id, true);
        }

        for (int index : { 3, 17, 42 })
            presets.setFavourite (index, true);
    }

    ~Browser() { folder.deleteRecursively(); }

    static std::vector<Entry> mainEntries (const PresetManager& manager)
    {
        const auto selected = manager.getSelectedPreset();
        const auto selectedUser = manager.getSelectedUserPresetId();
        const auto users = manager.getUserPresets();
        std::vector<Entry> list { { PresetManager::factoryPresetKey (50), manager.getPresetName (50), false, false,
                                    selected == 50, false } };

        for (const auto& key : manager.getFavouritePresetKeys())
        {
            if (PresetManager::isFactoryPresetKey (key))
            {
                const auto index = PresetManager::factoryIndexFromKey (key);
                list.push_back ({ key, manager.getPresetName (index), true, false, index == selected, true });
                continue;
            }

            const auto id = PresetManager::userIdFromKey (key);
            const auto found = std::find_if (users.begin(), users.end(), [&] (const auto& u) { return u.id == id; });

            if (id.isNotEmpty() && found != users.end())
                list.push_back ({ key, found->name, true, true, id == selectedUser, true });
        }

        for (int i = 0; i <= 100; ++i)
            if (i != 50 && ! manager.isFavourite (i))
                list.push_back ({ PresetManager::factoryPresetKey (i), manager.getPresetName (i), false, false,
                                  i == selected, true });

        return list;
    }

    static std::vector<Entry> userEntries (const PresetManager& manager)
    {
        const auto selectedUser = manager.getSelectedUserPresetId();
        std::vector<Entry> list;

        for (const auto& preset : manager.getUserPresets())
            list.push_back ({ "U" + preset.id, preset.name, manager.isUserFavourite (preset.id), true,
                              preset.id == selectedUser, true });

        return list;
    }

    std::unique_ptr<PresetPopupContent> open (std::function<const PresetManager&()> manager)
    {
        auto content = std::make_unique<PresetPopupContent> ([manager] { return mainEntries (manager()); },
                                                             [manager] { return userEntries (manager()); }, 300,
                                                             [] (const juce::String&) {}, nullptr, nullptr, 403);
        content->setSize (300, 403);
        return content;
    }
};

// Out of line, so that a profiler can count just this (callgrind's
// --toggle-collect='*refreshOnce*').
[[gnu::noinline]] void refreshOnce (PresetPopupContent& content)
{
    content.refreshEntriesFromProviders (false);
}

Browser& browser()
{
    static Browser instance;
    return instance;
}

void refreshUnchanged (benchmark::State& state)
{
    auto& b = browser();
    auto content = b.open ([&b]() -> const PresetManager& { return b.presets; });

    for (auto _ : state)
        refreshOnce (*content);

    state.counters["user_presets"] = userPresetCount;
}

void refreshReparsing (benchmark::State& state)
{
    auto& b = browser();
    std::unique_ptr<PresetManager> fresh;
    auto content = b.open ([&]() -> const PresetManager&
    {
        fresh = std::make_unique<PresetManager> (b.processor.parameterState, b.folder);
        return *fresh;
    });

    for (auto _ : state)
        refreshOnce (*content);

    state.counters["user_presets"] = userPresetCount;
}

BENCHMARK (refreshUnchanged)->Name ("browser/refresh_unchanged")->Unit (benchmark::kMicrosecond);
BENCHMARK (refreshReparsing)->Name ("browser/refresh_reparsing")->Unit (benchmark::kMicrosecond);

} // namespace
} // namespace ovrex

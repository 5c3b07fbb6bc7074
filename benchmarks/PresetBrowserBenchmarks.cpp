// Preset browser benchmark: one 100 ms refresh of the open browser with 500
// user presets in the folder, the lists built as the editor builds them (the
// main list with Clean, the favourites and the factory presets; the user
// list; both from one listing of the folder, by PresetNavigation). Budget:
// 1 ms per refresh while nothing changed.
//
//   refresh_unchanged   the folder as it was: the listing re-reads nothing
//   refresh_reparsing   every file parsed again, as a listing without the
//                       re-read check would (a new preset manager each time)

#include "controls/PresetPopupContent.h"
#include "core/OvrexAudioProcessor.h"
#include "editor/PresetNavigation.h"
#include "presets/PresetManager.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace ovrex
{
namespace
{

constexpr int userPresetCount = 500;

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

    std::unique_ptr<PresetPopupContent> open (std::function<const PresetManager&()> manager)
    {
        // The editor's lists are the browser's rows, both from one listing.
        auto content = std::make_unique<PresetPopupContent> ([manager] { return PresetNavigation::lists (manager()); },
                                                             300, [] (const juce::String&) {}, nullptr, nullptr, 403);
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

// Preset browser benchmark: one 100 ms refresh of the open browser with 500,
// 5,000 and 20,000 user presets in the folder, the lists built as the editor
// builds them (the main list with Clean, the favourites and the factory
// presets; the user list; both from one listing of the folder, by
// PresetNavigation). Budget: 1 % of a core while nothing changed, that is
// 1 ms per refresh, whatever the number of presets.
//
//   refresh_unchanged/N  the folder as it was
//   refresh_changed/N    a preset saved before each refresh: the folder is
//                        listed again and the new file read; linear in N
//                        (Google Benchmark prints the fit as _BigO and _RMS)
//   refresh_reparsing    500 presets, every file parsed again, as a listing
//                        without the re-read check would (a new preset
//                        manager each time)

#include "PresetBrowserBenchmarks.h"

#include "controls/PresetPopupContent.h"
#include "core/OvrexAudioProcessor.h"
#include "editor/PresetNavigation.h"
#include "presets/PresetManager.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

namespace ovrex::bench
{
namespace
{

constexpr double refreshIntervalMs = PresetPopupContent::refreshIntervalMs;
constexpr double unchangedBudgetCorePercent = 1.0;

// Milliseconds per unchanged refresh, by number of presets, of the last run.
std::map<int, double>& unchangedResults()
{
    static std::map<int, double> results;
    return results;
}

struct Browser
{
    juce::ScopedJuceInitialiser_GUI gui;
    OvrexAudioProcessor processor;
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("ovrex-browser-bench-" + juce::Uuid().toString());
    PresetManager presets { processor.parameterState, folder };

    // Presets saved a week ago, one in 50 a favourite, each created a second
    // after the one before. The first is saved by the preset manager, the
    // others are copies of it under new names, which is much faster.
    explicit Browser (int userPresetCount)
    {
        const auto lastWeek = juce::Time::getCurrentTime() - juce::RelativeTime::days (7);
        juce::String firstId;
        presets.saveUserPreset ("Bench 0", firstId);
        const auto saved = presets.fileForUserPreset (firstId).loadFileAsString();
        const auto createdAt = "\"" + juce::String (presets.getUserPresets().front().createdAt) + "\"";

        for (int i = 0; i < userPresetCount; ++i)
        {
            const auto id = i == 0 ? firstId : juce::Uuid().toString();
            const auto file = presets.fileForUserPreset (id);

            if (i > 0)
            {
                const auto text = saved.replace ("\"Bench 0\"", "\"Bench " + juce::String (i) + "\"")
                                      .replace (createdAt, "\"" + juce::String (lastWeek.toMilliseconds() + 1000 * i) + "\"");
                file.replaceWithData (text.toRawUTF8(), text.getNumBytesAsUTF8());
            }

            file.setLastModificationTime (lastWeek);

            if (i % 50 == 0)
                presets.setFavouriteKey ("U" + id, true);
        }

        for (int index : { 3, 17, 42 })
            presets.setFavourite (index, true);

        presets.clearSelectedPreset();

        // A listing trusts the folder's times only once its last change lies
        // more than a time-stamp tick (a second, on some file systems) back.
        juce::Thread::sleep (1200);
    }

    ~Browser() { folder.deleteRecursively(); }

    // Shows "My presets", as the user who has so many of them would.
    static std::unique_ptr<PresetPopupContent> open (PresetPopupContent::ListsProvider lists,
                                                     PresetPopupContent::RevisionProvider revision)
    {
        auto content = std::make_unique<PresetPopupContent> (std::move (lists), 300, [] (const juce::String&) {},
                                                             nullptr, nullptr, 403, std::move (revision));
        content->setSize (300, 403);
        content->getHeader().onClick();
        return content;
    }

    // As the editor opens it: both lists read when their revision changed,
    // from the look at the folder that the revision took.
    std::unique_ptr<PresetPopupContent> open()
    {
        return open ([this] { return PresetNavigation::lists (presets, presets.getLastListedUserPresets()); },
                     [this] { return presets.getPresetListsRevision(); });
    }
};

// Out of line, so that a profiler can count just this (callgrind's
// --toggle-collect='*refreshOnce*').
[[gnu::noinline]] void refreshOnce (PresetPopupContent& content)
{
    content.refreshEntriesFromProviders (false);
}

// Made on first use, deleted (their folders with them) after the run, while
// JUCE's own statics still live.
std::map<int, std::unique_ptr<Browser>>& browsers()
{
    static std::map<int, std::unique_ptr<Browser>> instances;
    return instances;
}

Browser& browser (int userPresetCount)
{
    auto& instance = browsers()[userPresetCount];

    if (instance == nullptr)
        instance = std::make_unique<Browser> (userPresetCount);

    return *instance;
}

void refreshUnchanged (benchmark::State& state)
{
    const auto count = (int) state.range (0);
    auto& b = browser (count);
    auto content = b.open();
    const auto start = std::chrono::steady_clock::now();

    for (auto _ : state)
        refreshOnce (*content);

    const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
    unchangedResults()[count] = elapsed.count() / (double) state.iterations();
    state.counters["user_presets"] = count;
    state.counters["budget_ms"] = unchangedBudgetCorePercent / 100.0 * refreshIntervalMs;
}

// Each refresh follows a save of one more preset (the previous one removed
// again, so that the folder keeps its size), untimed.
void refreshChanged (benchmark::State& state)
{
    const auto count = (int) state.range (0);
    auto& b = browser (count);
    auto content = b.open();
    juce::String savedId;

    for (auto _ : state)
    {
        state.PauseTiming();
        b.presets.fileForUserPreset (savedId).deleteFile();
        b.presets.saveUserPreset ("Bench saved", savedId);
        state.ResumeTiming();

        refreshOnce (*content);
    }

    b.presets.fileForUserPreset (savedId).deleteFile();
    b.presets.clearSelectedPreset();
    state.SetComplexityN (count);
    state.counters["user_presets"] = count;
}

void refreshReparsing (benchmark::State& state)
{
    auto& b = browser (500);
    auto content = Browser::open ([&b] { return PresetNavigation::lists (PresetManager (b.processor.parameterState, b.folder)); },
                                  nullptr);

    for (auto _ : state)
        refreshOnce (*content);

    state.counters["user_presets"] = 500;
}

BENCHMARK (refreshUnchanged)->Name ("browser/refresh_unchanged")->Arg (500)->Arg (5000)->Arg (20000)
    ->Unit (benchmark::kMicrosecond);
BENCHMARK (refreshChanged)->Name ("browser/refresh_changed")->Arg (500)->Arg (5000)->Arg (20000)
    ->Complexity (benchmark::oN)->Unit (benchmark::kMicrosecond);
BENCHMARK (refreshReparsing)->Name ("browser/refresh_reparsing")->Unit (benchmark::kMicrosecond);

} // namespace

void finishPresetBrowserBenchmarks()
{
    browsers().clear();
    const auto& results = unchangedResults();

    if (results.empty())
        return;

    const double budgetMs = unchangedBudgetCorePercent / 100.0 * refreshIntervalMs;
    std::printf ("\nPreset browser, a refresh every %.0f ms while nothing changed (budget %.1f %% of a core):\n",
                 refreshIntervalMs, unchangedBudgetCorePercent);

    for (const auto& [count, ms] : results)
    {
        const double corePercent = 100.0 * ms / refreshIntervalMs;
        std::printf ("  %6d user presets: %8.3f ms per refresh, %7.3f %% of a core  %s\n", count, ms, corePercent,
                     ms <= budgetMs ? "ok" : "OVER");
    }
}

} // namespace ovrex::bench

// Editor benchmarks: what the window costs the message thread, drawn by the
// software renderer into an image at the design size.
//
//   editor/open_and_first_paint  opening the editor and painting its first
//                                frame (a fresh editor has an empty render
//                                cache, as a newly opened window does)
//   editor/stutter_tick_repaint  one display tick while the engine stutters
//                                under a playing host (meters, Follow values
//                                and the waveforms moving), plus the repaint
//                                of the whole window that it asks for
//   editor/idle_tick             one display tick when nothing changed
//
// Each reports its budget (budget_ms), the most one iteration may take; the
// table after the run checks it (BudgetReporter).

#include "EditorAudio.h"
#include "support/EditorTestAccess.h"

#include <benchmark/benchmark.h>

#if __has_include(<valgrind/valgrind.h>)
    #include <valgrind/valgrind.h>
#else
    #define RUNNING_ON_VALGRIND 0
#endif

#include <cmath>

namespace
{

using ovrex::EditorTestAccess;
using ovrex::bench::EditorAudio;
using ovrex::OvrexAudioProcessorEditor;

constexpr int width = OvrexAudioProcessorEditor::designWidth;
constexpr int height = OvrexAudioProcessorEditor::designHeight;

void paintWindow (OvrexAudioProcessorEditor& editor, juce::Image& image)
{
    juce::Graphics g (image);
    editor.paintEntireComponent (g, true);
}

void reportBudget (benchmark::State& state, double budgetMs) { state.counters["budget_ms"] = budgetMs; }

// Out of line, so that a profiler can count just the measured part
// (callgrind's --toggle-collect='*tickAndRepaint*' or '*idleTickOnce*').
[[gnu::noinline]] void tickAndRepaint (EditorTestAccess& ui, OvrexAudioProcessorEditor& editor, juce::Image& image)
{
    ui.tick();
    paintWindow (editor, image);
}

[[gnu::noinline]] void idleTickOnce (EditorTestAccess& ui)
{
    ui.tick();
}

void openAndFirstPaint (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    ovrex::OvrexAudioProcessor processor;
    juce::Image image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());

    for (auto _ : state)
    {
        auto editor = std::make_unique<OvrexAudioProcessorEditor> (processor);
        editor->setSize (width, height);
        paintWindow (*editor, image);

        state.PauseTiming();
        editor.reset();
        state.ResumeTiming();
    }

    reportBudget (state, 150.0);
}

// A stuttering engine with Follow moving the GATE and FLANGER knobs.
void stutterTickAndRepaint (benchmark::State& state)
{
    EditorAudio audio;
    auto& harness = audio.host();
    harness.set ("gateFollowEnabled", 1.0f);
    harness.set ("flangerFollowEnabled", 1.0f);
    harness.set ("flangerMix", 50.0f);
    audio.renderBlocks (200);

    auto editor = std::make_unique<OvrexAudioProcessorEditor> (harness.processor());
    editor->setSize (width, height);
    EditorTestAccess ui { *editor };
    juce::Image image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    paintWindow (*editor, image);

    for (auto _ : state)
    {
        state.PauseTiming();
        // About one display frame of audio: three blocks.
        audio.renderBlocks (3);
        state.ResumeTiming();

        tickAndRepaint (ui, *editor, image);
    }

    reportBudget (state, 3.0);
}

void idleTick (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    ovrex::OvrexAudioProcessor processor;
    auto editor = std::make_unique<OvrexAudioProcessorEditor> (processor);
    editor->setSize (width, height);
    EditorTestAccess ui { *editor };
    ui.tick();

    for (auto _ : state)
        idleTickOnce (ui);

    reportBudget (state, 0.1);
}

// Under valgrind each benchmark runs once, a fixed number of times, so that
// callgrind counts the same ticks (and the same render cache misses) in
// every run.
void fixedUnderValgrind (benchmark::internal::Benchmark* b, int iterations)
{
    if (RUNNING_ON_VALGRIND)
        b->Iterations (iterations);
}

BENCHMARK (openAndFirstPaint)->Name ("editor/open_and_first_paint")->Unit (benchmark::kMillisecond)->Iterations (20);
BENCHMARK (stutterTickAndRepaint)->Name ("editor/stutter_tick_repaint")->Unit (benchmark::kMillisecond)
    ->Apply ([] (benchmark::internal::Benchmark* b) { fixedUnderValgrind (b, 60); });
BENCHMARK (idleTick)->Name ("editor/idle_tick")->Unit (benchmark::kMillisecond)
    ->Apply ([] (benchmark::internal::Benchmark* b) { fixedUnderValgrind (b, 1000); });

} // namespace

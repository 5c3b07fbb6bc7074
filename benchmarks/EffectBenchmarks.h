#pragma once

namespace ovrex::bench
{

// The per-effect benchmarks (effect/<name> and stock/<name>, see
// EffectBenchmarks.cpp) and the table of their ratios after a run.
void registerEffectBenchmarks();
void printEffectComparisons();

} // namespace ovrex::bench

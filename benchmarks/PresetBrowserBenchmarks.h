#pragma once

namespace ovrex::bench
{

// The preset browser's benchmarks (browser/..., see PresetBrowserBenchmarks.cpp)
// register themselves. After a run this removes their preset folders and
// prints their budget.
void finishPresetBrowserBenchmarks();

} // namespace ovrex::bench

// Engine benchmarks: the whole processor, driven block by block through the
// render harness's scripted host transport, one benchmark per scenario and
// host setting. Only the processor's block (with the host's position report)
// is timed; input, parameter changes and bookkeeping happen between blocks.
//
// Counters per benchmark:
//   ns_per_sample  processing time per sample frame (all channels)
//   core_pct       processing time over the audio's duration, in % of one core
//   p99_block_us   99th percentile of single-block times
//   max_block_us   slowest block (see below)
//   max_block_pct  slowest block over its own duration, in %
//   max_cpu_pct    the same from the thread's CPU time, which leaves out the
//                  time the thread was preempted (a busy shared machine)
//   slowest_block  index in the timed section of the slowest block (CPU time)
//   blocks         timed blocks
//
// The scenarios are deterministic: block i does the same work in every run.
// The timed section is therefore rendered OVREX_BENCH_REPEATS times (default
// 3, 1 under valgrind), each time by a fresh processor, and a block's time is
// its fastest of those runs, which drops the blocks a busy shared machine
// happened to delay. The slowest block is the largest of these (wall and CPU
// time alike). ns_per_sample, core_pct and p99_block_us are the first run's,
// which is also the only one callgrind counts.
//
// Environment: OVREX_BENCH_SECONDS scales every scenario's timed audio
// (1 = as listed); OVREX_BENCH_REPEATS sets the runs per scenario;
// OVREX_BENCH_PRESET_SCAN=1 adds one short benchmark per factory preset (how
// the preset scenarios were chosen).
//
// OVREX_BENCH_DIGEST=folder times nothing: it renders every scenario and host
// setting (warm-up and timed audio), writes each output as raw floats into
// the folder and prints a hash of its bits, so that an optimisation can be
// checked to leave every output the same. With OVREX_BENCH_REFERENCE=folder
// (an earlier digest) it also prints the largest difference from it, and
// fails where that exceeds OVREX_BENCH_LARGEST_DIFFERENCE or the RMS
// difference OVREX_BENCH_RMS_DIFFERENCE (by default an optimisation's
// accuracy, 1e-4 and 1e-6).
//
// OVREX_BENCH_FRAMES=folder does the same for the editor's pictures (see
// EditorFrames.cpp).

#include "BudgetReporter.h"
#include "EditorFrames.h"
#include "EffectBenchmarks.h"
#include "PresetBrowserBenchmarks.h"
#include "support/RenderHarness.h"

#include <benchmark/benchmark.h>

#if __has_include(<valgrind/callgrind.h>)
    #include <valgrind/callgrind.h>
#else
    #define CALLGRIND_TOGGLE_COLLECT
    #define RUNNING_ON_VALGRIND 0
#endif

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{

using ovrex::test::RenderHarness;

constexpr double twoPi = 6.283185307179586;

struct HostSetting
{
    const char* name;
    double sampleRate;
    int blockSize;
};

const HostSetting hostSettings[] = {
    { "48k/512", 48000.0, 512 },
    { "48k/32", 48000.0, 32 },
    { "44.1k/512", 44100.0, 512 },
};

struct Scenario
{
    std::string name;
    std::function<void (RenderHarness&)> setUp;                         // parameters and transport
    std::function<void (RenderHarness&, int64_t firstSample)> between; // before a block, untimed
    double warmUpSeconds = 4.0;
    double timedSeconds = 20.0;
};

// CPU time of this thread, user and system (page faults included).
double threadCpuNs()
{
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return (double) now.tv_sec * 1.0e9 + (double) now.tv_nsec;
}

double secondsScale()
{
    if (const char* text = std::getenv ("OVREX_BENCH_SECONDS"))
        if (const double scale = std::atof (text); scale > 0.0)
            return scale;

    return 1.0;
}

int repeats()
{
    if (const char* text = std::getenv ("OVREX_BENCH_REPEATS"))
        if (const int count = std::atoi (text); count > 0)
            return count;

    return RUNNING_ON_VALGRIND ? 1 : 3;
}

// Two seconds of a stereo test signal, played in a loop: a low tone that
// never stops and a decaying hit on every beat at 120 BPM, so that onsets,
// captures and the effects all see music-like material.
juce::AudioBuffer<float> makeInput (double sampleRate)
{
    const int length = (int) std::lround (2.0 * sampleRate);
    const double beat = 0.5;
    juce::AudioBuffer<float> input (2, length);

    for (int i = 0; i < length; ++i)
    {
        const double t = i / sampleRate;
        const double sinceHit = std::fmod (t, beat);
        const double hit = std::exp (-sinceHit / 0.08)
                           * (std::sin (twoPi * 220.0 * sinceHit) + 0.4 * std::sin (twoPi * 660.0 * sinceHit));

        for (int channel = 0; channel < 2; ++channel)
        {
            const double bass = 0.15 * std::sin (twoPi * 55.0 * t + channel * 0.7);
            input.setSample (channel, i, (float) (0.45 * hit + bass));
        }
    }

    return input;
}

void set (RenderHarness& h, const char* id, float value) { h.set (id, value); }

int presetIndex (RenderHarness& h, const juce::String& name)
{
    auto& presets = h.processor().presetManager;

    for (int i = 0; i < presets.getNumPresets(); ++i)
        if (presets.getPresetName (i) == name)
            return i;

    return -1;
}

// Every live effect at full mix with high amounts, every live Follow row on,
// the filter engaged with resonance, Auto Stutter stepping every bar and
// reverse on.
void setUpHeavy (RenderHarness& h)
{
    const char* const percentEffects[] = { "fade", "phone", "distort", "loFi", "flanger", "phaser", "reverb" };

    for (const char* id : percentEffects)
        set (h, id, 90.0f);

    set (h, "vibrato", 8.0f);
    set (h, "tremolo", 10.0f);
    set (h, "delay", 500.0f);

    for (int slot = 0; slot < ovrex::effectSlotCount; ++slot)
        if (! ovrex::isRetiredEffectSlot (slot))
            set (h, ovrex::ParameterIDs::effectMix[slot], 100.0f);

    set (h, "phaserStages", 3.0f); // 8 stages
    set (h, "flangerFeedback", 120.0f);
    set (h, "delayFeedback", 70.0f);
    set (h, "delayPingPong", 1.0f);
    set (h, "reverbDiffusion", 80.0f);
    set (h, "distortTone", 70.0f);

    for (int target = 0; target < ovrex::followTargetCount; ++target)
    {
        if (ovrex::isRetiredFollowTarget (target))
            continue;

        set (h, ovrex::followParameterIds[target][ovrex::followEnabled], 1.0f);
        set (h, ovrex::followParameterIds[target][ovrex::followMotion], 1.0f);
    }

    set (h, "filter", -50.0f);
    set (h, "lowPassResonance", 80.0f);
    set (h, "lowPassSlope", 3.0f);
    set (h, "gate", 70.0f);
    set (h, "gateAttack", 5.0f);
    set (h, "gateRelease", 20.0f);
    set (h, "sliceFadeIn", 5.0f);
    set (h, "sliceFadeOut", 5.0f);
    set (h, "width", 150.0f);
    set (h, "mix", 100.0f);

    set (h, "autoStutterEnabled", 1.0f);
    set (h, "autoStutterGridSync", 1.0f);
    set (h, "autoStutterFrom", 1.0f);
    set (h, "autoStutterTo", 4.0f);
    set (h, "autoStutterMovement", 1.0f);

    set (h, "reverse", 1.0f);
}

Scenario presetScenario (const juce::String& presetName)
{
    Scenario scenario;
    scenario.name = "preset:" + presetName.replaceCharacter (' ', '_').replaceCharacter ('/', '-').toStdString();
    scenario.setUp = [presetName] (RenderHarness& h)
    {
        const int index = presetIndex (h, presetName);

        if (index < 0)
        {
            std::fprintf (stderr, "No factory preset named \"%s\"\n", presetName.toRawUTF8());
            std::abort();
        }

        h.processor().presetManager.applyPreset (index);
    };
    return scenario;
}

std::vector<Scenario> scenarios()
{
    std::vector<Scenario> list;

    list.push_back ({ "idle", [] (RenderHarness& h) { h.transport().playing (false); }, {} });
    list.push_back ({ "default", [] (RenderHarness&) {}, {} });
    list.push_back ({ "heavy", setUpHeavy, {} });

    // The flanger and the phaser at mix 0, Follow moving both mixes (0 to
    // 50 %): the modulation runs only on the samples where Follow lifts a
    // mix, the rest of each run skips it.
    list.push_back ({ "follow_mixes",
                      [] (RenderHarness& h)
                      {
                          for (const auto target : { ovrex::FollowEffect::flanger, ovrex::FollowEffect::phaser })
                              set (h, ovrex::followParameterIds[static_cast<int> (target)][ovrex::followEnabled], 1.0f);
                      },
                      {} });

    // The factory presets that cost the most (see OVREX_BENCH_PRESET_SCAN).
    for (const char* name : { "48. Digital Dust 1/64", "99. Auto Cinematic Stutter", "100. Final Horizon" })
        list.push_back (presetScenario (name));

    // The longest slice, a dotted half at 20 BPM (9 s), captured every 9 s.
    Scenario longest { "worst:longest_capture",
                       [] (RenderHarness& h)
                       {
                           h.transport().tempo (20.0);
                           set (h, "rate", 0.0f);
                           set (h, "refresh", 0.0f);
                           set (h, "mode", 2.0f);
                       },
                       {} };
    longest.warmUpSeconds = 12.0;
    longest.timedSeconds = 40.0;
    list.push_back (longest);

    // A rate change while a slice plays, every half second, each with the
    // look-ahead render of the old voice.
    Scenario rateChange { "worst:rate_change", [] (RenderHarness& h) { set (h, "refresh", 0.0f); },
                          [] (RenderHarness& h, int64_t firstSample)
                          {
                              const auto halfSecond = (int64_t) std::llround (0.5 * h.getSampleRate());
                              const auto period = firstSample / halfSecond;
                              const auto previous = (firstSample - 1) / halfSecond;

                              if (firstSample > 0 && period != previous)
                                  set (h, "rate", period % 2 == 0 ? 3.0f : 2.0f);
                          } };
    list.push_back (rateChange);

    // A host loop of a bar at 20 BPM (12 s): each pass captures the longest
    // slice at 9 s and the wrap empties the engine while it plays.
    Scenario loopWrap = longest;
    loopWrap.name = "worst:loop_wrap";
    loopWrap.setUp = [setUpLongest = longest.setUp] (RenderHarness& h)
    {
        setUpLongest (h);
        h.transport().loop (0.0, 4.0);
    };
    loopWrap.warmUpSeconds = 11.0; // the first wrap is timed at every host setting
    list.push_back (loopWrap);

    // The host locates back to the start every 9.005 s, which after the first
    // is 5 ms after the longest slice was captured: the jump empties the
    // engine while that slice is still being copied out of the ring.
    Scenario locate = longest;
    locate.name = "worst:locate";
    locate.between = [] (RenderHarness& h, int64_t firstSample)
    {
        const auto period = (int64_t) std::llround (9.005 * h.getSampleRate());

        if (firstSample > 0 && firstSample / period != (firstSample - 1) / period)
            h.transport().locateAt (firstSample, 0.0);
    };
    locate.warmUpSeconds = 17.0; // the second locate is the first timed one
    list.push_back (locate);

    return list;
}

struct Result
{
    double corePercent = 0.0;
    double nsPerSample = 0.0;
    double maxBlockPercent = 0.0;
    double maxCpuPercent = 0.0;
};

std::map<std::string, Result>& results()
{
    static std::map<std::string, Result> all;
    return all;
}

// One run of a scenario: a fresh processor set up, fed block by block with
// the looped test signal.
class ScenarioRun
{
public:
    struct BlockTimes
    {
        double wallNs = 0.0;
        double cpuNs = 0.0;
    };

    ScenarioRun (const Scenario& s, const HostSetting& h)
        : scenario (s), host (h), harness ({ h.sampleRate, 2, h.blockSize }), input (makeInput (h.sampleRate)),
          block (2, h.blockSize)
    {
        scenario.setUp (harness);
    }

    int64_t blocksFor (double seconds) const
    {
        return std::max<int64_t> (1, (int64_t) std::ceil (seconds * host.sampleRate / host.blockSize));
    }

    void warmUp()
    {
        for (int64_t b = 0, n = blocksFor (scenario.warmUpSeconds); b < n; ++b)
        {
            nextBlock();
            harness.renderBlock (block);
        }
    }

    // Renders the next block, timing only the processor's block; collect
    // counts it under callgrind.
    BlockTimes timedBlock (bool collect)
    {
        nextBlock();
        harness.beginBlock (block.getNumSamples());

        const double cpuStart = threadCpuNs();

        if (collect)
            CALLGRIND_TOGGLE_COLLECT;

        const auto start = std::chrono::steady_clock::now();
        harness.processBlock (block);
        const auto end = std::chrono::steady_clock::now();

        if (collect)
            CALLGRIND_TOGGLE_COLLECT;

        const double cpuNs = threadCpuNs() - cpuStart;
        harness.endBlock();
        benchmark::DoNotOptimize (block.getReadPointer (0)[0]);
        return { (double) std::chrono::duration_cast<std::chrono::nanoseconds> (end - start).count(), cpuNs };
    }

private:
    void nextBlock()
    {
        for (int i = 0; i < host.blockSize; ++i)
        {
            const auto index = (int) ((inputPosition + i) % input.getNumSamples());
            block.setSample (0, i, input.getSample (0, index));
            block.setSample (1, i, input.getSample (1, index));
        }

        inputPosition += host.blockSize;

        if (scenario.between)
            scenario.between (harness, harness.position());
    }

    const Scenario& scenario;
    const HostSetting& host;
    RenderHarness harness;
    juce::AudioBuffer<float> input;
    juce::AudioBuffer<float> block;
    int64_t inputPosition = 0;
};

void runScenario (benchmark::State& state, const Scenario& scenario, const HostSetting& host)
{
    // The first run is the benchmark's own (and callgrind's).
    std::vector<ScenarioRun::BlockTimes> fastest;
    fastest.reserve ((size_t) state.max_iterations);
    std::vector<double> blockNs;
    blockNs.reserve ((size_t) state.max_iterations);

    {
        ScenarioRun run (scenario, host);
        run.warmUp();

        for (auto _ : state)
        {
            const auto times = run.timedBlock (true);
            state.SetIterationTime (times.wallNs * 1.0e-9);
            blockNs.push_back (times.wallNs);
            fastest.push_back (times);
        }
    }

    // The other runs keep each block's fastest time.
    for (int repeat = 1, count = repeats(); repeat < count; ++repeat)
    {
        ScenarioRun run (scenario, host);
        run.warmUp();

        for (auto& times : fastest)
        {
            const auto again = run.timedBlock (false);
            times.wallNs = std::min (times.wallNs, again.wallNs);
            times.cpuNs = std::min (times.cpuNs, again.cpuNs);
        }
    }

    double total = 0.0;
    for (double ns : blockNs)
        total += ns;

    const double blockDurationNs = host.blockSize / host.sampleRate * 1.0e9;
    const double samples = (double) blockNs.size() * host.blockSize;
    auto sorted = blockNs;
    std::sort (sorted.begin(), sorted.end());
    const double p99 = sorted[(size_t) std::min (sorted.size() - 1, (size_t) std::ceil (0.99 * sorted.size()) - 1)];

    const auto byWall = [] (const auto& a, const auto& b) { return a.wallNs < b.wallNs; };
    const auto byCpu = [] (const auto& a, const auto& b) { return a.cpuNs < b.cpuNs; };
    const double maximum = std::max_element (fastest.begin(), fastest.end(), byWall)->wallNs;
    const auto slowestCpu = std::max_element (fastest.begin(), fastest.end(), byCpu);

    Result result;
    result.nsPerSample = total / samples;
    result.corePercent = 100.0 * total / (samples / host.sampleRate * 1.0e9);
    result.maxBlockPercent = 100.0 * maximum / blockDurationNs;
    result.maxCpuPercent = 100.0 * slowestCpu->cpuNs / blockDurationNs;
    results()[scenario.name + "/" + host.name] = result;

    state.counters["ns_per_sample"] = result.nsPerSample;
    state.counters["core_pct"] = result.corePercent;
    state.counters["p99_block_us"] = p99 * 1.0e-3;
    state.counters["max_block_us"] = maximum * 1.0e-3;
    state.counters["max_block_pct"] = result.maxBlockPercent;
    state.counters["max_cpu_pct"] = result.maxCpuPercent;
    state.counters["slowest_block"] = (double) (slowestCpu - fastest.begin());
    state.counters["blocks"] = (double) blockNs.size();
}

void registerScenario (const Scenario& scenario, const HostSetting& host, double scale)
{
    const auto blocks = std::max<int64_t> (
        1, (int64_t) std::ceil (scenario.timedSeconds * scale * host.sampleRate / host.blockSize));
    const auto name = scenario.name + "/" + host.name;

    benchmark::RegisterBenchmark (name.c_str(),
                                  [scenario, host] (benchmark::State& state) { runScenario (state, scenario, host); })
        ->Iterations (blocks)
        ->UseManualTime()
        ->Unit (benchmark::kMicrosecond);
}

void registerPresetScan (double scale)
{
    RenderHarness probe;
    auto& presets = probe.processor().presetManager;

    for (int i = 0; i < presets.getNumPresets(); ++i)
    {
        auto scenario = presetScenario (presets.getPresetName (i));
        scenario.name = "scan:" + scenario.name;
        scenario.warmUpSeconds = 2.0;
        scenario.timedSeconds = 4.0;
        registerScenario (scenario, hostSettings[0], scale);
    }
}

// The budgets, checked against what ran.
void printBudgets()
{
    const auto& all = results();
    const auto find = [&] (const std::string& key) -> const Result*
    {
        const auto it = all.find (key);
        return it == all.end() ? nullptr : &it->second;
    };

    std::printf ("\nBudgets (48 kHz stereo unless named):\n");

    const auto check = [] (const char* what, double value, double limit, const char* unit)
    {
        std::printf ("  %-52s %8.3f %-3s (budget %.3f)  %s\n", what, value, unit, limit,
                     value <= limit ? "ok" : "OVER");
    };

    const struct
    {
        const char* scenario;
        double limit;
    } coreBudgets[] = { { "heavy", 1.0 }, { "default", 0.3 }, { "idle", 0.05 } };

    for (const auto& budget : coreBudgets)
        if (const auto* r = find (std::string (budget.scenario) + "/48k/512"))
            check ((std::string (budget.scenario) + ", 512-sample blocks: % of one core").c_str(), r->corePercent,
                   budget.limit, "%");

    std::vector<std::string> names;
    for (const auto& [key, value] : all)
        if (const auto slash = key.find ('/'); slash != std::string::npos)
            if (std::find (names.begin(), names.end(), key.substr (0, slash)) == names.end())
                names.push_back (key.substr (0, slash));

    for (const auto& name : names)
    {
        const auto* large = find (name + "/48k/512");
        const auto* small = find (name + "/48k/32");

        if (large != nullptr && small != nullptr && large->nsPerSample > 0.0)
            check ((name + ": 32- over 512-sample cost per sample").c_str(), small->nsPerSample / large->nsPerSample,
                   1.5, "x");
    }

    // Of each block's fastest run; the wall time also counts what the
    // machine took from the thread, the CPU time does not. Heavy's small
    // blocks have a tighter goal than the rest.
    for (const auto& [key, r] : all)
    {
        const double limit = key == "heavy/48k/32" ? 10.0 : 25.0;
        check ((key + ": slowest block (wall time)").c_str(), r.maxBlockPercent, limit, "%");
        check ((key + ": slowest block (CPU time)").c_str(), r.maxCpuPercent, limit, "%");
    }
}

// Renders a scenario block by block as the benchmark does, keeping every
// output sample (interleaved per block).
std::vector<float> renderScenario (const Scenario& scenario, const HostSetting& host, double scale)
{
    RenderHarness harness ({ host.sampleRate, 2, host.blockSize });
    scenario.setUp (harness);

    const auto input = makeInput (host.sampleRate);
    juce::AudioBuffer<float> block (2, host.blockSize);
    const double seconds = scenario.warmUpSeconds + scenario.timedSeconds * scale;
    const auto blocks = (int64_t) std::ceil (seconds * host.sampleRate / host.blockSize);
    std::vector<float> output;
    output.reserve ((size_t) (blocks * host.blockSize * 2));

    for (int64_t b = 0; b < blocks; ++b)
    {
        for (int i = 0; i < host.blockSize; ++i)
        {
            const auto index = (int) ((b * host.blockSize + i) % input.getNumSamples());
            block.setSample (0, i, input.getSample (0, index));
            block.setSample (1, i, input.getSample (1, index));
        }

        if (scenario.between)
            scenario.between (harness, harness.position());

        harness.renderBlock (block);

        for (int channel = 0; channel < 2; ++channel)
            output.insert (output.end(), block.getReadPointer (channel), block.getReadPointer (channel) + host.blockSize);
    }

    return output;
}

uint64_t fnv1a (const std::vector<float>& samples)
{
    uint64_t hash = 14695981039346656037ull;

    for (float sample : samples)
    {
        uint32_t bits;
        std::memcpy (&bits, &sample, sizeof bits);

        for (int byte = 0; byte < 4; ++byte)
            hash = (hash ^ ((bits >> (8 * byte)) & 0xffu)) * 1099511628211ull;
    }

    return hash;
}

// How far an output may lie from its reference. By default the accuracy an
// optimisation that changes output bits must keep: -80 dBFS at most on any
// sample, -120 dBFS RMS. A check of its own may set tighter limits.
struct Accuracy
{
    double largest = 1.0e-4;
    double rms = 1.0e-6;

    static Accuracy fromEnvironment()
    {
        Accuracy a;
        const auto limit = [] (const char* name, double& value)
        {
            if (const char* text = std::getenv (name))
                if (const double given = std::atof (text); given > 0.0)
                    value = given;
        };
        limit ("OVREX_BENCH_LARGEST_DIFFERENCE", a.largest);
        limit ("OVREX_BENCH_RMS_DIFFERENCE", a.rms);
        return a;
    }
};

// How far an output lies from its reference: the samples whose bits differ,
// the largest difference and the RMS difference over every sample.
struct OutputDifference
{
    size_t differing = 0;
    double largest = 0.0;
    double rms = 0.0;

    bool within (const Accuracy& accuracy) const noexcept { return largest <= accuracy.largest && rms <= accuracy.rms; }
};

OutputDifference compareOutputs (const std::vector<float>& output, const std::vector<float>& reference)
{
    OutputDifference d;
    double sumOfSquares = 0.0;

    for (size_t i = 0; i < output.size(); ++i)
        if (std::memcmp (&output[i], &reference[i], sizeof (float)) != 0)
        {
            ++d.differing;
            const double difference = std::abs ((double) output[i] - (double) reference[i]);
            d.largest = std::isnan (difference) ? std::numeric_limits<double>::infinity() : std::max (d.largest, difference);
            sumOfSquares += difference * difference;
        }

    d.rms = output.empty() ? 0.0 : std::sqrt (sumOfSquares / (double) output.size());
    if (std::isnan (d.rms))
        d.rms = std::numeric_limits<double>::infinity();
    return d;
}

// Writes every scenario's output into the folder; with a reference folder
// also compares each with it. Fails (1) when an output lies outside the
// accuracy or has no reference.
int writeDigests (const std::string& folder, const char* reference, double scale)
{
    const auto accuracy = Accuracy::fromEnvironment();
    bool allWithin = true;
    std::filesystem::create_directories (folder);

    for (const auto& scenario : scenarios())
        for (const auto& host : hostSettings)
        {
            auto name = scenario.name + "_" + host.name;
            std::replace (name.begin(), name.end(), '/', '_');
            std::replace (name.begin(), name.end(), ':', '_');

            const auto output = renderScenario (scenario, host, scale);
            std::ofstream (folder + "/" + name + ".f32", std::ios::binary)
                .write ((const char*) output.data(), (std::streamsize) (output.size() * sizeof (float)));

            std::printf ("%-40s %016llx", name.c_str(), (unsigned long long) fnv1a (output));

            if (reference != nullptr)
            {
                std::ifstream file (std::string (reference) + "/" + name + ".f32", std::ios::binary);
                std::vector<float> before (output.size());
                file.read ((char*) before.data(), (std::streamsize) (before.size() * sizeof (float)));

                if (file.gcount() != (std::streamsize) (before.size() * sizeof (float)))
                {
                    std::printf ("  no reference");
                    allWithin = false;
                }
                else
                {
                    const auto d = compareOutputs (output, before);
                    std::printf ("  %s", d.differing == 0 ? "same" : d.within (accuracy) ? "within" : "OUTSIDE");

                    if (d.differing > 0)
                        std::printf (" (%zu samples, largest %.3g, rms %.3g)", d.differing, d.largest, d.rms);

                    allWithin = allWithin && d.within (accuracy);
                }
            }

            std::printf ("\n");
            std::fflush (stdout);
        }

    if (reference != nullptr)
        std::printf ("%s (largest %.3g, rms %.3g)\n",
                     allWithin ? "every output within the accuracy" : "SOME OUTPUT OUTSIDE THE ACCURACY",
                     accuracy.largest, accuracy.rms);

    return allWithin ? 0 : 1;
}

} // namespace

int main (int argc, char** argv)
{
    const double scale = secondsScale();

    if (const char* digest = std::getenv ("OVREX_BENCH_DIGEST"); digest != nullptr && *digest != 0)
        return writeDigests (digest, std::getenv ("OVREX_BENCH_REFERENCE"), scale);

    if (const char* frames = std::getenv ("OVREX_BENCH_FRAMES"); frames != nullptr && *frames != 0)
        return ovrex::bench::writeEditorFrames (frames, std::getenv ("OVREX_BENCH_FRAMES_REFERENCE"));

    for (const auto& scenario : scenarios())
        for (const auto& host : hostSettings)
            registerScenario (scenario, host, scale);

    if (const char* scan = std::getenv ("OVREX_BENCH_PRESET_SCAN"); scan != nullptr && std::string (scan) == "1")
        registerPresetScan (scale);

    ovrex::bench::registerEffectBenchmarks();

    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    ovrex::bench::BudgetReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    benchmark::Shutdown();
    printBudgets();
    ovrex::bench::printEffectComparisons();
    ovrex::bench::finishPresetBrowserBenchmarks();
    reporter.printBudgets();
    return 0;
}

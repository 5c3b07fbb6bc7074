// Effect benchmarks: each of the chain's effects alone, beside the stock JUCE
// dsp processor a developer would otherwise use for it, at 48 kHz stereo in
// 512-sample blocks with the mix at 100 %. Only the processing of each block
// is timed (the copy of its input is not). Names: effect/<name> for ours,
// stock/<name> for the counterpart; the rack with every effect on and Follow
// moving every row is effect/rack, and its counterpart is the sum of the
// stock ones (the lo-fi has no stock counterpart: it runs only in the
// rack). A table of the ratios follows the run:
//
//     build/benchmarks/OvrexBenchmarks --benchmark_filter='^(effect|stock)/'
//
// scripts/callgrind.sh effect/tremolo counts one of them (200 blocks)
// exactly, as it counts the scenarios.

#include "EffectBenchmarks.h"

#include "core/ParameterIDs.h"
#include "engine/DistortEffect.h"
#include "engine/EffectClock.h"
#include "engine/EffectsRack.h"
#include "engine/FadeEffect.h"
#include "engine/FilterProcessor.h"
#include "engine/DelayEffect.h"
#include "engine/FlangerEffect.h"
#include "engine/PhaserEffect.h"
#include "engine/PhoneEffect.h"
#include "engine/ReverbEffect.h"
#include "engine/TremoloEffect.h"
#include "engine/VibratoEffect.h"

#include <juce_dsp/juce_dsp.h>

#include <benchmark/benchmark.h>

#if __has_include(<valgrind/callgrind.h>)
    #include <valgrind/callgrind.h>
#else
    #define CALLGRIND_TOGGLE_COLLECT
    #define RUNNING_ON_VALGRIND 0
#endif

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ovrex::bench
{

namespace
{

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr double twoPi = 6.283185307179586;
constexpr int inputBlocks = 94; // about a second of input, played in a loop
constexpr int runLength = 64;   // the runs the engine hands the rack and the filter

// A second of a stereo test signal: two tones and a little noise, peaks
// near -6 dBFS, so that every stage (the shapers too) does real work.
const juce::AudioBuffer<float>& input()
{
    static const juce::AudioBuffer<float> signal = []
    {
        juce::AudioBuffer<float> b (2, inputBlocks * blockSize);
        juce::Random random (7);

        for (int i = 0; i < b.getNumSamples(); ++i)
        {
            const double t = i / sampleRate;
            const auto tone = (float) (0.3 * std::sin (twoPi * 110.0 * t) + 0.15 * std::sin (twoPi * 1750.0 * t));
            b.setSample (0, i, tone + 0.02f * (random.nextFloat() - 0.5f));
            b.setSample (1, i, 0.9f * tone + 0.02f * (random.nextFloat() - 0.5f));
        }
        return b;
    }();
    return signal;
}

// One stereo block in place; blockIndex counts the blocks from 0.
using BlockProcess = std::function<void (float* left, float* right, int64_t blockIndex)>;

std::map<std::string, double>& nsPerSample()
{
    static std::map<std::string, double> results;
    return results;
}

void run (benchmark::State& state, const std::string& name, const std::function<BlockProcess()>& make)
{
    auto process = make();
    juce::AudioBuffer<float> block (2, blockSize);
    const auto& in = input();
    int64_t blockIndex = 0;
    double totalNs = 0.0;

    for (auto _ : state)
    {
        const int offset = (int) (blockIndex % inputBlocks) * blockSize;
        block.copyFrom (0, 0, in, 0, offset, blockSize);
        block.copyFrom (1, 0, in, 1, offset, blockSize);

        const auto start = std::chrono::steady_clock::now();
        CALLGRIND_TOGGLE_COLLECT;
        process (block.getWritePointer (0), block.getWritePointer (1), blockIndex);
        CALLGRIND_TOGGLE_COLLECT;
        const auto ns = (double) std::chrono::duration_cast<std::chrono::nanoseconds> (std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize (block.getReadPointer (0)[blockSize - 1]);

        state.SetIterationTime (ns * 1.0e-9);
        totalNs += ns;
        ++blockIndex;
    }

    const double perSample = totalNs / ((double) blockIndex * blockSize);
    state.counters["ns_per_sample"] = perSample;
    state.counters["blocks"] = (double) blockIndex;
    // The fastest repetition: a shared machine only ever adds time.
    const auto [it, first] = nsPerSample().try_emplace (name, perSample);
    if (! first)
        it->second = std::min (it->second, perSample);
}

juce::dsp::ProcessSpec spec() { return { sampleRate, (juce::uint32) blockSize, 2 }; }

// A playing host at 120 BPM in 4/4 from the first bar: the clock of the
// effects that move in time.
TransportSnapshot transportAt (int64_t blockIndex)
{
    TransportSnapshot t;
    t.hasPosition = t.ppqValid = t.playing = true;
    t.ppq = (double) (blockIndex * blockSize) / sampleRate * 2.0;
    return t;
}

// The stock processors on a whole block.
template <typename Processor>
void processStock (Processor& p, float* left, float* right)
{
    float* channels[] = { left, right };
    juce::dsp::AudioBlock<float> block (channels, 2, (size_t) blockSize);
    p.process (juce::dsp::ProcessContextReplacing<float> (block));
}

// An LFO effect of ours driven the way the rack drives it: the clock fixed
// once per block, the LFO's sine of every sample from the clock.
template <typename Effect, typename Settings>
BlockProcess lfoEffect (Settings settings, float rateHz)
{
    struct State
    {
        Effect effect;
        EffectClock clock;
        LfoCycles cycles;
        LfoPairOscillator oscillator;
    };
    auto s = std::make_shared<State>();
    s->effect.prepare (sampleRate);
    s->clock.prepare (sampleRate);

    return [s, settings, rateHz] (float* left, float* right, int64_t blockIndex)
    {
        s->clock.startBlock (transportAt (blockIndex), 24000, blockSize);
        s->oscillator.restart();
        const float cycles = s->cycles.get (s->clock, rateHz);
        const float both[2] = { cycles, cycles };
        float sines[2];

        for (int i = 0; i < blockSize; ++i)
        {
            s->oscillator.sinesAt (s->clock, i, both, sines);
            s->effect.process (left[i], right[i], settings, sines[0]);
        }
    };
}

// A block in the engine's runs: run (start, length) for each.
template <typename Run>
void inRuns (Run&& run)
{
    for (int start = 0; start < blockSize; start += runLength)
        run (start, std::min (runLength, blockSize - start));
}

// The delay or the reverb of ours as the rack runs them: runs of settled
// settings at full mix with the tail gate open.
template <typename Effect>
BlockProcess tailEffect (typename Effect::Settings settings, float resetTo)
{
    auto effect = std::make_shared<Effect>();
    effect->prepare (sampleRate);
    effect->reset (resetTo);
    settings.tailGate = 1.0f;

    auto mixes = std::make_shared<std::array<float, runLength>>();
    mixes->fill (1.0f);

    return [effect, settings, mixes] (float* left, float* right, int64_t)
    {
        inRuns ([&] (int start, int count) { effect->processRun (left + start, right + start, count, settings, mixes->data()); });
    };
}

BlockProcess stockChorus (float rateHz, float depth, float centreMs, float feedback, float mix)
{
    auto chorus = std::make_shared<juce::dsp::Chorus<float>>();
    chorus->prepare (spec());
    chorus->setRate (rateHz);
    chorus->setDepth (depth);
    chorus->setCentreDelay (centreMs);
    chorus->setFeedback (feedback);
    chorus->setMix (mix);
    return [chorus] (float* left, float* right, int64_t) { processStock (*chorus, left, right); };
}

struct EffectCase
{
    const char* name;
    std::function<BlockProcess()> ours;
    std::function<BlockProcess()> stock;
    const char* stockName;
};

const std::vector<EffectCase>& effectCases()
{
    static const std::vector<EffectCase> cases = {
        { "tremolo",
          [] { return lfoEffect<TremoloEffect> (TremoloEffect::Settings { 5.0f, 1.0f, 1.0f }, TremoloEffect::lfoRate (5.0f)); },
          []
          {
              // A sine oscillator times a gain.
              auto osc = std::make_shared<juce::dsp::Oscillator<float>>();
              osc->initialise ([] (float x) { return std::sin (x); });
              osc->prepare (spec());
              osc->setFrequency (5.0f, true);
              return BlockProcess ([osc] (float* left, float* right, int64_t)
              {
                  for (int i = 0; i < blockSize; ++i)
                  {
                      const float gain = 1.0f - 0.4f * (1.0f + osc->processSample (0.0f));
                      left[i] *= gain;
                      right[i] *= gain;
                  }
              });
          },
          "sine oscillator x gain" },
        { "vibrato",
          [] { return lfoEffect<VibratoEffect> (VibratoEffect::Settings { 5.0f, 1.0f, 1.0f }, VibratoEffect::lfoRate (5.0f)); },
          [] { return stockChorus (5.0f, 0.5f, 4.5f, 0.0f, 1.0f); },
          "dsp::Chorus as vibrato" },
        { "flanger",
          []
          {
              const FlangerEffect::Settings settings { 0.5f, 100.0f, 60.0f, 1.0f };
              return lfoEffect<FlangerEffect> (settings, FlangerEffect::lfoRate (settings.amount, settings.ratePercent));
          },
          [] { return stockChorus (0.5f, 0.5f, 2.0f, 0.4f, 0.5f); },
          "dsp::Chorus as flanger" },
        { "phone",
          []
          {
              auto phone = std::make_shared<PhoneEffect>();
              phone->prepare (sampleRate);
              return BlockProcess ([phone] (float* left, float* right, int64_t)
              {
                  for (int i = 0; i < blockSize; ++i)
                      phone->process (left[i], right[i], { 0.5f, 1.0f });
              });
          },
          []
          {
              // A band-pass with tanh drive.
              auto filter = std::make_shared<juce::dsp::StateVariableTPTFilter<float>>();
              filter->prepare (spec());
              filter->setType (juce::dsp::StateVariableTPTFilterType::bandpass);
              filter->setCutoffFrequency (1200.0f);
              return BlockProcess ([filter] (float* left, float* right, int64_t)
              {
                  processStock (*filter, left, right);
                  for (int i = 0; i < blockSize; ++i)
                  {
                      left[i] = std::tanh (5.0f * left[i]);
                      right[i] = std::tanh (5.0f * right[i]);
                  }
              });
          },
          "band-pass with tanh drive" },
        { "fade",
          []
          {
              // Curve 50 %, repeats of an eighth at 120 BPM.
              constexpr int repeat = 12000;
              auto fade = std::make_shared<FadeEffect>();
              fade->prepare (sampleRate);

              // The phases are the engine's, which works them out for its
              // own reading: an input here, like the audio, made ahead (a
              // repeat and a block's worth, so any block reads one stretch).
              auto phases = std::make_shared<std::vector<double>> ((size_t) (repeat + blockSize));
              for (size_t n = 0; n < phases->size(); ++n)
                  (*phases)[n] = (double) ((int) n % repeat) / repeat;

              // The whole block as one run, as the rack hands it settled settings.
              return BlockProcess ([fade, phases] (float* left, float* right, int64_t blockIndex)
              {
                  const auto* blockPhases = phases->data() + (blockIndex * blockSize) % repeat;
                  fade->processRun (left, right, blockPhases, blockSize, { 0.5f, 50.0f, 1.0f });
              });
          },
          []
          {
              // A smoothed gain that moves every block.
              auto gain = std::make_shared<juce::SmoothedValue<float>>();
              gain->reset (sampleRate, 0.005);
              return BlockProcess ([gain] (float* left, float* right, int64_t blockIndex)
              {
                  gain->setTargetValue ((blockIndex & 1) != 0 ? 0.5f : 1.0f);
                  for (int i = 0; i < blockSize; ++i)
                  {
                      const float g = gain->getNextValue();
                      left[i] *= g;
                      right[i] *= g;
                  }
              });
          },
          "smoothed gain" },
        { "filter_moving",
          []
          {
              // The position swept by Follow on every sample.
              auto filter = std::make_shared<FilterProcessor>();
              filter->prepare (sampleRate);
              filter->setTarget (-0.3f, 0.3f, 1, 0.3f, 1);
              return BlockProcess ([filter] (float* left, float* right, int64_t blockIndex)
              {
                  for (int i = 0; i < blockSize; ++i)
                  {
                      const auto n = blockIndex * blockSize + i;
                      const auto follow = (float) (0.8 * std::sin (twoPi * (double) n / 24000.0));
                      filter->processFrame (left[i], right[i], follow, 1.0f);
                  }
              });
          },
          []
          {
              // A state-variable filter whose cutoff moves every sample.
              auto filter = std::make_shared<juce::dsp::StateVariableTPTFilter<float>>();
              filter->prepare (spec());
              filter->setType (juce::dsp::StateVariableTPTFilterType::lowpass);
              return BlockProcess ([filter] (float* left, float* right, int64_t blockIndex)
              {
                  for (int i = 0; i < blockSize; ++i)
                  {
                      const auto n = blockIndex * blockSize + i;
                      filter->setCutoffFrequency ((float) (2000.0 + 1500.0 * std::sin (twoPi * (double) n / 24000.0)));
                      left[i] = filter->processSample (0, left[i]);
                      right[i] = filter->processSample (1, right[i]);
                  }
              });
          },
          "state-variable filter, cutoff moving" },
        { "distort",
          []
          {
              auto distort = std::make_shared<DistortEffect>();
              distort->prepare (sampleRate);
              // In runs of 64 samples of one amount, as the rack hands them.
              return BlockProcess ([distort] (float* left, float* right, int64_t)
              {
                  inRuns ([&] (int start, int count) { distort->processRun (left + start, right + start, count, { 0.5f, 50.0f, 1.0f }); });
              });
          },
          []
          {
              // A driven tanh wave shaper.
              auto shaper = std::make_shared<juce::dsp::WaveShaper<float>>();
              shaper->functionToUse = [] (float x) { return std::tanh (8.0f * x); };
              return BlockProcess ([shaper] (float* left, float* right, int64_t) { processStock (*shaper, left, right); });
          },
          "tanh wave shaper" },
        { "reverb",
          // The rack's room at amount 50 %: lines of 70 and 116 ms, diffusion 50 %.
          [] { return tailEffect<ReverbEffect> ({ 0.5f, 0.0f, 50.0f, 1.0f, 1.0f }, 0.5f); },
          []
          {
              // A room of middling size, all wet.
              auto reverb = std::make_shared<juce::dsp::Reverb>();
              reverb->prepare (spec());
              juce::dsp::Reverb::Parameters parameters;
              parameters.roomSize = 0.5f;
              parameters.damping = 0.5f;
              parameters.wetLevel = 1.0f;
              parameters.dryLevel = 0.0f;
              parameters.width = 1.0f;
              reverb->setParameters (parameters);
              return BlockProcess ([reverb] (float* left, float* right, int64_t) { processStock (*reverb, left, right); });
          },
          "dsp::Reverb" },
        { "delay",
          // An eighth at 120 BPM with the default feedback of 33 %.
          [] { return tailEffect<DelayEffect> ({ 250.0f, 33.0f, 0.0f, 1.0f, 1.0f }, 250.0f); },
          []
          {
              // The same time and feedback through a delay line, all wet.
              auto line = std::make_shared<juce::dsp::DelayLine<float>> (48000);
              line->prepare (spec());
              line->setDelay (0.25f * (float) sampleRate);
              return BlockProcess ([line] (float* left, float* right, int64_t)
              {
                  for (int i = 0; i < blockSize; ++i)
                  {
                      const float echoLeft = line->popSample (0);
                      const float echoRight = line->popSample (1);
                      line->pushSample (0, left[i] + 0.33f * echoLeft);
                      line->pushSample (1, right[i] + 0.33f * echoRight);
                      left[i] = echoLeft;
                      right[i] = echoRight;
                  }
              });
          },
          "dsp::DelayLine with feedback" },
        { "filter_settled",
          []
          {
              // The position of filter_moving held, in the engine's runs.
              auto filter = std::make_shared<FilterProcessor>();
              filter->prepare (sampleRate);
              filter->setTarget (-0.3f, 0.3f, 1, 0.3f, 1);
              return BlockProcess ([filter] (float* left, float* right, int64_t)
              {
                  inRuns ([&] (int start, int count)
                  {
                      filter->processBlock (left + start, right + start, left + start, right + start, count);
                  });
              });
          },
          []
          {
              auto filter = std::make_shared<juce::dsp::StateVariableTPTFilter<float>>();
              filter->prepare (spec());
              filter->setType (juce::dsp::StateVariableTPTFilterType::lowpass);
              filter->setCutoffFrequency (2000.0f);
              return BlockProcess ([filter] (float* left, float* right, int64_t) { processStock (*filter, left, right); });
          },
          "state-variable filter, cutoff fixed" },
        { "phaser",
          // Six stages, as the stock one has.
          []
          {
              const PhaserEffect::Settings settings { 0.5f, 100.0f, 6.0f, 1.0f };
              return lfoEffect<PhaserEffect> (settings, PhaserEffect::lfoRate (settings.amount, settings.ratePercent));
          },
          []
          {
              // Our phaser sums its allpasses with the dry signal at full
              // mix: the stock one does at half mix. The same rate and a
              // sweep around the same centre.
              auto phaser = std::make_shared<juce::dsp::Phaser<float>>();
              phaser->prepare (spec());
              phaser->setRate (PhaserEffect::lfoRate (0.5f, 100.0f));
              phaser->setDepth (0.5f);
              phaser->setCentreFrequency (1200.0f);
              phaser->setFeedback (0.0f);
              phaser->setMix (0.5f);
              return BlockProcess ([phaser] (float* left, float* right, int64_t) { processStock (*phaser, left, right); });
          },
          "dsp::Phaser" },
    };
    return cases;
}

// The rack with every effect at full mix and every Follow row of the chain
// moving on every sample.
BlockProcess rackWithFollow()
{
    struct State
    {
        EffectsRack rack;
        EffectsRack::SampleContext context;
        std::array<EffectsRack::SampleContext, runLength> run;
    };
    auto s = std::make_shared<State>();
    s->rack.prepare (sampleRate);

    EffectsRackSettings settings;
    for (int slot = 0; slot < effectSlotCount; ++slot)
    {
        settings.amounts[(size_t) slot] = isRetiredEffectSlot (slot) ? 0.0f : 50.0f;
        settings.mixes[(size_t) slot] = isRetiredEffectSlot (slot) ? 0.0f : 1.0f;
    }
    settings.amounts[EffectsRack::delaySlot] = 250.0f;
    settings.fadeCurve = 50.0f;

    for (int target = (int) FollowEffect::fade; target < followTargetCount; ++target)
        if (! isRetiredFollowTarget (target))
            s->context.followWeights[(size_t) target] = 1.0f;

    return [s, settings] (float* left, float* right, int64_t blockIndex)
    {
        s->rack.setTargets (settings, false);
        s->rack.startBlock (transportAt (blockIndex), 24000, blockSize);
        auto& context = s->context;

        // Handed to the rack in the engine's runs.
        inRuns ([&] (int start, int count)
        {
            for (int r = 0; r < count; ++r)
            {
                const int i = start + r;
                const auto n = blockIndex * blockSize + i;
                context.sampleIndex = i;
                context.slicePhase = (double) (n % 12000) / 12000.0;
                const auto sweep = (float) std::sin (twoPi * (double) n / 30000.0);

                for (int target = (int) FollowEffect::fade; target < followTargetCount; ++target)
                    context.followValues[(size_t) target] = 50.0f + 30.0f * sweep;

                s->run[(size_t) r] = context;
            }

            s->rack.processRun (left + start, right + start, s->run.data(), count);
        });
    };
}

void registerOne (const std::string& name, std::function<BlockProcess()> make)
{
    // Under valgrind one short run: callgrind counts the same every time.
    const bool counted = RUNNING_ON_VALGRIND;
    benchmark::RegisterBenchmark (name.c_str(), [name, make] (benchmark::State& state) { run (state, name, make); })
        ->Iterations (counted ? 200 : 2000)
        ->Repetitions (counted ? 1 : 5)
        ->ReportAggregatesOnly (! counted)
        ->UseManualTime()
        ->Unit (benchmark::kMicrosecond);
}

} // namespace

void registerEffectBenchmarks()
{
    for (const auto& c : effectCases())
    {
        registerOne (std::string ("effect/") + c.name, c.ours);
        registerOne (std::string ("stock/") + c.name, c.stock);
    }

    registerOne ("effect/rack", rackWithFollow);
}

void printEffectComparisons()
{
    // Each benchmark's fastest repetition; the ratio is ours over the
    // counterpart's.
    const auto& r = nsPerSample();
    const auto find = [&] (const std::string& key) { const auto it = r.find (key); return it == r.end() ? -1.0 : it->second; };

    if (r.empty())
        return;

    std::printf ("\nEffects against their stock counterparts (ns per sample, budget 1.2x):\n");
    double stockSum = 0.0;
    bool allStock = true;

    for (const auto& c : effectCases())
    {
        const double ours = find (std::string ("effect/") + c.name);
        const double stock = find (std::string ("stock/") + c.name);
        allStock = allStock && stock > 0.0;
        stockSum += std::max (stock, 0.0);

        if (ours > 0.0 && stock > 0.0)
            std::printf ("  %-14s %8.2f  %-38s %8.2f  %5.2fx  %s\n", c.name, ours, c.stockName, stock, ours / stock,
                         ours <= 1.2 * stock ? "ok" : "OVER");
    }

    if (const double rack = find ("effect/rack"); rack > 0.0 && allStock)
        std::printf ("  %-14s %8.2f  %-38s %8.2f  %5.2fx  %s\n", "rack", rack, "sum of the counterparts", stockSum,
                     rack / stockSum, rack <= stockSum ? "ok" : "OVER");
}

} // namespace ovrex::bench

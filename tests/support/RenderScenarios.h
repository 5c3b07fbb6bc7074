#pragma once

#include "ProcessorDriver.h"

#include "core/OvrexAudioProcessor.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace ovrex::test
{

// How a host runs the processor: its rate, the block size it prepares with,
// whether its blocks vary in length below that, and mono or stereo.
struct RenderConfig
{
    double sampleRate = 48000.0;
    int blockSize = 512;
    bool varyingBlocks = false;
    int numChannels = 2;

    juce::String describe() const;
};

// 44.1, 48 and 96 kHz; small, odd, varying and large blocks; mono and stereo.
std::vector<RenderConfig> standardRenderConfigs();

// One block of a run, as a scenario's script sees it.
struct ScenarioBlock
{
    int index = 0;
    int64_t firstSample = 0;
    int numSamples = 0;
    double sampleRate = 48000.0;
    juce::Random* random = nullptr;

    double seconds() const noexcept { return (double) firstSample / sampleRate; }
};

// A scripted session: the processor's set-up, then the transport of each
// block and what changes between blocks (the host's automation, the
// editor's writes). A script sees a random generator seeded per run.
struct RenderScenario
{
    juce::String name;
    double seconds = 1.0;
    std::function<void (OvrexAudioProcessor&)> setUp;
    std::function<ScriptedPlayHead::Position (const ScenarioBlock&)> transport; // empty: playing at 120 BPM
    std::function<void (OvrexAudioProcessor&, const ScenarioBlock&)> beforeBlock;
};

// Start, stop, locate, loop wraps, tempo and metre changes, rate changes,
// freeze, reverse, Auto Stutter, Follow, power and automation of every
// parameter every block.
std::vector<RenderScenario> transportAndParameterScenarios();

// Each factory preset, applied before the run, playing over a loop.
std::vector<RenderScenario> factoryPresetScenarios();

// Runs scenarios on a processor the way a host does: sets the layout,
// prepares, feeds a test signal block by block, releases.
class ScenarioRunner
{
public:
    using OutputCheck = std::function<void (const juce::AudioBuffer<float>& output, const ScenarioBlock&)>;

    ScenarioRunner (OvrexAudioProcessor& processor, const RenderConfig& config);

    // Called right before and right after each processBlock call.
    void setProcessHooks (std::function<void()> before, std::function<void()> after);

    // Returns the number of blocks run.
    int64_t run (const RenderScenario& scenario, const OutputCheck& check = {});

    // The signal fed in: a tone with noise bursts and short silences, so that
    // onsets recur.
    static float inputSample (int64_t sampleIndex, int channel, double sampleRate) noexcept;

private:
    OvrexAudioProcessor& processor;
    RenderConfig config;
    std::function<void()> beforeProcess, afterProcess;
};

// Sets a parameter by its plain value, as the editor or a host would.
void setPlainValue (OvrexAudioProcessor& processor, const char* id, float plainValue);

} // namespace ovrex::test

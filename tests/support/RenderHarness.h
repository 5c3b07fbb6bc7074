#pragma once

#include "HostTransport.h"
#include "ProcessorDriver.h"
#include "StutterEngineTestAccess.h"

#include "core/OvrexAudioProcessor.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace ovrex::test
{

// Renders audio through a whole OvrexAudioProcessor the way a host does:
// any sample rate, channel count (mono or stereo) and block size, with a
// scripted host transport. The timeline runs on across render calls, so a
// test can render up to a point, change parameters (they take effect with
// the next block, as with a host) and render on.
class RenderHarness
{
public:
    struct Setup
    {
        double sampleRate = 48000.0;
        int numChannels = 2;
        int maximumBlockSize = 8192;
    };

    // The input at a sample of the timeline, per channel.
    using Signal = std::function<float (int channel, int64_t sample)>;

    // The length of the block that starts at a sample of the timeline.
    using BlockSizes = std::function<int (int64_t firstSample)>;

    explicit RenderHarness (Setup setup);
    RenderHarness() : RenderHarness (Setup {}) {}
    ~RenderHarness();

    OvrexAudioProcessor& processor() noexcept { return *audioProcessor; }
    HostTransport& transport() noexcept { return hostTransport; }
    StutterEngineTestAccess engine() noexcept { return { audioProcessor->stutterEngine }; }
    MeteringData& display() noexcept { return audioProcessor->meteringData; }

    double getSampleRate() const noexcept { return setup.sampleRate; }
    int getNumChannels() const noexcept { return setup.numChannels; }

    // Sets a parameter by ID to a plain value, as a host would.
    void set (const char* id, float plainValue);

    // Renders the next numSamples of the timeline from the signal, in blocks,
    // and returns the output (numChannels x numSamples).
    juce::AudioBuffer<float> render (int64_t numSamples, const Signal& signal, const BlockSizes& sizes);

    // Renders the next block of the timeline in place: the block holds its
    // input (numChannels x any length up to the maximum block size) and
    // receives the output. Allocates nothing, so it can be timed.
    void renderBlock (juce::AudioBuffer<float>& block);

    // renderBlock in three steps, so that a benchmark times the processor's
    // call alone and not the fake host's bookkeeping: the host's side of the
    // next block of numSamples (the transport advances and the play head is
    // placed), the processor's call, and the host's side after it. The
    // processed block must hold numSamples samples.
    void beginBlock (int numSamples);
    void processBlock (juce::AudioBuffer<float>& block) { driver->process (block); }
    void endBlock();

    // Renders up to (not including) a sample of the timeline; throws
    // std::invalid_argument for a sample already rendered (a test fails).
    juce::AudioBuffer<float> renderUntil (int64_t endSample, const Signal& signal, const BlockSizes& sizes);

    // The next sample of the timeline to be rendered.
    int64_t position() const noexcept { return nextSample; }

    // A step of a scripted render: the timeline up to (not including) a
    // sample, then a change (none where empty).
    struct Step
    {
        int64_t until;
        std::function<void (RenderHarness&)> then;
    };

    // A named script of steps over a length of the timeline, for tests that
    // render it once with a shortcut allowed and once without.
    struct Script
    {
        const char* name;
        int numChannels;
        std::function<void (RenderHarness&)> setUp;
        std::vector<Step> steps;
        int64_t length;
    };

    // Renders the steps in order (a step that goes back in time throws, as
    // renderUntil does) and appends the bits of every output sample,
    // channel by channel within each step, so that two renders compare bit
    // for bit (NaN and signed zeros included).
    void renderSteps (const std::vector<Step>& steps, const Signal& signal, const BlockSizes& sizes,
                      std::vector<uint32_t>& bits);

    static uint32_t bitsOf (float value);

    // How many of two equally long bit records differ.
    static size_t differingBits (const std::vector<uint32_t>& a, const std::vector<uint32_t>& b);

    // Called after each block with its first sample and length (to watch the
    // engine from block to block).
    std::function<void (int64_t firstSample, int numSamples)> afterBlock;

    // Block sizes.
    static BlockSizes blocksOf (int size);
    static BlockSizes randomBlocks (int64_t seed, int minimumSize, int maximumSize);

    // Signals: silence, a sine, and values that differ at every sample so
    // that a slice can be traced back to the input it came from.
    static Signal silence();
    static Signal sine (double frequency, float amplitude, double sampleRate);
    static Signal marker();
    static float markerAt (int channel, int64_t sample);

    // The signal rendered into a buffer, for comparing with the output.
    static juce::AudioBuffer<float> sampled (const Signal& signal, int numChannels, int64_t firstSample,
                                             int64_t numSamples);

    // The largest step between neighbouring samples in [from, to) of the
    // timeline, over all channels, of a render whose first sample is first.
    static float largestStep (const juce::AudioBuffer<float>& out, int64_t first, int64_t from, int64_t to);

private:
    Setup setup;
    juce::ScopedJuceInitialiser_GUI juce;
    std::unique_ptr<OvrexAudioProcessor> audioProcessor;
    std::unique_ptr<ProcessorDriver> driver;
    HostTransport hostTransport;
    int64_t nextSample = 0;
    int blockLength = 0;
    bool blockHasPlayHead = true;
};

} // namespace ovrex::test

/*
 * Renders test signals through the plug-in processor on one continuous timeline. nextSample holds
 * the position reached: signals and block sizes are asked for by that absolute index, so
 * consecutive render calls join without a gap. Each block passes through beginBlock, which places
 * the transport, then the processor call, then endBlock, which advances the timeline. The static
 * functions supply signals, block sizes and measurements for the comparisons.
 */
#include "RenderHarness.h"

#include <cstring>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace ovrex::test
{

RenderHarness::RenderHarness (Setup s)
    : setup (s), audioProcessor (std::make_unique<OvrexAudioProcessor>()), hostTransport (s.sampleRate)
{
    const auto set = setup.numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    // The layout has to be set before the driver is made, because the driver's constructor
    // prepares the processor.
    audioProcessor->setBusesLayout (layout);

    driver = std::make_unique<ProcessorDriver> (*audioProcessor, setup.sampleRate, setup.maximumBlockSize);
}

RenderHarness::~RenderHarness()
{
    // The driver goes first: its destructor still calls into the processor.
    driver.reset();
    audioProcessor.reset();
}

void RenderHarness::set (const char* id, float plainValue)
{
    auto* parameter = audioProcessor->parameterState.getParameter (id);
    jassert (parameter != nullptr);
    // Parameters take normalised values, so the plain value is converted through the parameter's
    // own range.
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

juce::AudioBuffer<float> RenderHarness::render (int64_t numSamples, const Signal& signal, const BlockSizes& sizes)
{
    juce::AudioBuffer<float> output (setup.numChannels, (int) numSamples);
    int64_t done = 0;

    while (done < numSamples)
    {
        // The requested size is held between 1 and the prepared maximum, so the loop always
        // advances. For 1000 samples, a request of 600 and a maximum of 512, the blocks are 512
        // and then 488.
        const int wanted = std::clamp (sizes (nextSample), 1, setup.maximumBlockSize);
        const int length = (int) std::min<int64_t> (wanted, numSamples - done);
        juce::AudioBuffer<float> block (setup.numChannels, length);

        for (int c = 0; c < setup.numChannels; ++c)
            for (int i = 0; i < length; ++i)
                block.setSample (c, i, signal (c, nextSample + i));

        renderBlock (block);

        for (int c = 0; c < setup.numChannels; ++c)
            output.copyFrom (c, (int) done, block, c, 0, length);

        done += length;
    }

    return output;
}

void RenderHarness::renderBlock (juce::AudioBuffer<float>& block)
{
    beginBlock (block.getNumSamples());
    processBlock (block);
    endBlock();
}

// Must be paired with endBlock, which relies on the length and play head state remembered here.
void RenderHarness::beginBlock (int numSamples)
{
    const auto position = hostTransport.nextBlock (nextSample, numSamples);
    driver->placeTransport (position);
    blockLength = numSamples;
    blockHasPlayHead = position.available;
}

void RenderHarness::endBlock()
{
    // A block without a transport position had its play head detached, so it is attached again
    // here.
    if (! blockHasPlayHead)
        driver->restorePlayHead();

    const int64_t first = nextSample;
    // The timeline moves on before the callback runs, so afterBlock sees nextSample at the block's
    // end while receiving the index of its first sample.
    nextSample += blockLength;

    if (afterBlock)
        afterBlock (first, blockLength);
}

juce::AudioBuffer<float> RenderHarness::renderUntil (int64_t endSample, const Signal& signal, const BlockSizes& sizes)
{
    // Nothing can be rendered before what is already rendered: a script
    // whose steps go back in time would silently skip them.
    if (endSample < nextSample)
        throw std::invalid_argument ("render until " + std::to_string (endSample) + ", but the timeline is already at "
                                     + std::to_string (nextSample));

    return render (endSample - nextSample, signal, sizes);
}

// Renders up to each step's end, then runs its action, which therefore affects the samples from
// that position on. Bits are appended step by step, and within a step one whole channel after the
// other.
void RenderHarness::renderSteps (const std::vector<Step>& steps, const Signal& signal, const BlockSizes& sizes,
                                 std::vector<uint32_t>& bits)
{
    for (const auto& step : steps)
    {
        const auto out = renderUntil (step.until, signal, sizes);

        for (int c = 0; c < out.getNumChannels(); ++c)
            for (int i = 0; i < out.getNumSamples(); ++i)
                bits.push_back (bitsOf (out.getSample (c, i)));

        if (step.then)
            step.then (*this);
    }
}

// Copying the bytes allows an exact comparison: 0.0 and -0.0 count as different, and a NaN equals
// itself when its bits match.
uint32_t RenderHarness::bitsOf (float value)
{
    uint32_t bits;
    std::memcpy (&bits, &value, sizeof (bits));
    return bits;
}

size_t RenderHarness::differingBits (const std::vector<uint32_t>& a, const std::vector<uint32_t>& b)
{
    size_t differing = 0;

    // Only the common length is compared; extra elements in the longer vector are not counted.
    for (size_t i = 0; i < std::min (a.size(), b.size()); ++i)
        differing += a[i] != b[i] ? 1u : 0u;

    return differing;
}

RenderHarness::BlockSizes RenderHarness::blocksOf (int size)
{
    return [size] (int64_t) { return size; };
}

RenderHarness::BlockSizes RenderHarness::randomBlocks (int64_t seed, int minimumSize, int maximumSize)
{
    // Copies of the returned function share this generator and continue one sequence. The sizes
    // depend on the seed and the number of calls, not on the sample index.
    auto random = std::make_shared<juce::Random> (seed);
    // nextInt excludes its limit, so the + 1 makes maximumSize reachable: limits of 1 and 4 give 1
    // to 4.
    return [=] (int64_t) { return minimumSize + random->nextInt (maximumSize - minimumSize + 1); };
}

RenderHarness::Signal RenderHarness::silence()
{
    return [] (int, int64_t) { return 0.0f; };
}

RenderHarness::Signal RenderHarness::sine (double frequency, float amplitude, double sampleRate)
{
    return [=] (int channel, int64_t sample)
    {
        const double phase = 2.0 * juce::MathConstants<double>::pi * frequency * (double) sample / sampleRate;
        // Channels other than the first are shifted by 0.5 radians, so that swapped or merged
        // channels show up.
        return amplitude * (float) std::sin (phase + (channel == 0 ? 0.0 : 0.5));
    };
}

float RenderHarness::markerAt (int channel, int64_t sample)
{
    // 0.05 .. 0.85 in steps of 1/8192 (exact in a float), never silent;
    // the right channel runs backwards through the same values.
    const int64_t step = (channel == 0 ? sample : 100000 - sample) % 6553;
    // The remainder keeps the sign of its dividend. On the right channel, sample 100001 gives -1,
    // which wraps to 6552.
    const auto wrapped = step < 0 ? step + 6553 : step;
    return 0.05f + (float) wrapped / 8192.0f;
}

RenderHarness::Signal RenderHarness::marker()
{
    return [] (int channel, int64_t sample) { return markerAt (channel, sample); };
}

juce::AudioBuffer<float> RenderHarness::sampled (const Signal& signal, int numChannels, int64_t firstSample,
                                                 int64_t numSamples)
{
    juce::AudioBuffer<float> buffer (numChannels, (int) numSamples);

    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < (int) numSamples; ++i)
            buffer.setSample (c, i, signal (c, firstSample + i));

    return buffer;
}

// Finds the largest jump between neighbouring samples, where first is the timeline index of the
// buffer's sample 0 and to is excluded.
float RenderHarness::largestStep (const juce::AudioBuffer<float>& out, int64_t first, int64_t from, int64_t to)
{
    float largest = 0.0f;
    const int64_t end = std::min<int64_t> (to, first + out.getNumSamples());

    for (int c = 0; c < out.getNumChannels(); ++c)
        for (int64_t n = std::max (from, first + 1); n < end; ++n)
            largest = std::max (largest, std::abs (out.getSample (c, (int) (n - first))
                                                   - out.getSample (c, (int) (n - first - 1))));

    return largest;
}

} // namespace ovrex::test

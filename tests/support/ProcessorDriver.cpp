/*
 * Drives an audio processor block by block with a scripted transport. Construction prepares the
 * processor and destruction releases it, so the processor must outlive the driver. The block
 * methods set or detach the play head, then go through process, which wraps the hooks around the
 * call.
 */
#include "ProcessorDriver.h"

#include <algorithm>

namespace ovrex::test
{

ProcessorDriver::ProcessorDriver (juce::AudioProcessor& p, double rate, int maximumBlockSize)
    : processor (p), sampleRate (rate)
{
    processor.setRateAndBufferSizeDetails (sampleRate, maximumBlockSize);
    processor.setPlayHead (&playHead);
    processor.prepareToPlay (sampleRate, maximumBlockSize);
}

ProcessorDriver::~ProcessorDriver()
{
    processor.releaseResources();
    // The play head is a member of this driver, so the processor must not keep a pointer to it.
    processor.setPlayHead (nullptr);
}

void ProcessorDriver::runBlock (juce::AudioBuffer<float>& block, const ScriptedPlayHead::Position& position)
{
    playHead.setPosition (position);
    processor.setPlayHead (&playHead);
    process (block);
}

void ProcessorDriver::runBlockWithoutPlayHead (juce::AudioBuffer<float>& block)
{
    processor.setPlayHead (nullptr);
    process (block);
    restorePlayHead();
}

void ProcessorDriver::placeTransport (const ScriptedPlayHead::Position& position)
{
    if (! position.available)
    {
        processor.setPlayHead (nullptr);
        return;
    }

    playHead.setPosition (position);
    processor.setPlayHead (&playHead);
}

void ProcessorDriver::restorePlayHead()
{
    processor.setPlayHead (&playHead);
}

void ProcessorDriver::setProcessHooks (std::function<void()> before, std::function<void()> after)
{
    beforeProcess = std::move (before);
    afterProcess = std::move (after);
}

void ProcessorDriver::process (juce::AudioBuffer<float>& block)
{
    // An empty hook is skipped, so passing empty functions to setProcessHooks switches them off.
    if (beforeProcess)
        beforeProcess();

    processor.processBlock (block, midi);

    if (afterProcess)
        afterProcess();
}

void ProcessorDriver::run (juce::AudioBuffer<float>& signal, int blockSize, const PositionAt& positionAt)
{
    for (int start = 0; start < signal.getNumSamples(); start += blockSize)
    {
        const int length = std::min (blockSize, signal.getNumSamples() - start);
        // This buffer refers to the signal's own memory, so the output replaces the input there.
        // With 1000 samples and blocks of 480, the starts are 0, 480 and 960, and the last block
        // has 40 samples.
        juce::AudioBuffer<float> block (signal.getArrayOfWritePointers(), signal.getNumChannels(), start, length);
        runBlock (block, positionAt (start));
    }
}

ProcessorDriver::PositionAt ProcessorDriver::playingFrom (double bpm, double startPpq) const
{
    // At 120 bpm and 48000 Hz this is 1/24000, so sample 24000 lies one quarter note after
    // startPpq.
    const double quartersPerSample = bpm / (sampleRate * 60.0);
    return [=] (int64_t firstSample)
    { return ScriptedPlayHead::Position::playingAt (bpm, startPpq + (double) firstSample * quartersPerSample); };
}

} // namespace ovrex::test

#pragma once

#include "ScriptedPlayHead.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <functional>

namespace ovrex::test
{

// Runs a processor the way a host does: sets its rate and block size,
// attaches a scripted play head, prepares it, then feeds it blocks with a
// transport position per block.
class ProcessorDriver
{
public:
    using PositionAt = std::function<ScriptedPlayHead::Position (int64_t firstSample)>;

    ProcessorDriver (juce::AudioProcessor& processor, double sampleRate, int maximumBlockSize);
    ~ProcessorDriver();

    // One block, in place, with this transport.
    void runBlock (juce::AudioBuffer<float>& block, const ScriptedPlayHead::Position& position);

    // One block, in place, with no play head attached at all.
    void runBlockWithoutPlayHead (juce::AudioBuffer<float>& block);

    // The two halves of runBlock, so that a benchmark can time the
    // processor's call alone: the host places its transport (no play head
    // at all for a position that is not available)...
    void placeTransport (const ScriptedPlayHead::Position& position);
    // ...and calls the processor (the hooks run around the call).
    void process (juce::AudioBuffer<float>& block);
    // Attaches the play head again after a block without one.
    void restorePlayHead();

    // A whole signal, in place, cut into blocks of blockSize samples (the
    // last one may be shorter); positionAt gives each block's transport
    // from the index of its first sample.
    void run (juce::AudioBuffer<float>& signal, int blockSize, const PositionAt& positionAt);

    // A transport that plays at a steady tempo from startPpq.
    PositionAt playingFrom (double bpm, double startPpq) const;

    // Called right before and right after every processBlock call, and only
    // around it (the real-time tests mark the call as real-time with them).
    void setProcessHooks (std::function<void()> before, std::function<void()> after);

    double getSampleRate() const noexcept { return sampleRate; }
    ScriptedPlayHead& getPlayHead() noexcept { return playHead; }

private:
    juce::AudioProcessor& processor;
    double sampleRate;
    ScriptedPlayHead playHead;
    juce::MidiBuffer midi;
    std::function<void()> beforeProcess, afterProcess;
};

} // namespace ovrex::test

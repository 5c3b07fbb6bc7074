#pragma once

#include "support/RenderHarness.h"
#include "support/SoxReader.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cmath>

namespace ovrex::test
{

// The raised-cosine gain of a dragged-out slice's sample that lies fromEdge
// samples from its end, under a fade of length samples, worked out in
// double precision (an independent model of the exporter's fades).
inline double fadeGain (int fromEdge, int length)
{
    if (length < 2 || fromEdge >= length)
        return 1.0;

    return 0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * fromEdge / (length - 1));
}

// Renders the harness's marker signal in 10 ms blocks until the engine has
// published a slice or two seconds have passed; returns whether it has.
inline bool renderUntilASliceIsPublished (RenderHarness& harness)
{
    const auto twoSeconds = static_cast<int64_t> (2.0 * harness.getSampleRate());
    const auto block = static_cast<int> (harness.getSampleRate() / 100.0);
    auto& engine = harness.processor().stutterEngine;

    while (engine.newestExportSlot() < 0 && harness.position() < twoSeconds)
        harness.render (block, RenderHarness::marker(), RenderHarness::blocksOf (block));

    return engine.newestExportSlot() >= 0;
}

// Whether sox reads a file as 24-bit audio of this rate, channels and length.
inline ::testing::AssertionResult isWav24 (const SoxReading& reading, double sampleRate, int numChannels,
                                           int64_t numSamples)
{
    if (! reading.isValid())
        return ::testing::AssertionFailure() << "sox cannot read the file";

    if (reading.bitsPerSample != 24 || reading.sampleRate != sampleRate || reading.numChannels != numChannels
        || reading.numSamples != numSamples)
        return ::testing::AssertionFailure() << reading.bitsPerSample << " bits, " << reading.sampleRate << " Hz, "
                                             << reading.numChannels << " channels, " << reading.numSamples
                                             << " samples";

    return ::testing::AssertionSuccess();
}

} // namespace ovrex::test

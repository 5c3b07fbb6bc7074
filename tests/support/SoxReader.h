#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

namespace ovrex::test
{

// An audio file as sox, a reader independent of JUCE, sees it: its format
// from "sox --i" and its samples from "sox <file> -t dat -" (full scale 1).
struct SoxReading
{
    int bitsPerSample = 0;
    double sampleRate = 0.0;
    int numChannels = 0;
    int64_t numSamples = 0;
    juce::String encoding;
    std::vector<std::vector<double>> samples; // [channel][sample]

    bool isValid() const noexcept { return numChannels > 0; }
};

// Whether sox and its file information are installed (scripts/setup.sh installs them).
bool soxIsAvailable();

// The reading of a file; invalid when sox cannot read it.
SoxReading readWithSox (const juce::File& file);

// One step of a 24-bit integer sample at full scale 1.
constexpr double lsb24 = 1.0 / 8388608.0;

} // namespace ovrex::test

#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace ovrex
{

// A stereo circular line with one write index shared by both channels and
// linearly interpolated reads at fractional delays behind it.
class DelayLine
{
public:
    // Sizes the line to max(4, ceil(seconds x sampleRate)) + 4 samples.
    void prepare (double sampleRate, double seconds);

    // Silences the line (skipped when nothing was written since the last
    // clear) and puts the write index at 0.
    void clear() noexcept;

    int getLength() const noexcept { return length; }

    // The sample `delay` samples behind the write index.
    float tap (int channel, float delay) const noexcept;

    void write (int channel, float value) noexcept
    {
        data[channel][writeIndex] = value;
        isClear = false;
    }

    void advance() noexcept
    {
        if (++writeIndex >= length)
            writeIndex = 0;
    }

private:
    juce::AudioBuffer<float> buffer;
    float* data[2] {};
    int length = 0;
    int writeIndex = 0;
    bool isClear = false;
};

} // namespace ovrex

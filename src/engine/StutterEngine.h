#pragma once

namespace ovrex
{

// The audio path of the effect. Everything it needs is sized in prepare();
// reset() and the per-block work allocate nothing and take no lock.
class StutterEngine
{
public:
    StutterEngine() = default;

    // Sizes the engine for a sample rate and channel count (clamped to 1..2).
    void prepare (double hostSampleRate, int numChannels);

    // Back to idle, with no slice.
    void reset() noexcept;

    double getSampleRate() const noexcept { return sampleRate; }
    int getNumChannels() const noexcept { return channels; }

private:
    double sampleRate = 44100.0;
    int channels = 1;
};

} // namespace ovrex

#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <limits>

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
    float tap (int channel, float delay) const noexcept
    {
        const Position p = positionOf (delay);
        return interpolate (data[channel], p);
    }

    // Both channels at the same delay: the position is worked out once, each
    // channel's value is exactly tap (channel, delay).
    struct Pair
    {
        float left, right;
    };

    Pair tapBoth (float delay) const noexcept
    {
        const Position p = positionOf (delay);
        return { interpolate (data[0], p), interpolate (data[1], p) };
    }

    // A read position kept for a delay that stays put, as most do between
    // changes of a setting (NaN delay: none kept yet).
    struct Tap
    {
        float delay = std::numeric_limits<float>::quiet_NaN();
        int back = 0;
        float frac = 0.0f;
    };

    // Exactly tapBoth (delay), worked out once per delay. For a delay D
    // within 1 .. length - 2, w - D and its wrap are exact in double, so
    // the index is w - ceil (D) wrapped into the line and the fraction
    // 1 - (D - floor (D)) (0 for a whole D) whatever the write index w:
    // the position moves on with the write index alone.
    Pair tapBoth (Tap& tap, float delay) const noexcept
    {
        if (! (delay == tap.delay))
        {
            const Position p = positionOf (delay);
            const bool steady = delay >= 1.0f && delay <= (float) (length - 2);
            tap = { steady ? delay : std::numeric_limits<float>::quiet_NaN(),
                    p.index > writeIndex ? writeIndex + length - p.index : writeIndex - p.index, p.frac };
            return { interpolate (data[0], p), interpolate (data[1], p) };
        }

        int index = writeIndex - tap.back;
        if (index < 0)
            index += length;
        const Position p { index, index + 1 < length ? index + 1 : 0, tap.frac };
        return { interpolate (data[0], p), interpolate (data[1], p) };
    }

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

    // Advances after a frame that wrote both channels, counting the frames
    // of zeros in a row, so that isSilent() knows when the line holds nothing.
    void advanceCountingSilence() noexcept
    {
        const bool silentFrame = data[0][writeIndex] == 0.0f && data[1][writeIndex] == 0.0f;
        silentFrames = silentFrame ? std::min (silentFrames + 1, length) : 0;
        advance();
    }

    // Advances past a frame that was not written while the line is silent:
    // every sample is zero, so the frame is a silent one and the count stays
    // full, exactly as advanceCountingSilence() would leave it.
    void advanceSilent() noexcept
    {
        jassert (isSilent());
        advance();
    }

    // Whether every sample of the line is zero: it was cleared, or its
    // latest `length` frames were zeros. Only for a line that is always
    // advanced with advanceCountingSilence().
    bool isSilent() const noexcept { return silentFrames >= length; }

private:
    struct Position
    {
        int index;
        int next;
        float frac;
    };

    Position positionOf (float delay) const noexcept
    {
        // Every caller keeps the delay within 1 .. length - 2, so w - D lies in
        // (-length, length) and one wrap equals fmod; the index clamp below
        // keeps any other delay inside the buffer. Truncation serves as floor:
        // wherever the two differ (below 0) the clamps give index 0 and
        // fraction 0 either way.
        double position = (double) writeIndex - (double) delay;
        if (position < 0.0)
            position += length;

        const int index = std::clamp ((int) position, 0, length - 1);
        const float frac = std::clamp ((float) (position - index), 0.0f, 1.0f);
        return { index, index + 1 < length ? index + 1 : 0, frac };
    }

    static float interpolate (const float* samples, const Position& p) noexcept
    {
        return samples[p.index] + p.frac * (samples[p.next] - samples[p.index]);
    }

    juce::AudioBuffer<float> buffer;
    float* data[2] {};
    int length = 0;
    int writeIndex = 0;
    bool isClear = false;
    int silentFrames = 0;
};

} // namespace ovrex

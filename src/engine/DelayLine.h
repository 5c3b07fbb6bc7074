#pragma once

#include "engine/SimdPath.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#if OVREX_USE_SSE2()
    #include <emmintrin.h>
#endif

namespace ovrex
{

// A stereo circular line with one write index shared by both channels and
// linearly interpolated reads at fractional delays behind it. The channels
// are interleaved, so that a frame's two samples are read, interpolated and
// checked together.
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
        const float* samples = frames.data() + channel;
        const float first = samples[2 * p.index];
        return first + p.frac * (samples[2 * p.next] - first);
    }

    // Both channels at the same delay: the position is worked out once, each
    // channel's value is exactly tap (channel, delay).
    struct Pair
    {
        float left, right;
    };

    Pair tapBoth (float delay) const noexcept
    {
        return interpolate (framesOf (positionOf (delay)));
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
        return interpolate (framesFor (tap, delay));
    }

    // The two frames tapBoth (tap, delay) blends and the fraction between
    // them, for callers that blend several lines' frames at once.
    struct Frames
    {
        const float* first;
        const float* second;
        float frac;
    };

    Frames framesFor (Tap& tap, float delay) const noexcept
    {
        if (! (delay == tap.delay))
        {
            const Position p = positionOf (delay);
            const bool steady = delay >= 1.0f && delay <= (float) (length - 2);
            tap = { steady ? delay : std::numeric_limits<float>::quiet_NaN(),
                    p.index > writeIndex ? writeIndex + length - p.index : writeIndex - p.index, p.frac };
            return framesOf (p);
        }

        int index = writeIndex - tap.back;
        if (index < 0)
            index += length;
        return framesOf ({ index, index + 1 < length ? index + 1 : 0, tap.frac });
    }

    // The reads and writes of up to maxRun successive samples, worked out
    // at once for a caller that runs them one after another: sample i
    // writes the frame at write[i] (an offset in floats) and reads between
    // the frames at first[i] and second[i] with fraction frac[i].
    static constexpr int maxRun = 64;

    struct RunPositions
    {
        alignas (16) int write[maxRun];
        alignas (16) int first[maxRun];
        alignas (16) int second[maxRun];
        alignas (16) float frac[maxRun];
    };

    // The positions of count samples from the write index on, sample i
    // reading delays[i] behind its own write index (writeIndex + i, wrapped)
    // clamped to 1 .. max (1, length - 2): each read exactly tapBoth's at
    // that write index, for a line of at least 3 frames. Within that range
    // w - D is exact and its whole part is w - ceil (D) (wrapped), the rest
    // ceil (D) - D, exact in float too.
    void positionsOver (const float* delays, int count, RunPositions& out) const noexcept;

    // What tapBoth reads at sample i of the positions.
    Pair readAt (const RunPositions& p, int i) const noexcept
    {
        return interpolate ({ frames.data() + p.first[i], frames.data() + p.second[i], p.frac[i] });
    }

   #if OVREX_USE_SSE2()
    // readAt as the low two lanes of a vector (left, right).
    __m128 readLanesAt (const RunPositions& p, int i) const noexcept
    {
        return interpolateLanes ({ frames.data() + p.first[i], frames.data() + p.second[i], p.frac[i] });
    }
   #endif

    // The frame that sample i of the positions writes, left then right.
    float* frameAt (const RunPositions& p, int i) noexcept { return frames.data() + p.write[i]; }

    // advance() count times, after count samples of positionsOver wrote
    // their frames.
    void advanceOver (int count) noexcept
    {
        isClear = isClear && count == 0;
        writeIndex += count;
        while (writeIndex >= length)
            writeIndex -= length;
    }

    void write (int channel, float value) noexcept
    {
        frames[(size_t) (2 * writeIndex + channel)] = value;
        isClear = false;
    }

    // The frame the next write goes to, left then right, for a caller that
    // writes both samples at once and then calls advanceAfterFrame().
    float* frameToWrite() noexcept
    {
        isClear = false;
        return frames.data() + 2 * writeIndex;
    }

    void advance() noexcept
    {
        if (++writeIndex >= length)
            writeIndex = 0;
    }

    // Advances after a frame that wrote both channels, counting the frames
    // of +0 in a row, so that isSilent() knows when the line holds nothing.
    void advanceCountingSilence() noexcept
    {
        advanceAfterFrame (isSilentFrame (frames.data() + 2 * writeIndex));
    }

    // advanceCountingSilence() for a caller that knows whether the frame it
    // wrote holds +0 in both samples.
    void advanceAfterFrame (bool silentFrame) noexcept
    {
        silentFrames = silentFrame ? std::min (silentFrames + 1, length) : 0;
        advance();
    }

    // For a caller that runs several frames at once: how many of `wanted`
    // the write index and a read at `read` (from framesFor, kept at its
    // delay) advance one frame at a time before either wraps. At least 1:
    // where the read's second frame is the line's first, that one frame.
    int framesBeforeWrap (const Frames& read, int wanted) const noexcept
    {
        const int readIndex = (int) (read.first - frames.data()) / 2;
        const int readFrames = readIndex + 1 < length ? length - 1 - readIndex : 1;
        return std::min (std::min (wanted, readFrames), length - writeIndex);
    }

    // The same for the write index alone.
    int framesBeforeWrap (int wanted) const noexcept { return std::min (wanted, length - writeIndex); }

    // For a caller that runs a stretch's reads before its writes: how many
    // frames a read at `read` and the write index can advance together with
    // no read reaching a frame the stretch writes (the read, some frames
    // behind the write, stays clear of the frames ahead). Below 1: none.
    int framesClearOfWrites (const Frames& read) const noexcept
    {
        int behind = (int) (frames.data() + 2 * writeIndex - read.first) / 2;
        if (behind < 0)
            behind += length;
        return std::min (behind - 1, length - behind);
    }

    // advanceAfterFrame() for count frames written one after another from
    // frameToWrite() (count within framesBeforeWrap). Only the silent frames
    // at the end count, so they are found from the last frame back: in a
    // sounding line that stops at the first.
    void advanceAfterFrames (int count) noexcept
    {
        const float* const first = frames.data() + 2 * writeIndex;
        int trailingSilent = 0;
        while (trailingSilent < count && isSilentFrame (first + 2 * (count - 1 - trailingSilent)))
            ++trailingSilent;

        silentFrames = trailingSilent == count ? std::min (silentFrames + count, length) : trailingSilent;
        writeIndex += count;
        if (writeIndex >= length)
            writeIndex = 0;
    }

    // A frame that writes nothing while the line is silent. Every sample is
    // +0, so the line looks the same from any write index, and every read,
    // write and kept tap is relative to the write index: leaving the index
    // where it is gives every later read and write exactly what advancing
    // it would. The frame counts as silent, so the count stays full too.
    void passSilent() const noexcept
    {
        jassert (isSilent());
    }

    // Whether every sample of the line is +0: it was cleared, or its
    // latest `length` frames were +0. Only for a line that is always
    // advanced with advanceCountingSilence() or passed with passSilent().
    bool isSilent() const noexcept { return silentFrames >= length; }

private:
    // Both samples are +0: every bit is clear. A -0 breaks the run, so
    // that a silent line is the same in every frame (see passSilent).
    static bool isSilentFrame (const float* frame) noexcept
    {
        std::uint64_t bits;
        std::memcpy (&bits, frame, sizeof (bits));
        return bits == 0;
    }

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

    Frames framesOf (const Position& p) const noexcept
    {
        return { frames.data() + 2 * p.index, frames.data() + 2 * p.next, p.frac };
    }

    // s[i] + frac x (s[next] - s[i]) for both channels of the frames: with
    // SSE2 as the low two lanes of one vector, the same single-precision
    // operations in the same order.
   #if OVREX_USE_SSE2()
    static __m128 interpolateLanes (const Frames& p) noexcept
    {
        const auto load = [] (const float* frame) { return _mm_castsi128_ps (_mm_loadl_epi64 (reinterpret_cast<const __m128i*> (frame))); };
        const __m128 a = load (p.first);
        return _mm_add_ps (a, _mm_mul_ps (_mm_set1_ps (p.frac), _mm_sub_ps (load (p.second), a)));
    }
   #endif

    static Pair interpolate (const Frames& p) noexcept
    {
        const float* first = p.first;
        const float* second = p.second;
       #if OVREX_USE_SSE2()
        juce::ignoreUnused (first, second);
        const __m128 v = interpolateLanes (p);
        return { _mm_cvtss_f32 (v), _mm_cvtss_f32 (_mm_shuffle_ps (v, v, _MM_SHUFFLE (1, 1, 1, 1))) };
       #else
        return { first[0] + p.frac * (second[0] - first[0]), first[1] + p.frac * (second[1] - first[1]) };
       #endif
    }

    std::vector<float> frames; // left, right of frame 0, then of frame 1, ...
    int length = 0;
    int writeIndex = 0;
    bool isClear = false;
    int silentFrames = 0;
};

} // namespace ovrex

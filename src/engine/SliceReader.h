#pragma once

#include "engine/EngineMath.h"
#include "engine/Shortcuts.h"
#include "engine/SimdPath.h"
#include "engine/SliceRecorder.h"

#include <juce_audio_basics/juce_audio_basics.h>

#if OVREX_USE_SSE2()
    #include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

namespace ovrex
{

// The slice reader: reads a captured slice out of its slice buffer (or, while
// a long capture is still being copied, out of the ring) forwards or
// backwards, interpolating between two samples, and crossfades the loop's end
// into the pre-roll before the slice. Each read is shaped by the gate gain,
// the edge window of a slice without pre-roll and the slice fades, and blends
// from the other direction while a direction flip crossfades. The loop-end
// crossfade's weights and the fades' gains are kept in tables for the
// lengths the current slice reads, and a read of the current slice kept for a
// block reads the middle of the slice directly. The reads in the sample loop
// are defined here, inline.
//
// A sample's read comes in as the slice's position and phase with the gate
// gain; it reads two samples of the loop in the block's direction (blended
// into the pre-roll near the loop's end), interpolates them, and takes the
// gain of the gate, the window and the fades; a direction flip blends it
// from the same read the other way while its crossfade runs.
class SliceReader
{
public:
    using Pair = std::array<float, 2>;

    explicit SliceReader (const Shortcuts& engineShortcuts) noexcept : shortcuts (engineShortcuts) {}

    // Tables for fades up to 60 ms at the sample rate.
    void prepare (double sampleRate, int numChannels);

    // What a voice read is shaped with on this sample: the gate gain of each
    // slice buffer, the slice fades and the edge window's length.
    struct VoiceShape
    {
        std::array<float, 2> gateGains { 1.0f, 1.0f };
        int fadeInSamples = 0;
        int fadeOutSamples = 0;
        int edgeSamples = 2;
    };


    // What a loop read needs of a slice buffer, looked up once per read:
    // indices below copiedBelow are in the buffer, the rest still in the
    // recorder's ring; end is the last index, -1 for a buffer without samples.
    struct LoopSource
    {
        const SliceRecorder* recorder = nullptr;
        const float* left = nullptr;
        const float* right = nullptr;
        int bufferIndex = 0;
        int rightChannel = 0;
        int end = -1;
        int copiedBelow = 0;
    };


    struct SliceRead
    {
        LoopSource source;
        int length = 0;
        int preRoll = 0;
        int crossfade = 1;
        bool windowed = false; // the ends take the edge window
        bool faded = false;    // the slice fades may give other than 1
        int edgeSamples = 2;
        int fadeInSamples = 0; // the fades as long as the slice allows
        int fadeOutSamples = 0;
        int firstIndex = 0;  // the buffer index of loop index 0, forwards
        int plainBelow = 0;  // loop indices below it read the buffer directly, forwards
        int reversedFrom = 0; // backwards, from it up to plain
        int plain = 0;        // loop indices below it lie outside the loop-end crossfade
        // In the block's direction: positions from middleFrom up to below
        // middleTo read two buffer samples in a row directly, at the gate's
        // gain as far as the edge window goes (its rise is below middleFrom;
        // its fall is checked as edgeWindow does). Scaled phases (length x
        // phase) from fadeFrom up to below fadeTo lie outside both fades.
        double middleFrom = 0.0;
        double middleTo = 0.0;
        double fadeFrom = 0.0;
        double fadeTo = 0.0;
        int windowEdge = 0; // the edge window's W, where it applies
        // Positions from loopEndFrom up to below length - 1 read two samples
        // in a row within or next to the loop-end crossfade directly (its
        // weights from the table), or none.
        double loopEndFrom = std::numeric_limits<double>::infinity();
        bool fadeTables = false; // the fades' gains are in sliceFadeGains
    };


    // What a read of a slice takes from the slice (its buffer, length,
    // pre-roll and seam), the shape and the Smooth time.
    SliceRead sliceReadFor (const SliceRecorder& recorder, int bufferIndex, int length, int slicePreRoll, int seam,
                            const VoiceShape& shape, int smoothSamples) const noexcept;

    // Both channels of a slice read at a position with the slice's gate gain;
    // while reverseRemaining > 0, blended from the previous direction.
    Pair readSlice (const SliceRead& slice, float gateGain, double position, float phase,
                    int reverseRemaining) const noexcept;
    // readSlice in one direction, without a direction crossfade (its sum
    // spelt out apart, so that readSlice's inlining stays as it was).
    Pair readSliceIn (bool reversed, const SliceRead& slice, float gateGain, double position,
                      float phase) const noexcept;
    // Both channels of a slice at a position, as interpolatedLoopPair gives them.
    Pair slicePair (const SliceRead& slice, double position, bool reversed) const noexcept;
    // readSlice without a direction crossfade where it reads two buffer
    // samples directly and neither the edge window nor the fades act (and
    // gives true).
    bool plainRead (const SliceRead& read, float gateGain, double position, float phase, Pair& voice) const noexcept;
    // The current slice's read anew, kept for the next samples where keep is
    // set (the ramps are settled), with its middle and tables. Out of the
    // sample loop's code: it runs once per block while the ramps rest.
    void readCurrentSlice (const SliceRecorder& recorder, int bufferIndex, int length, int slicePreRoll, int seam,
                           const VoiceShape& shape, int smoothSamples, bool keep) noexcept;
    // The current slice's middle for plainRead, once per kept read.
    void findMiddle (SliceRead& read) const noexcept;
    // The gate gain times the fades' gain of a kept read at a phase, where
    // the fades give 1 or their tables hold them (and gives true).
    bool fadedGain (const SliceRead& read, float phase, float& gain) const noexcept;
    // The tables of the loop-end crossfade's weights and the slice fades'
    // gains for a kept read; where they are not all in yet, the read works
    // them out per sample.
    void keepShapeTables (SliceRead& read) noexcept;
    // plainRead set up once for a steady stretch of a kept read: its checks
    // as bounds on the position (and the scaled phase), its indices as a
    // start and a step, in values that stay in registers over the stretch.
    struct StretchRead
    {
        const float* left = nullptr;
        const float* right = nullptr;
        double length = 0.0; // what the phase scales by into a position
        double from = 0.0;   // positions from here up to below to read plainly
        double to = 0.0;
        double fadeScale = 0.0; // where faded, the read's length times the float phase
        double fadeFrom = 0.0;  // lies within these
        double fadeTo = 0.0;
        int first = 0; // the buffer index of position 0, and the step per index
        int step = 1;
        bool faded = false;
        bool mono = false;
        const Shortcuts* shortcuts = nullptr;

        // plainRead's voice at a phase of the slice, where plainRead would
        // give it (and gives true); false may also come where plainRead
        // would read, by a hair at the edge window's end.
        forcedinline bool read (double phase, float gateGain, Pair& voice) const noexcept
        {
            const double position = phase * length;

            if (! (position >= from && position < to))
                return false;

            if (faded)
            {
                const double scaled = fadeScale * (double) (float) phase;

                if (! (scaled >= fadeFrom && scaled < fadeTo))
                    return false;
            }

            const int i = (int) position;
            const int ki = first + step * i;
            const int kj = ki + step;
            const auto fraction = (float) (position - i);
            voice = { (left[ki] + (left[kj] - left[ki]) * fraction) * gateGain,
                      (right[ki] + (right[kj] - right[ki]) * fraction) * gateGain };

            if (mono)
                voice[1] = voice[0];

            shortcuts->taken (Shortcuts::Site::middleRead);
            return true;
        }

#if OVREX_USE_SSE2()
        // read for four phases in a row where it gives all four (and gives
        // true), into four lefts and rights: the same operations lane by
        // lane (a position in the middle truncates alike in 32 bits).
        forcedinline bool readFour (const double* phases, float gateGain, float* lefts, float* rights) const noexcept
        {
            const __m128d scale = _mm_set1_pd (length);
            const __m128d low = _mm_set1_pd (from);
            const __m128d high = _mm_set1_pd (to);
            const __m128d phase01 = _mm_loadu_pd (phases);
            const __m128d phase23 = _mm_loadu_pd (phases + 2);
            const __m128d position01 = _mm_mul_pd (phase01, scale);
            const __m128d position23 = _mm_mul_pd (phase23, scale);
            const __m128d within01 = _mm_and_pd (_mm_cmpge_pd (position01, low), _mm_cmplt_pd (position01, high));
            const __m128d within23 = _mm_and_pd (_mm_cmpge_pd (position23, low), _mm_cmplt_pd (position23, high));

            if ((_mm_movemask_pd (within01) & _mm_movemask_pd (within23)) != 3)
                return false;

            if (faded)
            {
                const __m128d fadeScales = _mm_set1_pd (fadeScale);
                const __m128d fadeLow = _mm_set1_pd (fadeFrom);
                const __m128d fadeHigh = _mm_set1_pd (fadeTo);
                const __m128d scaled01 = _mm_mul_pd (fadeScales, _mm_cvtps_pd (_mm_cvtpd_ps (phase01)));
                const __m128d scaled23 = _mm_mul_pd (fadeScales, _mm_cvtps_pd (_mm_cvtpd_ps (phase23)));
                const __m128d plain01 = _mm_and_pd (_mm_cmpge_pd (scaled01, fadeLow), _mm_cmplt_pd (scaled01, fadeHigh));
                const __m128d plain23 = _mm_and_pd (_mm_cmpge_pd (scaled23, fadeLow), _mm_cmplt_pd (scaled23, fadeHigh));

                if ((_mm_movemask_pd (plain01) & _mm_movemask_pd (plain23)) != 3)
                    return false;
            }

            const __m128i i01 = _mm_cvttpd_epi32 (position01);
            const __m128i i23 = _mm_cvttpd_epi32 (position23);
            const __m128 fraction = _mm_movelh_ps (_mm_cvtpd_ps (_mm_sub_pd (position01, _mm_cvtepi32_pd (i01))),
                                                   _mm_cvtpd_ps (_mm_sub_pd (position23, _mm_cvtepi32_pd (i23))));
            alignas (16) int32_t truncated[4];
            _mm_store_si128 (reinterpret_cast<__m128i*> (truncated), _mm_unpacklo_epi64 (i01, i23));
            const int k0 = first + step * truncated[0], k1 = first + step * truncated[1];
            const int k2 = first + step * truncated[2], k3 = first + step * truncated[3];
            const __m128 gain = _mm_set1_ps (gateGain);
            const auto voice = [&] (const float* samples)
            {
                const __m128 a = _mm_setr_ps (samples[k0], samples[k1], samples[k2], samples[k3]);
                const __m128 b = _mm_setr_ps (samples[k0 + step], samples[k1 + step], samples[k2 + step], samples[k3 + step]);
                return _mm_mul_ps (_mm_add_ps (a, _mm_mul_ps (_mm_sub_ps (b, a), fraction)), gain);
            };

            const __m128 leftVoice = voice (left);
            _mm_storeu_ps (lefts, leftVoice);
            _mm_storeu_ps (rights, mono ? leftVoice : voice (right));

            for (int k = 0; k < 4; ++k)
                shortcuts->taken (Shortcuts::Site::middleRead);

            return true;
        }
#endif
    };

    // The current slice's kept read as a StretchRead, for a slice of length
    // samples (what its phases scale by).
    StretchRead stretchRead (int length) const noexcept;
    // plainRead at the loop's end, into the loop-end crossfade (and gives true).
    bool loopEndRead (const SliceRead& read, float gateGain, double position, float phase, Pair& voice) const noexcept;
    // slicePair where both samples lie where the slice reads them directly
    // (and gives true).
    static bool directPair (const SliceRead& slice, double position, bool reversed, Pair& pair) noexcept;
    // The gate gain times the edge window and the slice fades of a read at phase 0..1.
    static float readGain (const SliceRead& read, float gateGain, double position, float phase) noexcept;

    static LoopSource loopSourceFor (const SliceRecorder& recorder, int bufferIndex) noexcept;

    // Both channels of one index of the buffer, clamped into it.
    Pair sourcePair (const LoopSource& source, int index) const noexcept;

    // One sample of both channels of a slice (index 0..length-1) with the
    // loop-end crossfade.
    Pair loopPair (const SliceRecorder& recorder, int bufferIndex, int index, int length, int slicePreRoll,
                   bool reversed, int crossfade) const noexcept;
    Pair loopPair (const LoopSource& source, int index, int length, int slicePreRoll, bool reversed,
                   int crossfade) const noexcept;

    // Both channels at any position, wrapped into the loop and interpolated.
    Pair interpolatedLoopPair (const SliceRecorder& recorder, int bufferIndex, double position, int length,
                               int slicePreRoll, bool reversed, int crossfade) const noexcept;
    Pair interpolatedLoopPair (const LoopSource& source, double position, int length, int slicePreRoll,
                               bool reversed, int crossfade) const noexcept;

    // Gate, edge window and slice fades of a read at phase 0..1.
    float voiceGain (const SliceRecorder& recorder, const VoiceShape& shape, int bufferIndex, double position,
                     int length, int slicePreRoll, float phase) const noexcept;

    // Loop-end crossfade of a slice: into its pre-roll, at most a quarter.
    static int loopCrossfadeFor (int length, int slicePreRoll, int seam, int smoothSamples) noexcept;

    // The loop-end crossfade's weight of the partner at its step-th sample
    // (1 .. fade) of fade samples.
    static float loopFadeAmount (int step, int fade) noexcept;

    // std::fmod (x, length) for a whole number of samples: below 2^20 the
    // length has at most 20 significant bits, so the plain product is exact.
    static double sampleRemainder (double x, int length) noexcept;

    // --- The shapes of a read -------------------------------------------------

    static constexpr float pi = 3.14159265f;
    static constexpr float halfPi = 1.5707964f;

    // Rises from 0 to 1 over the first and falls back over the last W + 1
    // samples of a read of length samples, W up to the edge length. Below a
    // quarter of the way it is a quintic that starts with zero slope and
    // curvature and meets the sine in value, slope and curvature.
    static float edgeWindow (double position, int length, int edgeSamples) noexcept
    {
        const double x = std::clamp (position, 0.0, (double) (length - 1));
        const int w = std::min (std::max (length / 2, 2), edgeSamples) - 1;
        const double fromEnd = (double) (length - 1) - x;
        const double r = std::clamp (std::min (x < w ? x / w : 1.0, fromEnd < w ? fromEnd / w : 1.0), 0.0, 1.0);

        if (r >= 0.25)
            return std::sin ((float) r * halfPi);

        const float u = 4.0f * (float) r;
        const float u3 = u * u * u, u4 = u3 * u, u5 = u4 * u;
        return 0.38268346f * (10.0f * u3 - 15.0f * u4 + 6.0f * u5)
               + 0.25f * 1.4512266f * (-4.0f * u3 + 7.0f * u4 - 3.0f * u5)
               + 0.5f * 0.0625f * (-0.94423366f) * (u3 - 2.0f * u4 + u5);
    }

    // Raised-cosine fades at both ends of a repeat, each at most a quarter
    // of it: the fades' lengths for a repeat of length samples.
    struct FadeLengths
    {
        int in = 0;
        int out = 0;

        // Fades shorter than 2 samples give 1 at every phase.
        bool any() const noexcept { return in >= 2 || out >= 2; }
    };

    static FadeLengths fadeLengths (int length, int fadeInSamples, int fadeOutSamples) noexcept
    {
        const int quarter = std::max (length / 4, 1);
        return { std::clamp (fadeInSamples, 0, quarter), std::clamp (fadeOutSamples, 0, quarter) };
    }

    // A raised-cosine fade's gain at sample k (0 .. length - 1) of its length.
    static float fadeGain (int k, int length) noexcept { return 0.5f - 0.5f * std::cos (pi * (float) k / (float) (length - 1)); }

    // The fades' gain at a phase of the repeat, from the fade gains each
    // fade gives at a sample (fadeGain, or a table of it). Every sample of
    // a faded slice asks for it: inlined into the read, it costs no call.
    template <typename FadeIn, typename FadeOut>
    static forcedinline float sliceFade (float phase, int length, FadeLengths fades, FadeIn fadeIn, FadeOut fadeOut) noexcept
    {
        // The product is not negative and below 2^31 unless the phase is NaN:
        // its truncation is its floor.
        const double scaled = (double) length * std::clamp (phase, 0.0f, 1.0f);
        const int k = std::clamp (scaled >= 0.0 && scaled < 2147483648.0 ? (int) scaled : (int) std::floor (scaled), 0,
                                  length - 1);
        const int fromEnd = length - 1 - k;
        float gain = 1.0f;

        if (fades.in >= 2 && k < fades.in)
            gain = fadeIn (k);

        if (fades.out >= 2 && fromEnd < fades.out)
            gain *= fadeOut (fromEnd);

        return std::clamp (gain, 0.0f, 1.0f);
    }

    static forcedinline float sliceFade (float phase, int length, FadeLengths fades) noexcept
    {
        return sliceFade (
            phase, length, fades, [&] (int k) { return fadeGain (k, fades.in); },
            [&] (int k) { return fadeGain (k, fades.out); });
    }

    // A formula's values at 0 .. length - 1, kept for the length the
    // current slice reads. A new length's are worked out a chunk per block
    // (so that no block does them all at once) and read once all are.
    struct GainTable
    {
        std::vector<float> gains; // sized in prepare
        int length = 0;           // the length whose values are all in, 0 for none
        int target = 0;           // the length being worked out
        int filled = 0;

        void prepare (int capacity)
        {
            gains.assign ((size_t) std::max (capacity, 2), 0.0f);
            length = target = filled = 0;
        }

        // Whether the table holds the values for this length, after the
        // next chunk of them; never where they would not fit.
        template <typename Formula>
        bool keep (int wanted, Formula formula) noexcept
        {
            if (wanted == length)
                return true;

            if (wanted < 1 || wanted > (int) gains.size())
                return false;

            if (wanted != target)
            {
                target = wanted;
                filled = 0;
                length = 0;
            }

            for (const int end = std::min (filled + 512, target); filled < end; ++filled)
                gains[(size_t) filled] = formula (filled);

            if (filled == target)
                length = target;

            return length == wanted;
        }
    };


    // --- The direction ------------------------------------------------------

    // Forwards, with no direction crossfade (the tables stay).
    void resetDirection() noexcept
    {
        reverse = false;
        previousReverse = false;
        reverseCrossfadeLength = 1;
        reverseCrossfadeRemaining = 0;
    }

    // Reads go backwards or forwards from now on; with a crossfade length
    // of 1 or more they blend from the old direction over that many
    // samples, else a running crossfade ends.
    void setReverse (bool reversed, int crossfadeLength) noexcept
    {
        previousReverse = reverse;
        reverse = reversed;

        if (crossfadeLength < 1)
        {
            reverseCrossfadeRemaining = 0;
            return;
        }

        reverseCrossfadeLength = crossfadeLength;
        reverseCrossfadeRemaining = crossfadeLength;
    }

    // A running direction crossfade ends at once, or moves on by a sample.
    void endReverseCrossfade() noexcept { reverseCrossfadeRemaining = 0; }
    void stepReverseCrossfade() noexcept
    {
        if (reverseCrossfadeRemaining > 0)
            --reverseCrossfadeRemaining;
    }

    bool reversed() const noexcept { return reverse; }
    bool previouslyReversed() const noexcept { return previousReverse; }
    int reverseCrossfadeSamples() const noexcept { return reverseCrossfadeLength; }
    int reverseCrossfadeLeft() const noexcept { return reverseCrossfadeRemaining; }

    // --- The current slice's kept read ------------------------------------------

    // The read readCurrentSlice kept for the next samples, if any.
    bool hasKeptRead() const noexcept { return currentSliceReadKept; }
    const SliceRead& keptRead() const noexcept { return currentSliceRead; }

    // A capture or new ramp values: the next sample reads the slice anew.
    void forgetKeptRead() noexcept { currentSliceReadKept = false; }

    // The length the loop-end crossfade's weights are kept for (0: none).
    int loopFadeTableLength() const noexcept { return loopFadeAmounts.length; }

private:
    const Shortcuts& shortcuts;
    int channels = 1;

    // The direction of this block and of the last, and the crossfade that
    // runs after a flip.
    bool reverse = false;
    bool previousReverse = false;
    int32_t reverseCrossfadeLength = 1;
    int32_t reverseCrossfadeRemaining = 0;

    // The loop-end crossfade's weights at its steps 1 .. fade (entry step - 1).
    GainTable loopFadeAmounts;
    // The fade-in's and the fade-out's gains at their samples.
    std::array<GainTable, 2> sliceFadeGains;

    // The current slice's read, while currentSliceReadKept.
    SliceRead currentSliceRead;
    bool currentSliceReadKept = false;
};


inline SliceReader::SliceRead SliceReader::sliceReadFor (const SliceRecorder& recorder, int bufferIndex, int length,
                                                         int slicePreRoll, int seam, const VoiceShape& shape,
                                                         int smoothSamples) const noexcept
{
    SliceRead read;
    read.source = loopSourceFor (recorder, bufferIndex);
    read.length = length;
    read.preRoll = slicePreRoll;
    read.crossfade = loopCrossfadeFor (length, slicePreRoll, seam, smoothSamples);
    // A slice with little pre-roll has little for its loop crossfade to
    // blend into: its ends are windowed as well.
    read.windowed = slicePreRoll < shape.edgeSamples && length >= 3 && shape.edgeSamples >= 2;
    read.edgeSamples = shape.edgeSamples;
    // Without fades of 2 samples or more (once shortened to a quarter of
    // the slice) the gain is 1 at every phase.
    const auto fades = fadeLengths (length, shape.fadeInSamples, shape.fadeOutSamples);
    read.faded = length >= 2 && fades.any();
    read.fadeInSamples = fades.in;
    read.fadeOutSamples = fades.out;

    // Forwards, loop index i is buffer index firstIndex + i; it is read
    // directly below the loop-end crossfade, the buffer's end and the part
    // still in the ring (as interpolatedLoopPair does).
    read.firstIndex = std::max (slicePreRoll, 0);
    const int plain = read.crossfade <= 1 ? length : length - std::min (read.crossfade, length);
    read.plainBelow = std::min ({ plain, read.source.end + 1 - read.firstIndex,
                                  read.source.copiedBelow - read.firstIndex });
    // Backwards, loop index i is buffer index length - 1 - i: read directly
    // from reversedFrom on (within the buffer and below the part in the ring).
    read.reversedFrom = std::max (length - 1 - read.source.end, length - read.source.copiedBelow);
    read.plain = plain;
    return read;
}


inline SliceReader::LoopSource SliceReader::loopSourceFor (const SliceRecorder& recorder, int bufferIndex) noexcept
{
    LoopSource source;
    source.recorder = &recorder;
    source.bufferIndex = bufferIndex > 0 ? 1 : 0;
    const auto& buffer = recorder.sliceBuffer (source.bufferIndex);

    if (buffer.getNumSamples() <= 0 || buffer.getNumChannels() <= 0)
        return source;

    // A mono buffer reads its one channel for both.
    source.rightChannel = std::min (1, buffer.getNumChannels() - 1);
    source.left = buffer.getReadPointer (0);
    source.right = buffer.getReadPointer (source.rightChannel);
    source.end = buffer.getNumSamples() - 1;
    source.copiedBelow = recorder.copiedBelow (source.bufferIndex);
    return source;
}


forcedinline bool SliceReader::fadedGain (const SliceRead& read, float phase, float& gain) const noexcept
{
    if (! read.faded)
        return true;

    // Outside the fades they give 1; within them their gains come from the
    // tables, where they are kept.
    const double scaled = (double) read.length * (double) phase;

    if (scaled >= read.fadeFrom && scaled < read.fadeTo)
        return true;

    if (! read.fadeTables)
        return false;

    shortcuts.taken (Shortcuts::Site::fadeTableRead);
    gain *= sliceFade (
        phase, read.length, { read.fadeInSamples, read.fadeOutSamples },
        [this] (int k) { return sliceFadeGains[0].gains[(size_t) k]; },
        [this] (int k) { return sliceFadeGains[1].gains[(size_t) k]; });
    return true;
}


inline bool SliceReader::loopEndRead (const SliceRead& read, float gateGain, double position, float phase,
                                 Pair& voice) const noexcept
{
    // i (from the last plain index on) and i + 1 (never the wrap to 0) as
    // loopPair reads them, with the weights it works out, then blended as
    // interpolatedLoopPair does: forwards loop index k is buffer index
    // preRoll + k and its partner preRoll + k - length; backwards
    // length - 1 - k and 2 length - 1 - k (the samples after the slice).
    if (! (position >= read.loopEndFrom && position < read.length - 1))
        return false;

    float gain = gateGain;

    if (! fadedGain (read, phase, gain))
        return false;

    const auto& source = read.source;
    const auto at = [&] (int k)
    {
        const int main = reverse ? read.length - 1 - k : read.preRoll + k;
        const Pair pair { source.left[main], source.right[main] };

        if (k < read.plain)
            return pair;

        const float amount = loopFadeAmounts.gains[(size_t) (k - read.plain)];

        if (! (amount > 0.0f))
            return pair;

        const int partner = reverse ? 2 * read.length - 1 - k : read.preRoll + k - read.length;
        return Pair { (1.0f - amount) * pair[0] + amount * source.left[partner],
                      (1.0f - amount) * pair[1] + amount * source.right[partner] };
    };

    const int i = (int) position;
    const auto a = at (i);
    const auto b = at (i + 1);
    const auto fraction = (float) (position - i);
    voice = { (a[0] + (b[0] - a[0]) * fraction) * gain, (a[1] + (b[1] - a[1]) * fraction) * gain };

    if (channels < 2)
        voice[1] = voice[0];

    shortcuts.taken (Shortcuts::Site::loopEndRead);
    return true;
}


forcedinline bool SliceReader::plainRead (const SliceRead& read, float gateGain, double position, float phase,
                                      Pair& voice) const noexcept
{
    // The truncation of a position in the middle is its floor, i, and the
    // samples read are i and i + 1 of the loop in the block's direction:
    // interpolatedLoopPair's result. The window and the fades give 1 there,
    // so readSlice's gain is the gate's.
    if (! (position >= read.middleFrom && position < read.middleTo))
        return false;

    if (read.windowed && ! ((double) (read.length - 1) - position >= read.windowEdge))
        return false;

    float gain = gateGain;

    if (! fadedGain (read, phase, gain))
        return false;

    const int i = (int) position;
    const int ki = reverse ? read.length - 1 - i : read.firstIndex + i;
    const int kj = reverse ? ki - 1 : ki + 1;
    const auto fraction = (float) (position - i);
    const auto& source = read.source;
    voice = { (source.left[ki] + (source.left[kj] - source.left[ki]) * fraction) * gain,
              (source.right[ki] + (source.right[kj] - source.right[ki]) * fraction) * gain };

    if (channels < 2)
        voice[1] = voice[0];

    shortcuts.taken (Shortcuts::Site::middleRead);
    return true;
}


forcedinline bool SliceReader::directPair (const SliceRead& slice, double position, bool reversed, Pair& pair) noexcept
{
    // A position within the loop (its own remainder; truncation is its
    // floor, within 0 .. length - 1) and both samples in the buffer outside
    // the loop-end crossfade: interpolatedLoopPair's result, read directly
    // through the slice's index ranges.
    if (! (slice.length >= 2 && position >= 0.0 && position < slice.length))
        return false;

    const int i = (int) position;
    const int j = i + 1 == slice.length ? 0 : i + 1;
    const bool plain = reversed ? i >= slice.reversedFrom && j >= slice.reversedFrom && i < slice.plain
                                      && j < slice.plain
                                : i < slice.plainBelow && j < slice.plainBelow;

    if (! plain)
        return false;

    const int ki = reversed ? slice.length - 1 - i : slice.firstIndex + i;
    const int kj = reversed ? slice.length - 1 - j : slice.firstIndex + j;
    const auto fraction = (float) (position - i);
    const auto& source = slice.source;
    pair = { source.left[ki] + (source.left[kj] - source.left[ki]) * fraction,
             source.right[ki] + (source.right[kj] - source.right[ki]) * fraction };
    return true;
}


inline SliceReader::Pair SliceReader::slicePair (const SliceRead& slice, double position,
                                                     bool reversed) const noexcept
{
    Pair pair;

    if (shortcuts.voice && directPair (slice, position, reversed, pair))
    {
        shortcuts.taken (Shortcuts::Site::directSlicePair);
        return pair;
    }

    return interpolatedLoopPair (slice.source, position, slice.length, slice.preRoll, reversed, slice.crossfade);
}


inline float SliceReader::readGain (const SliceRead& read, float gateGain, double position, float phase) noexcept
{
    float gain = gateGain;

    if (read.windowed)
        gain *= edgeWindow (position, read.length, read.edgeSamples);

    if (read.faded)
        gain *= sliceFade (phase, read.length, { read.fadeInSamples, read.fadeOutSamples });

    return gain;
}


inline SliceReader::Pair SliceReader::readSlice (const SliceRead& slice, float gateGain, double position,
                                                     float phase, int reverseRemaining) const noexcept
{
    // The gain is the same for both channels and both directions.
    const float gain = readGain (slice, gateGain, position, phase);
    const auto read = [&] (bool reversed)
    {
        const auto v = slicePair (slice, position, reversed);
        return Pair { v[0] * gain, v[1] * gain };
    };

    auto voice = read (reverse);

    // A direction flip crossfades linearly from the old direction.
    if (reverseRemaining > 0)
    {
        const auto old = read (previousReverse);
        const float w = (float) (reverseCrossfadeLength - reverseRemaining + 1) / (float) reverseCrossfadeLength;

        for (size_t c = 0; c < voice.size(); ++c)
            voice[c] = old[c] + (voice[c] - old[c]) * w;
    }

    if (channels < 2)
        voice[1] = voice[0];

    return voice;
}


inline SliceReader::Pair SliceReader::readSliceIn (bool reversed, const SliceRead& slice, float gateGain,
                                                     double position, float phase) const noexcept
{
    // The gain is the same for both channels and both directions.
    const float gain = readGain (slice, gateGain, position, phase);
    const auto v = slicePair (slice, position, reversed);
    Pair voice { v[0] * gain, v[1] * gain };

    if (channels < 2)
        voice[1] = voice[0];

    return voice;
}


inline int SliceReader::loopCrossfadeFor (int length, int slicePreRoll, int seam, int smoothSamples) noexcept
{
    if (length <= 0)
        return 1;

    int available = slicePreRoll >= 1 ? slicePreRoll : length / 4;
    available = std::min (available, length / 4);

    if (available < 2)
        available = 1;

    return std::min (available, std::max (seam, smoothSamples));
}


inline float SliceReader::loopFadeAmount (int step, int fade) noexcept
{
    const float w = std::clamp ((float) step / (float) fade, 0.0f, 1.0f);
    const float s = std::sin (w * halfPi);
    return s * s;
}


inline SliceReader::Pair SliceReader::sourcePair (const LoopSource& source, int i) const noexcept
{
    // Right after a long capture part of the slice is still in the ring.
    const int k = std::clamp (i, 0, source.end);
    return k < source.copiedBelow ? Pair { source.left[k], source.right[k] }
                                  : Pair { source.recorder->ringSampleAt (source.bufferIndex, 0, k),
                                           source.recorder->ringSampleAt (source.bufferIndex, source.rightChannel, k) };
}


inline SliceReader::Pair SliceReader::loopPair (const LoopSource& source, int index, int length,
                                                    int slicePreRoll, bool reversed, int crossfade) const noexcept
{
    if (source.end < 0)
        return {};

    const auto at = [this, &source] (int i) { return sourcePair (source, i); };
    const int p = std::max (slicePreRoll, 0);
    const int last = p + length - 1;

    // Backwards, the loop covers the first length samples of the buffer and
    // the last p samples serve as its pre-roll.
    const auto backwards = [last] (int i) { return std::max (last - std::clamp (i, 0, std::max (last, 0)), 0); };
    const Pair main = at (reversed ? backwards (p + index) : p + index);

    if (crossfade <= 1)
        return main;

    const int h = std::min (crossfade, std::max (length, 1));

    if (index < length - h)
        return main;

    const int step = index - (length - h) + 1;
    const bool tabled = h == loopFadeAmounts.length && step <= h;

    if (tabled)
        shortcuts.taken (Shortcuts::Site::loopFadeTableRead);

    const float amount = tabled ? loopFadeAmounts.gains[(size_t) step - 1] : loopFadeAmount (step, h);

    if (! (amount > 0.0f))
        return main;

    // With a pre-roll the end runs into the audio that preceded the slice
    // start, so the wrap continues it seamlessly; without one it is drawn
    // towards the sample the loop restarts with.
    int partner;

    if (p > 0)
        partner = reversed ? backwards (p + index - length) : p + index - length;
    else
        partner = reversed ? last : p;

    const Pair other = at (partner);
    return { (1.0f - amount) * main[0] + amount * other[0], (1.0f - amount) * main[1] + amount * other[1] };
}


inline SliceReader::Pair SliceReader::interpolatedLoopPair (const LoopSource& source, double position, int length,
                                                                int slicePreRoll, bool reversed,
                                                                int crossfade) const noexcept
{
    if (length < 2)
        return loopPair (source, 0, 1, slicePreRoll, reversed, crossfade);

    // Within the loop already (the usual case) the remainder is the position.
    double x = position;

    if (! (position >= 0.0 && position < length))
    {
        x = std::isfinite (position) ? sampleRemainder (position, length) : 0.0;

        if (x < 0.0)
            x += length;

        if (! (x >= 0.0 && x < length))
            x = 0.0;
    }

    // x lies in [0, length) here: truncation is its floor.
    const int i = std::clamp ((int) x, 0, length - 1);
    const int j = i + 1 == length ? 0 : i + 1;
    const auto fraction = (float) (x - i);
    const auto mix = [fraction] (const Pair& a, const Pair& b)
    { return Pair { a[0] + (b[0] - a[0]) * fraction, a[1] + (b[1] - a[1]) * fraction }; };

    // Outside the loop-end crossfade and with both samples copied into the
    // buffer already, loopPair reads the buffer at the pre-roll plus the
    // index, or backwards at length - 1 - index (i and j lie within the loop,
    // so its clamps change nothing): the same two reads without its checks.
    // (The sample loop's reads of such positions take directPair first.)
    const int plain = crossfade <= 1 ? length : length - std::min (crossfade, length);
    const int ki = reversed ? length - 1 - i : std::max (slicePreRoll, 0) + i;
    const int kj = reversed ? length - 1 - j : std::max (slicePreRoll, 0) + j;

    if (i < plain && j < plain && ki <= source.end && kj <= source.end && ki < source.copiedBelow
        && kj < source.copiedBelow)
        return mix ({ source.left[ki], source.right[ki] }, { source.left[kj], source.right[kj] });

    return mix (loopPair (source, i, length, slicePreRoll, reversed, crossfade),
                loopPair (source, j, length, slicePreRoll, reversed, crossfade));
}


inline SliceReader::StretchRead SliceReader::stretchRead (int length) const noexcept
{
    const auto& read = currentSliceRead;
    StretchRead stretch;
    stretch.left = read.source.left;
    stretch.right = read.source.right;
    stretch.length = (double) length;
    stretch.from = read.middleFrom;
    stretch.to = read.middleTo;

    // The edge window's check, (length - 1) - position >= W, holds below
    // length - 1 - W (the subtraction is exact near there, and W at most
    // half the length); that one position itself takes plainRead.
    if (read.windowed)
        stretch.to = std::min (stretch.to, (double) (read.length - 1 - read.windowEdge));

    stretch.faded = read.faded;
    stretch.fadeScale = (double) read.length;
    stretch.fadeFrom = read.fadeFrom;
    stretch.fadeTo = read.fadeTo;

    // Forwards index firstIndex + i, backwards length - 1 - i.
    stretch.first = reverse ? read.length - 1 : read.firstIndex;
    stretch.step = reverse ? -1 : 1;
    stretch.mono = channels < 2;
    stretch.shortcuts = &shortcuts;
    return stretch;
}


[[gnu::noinline]] inline double SliceReader::sampleRemainder (double x, int length) noexcept
{
    return remainderOf (x, (double) length, length < (1 << 20));
}


[[gnu::noinline]] inline void SliceReader::findMiddle (SliceRead& read) const noexcept
{
    constexpr double infinity = std::numeric_limits<double>::infinity();

    // Both samples of a position read directly, i and i + 1 (never the
    // wrap to 0) below the loop-end crossfade, within the buffer and below
    // the part still in the ring: the index ranges directPair checks.
    read.middleFrom = reverse ? std::max (read.reversedFrom, 0) : 0;
    read.middleTo = (reverse ? read.plain : read.plainBelow) - 1;

    // The edge window gives its value at r = 1 from W on to W before the
    // last sample; where that is not 1 the read takes the full path.
    if (read.windowed)
    {
        const int w = std::min (std::max (read.length / 2, 2), read.edgeSamples) - 1;
        read.windowEdge = w;
        read.middleFrom = std::max (read.middleFrom, (double) w);

        if (edgeWindow ((double) w, read.length, read.edgeSamples) != 1.0f)
            read.middleTo = read.middleFrom;
    }

    // Outside both fades (a fade shorter than 2 samples never acts) the
    // fades give 1: from the fade-in's length on, and below the length
    // less the fade-out's. A scaled phase there needs no clamp: the fades
    // would see the same index.
    read.fadeFrom = read.fadeInSamples >= 2 ? read.fadeInSamples : -infinity;
    read.fadeTo = read.fadeOutSamples >= 2 ? read.length - read.fadeOutSamples : infinity;

    // With a pre-roll the loop-end crossfade (never longer than it) blends
    // into the samples next to the slice, all of them in the buffer once
    // the slice and its pre-roll are copied out of the ring.
    const int copied = read.preRoll + read.length;
    read.loopEndFrom = read.crossfade > 1 && read.preRoll >= 1 && read.length >= 2 && ! read.windowed
                               && copied - 1 <= read.source.end && copied <= read.source.copiedBelow
                           ? read.plain - 1
                           : infinity;
}


[[gnu::noinline]] inline void SliceReader::keepShapeTables (SliceRead& read) noexcept
{
    // A fade shorter than 2 samples is never read.
    const auto keepFade = [] (GainTable& table, int length)
    { return length < 2 || table.keep (length, [length] (int k) { return fadeGain (k, length); }); };

    const int loopFade = std::min (read.crossfade, std::max (read.length, 1));
    const bool loopFadeKept =
        loopFade > 1 && shortcuts.loopFadeTable
        && loopFadeAmounts.keep (loopFade, [loopFade] (int k) { return loopFadeAmount (k + 1, loopFade); });

    if (loopFadeKept)
        shortcuts.taken (Shortcuts::Site::loopFadeTableKept);
    else
        read.loopEndFrom = std::numeric_limits<double>::infinity();

    read.fadeTables = read.faded && shortcuts.fadeTables && keepFade (sliceFadeGains[0], read.fadeInSamples)
                      && keepFade (sliceFadeGains[1], read.fadeOutSamples);

    if (read.fadeTables)
        shortcuts.taken (Shortcuts::Site::fadeTablesKept);
}


} // namespace ovrex

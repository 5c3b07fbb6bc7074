#pragma once

#include "engine/Shortcuts.h"
#include "engine/SimdPath.h"
#include "engine/SliceReader.h"
#include "engine/StretchTimeline.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <type_traits>

#if OVREX_USE_SSE2()
    #include <emmintrin.h>
#endif

namespace ovrex
{

// A steady stretch: the samples of a playing slice that all take the sample
// loop's plain path (no capture, refresh or crossfade comes due, the ramps,
// Follow's rows, the output gains and the width stand still, and the gate
// stays open or holds its gain), read in one go. The engine fixes the
// stretch's terms at its start (Terms) and hands over what the samples move
// (Moving); each sample then takes its phase (from the host's grid, worked
// out for the whole stretch, or from the read position), reads its voice
// (the live input while a refresh waits for its capture, else the slice's
// kept read: plainly where it can, four at a time on the host's grid,
// otherwise through the engine), steps the read position, takes the refresh
// crossfade where one runs from the stretch's start, and leaves its voice
// and phase in the effects run. The first sample that would leave the plain
// path (a repeat starting, the gate leaving its hold) ends the stretch. Each
// step does what the sample loop's would, in the same order where one reads
// what another writes, so the output keeps its bits.
struct SteadyStretch
{
    using Pair = std::array<float, 2>;

    // What the stretch fixes at its start.
    struct Terms
    {
        // The gate's gain, which holds over the phases [holdFrom, holdTo)
        // (an open gate's 1 over every phase).
        float gateGain = 1.0f;
        float holdFrom = 0.0f;
        float holdTo = 0.0f;
        // The phases: the host's at ppq plus a sample's quarter notes per
        // sample over a repeat of hostCycle quarter notes, else the read
        // position over the slice's length.
        bool hostPhase = false;
        double ppq = 0.0;
        double quartersPerSample = 0.0;
        double hostCycle = 1.0;
        int length = 1;
        double readStep = 0.0;
        // The slice's read is kept for the block's samples.
        bool sliceReadKept = false;
        // The samples below fadeEnd take the refresh crossfade.
        int fadeEnd = 0;
    };

    // What the samples move: the read position and the gate's last phase.
    struct Moving
    {
        double readPosition = 0.0;
        float lastPhase = 0.0f;
    };

    // --- Where the stretch must end ------------------------------------------

    // Far below a sample, far above the rounding of exact sample counts.
    static constexpr double refreshCountdownTolerance = 1.0e-6;

    // The first of count samples at which due (never false again once
    // true) holds, or count: by halves.
    template <typename Due>
    static int firstDue (int count, Due due) noexcept
    {
        int from = 0;

        while (from < count)
        {
            const int middle = from + (count - from) / 2;

            if (due (middle))
                count = middle;
            else
                from = middle + 1;
        }

        return from;
    }

    // The same for any due, asking each sample in turn.
    template <typename Due>
    static int firstDueInTurn (int count, Due due) noexcept
    {
        int k = 0;

        while (k < count && ! due (k))
            ++k;

        return k;
    }

    // What can come due within the stretch: a capture counted down, the
    // refresh counted down, or a refresh's capture point reached on the
    // host's position (ppq, then a sample's quarter notes per sample from
    // the block's sample start on, within half a sample).
    struct Due
    {
        bool countsToCapture = false;
        int toCapture = 0;
        bool countsToRefresh = false;
        double toRefresh = 0.0;
        bool watchesCapturePoint = false;
        double capturePpq = 0.0;
        double ppq = 0.0;
        int start = 0;
        double quartersPerSample = 0.0;
        double halfSample = 0.0;
    };

    // Of room samples, how many come before the first that something comes
    // due at, which takes the sample loop's path: each is worked out here,
    // so that the stretch's loop tests only its length. Down to the refresh
    // the countdown stays above 1, where taking 1 off is exact: after i
    // samples it is toRefresh - i.
    static int endBefore (int room, const Due& due) noexcept
    {
        int end = room;

        if (due.countsToCapture)
            end = std::min (end, due.toCapture - 1);

        if (due.countsToRefresh)
            end = firstDue (end, [&] (int k) { return due.toRefresh - k - 1.0 <= refreshCountdownTolerance; });

        if (due.watchesCapturePoint)
        {
            const auto reached = [&] (int k)
            { return due.capturePpq <= due.ppq + (due.start + k) * due.quartersPerSample + due.halfSample; };
            // The host's position only grows with the samples where the tempo
            // is not negative; elsewhere each sample is asked in turn.
            end = due.quartersPerSample >= 0.0 ? firstDue (end, reached) : firstDueInTurn (end, reached);
        }

        return end;
    }

    // --- The samples -------------------------------------------------------------

    // Reads the samples from start (the block's) up to below end into the
    // effects run's rows from row first (its arrays slicePhases, left and
    // right), until one would leave the plain path; the number read. The
    // engine's hooks: playsInput () tells whether the voice is the live
    // input (a refresh has faded the slice into it and waits for its
    // capture; the refresh crossfade's end may change it), readKept
    // (gateGain, phase) reads the kept slice where the plain read does not,
    // fade (voice, input) takes the refresh crossfade, and takePlainPath
    // counts a sample's shortcuts.
    template <typename Run, typename PlaysInput, typename ReadKept, typename Fade, typename TakePlainPath>
    static forcedinline int read (const Terms& terms, Moving& moving, int start, int end, const float* left,
                                  const float* right, const SliceReader::StretchRead& plainRead, Run& run,
                                  int first, PlaysInput&& playsInputNow, ReadKept&& readKept, Fade&& fade,
                                  TakePlainPath&& takePlainPath) noexcept
    {
        const int length = terms.length;
        const double readStep = terms.readStep;
        const float gateGain = terms.gateGain;
        const float holdFrom = terms.holdFrom;
        const float holdTo = terms.holdTo;
        double readPosition = moving.readPosition;
        float lastPhase = moving.lastPhase;

        // The host phases for the whole stretch (and the gate's checks of
        // them), worked out ahead.
        if (terms.hostPhase)
        {
            StretchTimeline::hostPhases (terms.ppq, terms.quartersPerSample, terms.hostCycle, start, end,
                                         run.slicePhases.data() + first);
            end = StretchTimeline::phasesKept (run.slicePhases.data() + first, end, lastPhase, holdFrom, holdTo);
        }

        // The samples from i up to to, with the refresh crossfade (which runs
        // from the stretch's start, no fade being held there or armed within
        // it) or without; the sample where one leaves the plain path ends them.
        const auto fill = [&] (int i, int to, auto fading, auto timed)
        {
            // The live input plays once the slice has faded into it; the slice
            // is read where the sample loop has kept its read.
            const bool playsInput = playsInputNow();

            if (! playsInput && ! terms.sliceReadKept)
                return i;

            // advanceReadPosition's step.
            const auto stepRead = [&]
            {
                readPosition += readStep;

                if (readPosition >= length)
                    readPosition = SliceReader::sampleRemainder (readPosition, length);
            };

            // The live input as the voice, host phases worked out already: the
            // voices are the input's samples, and only the read position steps.
            if constexpr (decltype (timed)::value && ! decltype (fading)::value)
            {
                if (playsInput)
                {
                    std::copy_n (left + start + i, to - i, run.left.data() + first + i);
                    std::copy_n (right + start + i, to - i, run.right.data() + first + i);

                    for (; i < to; ++i)
                    {
                        takePlainPath();
                        stepRead();
                    }

                    return i;
                }
            }

            for (; i < to; ++i)
            {
#if OVREX_USE_SSE2()
                // Host phases read plainly four at a time; where one of four is
                // not plain, the four go one by one.
                if constexpr (decltype (timed)::value && ! decltype (fading)::value)
                {
                    if (! playsInput && i + 4 <= to && (i & 3) == 0)
                    {
                        const auto k = (size_t) (first + i);

                        if (plainRead.readFour (run.slicePhases.data() + k, gateGain, run.left.data() + k, run.right.data() + k))
                        {
                            for (int step = 0; step < 4; ++step)
                            {
                                takePlainPath();
                                stepRead();
                            }

                            i += 3;
                            continue;
                        }
                    }
                }
#endif

                const int n = start + i;
                const auto k = (size_t) (first + i);
                double phase;

                if constexpr (decltype (timed)::value)
                {
                    phase = run.slicePhases[k];
                }
                else
                {
                    phase = readPosition / length;
                    const auto phaseNow = (float) phase;

                    if (lastPhase > phaseNow + 1e-6f || ! (phaseNow >= holdFrom && phaseNow < holdTo))
                        break;

                    lastPhase = phaseNow;
                }

                takePlainPath();

                Pair voice;

                if (playsInput)
                    voice = { left[n], right[n] };
                else if (! plainRead.read (phase, gateGain, voice))
                    voice = readKept (gateGain, phase);

                stepRead();

                if constexpr (decltype (fading)::value)
                    fade (voice, Pair { left[n], right[n] });

                run.left[k] = voice[0];
                run.right[k] = voice[1];

                if constexpr (! decltype (timed)::value)
                    run.slicePhases[k] = phase;
            }

            return i;
        };

        const int fadeEnd = std::min (end, terms.fadeEnd);
        const auto fillAll = [&] (auto timed)
        {
            const int i = fill (0, fadeEnd, std::true_type {}, timed);
            return i == fadeEnd ? fill (i, end, std::false_type {}, timed) : i;
        };

        const int i = terms.hostPhase ? fillAll (std::true_type {}) : fillAll (std::false_type {});

        if (terms.hostPhase && i > 0)
            lastPhase = (float) run.slicePhases[(size_t) (first + i - 1)];

        moving.readPosition = readPosition;
        moving.lastPhase = lastPhase;
        return i;
    }

    // --- Filling the run's other rows ------------------------------------------

    // count copies of gains from to on: four at a time as one block of
    // bytes (three vectors rather than four pairs of stores), then the rest.
    template <typename Gains>
    static void fillGains (Gains* to, int count, const Gains& gains) noexcept
    {
        static_assert (std::is_trivially_copyable_v<Gains>);
        const Gains four[] { gains, gains, gains, gains };
        int k = 0;

        for (; k + 4 <= count; k += 4)
            std::memcpy (to + k, four, sizeof four);

        std::fill_n (to + k, count - k, gains);
    }

    // Two channels' samples as pairs: four at a time, then the rest.
    static void interleave (const float* left, const float* right, Pair* pairs, int count) noexcept
    {
        int k = 0;

#if OVREX_USE_SSE2()
        static_assert (sizeof (Pair) == 2 * sizeof (float));
        auto* const to = reinterpret_cast<float*> (pairs);

        for (; k + 4 <= count; k += 4)
        {
            const __m128 l = _mm_loadu_ps (left + k);
            const __m128 r = _mm_loadu_ps (right + k);
            _mm_storeu_ps (to + 2 * k, _mm_unpacklo_ps (l, r));
            _mm_storeu_ps (to + 2 * k + 4, _mm_unpackhi_ps (l, r));
        }
#endif

        for (; k < count; ++k)
            pairs[k] = { left[k], right[k] };
    }
};

} // namespace ovrex

/*
 * Sizes and silences the stereo ring of frames and works out a batch of read and write positions
 * ahead of use. The length set by prepare() is what every index wraps by, so it comes before the
 * rest. positionsOver() leaves the line unchanged: the caller reads and writes at the offsets it
 * fills in, then moves the write index with advanceOver().
 */
#include "engine/DelayLine.h"

#include "engine/SimdPath.h"

#include <algorithm>
#include <cmath>

namespace ovrex
{

void DelayLine::prepare (double sampleRate, double seconds)
{
    // The floor of 4 plus the 4 extra frames gives the 8 that positionsOver() needs; 1 s at 44100
    // Hz gives 44104.
    const int samples = std::max (4, (int) std::ceil (seconds * sampleRate));
    length = samples + 4;
    frames.assign ((size_t) (2 * length), 0.0f);
    isClear = false;
    clear();
}

void DelayLine::clear() noexcept
{
    if (! isClear)
    {
        std::fill (frames.begin(), frames.end(), 0.0f);
        isClear = true;
    }
    writeIndex = 0;
    // A full count makes isSilent() true at once.
    silentFrames = length;
}

void DelayLine::positionsOver (const float* delays, int count, RunPositions& out) const noexcept
{
    // Lines hold at least 8 frames, so that one wrap of a write index
    // moved on by up to 4 frames brings it back into the line.
    jassert (count <= maxRun && length >= 8);
    const float top = std::max (1.0f, (float) (length - 2));
    int i = 0;

   #if OVREX_USE_SSE2()
    // The same steps four samples at a time; max then min pick as the
    // scalar form's compares do.
    const __m128 low = _mm_set1_ps (1.0f), high = _mm_set1_ps (top);
    const __m128i lengths = _mm_set1_epi32 (length), lastIndex = _mm_set1_epi32 (length - 1), zero = _mm_setzero_si128();
    const auto wrap = [&] (__m128i x) { return _mm_sub_epi32 (x, _mm_and_si128 (_mm_cmpgt_epi32 (x, lastIndex), lengths)); };
    __m128i w = wrap (_mm_add_epi32 (_mm_set1_epi32 (writeIndex), _mm_setr_epi32 (0, 1, 2, 3)));

    for (; i + 4 <= count; i += 4)
    {
        const __m128 d = _mm_min_ps (_mm_max_ps (_mm_loadu_ps (delays + i), low), high);
        const __m128i whole = _mm_cvttps_epi32 (d);
        // A true compare is -1 in each lane, so subtracting it rounds a fractional delay up.
        const __m128i ceiling = _mm_sub_epi32 (whole, _mm_castps_si128 (_mm_cmplt_ps (_mm_cvtepi32_ps (whole), d)));
        __m128i index = _mm_sub_epi32 (w, ceiling);
        index = _mm_add_epi32 (index, _mm_and_si128 (_mm_cmplt_epi32 (index, zero), lengths));
        const __m128i next = wrap (_mm_add_epi32 (index, _mm_set1_epi32 (1)));

        _mm_store_si128 (reinterpret_cast<__m128i*> (out.write + i), _mm_add_epi32 (w, w));
        _mm_store_si128 (reinterpret_cast<__m128i*> (out.first + i), _mm_add_epi32 (index, index));
        _mm_store_si128 (reinterpret_cast<__m128i*> (out.second + i), _mm_add_epi32 (next, next));
        _mm_store_ps (out.frac + i, _mm_sub_ps (_mm_cvtepi32_ps (ceiling), d));
        w = wrap (_mm_add_epi32 (w, _mm_set1_epi32 (4)));
    }
   #endif

    for (; i < count; ++i)
    {
        // A NaN fails this compare and becomes 1, as in the vector loop.
        float d = delays[i] > 1.0f ? delays[i] : 1.0f;
        d = d < top ? d : top;
        const int whole = (int) d;
        const int ceiling = (float) whole < d ? whole + 1 : whole;
        int at = writeIndex + i;
        // A short line can need several wraps, as i reaches 63.
        while (at >= length)
            at -= length;
        // With 10 frames, at = 1 and d = 2.25, ceiling 3 gives index -2, wrapped to 8, and
        // fraction 0.75: position 8.75.
        int index = at - ceiling;
        if (index < 0)
            index += length;
        const int next = index + 1 < length ? index + 1 : 0;
        out.write[i] = 2 * at;
        out.first[i] = 2 * index;
        out.second[i] = 2 * next;
        out.frac[i] = (float) ceiling - d;
    }
}

} // namespace ovrex

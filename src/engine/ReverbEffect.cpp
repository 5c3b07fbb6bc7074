#include "engine/ReverbEffect.h"

#include "engine/EngineMath.h"
#include "engine/LaneMath.h"
#include "engine/SimdPath.h"
#include "engine/TailLanes.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ovrex
{

void ReverbEffect::prepare (double rate)
{
    sampleRate = rate;
    firstLine.prepare (sampleRate, 0.125);
    secondLine.prepare (sampleRate, 0.19);
    preDelayLine.prepare (sampleRate, 0.255);
    firstTaps = secondTaps = {};
    preDelayTap = {};
    amountTerms.invalidate();
    preDelaySamples.invalidate();
    coupling.invalidate();
    steadyAmount = std::numeric_limits<float>::quiet_NaN();
    currentRead = readPositions (current);
    targetRead = readPositions (target);
}

ReverbEffect::Lengths ReverbEffect::readPositions (Lengths lengths) const noexcept
{
    const auto clamped = [] (const DelayLine& line, float length)
    {
        return line.getLength() < 2 ? length : std::clamp (length, 1.0f, (float) (line.getLength() - 2));
    };
    return { clamped (firstLine, lengths.first), clamped (secondLine, lengths.second) };
}

ReverbEffect::Lengths ReverbEffect::lengthsFor (float r) const noexcept
{
    const auto rate = (float) sampleRate;
    return { (0.07f * r + 0.035f) * rate, (0.11f * r + 0.061f) * rate };
}

void ReverbEffect::reset (float amount) noexcept
{
    firstLine.clear();
    secondLine.clear();
    preDelayLine.clear();
    std::fill (std::begin (damping), std::end (damping), 0.0f);
    current = target = lengthsFor (amount);
    currentRead = targetRead = readPositions (current);
    crossfadeLength = std::max (1, (int) nearest (0.025 * sampleRate));
    crossfadeCountdown = 0;
    silent = false;
    steadyAmount = std::numeric_limits<float>::quiet_NaN();
}

bool ReverbEffect::isSilent() const noexcept
{
    return preDelayLine.isSilent() && firstLine.isSilent() && secondLine.isSilent()
           && std::all_of (std::begin (damping), std::end (damping), [] (float d) { return d == 0.0f; });
}

// Inline: it runs twice on every sample of the tail.
inline DelayLine::Pair ReverbEffect::readLine (const DelayLine& line, LineTaps& taps, float now, float next,
                                               float position) const noexcept
{
    if (line.getLength() < 2)
        return { 0.0f, 0.0f };
    const auto limit = (float) (line.getLength() - 2);
    auto a = line.tapBoth (taps.current, std::clamp (now, 1.0f, limit));
    if (crossfadeCountdown > 0)
    {
        const auto b = line.tapBoth (taps.target, std::clamp (next, 1.0f, limit));
        a.left += (b.left - a.left) * position;
        a.right += (b.right - a.right) * position;
    }
    const auto limited = [] (float x) { return std::abs (x) > 1.0f ? std::tanh (x) : x; };
    return { limited (a.left), limited (a.right) };
}

#if OVREX_USE_SSE2()
namespace
{
// Magnitudes above 1 (never NaN) go through tanh, lane by lane.
inline __m128 limitedTaps (__m128 taps) noexcept
{
    const __m128 magnitude = _mm_andnot_ps (_mm_set1_ps (-0.0f), taps);
    if (_mm_movemask_ps (_mm_cmpgt_ps (magnitude, _mm_set1_ps (1.0f))) != 0)
    {
        alignas (16) float lanes[4];
        _mm_store_ps (lanes, taps);
        for (float& x : lanes)
            x = std::abs (x) > 1.0f ? std::tanh (x) : x;
        taps = _mm_load_ps (lanes);
    }
    return taps;
}

__m128 loadFrame (const float* frame) noexcept
{
    return _mm_castsi128_ps (_mm_loadl_epi64 (reinterpret_cast<const __m128i*> (frame)));
}

// Two lines' frames, each a + frac (b - a), in the low and the high lanes.
inline __m128 interpolateLines (const float* firstA, const float* firstB, const float* secondA, const float* secondB,
                                __m128 fracs) noexcept
{
    const __m128 a = _mm_movelh_ps (loadFrame (firstA), loadFrame (secondA));
    const __m128 b = _mm_movelh_ps (loadFrame (firstB), loadFrame (secondB));
    return _mm_add_ps (a, _mm_mul_ps (fracs, _mm_sub_ps (b, a)));
}

// The same from each line's frame and the one after it (a line's read
// that does not cross the line's end), in one load per line.
inline __m128 interpolateAdjacent (const float* first, const float* second, __m128 fracs) noexcept
{
    const __m128 firstPair = _mm_loadu_ps (first), secondPair = _mm_loadu_ps (second);
    const __m128 a = _mm_movelh_ps (firstPair, secondPair);
    const __m128 b = _mm_movehl_ps (secondPair, firstPair);
    return _mm_add_ps (a, _mm_mul_ps (fracs, _mm_sub_ps (b, a)));
}

__m128 lineFracs (float first, float second) noexcept
{
    return _mm_movelh_ps (_mm_set1_ps (first), _mm_set1_ps (second));
}
} // namespace

// Both lines at once, lanes first L, first R, second L, second R: each lane
// runs readLine's single-precision operations in its order.
inline __m128 ReverbEffect::readLines (float position) noexcept
{
    if (firstLine.getLength() < 2 || secondLine.getLength() < 2)
    {
        const auto first = readLine (firstLine, firstTaps, current.first, target.first, position);
        const auto second = readLine (secondLine, secondTaps, current.second, target.second, position);
        return _mm_setr_ps (first.left, first.right, second.left, second.right);
    }

    const auto frames = [] (const DelayLine& line, DelayLine::Tap& tap, float readPosition)
    {
        return line.framesFor (tap, readPosition);
    };
    const auto interpolate = [] (const DelayLine::Frames& a, const DelayLine::Frames& b)
    {
        return interpolateLines (a.first, a.second, b.first, b.second, lineFracs (a.frac, b.frac));
    };

    __m128 taps = interpolate (frames (firstLine, firstTaps.current, currentRead.first),
                               frames (secondLine, secondTaps.current, currentRead.second));
    if (crossfadeCountdown > 0)
    {
        const __m128 next = interpolate (frames (firstLine, firstTaps.target, targetRead.first),
                                         frames (secondLine, secondTaps.target, targetRead.second));
        taps = _mm_add_ps (taps, _mm_mul_ps (_mm_sub_ps (next, taps), _mm_set1_ps (position)));
    }

    return limitedTaps (taps);
}
#endif

void ReverbEffect::startCrossfadeIfMoved (float amount) noexcept
{
    const Lengths wanted = lengthsFor (amount);
    if (std::abs (wanted.first - current.first) > 8.0f || std::abs (wanted.second - current.second) > 8.0f)
    {
        target = wanted;
        targetRead = readPositions (target);
        crossfadeCountdown = crossfadeLength;
        silent = false;
    }
    else
    {
        steadyAmount = amount;
    }
}

ReverbEffect::TailTerms ReverbEffect::tailTerms (float amount, float preDelayMs, float diffusionPercent) noexcept
{
    const AmountTerms& terms = amountTerms.get (amount, [this] (float r)
    {
        return AmountTerms { onePoleCoefficient (9000.0f - 4500.0f * r, sampleRate), 0.25f + 0.48f * r };
    });
    const float preDelay = preDelaySamples.get (preDelayMs, [this] (float ms)
    {
        return std::clamp (ms * 0.001f * (float) sampleRate, 0.0f, std::max (0.0f, (float) (preDelayLine.getLength() - 2)));
    });
    const float k = coupling.get (diffusionPercent, [] (float d) { return 2.0f * std::clamp (d * 0.01f, 0.0f, 1.0f); });
    return { terms.alpha, terms.g, preDelay, k };
}

#if OVREX_USE_SSE2()
// The four damping low-passes and the four line inputs as lanes (first
// line L, second L, first R, second R for the inputs): each lane runs the
// scalar form's single-precision operations in its order, and max (-1.5, x)
// then min (1.5, x) pick as std::clamp does. Forced inline: it runs on
// every sample of the tail, and a run keeps the damping in registers.
forcedinline int ReverbEffect::feedLines (__m128& damping, const LaneTerms& terms, __m128 taps, __m128 pre,
                                          float* firstFrame, float* secondFrame) noexcept
{
    const __m128 d = _mm_add_ps (damping, _mm_mul_ps (terms.alpha, _mm_sub_ps (taps, damping)));
    damping = d;

    const __m128 own = _mm_shuffle_ps (d, d, _MM_SHUFFLE (3, 1, 2, 0));   // d1L, d2L, d1R, d2R
    const __m128 cross = _mm_shuffle_ps (d, d, _MM_SHUFFLE (0, 2, 1, 3)); // d2R, d1R, d2L, d1L
    const __m128 in = _mm_add_ps (_mm_add_ps (pre, _mm_mul_ps (terms.g, own)), _mm_mul_ps (terms.crossGains, cross));
    const __m128 limited = _mm_min_ps (_mm_set1_ps (1.5f), _mm_max_ps (_mm_set1_ps (-1.5f), in));

    // Each line's frame (first L, first R, second L, second R), written
    // whole; a frame is silent when both its samples have no bit set.
    const __m128 frames = _mm_shuffle_ps (limited, limited, _MM_SHUFFLE (3, 1, 2, 0));
    _mm_storel_pi (reinterpret_cast<__m64*> (firstFrame), frames);
    _mm_storeh_pi (reinterpret_cast<__m64*> (secondFrame), frames);
    return _mm_movemask_ps (_mm_castsi128_ps (_mm_cmpeq_epi32 (_mm_castps_si128 (frames), _mm_setzero_si128())));
}

forcedinline __m128 ReverbEffect::preLanes (float preLeft, float preRight) noexcept
{
    return _mm_mul_ps (_mm_setr_ps (1.0f, 0.55f, 1.0f, 0.55f), _mm_setr_ps (preLeft, preLeft, preRight, preRight));
}

// d1 + d2 for each side, left and right in the low lanes.
forcedinline __m128 ReverbEffect::lineSums (__m128 d) noexcept
{
    return _mm_add_ps (d, _mm_movehl_ps (d, d));
}

// Left and right in the low lanes, each with the scalar form's operations
// in its order.
forcedinline void ReverbEffect::mixOut (float& left, float& right, __m128 sum, float mix) noexcept
{
    const float weight = std::clamp (mix, 0.0f, 1.0f);
    const __m128 dry = _mm_unpacklo_ps (_mm_set_ss (left), _mm_set_ss (right));
    const __m128 out = softKneeLanes (_mm_add_ps (dry, _mm_mul_ps (_mm_set1_ps (weight), _mm_sub_ps (_mm_mul_ps (_mm_set1_ps (0.58f), sum), dry))), 3);
    left = _mm_cvtss_f32 (out);
    right = _mm_cvtss_f32 (_mm_shuffle_ps (out, out, _MM_SHUFFLE (1, 1, 1, 1)));
}
#endif

void ReverbEffect::processTail (float& left, float& right, float amount, float mix, float preDelayMs,
                                float diffusionPercent, float tailGate) noexcept
{
    float position = 0.0f;
    silent = false;

    if (crossfadeCountdown > 0)
        position = (float) (crossfadeLength - crossfadeCountdown + 1) / (float) crossfadeLength;

    const TailTerms terms = tailTerms (amount, preDelayMs, diffusionPercent);
    const float alpha = terms.alpha;

    // Pre-delay; below half a sample the input passes directly.
    const float inLeft = tailGate * left;
    const float inRight = tailGate * right;
    const float preDelay = terms.preDelay;
    float preLeft = 0.0f;
    float preRight = 0.0f;
    preDelayLine.write (0, inLeft);
    if (preDelayLine.getLength() < 2 || preDelay < 0.5f)
    {
        preDelayLine.write (1, inRight);
        if (preDelay < 0.5f)
        {
            preLeft = inLeft;
            preRight = inRight;
        }
    }
    else
    {
        const auto pre = preDelayLine.tapBoth (preDelayTap, std::max (preDelay, 1.0f));
        preLeft = pre.left;
        preRight = pre.right;
        preDelayLine.write (1, inRight);
    }
    preDelayLine.advanceCountingSilence();

    const float g = terms.g;
    const float k = terms.k;

   #if OVREX_USE_SSE2()
    __m128 d = _mm_loadu_ps (damping);
    const int zeros = feedLines (d, { _mm_set1_ps (alpha), _mm_set1_ps (g), _mm_mul_ps (_mm_set1_ps (k), _mm_setr_ps (0.07f, 0.09f, 0.07f, 0.09f)) },
                                 readLines (position), preLanes (preLeft, preRight), firstLine.frameToWrite(), secondLine.frameToWrite());
    _mm_storeu_ps (damping, d);
    firstLine.advanceAfterFrame ((zeros & 3) == 3);
    secondLine.advanceAfterFrame ((zeros & 12) == 12);
   #else
    const auto first = readLine (firstLine, firstTaps, current.first, target.first, position);
    const auto second = readLine (secondLine, secondTaps, current.second, target.second, position);
    float taps[4] = { first.left, first.right, second.left, second.right };
    for (int i = 0; i < 4; ++i)
    {
        damping[i] += alpha * (taps[i] - damping[i]);
        taps[i] = damping[i];
    }
    const float d1L = taps[0], d1R = taps[1], d2L = taps[2], d2R = taps[3];
    const auto limited = [] (float x) { return std::clamp (x, -1.5f, 1.5f); };

    firstLine.write (0, limited (preLeft + g * d1L + k * 0.07f * d2R));
    secondLine.write (0, limited (0.55f * preLeft + g * d2L + k * 0.09f * d1R));
    firstLine.write (1, limited (preRight + g * d1R + k * 0.07f * d2L));
    secondLine.write (1, limited (0.55f * preRight + g * d2R + k * 0.09f * d1L));
    firstLine.advanceCountingSilence();
    secondLine.advanceCountingSilence();
   #endif

    if (crossfadeCountdown > 0 && --crossfadeCountdown == 0)
    {
        current = target;
        currentRead = targetRead;
        steadyAmount = std::numeric_limits<float>::quiet_NaN();
    }

   #if OVREX_USE_SSE2()
    mixOut (left, right, lineSums (d), mix);
   #else
    const float weight = std::clamp (mix, 0.0f, 1.0f);
    left = softKnee (left + weight * (0.58f * (d1L + d2L) - left));
    right = softKnee (right + weight * (0.58f * (d1R + d2R) - right));
   #endif
}

void ReverbEffect::processRun (float* left, float* right, int count, const Settings& settings, const float* mixes) noexcept
{
    for (int i = 0; i < count;)
    {
        // As process() finds it, a silent reverb stays silent for the whole
        // run: passSilently on every sample, the mix-down four at a time.
        if (silent && settings.tailGate == 0.0f && settings.amount == steadyAmount)
        {
            preDelayLine.passSilent();
            firstLine.passSilent();
            secondLine.passSilent();
            tailLanes::mixSilence<true> (left + i, right + i, mixes + i, count - i);
            return;
        }

       #if OVREX_USE_SSE2()
        if (runsSteadily (settings))
        {
            if (const int done = processSteadily (left + i, right + i, count - i, settings, mixes + i); done > 0)
            {
                i += done;
                continue;
            }
        }
       #endif

        Settings sample = settings;
        sample.mix = mixes[i];
        process (left[i], right[i], sample);
        ++i;
    }
}

#if OVREX_USE_SSE2()
// With the gate open process() goes straight to processTail, and with the
// amount steady outside a crossfade that reads each line's one kept tap.
bool ReverbEffect::runsSteadily (const Settings& settings) const noexcept
{
    return crossfadeCountdown <= 0 && settings.amount == steadyAmount && ! (settings.tailGate == 0.0f)
           && firstLine.getLength() >= 2 && secondLine.getLength() >= 2 && preDelayLine.getLength() >= 2;
}

// processTail's operations sample by sample, every line's read and write
// frames moving on one at a time up to the next wrap of any of them, in
// passes: the pre-delay, then the lines' taps, then the damping and the
// lines' frames. The input of a pre-delay that passes it directly and the
// mix, which the damping does not reach, run four samples at a time before
// and after the lines, each lane with the scalar form's operations.
int ReverbEffect::processSteadily (float* left, float* right, int count, const Settings& settings, const float* mixes) noexcept
{
    silent = false;
    const TailTerms terms = tailTerms (settings.amount, settings.preDelayMs, settings.diffusionPercent);
    const LaneTerms lanes { _mm_set1_ps (terms.alpha), _mm_set1_ps (terms.g),
                            _mm_mul_ps (_mm_set1_ps (terms.k), _mm_setr_ps (0.07f, 0.09f, 0.07f, 0.09f)) };
    const float tailGate = settings.tailGate;

    // Below half a sample the input passes the pre-delay directly.
    const bool preDelayed = ! (terms.preDelay < 0.5f);
    DelayLine::Frames pre { nullptr, nullptr, 0.0f };
    int frames = preDelayLine.framesBeforeWrap (std::min (count, maxStretch));
    if (preDelayed)
    {
        pre = preDelayLine.framesFor (preDelayTap, std::max (terms.preDelay, 1.0f));
        frames = preDelayLine.framesBeforeWrap (pre, frames);
    }

    // A read across a line's end takes its one sample through process().
    const DelayLine::Frames first = firstLine.framesFor (firstTaps.current, currentRead.first);
    const DelayLine::Frames second = secondLine.framesFor (secondTaps.current, currentRead.second);
    if (first.second != first.first + 2 || second.second != second.first + 2)
        return 0;
    frames = secondLine.framesBeforeWrap (second, firstLine.framesBeforeWrap (first, frames));

    // The lines' taps run in a pass before the frames are written: no tap of
    // the stretch may read a frame it writes.
    frames = std::min (frames, std::min (firstLine.framesClearOfWrites (first), secondLine.framesClearOfWrites (second)));
    if (frames < 1)
        return 0;
    const __m128 fracs = lineFracs (first.frac, second.frac);

    float* preFrame = preDelayLine.frameToWrite();
    alignas (16) float direct[4 * maxStretch]; // preLanes of each sample's pre-delayed input
    alignas (16) float damped[4 * maxStretch]; // the damping after each sample

    if (! preDelayed)
    {
        int i = 0;
        const __m128 gate = _mm_set1_ps (tailGate), scale = _mm_setr_ps (1.0f, 0.55f, 1.0f, 0.55f);
        for (; i + 4 <= frames; i += 4)
        {
            const __m128 inLeft = _mm_mul_ps (gate, _mm_loadu_ps (left + i));
            const __m128 inRight = _mm_mul_ps (gate, _mm_loadu_ps (right + i));
            _mm_storeu_ps (preFrame + 2 * i, _mm_unpacklo_ps (inLeft, inRight));
            _mm_storeu_ps (preFrame + 2 * i + 4, _mm_unpackhi_ps (inLeft, inRight));

            const __m128 lowLeft = _mm_unpacklo_ps (inLeft, inLeft), lowRight = _mm_unpacklo_ps (inRight, inRight);
            const __m128 highLeft = _mm_unpackhi_ps (inLeft, inLeft), highRight = _mm_unpackhi_ps (inRight, inRight);
            _mm_store_ps (direct + 4 * i, _mm_mul_ps (scale, _mm_movelh_ps (lowLeft, lowRight)));
            _mm_store_ps (direct + 4 * i + 4, _mm_mul_ps (scale, _mm_movehl_ps (lowRight, lowLeft)));
            _mm_store_ps (direct + 4 * i + 8, _mm_mul_ps (scale, _mm_movelh_ps (highLeft, highRight)));
            _mm_store_ps (direct + 4 * i + 12, _mm_mul_ps (scale, _mm_movehl_ps (highRight, highLeft)));
        }
        for (; i < frames; ++i)
        {
            const float inLeft = tailGate * left[i];
            const float inRight = tailGate * right[i];
            preFrame[2 * i] = inLeft;
            preFrame[2 * i + 1] = inRight;
            _mm_store_ps (direct + 4 * i, preLanes (inLeft, inRight));
        }
    }

    // A pre-delay that taps its line reads each frame before it writes the
    // frame, as process() does, the pre-delayed input into direct.
    if (preDelayed)
    {
        const __m128 preFrac = _mm_set1_ps (pre.frac);
        for (int i = 0; i < frames; ++i)
        {
            preFrame[2 * i] = tailGate * left[i];
            const __m128 a = loadFrame (pre.first + 2 * i);
            const __m128 b = _mm_add_ps (a, _mm_mul_ps (preFrac, _mm_sub_ps (loadFrame (pre.second + 2 * i), a)));
            preFrame[2 * i + 1] = tailGate * right[i];
            _mm_store_ps (direct + 4 * i, preLanes (_mm_cvtss_f32 (b), _mm_cvtss_f32 (_mm_shuffle_ps (b, b, _MM_SHUFFLE (1, 1, 1, 1)))));
        }
    }

    // Every frame's taps, then tanh over them only where a magnitude passes
    // 1 (below that limitedTaps passes them unchanged).
    alignas (16) float taps[4 * maxStretch];
    {
        const __m128 sign = _mm_set1_ps (-0.0f);
        __m128 above = _mm_setzero_ps();
        const auto tap = [&] (int i)
        {
            const __m128 t = interpolateAdjacent (first.first + 2 * i, second.first + 2 * i, fracs);
            above = _mm_or_ps (above, _mm_cmpgt_ps (_mm_andnot_ps (sign, t), _mm_set1_ps (1.0f)));
            _mm_store_ps (taps + 4 * i, t);
        };
        tailLanes::inPairs<1> (frames, tap);
        if (_mm_movemask_ps (above) != 0)
            for (int i = 0; i < frames; ++i)
                _mm_store_ps (taps + 4 * i, limitedTaps (_mm_load_ps (taps + 4 * i)));
    }

    float* firstFrame = firstLine.frameToWrite();
    float* secondFrame = secondLine.frameToWrite();
    __m128 d = _mm_loadu_ps (damping);
    const auto feed = [&] (int i)
    {
        feedLines (d, lanes, _mm_load_ps (taps + 4 * i), _mm_load_ps (direct + 4 * i), firstFrame + 2 * i, secondFrame + 2 * i);
        _mm_store_ps (damped + 4 * i, d);
    };
    tailLanes::inPairs<1> (frames, feed);

    // max (0, x) then min (1, x) pick as std::clamp does.
    int i = 0;
    for (; i + 4 <= frames; i += 4)
    {
        const __m128 weight = _mm_min_ps (_mm_set1_ps (1.0f), _mm_max_ps (_mm_setzero_ps(), _mm_loadu_ps (mixes + i)));
        // lineSums of four samples, two to a vector: d1 + d2 for each side.
        const auto sums = [] (__m128 early, __m128 late)
        {
            return _mm_add_ps (_mm_shuffle_ps (early, late, _MM_SHUFFLE (1, 0, 1, 0)), _mm_shuffle_ps (early, late, _MM_SHUFFLE (3, 2, 3, 2)));
        };
        const __m128 a = sums (_mm_load_ps (damped + 4 * i), _mm_load_ps (damped + 4 * i + 4));
        const __m128 b = sums (_mm_load_ps (damped + 4 * i + 8), _mm_load_ps (damped + 4 * i + 12));
        const auto mixed = [weight] (__m128 dry, __m128 sum)
        {
            return _mm_add_ps (dry, _mm_mul_ps (weight, _mm_sub_ps (_mm_mul_ps (_mm_set1_ps (0.58f), sum), dry)));
        };
        __m128 l = mixed (_mm_loadu_ps (left + i), _mm_shuffle_ps (a, b, _MM_SHUFFLE (2, 0, 2, 0)));
        __m128 r = mixed (_mm_loadu_ps (right + i), _mm_shuffle_ps (a, b, _MM_SHUFFLE (3, 1, 3, 1)));
        tailLanes::kneeBoth (l, r);
        _mm_storeu_ps (left + i, l);
        _mm_storeu_ps (right + i, r);
    }
    for (; i < frames; ++i)
        mixOut (left[i], right[i], lineSums (_mm_load_ps (damped + 4 * i)), mixes[i]);

    _mm_storeu_ps (damping, d);
    preDelayLine.advanceAfterFrames (frames);
    firstLine.advanceAfterFrames (frames);
    secondLine.advanceAfterFrames (frames);
    return frames;
}
#endif

} // namespace ovrex

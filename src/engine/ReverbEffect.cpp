#include "engine/ReverbEffect.h"

#include "engine/EngineMath.h"
#include "engine/LaneMath.h"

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

#if defined(__SSE2__)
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
    const auto load = [] (const float* frame) { return _mm_castsi128_ps (_mm_loadl_epi64 (reinterpret_cast<const __m128i*> (frame))); };
    const auto interpolate = [&load] (const DelayLine::Frames& a, const DelayLine::Frames& b)
    {
        const __m128 first = _mm_movelh_ps (load (a.first), load (b.first));
        const __m128 second = _mm_movelh_ps (load (a.second), load (b.second));
        const __m128 frac = _mm_movelh_ps (_mm_set1_ps (a.frac), _mm_set1_ps (b.frac));
        return _mm_add_ps (first, _mm_mul_ps (frac, _mm_sub_ps (second, first)));
    };

    __m128 taps = interpolate (frames (firstLine, firstTaps.current, currentRead.first),
                               frames (secondLine, secondTaps.current, currentRead.second));
    if (crossfadeCountdown > 0)
    {
        const __m128 next = interpolate (frames (firstLine, firstTaps.target, targetRead.first),
                                         frames (secondLine, secondTaps.target, targetRead.second));
        taps = _mm_add_ps (taps, _mm_mul_ps (_mm_sub_ps (next, taps), _mm_set1_ps (position)));
    }

    // Magnitudes above 1 (never NaN) go through tanh, lane by lane.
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

void ReverbEffect::processTail (float& left, float& right, float amount, float mix, float preDelayMs,
                                float diffusionPercent, float tailGate) noexcept
{
    float position = 0.0f;
    silent = false;

    if (crossfadeCountdown > 0)
        position = (float) (crossfadeLength - crossfadeCountdown + 1) / (float) crossfadeLength;

    const AmountTerms& terms = amountTerms.get (amount, [this] (float r)
    {
        return AmountTerms { onePoleCoefficient (9000.0f - 4500.0f * r, sampleRate), 0.25f + 0.48f * r };
    });
    const float alpha = terms.alpha;

    // Pre-delay; below half a sample the input passes directly.
    const float inLeft = tailGate * left;
    const float inRight = tailGate * right;
    const float preDelay = preDelaySamples.get (preDelayMs, [this] (float ms)
    {
        return std::clamp (ms * 0.001f * (float) sampleRate, 0.0f, std::max (0.0f, (float) (preDelayLine.getLength() - 2)));
    });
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
    const float k = coupling.get (diffusionPercent, [] (float d) { return 2.0f * std::clamp (d * 0.01f, 0.0f, 1.0f); });

   #if defined(__SSE2__)
    // The four damping low-passes and the four line inputs as lanes (first
    // line L, second L, first R, second R for the inputs): each lane runs
    // the scalar form's single-precision operations in its order, and
    // max (-1.5, x) then min (1.5, x) pick as std::clamp does.
    __m128 d = _mm_loadu_ps (damping);
    d = _mm_add_ps (d, _mm_mul_ps (_mm_set1_ps (alpha), _mm_sub_ps (readLines (position), d)));
    _mm_storeu_ps (damping, d);

    const __m128 pre = _mm_mul_ps (_mm_setr_ps (1.0f, 0.55f, 1.0f, 0.55f), _mm_setr_ps (preLeft, preLeft, preRight, preRight));
    const __m128 own = _mm_shuffle_ps (d, d, _MM_SHUFFLE (3, 1, 2, 0));   // d1L, d2L, d1R, d2R
    const __m128 cross = _mm_shuffle_ps (d, d, _MM_SHUFFLE (0, 2, 1, 3)); // d2R, d1R, d2L, d1L
    const __m128 crossGains = _mm_mul_ps (_mm_set1_ps (k), _mm_setr_ps (0.07f, 0.09f, 0.07f, 0.09f));
    const __m128 in = _mm_add_ps (_mm_add_ps (pre, _mm_mul_ps (_mm_set1_ps (g), own)), _mm_mul_ps (crossGains, cross));
    const __m128 limited = _mm_min_ps (_mm_set1_ps (1.5f), _mm_max_ps (_mm_set1_ps (-1.5f), in));

    // Each line's frame (first L, first R, second L, second R), written
    // whole; a frame is silent when both its samples have no bit set.
    const __m128 frames = _mm_shuffle_ps (limited, limited, _MM_SHUFFLE (3, 1, 2, 0));
    _mm_storel_pi (reinterpret_cast<__m64*> (firstLine.frameToWrite()), frames);
    _mm_storeh_pi (reinterpret_cast<__m64*> (secondLine.frameToWrite()), frames);
    const int zeros = _mm_movemask_ps (_mm_castsi128_ps (_mm_cmpeq_epi32 (_mm_castps_si128 (frames), _mm_setzero_si128())));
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

    const float weight = std::clamp (mix, 0.0f, 1.0f);
   #if defined(__SSE2__)
    // Left and right in the low lanes, each with the scalar form's
    // operations in its order (d1 + d2 for each side).
    const __m128 sum = _mm_add_ps (d, _mm_movehl_ps (d, d));
    const __m128 dry = _mm_unpacklo_ps (_mm_set_ss (left), _mm_set_ss (right));
    const __m128 out = softKneeLanes (_mm_add_ps (dry, _mm_mul_ps (_mm_set1_ps (weight), _mm_sub_ps (_mm_mul_ps (_mm_set1_ps (0.58f), sum), dry))), 3);
    left = _mm_cvtss_f32 (out);
    right = _mm_cvtss_f32 (_mm_shuffle_ps (out, out, _MM_SHUFFLE (1, 1, 1, 1)));
   #else
    left = softKnee (left + weight * (0.58f * (d1L + d2L) - left));
    right = softKnee (right + weight * (0.58f * (d1R + d2R) - right));
   #endif
}

} // namespace ovrex

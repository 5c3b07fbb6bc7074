#pragma once

#include "core/TransportSnapshot.h"
#include "engine/EngineMath.h"
#include "engine/SimdPath.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace ovrex
{

// The clock of the effects that move in time (lo-fi's hold grid and the
// modulation LFOs). On a playing host one cycle is one bar, so every LFO
// runs a whole number of cycles per bar and restarts on each bar line.
// Otherwise one cycle is one slice of the current rate, and the phase runs on
// from block to block instead of restarting at every block start.
class EffectClock
{
public:
    void prepare (double sampleRate) noexcept;

    // Phase 0, cycle unchanged.
    void reset() noexcept;

    // Once per block (or segment) before its samples. rateLengthSamples is the
    // length of one slice of the current rate setting at the block's tempo.
    void startBlock (const TransportSnapshot& transport, int rateLengthSamples, int numSamples) noexcept;

    // Phase 0..1 of sample sampleIndex of the block.
    double phaseAt (int sampleIndex) const noexcept { return fraction (sampleIndex / samplesPerCycle + blockStartPhase); }

    // phaseAt of count successive samples from firstIndex into out, with
    // the same double operations (two at a time).
    void phasesOver (int firstIndex, int count, double* out) const noexcept;

    // Samples in one cycle (not rounded).
    double getSamplesPerCycle() const noexcept { return samplesPerCycle; }

    // The cycle in seconds, single precision.
    float getCycleSeconds() const noexcept { return cycleSecondsFloat; }

    // Sine of an LFO of nominal rate rateHz at the given clock phase, running
    // the nearest whole number of cycles (at least one) per clock cycle.
    float lfo (double phase, float rateHz) const noexcept { return sine (phase, cyclesFor (rateHz)); }

    // The whole number of cycles per clock cycle of an LFO of rateHz.
    float cyclesFor (float rateHz) const noexcept;

    // Sine of an LFO running `cycles` cycles per clock cycle, at the phase:
    // (float) std::sin (2 pi x fraction (cycles x phase)).
    static float sine (double phase, float cycles) noexcept
    {
        const float both[2] = { cycles, cycles };
        float out[2];
        sinePair (phase, both, out);
        return out[0];
    }

    // sine() of two LFOs (cycles[0], cycles[1]) into out[0], out[1], one
    // per double lane.
    static void sinePair (double phase, const float* cycles, float* out) noexcept;

    // fractionalPart (x), with truncation for floor where x is above 0 and
    // below 2^52 (there the two agree and the subtraction is exact); 0 and
    // anything else go the long way (which turns -0 into +0).
    static double fraction (double x) noexcept
    {
        if (x > 0.0 && x < 4503599627370496.0)
            return x - (double) (long long) x;
        return fractionalPart (x);
    }

    // Whole samples in one cycle, at least 1 (lo-fi's hold grid).
    int getCycleSampleCount() const noexcept { return cycleSampleCount; }

private:
   #if OVREX_USE_SSE2()
    // (float) std::sin of the two lanes of x into out[0], out[1]. Lanes
    // known to lie in 0..2 pi skip the range check.
    template <bool knownInRange>
    static void sinePairAsFloat (__m128d x, float* out) noexcept;
   #endif

    // cycleSecondsFloat and cycleSampleCount from cycleSeconds.
    void cycleTerms() noexcept;

    double sampleRate = 44100.0;
    bool freeRunningTermsKnown = false;
    int freeRunningRateLength = 0; // the rate length the free-running terms were worked out for
    // The bar-synced terms depend on the tempo and the time signature alone
    // (with the sample rate): kept while those stay as they are.
    bool syncedTermsKnown = false;
    double syncedBpm = 0.0;
    int syncedNumerator = 0, syncedDenominator = 0;
    double syncedBarQuarters = 4.0;
    double cycleSeconds = 1.0;
    float cycleSecondsFloat = 1.0f;
    double samplesPerCycle = 44100.0;
    int cycleSampleCount = 44100;
    double blockStartPhase = 0.0;
    double nextStartPhase = 0.0;
};

// The LFOs' sines: (float) std::sin (x) without the library call wherever
// the float is certain. For the LFOs' angles (0 to 2 pi) the angle less the
// nearest whole half turn k pi (pi in two parts: k = 0, 1, 2 times the first
// part is exact, and so is the first subtraction) lies within pi / 2, where
// the odd Taylor series to y^19 leaves under 2^-51 and its evaluation under
// 2^-49 of relative error; the library's double is within an ulp of the true
// sine. Where every double within 2^-44 of this one rounds to the same float,
// so does the library's result; anywhere else (about one angle in a million,
// and near the zeros) the library gives it.
namespace lfo
{
    constexpr double piHead = 0x1.921fb54442d18p+1; // pi rounded to double: times 0, 1, 2 exact
    constexpr double piTail = 0x1.1a62633145c07p-53; // pi - piHead, rounded
    constexpr double c3 = -1.0 / 6.0, c5 = 1.0 / 120.0, c7 = -1.0 / 5040.0, c9 = 1.0 / 362880.0,
                     c11 = -1.0 / 39916800.0, c13 = 1.0 / 6227020800.0, c15 = -1.0 / 1307674368000.0,
                     c17 = 1.0 / 355687428096000.0, c19 = -1.0 / 121645100408832000.0;

    // 2 pi x fraction (cycles x phase) of one LFO, as EffectClock::sine takes it.
    inline double angle (double phase, float cycles) noexcept
    {
        return juce::MathConstants<double>::twoPi * EffectClock::fraction (cycles * phase);
    }

    // The sine of y + k pi where |y| <= pi / 2 (one lane of the pair).
    inline double halfTurnSine (double y, int k) noexcept
    {
        const double y2 = y * y;
        const double p = c3 + y2 * (c5 + y2 * (c7 + y2 * (c9 + y2 * (c11 + y2 * (c13 + y2 * (c15 + y2 * (c17 + y2 * c19)))))));
        const double s = y + y * y2 * p;
        return (k & 1) != 0 ? -s : s;
    }

   #if OVREX_USE_SSE2()
    // One constant in both lanes, read from memory: the compiler then takes
    // it as an operand instead of building it from a scalar every time.
    struct alignas (16) Lanes
    {
        double value[2];
        __m128d get() const noexcept { return _mm_load_pd (value); }
    };

    // The series' coefficients from y^19 down to y^3, in Horner order.
    constexpr int seriesTerms = 9;

    struct SineLanes
    {
        Lanes turnsLimit, twoPi, top, inversePi, half, piHead, piTail, marginScale, smallest;
        Lanes series[seriesTerms];
        alignas (16) std::int64_t magnitude[2]; // every bit but the sign
    };

    extern const SineLanes sineLanes;
   #endif
} // namespace lfo

// Inline: the chain runs them on every sample.
inline void EffectClock::sinePair (double phase, const float* cycles, float* out) noexcept
{
   #if OVREX_USE_SSE2()
    // Both lanes above 0 and below 2^31: the truncation of each lane is the
    // one fraction() takes, the difference is exact and lies in 0..1, and 2 pi
    // times it in 0..2 pi; otherwise each lane goes through fraction().
    const auto& c = lfo::sineLanes;
    const __m128d turns = _mm_mul_pd (_mm_cvtps_pd (_mm_castsi128_ps (_mm_loadl_epi64 (reinterpret_cast<const __m128i*> (cycles)))),
                                      _mm_set1_pd (phase));
    const __m128d inside = _mm_and_pd (_mm_cmpgt_pd (turns, _mm_setzero_pd()), _mm_cmplt_pd (turns, c.turnsLimit.get()));

    if (_mm_movemask_pd (inside) == 3)
        sinePairAsFloat<true> (_mm_mul_pd (c.twoPi.get(), _mm_sub_pd (turns, _mm_cvtepi32_pd (_mm_cvttpd_epi32 (turns)))), out);
    else
        sinePairAsFloat<false> (_mm_set_pd (lfo::angle (phase, cycles[1]), lfo::angle (phase, cycles[0])), out);
   #else
    const double x[2] = { lfo::angle (phase, cycles[0]), lfo::angle (phase, cycles[1]) };
    int certain = 0; // bit i: out[i] holds the float

    for (int i = 0; i < 2; ++i)
    {
        if (! (x[i] >= 0.0 && x[i] < 6.5))
            continue;

        const int k = (int) (x[i] * (1.0 / juce::MathConstants<double>::pi) + 0.5);
        const double s = lfo::halfTurnSine ((x[i] - k * lfo::piHead) - k * lfo::piTail, k);
        const double margin = std::abs (s) * 0x1p-44;
        out[i] = (float) (s - margin);
        if (std::abs (s) >= 0x1p-20 && out[i] == (float) (s + margin))
            certain |= 1 << i;
    }

    for (int i = 0; i < 2; ++i)
        if ((certain & (1 << i)) == 0)
            out[i] = (float) std::sin (x[i]);
   #endif
}

#if OVREX_USE_SSE2()
template <bool knownInRange>
inline void EffectClock::sinePairAsFloat (__m128d angle, float* out) noexcept
{
    const auto& c = lfo::sineLanes;

    // The nearest whole half turn k (truncation is floor from 0 up) and the
    // rest y, each lane as halfTurnSine takes them.
    const __m128i k = _mm_cvttpd_epi32 (_mm_add_pd (_mm_mul_pd (angle, c.inversePi.get()), c.half.get()));
    const __m128d kd = _mm_cvtepi32_pd (k);
    const __m128d y = _mm_sub_pd (_mm_sub_pd (angle, _mm_mul_pd (kd, c.piHead.get())), _mm_mul_pd (kd, c.piTail.get()));
    const __m128d y2 = _mm_mul_pd (y, y);
    __m128d p = c.series[0].get();

    for (int i = 1; i < lfo::seriesTerms; ++i)
        p = _mm_add_pd (c.series[i].get(), _mm_mul_pd (y2, p));

    __m128d s = _mm_add_pd (y, _mm_mul_pd (_mm_mul_pd (y, y2), p));
    s = _mm_xor_pd (s, _mm_castsi128_pd (_mm_slli_epi64 (_mm_unpacklo_epi32 (k, k), 63))); // the lowest bit of k to the sign

    const __m128d magnitude = _mm_and_pd (s, _mm_load_pd (reinterpret_cast<const double*> (c.magnitude)));
    const __m128d margin = _mm_mul_pd (magnitude, c.marginScale.get());
    const __m128 rounded = _mm_cvtpd_ps (_mm_sub_pd (s, margin));
    int certain = _mm_movemask_ps (_mm_cmpeq_ps (rounded, _mm_cvtpd_ps (_mm_add_pd (s, margin))))
                & _mm_movemask_pd (_mm_cmpge_pd (magnitude, c.smallest.get()));

    if constexpr (! knownInRange)
        certain &= _mm_movemask_pd (_mm_and_pd (_mm_cmpge_pd (angle, _mm_setzero_pd()), _mm_cmplt_pd (angle, c.top.get())));
    _mm_storel_epi64 (reinterpret_cast<__m128i*> (out), _mm_castps_si128 (rounded));

    if (certain != 3)
    {
        double x[2];
        _mm_storeu_pd (x, angle);

        for (int i = 0; i < 2; ++i)
            if ((certain & (1 << i)) == 0)
                out[i] = (float) std::sin (x[i]);
    }
}
#endif

// The sines of a pair of LFOs on the successive samples of a block, for a
// few multiplies a sample: anchored at a sample to the clock's exact angle
// (the library's sine and cosine in double), then turned on by each LFO's
// angle per sample. Over a block the rotation drifts by some 1e-13, far
// below a float's rounding, and each block (or a skipped sample, or new
// cycles) anchors afresh at the clock's phase: the LFOs stay locked to it,
// on a playing host to the bar.
class LfoPairOscillator
{
public:
    // Forgets the anchor: the clock started a new block.
    void restart() noexcept { anchored = false; }

    // The pair's sines, (float) sin (2 pi x fraction (cycles x phase)) to
    // within a float's rounding, at sample sampleIndex of the clock's block.
    void sinesAt (const EffectClock& clock, int sampleIndex, const float* cycles, float* out) noexcept
    {
        if (anchored && sampleIndex == index + 1 && cycles[0] == anchorCycles[0] && cycles[1] == anchorCycles[1])
            step();
        else
            anchor (clock, sampleIndex, cycles);

        index = sampleIndex;
        out[0] = (float) sine[0];
        out[1] = (float) sine[1];
    }

    // sinesAt on count (at least 1) successive samples from firstIndex,
    // the pair's sines of sample firstIndex + i into out[2 i], out[2 i + 1]:
    // the same values, the rotation held in registers between samples.
    void sinesOver (const EffectClock& clock, int firstIndex, int count, const float* cycles, float* out) noexcept
    {
        sinesAt (clock, firstIndex, cycles, out);
       #if OVREX_USE_SSE2()
        __m128d s = _mm_loadu_pd (sine), c = _mm_loadu_pd (cosine);
        const __m128d ts = _mm_loadu_pd (turnSine), tc = _mm_loadu_pd (turnCosine);

        for (int i = 1; i < count; ++i)
        {
            const __m128d next = _mm_add_pd (_mm_mul_pd (s, tc), _mm_mul_pd (c, ts));
            c = _mm_sub_pd (_mm_mul_pd (c, tc), _mm_mul_pd (s, ts));
            s = next;
            _mm_storel_pi (reinterpret_cast<__m64*> (out + 2 * i), _mm_cvtpd_ps (s));
        }

        _mm_storeu_pd (sine, s);
        _mm_storeu_pd (cosine, c);
       #else
        for (int i = 1; i < count; ++i)
        {
            step();
            out[2 * i] = (float) sine[0];
            out[2 * i + 1] = (float) sine[1];
        }
       #endif
        index = firstIndex + count - 1;
    }

private:
    void step() noexcept
    {
       #if OVREX_USE_SSE2()
        const __m128d s = _mm_loadu_pd (sine), c = _mm_loadu_pd (cosine);
        const __m128d ts = _mm_loadu_pd (turnSine), tc = _mm_loadu_pd (turnCosine);
        _mm_storeu_pd (sine, _mm_add_pd (_mm_mul_pd (s, tc), _mm_mul_pd (c, ts)));
        _mm_storeu_pd (cosine, _mm_sub_pd (_mm_mul_pd (c, tc), _mm_mul_pd (s, ts)));
       #else
        for (int i = 0; i < 2; ++i)
        {
            const double s = sine[i], c = cosine[i];
            sine[i] = s * turnCosine[i] + c * turnSine[i];
            cosine[i] = c * turnCosine[i] - s * turnSine[i];
        }
       #endif
    }

    // Out of line: once per block and pair.
    void anchor (const EffectClock& clock, int sampleIndex, const float* cycles) noexcept;

    double sine[2] {}, cosine[2] { 1.0, 1.0 };
    double turnSine[2] {}, turnCosine[2] { 1.0, 1.0 }; // the angle of one sample
    float anchorCycles[2] {};
    int index = 0;
    bool anchored = false;
    // The cycles and cycle length the turn was worked out for.
    float turnCycles[2] { -1.0f, -1.0f };
    double turnSamplesPerCycle = -1.0;
};

// The cycles of one LFO, kept while its rate and the clock's cycle stay as
// they are: both move with a setting or a block at most, the phase with every
// sample.
class LfoCycles
{
public:
    float get (const EffectClock& clock, float rateHz) noexcept
    {
        if (! (rateHz == rate && clock.getCycleSeconds() == cycleSeconds))
        {
            cycles = clock.cyclesFor (rateHz);
            rate = rateHz;
            cycleSeconds = clock.getCycleSeconds();
        }
        return cycles;
    }

private:
    float rate = std::numeric_limits<float>::quiet_NaN();
    float cycleSeconds = std::numeric_limits<float>::quiet_NaN();
    float cycles = 1.0f;
};

} // namespace ovrex

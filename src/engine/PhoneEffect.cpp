#include "engine/PhoneEffect.h"

#include "engine/EngineMath.h"
#include "engine/SimdPath.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace ovrex
{

#if OVREX_USE_SSE2()
// fast::tanhLanes of a and b, bit for bit, working out only the form that
// all eight lanes take when they agree (a quiet band takes the series
// throughout, a loud one the exponential).
inline void PhoneEffect::tanhEight (__m128& a, __m128& b, const DriveTerms& k) noexcept
{
    const __m128 sign = _mm_castsi128_ps (_mm_set1_epi32 ((int) 0x80000000u));
    const __m128 magnitudeA = _mm_min_ps (_mm_andnot_ps (sign, a), k.ten.get());
    const __m128 magnitudeB = _mm_min_ps (_mm_andnot_ps (sign, b), k.ten.get());
    const __m128 smallA = _mm_cmplt_ps (magnitudeA, k.edge.get());
    const __m128 smallB = _mm_cmplt_ps (magnitudeB, k.edge.get());
    __m128 tA, tB;

    if (_mm_movemask_ps (_mm_or_ps (smallA, smallB)) == 0)
    {
        tA = tanhFar (magnitudeA, k);
        tB = tanhFar (magnitudeB, k);
    }
    else if (_mm_movemask_ps (_mm_and_ps (smallA, smallB)) == 0xf)
    {
        tA = tanhNear (magnitudeA, k);
        tB = tanhNear (magnitudeB, k);
    }
    else
    {
        tA = _mm_or_ps (_mm_and_ps (smallA, tanhNear (magnitudeA, k)), _mm_andnot_ps (smallA, tanhFar (magnitudeA, k)));
        tB = _mm_or_ps (_mm_and_ps (smallB, tanhNear (magnitudeB, k)), _mm_andnot_ps (smallB, tanhFar (magnitudeB, k)));
    }

    a = _mm_or_ps (tA, _mm_and_ps (sign, a));
    b = _mm_or_ps (tB, _mm_and_ps (sign, b));
}
#endif

void PhoneEffect::prepare (double rate) noexcept
{
    sampleRate = rate;
    cornerSeries = cornerSeriesFor (rate);
    coefficients.invalidate();
}

PhoneEffect::CornerSeries PhoneEffect::cornerSeriesFor (double rate) noexcept
{
    CornerSeries series;

    // Below 16 kHz the low-pass's exponential bends too fast for the
    // series (and at the lowest rates its corner meets its limit).
    if (! (rate >= 16000.0))
        return series;

    // Each coefficient 1 - e^(-2 pi corner / rate), its corner linear in the
    // amount, interpolated at the Chebyshev nodes of 0..1 (close to the best
    // fit of its degree) and turned into powers of the amount, in double.
    const auto fit = [rate] (double cornerAt0, double cornerSlope, auto& out, auto degreeTag)
    {
        constexpr int n = decltype (degreeTag)::value + 1;
        constexpr auto size = (size_t) n;
        const double pi = juce::MathConstants<double>::pi;
        double values[size], chebyshev[size];

        for (int j = 0; j < n; ++j)
        {
            const double a = 0.5 * (1.0 + std::cos (pi * (j + 0.5) / n));
            values[j] = 1.0 - std::exp (-2.0 * pi * (cornerAt0 + cornerSlope * a) / rate);
        }

        for (int k = 0; k < n; ++k)
        {
            double sum = 0.0;
            for (int j = 0; j < n; ++j)
                sum += values[j] * std::cos (pi * k * (j + 0.5) / n);
            chebyshev[k] = (k == 0 ? 1.0 : 2.0) * sum / n;
        }

        // T_k (2a - 1) as powers of a, by T_k+1 = 2 (2a - 1) T_k - T_k-1.
        double previous[size] {}, current[size] {}, powers[size] {};
        previous[0] = 1.0;
        current[0] = -1.0;
        current[1] = 2.0;
        powers[0] = chebyshev[0];

        for (int k = 1; k < n; ++k)
        {
            for (int p = 0; p < n; ++p)
                powers[p] += chebyshev[k] * current[p];

            double next[size] {};
            for (int p = 0; p < n; ++p)
                next[p] = -2.0 * current[p] - previous[p] + (p > 0 ? 4.0 * current[p - 1] : 0.0);
            std::copy (current, current + n, previous);
            std::copy (next, next + n, current);
        }

        for (int p = 0; p < n; ++p)
            std::fill (std::begin (out[p]), std::end (out[p]), (float) powers[p]);
    };

    fit (260.0, 280.0, series.highPass, std::integral_constant<int, highPassDegree>());
    fit (4200.0, -1700.0, series.lowPass, std::integral_constant<int, lowPassDegree>());
    series.fitted = true;
    return series;
}

PhoneEffect::Corners PhoneEffect::cornersOf (float amount, double rate) noexcept
{
    return cornersWith (cornerSeriesFor (rate), amount, rate);
}

void PhoneEffect::processRun (float* left, float* right, const float* amounts, int count, float mix) noexcept
{
    int i = 0;

   #if OVREX_USE_SSE2()
    // Each lane with coefficientsFor's single-precision operations (the
    // corner's limits as its ternary and std::min pick).
    const auto rate = (float) sampleRate;
    const __m128 one = _mm_set1_ps (1.0f);
    const __m128 rates = _mm_set1_ps (rate);
    const __m128 lowest = _mm_set1_ps (10.0f);
    const __m128 highest = _mm_set1_ps (0.45f * rate);
    const __m128 angle = _mm_set1_ps (-2.0f * juce::MathConstants<float>::pi);
    const auto onePole = [&] (__m128 hz)
    {
        const __m128 low = _mm_cmplt_ps (hz, lowest);
        const __m128 corner = _mm_or_ps (_mm_and_ps (low, lowest), _mm_andnot_ps (low, _mm_min_ps (highest, hz)));
        return _mm_sub_ps (one, fast::expLanes (_mm_div_ps (_mm_mul_ps (angle, corner), rates)));
    };

    const auto driveOf = [] (__m128 a) { return _mm_add_ps (_mm_set1_ps (1.7f), _mm_mul_ps (_mm_set1_ps (4.3f), a)); };
    const __m128 mixes = _mm_set1_ps (std::min (mix, 1.0f));
    const __m128 zero = _mm_setzero_ps();
    StageLanes lanes = loadStages();

    for (; i + 4 <= count; i += 4)
    {
        // The band of each sample in turn (the stages kept in registers),
        // then the drive and the mix of the four at once: each lane as
        // processWith's operations.
        __m128 highPass, lowPass, sideGain, drive, inverseDriveTanh;

        // Four samples of one amount share their coefficients, as process's cache gives them.
        if (amounts[i] == amounts[i + 3] && amounts[i] == amounts[i + 1] && amounts[i] == amounts[i + 2])
        {
            const auto& c = coefficients.get (amounts[i], [this] (float a) { return coefficientsFor (a, sampleRate, cornerSeries); });
            highPass = _mm_set1_ps (c.highPass);
            lowPass = _mm_set1_ps (c.lowPass);
            sideGain = _mm_set1_ps (c.sideGain);
            drive = _mm_set1_ps (c.drive);
            inverseDriveTanh = _mm_set1_ps (c.inverseDriveTanh);
        }
        else
        {
            const __m128 a = _mm_loadu_ps (amounts + i);

            // Amounts 0..1 take the series as cornersWith does, lane by lane.
            if (cornerSeries.fitted && _mm_movemask_ps (_mm_and_ps (_mm_cmpge_ps (a, zero), _mm_cmple_ps (a, one))) == 0xf)
            {
                const auto horner = [a] (const float (*c)[4], int degree)
                {
                    __m128 p = _mm_load_ps (c[degree]);
                    for (int k = degree - 1; k >= 0; --k)
                        p = _mm_add_ps (_mm_mul_ps (p, a), _mm_load_ps (c[k]));
                    return p;
                };
                highPass = horner (cornerSeries.highPass, highPassDegree);
                lowPass = horner (cornerSeries.lowPass, lowPassDegree);
                drive = driveOf (a);

                // inverseTanhLanes's operations: 2 drive lies within 3.4 .. 12 here,
                // inside the exponential's limits.
                const __m128 e = expWithin (_mm_add_ps (drive, drive), driveTerms);
                inverseDriveTanh = _mm_div_ps (_mm_add_ps (e, one), _mm_sub_ps (e, one));
            }
            else
            {
                highPass = onePole (_mm_add_ps (_mm_set1_ps (260.0f), _mm_mul_ps (_mm_set1_ps (280.0f), a)));
                lowPass = onePole (_mm_sub_ps (_mm_set1_ps (4200.0f), _mm_mul_ps (_mm_set1_ps (1700.0f), a)));
                drive = driveOf (a);
                inverseDriveTanh = inverseTanhLanes (drive);
            }

            sideGain = _mm_mul_ps (_mm_sub_ps (one, a), _mm_set1_ps (0.16f));
        }

        const __m128 dryLeft = _mm_loadu_ps (left + i);
        const __m128 dryRight = _mm_loadu_ps (right + i);
        const __m128 low = _mm_unpacklo_ps (dryLeft, dryRight);  // L0 R0 L1 R1
        const __m128 high = _mm_unpackhi_ps (dryLeft, dryRight); // L2 R2 L3 R3
        const auto band = [&] (__m128 x, auto lane)
        {
            constexpr int j = decltype (lane)::value;
            const auto broadcast = [] (__m128 v) { return _mm_shuffle_ps (v, v, _MM_SHUFFLE (j, j, j, j)); };
            return stageLanes (lanes, x, broadcast (highPass), broadcast (lowPass));
        };
        const __m128 n0 = band (_mm_movelh_ps (low, zero), std::integral_constant<int, 0>());
        const __m128 n1 = band (_mm_movehl_ps (zero, low), std::integral_constant<int, 1>());
        const __m128 n2 = band (_mm_movelh_ps (high, zero), std::integral_constant<int, 2>());
        const __m128 n3 = band (_mm_movehl_ps (zero, high), std::integral_constant<int, 3>());
        const __m128 first = _mm_unpacklo_ps (n0, n1);  // L0 L1 R0 R1
        const __m128 second = _mm_unpacklo_ps (n2, n3); // L2 L3 R2 R3

        // The band narrowed four samples at once, after the stages (it
        // feeds none of them), with bandLanes's operations: its mid adds
        // left and right either way round, the same sum.
        const __m128 bandLeft = _mm_movelh_ps (first, second);
        const __m128 bandRight = _mm_movehl_ps (second, first);
        const __m128 mid = _mm_mul_ps (_mm_add_ps (bandLeft, bandRight), _mm_set1_ps (0.5f));
        const __m128 narrowLeft = _mm_add_ps (mid, _mm_mul_ps (_mm_sub_ps (bandLeft, mid), sideGain));
        const __m128 narrowRight = _mm_add_ps (mid, _mm_mul_ps (_mm_sub_ps (bandRight, mid), sideGain));

        const __m128 driveIn = _mm_mul_ps (_mm_set1_ps (1.35f), drive);
        __m128 shapedLeft = _mm_mul_ps (driveIn, narrowLeft), shapedRight = _mm_mul_ps (driveIn, narrowRight);
        tanhEight (shapedLeft, shapedRight, driveTerms);
        const auto shape = [&] (float* channel, __m128 dry, __m128 shaped)
        {
            const __m128 wet = _mm_mul_ps (shaped, inverseDriveTanh);
            _mm_storeu_ps (channel, _mm_add_ps (dry, _mm_mul_ps (mixes, _mm_sub_ps (wet, dry))));
        };
        shape (left + i, dryLeft, shapedLeft);
        shape (right + i, dryRight, shapedRight);
    }

    storeStages (lanes);
   #endif

    for (; i < count; ++i)
    {
        const auto& c = coefficients.get (amounts[i], [this] (float a) { return coefficientsFor (a, sampleRate, cornerSeries); });
        processWith (left[i], right[i], c, mix, false);
    }
}

void PhoneEffect::reset() noexcept
{
    stages = {};
}

} // namespace ovrex

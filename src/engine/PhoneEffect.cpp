#include "engine/PhoneEffect.h"

#include "engine/EngineMath.h"

#include <algorithm>
#include <cmath>

namespace ovrex
{

void PhoneEffect::prepare (double rate) noexcept
{
    sampleRate = rate;
    coefficients.invalidate();
}

void PhoneEffect::processRun (float* left, float* right, const float* amounts, int count, float mix) noexcept
{
    int i = 0;

   #if defined(__SSE2__)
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

    const __m128 mixes = _mm_set1_ps (std::min (mix, 1.0f));

    for (; i + 4 <= count; i += 4)
    {
        // The band of each sample in turn, then the drive and the mix of
        // the four at once: each lane as processWith's operations.
        alignas (16) float bandLeft[4], bandRight[4];
        __m128 drive, inverseDriveTanh;

        // Four samples of one amount share their coefficients, as process's cache gives them.
        if (amounts[i] == amounts[i + 3] && amounts[i] == amounts[i + 1] && amounts[i] == amounts[i + 2])
        {
            const auto& c = coefficients.get (amounts[i], [this] (float a) { return coefficientsFor (a, sampleRate); });
            for (int j = 0; j < 4; ++j)
            {
                const auto band = narrowBand (left[i + j], right[i + j], c);
                bandLeft[j] = band.left;
                bandRight[j] = band.right;
            }
            drive = _mm_set1_ps (c.drive);
            inverseDriveTanh = _mm_set1_ps (c.inverseDriveTanh);
        }
        else
        {
            const __m128 a = _mm_loadu_ps (amounts + i);
            alignas (16) float highPass[4], lowPass[4], sideGain[4];
            _mm_store_ps (highPass, onePole (_mm_add_ps (_mm_set1_ps (260.0f), _mm_mul_ps (_mm_set1_ps (280.0f), a))));
            _mm_store_ps (lowPass, onePole (_mm_sub_ps (_mm_set1_ps (4200.0f), _mm_mul_ps (_mm_set1_ps (1700.0f), a))));
            _mm_store_ps (sideGain, _mm_mul_ps (_mm_sub_ps (one, a), _mm_set1_ps (0.16f)));
            drive = _mm_add_ps (_mm_set1_ps (1.7f), _mm_mul_ps (_mm_set1_ps (4.3f), a));
            inverseDriveTanh = _mm_div_ps (one, fast::tanhLanes (drive));

            for (int j = 0; j < 4; ++j)
            {
                Coefficients c;
                c.highPass = highPass[j];
                c.lowPass = lowPass[j];
                c.sideGain = sideGain[j];
                const auto band = narrowBand (left[i + j], right[i + j], c);
                bandLeft[j] = band.left;
                bandRight[j] = band.right;
            }
        }

        const __m128 driveIn = _mm_mul_ps (_mm_set1_ps (1.35f), drive);
        const auto shape = [&] (float* channel, const float* band)
        {
            const __m128 dry = _mm_loadu_ps (channel);
            const __m128 wet = _mm_mul_ps (fast::tanhLanes (_mm_mul_ps (driveIn, _mm_load_ps (band))), inverseDriveTanh);
            _mm_storeu_ps (channel, _mm_add_ps (dry, _mm_mul_ps (mixes, _mm_sub_ps (wet, dry))));
        };
        shape (left + i, bandLeft);
        shape (right + i, bandRight);
    }
   #endif

    for (; i < count; ++i)
        process (left[i], right[i], { amounts[i], mix });
}

void PhoneEffect::reset() noexcept
{
    stages = {};
}

} // namespace ovrex

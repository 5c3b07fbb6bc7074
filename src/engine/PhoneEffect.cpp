#include "engine/PhoneEffect.h"

#include "engine/EngineMath.h"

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

    for (; i + 4 <= count; i += 4)
    {
        // Four samples of one amount share their coefficients, as process's cache gives them.
        if (amounts[i] == amounts[i + 3] && amounts[i] == amounts[i + 1] && amounts[i] == amounts[i + 2])
        {
            const auto& c = coefficients.get (amounts[i], [this] (float a) { return coefficientsFor (a, sampleRate); });
            for (int j = i; j < i + 4; ++j)
                processWith (left[j], right[j], c, mix);
            continue;
        }

        const __m128 a = _mm_loadu_ps (amounts + i);
        alignas (16) float lanes[5][4];
        _mm_store_ps (lanes[0], onePole (_mm_add_ps (_mm_set1_ps (260.0f), _mm_mul_ps (_mm_set1_ps (280.0f), a))));
        _mm_store_ps (lanes[1], onePole (_mm_sub_ps (_mm_set1_ps (4200.0f), _mm_mul_ps (_mm_set1_ps (1700.0f), a))));
        const __m128 drive = _mm_add_ps (_mm_set1_ps (1.7f), _mm_mul_ps (_mm_set1_ps (4.3f), a));
        _mm_store_ps (lanes[2], drive);
        _mm_store_ps (lanes[3], _mm_div_ps (one, fast::tanhLanes (drive)));
        _mm_store_ps (lanes[4], _mm_mul_ps (_mm_sub_ps (one, a), _mm_set1_ps (0.16f)));

        for (int j = 0; j < 4; ++j)
            processWith (left[i + j], right[i + j], { lanes[0][j], lanes[1][j], lanes[2][j], lanes[3][j], lanes[4][j] }, mix);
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

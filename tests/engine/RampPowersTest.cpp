#include "engine/RampPowers.h"
#include "engine/SimdPath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace ovrex;

#if OVREX_USE_SSE2()
TEST (RampPowersTest, RampsFollowTheLibrarysPowerWithinAFewRoundingsEitherWayAndAtEverySpeed)
{
    // Ramps through 0..1 and back at steps from a fade over a second to one
    // over a few samples, four samples a call, for the fade's exponents
    // (1/4 to 4): anchors with the binomial series where the samples sit
    // close together, the fast pow where they do not (within 1e-6 of the
    // library's, see EngineMathTest). The ends are exact.
    for (const float e : { 0.25f, 0.5f, 0.7071068f, 1.5f, 2.0f, 3.0f, 4.0f })
        for (const double step : { 1.0e-5, 1.7e-4, 2.0e-3, 0.03 })
            for (const bool rising : { true, false })
            {
                RampPowers powers;
                const int samples = (int) std::ceil (1.2 / step) + 8;
                double largest = 0.0;

                for (int n = 0; n + 4 <= samples; n += 4)
                {
                    alignas (16) float x[4], y[4];
                    for (int j = 0; j < 4; ++j)
                    {
                        const double r = (double) (n + j) * step - 0.1; // from below 0 to above 1
                        x[j] = (float) (rising ? r : 1.0 - r);
                    }
                    _mm_store_ps (y, powers.at (_mm_load_ps (x), e));

                    for (int j = 0; j < 4; ++j)
                    {
                        if (x[j] <= 0.0f || x[j] >= 1.0f)
                        {
                            ASSERT_EQ (y[j], x[j] <= 0.0f ? 0.0f : 1.0f) << x[j];
                            continue;
                        }
                        largest = std::max (largest, std::abs ((double) y[j] - std::pow ((double) x[j], (double) e)));
                    }
                }

                EXPECT_LT (largest, 1.0e-6) << "e " << e << " step " << step << (rising ? " rising" : " falling");
            }
}

TEST (RampPowersTest, AnAnchoredStretchStaysWithinTheSeriesBound)
{
    // Where every sample takes the series (a slow ramp away from 0), the
    // power is within 3e-7 of the library's: the anchor's own rounding, the
    // series' few and the terms it leaves out (under 3e-8).
    for (const float e : { 0.25f, 0.5f, 0.75f, 1.5f, 4.0f })
    {
        RampPowers powers;
        double largest = 0.0;

        for (int n = 0; n < 40000; n += 4)
        {
            alignas (16) float x[4], y[4];
            for (int j = 0; j < 4; ++j)
                x[j] = (float) (0.2 + 2.0e-5 * (n + j));
            _mm_store_ps (y, powers.at (_mm_load_ps (x), e));
            for (int j = 0; j < 4; ++j)
                largest = std::max (largest, std::abs ((double) y[j] - std::pow ((double) x[j], (double) e)) / std::pow ((double) x[j], (double) e));
        }

        EXPECT_LT (largest, 3.0e-7) << "e " << e;
    }
}

TEST (RampPowersTest, TheHalfAndDoubleExponentsAreTheExactSquareRootAndSquare)
{
    // The curve at +-50 % takes sqrt (x) and x * x, correctly rounded
    // whatever the ramp's speed (no anchor), with the ends as before.
    const float inputs[] = { -0.5f, -0.0f, 0.0f, 1.0e-30f, 1.0e-7f, 0.0123f, 0.25f, 0.5f, 0.7071068f, 0.9999999f, 1.0f, 1.5f };
    for (const float e : { 0.5f, 2.0f })
    {
        RampPowers powers;
        for (size_t n = 0; n + 4 <= std::size (inputs); n += 4)
        {
            alignas (16) float y[4];
            _mm_store_ps (y, powers.at (_mm_loadu_ps (inputs + n), e));
            for (size_t j = 0; j < 4; ++j)
            {
                const float x = inputs[n + j];
                const float expected = x <= 0.0f ? 0.0f : x >= 1.0f ? 1.0f : e == 0.5f ? std::sqrt (x) : x * x;
                EXPECT_EQ (y[j], expected) << "e " << e << " x " << x;
                if (x > 0.0f && x < 1.0f)
                {
                    EXPECT_NEAR (y[j], std::pow (x, e), 1.2e-7f * std::pow (x, e)) << "e " << e << " x " << x;
                }
            }
        }
    }
}
#endif

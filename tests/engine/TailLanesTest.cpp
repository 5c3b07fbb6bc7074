#include "engine/EngineMath.h"
#include "engine/TailLanes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using namespace ovrex;

namespace
{
    // x + clamp (mix, 0, 1) (0 - x), through the knee where kneed: what the
    // delay (unkneed) and the reverb (kneed) give with a silent wet signal.
    float formula (float dry, float mix, bool kneed)
    {
        const float y = dry + std::clamp (mix, 0.0f, 1.0f) * (0.0f - dry);
        return kneed ? softKnee (y) : y;
    }

    bool sameBits (float a, float b) { return std::memcmp (&a, &b, sizeof (float)) == 0; }

    template <bool kneed>
    void expectFormulaBitForBit (int count)
    {
        // Mixes below 0, at and between the ends, above 1, -0 and NaN; dry
        // samples of either sign around the knee, -0 (which a weight of +0
        // turns into +0) and a NaN.
        const float nan = std::numeric_limits<float>::quiet_NaN();
        const float mixPattern[] = { 0.0f, 1.0f, 0.3f, -0.5f, 1.7f, -0.0f, 0.999f, nan, 0.5f, 1.0e-7f, 0.0f };
        const float dryPattern[] = { 0.5f, -1.6f, 0.93f, -0.0f, 3.0f, -0.92f, 0.0f, 1.0e-30f, -2.5f, 0.9f, nan, 0.25f, -0.7f };

        std::vector<float> left ((size_t) count), right ((size_t) count), mixes ((size_t) count);
        for (int i = 0; i < count; ++i)
        {
            left[(size_t) i] = dryPattern[(size_t) i % std::size (dryPattern)];
            right[(size_t) i] = dryPattern[(size_t) (i + 5) % std::size (dryPattern)];
            mixes[(size_t) i] = mixPattern[(size_t) i % std::size (mixPattern)];
        }
        const auto dryLeft = left, dryRight = right;

        tailLanes::mixSilence<kneed> (left.data(), right.data(), mixes.data(), count);

        for (int i = 0; i < count; ++i)
        {
            const auto n = (size_t) i;
            const float wantLeft = formula (dryLeft[n], mixes[n], kneed), wantRight = formula (dryRight[n], mixes[n], kneed);
            if (std::isnan (wantLeft))
                EXPECT_TRUE (std::isnan (left[n])) << count << " " << i;
            else
                EXPECT_TRUE (sameBits (left[n], wantLeft)) << count << " " << i << ": " << left[n] << " vs " << wantLeft;
            if (std::isnan (wantRight))
                EXPECT_TRUE (std::isnan (right[n])) << count << " " << i;
            else
                EXPECT_TRUE (sameBits (right[n], wantRight)) << count << " " << i << ": " << right[n] << " vs " << wantRight;
        }
    }
} // namespace

TEST (TailLanesTest, SilentMixDownKeepsTheFormulasBitsWithAndWithoutTheKnee)
{
    // Lengths around the vector width, so that every sample is met both in
    // the four-wide loop and in the scalar rest. Which NaN comes out is not
    // compared: that depends on the operands' order, which builds may swap.
    for (int count : { 0, 1, 3, 4, 5, 7, 8, 13, 64 })
    {
        expectFormulaBitForBit<false> (count);
        expectFormulaBitForBit<true> (count);
    }
}

TEST (TailLanesTest, SilentMixDownTouchesNothingPastTheCount)
{
    float left[9], right[9];
    const float mixes[9] = { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f };
    std::fill (std::begin (left), std::end (left), 0.5f);
    std::fill (std::begin (right), std::end (right), -0.5f);

    tailLanes::mixSilence<true> (left, right, mixes, 6);

    for (int i = 0; i < 9; ++i)
    {
        EXPECT_EQ (left[i], i < 6 ? 0.0f : 0.5f) << i;
        EXPECT_EQ (right[i], i < 6 ? 0.0f : -0.5f) << i;
    }
}

#include "engine/EngineMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace ovrex;

TEST (EngineMath, RoundNonNegativeMatchesStdRound)
{
    // Halves, the floats either side of them, whole numbers and the edge
    // where floats stop having fractions.
    const float cases[] = { 0.0f, 0.49999997f, 0.5f, 0.50000006f, 1.0f, 1.5f, 2.5f, 2.4999998f, 3.4f, 99.5f,
                            1234.5f, 4194303.5f, 8388607.5f, 8388608.0f, 8388609.0f, 1.0e20f };

    for (float x : cases)
        EXPECT_EQ (roundNonNegative (x), std::round (x)) << x;

    for (float x = 0.0f; x < 4096.0f; x += 0.0625f)
        ASSERT_EQ (roundNonNegative (x), std::round (x)) << x;

    EXPECT_TRUE (std::isnan (roundNonNegative (std::numeric_limits<float>::quiet_NaN())));
}

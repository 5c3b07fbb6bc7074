#include "engine/EngineMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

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

TEST (EngineMath, NearestMatchesStdRoundIncludingSignedZeros)
{
    const double cases[] = { 0.0, -0.0, 0.3, -0.3, 0.5, -0.5, 0.49999999999999994, -0.49999999999999994,
                             1.5, -1.5, 2.5, -2.5, 5512.5, -5512.5, 1.0e15 + 0.5, 4503599627370495.5,
                             4503599627370496.0, -4503599627370497.0, 1.0e300, -1.0e300 };

    for (double x : cases)
    {
        EXPECT_EQ (nearest (x), std::round (x)) << x;
        EXPECT_EQ (std::signbit (nearest (x)), std::signbit (std::round (x))) << x;
    }

    for (double x = -3000.0; x < 3000.0; x += 0.03125)
        ASSERT_EQ (nearest (x), std::round (x)) << x;

    EXPECT_TRUE (std::isnan (nearest (std::numeric_limits<double>::quiet_NaN())));
    EXPECT_EQ (nearest (std::numeric_limits<double>::infinity()), std::numeric_limits<double>::infinity());
}

TEST (EngineMath, RemainderOfWholeSampleLengthsEqualsStdFmodBitForBit)
{
    // Read positions wrap by whole-sample lengths: below 2^20 samples the
    // plain product path is taken, from there on the fused one. Positions on
    // and either side of multiples, fractions, negatives and a far one.
    for (const int length : { 1, 2, 3, 441, 22050, 65537, 1048575, 1048576, 5000001 })
    {
        const bool shortLength = length < (1 << 20);
        const double l = length;
        std::vector<double> positions { 0.0, -0.0, 0.5, l * 0.999, -l * 1.5, 1.0e12 + 0.25, -7.0e9 - 0.75 };

        for (const double k : { 1.0, 2.0, 3.0, 1000.0, 65536.0 })
            positions.insert (positions.end(), { k * l, std::nextafter (k * l, 0.0), std::nextafter (k * l, 1.0e300),
                                                 k * l + 0.37, -k * l, std::nextafter (-k * l, 0.0) });

        // A read position that moves on by length / exact per sample.
        double readAt = 0.0;
        for (int i = 0; i < 4096; ++i)
        {
            readAt += l / (l * 0.997 + 0.123);
            positions.push_back (readAt + l);
        }

        for (const double x : positions)
        {
            const double expected = std::fmod (x, l);
            const double actual = remainderOf (x, l, shortLength);
            ASSERT_EQ (actual, expected) << x << " % " << length;
            ASSERT_EQ (std::signbit (actual), std::signbit (expected)) << x << " % " << length;
        }
    }
}

TEST (EngineMathTest, FastFunctionsStayWithinAFewRoundingsOfTheLibrarys)
{
    // The effects' fast exp and tanh over the ranges they take, against
    // the library in double: the bounds the benchmark's output accuracy rests on.
    double expError = 0.0, tanhError = 0.0, smallTanhError = 0.0, doubleExpError = 0.0;

    for (float x = -80.0f; x < 80.0f; x += 0.000731f)
        expError = std::max (expError, std::abs (fast::exp (x) - std::exp ((double) x)) / std::exp ((double) x));

    for (float x = -12.0f; x < 12.0f; x += 0.0000731f)
    {
        const double expected = std::tanh ((double) x);
        tanhError = std::max (tanhError, std::abs (fast::tanh (x) - expected));
        if (std::abs (x) < 0.3f && x != 0.0f)
            smallTanhError = std::max (smallTanhError, std::abs (fast::tanh (x) - expected) / std::abs (expected));
    }

    for (double x = -10.0; x < 10.0; x += 0.0000731)
        doubleExpError = std::max (doubleExpError, std::abs (fast::exp (x) - std::exp (x)) / std::exp (x));

    EXPECT_LT (expError, 2.0e-7);        // relative
    EXPECT_LT (tanhError, 1.5e-7);       // absolute
    EXPECT_LT (smallTanhError, 1.5e-7);  // relative, below 0.3
    EXPECT_LT (doubleExpError, 1.0e-15); // relative

    // The pair form runs the same lanes.
    for (const float x : { -80.0f, -3.3f, 0.0f, 0.5f, 5.5f, 80.0f })
    {
        float pair[2];
        fast::expPair (x, -0.064f * x, pair);
        EXPECT_EQ (pair[0], fast::exp (x)) << x;
        EXPECT_EQ (pair[1], fast::exp (-0.064f * x)) << x;
    }

    EXPECT_EQ (fast::tanh (0.0f), 0.0f);
    EXPECT_EQ (fast::tanh (100.0f), 1.0f);
    EXPECT_EQ (fast::tanh (-100.0f), -1.0f);
}

TEST (EngineMathTest, FastPowStaysWithinAFewRoundingsOfTheLibrarysOverTheFadesRange)
{
    // The fade's curve: x in 0..1 to the powers 2^(-2c), c in -1..1 (1/4 to
    // 4). Relative to x^e, the error grows with |e ln x|: bounded here where
    // x^e is at least 1e-6, and absolutely below that.
    double relative = 0.0, absolute = 0.0;

    for (const float e : { 0.25f, 0.5f, 0.7071068f, 1.0f, 1.5f, 2.0f, 3.0f, 4.0f })
        for (float x = 1.0e-30f; x < 1.0f; x = x < 1.0e-3f ? x * 1.37f : x + 0.0000731f)
        {
            const double expected = std::pow ((double) x, (double) e);
            const double error = std::abs (fast::pow (x, e) - expected);
            if (expected >= 1.0e-6)
                relative = std::max (relative, error / expected);
            absolute = std::max (absolute, error);
        }

    EXPECT_LT (relative, 3.0e-6);
    EXPECT_LT (absolute, 1.0e-6);
}

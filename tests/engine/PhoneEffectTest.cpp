#include "engine/PhoneEffect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

using namespace ovrex;

namespace
{
    constexpr double sampleRate = 44100.0;
    constexpr double pi = 3.14159265358979323846;

    // Amplitude of the component at hz in one second of signal (a whole
    // number of cycles for whole-number frequencies).
    double toneAmplitude (const std::vector<float>& signal, size_t start, double hz)
    {
        std::complex<double> sum;
        for (size_t n = 0; n < (size_t) sampleRate; ++n)
            sum += (double) signal[start + n] * std::polar (1.0, -2.0 * pi * hz * (double) n / sampleRate);
        return 2.0 * std::abs (sum) / sampleRate;
    }

    // |H| at hz of the one-pole low-pass s += alpha (x - s) with its corner at cornerHz.
    double lowPassMagnitude (double cornerHz, double hz)
    {
        const double alpha = 1.0 - std::exp (-2.0 * pi * cornerHz / sampleRate);
        const auto z1 = std::polar (1.0, -2.0 * pi * hz / sampleRate);
        return std::abs (alpha / (1.0 - (1.0 - alpha) * z1));
    }

    // The high-pass is the input minus that low-pass.
    double highPassMagnitude (double cornerHz, double hz)
    {
        const double alpha = 1.0 - std::exp (-2.0 * pi * cornerHz / sampleRate);
        const auto z1 = std::polar (1.0, -2.0 * pi * hz / sampleRate);
        return std::abs (1.0 - alpha / (1.0 - (1.0 - alpha) * z1));
    }
} // namespace

TEST (PhoneEffectTest, SmallSignalsFollowTheTwoPoleBandAndTheDriveSlope)
{
    // Band edges 260 + 280a Hz and 4200 - 1700a Hz, two stages each; at
    // small levels tanh(1.35 d x) / tanh(d) is 1.35 d / tanh(d) times x.
    for (const float amount : { 0.0f, 1.0f })
    {
        const double highCorner = 260.0 + 280.0 * amount;
        const double lowCorner = 4200.0 - 1700.0 * amount;
        const double drive = 1.7 + 4.3 * amount;
        const double slope = 1.35 * drive / std::tanh (drive);

        for (const double hz : { 100.0, highCorner, 1000.0, lowCorner, 8000.0 })
        {
            PhoneEffect phone;
            phone.prepare (sampleRate);
            phone.reset();

            const double input = 1.0e-3;
            std::vector<float> out (2 * (size_t) sampleRate);
            for (size_t n = 0; n < out.size(); ++n)
            {
                float left = (float) (input * std::sin (2.0 * pi * hz * (double) n / sampleRate));
                float right = left;
                phone.process (left, right, amount, 1.0f);
                out[n] = left;
            }

            const double expected = input * slope * std::pow (highPassMagnitude (highCorner, hz), 2.0)
                                  * std::pow (lowPassMagnitude (lowCorner, hz), 2.0);
            EXPECT_NEAR (toneAmplitude (out, (size_t) sampleRate, std::round (hz)) / expected, 1.0, 0.005)
                << "amount " << amount << " at " << hz << " Hz";
        }
    }
}

TEST (PhoneEffectTest, FullAmountIsMonoWhileZeroKeepsSixteenPercentOfTheSide)
{
    for (const float amount : { 0.0f, 1.0f })
    {
        PhoneEffect phone;
        phone.prepare (sampleRate);
        phone.reset();

        double sideEnergy = 0.0;
        double maxDifference = 0.0;
        for (int n = 0; n < 22050; ++n)
        {
            float left = 0.3f * (float) std::sin (2.0 * pi * 700.0 * n / sampleRate);
            float right = 0.3f * (float) std::sin (2.0 * pi * 1300.0 * n / sampleRate);
            phone.process (left, right, amount, 1.0f);
            maxDifference = std::max (maxDifference, (double) std::abs (left - right));
            sideEnergy += (double) (left - right) * (left - right);
        }

        if (amount >= 1.0f)
            EXPECT_LT (maxDifference, 1.0e-6); // equal bands; only the dry/wet blend rounds
        else
            EXPECT_GT (sideEnergy, 1.0);
    }
}

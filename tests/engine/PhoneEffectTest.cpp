#include "engine/PhoneEffect.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <vector>

using namespace ovrex;

namespace
{
    constexpr double sampleRate = 44100.0;
    constexpr double pi = 3.14159265358979323846;
    constexpr float fullMix = 1.0f;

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
                phone.process (left, right, PhoneEffect::Settings { amount, fullMix });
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
            phone.process (left, right, PhoneEffect::Settings { amount, fullMix });
            maxDifference = std::max (maxDifference, (double) std::abs (left - right));
            sideEnergy += (double) (left - right) * (left - right);
        }

        if (amount >= 1.0f)
            EXPECT_LT (maxDifference, 1.0e-6); // equal bands; only the dry/wet blend rounds
        else
            EXPECT_GT (sideEnergy, 1.0);
    }
}

namespace
{
    // The phone worked channel by channel, straight from the formulas, in
    // single precision and in their order: what the paired form must give
    // to within its fast tanh (2e-7 of the library's, over tanh of the drive).
    struct PhoneReference
    {
        float stages[2][4] {};

        void process (float& left, float& right, float a, float mix)
        {
            // The corners' coefficients as the effect takes them, which
            // CornerCoefficientsFollowTheOnePoleFormula holds to the formula.
            const auto [highPass, lowPass] = PhoneEffect::cornersOf (a, sampleRate);
            const float drive = 1.7f + 4.3f * a;
            const float sideGain = (1.0f - a) * 0.16f;
            float band[2];
            const float in[2] = { left, right };

            for (int c = 0; c < 2; ++c)
            {
                float* s = stages[c];
                s[0] += highPass * (in[c] - s[0]);
                const float h1 = in[c] - s[0];
                s[1] += highPass * (h1 - s[1]);
                const float h2 = h1 - s[1];
                s[2] += lowPass * (h2 - s[2]);
                s[3] += lowPass * (s[2] - s[3]);
                band[c] = s[3];
            }

            const float mid = (band[0] + band[1]) * 0.5f;
            const float out[2] = { mid + (band[0] - mid) * sideGain, mid + (band[1] - mid) * sideGain };
            left = blend (left, std::tanh (1.35f * drive * out[0]) / std::tanh (drive), mix);
            right = blend (right, std::tanh (1.35f * drive * out[1]) / std::tanh (drive), mix);
        }
    };
} // namespace

// Noise, loud and tiny signals, a mono stretch, silence and a moving amount:
// the effect's output matches the channel-by-channel formulas (to 3e-7, the
// fast tanh's bound over tanh of the drive and a rounding, times a loud
// input's level, at which the dry/wet blend rounds that difference).
TEST (PhoneEffectTest, BothChannelsTogetherMatchTheFormulasChannelByChannel)
{
    PhoneEffect phone;
    phone.prepare (sampleRate);
    phone.reset();
    PhoneReference reference;
    juce::Random random (5);

    for (int n = 0; n < 40000; ++n)
    {
        const int part = n / 5000;
        const float scale = part == 1 ? 40.0f : part == 2 ? 1.0e-30f : part == 5 ? 0.0f : 1.0f;
        const float inLeft = (random.nextFloat() * 2.0f - 1.0f) * scale;
        const float inRight = part == 3 ? inLeft : (random.nextFloat() * 2.0f - 1.0f) * scale;
        const float amount = part == 6 ? (float) (n % 5000) / 4999.0f : part == 4 ? 1.0f : 0.35f;
        const float mix = part == 7 ? 0.5f : 1.0f;

        float left = inLeft, right = inRight, expectedLeft = inLeft, expectedRight = inRight;
        phone.process (left, right, PhoneEffect::Settings { amount, mix });
        reference.process (expectedLeft, expectedRight, amount, mix);
        ASSERT_NEAR (left, expectedLeft, 3.0e-7f * std::max (1.0f, std::abs (inLeft))) << n;
        ASSERT_NEAR (right, expectedRight, 3.0e-7f * std::max (1.0f, std::abs (inRight))) << n;
    }
}

TEST (PhoneEffectTest, CornerCoefficientsFollowTheOnePoleFormula)
{
    // From 16 kHz on the corners' coefficients come from a series in the
    // amount: within 3e-7 of the one-pole formula over amounts 0..1 (and at
    // both ends), at the lowest rate it covers and above. Below that rate,
    // and for amounts outside 0..1, the formula itself.
    for (const double rate : { 16000.0, 22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 })
    {
        double largest = 0.0;
        for (int step = 0; step <= 4000; ++step)
        {
            const float a = (float) step / 4000.0f;
            const auto corners = PhoneEffect::cornersOf (a, rate);
            largest = std::max ({ largest, std::abs ((double) corners.highPass - onePoleCoefficient (260.0f + 280.0f * a, rate)),
                                  std::abs ((double) corners.lowPass - onePoleCoefficient (4200.0f - 1700.0f * a, rate)) });
        }
        EXPECT_LE (largest, 3.0e-7) << rate << " Hz";
    }

    const struct
    {
        float amount;
        double rate;
    } formulaCases[] = { { 0.5f, 15999.0 }, { 1.0f, 8000.0 }, { 0.0f, 2000.0 }, { -0.25f, 48000.0 }, { 1.5f, 48000.0 } };

    for (const auto& c : formulaCases)
    {
        const auto corners = PhoneEffect::cornersOf (c.amount, c.rate);
        EXPECT_EQ (corners.highPass, onePoleCoefficient (260.0f + 280.0f * c.amount, c.rate)) << c.amount << " at " << c.rate;
        EXPECT_EQ (corners.lowPass, onePoleCoefficient (4200.0f - 1700.0f * c.amount, c.rate)) << c.amount << " at " << c.rate;
    }
}

TEST (PhoneEffectTest, RunsMatchTheSampleBySamplePhoneBitForBit)
{
    // A run works out the coefficients of a moving amount four samples at a
    // time with the same single-precision operations, and keeps them for
    // four samples of one amount: the same bits as process, whatever the
    // run's length, for a moving amount, a held one and the ends. The run's
    // drive works out only the tanh form that all of a group's lanes take,
    // so a quiet band (the series throughout), a loud one (the exponential
    // throughout, the series near its crossings) and one between run too.
    constexpr int total = 2000;
    std::vector<float> amounts (total), left (total), right (total);

    for (int n = 0; n < total; ++n)
    {
        const auto i = (size_t) n;
        amounts[i] = n < 600 ? 0.5f + 0.5f * std::sin (0.013f * (float) n) : n < 1200 ? 0.3f : (float) ((n / 3) % 2);
        left[i] = 0.6f * std::sin (0.05f * (float) n);
        right[i] = 0.4f * std::cos (0.031f * (float) n);
    }

    for (const float level : { 0.01f, 1.0f, 12.0f })
    for (const float mix : { 0.4f, 1.0f })
    {
        PhoneEffect perSample, inRuns;
        perSample.prepare (sampleRate);
        inRuns.prepare (sampleRate);
        auto expectedLeft = left, expectedRight = right;
        for (int n = 0; n < total; ++n)
        {
            expectedLeft[(size_t) n] *= level;
            expectedRight[(size_t) n] *= level;
        }
        auto runLeft = expectedLeft, runRight = expectedRight;

        for (int n = 0; n < total; ++n)
            perSample.process (expectedLeft[(size_t) n], expectedRight[(size_t) n], { amounts[(size_t) n], mix });

        for (int start = 0, length = 1; start < total; start += length, length = length % 70 + 1)
        {
            const int count = std::min (length, total - start);
            inRuns.processRun (runLeft.data() + start, runRight.data() + start, amounts.data() + start, count, mix);
        }

        for (int n = 0; n < total; ++n)
        {
            ASSERT_EQ (runLeft[(size_t) n], expectedLeft[(size_t) n]) << "sample " << n << " mix " << mix << " level " << level;
            ASSERT_EQ (runRight[(size_t) n], expectedRight[(size_t) n]) << "sample " << n << " mix " << mix << " level " << level;
        }
    }
}

#include "engine/FadeEffect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

using namespace ovrex;

namespace
{
    struct FadeCase
    {
        float amount;
        float curvePercent;
        double slicePhase;
        float expectedGain;
    };

    // gain = 1 - a (1 - g), g = min(smoothstep(x), 1 - smoothstep(y)),
    // x = (p / 0.025)^e, y = ((p - outStart) / (1 - outStart))^e,
    // outStart = 0.95 - 0.9a, e = 2^(-2c).
    const FadeCase fadeCases[] = {
        { 0.0f, 0.0f, 0.0, 1.0f },              // amount 0: no fade whatever the phase
        { 0.0f, -100.0f, 0.99, 1.0f },
        { 1.0f, 0.0f, 0.0, 0.0f },              // each repeat starts from silence
        { 1.0f, 0.0f, 0.0125, 0.5f },           // halfway through the fade-in
        { 1.0f, -100.0f, 0.0125, 0.01123047f }, // x = 0.5^4: slow start
        { 1.0f, 100.0f, 0.0125, 0.93211323f },  // x = 0.5^0.25: fast start
        { 1.0f, 0.0f, 0.025, 1.0f },            // the fade-in's last sample
        { 1.0f, 0.0f, 0.04, 1.0f },             // between fade-in and fade-out (starts at 5 %)
        { 1.0f, 0.0f, 0.05, 1.0f },             // where the fade-out starts
        { 1.0f, 0.0f, 0.5, 0.53943724f },       // y = 0.45 / 0.95
        { 0.5f, 0.0f, 0.75, 0.75f },            // outStart 0.5, y = 0.5, depth 0.5
        { 1.0f, 0.0f, 1.7, 0.23618603f },       // only the fractional part of the phase counts (0.7)
    };

    // One signal (left 0.5 + 0.25 sin (rate n), right its negative) through
    // process sample by sample and through processRun in runs of runLength.
    struct BothWays
    {
        std::vector<float> input, left, right, runLeft, runRight;
    };

    BothWays runBothWays (const std::vector<double>& phases, float rate, const FadeEffect::Settings& settings, int runLength)
    {
        const int total = (int) phases.size();
        BothWays out;
        out.left.resize ((size_t) total);
        out.right.resize ((size_t) total);
        for (int n = 0; n < total; ++n)
        {
            out.left[(size_t) n] = 0.5f + 0.25f * std::sin (rate * (float) n);
            out.right[(size_t) n] = -out.left[(size_t) n];
        }

        out.input = out.left;
        out.runLeft = out.left;
        out.runRight = out.right;
        FadeEffect perSample, inRuns;
        perSample.prepare (48000.0);
        inRuns.prepare (48000.0);

        for (int n = 0; n < total; ++n)
            perSample.process (out.left[(size_t) n], out.right[(size_t) n], phases[(size_t) n], settings);
        for (int start = 0; start < total; start += runLength)
            inRuns.processRun (out.runLeft.data() + start, out.runRight.data() + start, phases.data() + start,
                               std::min (runLength, total - start), settings);
        return out;
    }
} // namespace

TEST (FadeEffectTest, GainFollowsTheRepeatPhaseOnceTheOneMillisecondSmootherSettles)
{
    for (const auto& c : fadeCases)
    {
        FadeEffect fade;
        fade.prepare (44100.0);
        fade.reset();

        FadeEffect::Settings settings;
        settings.amount = c.amount;
        settings.curvePercent = c.curvePercent;
        settings.mix = 1.0f;

        float left = 0.0f, right = 0.0f;
        for (int n = 0; n < 200; ++n) // 44 steps of smoothing, held at one phase
        {
            left = 1.0f;
            right = -2.0f;
            fade.process (left, right, c.slicePhase, settings);
        }
        EXPECT_NEAR (left, c.expectedGain, 1.0e-5f) << "amount " << c.amount << " curve " << c.curvePercent << " phase " << c.slicePhase;
        EXPECT_NEAR (right, -2.0f * c.expectedGain, 2.0e-5f);
    }
}

TEST (FadeEffectTest, ZeroMixPassesTheInputButKeepsTheGainMoving)
{
    FadeEffect fade;
    fade.prepare (44100.0);
    fade.reset();
    FadeEffect::Settings settings;
    settings.amount = 1.0f;

    for (int n = 0; n < 200; ++n)
    {
        float left = 0.3f, right = 0.4f;
        fade.process (left, right, 0.0, settings);
        ASSERT_EQ (left, 0.3f);
        ASSERT_EQ (right, 0.4f);
    }

    // The gain has already reached 0 at phase 0: turning the mix up starts silent.
    float left = 1.0f, right = 1.0f;
    settings.mix = 1.0f;
    fade.process (left, right, 0.0, settings);
    EXPECT_EQ (left, 0.0f);
}

TEST (FadeEffectTest, StraightCurveSkipsPowBecauseThePowerOfOneIsExact)
{
    // The straight curve (e = 1) uses x in place of pow (x, e): bit for bit
    // the same only while the library's pow returns x itself, checked here on
    // a spread of floats over 0..1 (the exponent hidden from the compiler).
    volatile float one = 1.0f;
    const float e = one;
    for (std::uint32_t bits = 1; bits < 0x3f800000u; bits += 4099)
    {
        float x;
        std::memcpy (&x, &bits, sizeof x);
        const float y = std::pow (x, e);
        ASSERT_EQ (std::memcmp (&x, &y, sizeof x), 0) << x;
    }
}

TEST (FadeEffectTest, RunsMatchTheSampleBySampleFadeWithinTheFastPowsAndTheRegroupedGlidesError)
{
    // A run works out the curve's powers by the fast pow (within 1e-6 of the
    // library's, see EngineMathTest), which moves the gain by at most 1.5
    // times that through the smoothstep, and glides the gain over targets
    // that each restart its ramp four samples at a time, as q c + k t summed
    // ahead, where process takes c + k (t - c) one by one. Each form rounds
    // by up to half a float step per sample, kept over the ramp's 48 steps:
    // the gains part by up to about 1.6e-6 where a slow fade keeps the
    // roundings on one side (the long repeats here), on the straight curve
    // too, which takes no power. Within 2e-6 of process on every sample
    // (|sample| under 0.75). Phases sweep whole repeats, the end and the
    // wrap included.
    for (const int repeat : { 1000, 24000 })
        for (const float curve : { -100.0f, -50.0f, -35.0f, 0.0f, 50.0f, 100.0f })
            for (const float amount : { 0.2f, 0.5f, 1.0f })
            {
                FadeEffect perSample, inRuns;
                perSample.prepare (48000.0);
                inRuns.prepare (48000.0);
                const FadeEffect::Settings settings { amount, curve, 0.8f };
                const int total = 3 * repeat;
                std::vector<double> phases ((size_t) total);
                std::vector<float> left ((size_t) total), right ((size_t) total);

                for (int n = 0; n < total; ++n)
                {
                    phases[(size_t) n] = (double) (n % repeat) / repeat;
                    left[(size_t) n] = 0.5f + 0.25f * std::sin (0.01f * (float) n);
                    right[(size_t) n] = -left[(size_t) n];
                }

                auto runLeft = left, runRight = right;

                for (int n = 0; n < total; ++n)
                    perSample.process (left[(size_t) n], right[(size_t) n], phases[(size_t) n], settings);

                // Runs of 1 to 130 samples.
                for (int start = 0, length = 1; start < total; start += length, length = length % 130 + 1)
                {
                    const int count = std::min (length, total - start);
                    inRuns.processRun (runLeft.data() + start, runRight.data() + start, phases.data() + start, count, settings);
                }

                for (int n = 0; n < total; ++n)
                {
                    const auto i = (size_t) n;
                    ASSERT_NEAR (runLeft[i], left[i], 2.0e-6f) << "sample " << n << " curve " << curve << " amount " << amount << " repeat " << repeat;
                    ASSERT_NEAR (runRight[i], right[i], 2.0e-6f) << "sample " << n << " curve " << curve << " amount " << amount << " repeat " << repeat;
                }
            }
}

TEST (FadeEffectTest, RunsPassHeldStretchesUntouchedAndStopWhereAPhaseLeavesThem)
{
    // A gain settled at 1 over phases between the fade-in and the fade-out
    // leaves the samples exactly as they are; a run finds the end of such a
    // stretch 32, 16 or 4 samples at a time, so a phase in the fade-out
    // (or past the end, or a wrap to 0) anywhere in a stretch must still
    // reach the gain as it does sample by sample. The wide steps test the
    // phases' high halves only, so phases at the bounds (0.025 and the
    // fade-out's start 0.5), just past them and negative ones are among the
    // outliers.
    constexpr int total = 96;
    const FadeEffect::Settings settings { 0.5f, 50.0f, 1.0f };

    for (const double outlier : { 0.9, 0.0, 1.0, 0.01, -0.3, 0.025, 0.5, 0.50001, 0.0249999, 1.3 })
        for (const int at : { -1, 0, 3, 15, 16, 37, 63, 95 })
        {
            std::vector<double> phases ((size_t) total, 0.3);
            if (at >= 0)
                phases[(size_t) at] = outlier;

            const auto [input, left, right, runLeft, runRight] = runBothWays (phases, 0.3f, settings, total);

            for (int n = 0; n < total; ++n)
            {
                const auto i = (size_t) n;
                ASSERT_NEAR (runLeft[i], left[i], 2.0e-6f) << "sample " << n << " outlier " << outlier << " at " << at;
                ASSERT_NEAR (runRight[i], right[i], 2.0e-6f) << "sample " << n << " outlier " << outlier << " at " << at;

                if (at < 0 || n < at)
                {
                    ASSERT_EQ (runLeft[i], input[i]) << "sample " << n << " at " << at;
                }
            }

            if (at >= 0 && outlier == 0.9)
            {
                ASSERT_LT (runLeft[(size_t) at], input[(size_t) at]) << "the fade-out's phase at " << at << " moved no gain";
            }
        }
}

TEST (FadeEffectTest, RunsMatchTheSampleBySampleFadeDryAtFullMixAndBetween)
{
    // The fade-in's and the fade-out's groups run in a loop of their own for
    // each curve form (straight, square root, square, others) and each mix
    // (dry, full, partial): every pairing against process, within the 2e-6 the run's
    // fast pows and regrouped glide are shown to meet above. A dry run
    // leaves the samples exactly as they are.
    constexpr int repeat = 2000, total = 2 * repeat, runLength = 512;

    for (const float mix : { 0.0f, 0.3f, 1.0f })
        for (const float curve : { 0.0f, -50.0f, 50.0f, -35.0f })
        {
            const FadeEffect::Settings settings { 0.8f, curve, mix };
            std::vector<double> phases ((size_t) total);
            for (int n = 0; n < total; ++n)
                phases[(size_t) n] = (double) (n % repeat) / repeat;

            const auto [input, left, right, runLeft, runRight] = runBothWays (phases, 0.02f, settings, runLength);

            for (int n = 0; n < total; ++n)
            {
                const auto i = (size_t) n;
                ASSERT_NEAR (runLeft[i], left[i], 2.0e-6f) << "sample " << n << " curve " << curve << " mix " << mix;
                ASSERT_NEAR (runRight[i], right[i], 2.0e-6f) << "sample " << n << " curve " << curve << " mix " << mix;
                if (mix == 0.0f)
                {
                    ASSERT_EQ (runLeft[i], input[i]) << "sample " << n << " curve " << curve;
                }
            }
        }
}

TEST (FadeEffectTest, RunsLeaveTheirRampLoopsWhereAPhaseLeavesTheRamp)
{
    // The fade-in's and the fade-out's loops test a group's positions
    // against their ramp's bounds by the floats' bits: a phase that is not
    // a position inside the ramp (negative, -0, 1 or more, one whose float
    // rounds to 1, a wrap) must leave the loop and reach the gain as it does
    // sample by sample, within the runs' 2e-6.
    constexpr int repeat = 2000, total = 2 * repeat;
    const double outliers[] = { -0.3, -0.0, 0.0, 1.0, 1.2, 2.7, 1.0 - 1.0e-9, 0.5, 0.02, 0.99 };

    for (const float curve : { 0.0f, 50.0f, -35.0f })
        for (const double outlier : outliers)
            for (const int at : { 21, 33, 1203, 1510, 1999 })
            {
                const FadeEffect::Settings settings { 0.8f, curve, 1.0f };
                std::vector<double> phases ((size_t) total);
                for (int n = 0; n < total; ++n)
                    phases[(size_t) n] = (double) (n % repeat) / repeat;
                phases[(size_t) at] = outlier;

                const auto [input, left, right, runLeft, runRight] = runBothWays (phases, 0.02f, settings, 512);

                for (int n = 0; n < total; ++n)
                {
                    const auto i = (size_t) n;
                    ASSERT_NEAR (runLeft[i], left[i], 2.0e-6f) << "sample " << n << " curve " << curve << " outlier " << outlier << " at " << at;
                    ASSERT_NEAR (runRight[i], right[i], 2.0e-6f) << "sample " << n << " curve " << curve << " outlier " << outlier << " at " << at;
                }
            }
}

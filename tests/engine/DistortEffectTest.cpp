#include "engine/DistortEffect.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using namespace ovrex;

namespace
{
    // Full mix at the given amount and tone.
    DistortEffect::Settings wetSettings (float amount, float tonePercent)
    {
        DistortEffect::Settings settings;
        settings.amount = amount;
        settings.tonePercent = tonePercent;
        settings.mix = 1.0f;
        return settings;
    }

    // A run shapes four samples at a time in float where process shapes in
    // double (a pair across a knee in double in both), so a run's outputs
    // stay within float roundings of process's: 1e-6 at most over these
    // tests (measured: under 1.2e-7), where a lost or misplaced sample
    // would be off by far more.
    constexpr float runTolerance = 1.0e-6f;

    float largestDifference (const std::vector<float>& a, const std::vector<float>& b)
    {
        float largest = 0.0f;
        for (size_t n = 0; n < a.size(); ++n)
            largest = std::max (largest, std::abs (a[n] - b[n]));
        return largest;
    }
} // namespace

TEST (DistortEffectTest, ZeroAmountPassesTheInputUnchangedAtAnyMix)
{
    DistortEffect distort;
    distort.prepare (44100.0);
    distort.reset();

    juce::Random random (7);
    for (int n = 0; n < 20000; ++n)
    {
        const float inLeft = random.nextFloat() * 2.0f - 1.0f;
        const float inRight = n % 100 == 0 ? 0.0f : random.nextFloat() * 2.0f - 1.0f;
        float left = inLeft, right = inRight;
        distort.process (left, right, wetSettings (0.0f, 80.0f));
        ASSERT_EQ (left, inLeft) << n;
        ASSERT_EQ (right, inRight) << n;
    }
}

TEST (DistortEffectTest, ConstantInputUsesTheMidpointShaperAndSettlesAtItsInputLevel)
{
    // Equal successive inputs take the midpoint formula (no division by 0).
    // The level compensation then brings the clipped DC back to its own
    // level: E = r / (M f(D r)) with the shaper at its ceiling gives o E = r.
    struct Case
    {
        float level;
        float amount;
    };
    for (const Case c : { Case { 0.5f, 1.0f }, Case { -0.25f, 0.6f }, Case { 2.0f, 1.0f } })
    {
        DistortEffect distort;
        distort.prepare (44100.0);
        distort.reset();

        float left = 0.0f, right = 0.0f;
        for (int n = 0; n < 44100; ++n)
        {
            left = right = c.level;
            distort.process (left, right, wetSettings (c.amount, 50.0f));
            ASSERT_TRUE (std::isfinite (left) && std::isfinite (right)) << n;
        }
        EXPECT_NEAR (left, c.level, 1.0e-3f * std::abs (c.level)) << "level " << c.level << " amount " << c.amount;
        EXPECT_EQ (left, right);
    }
}

TEST (DistortEffectTest, SilenceLeavesTheCompensationAlone)
{
    DistortEffect distort;
    distort.prepare (44100.0);
    distort.reset();

    for (int n = 0; n < 4410; ++n)
    {
        float left = 0.0f, right = 0.0f;
        distort.process (left, right, wetSettings (0.8f, 50.0f));
        ASSERT_EQ (left, 0.0f);
        ASSERT_EQ (right, 0.0f);
    }
}

TEST (DistortEffectTest, RunsMatchTheSampleBySampleDistortion)
{
    // A run works out the shapes of a moving amount four samples at a time
    // with fast::expPair's lanes and shapes both channels four samples at a
    // time: process's results within runTolerance, whatever the run's
    // length, for a moving amount (through 0, which shapes nothing), a held
    // one and the ends.
    constexpr int total = 2000;
    std::vector<float> amounts (total), left (total), right (total);

    for (int n = 0; n < total; ++n)
    {
        const auto i = (size_t) n;
        amounts[i] = n < 700 ? std::max (0.0f, 0.9f * std::sin (0.011f * (float) n)) : n < 1300 ? 0.45f : (float) ((n / 3) % 2);
        left[i] = 0.7f * std::sin (0.05f * (float) n);
        right[i] = 0.5f * std::cos (0.027f * (float) n);
    }

    for (const float mix : { 0.3f, 1.0f })
    {
        DistortEffect perSample, inRuns;
        perSample.prepare (48000.0);
        inRuns.prepare (48000.0);
        auto expectedLeft = left, expectedRight = right, runLeft = left, runRight = right;

        for (int n = 0; n < total; ++n)
            perSample.process (expectedLeft[(size_t) n], expectedRight[(size_t) n], { amounts[(size_t) n], 65.0f, mix });

        for (int start = 0, length = 1; start < total; start += length, length = length % 70 + 1)
        {
            const int count = std::min (length, total - start);
            inRuns.processRun (runLeft.data() + start, runRight.data() + start, amounts.data() + start, count, 65.0f, mix);
        }

        EXPECT_LT (largestDifference (runLeft, expectedLeft), runTolerance) << "mix " << mix;
        EXPECT_LT (largestDifference (runRight, expectedRight), runTolerance) << "mix " << mix;
    }
}

TEST (DistortEffectTest, HeldRunsMatchTheSampleBySampleDistortion)
{
    // A held amount's run shapes both channels four samples at a time (a
    // sample across a knee on its own), then finishes two samples at a time:
    // process's results within runTolerance for runs longer and shorter than
    // its block, of odd lengths, at amount 0 (the same bits: nothing is
    // shaped) and on repeated inputs.
    constexpr int total = 3000;
    std::vector<float> left (total), right (total);
    for (int n = 0; n < total; ++n)
    {
        const auto i = (size_t) n;
        left[i] = n % 300 < 7 ? -0.2f : 0.9f * std::sin (0.043f * (float) n);
        right[i] = n % 50 == 0 ? 0.0f : 0.6f * std::cos (0.0071f * (float) n * (float) (n % 7));
    }

    for (const float amount : { 0.0f, 0.02f, 0.3f, 0.77f, 1.0f })
    {
        DistortEffect perSample, inRuns;
        perSample.prepare (44100.0);
        inRuns.prepare (44100.0);
        auto expectedLeft = left, expectedRight = right, runLeft = left, runRight = right;
        const DistortEffect::Settings settings { amount, 30.0f, 0.9f };

        for (int n = 0; n < total; ++n)
            perSample.process (expectedLeft[(size_t) n], expectedRight[(size_t) n], settings);

        for (int start = 0, length = 1; start < total; start += length, length = (length * 7 + 3) % 150 + 1)
            inRuns.processRun (runLeft.data() + start, runRight.data() + start, std::min (length, total - start), settings);

        const float tolerance = amount > 0.0f ? runTolerance : 0.0f;
        EXPECT_LE (largestDifference (runLeft, expectedLeft), tolerance) << "amount " << amount;
        EXPECT_LE (largestDifference (runRight, expectedRight), tolerance) << "amount " << amount;
    }
}

TEST (DistortEffectTest, RunsMatchTheSampleBySampleDistortionThroughSilence)
{
    // At a low rate the trackers fall below silence within a stretch of
    // zeros (and on to the smallest subnormal, where their quotient moves),
    // so the runs' two-sample steps meet samples whose gain holds (either or
    // both of a pair), and must still give process's results (within
    // runTolerance): held runs in the first half, moving ones (through
    // amount 0) in the second.
    constexpr int total = 5000, half = total / 2;
    std::vector<float> amounts (total), left (total), right (total);
    for (int n = 0; n < total; ++n)
    {
        const auto i = (size_t) n;
        const bool silent = n % half >= 400 || n % 97 == 13;
        amounts[i] = n < half ? 0.6f : 0.3f + 0.4f * std::sin (0.07f * (float) n);
        left[i] = silent ? 0.0f : 0.8f * std::sin (0.3f * (float) n);
        right[i] = silent ? 0.0f : 0.4f * std::cos (0.11f * (float) n);
    }

    DistortEffect perSample, inRuns;
    perSample.prepare (100.0);
    inRuns.prepare (100.0);
    auto expectedLeft = left, expectedRight = right, runLeft = left, runRight = right;

    for (int n = 0; n < total; ++n)
        perSample.process (expectedLeft[(size_t) n], expectedRight[(size_t) n], { amounts[(size_t) n], 70.0f, 0.8f });

    for (int start = 0, length = 1, count = 0; start < total; start += count, length = length % 23 + 1)
    {
        count = std::min (length, (start < half ? half : total) - start);
        if (start < half)
            inRuns.processRun (runLeft.data() + start, runRight.data() + start, count, { 0.6f, 70.0f, 0.8f });
        else
            inRuns.processRun (runLeft.data() + start, runRight.data() + start, amounts.data() + start, count, 70.0f, 0.8f);
    }

    EXPECT_LT (largestDifference (runLeft, expectedLeft), runTolerance);
    EXPECT_LT (largestDifference (runRight, expectedRight), runTolerance);
}

namespace
{
    // The distortion straight from its formulas, in double with the library's
    // powers: the shaper's mean by division of its antiderivative or, for
    // inputs too close to divide, the shaper at their midpoint.
    struct ReferenceDistortion
    {
        double sampleRate;
        double tone[2] {}, previous[2] {}, inputPower = 0.0, outputPower = 0.0, compensation = 1.0;
        bool initialised = false;

        static double smooth (double t)
        {
            t = std::clamp (t, 0.0, 1.0);
            return t * t * (3.0 - 2.0 * t);
        }

        double coefficient (double seconds) const { return 1.0 - std::exp (-1.0 / (seconds * sampleRate)); }

        void track (double& tracker, double power) const
        {
            if (initialised || power <= 1.0e-16)
                tracker += coefficient (0.025) * (power - tracker);
            else
                tracker = power;
        }

        void process (float& left, float& right, double a, double tonePercent, double mix)
        {
            const double h = 0.85 * smooth (a);
            const auto shaper = [h] (double u)
            {
                const double cubic = std::abs (u) < 1.0 ? 1.5 * u - 0.5 * u * u * u : (u < 0.0 ? -1.0 : 1.0);
                return (1.0 - h) * cubic + h * std::clamp (u, -1.0, 1.0);
            };
            const auto integral = [h] (double u)
            {
                if (std::abs (u) < 1.0)
                    return (1.0 - h) * (0.75 * u * u - 0.125 * u * u * u * u) + h * 0.5 * u * u;
                return std::abs (u) - (0.375 + 0.125 * h);
            };

            const double drive = std::pow (10.0, 2.4 * a);
            const double makeup = std::pow (drive, -0.064) / (1.5 - 0.5 * h);
            const double tilt = 0.72 * std::clamp ((tonePercent - 50.0) * 0.02, -1.0, 1.0);
            const double stepCoefficient = 1.0 - std::exp (-2.0 * juce::MathConstants<double>::pi * std::min (0.45 * sampleRate, 3200.0) / sampleRate);

            const double in[2] { left, right };
            double out[2];
            for (int c = 0; c < 2; ++c)
            {
                const double x1 = drive * in[c], x0 = drive * previous[c];
                const double s = std::abs (x1 - x0) >= 1.0e-5 * std::max ({ 1.0, std::abs (x1), std::abs (x0) })
                                     ? (integral (x1) - integral (x0)) / (x1 - x0)
                                     : shaper (std::clamp ((x1 + x0) * 0.5, -1.0, 1.0));
                const double y = s * makeup;
                tone[c] += stepCoefficient * (y - tone[c]);
                out[c] = y + tilt * (y - tone[c]);
            }

            track (inputPower, (in[0] * in[0] + in[1] * in[1]) * 0.5);
            const double level = std::sqrt (std::max (inputPower, 1.0e-16));
            const double estimate = level / std::max (makeup * shaper (std::clamp (drive * level, -1.0, 1.0)), 1.0e-12);
            track (outputPower, (out[0] * out[0] + out[1] * out[1]) * 0.5 * estimate * estimate);

            if (inputPower > 1.0e-16 && outputPower > 1.0e-16)
            {
                const double target = std::clamp (std::sqrt (inputPower / outputPower), 0.25, 4.0);
                if (! initialised)
                    compensation = target;
                else
                    compensation += (target - compensation) * coefficient (compensation <= target ? 0.025 : 0.005);
                initialised = true;
            }

            const double gain = std::clamp (estimate * compensation, 0.0001, 4.0);
            const double weight = std::clamp (mix, 0.0, 1.0) * smooth (std::min (20.0 * a, 1.0));
            previous[0] = in[0];
            previous[1] = in[1];
            left = (float) (in[0] + weight * (gain * out[0] - in[0]));
            right = (float) (in[1] + weight * (gain * out[1] - in[1]));
        }
    };
} // namespace

TEST (DistortEffectTest, FollowsItsFormulasForHeldAndMovingAmounts)
{
    // Inside the knees the shaper's mean is worked out as a polynomial and
    // beyond them on one side as its sign, without the division; the powers
    // by a float exp, the tone and the trackers in float where the engine
    // keeps them. Over inputs that cross the knees, sit on one side, repeat
    // (the midpoint form) and jump across zero, every output stays within
    // 2e-6 of the formulas (measured: under 8e-7, float roundings), sample by
    // sample and in runs, whose shaping in float adds a few roundings more.
    constexpr int total = 6000;
    std::vector<float> left (total), right (total);
    juce::Random random (11);
    for (int n = 0; n < total; ++n)
    {
        const auto i = (size_t) n;
        left[i] = n % 500 < 20 ? 0.3f : 0.8f * std::sin (0.031f * (float) n) * (0.2f + 0.8f * (float) ((n / 1500) % 2));
        right[i] = n % 97 == 0 ? -left[i] : random.nextFloat() * 1.2f - 0.6f;
    }

    struct Case
    {
        double sampleRate;
        float tonePercent;
        bool moving;
        float held;
    };
    for (const Case c : { Case { 48000.0, 65.0f, false, 0.5f }, Case { 44100.0, 20.0f, false, 0.05f },
                          Case { 48000.0, 100.0f, false, 1.0f }, Case { 96000.0, 50.0f, true, 0.0f } })
    {
        DistortEffect distort, inRuns;
        distort.prepare (c.sampleRate);
        inRuns.prepare (c.sampleRate);
        ReferenceDistortion reference { c.sampleRate };
        std::vector<float> amounts (total), expectedLeft = left, expectedRight = right, sampleLeft = left,
                                             sampleRight = right, runLeft = left, runRight = right;

        for (int n = 0; n < total; ++n)
        {
            const auto i = (size_t) n;
            amounts[i] = c.moving ? 0.5f + 0.5f * std::sin (0.004f * (float) n) : c.held;
            distort.process (sampleLeft[i], sampleRight[i], { amounts[i], c.tonePercent, 0.8f });
            reference.process (expectedLeft[i], expectedRight[i], amounts[i], c.tonePercent, 0.8);
        }
        for (int start = 0, length = 1; start < total; start += length, length = length % 97 + 1)
        {
            const int count = std::min (length, total - start);
            const auto at = (size_t) start;
            if (c.moving)
                inRuns.processRun (runLeft.data() + at, runRight.data() + at, amounts.data() + at, count, c.tonePercent, 0.8f);
            else
                inRuns.processRun (runLeft.data() + at, runRight.data() + at, count, { c.held, c.tonePercent, 0.8f });
        }

        const std::string label = "rate " + std::to_string (c.sampleRate) + " amount " + std::to_string (c.held) + (c.moving ? " moving" : "");
        EXPECT_LT (std::max (largestDifference (sampleLeft, expectedLeft), largestDifference (sampleRight, expectedRight)), 2.0e-6f) << label;
        EXPECT_LT (std::max (largestDifference (runLeft, expectedLeft), largestDifference (runRight, expectedRight)), 2.0e-6f) << "runs " << label;
    }
}

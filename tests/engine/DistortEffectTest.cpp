#include "engine/DistortEffect.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cmath>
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

TEST (DistortEffectTest, RunsMatchTheSampleBySampleDistortionBitForBit)
{
    // A run works out the powers of a moving amount four samples at a time
    // with fast::expPair's lanes, and keeps the cached shape for four samples
    // of one amount: the same bits as process, whatever the run's length,
    // for a moving amount (through 0, which shapes nothing), a held one and
    // the ends.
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

        for (int n = 0; n < total; ++n)
        {
            ASSERT_EQ (runLeft[(size_t) n], expectedLeft[(size_t) n]) << "sample " << n << " mix " << mix;
            ASSERT_EQ (runRight[(size_t) n], expectedRight[(size_t) n]) << "sample " << n << " mix " << mix;
        }
    }
}

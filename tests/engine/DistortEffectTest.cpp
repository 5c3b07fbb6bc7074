#include "engine/DistortEffect.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cmath>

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

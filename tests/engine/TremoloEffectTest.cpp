#include "engine/EffectClock.h"
#include "engine/TremoloEffect.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace ovrex;

TEST (TremoloEffectTest, LevelSwingsBetweenOneAndOneMinusEightTenthsOfTheDepth)
{
    struct Case
    {
        float depth;
        float lowest;
    };
    for (const Case c : { Case { 1.0f, 0.2f }, Case { 0.5f, 0.6f }, Case { 0.0f, 1.0f } })
    {
        EffectClock clock;
        clock.prepare (44100.0);
        clock.startBlock (TransportSnapshot {}, 44100, 88200);
        TremoloEffect tremolo;
        tremolo.prepare (44100.0);
        tremolo.reset();

        TremoloEffect::Settings settings;
        settings.rateHz = 1.0f;
        settings.depth = c.depth;
        settings.mix = 1.0f;

        float lowest = 2.0f, highest = 0.0f;
        for (int n = 0; n < 88200; ++n)
        {
            float left = 1.0f, right = -1.0f;
            tremolo.process (left, right, settings, clock, clock.phaseAt (n));
            ASSERT_EQ (left, -right);
            lowest = std::min (lowest, left);
            highest = std::max (highest, left);
        }
        EXPECT_NEAR (lowest, c.lowest, 1.0e-3f) << "depth " << c.depth;
        EXPECT_NEAR (highest, 1.0f, 1.0e-3f) << "depth " << c.depth;
    }
}

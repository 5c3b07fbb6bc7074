#include "engine/EffectClock.h"
#include "engine/PhaserEffect.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cmath>

using namespace ovrex;

TEST (PhaserEffectTest, StageCountFollowsTheStagesSetting)
{
    // Right after a reset the LFO is 0, so at amount 0 the sweep sits at
    // 250 + 600 x 0.5 = 550 Hz. An impulse leaves N allpass stages as
    // (-A)^N on the first sample; the output is 0.6 x (x + allpass).
    const double t = std::tan (3.14159265358979323846 * 550.0 / 44100.0);
    const double a = (1.0 - t) / (1.0 + t);

    struct Case
    {
        float stages;
        int expectedStages;
    };
    // Between settings the ramp's stage pairs round half to even.
    for (const Case c : { Case { 2.0f, 2 }, Case { 4.0f, 4 }, Case { 6.0f, 6 }, Case { 8.0f, 8 },
                          Case { 3.0f, 4 }, Case { 5.0f, 4 }, Case { 7.0f, 8 } })
    {
        EffectClock clock;
        clock.prepare (44100.0);
        clock.startBlock (TransportSnapshot {}, 44100, 1);
        PhaserEffect phaser;
        phaser.prepare (44100.0);
        phaser.reset();

        float left = 1.0f, right = 0.5f;
        phaser.process (left, right, 0.0f, 100.0f, c.stages, 1.0f, clock, clock.phaseAt (0));
        const double allpass = std::pow (-a, c.expectedStages);
        EXPECT_NEAR (left, 0.6 * (1.0 + allpass), 1.0e-5) << "stages " << c.stages;
        EXPECT_NEAR (right, 0.6 * 0.5 * (1.0 + allpass), 1.0e-5) << "stages " << c.stages;
    }
}

TEST (PhaserEffectTest, SweepStaysBelowNyquistAtLowSampleRates)
{
    // At full amount the sweep reaches 3450 Hz: at 6000 Hz that lies above
    // Nyquist and at 6900 Hz on it, where tan() would blow the allpass up.
    for (const double sampleRate : { 6000.0, 6900.0 })
    {
        EffectClock clock;
        clock.prepare (sampleRate);
        const int samples = (int) sampleRate * 8;
        clock.startBlock (TransportSnapshot {}, (int) sampleRate, samples);
        PhaserEffect phaser;
        phaser.prepare (sampleRate);
        phaser.reset();

        juce::Random random (3);
        float peak = 0.0f;
        for (int n = 0; n < samples; ++n)
        {
            float left = random.nextFloat() - 0.5f, right = random.nextFloat() - 0.5f;
            phaser.process (left, right, 1.0f, 400.0f, 8.0f, 1.0f, clock, clock.phaseAt (n));
            ASSERT_TRUE (std::isfinite (left) && std::isfinite (right)) << sampleRate << " Hz, sample " << n;
            peak = std::max ({ peak, std::abs (left), std::abs (right) });
        }
        EXPECT_LT (peak, 10.0f) << sampleRate << " Hz";
    }
}

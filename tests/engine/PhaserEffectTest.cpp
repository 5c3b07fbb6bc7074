#include "engine/EffectClock.h"
#include "engine/PhaserEffect.h"
#include "engine/RampCompat.h"
#include "engine/SimdPath.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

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

        PhaserEffect::Settings settings;
        settings.amount = 0.0f;
        settings.ratePercent = 100.0f;
        settings.stages = c.stages;
        settings.mix = 1.0f;

        float left = 1.0f, right = 0.5f;
        phaser.process (left, right, settings, clock, clock.phaseAt (0));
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

        PhaserEffect::Settings settings;
        settings.amount = 1.0f;
        settings.ratePercent = 400.0f;
        settings.stages = 8.0f;
        settings.mix = 1.0f;

        juce::Random random (3);
        float peak = 0.0f;
        for (int n = 0; n < samples; ++n)
        {
            float left = random.nextFloat() - 0.5f, right = random.nextFloat() - 0.5f;
            phaser.process (left, right, settings, clock, clock.phaseAt (n));
            ASSERT_TRUE (std::isfinite (left) && std::isfinite (right)) << sampleRate << " Hz, sample " << n;
            peak = std::max ({ peak, std::abs (left), std::abs (right) });
        }
        EXPECT_LT (peak, 10.0f) << sampleRate << " Hz";
    }
}

TEST (PhaserEffectTest, EachChannelRunsTheAllpassFormulaBitForBit)
{
    // Noise, different on each side, through eight stages and then six,
    // against the formulas worked out sample by sample in single precision.
    constexpr double sampleRate = 44100.0;
    constexpr int samples = 3000;
    constexpr float amount = 0.7f, ratePercent = 150.0f;
    EffectClock clock;
    clock.prepare (sampleRate);
    clock.startBlock (TransportSnapshot {}, 20000, samples);
    PhaserEffect phaser;
    phaser.prepare (sampleRate);
    phaser.reset();

    Ramp lfo;
    lfo.reset (sampleRate, 0.005);
    lfo.setCurrentAndTargetValue (0.0f);
    float previousInput[8][2] {}, previousOutput[8][2] {};
    const float cycles = clock.cyclesFor ((0.7f * amount + 0.08f) * std::clamp (ratePercent * 0.01f, 0.25f, 4.0f));

    PhaserEffect::Settings settings;
    settings.amount = amount;
    settings.ratePercent = ratePercent;

    juce::Random random (9);
    for (int n = 0; n < samples; ++n)
    {
        const float stages = n < samples / 2 ? 8.0f : 6.0f;
        const float mix = 0.8f;
        const float in[2] = { random.nextFloat() - 0.5f, 0.3f * (random.nextFloat() - 0.5f) };
        float out[2] = { in[0], in[1] };
        settings.stages = stages;
        settings.mix = mix;
        phaser.process (out[0], out[1], settings, clock, clock.phaseAt (n));

        // The phaser's own ramp step (RampTest checks it against the plain one).
        const float s = lfo.glideTowards (EffectClock::sine (clock.phaseAt (n), cycles));
        const float sweep = std::min (250.0f + (600.0f + 2600.0f * amount) * (0.5f + 0.5f * s), 0.45f * (float) sampleRate);
        // The phaser's own coefficient (checked against the tan form below).
        const float a = PhaserEffect::allpassCoefficient (juce::MathConstants<float>::pi * sweep / (float) sampleRate);

        for (int c = 0; c < 2; ++c)
        {
            float x = in[c];
            for (int i = 0; i < (int) stages; ++i)
            {
                const float y = a * previousOutput[i][c] + previousInput[i][c] - a * x;
                previousInput[i][c] = x;
                previousOutput[i][c] = y;
                x = y;
            }
            const float expected = in[c] + std::min (mix, 1.0f) * (0.6f * (in[c] + x) - in[c]);
            ASSERT_EQ (out[c], expected) << "sample " << n << ", channel " << c;
        }
    }
}

TEST (PhaserEffectTest, AllpassCoefficientStaysWithinAFewRoundingsOfTheTanForm)
{
    // The series form against (1 - tan w) / (1 + tan w) in double over every
    // angle the sweep takes (up to 0.45 pi): 2e-7 measured, tanf's form 9e-8.
    double error = 0.0;
    for (float w = 0.0f; w <= 0.45f * juce::MathConstants<float>::pi; w += 3.1e-6f)
    {
        const double t = std::tan ((double) w);
        error = std::max (error, std::abs (PhaserEffect::allpassCoefficient (w) - (1.0 - t) / (1.0 + t)));
    }
    EXPECT_LT (error, 3.0e-7);
    EXPECT_EQ (PhaserEffect::allpassCoefficient (0.0f), 1.0f);
}

#if OVREX_USE_SSE2()
TEST (PhaserEffectTest, FourCoefficientsAtOnceMatchTheScalarFormBitForBit)
{
    for (float w = 0.0f; w < 0.45f * 3.14159265f; w += 0.0123f)
    {
        alignas (16) float lanes[4];
        _mm_store_ps (lanes, PhaserEffect::allpassCoefficients (_mm_setr_ps (w, w * 0.5f, w * 0.25f, w * 0.75f)));
        EXPECT_EQ (lanes[0], PhaserEffect::allpassCoefficient (w));
        EXPECT_EQ (lanes[1], PhaserEffect::allpassCoefficient (w * 0.5f));
        EXPECT_EQ (lanes[2], PhaserEffect::allpassCoefficient (w * 0.25f));
        EXPECT_EQ (lanes[3], PhaserEffect::allpassCoefficient (w * 0.75f));
    }
}
#endif

TEST (PhaserEffectTest, ARunMatchesItsSamplesOneByOneBitForBit)
{
    // Every stage count, runs short enough that the wavefront never fills
    // and long ones, with a sweep and a mix that move on every sample.
    for (const float stages : { 2.0f, 4.0f, 6.0f, 8.0f })
    {
        for (const int runLength : { 1, 3, 6, 7, 13, PhaserEffect::maxRun })
        {
            PhaserEffect one, run;
            for (auto* p : { &one, &run })
            {
                p->prepare (48000.0);
                p->reset();
            }

            constexpr int runs = 5;
            std::vector<float> left ((size_t) (runs * runLength)), right (left.size()), mixes (left.size()), glided (2 * left.size());
            for (size_t i = 0; i < left.size(); ++i)
            {
                left[i] = (float) std::sin (0.05 * (double) i) * 0.8f;
                right[i] = (float) std::cos (0.031 * (double) i) * 0.5f;
                mixes[i] = 0.5f + 0.6f * (float) std::sin (0.2 * (double) i);
                glided[2 * i] = (float) std::sin (0.013 * (double) i);
                glided[2 * i + 1] = 7.0f; // the stride's other lane, never read
            }

            std::vector<float> runLeft = left, runRight = right;
            for (int r = 0; r < runs; ++r)
            {
                const size_t first = (size_t) (r * runLength);
                run.processRun (runLeft.data() + first, runRight.data() + first, runLength, { 0.7f, 100.0f, stages, 0.0f },
                                mixes.data() + first, glided.data() + 2 * first, 2);
            }

            for (size_t i = 0; i < left.size(); ++i)
            {
                one.processGlided (left[i], right[i], { 0.7f, 100.0f, stages, mixes[i] }, glided[2 * i]);
                ASSERT_EQ (runLeft[i], left[i]) << "stages " << stages << ", run " << runLength << ", sample " << i;
                ASSERT_EQ (runRight[i], right[i]) << "stages " << stages << ", run " << runLength << ", sample " << i;
            }
        }
    }
}

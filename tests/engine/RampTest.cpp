#include "engine/Ramp.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

using namespace ovrex;

namespace
{
    using JuceRamp = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

    uint32_t bitsOf (float x)
    {
        uint32_t bits;
        std::memcpy (&bits, &x, sizeof (bits));
        return bits;
    }

    // The LFOs' ramp: 5 ms at a sample rate.
    Ramp lfoRamp (double rate)
    {
        Ramp ramp;
        ramp.reset (rate, 0.005);
        return ramp;
    }

    // An LFO ramp's target on sample n: a sine for a second, then held at
    // 0.25 for a second, a jump to -1 held for 10 samples, the sine again.
    float lfoRampTarget (int n, double rate, float rateHz)
    {
        const auto t = (float) std::sin (juce::MathConstants<double>::twoPi * rateHz * n / rate);
        return n < (int) rate ? t : n < 2 * (int) rate ? 0.25f : n < 2 * (int) rate + 10 ? -1.0f : t;
    }

    // A target from a small set (repeats and near-repeats within float
    // rounding are what the equal-target rules decide on) or anywhere.
    float randomTarget (juce::Random& random, float previous)
    {
        switch (random.nextInt (5))
        {
            case 0: return previous;
            case 1: return std::nextafter (previous, 2.0f * previous + 1.0f);
            case 2: return (float) random.nextInt (3) - 1.0f;
            default: return 200.0f * random.nextFloat() - 100.0f;
        }
    }
} // namespace

TEST (RampTest, EveryStepMatchesJuceSmoothedValueBitForBit)
{
    // Random sequences of every operation, on ramps of 0, 1, 2 and many
    // samples (also set again mid-ramp): each value given and each state
    // read must have the same bits.
    juce::Random random (2024);

    for (int run = 0; run < 200; ++run)
    {
        const float initial = randomTarget (random, 0.0f);
        Ramp ramp (initial);
        JuceRamp reference (initial);
        const double lengths[] = { 0.0, 1.0 / 48000.0, 2.0 / 48000.0, 0.005, 0.035 };
        const double seconds = lengths[random.nextInt (5)];
        ramp.reset (48000.0, seconds);
        reference.reset (48000.0, seconds);

        for (int op = 0; op < 3000; ++op)
        {
            float actual = 0.0f, expected = 0.0f;
            const float target = randomTarget (random, reference.getTargetValue());

            switch (random.nextInt (17))
            {
                case 16:
                {
                    const double length = lengths[random.nextInt (5)];
                    ramp.reset (48000.0, length);
                    reference.reset (48000.0, length);
                    break;
                }
                case 0: ramp.setTargetValue (target); reference.setTargetValue (target); break;
                case 1: ramp.setCurrentAndTargetValue (target); reference.setCurrentAndTargetValue (target); break;
                case 2: setRampTarget (ramp, target); setRampTarget (reference, target); break;
                case 3:
                {
                    const int samples = random.nextInt (300);
                    actual = ramp.skip (samples);
                    expected = reference.skip (samples);
                    break;
                }
                case 4: case 5: case 6: case 7: case 8:
                    actual = ramp.nextTowards (target);
                    setRampTarget (reference, target);
                    expected = reference.getNextValue();
                    break;
                default: actual = ramp.getNextValue(); expected = reference.getNextValue(); break;
            }

            ASSERT_EQ (bitsOf (actual), bitsOf (expected)) << "run " << run << " op " << op;
            ASSERT_EQ (bitsOf (ramp.getCurrentValue()), bitsOf (reference.getCurrentValue())) << "run " << run << " op " << op;
            ASSERT_EQ (bitsOf (ramp.getTargetValue()), bitsOf (reference.getTargetValue())) << "run " << run << " op " << op;
            ASSERT_EQ (ramp.isSmoothing(), reference.isSmoothing()) << "run " << run << " op " << op;
        }
    }
}

TEST (RampTest, GlideTowardsFollowsAMovingTargetAsNextTowardsDoesWithinRounding)
{
    // The LFOs' ramp (5 ms) under a sine target that moves on every sample,
    // then a target held still, a jump and a held one again: the values stay
    // within a few float roundings' worth of nextTowards' (their difference
    // carries from sample to sample and dies away with the ramp), while the
    // target and whether the ramp moves are the same to the bit.
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
        for (const float rateHz : { 0.1f, 2.0f, 12.0f })
        {
            Ramp glide = lfoRamp (rate), reference = lfoRamp (rate);
            float largest = 0.0f;

            for (int n = 0; n < 3 * (int) rate; ++n)
            {
                const float target = lfoRampTarget (n, rate, rateHz);
                const float actual = glide.glideTowards (target);
                const float expected = reference.nextTowards (target);
                largest = std::max (largest, std::abs (actual - expected));

                ASSERT_EQ (bitsOf (glide.getTargetValue()), bitsOf (reference.getTargetValue())) << n;
                ASSERT_EQ (glide.isSmoothing(), reference.isSmoothing()) << n;
            }

            EXPECT_LE (largest, 2.0e-6f) << rate << " Hz, LFO at " << rateHz << " Hz";
        }
}

TEST (RampTest, ChaseTowardsFollowsAMovingTargetAsGlideTowardsDoesWithinRounding)
{
    // The tremolo's and the phaser's LFO ramp (5 ms) under the same targets
    // as above. chaseTowards restarts the ramp where glideTowards lets it run
    // on to a target within float rounding of the new one (near a sine's
    // peak, where consecutive float sines differ by an ulp or two); the two
    // ramps then head for targets a few ulps apart, so their values stay
    // within a few float roundings of a value of at most 1, and the
    // difference dies away with the ramp.
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
        for (const float rateHz : { 0.1f, 2.0f, 12.0f })
        {
            Ramp chase = lfoRamp (rate), reference = lfoRamp (rate);
            float largest = 0.0f;

            for (int n = 0; n < 3 * (int) rate; ++n)
            {
                const float target = lfoRampTarget (n, rate, rateHz);
                largest = std::max (largest, std::abs (chase.chaseTowards (target) - reference.glideTowards (target)));
            }

            EXPECT_LE (largest, 2.0e-6f) << rate << " Hz, LFO at " << rateHz << " Hz";
            EXPECT_EQ (chase.getTargetValue(), reference.getTargetValue());
        }
}

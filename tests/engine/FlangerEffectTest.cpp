/*
 * Drives a stereo flanger with synthetic signals, in place, one sample or one run at a time. Two
 * tests take the LFO phase from a clock whose block has been started, and check that the feedback
 * loop decays and that the wet signal stays bounded. The third needs no clock: it passes LFO
 * values in directly and compares run processing with single samples. Each effect is prepared and
 * then reset before its first sample.
 */
#include "engine/EffectClock.h"
#include "engine/FlangerEffect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <algorithm>
#include <cmath>

using namespace ovrex;

TEST (FlangerEffectTest, ImpulseDecaysWithFeedbackAtItsMaximum)
{
    // Amount 100 %, feedback 150 %: loop gain 0.62 x 1.5 = 0.93 per trip of
    // 0.5 .. 5.5 ms, so an impulse rings for a while and then dies away.
    EffectClock clock;
    clock.prepare (44100.0);
    clock.startBlock (TransportSnapshot {}, 44100, 132300);
    FlangerEffect flanger;
    flanger.prepare (44100.0);
    flanger.reset();
    FlangerEffect::Settings settings;
    settings.amount = 1.0f;
    settings.ratePercent = 100.0f;
    settings.feedbackPercent = 150.0f;
    settings.mix = 1.0f;

    // Six windows of 22050 samples, half a second each, cover the 132300 samples.
    float windowPeaks[6] {};
    for (int n = 0; n < 132300; ++n)
    {
        float left = n == 0 ? 1.0f : 0.0f, right = left;
        flanger.process (left, right, settings, clock, clock.phaseAt (n));
        // Must come before the peak is taken: std::max (peak, NaN) returns the peak, so a NaN
        // would go unnoticed there.
        ASSERT_TRUE (std::isfinite (left));
        ASSERT_EQ (left, right);
        // Sample 0 carries the impulse itself, so only its echoes count.
        if (n > 0)
            windowPeaks[n / 22050] = std::max (windowPeaks[n / 22050], std::abs (left));
    }

    EXPECT_GT (windowPeaks[0], 0.1f);
    for (int w = 1; w < 6; ++w)
        EXPECT_LT (windowPeaks[w], windowPeaks[w - 1]) << "window " << w;
    // Even at 5.5 ms a trip, 2.5 s holds about 454 trips, and 0.93^454 is near 5e-15.
    EXPECT_LT (windowPeaks[5], 1.0e-6f);
}

TEST (FlangerEffectTest, LoudInputsAreHeldWithinTheLinesRange)
{
    // Writes are clamped to +-1.5, so the wet half never exceeds 0.65 x 1.5.
    EffectClock clock;
    clock.prepare (44100.0);
    clock.startBlock (TransportSnapshot {}, 44100, 44100);
    FlangerEffect flanger;
    flanger.prepare (44100.0);
    flanger.reset();
    FlangerEffect::Settings settings;
    settings.amount = 1.0f;
    settings.ratePercent = 100.0f;
    settings.feedbackPercent = 150.0f;
    settings.mix = 1.0f;

    for (int n = 0; n < 44100; ++n)
    {
        const float input = n % 2 == 0 ? 8.0f : -8.0f;
        float left = input, right = input;
        flanger.process (left, right, settings, clock, clock.phaseAt (n));
        // Taking off the dry part, 0.65 x 8 = 5.2, leaves the wet part, at most 0.975; the small
        // margin covers float rounding.
        ASSERT_LE (std::abs (left - 0.65f * input), 0.65f * 1.5f + 1.0e-5f) << n;
    }
}

TEST (FlangerEffectTest, ARunMatchesItsSamplesOneByOneBitForBit)
{
    // Feedback at its top, a mix and an LFO that move on every sample, runs
    // longer than the shortest delay (a run reads what it wrote), the line
    // wrapping within runs.
    for (const int runLength : { 1, 3, 4, 13, DelayLine::maxRun })
    {
        FlangerEffect one, run;
        for (auto* f : { &one, &run })
        {
            f->prepare (44100.0);
            f->reset();
        }

        const int total = 40 * runLength + 2000;
        std::vector<float> left ((size_t) total), right (left.size()), mixes (left.size()), glided (2 * left.size());
        for (size_t i = 0; i < left.size(); ++i)
        {
            left[i] = (float) std::sin (0.07 * (double) i) * 1.4f;
            right[i] = (float) std::cos (0.029 * (double) i) * 0.5f;
            mixes[i] = 0.6f + 0.5f * (float) std::sin (0.003 * (double) i);
            // Only even slots are filled, so a run that ignored its stride of 2 would read zeros.
            glided[2 * i] = (float) std::sin (0.011 * (double) i);
        }

        // The mix of 0 here is a decoy: the run must use the per-sample mixes instead.
        const FlangerEffect::Settings settings { 0.8f, 100.0f, 150.0f, 0.0f };
        std::vector<float> runLeft = left, runRight = right;
        for (int first = 0; first < total; first += runLength)
        {
            // The last run may be short: with 13, 2520 samples leave 11.
            const int count = std::min (runLength, total - first);
            run.processRun (runLeft.data() + first, runRight.data() + first, count, settings, mixes.data() + first,
                            glided.data() + 2 * first, 2);
        }

        for (size_t i = 0; i < left.size(); ++i)
        {
            one.processGlided (left[i], right[i], { settings.amount, settings.ratePercent, settings.feedbackPercent, mixes[i] },
                               glided[2 * i]);
            ASSERT_EQ (runLeft[i], left[i]) << "run " << runLength << ", sample " << i;
            ASSERT_EQ (runRight[i], right[i]) << "run " << runLength << ", sample " << i;
        }
    }
}

#include "engine/FollowModulation.h"
#include "engine/TempoDivisionCalculator.h"

#include <gtest/gtest.h>

#include <cmath>

namespace ovrex
{
namespace
{
    constexpr double sampleRate = 44100.0;

    float smoothstepOf (double t) { return (float) (t * t * (3.0 - 2.0 * t)); }

    struct FollowFixture : ::testing::Test
    {
        FollowModulation follow;
        StutterSettings settings;
        TransportSnapshot transport; // no position: the engine's own clock
        FollowModulation::Frame frame;

        FollowFixture() { follow.prepare (sampleRate); }

        FollowTargetSettings& row (FollowEffect target) { return settings.follow[(size_t) target]; }
        float value (FollowEffect target) const { return frame.values[(size_t) target]; }
        float weight (FollowEffect target) const { return frame.weights[(size_t) target]; }
    };

    TEST_F (FollowFixture, EqualFromAndToHoldTheValueWhileTheWeightRampsIn)
    {
        settings.effects.amounts[1] = 50.0f; // phone amount, the row's base value
        row (FollowEffect::phone) = { true, 0, 0, 30.0f, 30.0f };
        follow.startBlock (settings, transport, true);

        const float coefficient = 1.0f - std::exp (-1.0f / (float) (0.002 * sampleRate));
        const int rampSteps = (int) std::floor (0.01 * sampleRate);

        float expected = 50.0f;
        for (int n = 0; n < 2000; ++n)
        {
            follow.evaluate (settings, (float) n / 2000.0f, follow.nextRefreshPhase (n), frame);
            expected += (30.0f - expected) * coefficient;
            ASSERT_NEAR (value (FollowEffect::phone), expected, 1.0e-4f) << n;

            const float w = std::min ((float) (n + 1) / (float) rampSteps, 1.0f);
            ASSERT_NEAR (weight (FollowEffect::phone), w, 1.0e-5f) << n;
        }

        EXPECT_NEAR (value (FollowEffect::phone), 30.0f, 1.0e-3f);
        EXPECT_EQ (weight (FollowEffect::phone), 1.0f);
    }

    TEST_F (FollowFixture, StutterSourceRunsATrianglePerRepeat)
    {
        // FILTER from -80 to 0 and back, once per repeat of 0.5 s.
        row (FollowEffect::filter) = { true, 0, 1, -80.0f, 0.0f };
        settings.filter = -0.8f; // start at From, so there is no transient
        follow.startBlock (settings, transport, true);

        const int repeat = 22050;
        const float lagSamples = 0.002f * (float) sampleRate;
        for (int n = 0; n < 2 * repeat; ++n)
        {
            const double phase = (double) (n % repeat) / repeat;
            follow.evaluate (settings, (float) phase, follow.nextRefreshPhase (n), frame);

            const double tri = phase < 0.5 ? 2.0 * phase : 2.0 * (1.0 - phase);
            const float target = -80.0f + 80.0f * smoothstepOf (tri);
            // A one-pole lag of 2 ms behind a curve whose slope is at most
            // 80 x 1.5 x 2 per repeat.
            const float slope = 80.0f * 1.5f * 2.0f / (float) repeat;
            ASSERT_NEAR (value (FollowEffect::filter), target, slope * lagSamples + 0.05f) << n;
        }
    }

    TEST_F (FollowFixture, RefreshPhaseLocksToTheHostGrid)
    {
        const struct { double ppq; int refresh; int mode; double expected; } cases[] = {
            { 3.3, 1, 0, 0.3 },          // quarter notes
            { -0.25, 1, 0, 0.75 },       // count-in: negative positions wrap
            { 5.0, 0, 0, 0.5 },          // half notes
            { 1.0, 1, 1, 0.5 },          // triplet quarter: 2/3 of a beat
            { 2.25, 1, 2, 0.5 },         // dotted quarter: 1.5 beats
        };

        for (const auto& c : cases)
        {
            settings.refresh = c.refresh;
            settings.mode = c.mode;
            transport.hasPosition = transport.playing = transport.ppqValid = true;
            transport.ppq = c.ppq;
            transport.bpm = 120.0;
            follow.startBlock (settings, transport, true);
            EXPECT_NEAR (follow.nextRefreshPhase (0), c.expected, 1.0e-9) << c.ppq;

            // 0.1 quarter notes later (at 120 BPM, 0.05 s).
            const double lengthPpq = TempoDivisionCalculator::quarterNotesForRate (c.refresh)
                                   * (c.mode == 1 ? 2.0 / 3.0 : (c.mode == 2 ? 1.5 : 1.0));
            EXPECT_NEAR (follow.nextRefreshPhase (2205), std::fmod (c.expected + 0.1 / lengthPpq, 1.0), 1.0e-9);
        }
    }

    TEST_F (FollowFixture, FreeRefreshPhaseRunsOnlyWhileRunning)
    {
        settings.mode = 3;
        settings.freeTime = 100.0f; // the refresh cycle lasts the free time
        follow.startBlock (settings, transport, true);
        EXPECT_DOUBLE_EQ (follow.getRefreshIncrement(), 1.0 / 4410.0);

        double phase = 0.0;
        for (int n = 0; n <= 1102; ++n)
            phase = follow.nextRefreshPhase (n);
        EXPECT_NEAR (phase, 1102.0 / 4410.0, 1.0e-9);

        follow.startBlock (settings, transport, false);
        const double held = follow.nextRefreshPhase (0);
        EXPECT_EQ (follow.nextRefreshPhase (1), held);

        // Host playing, but free timing: the engine's own cycle, not the grid.
        transport.hasPosition = transport.playing = true;
        transport.ppq = 7.77;
        follow.startBlock (settings, transport, true);
        EXPECT_EQ (follow.nextRefreshPhase (0), held);
    }

    TEST_F (FollowFixture, ResetRestartsFromTheBaseValues)
    {
        settings.effects.mixes[11] = 0.2f; // reverb mix 20 %
        row (FollowEffect::reverb) = { true, 1, 0, 90.0f, 90.0f };
        follow.startBlock (settings, transport, true);
        for (int n = 0; n < 1000; ++n)
            follow.evaluate (settings, 0.1f, follow.nextRefreshPhase (n), frame);
        EXPECT_NEAR (value (FollowEffect::reverb), 90.0f, 1.0e-3f);

        follow.reset();
        follow.evaluate (settings, 0.1f, follow.nextRefreshPhase (0), frame);
        const float coefficient = 1.0f - std::exp (-1.0f / (float) (0.002 * sampleRate));
        EXPECT_NEAR (value (FollowEffect::reverb), 20.0f + 70.0f * coefficient, 1.0e-4f);
        EXPECT_NEAR (weight (FollowEffect::reverb), 1.0f / 441.0f, 1.0e-6f);
    }

    TEST_F (FollowFixture, OnlyLiveRowsActAndBadValuesTakeDefaults)
    {
        for (int t = 0; t < followTargetCount; ++t)
            settings.follow[(size_t) t] = { true, 0, 0, NAN, INFINITY };
        follow.startBlock (settings, transport, true);
        for (int n = 0; n < 2000; ++n)
            follow.evaluate (settings, 0.999f, follow.nextRefreshPhase (n), frame);

        for (int t = 0; t < followTargetCount; ++t)
        {
            const bool live = t != 0 && ! isRetiredFollowTarget (t);
            EXPECT_EQ (frame.weights[(size_t) t] > 0.0f, live) << t;
            if (live) // From default at phase ~1 of a from -> to curve: near the To default
                EXPECT_NEAR (frame.values[(size_t) t], followDescriptors[t].defaultTo, 0.01f) << t;
        }

        EXPECT_EQ (FollowModulation::clampedFrom ({ true, 1, 0, -500.0f, 500.0f }, (int) FollowEffect::gate), 5.0f);
        EXPECT_EQ (FollowModulation::clampedTo ({ true, 1, 0, -500.0f, 500.0f }, (int) FollowEffect::vibrato), 200.0f);
    }

    TEST_F (FollowFixture, SwitchedOffTheWeightFadesOutOverTenMilliseconds)
    {
        row (FollowEffect::delay) = { true, 1, 0, 0.0f, 50.0f };
        follow.startBlock (settings, transport, true);
        for (int n = 0; n < 1000; ++n)
            follow.evaluate (settings, 0.5f, follow.nextRefreshPhase (n), frame);
        ASSERT_EQ (weight (FollowEffect::delay), 1.0f);

        row (FollowEffect::delay).enabled = false;
        int samplesToZero = 0;
        while (weight (FollowEffect::delay) > 0.0f && samplesToZero < 1000)
        {
            follow.evaluate (settings, 0.5f, follow.nextRefreshPhase (0), frame);
            ++samplesToZero;
        }
        EXPECT_EQ (samplesToZero, 441);
    }

    TEST (FollowCurve, SmoothstepWithBothMotions)
    {
        const struct { double t; int motion; float expected; } cases[] = {
            { 0.0, 0, 10.0f }, { 0.5, 0, 30.0f }, { 0.25, 0, 10.0f + 40.0f * 0.15625f },
            { 0.25, 1, 30.0f }, { 0.5, 1, 50.0f }, { 0.75, 1, 30.0f }, { 1.25, 0, 10.0f + 40.0f * 0.15625f },
            { NAN, 0, 10.0f },
        };

        for (const auto& c : cases)
            EXPECT_NEAR (FollowModulation::curve (10.0f, 50.0f, c.t, c.motion), c.expected, 1.0e-5f) << c.t << " " << c.motion;
    }
} // namespace
} // namespace ovrex

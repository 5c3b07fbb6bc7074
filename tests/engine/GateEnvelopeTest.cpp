#include "../support/StutterEngineTestAccess.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace ovrex
{
namespace
{
    using Envelope = StutterEngine::FollowGateEnvelope;

    constexpr float maxStep44k = 1.0f / 88.2f; // a full swing takes at least 2 ms

    // Mid-sample phases, so that the gate sees sample n exactly.
    float phaseOf (int n, int length) { return ((float) n + 0.5f) / (float) length; }

    // Gains of one repeat of a slice of `length` samples, one call per sample.
    std::vector<float> repeatGains (Envelope& envelope, const StutterSettings& settings, int length, int attack,
                                    int release, float gateMix, float refreshPhase = 0.0f, float maxStep = maxStep44k)
    {
        std::vector<float> gains;

        for (int n = 0; n < length; ++n)
            gains.push_back (envelope.process (settings, phaseOf (n, length), refreshPhase, length, attack, release,
                                               gateMix, maxStep));

        return gains;
    }

    TEST (GateEnvelope, GainsAcrossARepeat)
    {
        struct Point
        {
            int pos;
            float gain;
        };

        struct Case
        {
            const char* what;
            float gate;
            float gateMix;
            int attack;
            int release;
            std::vector<Point> points;
        };

        // 1000-sample slice. Gate 50 %: 500 samples open, attack 100 and
        // release 50 samples, both linear; behind the gate 1 - gate mix.
        const Case cases[] = {
            { "half gate, full mix", 0.5f, 1.0f, 100, 50,
              { { 0, 0.01f }, { 49, 0.5f }, { 99, 1.0f }, { 300, 1.0f }, { 450, 1.0f }, { 475, 0.5f }, { 499, 0.02f },
                { 500, 0.0f }, { 999, 0.0f } } },
            { "half gate, half mix", 0.5f, 0.5f, 100, 50,
              { { 0, 0.505f }, { 475, 0.75f }, { 500, 0.5f }, { 999, 0.5f } } },
            { "ramps limited to half the gate", 0.2f, 1.0f, 400, 400,
              { { 0, 0.01f }, { 99, 1.0f }, { 100, 1.0f }, { 150, 0.5f }, { 199, 0.01f }, { 200, 0.0f } } },
            { "gate mix 0 leaves everything open", 0.3f, 0.0f, 100, 100, { { 0, 1.0f }, { 299, 1.0f }, { 700, 1.0f } } },
            { "gate 100 % has no ramps", 1.0f, 1.0f, 100, 100, { { 0, 1.0f }, { 500, 1.0f }, { 999, 1.0f } } },
            { "gate under 5 % counts as 5 %", 0.01f, 1.0f, 10, 10, { { 0, 0.1f }, { 49, 0.1f }, { 50, 0.0f } } },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            StutterSettings settings;
            settings.gate = c.gate;
            Envelope envelope;
            const auto gains = repeatGains (envelope, settings, 1000, c.attack, c.release, c.gateMix);

            for (const auto& p : c.points)
                EXPECT_NEAR (gains[(size_t) p.pos], p.gain, 1e-6f) << "pos " << p.pos;
        }
    }

    TEST (GateEnvelope, AGateShorterThanTwoSamples)
    {
        // 5 % of 10 samples rounds (half away from zero) to one open sample;
        // its ramps are one sample long.
        StutterSettings settings;
        settings.gate = 0.05f;
        Envelope envelope;
        const auto gains = repeatGains (envelope, settings, 10, 480, 480, 1.0f);
        EXPECT_EQ (gains[0], 1.0f);

        for (size_t n = 1; n < gains.size(); ++n)
            EXPECT_EQ (gains[n], 0.0f) << n;
    }

    // One envelope kept across repeats while the gate, the slice length
    // and the edges change (alone or together, the gate also below 5 %,
    // where a different knob gives the same gate): every repeat's gains are
    // those of a fresh envelope, with edges of at most half the gate
    // length that repeat has. A change of the gate that moves the gain by
    // more than the largest step would glide (SettingJumpsGlide below);
    // with steps of up to 1 none does, so the kept lengths alone are compared.
    TEST (GateEnvelope, KeptLengthsFollowTheGateSliceAndEdges)
    {
        struct Case
        {
            float gate;
            int length;
            int attack;
            int release;
            float gateMix;
            int gateLength;
            int attackLength;
            int releaseLength;
        };

        const Case cases[] = {
            { 0.5f, 1000, 400, 400, 1.0f, 500, 250, 250 },
            { 0.2f, 1000, 400, 400, 1.0f, 200, 100, 100 },  // the gate alone shortens the edges
            { 0.2f, 400, 400, 400, 1.0f, 80, 40, 40 },      // so does the slice alone
            { 0.9f, 400, 400, 400, 0.5f, 360, 180, 180 },   // and they grow back
            { 0.9f, 400, 30, 400, 0.5f, 360, 30, 180 },     // the attack alone
            { 0.9f, 400, 30, 7, 0.5f, 360, 30, 7 },         // the release alone
            { 0.01f, 400, 30, 7, 1.0f, 20, 10, 7 },         // below 5 %
            { 0.02f, 400, 30, 7, 1.0f, 20, 10, 7 },         // the same gate from another knob
            { 0.02f, 400, 3, 30, 1.0f, 20, 3, 10 },
            { 0.02f, 1000, 3, 30, 1.0f, 50, 3, 25 },
        };

        StutterSettings settings;
        Envelope kept;

        for (const auto& c : cases)
        {
            SCOPED_TRACE (testing::Message() << "gate " << c.gate << ", slice " << c.length << ", edges " << c.attack
                                             << "/" << c.release);
            settings.gate = c.gate;
            Envelope fresh;
            const auto gains = repeatGains (kept, settings, c.length, c.attack, c.release, c.gateMix, 0.0f, 1.0f);
            EXPECT_EQ (gains, repeatGains (fresh, settings, c.length, c.attack, c.release, c.gateMix, 0.0f, 1.0f));

            // The first sample of the attack, the last of the release, the closed gate.
            const auto edge = [&] (int edgeLength) { return 1.0f + c.gateMix * (1.0f / (float) edgeLength - 1.0f); };
            EXPECT_EQ (gains[0], edge (c.attackLength));
            EXPECT_EQ (gains[(size_t) c.gateLength - 1], edge (c.releaseLength));
            EXPECT_EQ (gains[(size_t) c.gateLength], 1.0f - c.gateMix);
        }
    }

    TEST (GateEnvelope, EdgesDefaultToTheSmoothTime)
    {
        // 48 kHz, attack and release 0 ms, Smooth 10 ms = 480 samples.
        StutterEngine engine;
        engine.prepare (48000, 1);
        StutterEngineTestAccess t { engine };
        StutterSettings settings;
        settings.gate = 0.5f;

        struct Case
        {
            int length;
            int pos;
            float gain;
        };

        // A 4000-sample slice: 480-sample edges. A 600-sample slice: the
        // 300-sample gate limits them to 150.
        for (const auto& c : { Case { 4000, 239, 0.5f }, Case { 4000, 1760, 0.5f }, Case { 600, 74, 0.5f },
                               Case { 600, 149, 1.0f } })
        {
            // Slices of chosen lengths in a chosen buffer, without capturing them.
            t.sliceActive() = true;
            t.sliceLength() = c.length;
            t.sliceBufferIndex() = 0;
            t.gateEnvelope (0).clear();
            const auto gains = t.gateGains (settings, phaseOf (c.pos, c.length), 0.0f, 0.0f,
                                            { 1.0f, 0.0f, 0.0f, 480.0f });
            EXPECT_NEAR (gains[0], c.gain, 1e-6f) << c.length << " at " << c.pos;
            EXPECT_EQ (gains[1], 1.0f);
        }
    }

    TEST (GateEnvelope, EngineGainsPerSliceBuffer)
    {
        StutterEngine engine;
        engine.prepare (44100, 2);
        StutterEngineTestAccess t { engine };
        StutterSettings settings;
        settings.gate = 0.5f;
        const StutterEngineTestAccess::GateRampValues ramps { 1.0f, 10.0f, 10.0f, 441.0f };

        // No slice: both buffers play at unity.
        EXPECT_EQ (t.gateGains (settings, 0.9f, 0.9f, 0.0f, ramps), (std::array<float, 2> { 1.0f, 1.0f }));

        // The current slice (buffer 1) is gated; the idle buffer stays at 1.
        // A 1000-sample slice in buffer 1, without capturing one.
        t.sliceActive() = true;
        t.sliceLength() = 1000;
        t.sliceBufferIndex() = 1;
        EXPECT_EQ (t.gateGains (settings, 0.9f, 0.2f, 0.0f, ramps), (std::array<float, 2> { 1.0f, 0.0f }));

        // During a slice crossfade the outgoing slice is gated by its own phase.
        // ... and a previous slice mid-crossfade, which only a second capture would make.
        t.previousBufferIndex() = 0;
        t.previousLength() = 2000;
        t.sliceCrossfadeRemaining() = 10;
        EXPECT_EQ (t.gateGains (settings, 0.2f, 0.9f, 0.0f, ramps), (std::array<float, 2> { 0.0f, 1.0f }));

        // The block targets: gate mix as a fraction, attack and release in samples.
        settings.gateMix = 1.5f;
        settings.gateAttack = 10.0f;
        settings.gateRelease = -3.0f;
        t.setGateTargets (settings);
        EXPECT_EQ (t.gateMixRamp().getTargetValue(), 1.0f);
        EXPECT_NEAR (t.attackRamp().getTargetValue(), 441.0f, 1e-3f);
        EXPECT_EQ (t.releaseRamp().getTargetValue(), 0.0f);
    }

    TEST (GateEnvelope, SettingJumpsGlideAndTheGatesOwnEdgesDoNot)
    {
        // GATE Follow off. A 1000-sample repeat with 100-sample edges; in
        // its middle the gate (or the gate mix) changes, as a host's
        // automation or the knob changes it between blocks.
        struct Case
        {
            const char* what;
            float gateBefore, gateAfter;
            float mixBefore, mixAfter;
            int at;           // the first sample with the new setting
            bool glides;      // else the gain takes the new target at once
            float target;     // the gain the new setting asks for there
        };

        const Case cases[] = {
            { "8 -> 92 % where the gate opens", 0.08f, 0.92f, 1.0f, 1.0f, 500, true, 1.0f },
            { "55 -> 8 % where the gate closes", 0.55f, 0.08f, 1.0f, 1.0f, 300, true, 0.0f },
            { "gate mix 0 -> 1 behind the gate", 0.5f, 0.5f, 0.0f, 1.0f, 700, true, 0.0f },
            // Less than a step of 0.01, as the gate mix's ramp moves it.
            { "gate mix 1 -> 0.995 behind the gate", 0.5f, 0.5f, 1.0f, 0.995f, 700, false, 1.0f - 0.995f },
            { "30 -> 60 % within both gates", 0.3f, 0.6f, 1.0f, 1.0f, 120, false, 1.0f },
        };

        constexpr int length = 1000;
        constexpr float maxStep = 0.01f;

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            StutterSettings settings;
            settings.gate = c.gateBefore;
            Envelope envelope;
            float previous = 0.0f, previousStep = 0.0f;
            int arrived = -1;

            for (int n = 0; n < length; ++n)
            {
                const bool after = n >= c.at;
                settings.gate = after ? c.gateAfter : c.gateBefore;
                const float gain = envelope.process (settings, phaseOf (n, length), 0.0f, length, 100, 100,
                                                     after ? c.mixAfter : c.mixBefore, maxStep);

                if (n == c.at && ! c.glides)
                {
                    EXPECT_NEAR (gain, c.target, 1e-6f);
                    EXPECT_FALSE (envelope.glidePending());
                    EXPECT_FALSE (envelope.gliding());
                }

                if (n >= c.at && c.glides && arrived < 0)
                {
                    // At most a step of 0.01 that changes by at most
                    // 0.01 / 25 per sample (the glide's limits for a
                    // 100-sample edge), until the gain arrives.
                    ASSERT_LE (std::abs (gain - previous), maxStep + 1e-6f) << n;
                    ASSERT_LE (std::abs (gain - previous - previousStep), maxStep / 25.0f + 1e-6f) << n;

                    if (gain == c.target)
                        arrived = n - c.at;
                }

                previousStep = n > 0 ? gain - previous : 0.0f;
                previous = gain;
            }

            // From one end to the other at no more than 0.01 per sample,
            // speeding up and slowing down: a few milliseconds.
            if (c.glides)
            {
                EXPECT_GT (arrived, 100);
                EXPECT_LT (arrived, 200);
            }

            // The next repeat is the new gate's own, hard edges and all.
            Envelope fresh;
            EXPECT_EQ (repeatGains (envelope, settings, length, 100, 100, c.mixAfter, 0.0f, maxStep),
                       repeatGains (fresh, settings, length, 100, 100, c.mixAfter, 0.0f, maxStep));
        }
    }

    StutterSettings gateFollow (float from, float to, int motion)
    {
        StutterSettings settings;
        settings.gate = 1.0f;
        auto& row = settings.follow[(size_t) FollowEffect::gate];
        row.enabled = true;
        row.from = from;
        row.to = to;
        row.motion = motion;
        return settings;
    }

    TEST (GateEnvelope, FollowLatchesTheGateOncePerRepeat)
    {
        struct Case
        {
            const char* what;
            float from;
            float to;
            int motion;
            float gates[4]; // latched for repeats starting at refresh phase 0, 1/4, 1/2, 3/4
        };

        // smoothstep(1/4) = 0.15625, smoothstep(1/2) = 0.5.
        const Case cases[] = {
            { "100 to 50", 100, 50, 0, { 1.0f, 0.921875f, 0.75f, 0.578125f } },
            { "100 to 50 to 100", 100, 50, 1, { 1.0f, 0.75f, 0.5f, 0.75f } },
            { "From and To clamped to 5..100", 150, 0, 0, { 1.0f, 0.8515625f, 0.525f, 0.1984375f } },
            { "not a number: 100 and 50", std::nanf (""), std::nanf (""), 0, { 1.0f, 0.921875f, 0.75f, 0.578125f } },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            const auto settings = gateFollow (c.from, c.to, c.motion);
            Envelope envelope;
            constexpr int length = 4000; // four repeats per refresh cycle

            for (int repeat = 0; repeat < 4; ++repeat)
            {
                // The refresh phase moves on inside the repeat; the gate does not.
                for (int n = 0; n < length; ++n)
                {
                    const float refreshPhase = (float) (repeat * length + n) / (float) (4 * length);
                    envelope.process (settings, phaseOf (n, length), refreshPhase, length, 40, 40, 1.0f,
                                      maxStep44k);
                    ASSERT_FLOAT_EQ (envelope.followedGate(), c.gates[repeat]) << "repeat " << repeat << " n " << n;
                    ASSERT_TRUE (envelope.followsGate());
                }
            }
        }
    }

    TEST (GateEnvelope, FollowedGateGlidesWithinItsLimits)
    {
        // Gate Follow from 100 % to 20 % and back: the first repeat latches
        // 100 %, the second 20 %, so its gate closes at 0.2 * 4410 = 882
        // samples, which a 4-sample release edge would do at once.
        const auto settings = gateFollow (100, 20, 1);
        Envelope envelope;
        constexpr int length = 4410;

        // Steps of at most 1/88.2 that change by at most amax per sample.
        const float steps = 88.2f;
        const float maxSpeed = std::min (1.25f / steps, maxStep44k);
        const float maxAcceleration = maxSpeed / std::max (1.0f, steps / 4.0f);

        float previous = envelope.process (settings, phaseOf (0, length), 0.0f, length, 4, 4, 1.0f, maxStep44k);
        float previousStep = 0.0f;
        int firstSilent = -1;

        for (int n = 1; n < 2 * length; ++n)
        {
            const float refreshPhase = n < length ? 0.0f : 0.5f;
            const float gain = envelope.process (settings, phaseOf (n % length, length), refreshPhase, length, 4, 4,
                                                 1.0f, maxStep44k);
            const float step = gain - previous;

            ASSERT_LE (std::abs (step), maxStep44k + 1e-6f) << n;
            ASSERT_GE (gain, 0.0f);
            ASSERT_LE (gain, 1.0f);

            // The glide's slight overshoot is cut off at 0 and 1, which
            // shortens its last step; elsewhere it speeds up and slows down
            // by at most amax per sample.
            if (gain > 0.0f && gain < 1.0f)
            {
                ASSERT_LE (std::abs (step - previousStep), maxAcceleration + 1e-6f) << n;
            }

            if (n >= length && gain == 0.0f && firstSilent < 0)
                firstSilent = n - length;

            previous = gain;
            previousStep = step;
        }

        // The glide down takes a few milliseconds and settles exactly on 0.
        EXPECT_FLOAT_EQ (envelope.followedGate(), 0.2f);
        EXPECT_GT (firstSilent, 882 + 88);
        EXPECT_LT (firstSilent, 882 + 441);
        EXPECT_EQ (previous, 0.0f);
        EXPECT_FALSE (envelope.gliding());
    }

    TEST (GateEnvelope, GlideFinishesAfterFollowIsSwitchedOff)
    {
        // Follow holds the gate at 20 %: by the end of the repeat the gain
        // has glided to 0.
        auto settings = gateFollow (20, 20, 0);
        settings.gate = 1.0f;
        Envelope envelope;
        constexpr int length = 1000;
        constexpr float maxStep = 0.01f;
        ASSERT_EQ (repeatGains (envelope, settings, length, 2, 2, 1.0f, 0.0f, maxStep).back(), 0.0f);
        ASSERT_EQ (envelope.currentGain(), 0.0f);

        // Switched off, the next repeat latches the 100 % gate setting: the
        // gain still glides up, pending, until it arrives.
        settings.follow[(size_t) FollowEffect::gate].enabled = false;
        float previous = 0.0f;
        int arrived = -1;

        for (int n = 0; n < length && arrived < 0; ++n)
        {
            const float gain = envelope.process (settings, phaseOf (n, length), 0.0f, length, 2, 2, 1.0f, maxStep);
            EXPECT_FALSE (envelope.followsGate());
            ASSERT_LE (std::abs (gain - previous), maxStep + 1e-6f) << n;

            if (gain == 1.0f)
            {
                arrived = n;
            }
            else
            {
                EXPECT_TRUE (envelope.glidePending()) << n;
            }

            previous = gain;
        }

        // From 0 to 1 at no more than 0.01 per sample, accelerating and braking.
        EXPECT_GT (arrived, 100);
        EXPECT_LT (arrived, 200);
        EXPECT_FALSE (envelope.glidePending());

        // Arrived: the gain now follows its target sample by sample, hard
        // edges included. (The repeat in which the gate is set to 50 %
        // starts with a jump from the open gate's 1 to its attack's 0.5,
        // which glides; the next one is the gate's own.)
        settings.gate = 0.5f;
        repeatGains (envelope, settings, length, 2, 2, 1.0f, 0.0f, maxStep);
        const auto gains = repeatGains (envelope, settings, length, 2, 2, 1.0f, 0.0f, maxStep);
        EXPECT_EQ (gains[0], 0.5f);
        EXPECT_EQ (gains[1], 1.0f);
        EXPECT_EQ (gains[498], 1.0f);
        EXPECT_EQ (gains[499], 0.5f);
        EXPECT_EQ (gains[500], 0.0f);
    }
} // namespace
} // namespace ovrex

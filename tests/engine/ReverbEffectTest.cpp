#include "engine/EngineMath.h"
#include "engine/ReverbEffect.h"

#include "../support/TailRunScript.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <vector>

using namespace ovrex;

namespace
{
    constexpr double sampleRate = 44100.0;

    struct Output
    {
        std::vector<float> left, right;
    };

    // Full mix with the tail gate open, no pre-delay, the given diffusion.
    ReverbEffect::Settings wetSettings (float amount, float diffusionPercent)
    {
        ReverbEffect::Settings settings;
        settings.amount = amount;
        settings.diffusionPercent = diffusionPercent;
        settings.mix = 1.0f;
        settings.tailGate = 1.0f;
        return settings;
    }

    // An impulse of 0.5 on the left input only, through the reverb at full mix.
    Output impulseResponse (float amount, float diffusionPercent, int samples)
    {
        ReverbEffect reverb;
        reverb.prepare (sampleRate);
        reverb.reset (amount);

        Output out { std::vector<float> ((size_t) samples), std::vector<float> ((size_t) samples) };
        for (int n = 0; n < samples; ++n)
        {
            float left = n == 0 ? 0.5f : 0.0f, right = 0.0f;
            reverb.process (left, right, wetSettings (amount, diffusionPercent));
            out.left[(size_t) n] = left;
            out.right[(size_t) n] = right;
        }
        return out;
    }

    double sum (const std::vector<float>& signal, int from, int to)
    {
        double total = 0.0;
        for (int n = from; n < to; ++n)
            total += signal[(size_t) n];
        return total;
    }
} // namespace

TEST (ReverbEffectTest, LineLengthsAndRecirculationGainFollowTheAmount)
{
    // Lines (0.07r + 0.035) s and (0.11r + 0.061) s, feedback g = 0.25 + 0.48r.
    // Interpolation and damping keep each echo's area: the first line's first
    // echo carries 0.5, the second line's 0.55 x 0.5, the first line's second
    // echo g x 0.5; the output is 0.58 x both lines.
    struct Case
    {
        float amount;
        int firstLine;  // first sample of the first line's echo (35 / 105 ms)
        int secondLine; // (61 / 171 ms)
        float gain;
    };
    for (const Case c : { Case { 0.0f, 1543, 2690, 0.25f }, Case { 1.0f, 4630, 7541, 0.73f } })
    {
        const auto out = impulseResponse (c.amount, 0.0f, 2 * c.firstLine + 100);

        for (int n = 0; n < c.firstLine; ++n)
            ASSERT_EQ (out.left[(size_t) n], 0.0f) << n;
        EXPECT_NE (out.left[(size_t) c.firstLine], 0.0f);

        EXPECT_NEAR (sum (out.left, c.firstLine, c.firstLine + 80), 0.58 * 0.5, 1.0e-4) << "amount " << c.amount;
        EXPECT_NEAR (sum (out.left, c.secondLine, c.secondLine + 80), 0.58 * 0.55 * 0.5, 1.0e-4) << "amount " << c.amount;
        EXPECT_NEAR (sum (out.left, 2 * c.firstLine, 2 * c.firstLine + 80), 0.58 * c.gain * 0.5, 1.0e-4)
            << "amount " << c.amount;
    }
}

TEST (ReverbEffectTest, WithoutDiffusionTheChannelsReverberateApart)
{
    const auto apart = impulseResponse (0.5f, 0.0f, 22050);
    for (float sample : apart.right)
        ASSERT_EQ (sample, 0.0f);

    const auto coupled = impulseResponse (0.5f, 50.0f, 22050);
    EXPECT_GT (std::abs (sum (coupled.right, 0, 22050)), 1.0e-3);
}

TEST (ReverbEffectTest, ClosedTailGateLetsTheTailRingAndSilenceLeavesNoTrace)
{
    const auto fresh = impulseResponse (0.5f, 50.0f, 20000);

    // An impulse entered before the gate closes rings on as before.
    {
        ReverbEffect reverb;
        reverb.prepare (sampleRate);
        reverb.reset (0.5f);
        auto settings = wetSettings (0.5f, 50.0f);

        for (int n = 0; n < 20000; ++n)
        {
            float left = n == 0 ? 0.5f : 0.0f, right = 0.0f;
            settings.tailGate = n == 0 ? 1.0f : 0.0f;
            reverb.process (left, right, settings);
            ASSERT_EQ (left, fresh.left[(size_t) n]) << n;
            ASSERT_EQ (right, fresh.right[(size_t) n]) << n;
        }
    }

    // A long stretch with the gate closed on empty lines (pre-delay on, mixed
    // in at half) leaves the reverb exactly as fresh.
    ReverbEffect reverb;
    reverb.prepare (sampleRate);
    reverb.reset (0.5f);
    auto closed = wetSettings (0.5f, 50.0f);
    closed.preDelayMs = 100.0f;
    closed.mix = 0.5f;
    closed.tailGate = 0.0f;

    for (int n = 0; n < 20001; ++n)
    {
        float left = 0.5f, right = -0.25f;
        reverb.process (left, right, closed);
        ASSERT_EQ (left, 0.25f) << n;
        ASSERT_EQ (right, -0.125f) << n;
    }

    for (int n = 0; n < 20000; ++n)
    {
        float left = n == 0 ? 0.5f : 0.0f, right = 0.0f;
        reverb.process (left, right, wetSettings (0.5f, 50.0f));
        ASSERT_EQ (left, fresh.left[(size_t) n]) << n;
        ASSERT_EQ (right, fresh.right[(size_t) n]) << n;
    }
}

TEST (ReverbEffectTest, AmountReturningToAnEarlierValueCrossfadesBack)
{
    // Amount 0.5 -> 1 -> 0.5 over silence, the return coming after the first
    // length crossfade or during it (where it waits for its end). Either way
    // the lines end up at the lengths of 0.5: an impulse then rings as on a
    // fresh reverb.
    struct Case
    {
        int awayAt;
        int backAt;
    };
    const auto fresh = impulseResponse (0.5f, 50.0f, 12000);

    for (const Case c : { Case { 100, 3000 }, Case { 100, 500 } })
    {
        ReverbEffect reverb;
        reverb.prepare (sampleRate);
        reverb.reset (0.5f);

        for (int n = 0; n < 6000; ++n)
        {
            float left = 0.0f, right = 0.0f;
            const float amount = n >= c.awayAt && n < c.backAt ? 1.0f : 0.5f;
            reverb.process (left, right, wetSettings (amount, 50.0f));
        }

        for (int n = 0; n < 12000; ++n)
        {
            float left = n == 0 ? 0.5f : 0.0f, right = 0.0f;
            reverb.process (left, right, wetSettings (0.5f, 50.0f));
            ASSERT_EQ (left, fresh.left[(size_t) n]) << "back at " << c.backAt << ", sample " << n;
            ASSERT_EQ (right, fresh.right[(size_t) n]) << "back at " << c.backAt << ", sample " << n;
        }
    }
}

// With the gate closed the tail rings out until the lines and the damping
// hold nothing; from there on the reverb passes silent frames without moving
// its lines. However long that lasts, the next impulse must ring exactly as
// on a fresh reverb.
TEST (ReverbEffectTest, DecayedTailLeavesNoTraceWhateverTheSilenceLasts)
{
    const auto fresh = impulseResponse (0.3f, 50.0f, 12000);

    for (const int extra : { 0, 1, 777, 11249, 30011 })
    {
        ReverbEffect reverb;
        reverb.prepare (sampleRate);
        reverb.reset (0.3f);
        auto preDelayed = wetSettings (0.3f, 50.0f);
        preDelayed.preDelayMs = 30.0f;

        // Stereo noise through the open gate (pre-delay on), then the tail rings out.
        juce::Random random (11);
        for (int n = 0; n < 3000; ++n)
        {
            float left = random.nextFloat() - 0.5f, right = random.nextFloat() - 0.5f;
            reverb.process (left, right, preDelayed);
        }

        const auto silent = [&reverb]
        {
            return reverb.getFirstLine().isSilent() && reverb.getSecondLine().isSilent()
                   && reverb.getPreDelayLine().isSilent();
        };
        int silentFor = 0;
        preDelayed.tailGate = 0.0f;
        for (int n = 0; n < 2000000 && silentFor <= extra; ++n)
        {
            float left = 0.0f, right = 0.0f;
            reverb.process (left, right, preDelayed);
            silentFor = silent() ? silentFor + 1 : 0;
        }
        ASSERT_GT (silentFor, extra) << "the tail never fell silent";

        for (int n = 0; n < 12000; ++n)
        {
            float left = n == 0 ? 0.5f : 0.0f, right = 0.0f;
            reverb.process (left, right, wetSettings (0.3f, 50.0f));
            ASSERT_EQ (left, fresh.left[(size_t) n]) << "after " << extra << ", sample " << n;
            ASSERT_EQ (right, fresh.right[(size_t) n]) << "after " << extra << ", sample " << n;
        }
    }
}

// The damping, recirculation, pre-delay and coupling terms are kept while
// their settings hold. On lines that hold only zeros none of them has any
// effect: a reverb switched to new settings before an impulse (the amount's
// crossfade ending first) must ring exactly as one that had them all along.
TEST (ReverbEffectTest, SettingChangesReachTheTail)
{
    struct Setting
    {
        float amount, preDelayMs, diffusionPercent;
    };
    struct Case
    {
        Setting before, after;
    };
    const auto render = [] (const Case& c, bool switched)
    {
        ReverbEffect reverb;
        reverb.prepare (sampleRate);
        reverb.reset (switched ? c.before.amount : c.after.amount);
        Output out { std::vector<float> (20000), std::vector<float> (20000) };

        for (int n = 0; n < 20000; ++n)
        {
            const Setting& s = ! switched || n >= 3000 ? c.after : c.before;
            float left = n == 6000 ? 0.5f : 0.0f, right = n == 6000 ? -0.25f : 0.0f;
            auto settings = wetSettings (s.amount, s.diffusionPercent);
            settings.preDelayMs = s.preDelayMs;
            reverb.process (left, right, settings);
            out.left[(size_t) n] = left;
            out.right[(size_t) n] = right;
        }
        return out;
    };

    for (const Case c : { Case { { 0.3f, 0.0f, 50.0f }, { 0.8f, 0.0f, 50.0f } },
                          Case { { 0.5f, 0.0f, 50.0f }, { 0.5f, 40.0f, 50.0f } },
                          Case { { 0.5f, 40.0f, 50.0f }, { 0.5f, 0.0f, 50.0f } },
                          Case { { 0.5f, 10.0f, 0.0f }, { 0.5f, 10.0f, 90.0f } },
                          Case { { 0.9f, 100.0f, 80.0f }, { 0.2f, 5.0f, 20.0f } } })
    {
        const auto expected = render (c, false);
        const auto actual = render (c, true);

        for (int n = 0; n < 20000; ++n)
        {
            ASSERT_EQ (actual.left[(size_t) n], expected.left[(size_t) n]) << "after amount " << c.after.amount << ": " << n;
            ASSERT_EQ (actual.right[(size_t) n], expected.right[(size_t) n]) << "after amount " << c.after.amount << ": " << n;
        }
    }
}

TEST (ReverbEffectTest, EachOutputBendsOverTheKneeOnItsOwn)
{
    // At mix 0 each output is its input through the knee: magnitudes above
    // 0.92 bend to 0.92 + e / (e / 0.08 + 1), e the excess, keeping the sign,
    // whatever the other channel does.
    const auto bent = [] (float x)
    {
        const float excess = std::abs (x) - 0.92f;
        return std::abs (x) <= 0.92f ? x : std::copysign (0.92f + excess / (excess / (1.0f - 0.92f) + 1.0f), x);
    };

    ReverbEffect reverb;
    reverb.prepare (sampleRate);
    reverb.reset (0.5f);
    auto dry = wetSettings (0.5f, 50.0f);
    dry.mix = 0.0f;
    const float pairs[][2] = { { 0.5f, 1.4f }, { -1.4f, 0.3f }, { 1.2f, -1.3f }, { 0.25f, -0.95f },
                               { -0.93f, -0.2f }, { 0.6f, -0.6f }, { 3.0f, 0.92f } };
    for (int round = 0; round < 2; ++round)
        for (const auto& pair : pairs)
        {
            float left = pair[0], right = pair[1];
            reverb.process (left, right, dry);
            EXPECT_EQ (left, bent (pair[0])) << pair[0] << ", " << pair[1];
            EXPECT_EQ (right, bent (pair[1])) << pair[0] << ", " << pair[1];
        }
}

TEST (ReverbEffectTest, RunsMatchTheSampleBySampleReverbBitForBit)
{
    // A run takes the loop over stretches without a crossfade, with the gate
    // open and the amount steady, up to the next wrap of any line; the rest
    // goes through process. Over a script of segments (loud input through
    // tanh and the knees, pre-delays direct, of exactly one sample and
    // longer, crossfades, a closed gate while the tail rings, and after a
    // reset while it is silent) the outputs keep the bits of process,
    // whatever the runs' lengths. A low rate wraps the lines every few
    // hundred samples.
    constexpr double lowRate = 4000.0;
    struct Segment
    {
        int samples;
        float amount, preDelayMs, diffusionPercent, tailGate, level;
        bool resetFirst = false;
    };
    const Segment script[] = {
        { 900, 0.5f, 0.0f, 80.0f, 1.0f, 2.0f },         { 700, 0.5f, 0.25f, 50.0f, 1.0f, 0.7f },
        { 700, 0.9f, 100.0f, 100.0f, 1.0f, 1.2f },      { 700, 0.91f, 0.1f, 0.0f, 0.6f, 0.5f },
        { 600, 0.91f, 37.3f, 30.0f, 0.0f, 0.8f },       { 300, 0.2f, 37.3f, 30.0f, 0.0f, 0.8f, true },
        { 1500, 0.0f, 12.0f, 150.0f, 1.0f, 0.9f },
    };

    const test::TailRunScript signal (script);
    const std::vector<int>& starts = signal.starts;
    const int total = signal.total();
    auto left = signal.left, right = signal.right;
    const std::vector<float>& mixes = signal.mixes;

    ReverbEffect perSample, inRuns;
    for (ReverbEffect* reverb : { &perSample, &inRuns })
    {
        reverb->prepare (lowRate);
        reverb->reset (script[0].amount);
    }

    auto expectedLeft = left, expectedRight = right;
    for (size_t segment = 0; segment < std::size (script); ++segment)
    {
        const Segment& s = script[segment];
        const int start = starts[segment];
        const ReverbEffect::Settings settings { s.amount, s.preDelayMs, s.diffusionPercent, 0.0f, s.tailGate };
        for (ReverbEffect* reverb : { &perSample, &inRuns })
            if (s.resetFirst)
                reverb->reset (s.amount);

        for (int n = start; n < start + s.samples; ++n)
        {
            auto sample = settings;
            sample.mix = mixes[(size_t) n];
            perSample.process (expectedLeft[(size_t) n], expectedRight[(size_t) n], sample);
        }

        test::TailRunScript::inRuns (start, start + s.samples, [&] (int first, int count)
                                     { inRuns.processRun (left.data() + first, right.data() + first, count, settings, mixes.data() + first); });

        ASSERT_EQ (perSample.getFirstLine().isSilent(), inRuns.getFirstLine().isSilent()) << segment;
        ASSERT_EQ (perSample.getPreDelayLine().isSilent(), inRuns.getPreDelayLine().isSilent()) << segment;
    }

    ASSERT_EQ (std::memcmp (left.data(), expectedLeft.data(), sizeof (float) * (size_t) total), 0);
    ASSERT_EQ (std::memcmp (right.data(), expectedRight.data(), sizeof (float) * (size_t) total), 0);

    // The script reaches the knee, and a silent reverb that only mixes the
    // dry input down, through the knee.
    EXPECT_GT (*std::max_element (expectedLeft.begin(), expectedLeft.end()), 0.92f);
    for (int n = starts[5]; n < starts[6]; ++n)
    {
        const float dry = test::TailRunScript::leftInput (n, script[5].level);
        ASSERT_EQ (expectedLeft[(size_t) n], softKnee (dry + std::clamp (mixes[(size_t) n], 0.0f, 1.0f) * (0.0f - dry))) << n;
    }
}

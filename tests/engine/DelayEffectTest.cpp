#include "engine/DelayEffect.h"
#include "engine/EngineMath.h"

#include "../support/TailRunScript.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <utility>
#include <vector>

using namespace ovrex;

namespace
{
    constexpr double sampleRate = 44100.0;

    struct Output
    {
        std::vector<float> left, right;
    };

    // Full mix with the tail gate open, no feedback and no ping-pong.
    DelayEffect::Settings wetSettings (float timeMs)
    {
        DelayEffect::Settings settings;
        settings.timeMs = timeMs;
        settings.mix = 1.0f;
        settings.tailGate = 1.0f;
        return settings;
    }

    // An impulse of 0.5 on the left input through the delay at full mix.
    Output impulseResponse (float timeMs, float feedbackPercent, float pingPong, int samples)
    {
        DelayEffect delay;
        delay.prepare (sampleRate);
        delay.reset (timeMs);
        auto settings = wetSettings (timeMs);
        settings.feedbackPercent = feedbackPercent;
        settings.pingPong = pingPong;

        Output out { std::vector<float> ((size_t) samples), std::vector<float> ((size_t) samples) };
        for (int n = 0; n < samples; ++n)
        {
            float left = n == 0 ? 0.5f : 0.0f, right = 0.0f;
            delay.process (left, right, settings);
            out.left[(size_t) n] = left;
            out.right[(size_t) n] = right;
        }
        return out;
    }

    // The first sample of an echo after silence: the onset guard starts it at
    // 65 %, then the feedback low-pass at 7500 Hz passes alpha of it.
    float echoOnset (float level)
    {
        const float alpha = 1.0f - std::exp (-2.0f * 3.14159265f * 7500.0f / 44100.0f);
        return alpha * 0.65f * level;
    }
} // namespace

TEST (DelayEffectTest, EchoArrivesExactlyOneDelayTimeLater)
{
    // 250 ms at 44.1 kHz is 11025 samples; the dry impulse is mixed out.
    const auto out = impulseResponse (250.0f, 50.0f, 0.0f, 11100);
    for (int n = 0; n < 11025; ++n)
        ASSERT_EQ (out.left[(size_t) n], 0.0f) << n;
    EXPECT_NEAR (out.left[11025], echoOnset (0.5f), 1.0e-6f);
    EXPECT_LT (std::abs (out.left[11026]), std::abs (out.left[11025]));

    for (float sample : out.right)
        ASSERT_EQ (sample, 0.0f);
}

TEST (DelayEffectTest, PingPongAlternatesTheEchoesBetweenTheSides)
{
    // The average of the inputs (0.25) enters the left line; its echo is
    // copied into the right line and comes back to the left with the
    // feedback gain, one delay time later each.
    const int t = 4410; // 100 ms
    const auto out = impulseResponse (100.0f, 50.0f, 1.0f, 4 * t + 50);

    auto peak = [] (const std::vector<float>& side, int at)
    {
        float p = 0.0f;
        for (int n = at - 20; n < at + 20; ++n)
            p = std::max (p, std::abs (side[(size_t) n]));
        return p;
    };

    EXPECT_NEAR (out.left[(size_t) t], echoOnset (0.25f), 1.0e-6f);
    EXPECT_LT (peak (out.right, t), 1.0e-6f);
    EXPECT_NEAR (out.right[(size_t) (2 * t)], echoOnset (0.25f), 1.0e-6f);
    EXPECT_LT (peak (out.left, 2 * t), 1.0e-6f);
    EXPECT_GT (peak (out.left, 3 * t), 1.0e-3f);
    EXPECT_LT (peak (out.right, 3 * t), 1.0e-6f);
    EXPECT_GT (peak (out.right, 4 * t), 1.0e-4f);
    EXPECT_LT (peak (out.left, 4 * t), 1.0e-6f);
}

TEST (DelayEffectTest, PartialPingPongFeedsTheRightLineFromTheLeftEchoBeforeItsGuard)
{
    // At a ping-pong of 0.4 the left line takes 0.5 + 0.4 x (0.25 - 0.5) =
    // 0.4 of a left impulse of 0.5. Its echo returns at t; 0.4 of it as the
    // DC blocker passes it (before the guard and the low-pass) enters the
    // right line, whose echo comes out of silence at 2t.
    const int t = 4410; // 100 ms
    const auto out = impulseResponse (100.0f, 50.0f, 0.4f, 2 * t + 10);

    EXPECT_NEAR (out.left[(size_t) t], echoOnset (0.4f), 1.0e-6f);
    for (int n = 0; n < 2 * t; ++n)
        ASSERT_EQ (out.right[(size_t) n], 0.0f) << n;
    EXPECT_NEAR (out.right[(size_t) (2 * t)], echoOnset (0.4f * 0.4f), 1.0e-6f);
}

TEST (DelayEffectTest, WithoutPingPongEachChannelRingsAsIfTheOtherWereSilent)
{
    // The left passes the knee (0.97 at its peaks) while the right is
    // silent, and the right's first echo starts under its own onset guard
    // while the left still rings: each channel, bit for bit, as in a run
    // with the other's input silent.
    constexpr int delaySamples = 11025, samples = 60000;
    const auto input = [] (int n, int channel)
    {
        if (channel == 0)
            return n < 15000 ? 0.97f * std::sin (0.01f * (float) n) : 0.0f;
        return n >= 20000 && n < 26000 ? -0.6f * std::sin (0.013f * (float) n) : 0.0f;
    };

    const auto run = [&] (bool leftIn, bool rightIn)
    {
        DelayEffect delay;
        delay.prepare (sampleRate);
        delay.reset (250.0f);
        auto settings = wetSettings (250.0f);
        settings.feedbackPercent = 85.0f;
        Output out { std::vector<float> (samples), std::vector<float> (samples) };

        for (int n = 0; n < samples; ++n)
        {
            float left = leftIn ? input (n, 0) : 0.0f, right = rightIn ? input (n, 1) : 0.0f;
            delay.process (left, right, settings);
            out.left[(size_t) n] = left;
            out.right[(size_t) n] = right;
        }
        return out;
    };

    const auto both = run (true, true), leftAlone = run (true, false), rightAlone = run (false, true);

    for (size_t n = 0; n < (size_t) samples; ++n)
    {
        ASSERT_EQ (both.left[n], leftAlone.left[n]) << n;
        ASSERT_EQ (both.right[n], rightAlone.right[n]) << n;
    }

    const int rightEcho = 20000 + delaySamples;
    EXPECT_NEAR (both.right[(size_t) rightEcho], echoOnset (input (20000, 1)), 1.0e-6f);
    EXPECT_GT (std::abs (both.left[(size_t) rightEcho]), 0.0015f) << "the left still rings";
}

TEST (DelayEffectTest, TimeChangesCrossfadeOverTwentyMillisecondsAndSmallStepsWait)
{
    // 48 kHz, 250 ms = 12000 samples; the crossfade lasts 960 samples.
    struct Case
    {
        float newTimeMs;
        int changeAt;
        float expectedEchoLevel; // what the taps read at sample 12000
    };
    const Case cases[] = {
        { 250.1f, 0, 0.5f },                              // 4.8 samples: ignored
        { 251.0f, 0, 0.0f },                              // 48 samples: moved before the echo
        { 251.0f, 11500, 0.5f * (1.0f - 501.0f / 960.0f) }, // blended 501 / 960 of the way
    };

    for (const auto& c : cases)
    {
        DelayEffect delay;
        delay.prepare (48000.0);
        delay.reset (250.0f);

        const float alpha = 1.0f - std::exp (-2.0f * 3.14159265f * 7500.0f / 48000.0f);
        for (int n = 0; n <= 12000; ++n)
        {
            float left = n == 0 ? 0.5f : 0.0f, right = 0.0f;
            delay.process (left, right, wetSettings (n < c.changeAt ? 250.0f : c.newTimeMs));
            if (n < 12000)
                ASSERT_EQ (left, 0.0f) << n;
            else
                EXPECT_NEAR (left, alpha * 0.65f * c.expectedEchoLevel, 1.0e-6f) << c.newTimeMs << " ms from " << c.changeAt;
        }
    }
}

TEST (DelayEffectTest, ClosedTailGateKeepsEchoesInTheLineAndSilenceLeavesNoTrace)
{
    // An impulse entered before the gate closes still returns one delay later.
    {
        DelayEffect delay;
        delay.prepare (sampleRate);
        delay.reset (250.0f);
        auto settings = wetSettings (250.0f);
        settings.feedbackPercent = 50.0f;
        float echo = 0.0f;

        for (int n = 0; n <= 11025; ++n)
        {
            float left = n == 0 ? 0.5f : 0.0f, right = 0.0f;
            settings.tailGate = n == 0 ? 1.0f : 0.0f;
            delay.process (left, right, settings);
            echo = left;
        }

        EXPECT_NEAR (echo, echoOnset (0.5f), 1.0e-6f);
    }

    // A long stretch with the gate closed on an empty line (mixed in at half)
    // leaves the delay exactly as fresh: the same impulse response follows.
    const auto fresh = impulseResponse (250.0f, 50.0f, 0.3f, 23000);

    DelayEffect delay;
    delay.prepare (sampleRate);
    delay.reset (250.0f);
    auto settings = wetSettings (250.0f);
    settings.feedbackPercent = 50.0f;
    settings.pingPong = 0.3f;

    auto closed = settings;
    closed.mix = 0.5f;
    closed.tailGate = 0.0f;

    for (int n = 0; n < 30001; ++n)
    {
        float left = 0.3f, right = -0.2f;
        delay.process (left, right, closed);
        ASSERT_EQ (left, 0.15f) << n;
        ASSERT_EQ (right, -0.1f) << n;
    }

    for (int n = 0; n < 23000; ++n)
    {
        float left = n == 0 ? 0.5f : 0.0f, right = 0.0f;
        delay.process (left, right, settings);
        ASSERT_EQ (left, fresh.left[(size_t) n]) << n;
        ASSERT_EQ (right, fresh.right[(size_t) n]) << n;
    }
}

TEST (DelayEffectTest, TimeReturningToAnEarlierValueCrossfadesBack)
{
    // 250 ms -> 260 ms -> 250 ms over silence, the return coming after the
    // first crossfade or during it (where it waits for its end). Either way the
    // delay ends up at 250 ms again: an impulse then echoes as on a fresh one.
    struct Case
    {
        int awayAt;
        int backAt;
    };
    const auto fresh = impulseResponse (250.0f, 50.0f, 0.0f, 12000);

    for (const Case c : { Case { 100, 2000 }, Case { 100, 500 } })
    {
        DelayEffect delay;
        delay.prepare (sampleRate);
        delay.reset (250.0f);
        auto settings = wetSettings (250.0f);
        settings.feedbackPercent = 50.0f;

        for (int n = 0; n < 5000; ++n)
        {
            float left = 0.0f, right = 0.0f;
            settings.timeMs = n >= c.awayAt && n < c.backAt ? 260.0f : 250.0f;
            delay.process (left, right, settings);
        }

        settings.timeMs = 250.0f;
        for (int n = 0; n < 12000; ++n)
        {
            float left = n == 0 ? 0.5f : 0.0f, right = 0.0f;
            delay.process (left, right, settings);
            ASSERT_EQ (left, fresh.left[(size_t) n]) << "back at " << c.backAt << ", sample " << n;
            ASSERT_EQ (right, fresh.right[(size_t) n]) << "back at " << c.backAt << ", sample " << n;
        }
    }
}

// With the gate closed on a line that holds nothing, the delay passes
// silent frames without moving its line. However far the line had moved
// before (the gate open on zeros) and however long the silence lasts, the
// next impulse must echo exactly as on a fresh delay. (Once echoes have run
// through it, the DC blocker's state settles on a denormal rather than 0,
// so a delay that has rung stays on its full path.)
TEST (DelayEffectTest, SilenceAfterTheLineMovedLeavesNoTrace)
{
    constexpr float time = 40.0f, feedback = 10.0f, pingPong = 0.5f;
    const auto fresh = impulseResponse (time, feedback, pingPong, 4000);
    const auto freshAway = impulseResponse (0.5f * time, feedback, pingPong, 4000);

    // Some cases move the time away during the silence, some back again
    // (each move crossfades over 882 samples).
    struct Case
    {
        int open, closed;
        int awayAt = -1, backAt = -1;
    };
    for (const Case c : { Case { 1, 1 }, Case { 777, 3 }, Case { 3000, 46311 }, Case { 46312, 100003 },
                          Case { 5, 60000, 50000, 50001 }, Case { 5, 60000, 50000, 59000 },
                          Case { 5, 60000, 50000, 1 << 30 } })
    {
        const float finalTime = c.backAt > c.open + c.closed ? 0.5f * time : time;
        const auto& expected = c.backAt > c.open + c.closed ? freshAway : fresh;
        DelayEffect delay;
        delay.prepare (sampleRate);
        delay.reset (time);
        auto settings = wetSettings (time);
        settings.feedbackPercent = feedback;
        settings.pingPong = pingPong;

        for (int n = 0; n < c.open + c.closed; ++n)
        {
            float left = 0.0f, right = 0.0f;
            settings.timeMs = n >= c.awayAt && n < c.backAt ? 0.5f * time : time;
            settings.tailGate = n < c.open ? 1.0f : 0.0f;
            delay.process (left, right, settings);
        }
        ASSERT_TRUE (delay.getLine().isSilent());

        settings.timeMs = finalTime;
        settings.tailGate = 1.0f;
        for (int n = 0; n < 4000; ++n)
        {
            float left = n == 0 ? 0.5f : 0.0f, right = 0.0f;
            delay.process (left, right, settings);
            ASSERT_EQ (left, expected.left[(size_t) n]) << c.open << ", " << c.closed << ": sample " << n;
            ASSERT_EQ (right, expected.right[(size_t) n]) << c.open << ", " << c.closed << ": sample " << n;
        }
    }
}

// The loop's feedback and ping-pong terms are kept between changes of their
// settings. Before the impulse the line holds zeros, on which neither term
// has any effect: a delay switched to new settings just before it must ring
// exactly as one that had them all along, every way they can switch.
TEST (DelayEffectTest, FeedbackAndPingPongChangesReachTheLoop)
{
    struct Case
    {
        float feedbackBefore, feedbackAfter, pingPongBefore, pingPongAfter;
    };
    const auto render = [] (const Case& c, bool switched)
    {
        DelayEffect delay;
        delay.prepare (sampleRate);
        delay.reset (250.0f);
        auto settings = wetSettings (250.0f);
        Output out { std::vector<float> (30000), std::vector<float> (30000) };

        for (int n = 0; n < 30000; ++n)
        {
            const bool after = ! switched || n >= 5000;
            float left = n == 6000 ? 0.5f : 0.0f, right = n == 6000 ? -0.25f : 0.0f;
            settings.feedbackPercent = after ? c.feedbackAfter : c.feedbackBefore;
            settings.pingPong = after ? c.pingPongAfter : c.pingPongBefore;
            delay.process (left, right, settings);
            out.left[(size_t) n] = left;
            out.right[(size_t) n] = right;
        }
        return out;
    };

    for (const Case c : { Case { 0.0f, 50.0f, 0.0f, 0.0f }, Case { 50.0f, 0.0f, 0.0f, 0.0f },
                          Case { 50.0f, 50.0f, 0.0f, 1.0f }, Case { 50.0f, 50.0f, 1.0f, 0.3f },
                          Case { 20.0f, 80.0f, 0.7f, 0.2f } })
    {
        const auto expected = render (c, false);
        const auto actual = render (c, true);

        for (int n = 0; n < 30000; ++n)
        {
            ASSERT_EQ (actual.left[(size_t) n], expected.left[(size_t) n])
                << c.feedbackBefore << " -> " << c.feedbackAfter << ", " << c.pingPongBefore << " -> " << c.pingPongAfter << ": " << n;
            ASSERT_EQ (actual.right[(size_t) n], expected.right[(size_t) n])
                << c.feedbackBefore << " -> " << c.feedbackAfter << ", " << c.pingPongBefore << " -> " << c.pingPongAfter << ": " << n;
        }
    }
}

TEST (DelayEffectTest, ChannelsRunTheirOwnFiltersGuardsAndKnees)
{
    // A copy of the loop's arithmetic: the only check of the exact mixing
    // of both busy channels through a partial ping-pong and the knees.
    // The loop worked out channel by channel from its formulas at a whole
    // delay of 11025 samples, against inputs that give the two channels
    // opposite signs, keep the right silent while the left runs, start the
    // right's onset guard alone and push the left alone over the knee; the
    // ping-pong joins the channels from sample 30000 on.
    constexpr int delaySamples = 11025, samples = 60000;
    constexpr float feedbackPercent = 85.0f;
    const float feedback = feedbackPercent * 0.01f;
    const float alpha = onePoleCoefficient (7500.0f, sampleRate);
    const float pole = std::exp (-2.0f * juce::MathConstants<float>::pi * 45.0f / (float) sampleRate);
    constexpr int quietLength = 88, duckLength = 35;

    const auto input = [] (int n)
    {
        const float left = n < 15000 ? 0.97f * std::sin (0.01f * (float) n) : 0.0f;
        const float right = n >= 20000 && n < 26000 ? -0.6f * std::sin (0.013f * (float) n) : 0.0f;
        return std::pair { left, right };
    };

    struct Channel
    {
        std::vector<float> line = std::vector<float> (delaySamples, 0.0f);
        float lowPass = 0.0f, blockerInput = 0.0f, blockerOutput = 0.0f;
        int quietCount = 0, duckCountdown = 0;
    } model[2];

    DelayEffect delay;
    delay.prepare (sampleRate);
    delay.reset (250.0f);
    auto settings = wetSettings (250.0f);
    settings.feedbackPercent = feedbackPercent;
    bool rightDucked = false, leftKneed = false;

    for (int n = 0; n < samples; ++n)
    {
        const auto [inLeft, inRight] = input (n);
        const float pingPong = n < 30000 ? 0.0f : 0.4f;
        float wet[2], blocked[2];
        for (int c = 0; c < 2; ++c)
        {
            Channel& s = model[c];
            const float y = s.line[(size_t) (n % delaySamples)];
            float h = y - s.blockerInput + pole * s.blockerOutput;
            s.blockerInput = y;
            s.blockerOutput = blocked[c] = h;
            if (std::abs (h) < 0.0015f)
                s.quietCount = std::min (s.quietCount + 1, quietLength);
            else
            {
                if (s.quietCount == quietLength && s.duckCountdown <= 0)
                    s.duckCountdown = duckLength;
                s.quietCount = 0;
            }
            if (s.duckCountdown > 0)
            {
                h *= 0.65f + 0.35f * smoothstep (1.0f - (float) s.duckCountdown / (float) duckLength);
                rightDucked = rightDucked || (c == 1 && n > 20000 && model[0].duckCountdown <= 0);
                --s.duckCountdown;
            }
            s.lowPass += alpha * (h - s.lowPass);
            wet[c] = s.lowPass;
        }
        const float toLeft = (feedback * wet[0] + pingPong * (feedback * wet[1] - feedback * wet[0]))
                             + (inLeft + pingPong * (0.5f * (inLeft + inRight) - inLeft));
        const float toRight = (feedback * wet[1] + pingPong * (blocked[0] - feedback * wet[1])) + (1.0f - pingPong) * inRight;
        leftKneed = leftKneed || (std::abs (toLeft) > softKneeThreshold && std::abs (toRight) <= softKneeThreshold);
        model[0].line[(size_t) (n % delaySamples)] = softKnee (toLeft);
        model[1].line[(size_t) (n % delaySamples)] = softKnee (toRight);

        float left = inLeft, right = inRight;
        settings.pingPong = pingPong;
        delay.process (left, right, settings);
        ASSERT_EQ (left, inLeft + (wet[0] - inLeft)) << n;
        ASSERT_EQ (right, inRight + (wet[1] - inRight)) << n;
    }
    EXPECT_TRUE (rightDucked);
    EXPECT_TRUE (leftKneed);
}

TEST (DelayEffectTest, RunsMatchTheSampleBySampleDelayBitForBit)
{
    // A run takes the loop over stretches without a crossfade, with the gate
    // open and the time steady, up to the line's next wrap; everything else
    // goes through process. Over a script of segments (loud input through
    // tanh and the knee, gaps that wake the guards, whole and fractional
    // times, crossfades, a closed gate while the tail rings, and after a
    // reset until it is silent) the outputs keep the bits of process,
    // whatever the runs' lengths. A low rate wraps the line every 4,204
    // samples.
    constexpr double lowRate = 4000.0;
    struct Segment
    {
        int samples;
        float timeMs, feedbackPercent, pingPong, tailGate, level;
        bool resetFirst = false;
    };
    const Segment script[] = {
        { 900, 250.0f, 70.0f, 0.0f, 1.0f, 2.0f },        { 900, 250.0f, 120.0f, 1.0f, 1.0f, 0.5f },
        { 900, 333.3f, 95.0f, 0.5f, 1.0f, 0.8f },        { 4800, 335.0f, 60.0f, 0.25f, 0.0f, 0.8f },
        { 300, 335.0f, 60.0f, 0.0f, 0.0f, 0.0f, true },  { 500, 335.0f, 60.0f, 0.0f, 0.0f, 0.7f },
        { 2500, 1000.0f, 80.0f, 1.0f, 1.0f, 0.6f },      { 3000, 20.0f, 50.0f, 0.5f, 0.7f, 1.5f },
    };

    const test::TailRunScript signal (script);
    const std::vector<int>& starts = signal.starts;
    const int total = signal.total();
    auto left = signal.left, right = signal.right;
    const std::vector<float>& mixes = signal.mixes;

    DelayEffect perSample, inRuns;
    for (DelayEffect* delay : { &perSample, &inRuns })
    {
        delay->prepare (lowRate);
        delay->reset (script[0].timeMs);
    }

    auto expectedLeft = left, expectedRight = right;
    for (size_t segment = 0; segment < std::size (script); ++segment)
    {
        const Segment& s = script[segment];
        const int start = starts[segment];
        const DelayEffect::Settings settings { s.timeMs, s.feedbackPercent, s.pingPong, 0.0f, s.tailGate };
        for (DelayEffect* delay : { &perSample, &inRuns })
            if (s.resetFirst)
                delay->reset (s.timeMs);

        for (int n = start; n < start + s.samples; ++n)
        {
            auto sample = settings;
            sample.mix = mixes[(size_t) n];
            perSample.process (expectedLeft[(size_t) n], expectedRight[(size_t) n], sample);
        }

        test::TailRunScript::inRuns (start, start + s.samples, [&] (int first, int count)
                                     { inRuns.processRun (left.data() + first, right.data() + first, count, settings, mixes.data() + first); });

        ASSERT_EQ (perSample.getLine().isSilent(), inRuns.getLine().isSilent()) << segment;
    }

    ASSERT_EQ (std::memcmp (left.data(), expectedLeft.data(), sizeof (float) * (size_t) total), 0);
    ASSERT_EQ (std::memcmp (right.data(), expectedRight.data(), sizeof (float) * (size_t) total), 0);

    // The script reaches the knee, and a silent delay that only mixes the
    // dry input down.
    EXPECT_GT (*std::max_element (expectedLeft.begin(), expectedLeft.end()), 0.92f);
    for (int n = starts[5]; n < starts[6]; ++n)
    {
        const float dry = test::TailRunScript::leftInput (n, script[5].level);
        ASSERT_EQ (expectedLeft[(size_t) n], dry + std::clamp (mixes[(size_t) n], 0.0f, 1.0f) * (0.0f - dry)) << n;
    }
}

TEST (DelayEffectTest, RunsAtAFullRateMatchTheSampleBySampleDelayAroundTheGuards)
{
    // At 48 kHz the guards' quiet count (96 samples) outlasts any stretch a
    // run takes at once, so a run tells from the stretch's quietness alone
    // whether a guard ducks and where its count ends. A low passage of
    // bursts at half the rate (whose echo, without feedback, is quiet
    // exactly where the gaps are) after gaps of 90 to 99 samples, across the
    // count's end and across stretches; louder tones with gaps shorter and
    // longer than the count, one channel quiet while the other sounds, and
    // loud passages through tanh. With feedback and ping-pong filling the
    // gaps and without either, in runs of 64 as the engine hands them and of 1 to 70, the
    // outputs keep the bits of process.
    constexpr double rate = 48000.0;
    constexpr int total = 24000;
    std::vector<bool> lowGap ((size_t) total, false);
    for (int n = 8000, burst = 0; n < 16000; ++burst)
    {
        n += 200;
        for (int g = 0; g < 90 + burst % 10 && n < 16000; ++g, ++n)
            lowGap[(size_t) n] = true;
    }

    std::vector<float> dryLeft ((size_t) total), dryRight ((size_t) total), mixes ((size_t) total);
    for (int n = 0; n < total; ++n)
    {
        const int phase = n % 3000;
        const bool gapLeft = (phase >= 1000 && phase < 1050) || (phase >= 2000 && phase < 2300);
        const bool gapRight = phase >= 1500 && phase < 1700;
        if (n >= 8000 && n < 16000)
        {
            dryLeft[(size_t) n] = lowGap[(size_t) n] ? 0.0f : (n % 2 == 0 ? 0.01f : -0.01f);
            dryRight[(size_t) n] = gapRight ? 0.0f : 0.01f * std::sin (0.063f * (float) n);
        }
        else
        {
            const float level = n < 8000 ? 0.6f : 1.8f;
            dryLeft[(size_t) n] = gapLeft ? 0.0f : level * std::sin (0.05f * (float) n);
            dryRight[(size_t) n] = gapRight ? 0.0f : level * std::sin (0.031f * (float) n + 1.0f);
        }
        mixes[(size_t) n] = n % 700 < 350 ? 1.0f : 0.4f;
    }

    for (const bool engineRuns : { true, false })
        for (const float feedbackPercent : { 85.0f, 0.0f })
        {
            DelayEffect perSample, inRuns;
            for (DelayEffect* delay : { &perSample, &inRuns })
            {
                delay->prepare (rate);
                delay->reset (20.0f);
            }
            const DelayEffect::Settings settings { 20.0f, feedbackPercent, feedbackPercent > 0.0f ? 0.3f : 0.0f, 0.0f, 1.0f };

            auto left = dryLeft, right = dryRight, expectedLeft = dryLeft, expectedRight = dryRight;
            for (int n = 0; n < total; ++n)
            {
                auto sample = settings;
                sample.mix = mixes[(size_t) n];
                perSample.process (expectedLeft[(size_t) n], expectedRight[(size_t) n], sample);
            }
            const auto run = [&] (int first, int count)
            { inRuns.processRun (left.data() + first, right.data() + first, count, settings, mixes.data() + first); };
            if (engineRuns)
                for (int first = 0; first < total; first += 64)
                    run (first, std::min (64, total - first));
            else
                test::TailRunScript::inRuns (0, total, run);

            for (int n = 0; n < total; ++n)
            {
                ASSERT_EQ (std::memcmp (&left[(size_t) n], &expectedLeft[(size_t) n], sizeof (float)), 0) << engineRuns << " " << feedbackPercent << " " << n;
                ASSERT_EQ (std::memcmp (&right[(size_t) n], &expectedRight[(size_t) n], sizeof (float)), 0) << engineRuns << " " << feedbackPercent << " " << n;
            }
        }
}

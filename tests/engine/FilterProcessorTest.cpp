#include "engine/FilterProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <vector>

namespace ovrex
{
namespace
{
    using Complex = std::complex<double>;
    constexpr double sampleRate = 48000.0;
    constexpr double pi = 3.14159265358979323846;

    struct Setting
    {
        float position;
        int lowPassSlope;
        int highPassSlope;
        float lowPassResonance = 0.0f;
        float highPassResonance = 0.0f;
    };

    // The filter's frequency response worked out from its difference
    // equations: one-pole low-pass stages T, high-pass stages 1 - T, the
    // slope blend between neighbouring stage outputs and the resonance term.
    Complex expectedResponse (const Setting& s, double frequency)
    {
        const Complex zInv = std::polar (1.0, -2.0 * pi * frequency / sampleRate);
        const auto pole = [] (double f) { return (double) std::exp (-6.283185307179586f * (float) f / (float) sampleRate); };
        const double lpAmount = std::max (-s.position, 0.0f);
        const double hpAmount = std::max (s.position, 0.0f);
        const double a = pole (20000.0 * std::pow (0.02, lpAmount));
        const double b = pole (20.0 * std::pow (200.0, hpAmount));
        const Complex lowStage = (1.0 - a) / (1.0 - a * zInv);
        const Complex highStage = 1.0 - (1.0 - b) / (1.0 - b * zInv);

        const auto blend = [] (Complex stage, double sigma)
        {
            const int k = (int) std::floor (sigma);
            const Complex yk = std::pow (stage, k + 1);
            const Complex next = std::pow (stage, std::min (k, 2) + 2);
            return yk + (sigma - k) * (next - yk);
        };

        const double lpSigma = std::clamp (s.lowPassSlope * lpAmount, 0.0, 3.0);
        const double hpSigma = std::clamp (s.highPassSlope * hpAmount, 0.0, 3.0);
        const Complex lp = blend (lowStage, lpSigma)
                         + (lowStage - lowStage * lowStage) * (double) s.lowPassResonance * lpAmount * 1.35;
        const Complex hp = blend (highStage, hpSigma)
                         + (highStage - highStage * highStage) * (double) s.highPassResonance * hpAmount * 1.35;
        return lp * hp;
    }

    FilterProcessor settledFilter (const Setting& s)
    {
        FilterProcessor filter;
        filter.prepare (sampleRate);
        filter.setTarget (s.position, s.lowPassResonance, s.lowPassSlope, s.highPassResonance, s.highPassSlope);
        for (int i = 0; i < 4800; ++i) // 100 ms: every ramp has arrived
        {
            float l = 0.0f, r = 0.0f;
            filter.processFrame (l, r, -2.0f, 1.0f);
        }
        return filter;
    }

    // Steady-state gain of a sine through the filter, from its quadrature
    // components over whole periods after the transient has died away.
    double measuredGain (FilterProcessor& filter, double frequency)
    {
        const int settle = 24000;
        const int measure = 48000;
        double sumSin = 0.0, sumCos = 0.0;

        for (int n = 0; n < settle + measure; ++n)
        {
            const double phase = 2.0 * pi * frequency * n / sampleRate;
            float l = (float) (0.25 * std::sin (phase));
            float r = l;
            filter.processFrame (l, r, -2.0f, 1.0f);
            EXPECT_EQ (l, r);

            if (n >= settle)
            {
                sumSin += l * std::sin (phase);
                sumCos += l * std::cos (phase);
            }
        }

        return 2.0 / measure * std::hypot (sumSin, sumCos) / 0.25;
    }

    TEST (FilterProcessor, SteadySineGainsFollowTheCascade)
    {
        const struct { Setting setting; double frequency; } cases[] = {
            { { 0.0f, 3, 3, 1.0f, 1.0f }, 1000.0 },   // centre: first-order band-pass, no resonance
            { { 0.0f, 0, 0 }, 30.0 },                 // near the 20 Hz high-pass corner
            { { -1.0f, 3, 0 }, 400.0 },               // four low-pass poles at 400 Hz
            { { -1.0f, 3, 0 }, 2000.0 },
            { { -1.0f, 0, 0 }, 400.0 },               // 6 dB/oct: one pole
            { { 0.5f, 0, 3 }, 283.0 },                // halfway between 2nd and 3rd high-pass stages
            { { 0.5f, 0, 3 }, 100.0 },
            { { 1.0f, 0, 1 }, 4000.0 },               // two high-pass poles at 4 kHz
            { { -0.5f, 1, 0, 1.0f, 0.0f }, 1500.0 },  // low-pass resonance emphasis
            { { 0.75f, 0, 2, 0.0f, 0.8f }, 900.0 },   // high-pass resonance emphasis
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (::testing::Message() << "position " << c.setting.position << " at " << c.frequency << " Hz");
            auto filter = settledFilter (c.setting);
            const double expected = std::abs (expectedResponse (c.setting, c.frequency));
            EXPECT_NEAR (measuredGain (filter, c.frequency), expected, 2.0e-3 + 1.0e-3 * expected);
        }

        // Sanity of the reference itself: -1 with 24 dB/oct is four poles at 400 Hz.
        const double onePole = std::abs (expectedResponse ({ -1.0f, 0, 0 }, 400.0));
        EXPECT_NEAR (std::abs (expectedResponse ({ -1.0f, 3, 0 }, 400.0)), std::pow (onePole, 4.0), 0.01);
    }

    TEST (FilterProcessor, CornerCoefficientsAtTheEnds)
    {
        const auto pole = [] (float f) { return std::exp (-6.283185307179586f * f / (float) sampleRate); };

        const struct { float position; float lp; float hp; } cases[] = {
            { 0.0f, 20000.0f, 20.0f }, { -1.0f, 400.0f, 20.0f }, { 1.0f, 20000.0f, 4000.0f },
            { 0.5f, 20000.0f, 20.0f * std::sqrt (200.0f) },
        };

        for (const auto& c : cases)
        {
            auto filter = settledFilter ({ c.position, 0, 0 });
            EXPECT_NEAR (filter.getLowPassCoefficient(), pole (c.lp), 1.0e-5f) << c.position;
            EXPECT_NEAR (filter.getHighPassCoefficient(), pole (c.hp), 1.0e-5f) << c.position;
        }
    }

    TEST (FilterProcessor, OutputStaysWithinTwoAtFullResonance)
    {
        for (const float position : { -1.0f, -0.6f, 0.6f, 1.0f })
        {
            auto filter = settledFilter ({ position, 3, 3, 1.0f, 1.0f });
            float largest = 0.0f;
            for (int n = 0; n < 48000; ++n)
            {
                float l = ((n / 37) % 2 == 0) ? 8.0f : -8.0f;
                float r = -l;
                filter.processFrame (l, r, -2.0f, 1.0f);
                largest = std::max ({ largest, std::abs (l), std::abs (r) });
            }
            EXPECT_LE (largest, 2.0f) << position;
            EXPECT_GT (largest, 1.0f) << position << ": the test signal should push the clamp";
        }
    }

    TEST (FilterProcessor, FollowOverridesThePosition)
    {
        const struct { float knob; float follow; float depth; float expected; } cases[] = {
            { 0.3f, -0.8f, 1.0f, -0.8f },
            { 0.2f, -0.8f, 0.5f, -0.3f },
            { 0.2f, -2.0f, 1.0f, 0.2f },  // absent Follow leaves the knob
            { -0.4f, 1.0f, 0.25f, -0.05f },
        };

        for (const auto& c : cases)
        {
            auto filter = settledFilter ({ c.knob, 0, 0 });
            float l = 0.0f, r = 0.0f;
            filter.processFrame (l, r, c.follow, c.depth);
            EXPECT_NEAR (filter.getEffectivePosition(), c.expected, 1.0e-6f) << c.knob << " " << c.follow;
        }
    }

    TEST (FilterProcessor, CoefficientsFollowInStepsOfSixteenAndAtOnceAfterReset)
    {
        const auto lowPole = [] (float p) { return std::exp (-6.283185307179586f * 20000.0f * std::pow (0.02f, -p) / (float) sampleRate); };

        FilterProcessor filter;
        filter.prepare (sampleRate);
        float l = 0.0f, r = 0.0f;
        filter.processFrame (l, r, -2.0f, 1.0f); // first sample updates at p = 0
        EXPECT_FLOAT_EQ (filter.getLowPassCoefficient(), lowPole (0.0f));

        for (int i = 1; i < 16; ++i)
            filter.processFrame (l, r, -0.5f, 1.0f); // Follow moves p, coefficients wait
        EXPECT_FLOAT_EQ (filter.getLowPassCoefficient(), lowPole (0.0f));

        filter.processFrame (l, r, -0.5f, 1.0f); // 17th sample: update
        EXPECT_FLOAT_EQ (filter.getLowPassCoefficient(), lowPole (-0.5f));

        auto settled = settledFilter ({ -1.0f, 0, 0 });
        settled.processFrame (l, r, 0.0f, 1.0f);
        EXPECT_FLOAT_EQ (settled.getLowPassCoefficient(), lowPole (0.0f));
        settled.reset();
        EXPECT_EQ (settled.getEffectivePosition(), -1.0f);
        settled.processFrame (l, r, -2.0f, 1.0f);
        EXPECT_FLOAT_EQ (settled.getLowPassCoefficient(), lowPole (-1.0f)) << "no wait after a reset";
    }
    // A block without Follow is exactly that many frames, bit for bit, on
    // both sides of the position and at every blend of stages, including
    // where it starts again after the ramps or Follow moved the position,
    // after a reset and in blocks that end in the middle of the
    // coefficients' 16-sample steps.
    TEST (FilterProcessor, ABlockIsExactlyItsFramesWhereverItStartsAndEnds)
    {
        const struct
        {
            Setting first, second;
        } cases[] = {
            { { 0.0f, 0, 0 }, { -0.37f, 3, 0, 0.8f } }, // low-pass blends of stages 1 and 2
            { { -1.0f, 3, 3, 1.0f }, { -0.2f, 2, 1, 0.5f } },
            { { -0.6f, 1, 0, 0.3f }, { 0.45f, 0, 3, 0.0f, 0.9f } }, // across the middle
            { { 0.9f, 0, 3, 0.0f, 1.0f }, { 1.0f, 0, 2, 0.0f, 0.2f } },
            { { 0.3f, 2, 1, 0.4f, 0.6f }, { 0.0f, 3, 3, 1.0f, 1.0f } },
        };

        const auto input = [] (int channel, int n)
        {
            // A tone with bursts beyond the clamp, and exact zeros of both signs.
            const float tone = 0.7f * std::sin (0.013f * (float) n + (float) channel) + 0.2f * std::sin (0.31f * (float) n);
            if (n % 997 < 12)
                return 3.0f * tone;
            return n % 1511 == 0 ? (channel == 0 ? -0.0f : 0.0f) : tone;
        };

        const auto bits = [] (float value)
        {
            uint32_t b;
            std::memcpy (&b, &value, sizeof (b));
            return b;
        };

        for (const auto& c : cases)
        {
            FilterProcessor frames, blocks;

            for (auto* f : { &frames, &blocks })
            {
                f->prepare (sampleRate);
                f->setTarget (c.first.position, c.first.lowPassResonance, c.first.lowPassSlope,
                              c.first.highPassResonance, c.first.highPassSlope);
            }

            std::vector<float> left (700), right (700), outLeft (700), outRight (700);
            int n = 0, mismatches = 0;

            // Block lengths that wander across the coefficient steps; the
            // second setting, Follow and a reset come in between.
            for (int round = 0; round < 120; ++round)
            {
                if (round == 40)
                    for (auto* f : { &frames, &blocks })
                        f->setTarget (c.second.position, c.second.lowPassResonance, c.second.lowPassSlope,
                                      c.second.highPassResonance, c.second.highPassSlope);

                if (round == 70 || round == 71)
                {
                    for (auto* f : { &frames, &blocks })
                    {
                        float l = input (0, n), r = input (1, n);
                        f->processFrame (l, r, 0.25f, 0.5f);
                    }
                    ++n;
                }

                if (round == 95)
                {
                    frames.reset();
                    blocks.reset();
                }

                const int count = 1 + (round * 37) % 600;

                for (int i = 0; i < count; ++i)
                {
                    left[(size_t) i] = input (0, n + i);
                    right[(size_t) i] = input (1, n + i);
                }

                blocks.processBlock (left.data(), right.data(), outLeft.data(), outRight.data(), count);

                for (int i = 0; i < count; ++i)
                {
                    float l = left[(size_t) i], r = right[(size_t) i];
                    frames.processFrame (l, r, -2.0f, 1.0f);
                    mismatches += bits (l) != bits (outLeft[(size_t) i]) || bits (r) != bits (outRight[(size_t) i]);
                }

                n += count;
                ASSERT_EQ (mismatches, 0) << "round " << round << ", setting at " << c.second.position;
                EXPECT_EQ (bits (blocks.getEffectivePosition()), bits (frames.getEffectivePosition()));
                EXPECT_EQ (bits (blocks.getLowPassCoefficient()), bits (frames.getLowPassCoefficient()));
                EXPECT_EQ (bits (blocks.getHighPassCoefficient()), bits (frames.getHighPassCoefficient()));
            }
        }
    }
} // namespace
} // namespace ovrex

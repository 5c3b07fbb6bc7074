/*
 * These tests hold FilterProcessor to its difference equations, first by measurement and then bit
 * for bit. The early ones settle a filter on a Setting, then compare sine gains, coefficients, the
 * output limit and the effective position with values worked out independently. The later ones
 * feed the same signal to two filters, a block-driven one against a frame-driven one or either
 * against PlainFilter, and compare samples, position and coefficients by their bits. Both sides
 * must receive the same targets, Follow values and resets at the same frame, because ramps and the
 * coefficients' 16-frame countdown carry over from call to call. A Follow value of -2 stands for
 * no Follow throughout.
 */
#include "engine/FilterProcessor.h"

#include "engine/RampCompat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

namespace ovrex
{
namespace
{
    using Complex = std::complex<double>;
    // Ramp lengths in frames follow from this rate: 25 ms is 1200, 35 ms is 1680 and 40 ms is
    // 1920. The frame counts in the tests below are chosen against these, so changing the rate
    // changes which stretches are settled.
    constexpr double sampleRate = 48000.0;
    constexpr double pi = 3.14159265358979323846;

    // Negative positions bring in the low-pass and positive ones the high-pass. The slopes run
    // from 0 to 3 and count the extra stages reached at full position. The field order differs
    // from setTarget's, which takes each resonance before its slope.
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
        // One sample of delay at this frequency, a unit vector turned by minus the angle per
        // sample. Putting it in place of z^-1 turns a difference equation into a complex gain.
        const Complex zInv = std::polar (1.0, -2.0 * pi * frequency / sampleRate);
        // Worked out in float and widened afterwards, so the reference starts from a float-rounded
        // coefficient as PlainFilter does. The response itself is then in double.
        const auto pole = [] (double f) { return (double) std::exp (-6.283185307179586f * (float) f / (float) sampleRate); };
        const double lpAmount = std::max (-s.position, 0.0f);
        const double hpAmount = std::max (s.position, 0.0f);
        // The low-pass corner falls geometrically from 20 kHz to 400 Hz: an amount of 0.5 gives
        // 20000 * sqrt (0.02), about 2828 Hz. The high-pass corner rises from 20 Hz to 4 kHz,
        // passing 283 Hz at 0.5.
        const double a = pole (20000.0 * std::pow (0.02, lpAmount));
        const double b = pole (20.0 * std::pow (200.0, hpAmount));
        // Follows from s = (1 - a) in + a s: at 0 Hz zInv is 1 and the stage passes the signal at
        // unity gain.
        const Complex lowStage = (1.0 - a) / (1.0 - a * zInv);
        const Complex highStage = 1.0 - (1.0 - b) / (1.0 - b * zInv);

        // Raises one stage's response to the number of stages passed. With sigma 1.5, k is 1, so
        // the result lies halfway between stage^2 and stage^3. With sigma 3 both powers are 4 and
        // the difference vanishes, so no fifth stage is needed.
        const auto blend = [] (Complex stage, double sigma)
        {
            const int k = (int) std::floor (sigma);
            const Complex yk = std::pow (stage, k + 1);
            const Complex next = std::pow (stage, std::min (k, 2) + 2);
            return yk + (sigma - k) * (next - yk);
        };

        // The knob position scales the slope: slope 3 at position -0.5 gives sigma 1.5. At the
        // centre sigma is 0 on both sides, which leaves one pole each whatever the slopes say.
        const double lpSigma = std::clamp (s.lowPassSlope * lpAmount, 0.0, 3.0);
        const double hpSigma = std::clamp (s.highPassSlope * hpAmount, 0.0, 3.0);
        // The emphasis is the first stage's output minus the second's, which is small both far
        // below and far above the corner. Scaling by the amount removes it at the centre, even at
        // full resonance.
        const Complex lp = blend (lowStage, lpSigma)
                         + (lowStage - lowStage * lowStage) * (double) s.lowPassResonance * lpAmount * 1.35;
        const Complex hp = blend (highStage, hpSigma)
                         + (highStage - highStage * highStage) * (double) s.highPassResonance * hpAmount * 1.35;
        // The high-pass runs on the low-pass's output, so the responses multiply.
        return lp * hp;
    }

    // Returns a filter whose ramps have reached the setting and whose stage memories still hold
    // silence, so a test starts from a known state.
    FilterProcessor settledFilter (const Setting& s)
    {
        FilterProcessor filter;
        filter.prepare (sampleRate);
        filter.setTarget (s.position, s.lowPassResonance, s.lowPassSlope, s.highPassResonance, s.highPassSlope);
        // The slowest ramp takes 1920 frames, well within this. The count is also 300 times 16, so
        // the next frame after this function is one that updates the coefficients, which the step
        // test below depends on.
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
        // Measuring over 48000 frames, one second, gives a whole number of periods for any whole
        // frequency in Hz. A fractional frequency would leave a partial period in the sums and
        // bias the gain.
        const int settle = 24000;
        const int measure = 48000;
        double sumSin = 0.0, sumCos = 0.0;

        for (int n = 0; n < settle + measure; ++n)
        {
            const double phase = 2.0 * pi * frequency * n / sampleRate;
            // The small amplitude keeps the output off the clamp at 2, where the filter would stop
            // being linear and a sine gain would mean nothing.
            float l = (float) (0.25 * std::sin (phase));
            float r = l;
            filter.processFrame (l, r, -2.0f, 1.0f);
            // Equal inputs must give exactly equal outputs, so state leaking from one channel into
            // the other shows up here.
            EXPECT_EQ (l, r);

            if (n >= settle)
            {
                // For an output A sin (phase + shift), these sums approach A N / 2 times the
                // cosine and the sine of the shift. Their hypotenuse is therefore A N / 2 whatever
                // the filter's phase shift.
                sumSin += l * std::sin (phase);
                sumCos += l * std::cos (phase);
            }
        }

        // Turns the hypotenuse back into the output amplitude, then divides by the input's 0.25 to
        // get the gain.
        return 2.0 / measure * std::hypot (sumSin, sumCos) / 0.25;
    }

    // Compares magnitudes alone, not phase, at points chosen to reach single stages, fractional
    // blends and both resonance terms.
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
            // The absolute part of the tolerance covers strongly attenuated cases, where a purely
            // relative bound would be too tight; the relative part adds 0.1 % of the expected
            // gain.
            EXPECT_NEAR (measuredGain (filter, c.frequency), expected, 2.0e-3 + 1.0e-3 * expected);
        }

        // Sanity of the reference itself: -1 with 24 dB/oct is four poles at 400 Hz.
        const double onePole = std::abs (expectedResponse ({ -1.0f, 0, 0 }, 400.0));
        // Both sides also contain the 20 Hz high-pass stage, about 0.9988 at 400 Hz. The fourth
        // power raises that factor too, so the two sides differ by roughly 0.001 and cannot be
        // compared exactly.
        EXPECT_NEAR (std::abs (expectedResponse ({ -1.0f, 3, 0 }, 400.0)), std::pow (onePole, 4.0), 0.01);
    }

    TEST (FilterProcessor, CornerCoefficientsAtTheEnds)
    {
        const auto pole = [] (float f) { return std::exp (-6.283185307179586f * f / (float) sampleRate); };

        // Corner frequencies expected at each position. The last row is the geometric middle, 20 *
        // sqrt (200) or about 283 Hz; an arithmetic middle would be 2010 Hz.
        const struct { float position; float lp; float hp; } cases[] = {
            { 0.0f, 20000.0f, 20.0f }, { -1.0f, 400.0f, 20.0f }, { 1.0f, 20000.0f, 4000.0f },
            { 0.5f, 20000.0f, 20.0f * std::sqrt (200.0f) },
        };

        for (const auto& c : cases)
        {
            // Slopes and resonances stay at 0 because the coefficients depend on the position
            // alone.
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
                // A square wave that flips every 37 frames at four times the clamp level. The
                // right channel has the opposite sign, so both limits are approached at once.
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
        // The expected position is knob + (follow - knob) * depth. In the second row that is 0.2 +
        // (-1.0) * 0.5 = -0.3, in the last -0.4 + 1.4 * 0.25 = -0.05.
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
            // One frame is enough: Follow acts on the position at once, with no ramp of its own,
            // while the coefficients may wait for their next step.
            filter.processFrame (l, r, c.follow, c.depth);
            EXPECT_NEAR (filter.getEffectivePosition(), c.expected, 1.0e-6f) << c.knob << " " << c.follow;
        }
    }

    TEST (FilterProcessor, CoefficientsFollowInStepsOfSixteenAndAtOnceAfterReset)
    {
        // Valid for p from -1 to 0, where the low-pass moves. At -0.5 the corner is about 2828 Hz,
        // far enough from 20 kHz that a missed or early update cannot pass unnoticed.
        const auto lowPole = [] (float p) { return std::exp (-6.283185307179586f * 20000.0f * std::pow (0.02f, -p) / (float) sampleRate); };

        FilterProcessor filter;
        filter.prepare (sampleRate);
        float l = 0.0f, r = 0.0f;
        filter.processFrame (l, r, -2.0f, 1.0f); // first sample updates at p = 0
        EXPECT_FLOAT_EQ (filter.getLowPassCoefficient(), lowPole (0.0f));

        // Frames 2 to 16, which still belong to the step that the first frame opened.
        for (int i = 1; i < 16; ++i)
            filter.processFrame (l, r, -0.5f, 1.0f); // Follow moves p, coefficients wait
        EXPECT_FLOAT_EQ (filter.getLowPassCoefficient(), lowPole (0.0f));

        filter.processFrame (l, r, -0.5f, 1.0f); // 17th sample: update
        EXPECT_FLOAT_EQ (filter.getLowPassCoefficient(), lowPole (-0.5f));

        auto settled = settledFilter ({ -1.0f, 0, 0 });
        // The settling run ended on a multiple of 16 frames, so this frame updates, with Follow
        // pulling the position to the middle. Fifteen frames of waiting would come next, and the
        // reset has to cancel them.
        settled.processFrame (l, r, 0.0f, 1.0f);
        EXPECT_FLOAT_EQ (settled.getLowPassCoefficient(), lowPole (0.0f));
        settled.reset();
        // Checked before any frame runs: the reset itself has to drop the position Follow left
        // behind and return to the ramp's value.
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
            // The first setting applies from the start without settling, so the opening blocks run
            // while the ramps move. The second takes over at round 40.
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
            // The tone peaks near 0.9, so tripled it reaches about 2.7 and can drive the output
            // past 2.
            if (n % 997 < 12)
                return 3.0f * tone;
            return n % 1511 == 0 ? (channel == 0 ? -0.0f : 0.0f) : tone;
        };

        // Comparing bits tells -0 from 0, which == would treat as equal.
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

                // Follow goes through processFrame on both filters, since processBlock takes no
                // Follow. A block of 191 frames separates the two frames, so a block has to start
                // from a displaced position twice.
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

                // Gives 1, 38, 75 and so on, at most 600, which fits the 700-sample buffers. As 37
                // and 600 share no factor, the 120 rounds have 120 different lengths.
                const int count = 1 + (round * 37) % 600;

                for (int i = 0; i < count; ++i)
                {
                    left[(size_t) i] = input (0, n + i);
                    right[(size_t) i] = input (1, n + i);
                }

                // Writes to separate buffers because the frame loop below reads the same input
                // again.
                blocks.processBlock (left.data(), right.data(), outLeft.data(), outRight.data(), count);

                for (int i = 0; i < count; ++i)
                {
                    float l = left[(size_t) i], r = right[(size_t) i];
                    frames.processFrame (l, r, -2.0f, 1.0f);
                    mismatches += bits (l) != bits (outLeft[(size_t) i]) || bits (r) != bits (outRight[(size_t) i]);
                }

                n += count;
                ASSERT_EQ (mismatches, 0) << "round " << round << ", setting at " << c.second.position;
                // Matching samples are not enough: a block must also leave the state its frames
                // would, or a later block could start from the wrong place.
                EXPECT_EQ (bits (blocks.getEffectivePosition()), bits (frames.getEffectivePosition()));
                EXPECT_EQ (bits (blocks.getLowPassCoefficient()), bits (frames.getLowPassCoefficient()));
                EXPECT_EQ (bits (blocks.getHighPassCoefficient()), bits (frames.getHighPassCoefficient()));
            }
        }
    }

    // The filter as plain scalar code straight from its difference
    // equations, every term worked out afresh each frame: what every fast
    // path must reproduce bit for bit.
    class PlainFilter
    {
    public:
        PlainFilter()
        {
            // Uses the filter's own ramp type, so both sides round their glides alike and a
            // mismatch points at the filtering instead.
            const struct { FilterProcessor::Ramp* ramp; double seconds; } ramps[] = {
                { &position, 0.035 }, { &lowPassResonance, 0.025 }, { &highPassResonance, 0.025 },
                { &lowPassSlope, 0.040 }, { &highPassSlope, 0.040 },
            };

            for (const auto& r : ramps)
            {
                r.ramp->reset (sampleRate, r.seconds);
                r.ramp->setCurrentAndTargetValue (0.0f);
            }

            // The values for position 0. The countdown starts at 0, so the first frame works both
            // out again.
            a = pole (20000.0f);
            b = pole (20.0f);
        }

        // Slopes are clamped as whole numbers but glide as floats, so a change from 3 to 1 passes
        // through fractional stage blends instead of jumping.
        void setTarget (const Setting& s)
        {
            setRampTarget (position, std::clamp (s.position, -1.0f, 1.0f));
            setRampTarget (lowPassResonance, std::clamp (s.lowPassResonance, 0.0f, 1.0f));
            setRampTarget (highPassResonance, std::clamp (s.highPassResonance, 0.0f, 1.0f));
            setRampTarget (lowPassSlope, (float) std::clamp (s.lowPassSlope, 0, 3));
            setRampTarget (highPassSlope, (float) std::clamp (s.highPassSlope, 0, 3));
        }

        // Clears the stage memories and makes the next frame update the coefficients. Ramps keep
        // gliding. Clearing the memories is also what ends a NaN, since each stage feeds its own
        // output back.
        void reset()
        {
            lowPass = {};
            highPass = {};
            countdown = 0;
        }

        void processFrame (float& left, float& right, float followValue, float followDepth)
        {
            // Ramps advance once per frame, before either channel is worked out, so left and right
            // see the same values.
            p = position.getNextValue();
            // Accepts -1 and 1 themselves. The comparison is false for NaN, so a NaN leaves the
            // knob's position just as -2 or 1.001 does.
            if (std::abs (followValue) <= 1.0f)
                p += (followValue - p) * followDepth;

            for (auto* ramp : { &lowPassResonance, &highPassResonance, &lowPassSlope, &highPassSlope })
                ramp->getNextValue();

            // Tests the old value, then decrements. From 0 it updates at once and sets 16; the
            // next fifteen frames see 16 down to 2, and the one after sees 1 and updates. That
            // makes frames 1, 17, 33 and so on.
            if (countdown-- <= 1)
            {
                a = pole (20000.0f * std::pow (0.02f, std::max (-p, 0.0f)));
                b = pole (20.0f * std::pow (200.0f, std::max (p, 0.0f)));
                countdown = 16;
            }

            left = channel (left, 0);
            right = channel (right, 1);
        }

        // The position after Follow and the two coefficients, public so that firstMismatch can
        // compare them with the filter's getters.
        float p = 0.0f, a = 0.0f, b = 0.0f;

    private:
        static float pole (float frequency)
        {
            return std::exp (-6.283185307179586f * frequency / (float) sampleRate);
        }

        // Stage index, next stage and fraction of a slope blend.
        static std::tuple<int, int, float> blendOf (float slope, float amount)
        {
            // Slope 3 at amount 0.62 gives sigma 1.86: stage 1, next stage 2, fraction 0.86. At
            // sigma 3 stage and next are both 3 and the fraction is 0, so the index stays inside
            // the four stages.
            const float sigma = std::clamp (slope * amount, 0.0f, 3.0f);
            const int stage = (int) std::floor (sigma);
            return { stage, std::min (stage, 2) + 1, sigma - (float) stage };
        }

        float channel (float x, int c)
        {
            // At most one of these is above 0. The other side falls back to its first stage alone,
            // with its corner at the open end.
            const float lpAmount = std::max (-p, 0.0f);
            const float hpAmount = std::max (p, 0.0f);
            float y[4], h[4];
            float in = x;

            for (int k = 0; k < 4; ++k)
            {
                // The four stages run whatever the slope, so a later stage already holds the right
                // memory when a slope ramp brings it in.
                float& s = lowPass[(size_t) c][(size_t) k];
                s = (1.0f - a) * in + a * s;
                in = y[k] = s;
            }

            const auto [ls, ln, lf] = blendOf (lowPassSlope.getCurrentValue(), lpAmount);
            float lp = y[ls] + lf * (y[ln] - y[ls]);
            // The order of the factors matters: float products round after each step, so a
            // regrouped version could differ in the last bit.
            lp += (y[0] - y[1]) * lowPassResonance.getCurrentValue() * lpAmount * 1.35f;
            in = lp;

            for (int k = 0; k < 4; ++k)
            {
                // Holds the low-passed part of this stage's input; the stage passes on what
                // remains after subtracting it.
                float& s = highPass[(size_t) c][(size_t) k];
                s = (1.0f - b) * in + b * s;
                in = h[k] = in - s;
            }

            const auto [hs, hn, hf] = blendOf (highPassSlope.getCurrentValue(), hpAmount);
            float hp = h[hs] + hf * (h[hn] - h[hs]);
            hp += (h[0] - h[1]) * highPassResonance.getCurrentValue() * hpAmount * 1.35f;
            // The clamp acts on the output alone. The memories keep unclamped values, so a burst
            // decays in them as the equations say.
            return std::clamp (hp, -2.0f, 2.0f);
        }

        FilterProcessor::Ramp position, lowPassResonance, highPassResonance, lowPassSlope, highPassSlope;
        // Indexed by channel, then stage. The channels share coefficients and ramps but not these
        // memories.
        std::array<std::array<float, 4>, 2> lowPass {}, highPass {};
        int countdown = 0;
    };

    uint32_t bitsOf (float value)
    {
        uint32_t b;
        std::memcpy (&b, &value, sizeof (b));
        return b;
    }

    // Bit for bit; a NaN only needs to be a NaN (its payload depends on
    // the order of the operands, which the compiler may swap).
    bool sameSample (float x, float y)
    {
        return bitsOf (x) == bitsOf (y) || (std::isnan (x) && std::isnan (y));
    }

    // A stretch of frames: the targets at its start, Follow (value, depth;
    // -2 is none) on every frame, a reset first if asked, and input spikes.
    struct Stretch
    {
        int frames;
        Setting setting;
        float follow = -2.0f;
        float depth = 1.0f;
        bool reset = false;
        float leftSpike = 0.0f, rightSpike = 0.0f; // replaces the stretch's first input when not 0
    };

    // The in-place drive passes the same pointers as input and output, so a block that reads an
    // input sample after overwriting it would be caught.
    enum class Drive { frames, blocks, blocksInPlace };

    // Runs the stretches through the filter (frame by frame or in blocks
    // of lengths that wander over 1 to 70, Follow frames always frame by
    // frame) and through the plain filter; returns the first mismatch.
    std::string firstMismatch (const std::vector<Stretch>& stretches, Drive drive)
    {
        FilterProcessor filter;
        filter.prepare (sampleRate);
        PlainFilter plain;
        // Both counters run on across stretches: the signal continues without a jump where a
        // stretch ends, and the block lengths do not start over.
        int n = 0, blockIndex = 0;

        const auto input = [] (int channel, int i)
        {
            const float tone = 0.7f * std::sin (0.013f * (float) i + (float) channel)
                             + 0.2f * std::sin (0.31f * (float) i);
            if (i % 997 < 12)
                return 3.5f * tone; // beyond the clamp
            return i % 1511 == 0 ? (channel == 0 ? -0.0f : 0.0f) : tone;
        };

        for (size_t s = 0; s < stretches.size(); ++s)
        {
            const auto& st = stretches[s];
            const auto& t = st.setting;
            // Targets are set again even when the setting is unchanged, so neighbouring stretches
            // with equal settings also check that a repeated target disturbs nothing.
            filter.setTarget (t.position, t.lowPassResonance, t.lowPassSlope, t.highPassResonance, t.highPassSlope);
            plain.setTarget (t);

            // Comes after the targets, so a reset can fall on the very frame where ramps begin to
            // move.
            if (st.reset)
            {
                filter.reset();
                plain.reset();
            }

            std::vector<float> left ((size_t) st.frames), right ((size_t) st.frames);
            for (int i = 0; i < st.frames; ++i)
            {
                left[(size_t) i] = input (0, n + i);
                right[(size_t) i] = input (1, n + i);
            }
            if (st.leftSpike != 0.0f)
                left[0] = st.leftSpike;
            if (st.rightSpike != 0.0f)
                right[0] = st.rightSpike;

            // The outputs start as copies because processFrame and the in-place drive overwrite
            // what they are given, while the plain filter still needs the untouched input.
            std::vector<float> outLeft (left), outRight (right);
            const bool framewise = drive == Drive::frames || st.follow != -2.0f;

            for (int i = 0; i < st.frames;)
            {
                // Lengths go 1, 14, 27, 40, 53, 66, 9 and so on, through all of 1 to 70 before
                // repeating, and are cut short at the stretch's end.
                const int count = framewise ? 1 : std::min (st.frames - i, 1 + (blockIndex++ * 13) % 70);
                const auto at = (size_t) i;

                if (framewise)
                    filter.processFrame (outLeft[at], outRight[at], st.follow, st.depth);
                else if (drive == Drive::blocksInPlace)
                    filter.processBlock (&outLeft[at], &outRight[at], &outLeft[at], &outRight[at], count);
                else
                    filter.processBlock (&left[at], &right[at], &outLeft[at], &outRight[at], count);

                i += count;
            }

            for (int i = 0; i < st.frames; ++i)
            {
                float l = left[(size_t) i], r = right[(size_t) i];
                plain.processFrame (l, r, st.follow, st.depth);

                if (! sameSample (l, outLeft[(size_t) i]) || ! sameSample (r, outRight[(size_t) i]))
                    return "stretch " + std::to_string (s) + ", frame " + std::to_string (i) + ": "
                         + std::to_string (outLeft[(size_t) i]) + " " + std::to_string (outRight[(size_t) i])
                         + ", plainly " + std::to_string (l) + " " + std::to_string (r);
            }

            n += st.frames;

            // Checked at the end of each stretch, so an error in the state is reported even if no
            // sample has shown it yet.
            if (bitsOf (filter.getEffectivePosition()) != bitsOf (plain.p)
                || bitsOf (filter.getLowPassCoefficient()) != bitsOf (plain.a)
                || bitsOf (filter.getHighPassCoefficient()) != bitsOf (plain.b))
                return "stretch " + std::to_string (s) + ": position or coefficients";
        }

        // An empty string means that no mismatch was found.
        return {};
    }

    // Where the settled shortcuts start and stop: ramps that start after a
    // settled stretch, slope and stage changes, Follow switching on and
    // off, settled stretches that end on either side of the coefficients'
    // 16-sample steps before the position moves, resets, the clamp and
    // samples that are not finite on one channel.
    TEST (FilterProcessor, EveryPathMatchesThePlainFilterBitForBit)
    {
        const Setting open { 0.0f, 0, 0 };
        // With slope 3 this gives sigma 1.86, and the next setting gives 2.1. Gliding between the
        // two therefore changes the pair of stages being blended, not just the fraction.
        const Setting dark { -0.62f, 3, 0, 0.8f };
        const Setting darker { -0.7f, 3, 0, 0.8f };
        // Differs from the setting above in its resonance alone, so one ramp moves while the
        // position stays settled.
        const Setting resonant { -0.7f, 3, 0, 0.3f, 0.0f };
        const Setting sloped { -0.7f, 1, 2, 0.3f, 0.0f };
        const Setting bright { 0.55f, 0, 3, 0.0f, 1.0f };
        const Setting brightest { 1.0f, 3, 3, 1.0f, 1.0f };
        // Blends that are plain (no fraction, no emphasis) at other positions
        // than the middle, and one that has a resonance but no amount.
        const Setting flatLow { -0.5f, 0, 0 };
        const Setting flatHigh { 0.7f, 0, 0, 0.0f, 0.0f };
        const Setting flatResonant { 0.4f, 2, 0, 0.9f, 0.0f };
        const float nan = std::numeric_limits<float>::quiet_NaN();
        const float inf = std::numeric_limits<float>::infinity();

        // Lengths are set against the ramps and the 16-frame steps. In the third script 2000 + 15
        // frames are 125 steps and 15 frames, so the position starts moving one frame before the
        // next coefficient update. In the Follow script, depth 0 means Follow is present but
        // changes nothing, and 1.001 and NaN count as absent.
        const struct { const char* name; std::vector<Stretch> stretches; } scripts[] = {
            { "ramps after settling",
              { { 2500, dark }, { 211, darker }, { 1900, darker }, { 300, resonant }, { 1500, resonant },
                { 700, sloped }, { 2500, sloped }, { 900, bright }, { 2000, bright }, { 3000, open } } },
            { "Follow on and off",
              { { 3000, bright }, { 40, bright, 0.3f, 0.5f }, { 100, bright }, { 25, bright, -1.0f, 1.0f },
                { 1, bright }, { 30, bright, 0.55f, 1.0f }, { 77, bright }, { 20, bright, 0.9f, 0.0f },
                { 50, bright }, { 10, bright, 1.0f, 0.25f }, { 10, bright, 1.001f, 1.0f }, { 9, bright, nan, 1.0f },
                { 3000, brightest, 0.5f, 1.0f }, { 500, brightest } } },
            { "settled stretches across the coefficient steps",
              { { 2000, dark }, { 15, dark }, { 200, darker }, { 1985, darker }, { 16, darker }, { 180, dark },
                { 2020, dark }, { 17, dark }, { 40, darker }, { 2001, darker }, { 1, darker }, { 33, dark },
                { 2000, dark }, { 31, dark }, { 700, darker } } },
            { "resonance and slope ramps under Follow",
              { { 1000, bright, 0.3f, 1.0f }, { 500, resonant, 0.3f, 0.8f }, { 30, sloped, -0.4f, 1.0f },
                { 600, sloped }, { 200, brightest, 0.2f, 1.0f }, { 40, resonant, 0.2f, 1.0f }, { 2000, open, -0.3f, 1.0f },
                { 300, open }, { 200, sloped, 0.0f, 1.0f }, { 100, brightest, 0.0f, 1.0f }, { 50, brightest, 1.0f, 1.0f } } },
            { "resets and samples that are not finite",
              { { 2000, brightest }, { 3, brightest, -2.0f, 1.0f, false, 8.0f, -8.0f }, { 500, brightest },
                { 700, brightest, -2.0f, 1.0f, false, nan }, { 300, sloped, -2.0f, 1.0f, true },
                { 400, sloped, -2.0f, 1.0f, false, 0.0f, inf }, { 2000, sloped, -2.0f, 1.0f, true },
                { 50, dark, -2.0f, 1.0f, false, -inf, nan }, { 600, dark, -2.0f, 1.0f, true } } },
            { "plain blends",
              { { 2000, flatLow }, { 300, flatLow, -0.2f, 1.0f }, { 1500, flatHigh }, { 40, flatHigh, 0.7f, 0.0f },
                { 900, flatResonant }, { 3, flatResonant, -2.0f, 1.0f, false, 9.0f, -0.0f }, { 700, open },
                { 500, open, -2.0f, 1.0f, true }, { 400, dark }, { 1200, open, -2.0f, 1.0f, false, nan },
                { 300, open, -2.0f, 1.0f, true } } },
        };

        // Each pairing starts from fresh filters, so a failure in one script or drive cannot carry
        // over into the next.
        for (const auto& script : scripts)
            for (const auto drive : { Drive::frames, Drive::blocks, Drive::blocksInPlace })
                EXPECT_EQ (firstMismatch (script.stretches, drive), "") << script.name << ", drive " << (int) drive;
    }
} // namespace
} // namespace ovrex

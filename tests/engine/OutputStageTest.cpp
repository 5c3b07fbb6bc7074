#include "../support/RenderHarness.h"
#include "../support/StutterEngineTestAccess.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <iterator>
#include <limits>

namespace ovrex
{
namespace
{
    using Pair = StutterEngineTestAccess::Pair;

    class OutputStage : public testing::Test
    {
    protected:
        void SetUp() override { engine.prepare (48000, 2); }

        // Holds the ramps the output step reads at fixed values (renders only
        // pass through such values on their way).
        void hold (float repeat, float shortSlice, float power, float mix, float gain)
        {
            t.repeatRamp().setCurrentAndTargetValue (repeat);
            t.shortSliceRamp().setCurrentAndTargetValue (shortSlice);
            t.powerRamp().setCurrentAndTargetValue (power);
            t.mixRamp().setCurrentAndTargetValue (mix);
            t.outputGainRamp().setCurrentAndTargetValue (gain);
        }

        StutterEngine engine;
        StutterEngineTestAccess t { engine };
    };

    TEST_F (OutputStage, DryAndWetMeetUnderAnEqualPowerLawThenTheGainAndTheKnee)
    {
        const float root = std::sqrt (0.5f);
        const struct
        {
            const char* name;
            float mix, gain;
            bool sliceActive;
            Pair dry, wet, expected;
        } cases[] = {
            { "mix 0: only the dry, at the output gain", 0.0f, 0.5f, true, { 0.4f, -0.2f }, { 0.3f, 0.3f }, { 0.2f, -0.1f } },
            { "mix 1: only the repeats", 1.0f, 0.5f, true, { 0.4f, -0.2f }, { 0.3f, 0.1f }, { 0.15f, 0.05f } },
            { "mix 0.5: equal power", 0.5f, 1.0f, true, { 0.4f, -0.2f }, { 0.2f, 0.2f },
              { (0.4f + 0.2f) * root, (-0.2f + 0.2f) * root } },
            { "no slice: the dry is not ducked", 1.0f, 1.0f, false, { 0.4f, -0.2f }, { 0.3f, 0.3f }, { 0.7f, 0.1f } },
            { "0.92 passes the knee unchanged", 0.0f, 1.0f, true, { 0.92f, -0.92f }, {}, { 0.92f, -0.92f } },
            { "1.0 becomes 0.96", 0.0f, 1.0f, true, { 1.0f, -1.0f }, {}, { 0.96f, -0.96f } },
            { "2.0 becomes 0.99448", 0.0f, 1.0f, true, { 2.0f, -2.0f }, {}, { 0.99448f, -0.99448f } },
        };

        for (const auto& c : cases)
        {
            hold (1.0f, 1.0f, 1.0f, c.mix, c.gain);
            // The output stage alone, on a chosen pair: no capture or render sets these for one sample.
            t.sliceActive() = c.sliceActive;
            t.fadeFromSilence() = false;

            const auto out = t.renderOutput (c.dry, c.wet);
            EXPECT_NEAR (out[0], c.expected[0], 1e-5f) << c.name;
            EXPECT_NEAR (out[1], c.expected[1], 1e-5f) << c.name;
            EXPECT_TRUE (t.primed()) << c.name;
        }
    }

    TEST_F (OutputStage, RepeatsComingInFromSilenceDuckTheDryByTheirOwnLevel)
    {
        // Half way up (u = 0.5, smoothstep 0.5) with a full mix: dry and wet at
        // the root of a half each, however far the power ramp is.
        hold (0.5f, 1.0f, 0.0f, 1.0f, 1.0f);
        // Repeats just in from silence, without rendering the silence and a capture first.
        t.sliceActive() = true;
        t.fadeFromSilence() = true;

        const auto out = t.renderOutput ({ 0.4f, 0.4f }, { 0.2f, 0.2f });
        EXPECT_NEAR (out[0], (0.4f + 0.2f) * std::sqrt (0.5f), 1e-6f);
        EXPECT_TRUE (t.fadeFromSilence());

        // Fully in and at rest: the flag clears, the power ramp ducks from now on.
        hold (1.0f, 1.0f, 0.0f, 1.0f, 1.0f);
        t.renderOutput ({ 0.4f, 0.4f }, { 0.2f, 0.2f });
        EXPECT_FALSE (t.fadeFromSilence());
        EXPECT_NEAR (t.renderOutput ({ 0.4f, 0.4f }, { 0.2f, 0.2f })[0], 0.4f + 0.2f, 1e-6f);
    }

    TEST_F (OutputStage, ADeclickContinuesTheWetPairAndTheDryGainAndFadesTheDifferencesOut)
    {
        hold (1.0f, 1.0f, 1.0f, 0.5f, 0.5f);
        t.sliceActive() = true; // a slice playing, without capturing one
        const float root = std::sqrt (0.5f); // the dry and the wet gain at mix 0.5
        const Pair dry { 0.2f, -0.2f }, wet { 0.6f, 0.0f };
        const Pair wetPart { 0.6f * root, 0.0f };
        const Pair from { 0.3f, 0.1f };

        const auto arm = [this] (int length, const Pair& fromWet, float fromDryGain)
        {
            // A declick from chosen values: a reset arms one only from what the output last was.
            t.output().armDeclick (length, fromWet, fromDryGain);
        };

        // From another wet pair and the dry at unity, as before the repeats
        // came in. Length 4: the first sample continues both, then the
        // differences fade by 1 - smoothstep over t = 1/3, 2/3, 1.
        arm (4, from, 1.0f);

        for (int k = 0; k < 5; ++k)
        {
            const float x = std::min ((float) k / 3.0f, 1.0f);
            const float remaining = k < 4 ? 1.0f - x * x * (3.0f - 2.0f * x) : 0.0f;
            const float dryGain = root + remaining * (1.0f - root);
            const auto out = t.renderOutput (dry, wet);

            for (size_t c = 0; c < 2; ++c)
            {
                const float wetNow = wetPart[c] + remaining * (from[c] - wetPart[c]);
                EXPECT_NEAR (out[c], (dry[c] * dryGain + wetNow) * 0.5f, 1e-6f) << "sample " << k << " channel " << c;
                EXPECT_NEAR (t.output().lastWet()[c], wetNow, 1e-6f); // what the next declick would continue from
            }

            EXPECT_NEAR (t.output().lastDryGain(), dryGain, 1e-6f);
        }

        // From where the output already is: nothing moves, to the bit. Where
        // the dry gain did not step the dry signal passes untouched.
        const auto plain = t.renderOutput (dry, wet);
        arm (4, wetPart, root);

        for (int k = 0; k < 4; ++k)
        {
            const auto out = t.renderOutput (dry, wet);
            EXPECT_EQ (out[0], plain[0]) << k;
            EXPECT_EQ (out[1], plain[1]) << k;
        }

        // Length 1 applies the whole offsets to one sample and ends.
        arm (1, from, 1.0f);
        EXPECT_NEAR (t.renderOutput (dry, wet)[0], (dry[0] + from[0]) * 0.5f, 1e-6f);
        EXPECT_EQ (t.renderOutput (dry, wet)[0], plain[0]);
    }

    TEST_F (OutputStage, WidthSpreadsOrNarrowsTheWetPair)
    {
        t.filterMixRamp().setCurrentAndTargetValue (0.0f); // held, as hold() does

        const struct
        {
            float width;
            Pair expected;
        } cases[] = { { 1.0f, { 0.5f, -0.1f } }, { 0.0f, { 0.2f, 0.2f } }, { 2.0f, { 0.8f, -0.4f } } };

        for (const auto& c : cases)
        {
            t.widthRamp().setCurrentAndTargetValue (c.width); // held, as hold() does
            Pair wet { 0.5f, -0.1f };
            t.shapeWet (wet, 0.0f, 0.0, 0);
            EXPECT_NEAR (wet[0], c.expected[0], 1e-6f) << c.width;
            EXPECT_NEAR (wet[1], c.expected[1], 1e-6f) << c.width;
        }
    }

    TEST_F (OutputStage, BlockTargetsOfTheOutputSide)
    {
        StutterSettings settings;
        settings.width = 0.0f;
        settings.widthMix = 0.0f;
        settings.output = -100.0f;
        settings.mix = 1.5f;
        settings.filterMix = 0.25f;
        settings.sliceFadeIn = 50.0f;
        settings.smooth = 0.1f;

        TransportSnapshot transport;
        t.primed() = true; // as after output (none rendered here), so the mix ramps
        t.setBlockTargets (settings, t.blockStateFor (settings, transport));

        EXPECT_EQ (t.widthRamp().getTargetValue(), 1.0f); // width mix 0: width 1 whatever the width
        EXPECT_EQ (t.outputGainRamp().getTargetValue(), 0.0f);
        EXPECT_EQ (t.mixRamp().getTargetValue(), 1.0f);
        EXPECT_TRUE (t.mixRamp().isSmoothing());
        EXPECT_EQ (t.filterMixRamp().getTargetValue(), 0.25f);
        EXPECT_NEAR (t.fadeInRamp().getTargetValue(), 2400.0f, 1e-3f);
        EXPECT_NEAR (t.smoothRamp().getTargetValue(), 96.0f, 1e-3f); // Smooth under 2 ms counts as 2 ms

        // The gain reaches exactly 0 after its 25 ms.
        for (int i = 0; i < 1200; ++i)
            t.outputGainRamp().getNextValue();
        EXPECT_EQ (t.outputGainRamp().getCurrentValue(), 0.0f);

        // Before any slice or output the mix jumps to the knob at once, and a
        // running engine's power ramp to 1.
        settings.mix = 0.3f;
        settings.width = 2.0f;
        settings.widthMix = 0.5f;
        engine.resetKeepingAudio(); // the power ramp at 0 too
        t.setBlockTargets (settings, t.blockStateFor (settings, transport));
        EXPECT_EQ (t.mixRamp().getCurrentValue(), 0.3f);
        EXPECT_FALSE (t.mixRamp().isSmoothing());
        EXPECT_EQ (t.powerRamp().getCurrentValue(), 1.0f);
        EXPECT_EQ (t.widthRamp().getTargetValue(), 1.5f);
    }
    // The held gains' run form gives mix's outputs bit for bit, four samples
    // at a time and in its tail: below and above the knee, at its edge, for
    // signed zeros, infinities and NaN, in stereo and with both outputs in
    // one channel (the right result last), and leaves the same last wet
    // pair and dry gain for a later declick.
    TEST (OutputStageRun, HeldGainsGiveMixBitForBit)
    {
        constexpr float inf = std::numeric_limits<float>::infinity();
        const float values[] = { 0.0f,   -0.0f, 0.3f,  -0.5f, 0.92f, -0.92f, 0.9200001f, 1.3f, -2.7f, 40.0f,
                                 1.0e-40f, inf, -inf, std::numeric_limits<float>::quiet_NaN(), 0.61f, -0.88f, 0.97f };
        constexpr int count = 23; // five groups of four and a tail of three
        std::array<ovrex::OutputStage::Pair, count> dry {};
        std::array<float, count> left {}, right {};

        for (int i = 0; i < count; ++i)
        {
            const auto at = [&values] (int k) { return values[(size_t) k % std::size (values)]; };
            dry[(size_t) i] = { at (i), at (i + 5) };
            left[(size_t) i] = at (i + 2);
            right[(size_t) i] = at (3 * i + 1);
        }

        // A NaN stays a NaN, but which NaN an addition of two passes on
        // depends on the order of its operands, which the compiler may swap
        // (it does at other optimisation levels): every NaN compares as one.
        const auto bits = [] (float x)
        { return std::isnan (x) ? test::RenderHarness::bitsOf (std::numeric_limits<float>::quiet_NaN())
                                : test::RenderHarness::bitsOf (x); };

        for (const ovrex::OutputStage::Gains gains : { ovrex::OutputStage::Gains { 1.0f, 0.0f, 0.0f },
                                                       ovrex::OutputStage::Gains { 0.6f, 0.8f, 1.0f },
                                                       ovrex::OutputStage::Gains { 0.0f, 1.0f, 1.0f } })
        {
            for (const float outputGain : { 1.0f, 0.37f, 2.5f })
            {
                for (const int length : { count, 4, 3 })
                {
                    ovrex::OutputStage scalar, run;
                    std::array<float, count> expectedLeft {}, expectedRight {}, outLeft {}, outRight {}, mono {};

                    for (int i = 0; i < length; ++i)
                    {
                        const auto out = scalar.mix (dry[(size_t) i], { left[(size_t) i], right[(size_t) i] }, gains,
                                                     outputGain);
                        expectedLeft[(size_t) i] = out[0];
                        expectedRight[(size_t) i] = out[1];
                    }

                    run.mixHeld (dry.data(), left.data(), right.data(), gains, outputGain, length, outLeft.data(),
                                 outRight.data());
                    ovrex::OutputStage monoRun;
                    monoRun.mixHeld (dry.data(), left.data(), right.data(), gains, outputGain, length, mono.data(),
                                     mono.data());

                    for (int i = 0; i < length; ++i)
                    {
                        EXPECT_EQ (bits (outLeft[(size_t) i]), bits (expectedLeft[(size_t) i])) << i;
                        EXPECT_EQ (bits (outRight[(size_t) i]), bits (expectedRight[(size_t) i])) << i;
                        EXPECT_EQ (bits (mono[(size_t) i]), bits (expectedRight[(size_t) i])) << i;
                    }

                    for (size_t c = 0; c < 2; ++c)
                        EXPECT_EQ (bits (run.lastWet()[c]), bits (scalar.lastWet()[c]));

                    EXPECT_EQ (bits (run.lastDryGain()), bits (scalar.lastDryGain()));
                }
            }
        }
    }

    // A run with its own gains per sample gives mix's samples and leaves the
    // stage as mix would, also where a declick ends within the run or lasts
    // past it (mixRun takes mix there) and in a mono block.
    TEST (OutputStageRun, PerSampleGainsGiveMixBitForBit)
    {
        constexpr int count = 11;
        std::array<ovrex::OutputStage::Pair, count> dry {};
        std::array<float, count> left {}, right {}, outputGains {};
        std::array<ovrex::OutputStage::Gains, count> gains {};

        for (int i = 0; i < count; ++i)
        {
            dry[(size_t) i] = { 0.1f * (float) i - 0.4f, 0.7f - 0.13f * (float) i };
            left[(size_t) i] = 0.9f - 0.17f * (float) i;
            right[(size_t) i] = 0.05f * (float) (i * i) - 0.6f;
            gains[(size_t) i] = { 1.0f - 0.08f * (float) i, 0.09f * (float) i, 0.0f };
            outputGains[(size_t) i] = 0.8f + 0.1f * (float) (i % 4);
        }

        for (const int declick : { 0, 4, count + 5 })
        {
            ovrex::OutputStage scalar, run, monoRun;

            for (auto* stage : { &scalar, &run, &monoRun })
            {
                // The same history before the run: a last wet pair to glide from.
                stage->mix ({ 0.2f, -0.3f }, { 0.95f, -0.9f }, { 0.3f, 1.0f, 1.0f }, 1.0f);
                if (declick > 0)
                    stage->armDeclick (declick);
            }

            std::array<float, count> expectedLeft {}, expectedRight {}, outLeft {}, outRight {}, mono {};

            for (int i = 0; i < count; ++i)
            {
                const auto out = scalar.mix (dry[(size_t) i], { left[(size_t) i], right[(size_t) i] },
                                             gains[(size_t) i], outputGains[(size_t) i]);
                expectedLeft[(size_t) i] = out[0];
                expectedRight[(size_t) i] = out[1];
            }

            run.mixRun (dry.data(), left.data(), right.data(), gains.data(), outputGains.data(), count,
                        outLeft.data(), outRight.data());
            monoRun.mixRun (dry.data(), left.data(), right.data(), gains.data(), outputGains.data(), count,
                            mono.data(), mono.data());

            for (int i = 0; i < count; ++i)
            {
                EXPECT_EQ (outLeft[(size_t) i], expectedLeft[(size_t) i]) << declick << " " << i;
                EXPECT_EQ (outRight[(size_t) i], expectedRight[(size_t) i]) << declick << " " << i;
                EXPECT_EQ (mono[(size_t) i], expectedRight[(size_t) i]) << declick << " " << i;
            }

            for (const auto* stage : { &run, &monoRun })
            {
                EXPECT_EQ (stage->lastWet(), scalar.lastWet()) << declick;
                EXPECT_EQ (stage->lastDryGain(), scalar.lastDryGain()) << declick;
                EXPECT_EQ (stage->declickRemaining(), scalar.declickRemaining()) << declick;
            }
        }
    }
} // namespace
} // namespace ovrex

#include "../support/RenderHarness.h"

#include "engine/FollowModulation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace ovrex
{
namespace
{
    using test::RenderHarness;

    // 120 BPM at 48 kHz: a quarter note lasts 24000 samples, a 1/16 slice 6000.
    constexpr double sampleRate = 48000.0;
    constexpr double quartersPerSample = 120.0 / (60.0 * sampleRate);

    // The one-pole lag of the rows (2 ms) and their 10 ms enable ramp.
    constexpr int rampSteps = 480;
    const float coefficient = 1.0f - std::exp (-1.0f / 96.0f);

    void setFollow (RenderHarness& h, FollowEffect target, float from, float to, int source = 1, int motion = 0)
    {
        const auto* const* ids = followParameterIds[(int) target];
        h.set (ids[followEnabled], 1.0f);
        h.set (ids[followSource], (float) source);
        h.set (ids[followFrom], from);
        h.set (ids[followTo], to);
        h.set (ids[followMotion], (float) motion);
    }

    float shown (RenderHarness& h, FollowEffect target)
    {
        return h.display().followDisplay[(size_t) target].load();
    }

    // A constant inside each target's range, 5 above its middle.
    float constantFor (int target)
    {
        const auto& d = followDescriptors[target];
        return d.minimum + 0.5f * (d.maximum - d.minimum) + 5.0f;
    }

    // Each live target's base setting, its Follow From = To, and what the
    // editor then shows: the constant itself, whatever the base.
    struct Consumer
    {
        FollowEffect target;
        const char* baseId;
        float base;   // the parameter's plain value
        float follow; // From = To
    };

    const Consumer consumers[] = {
        { FollowEffect::filter, "filter", 30.0f, -80.0f },
        { FollowEffect::phone, "phone", 50.0f, 20.0f },
        { FollowEffect::distort, "distort", 10.0f, 70.0f },
        { FollowEffect::loFi, "loFi", 40.0f, 5.0f },
        { FollowEffect::vibrato, "vibratoDepth", 100.0f, 150.0f },
        { FollowEffect::tremolo, "tremoloDepth", 100.0f, 25.0f },
        { FollowEffect::flanger, "flangerMix", 40.0f, 90.0f },
        { FollowEffect::phaser, "phaserMix", 0.0f, 60.0f },
        { FollowEffect::delay, "delayMix", 0.0f, 35.0f },
        { FollowEffect::reverb, "reverbMix", 45.0f, 10.0f },
    };

    TEST (FollowRender, FromEqualToHoldsEachTargetAtItsConstantAndTheWeightBlendsFromTheBase)
    {
        RenderHarness h;
        h.set ("rate", 3.0f);

        for (const auto& c : consumers)
            h.set (c.baseId, c.base);

        // The slice is captured at 6000; by 12000 the effects' smoothed
        // settings have reached the base values. No target shows a value.
        h.renderUntil (12000, RenderHarness::marker(), RenderHarness::blocksOf (500));
        ASSERT_TRUE (h.engine().sliceActive());

        for (int t = 0; t < followTargetCount; ++t)
            EXPECT_TRUE (std::isnan (shown (h, (FollowEffect) t))) << t;

        // Follow on with From = To. A row that was off followed 0; now its
        // value lags towards the constant (2 ms) while its weight ramps in
        // over 480 samples.
        for (const auto& c : consumers)
            setFollow (h, c.target, c.follow, c.follow);

        const auto& context = h.engine().effectsContext();
        h.render (100, RenderHarness::marker(), RenderHarness::blocksOf (100));

        for (const auto& c : consumers)
        {
            SCOPED_TRACE (followDescriptors[(int) c.target].label);
            const auto i = (size_t) c.target;
            const float w = 100.0f / rampSteps;
            const float v = c.follow * (1.0f - std::pow (1.0f - coefficient, 100.0f));
            EXPECT_NEAR (context.followWeights[i], w, 1e-6f);
            EXPECT_NEAR (context.followValues[i], v, 1e-3f);

            // The filter shows its position (-1..1) x 100, the others their
            // amount or depth in percent or their mix x 100.
            EXPECT_NEAR (shown (h, c.target), c.base + (v - c.base) * w, 1e-3f);
        }

        // Settled, block after block: the constant.
        for (int block = 0; block < 10; ++block)
        {
            h.render (500, RenderHarness::marker(), RenderHarness::blocksOf (500));

            if (block < 4)
                continue;

            for (const auto& c : consumers)
            {
                ASSERT_EQ (context.followWeights[(size_t) c.target], 1.0f);
                ASSERT_NEAR (shown (h, c.target), c.follow, 1e-3f) << followDescriptors[(int) c.target].label;
            }
        }

        // FILTER at -80 % with weight 1: the filter's effective position is -0.8.
        EXPECT_NEAR (h.engine().filter().getEffectivePosition(), -0.8f, 1e-5f);
    }

    // Block ends in a render with blocks of 480: the shown value against the
    // curve at the phase of the block's last sample.
    struct Sweep
    {
        std::vector<int64_t> lastSamples;
        std::vector<float> values;

        void watch (RenderHarness& h, FollowEffect target)
        {
            h.afterBlock = [this, &h, target] (int64_t first, int length)
            {
                lastSamples.push_back (first + length - 1);
                values.push_back (shown (h, target));
            };
        }
    };

    TEST (FollowRender, AStutterSweepRunsFromToAndBackOncePerRepeatOnTheGrid)
    {
        // FILTER -80 -> 0 -> -80 per repeat of 1/4 note slices (24000 samples).
        RenderHarness h;
        h.set ("rate", 1.0f);
        h.set ("refresh", 0.0f);
        setFollow (h, FollowEffect::filter, -80.0f, 0.0f, 0, 1);
        Sweep sweep;
        sweep.watch (h, FollowEffect::filter);

        h.render (24000 * 5, RenderHarness::marker(), RenderHarness::blocksOf (480));

        int checked = 0;
        float highest = -100.0f;
        double highestPhase = 0.0;

        for (size_t b = 0; b < sweep.lastSamples.size(); ++b)
        {
            const int64_t n = sweep.lastSamples[b];

            if (n < 24000 + 960) // the slice is captured at 24000; the weight fades in over 10 ms
                continue;

            // Slices play locked to the host grid: the phase within the quarter note.
            const double phase = std::fmod ((double) n * quartersPerSample, 1.0);
            const float expected = FollowModulation::curve (-80.0f, 0.0f, phase, 1);

            // A 2 ms lag behind a curve whose slope is at most 80 x 1.5 x 2 per repeat.
            ASSERT_NEAR (sweep.values[b], expected, 80.0f * 3.0f / 24000.0f * 96.0f + 0.01f) << n;
            ++checked;

            if (sweep.values[b] > highest)
            {
                highest = sweep.values[b];
                highestPhase = phase;
            }
        }

        EXPECT_GT (checked, 180);
        // To at mid-repeat (block ends fall within 0.01 of a repeat of it).
        EXPECT_NEAR (highest, 0.0f, 0.1f);
        EXPECT_NEAR (highestPhase, 0.5, 0.011);
    }

    TEST (FollowRender, ARefreshSweepRisesOncePerRefreshCycleOnTheGrid)
    {
        // DELAY mix 0 -> 100 % once per half-note refresh (48000 samples),
        // with 1/16 slices.
        RenderHarness h;
        h.set ("rate", 3.0f);
        h.set ("refresh", 0.0f);
        setFollow (h, FollowEffect::delay, 0.0f, 100.0f, 1, 0);
        Sweep sweep;
        sweep.watch (h, FollowEffect::delay);

        h.render (48000 * 4, RenderHarness::marker(), RenderHarness::blocksOf (480));

        int checked = 0;

        for (size_t b = 0; b < sweep.lastSamples.size(); ++b)
        {
            const int64_t n = sweep.lastSamples[b];
            const double phase = std::fmod ((double) n * quartersPerSample, 2.0) / 2.0;

            // Skip the fade-in and the 10 ms after each cycle restarts from From.
            if (n < 6000 + 960 || phase < 960.0 / 48000.0)
                continue;

            const float expected = FollowModulation::curve (0.0f, 100.0f, phase, 0);
            ASSERT_NEAR (sweep.values[b], expected, 100.0f * 1.5f / 48000.0f * 96.0f + 0.01f) << n;
            ++checked;
        }

        EXPECT_GT (checked, 350);
    }

    TEST (FollowRender, TheDisplayShowsLiveTargetsOnlyWhileTheEngineRuns)
    {
        RenderHarness h;
        h.set ("rate", 3.0f);

        // Every target on, the retired ones too, each with its own constant.
        for (int t = 0; t < followTargetCount; ++t)
            setFollow (h, (FollowEffect) t, constantFor (t), constantFor (t));

        const auto expectLive = [&h] (const char* when)
        {
            SCOPED_TRACE (when);

            for (int t = 0; t < followTargetCount; ++t)
            {
                if (isRetiredFollowTarget (t))
                    EXPECT_TRUE (std::isnan (shown (h, (FollowEffect) t))) << t;
                else
                    EXPECT_NEAR (shown (h, (FollowEffect) t), constantFor (t), 1e-3f) << t;
            }
        };

        const auto expectNone = [&h] (const char* when)
        {
            for (int t = 0; t < followTargetCount; ++t)
                EXPECT_TRUE (std::isnan (shown (h, (FollowEffect) t))) << when << " " << t;
        };

        // GATE shows its latched length (57.5 %), the others their values.
        h.renderUntil (20000, RenderHarness::marker(), RenderHarness::blocksOf (500));
        expectLive ("repeating");

        h.set ("power", 0.0f);
        h.render (500, RenderHarness::marker(), RenderHarness::blocksOf (500));
        expectNone ("power off");

        h.set ("power", 1.0f);
        h.render (1500, RenderHarness::marker(), RenderHarness::blocksOf (500));
        expectLive ("power on again");

        h.transport().stopAt (h.position());
        h.render (500, RenderHarness::marker(), RenderHarness::blocksOf (500));
        expectNone ("stopped");
    }

    TEST (FollowRender, JumpsAndLoopWrapsRestartFollowFromTheBase)
    {
        // Frozen, so that the slice survives the event; PHONE Follow at 20 %
        // over a base of 50 %.
        const struct
        {
            const char* name;
            std::function<void (RenderHarness&)> event;
        } cases[] = {
            { "locate", [] (RenderHarness& h) { h.transport().locateAt (h.position(), 17.3); } },
            { "loop wrap", [] (RenderHarness& h) { h.transport().loop (0.0, (double) h.position() * quartersPerSample); } },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            RenderHarness h;
            h.set ("rate", 3.0f);
            h.set ("freeze", 1.0f);
            h.set ("phone", 50.0f);
            setFollow (h, FollowEffect::phone, 20.0f, 20.0f);

            h.renderUntil (20000, RenderHarness::marker(), RenderHarness::blocksOf (500));
            ASSERT_NEAR (shown (h, FollowEffect::phone), 20.0f, 1e-3f);

            c.event (h);
            h.render (100, RenderHarness::marker(), RenderHarness::blocksOf (100));
            ASSERT_TRUE (h.engine().sliceActive());

            const auto& context = h.engine().effectsContext();
            const float v = 20.0f + 30.0f * std::pow (1.0f - coefficient, 100.0f);
            EXPECT_NEAR (context.followWeights[(size_t) FollowEffect::phone], 100.0f / rampSteps, 1e-6f);
            EXPECT_NEAR (context.followValues[(size_t) FollowEffect::phone], v, 1e-3f);
        }
    }
    void setFollowOff (RenderHarness& h, FollowEffect target)
    {
        h.set (followParameterIds[(int) target][followEnabled], 0.0f);
    }

    // The rows that follow one shape with settled weights take a plain path
    // that writes only their values into the effects' context. The output
    // and the values the editor shows after every block are those of the
    // render without it, bit for bit, where the path starts and stops: rows
    // switched on after a long time off, a From and a To moved while they
    // run, a second shape and back, repeats starting on the grid, the power
    // off and on, the slice missing for a moment (the context cleared while
    // the rows keep their state), a locate (Follow reset).
    TEST (FollowRender, ThePlainPathKeepsTheOutputAndTheShownValues)
    {
        const auto render = [] (bool plainAllowed, int64_t& plainBlocks)
        {
            RenderHarness harness;
            harness.engine().followPlainAllowed (plainAllowed);
            harness.set ("rate", 3.0f);
            harness.set ("refresh", 2.0f);
            harness.set ("filter", 30.0f);
            harness.set ("reverbMix", 45.0f);
            harness.set ("phone", 50.0f);
            harness.set ("phoneMix", 60.0f);

            std::vector<uint32_t> bits;
            harness.afterBlock = [&] (int64_t, int)
            {
                for (const auto& shownValue : harness.display().followDisplay)
                    bits.push_back (RenderHarness::bitsOf (shownValue.load()));

                plainBlocks += harness.engine().follow().isPlain() ? 1 : 0;
            };

            const std::vector<RenderHarness::Step> steps = {
                { 40000,
                  [] (RenderHarness& h)
                  {
                      setFollow (h, FollowEffect::filter, -60.0f, 40.0f, 1, 1);
                      setFollow (h, FollowEffect::reverb, 20.0f, 70.0f, 1, 1);
                  } },
                { 52000, [] (RenderHarness& h) { h.set (followParameterIds[(int) FollowEffect::filter][followFrom], -10.0f); } },
                { 58000, [] (RenderHarness& h) { h.set (followParameterIds[(int) FollowEffect::reverb][followTo], 30.0f); } },
                { 64000, [] (RenderHarness& h) { setFollow (h, FollowEffect::phone, 0.0f, 90.0f, 0, 0); } },
                { 76000, [] (RenderHarness& h) { setFollow (h, FollowEffect::phone, 0.0f, 90.0f, 1, 1); } },
                { 88000, [] (RenderHarness& h) { setFollowOff (h, FollowEffect::reverb); } },
                { 96000, [] (RenderHarness& h) { h.set ("power", 0.0f); } },
                { 101000, [] (RenderHarness& h) { h.set ("power", 1.0f); } },
                // The slice held back for a moment, as if none played: the
                // context is cleared while the rows run on.
                { 108000, [] (RenderHarness& h) { h.engine().sliceActive() = false; } },
                { 108200, [] (RenderHarness& h) { h.engine().sliceActive() = true; } },
                { 120000, [] (RenderHarness& h) { h.transport().locateAt (h.position(), 3.0); } },
                { 150000, {} },
            };

            harness.renderSteps (steps, RenderHarness::marker(), RenderHarness::randomBlocks (11, 1, 700), bits);
            return bits;
        };

        int64_t plainBlocks = 0, fullPlainBlocks = 0;
        const auto plain = render (true, plainBlocks);
        const auto full = render (false, fullPlainBlocks);

        EXPECT_GT (plainBlocks, 100);
        EXPECT_EQ (fullPlainBlocks, 0);
        ASSERT_EQ (plain.size(), full.size());
        EXPECT_EQ (RenderHarness::differingBits (plain, full), 0u);
    }
} // namespace
} // namespace ovrex

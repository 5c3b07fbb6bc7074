#include "engine/EffectsRack.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <functional>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using namespace ovrex;

namespace
{
    constexpr double sampleRate = 44100.0;

    struct Signal
    {
        std::vector<float> left, right;
    };

    Signal noise (int samples, int seed, float level = 0.5f)
    {
        juce::Random random (seed);
        Signal s { std::vector<float> ((size_t) samples), std::vector<float> ((size_t) samples) };
        for (int n = 0; n < samples; ++n)
        {
            s.left[(size_t) n] = level * (2.0f * random.nextFloat() - 1.0f);
            s.right[(size_t) n] = level * (2.0f * random.nextFloat() - 1.0f);
        }
        return s;
    }

    Signal constant (int samples, float value)
    {
        return { std::vector<float> ((size_t) samples, value), std::vector<float> ((size_t) samples, value) };
    }

    TransportSnapshot hostPlayingAt (double ppq)
    {
        TransportSnapshot t;
        t.hasPosition = t.ppqValid = t.playing = true;
        t.ppq = ppq;
        return t;
    }

    // Feeds a signal through the rack in blocks the way the engine does:
    // targets and clock once per block, then the chain per sample. A playing
    // host's position advances with the samples (120 BPM).
    class RackRunner
    {
    public:
        explicit RackRunner (const EffectsRackSettings& s, double rate = sampleRate) : settings (s)
        {
            rack.prepare (rate);
        }

        Signal run (Signal signal, int blockSize = 512)
        {
            const auto total = (int) signal.left.size();
            for (int start = 0; start < total; start += blockSize)
            {
                const int samples = std::min (blockSize, total - start);
                rack.setTargets (settings, forceTail);
                TransportSnapshot transport;
                if (hostPlaying)
                    transport = hostPlayingAt ((double) (position + start) * 120.0 / (60.0 * sampleRate));
                rack.startBlock (transport, rateLength, samples);

                for (int i = 0; i < samples; ++i)
                {
                    context.sampleIndex = i;
                    if (vary)
                        vary (context, position + start + i);
                    if (runLength == 0)
                    {
                        rack.processSample (signal.left[(size_t) (start + i)], signal.right[(size_t) (start + i)], context);
                        continue;
                    }

                    // Runs of runLength contexts, cut at the block's end.
                    runContexts.push_back (context);
                    if ((int) runContexts.size() == runLength || i == samples - 1)
                    {
                        const auto first = (size_t) (start + i + 1) - runContexts.size();
                        rack.processRun (signal.left.data() + first, signal.right.data() + first, runContexts.data(),
                                         (int) runContexts.size());
                        runContexts.clear();
                    }
                }
            }
            position += total;
            return signal;
        }

        EffectsRack rack;
        EffectsRackSettings settings;
        EffectsRack::SampleContext context;
        bool forceTail = false;
        bool hostPlaying = false;
        int rateLength = 5513;
        int runLength = 0; // 0: sample by sample
        long position = 0;
        std::function<void (EffectsRack::SampleContext&, long)> vary; // sets each sample's context where given
        std::vector<EffectsRack::SampleContext> runContexts;
    };

    int upwardCrossings (const std::vector<float>& signal, size_t from, size_t to, float level)
    {
        int count = 0;
        for (size_t n = std::max<size_t> (from, 1); n < to; ++n)
            if (signal[n - 1] < level && signal[n] >= level)
                ++count;
        return count;
    }

    size_t firstUpwardCrossing (const std::vector<float>& signal, size_t from, float level)
    {
        for (size_t n = from; n < signal.size(); ++n)
            if (signal[n - 1] < level && signal[n] >= level)
                return n;
        return signal.size();
    }

    float peak (const std::vector<float>& signal)
    {
        float p = 0.0f;
        for (float x : signal)
            p = std::max (p, std::abs (x));
        return p;
    }
} // namespace

TEST (EffectsRackTest, DelayLinesAreSizedForEachEffectsLongestDelay)
{
    // ceil(seconds x 44100) + 4: 20 ms, 12 ms, 1.05 s, 125 ms, 190 ms, 255 ms.
    EffectsRack rack;
    rack.prepare (sampleRate);
    const int expected[] = { 886, 534, 46309, 5517, 8383, 11250 };
    for (int line = 1; line <= EffectsRack::delayLineCount; ++line)
        EXPECT_EQ (rack.getDelayLineLength (line), expected[line - 1]) << "line " << line;

    // Tiny rates still get at least 4 + 4 samples.
    rack.prepare (10.0);
    EXPECT_EQ (rack.getDelayLineLength (2), 8);
}

TEST (EffectsRackTest, TailGateClosesWithBothTailMixesAtZeroUnlessDelayOrReverbFollowIsOn)
{
    // A 100 ms delay without feedback is filled with noise, its mix is then
    // turned to 0 for half a second of noise, then back up over silence.
    // With the gate closed the line has received silence in the meantime;
    // with the gate held open (DELAY or REVERB Follow on) the noise still
    // echoes. While the mix is 0 the output is the input either way.
    for (const bool followOn : { false, true })
    {
        EffectsRackSettings settings;
        settings.amounts[EffectsRack::delaySlot] = 100.0f;
        settings.mixes[EffectsRack::delaySlot] = 1.0f;
        settings.delayFeedback = 0.0f;
        RackRunner runner (settings);
        runner.forceTail = followOn;

        runner.run (noise (22050, 1));

        runner.settings.mixes[EffectsRack::delaySlot] = 0.0f;
        const auto input = noise (22050, 2);
        const auto whileMuted = runner.run (input);
        for (size_t n = 2000; n < input.left.size(); ++n)
        {
            ASSERT_EQ (whileMuted.left[n], input.left[n]) << n;
            ASSERT_EQ (whileMuted.right[n], input.right[n]) << n;
        }

        runner.settings.mixes[EffectsRack::delaySlot] = 1.0f;
        const auto tail = runner.run (constant (8820, 0.0f));
        if (followOn)
            EXPECT_GT (peak (tail.left), 0.05f);
        else
            EXPECT_LT (std::max (peak (tail.left), peak (tail.right)), 1.0e-6f);
    }
}

TEST (EffectsRackTest, AResetOpensTheTailGateOnlyUntilTheNextSettingsCloseItAgain)
{
    // The settings stay as they were across the reset: both tail mixes at 0.
    // The reset ramps the gate open, the next block's (unchanged) settings
    // must close it again before any noise reaches the cleared delay line,
    // so the delay, turned up afterwards over silence, has nothing to echo.
    EffectsRackSettings settings;
    settings.amounts[EffectsRack::delaySlot] = 100.0f;
    settings.delayFeedback = 0.0f;
    RackRunner runner (settings);

    runner.run (noise (22050, 1));
    runner.rack.reset();
    const auto input = noise (22050, 2);
    const auto afterReset = runner.run (input);
    for (size_t n = 0; n < input.left.size(); ++n)
        ASSERT_EQ (afterReset.left[n], input.left[n]) << n;

    runner.settings.mixes[EffectsRack::delaySlot] = 1.0f;
    const auto tail = runner.run (constant (8820, 0.0f));
    EXPECT_LT (std::max (peak (tail.left), peak (tail.right)), 1.0e-6f);
}

TEST (EffectsRackTest, RetiredSlotsStaySilentWhateverTheirSettingsHold)
{
    EffectsRackSettings settings;
    settings.amounts = { 65.0f, 50.0f, 30.0f, 0.0f, 0.0f, 40.0f, 4.0f, 4.0f, 40.0f, 45.0f, 250.0f, 45.0f };
    settings.mixes.fill (0.6f);
    settings.mixes[3] = settings.mixes[4] = 0.0f;

    auto withRetired = settings;
    withRetired.amounts[3] = withRetired.amounts[4] = 100.0f;
    withRetired.mixes[3] = withRetired.mixes[4] = 1.0f;

    RackRunner plain (settings), retired (withRetired);
    const auto input = noise (20000, 5);
    const auto expected = plain.run (input);
    const auto actual = retired.run (input);
    EXPECT_EQ (actual.left, expected.left);
    EXPECT_EQ (actual.right, expected.right);
}

TEST (EffectsRackTest, LfoRunsWholeCyclesPerBarAndRestartsOnEveryBarLine)
{
    // 120 BPM in 4/4: one bar is 2 s = 88200 samples. The tremolo turns a
    // constant 1 into its gain 0.6 + 0.4 s, which rises through 0.6 once per
    // LFO cycle.
    struct Case
    {
        float rateHz;
        int cyclesPerBar;
    };
    for (const Case c : { Case { 4.0f, 8 }, Case { 4.3f, 9 }, Case { 0.1f, 1 } })
    {
        EffectsRackSettings settings;
        settings.amounts[EffectsRack::tremoloSlot] = c.rateHz;
        settings.mixes[EffectsRack::tremoloSlot] = 1.0f;
        RackRunner runner (settings);
        runner.hostPlaying = true;

        const size_t bar = 88200;
        const auto out = runner.run (constant (3 * (int) bar, 1.0f), 441);
        EXPECT_EQ (upwardCrossings (out.left, bar, 2 * bar, 0.6f), c.cyclesPerBar) << c.rateHz << " Hz";
        EXPECT_EQ (upwardCrossings (out.left, 2 * bar, 3 * bar, 0.6f), c.cyclesPerBar) << c.rateHz << " Hz";
        EXPECT_EQ (firstUpwardCrossing (out.left, 2 * bar, 0.6f) - 2 * bar, firstUpwardCrossing (out.left, bar, 0.6f) - bar)
            << c.rateHz << " Hz";
    }
}

TEST (EffectsRackTest, WithoutHostPositionTheClockRunsOnAcrossBlocks)
{
    // Tremolo and lo-fi move with the clock: cutting the same signal into
    // short blocks must not restart the LFO or the hold grid.
    EffectsRackSettings settings;
    settings.amounts[EffectsRack::tremoloSlot] = 8.0f;
    settings.mixes[EffectsRack::tremoloSlot] = 1.0f;
    settings.amounts[EffectsRack::loFiSlot] = 100.0f;
    settings.mixes[EffectsRack::loFiSlot] = 1.0f;

    // At 32768 Hz with a 4096-sample cycle every clock phase is exact, so
    // the two runs must agree to the bit.
    RackRunner whole (settings, 32768.0), blocks (settings, 32768.0);
    whole.rateLength = blocks.rateLength = 4096;
    const auto input = noise (32768, 9);
    const auto expected = whole.run (input, 32768);
    const auto actual = blocks.run (input, 100);
    EXPECT_EQ (actual.left, expected.left);
    EXPECT_EQ (actual.right, expected.right);
}

TEST (EffectsRackTest, LfoCyclesFollowAChangeOfTheClockCycleAtAnUnchangedRate)
{
    // Without a host position the clock cycle is one slice. An 8 Hz tremolo
    // runs nearest(0.125 s x 8) = 1 cycle per 5513-sample slice, then
    // nearest(0.5 s x 8) = 4 per 22050-sample slice once the slice grows
    // (its gain 0.6 + 0.4 s rises through 0.6 once per cycle).
    EffectsRackSettings settings;
    settings.amounts[EffectsRack::tremoloSlot] = 8.0f;
    settings.mixes[EffectsRack::tremoloSlot] = 1.0f;
    RackRunner runner (settings);

    const auto shortSlices = runner.run (constant (4 * 5513, 1.0f), 512);
    EXPECT_EQ (upwardCrossings (shortSlices.left, 5513, 3 * 5513, 0.6f), 2);

    runner.rateLength = 22050;
    const auto longSlices = runner.run (constant (3 * 22050, 1.0f), 512);
    EXPECT_EQ (upwardCrossings (longSlices.left, 22050, 2 * 22050, 0.6f), 4);
}

TEST (EffectsRackTest, FollowRowsModulateTheirTargetsOnlyWithAWeight)
{
    // PHONE Follow at 100 with weight 0.5 over an amount of 0 plays phone at
    // 50 %; DELAY Follow at 100 with weight 1 opens a delay whose mix is 0.
    EffectsRackSettings followed;
    followed.mixes[EffectsRack::phoneSlot] = 1.0f;
    followed.amounts[EffectsRack::delaySlot] = 20.0f;
    followed.delayFeedback = 0.0f;
    RackRunner withFollow (followed);
    withFollow.context.followValues[(size_t) FollowEffect::phone] = 100.0f;
    withFollow.context.followWeights[(size_t) FollowEffect::phone] = 0.5f;
    withFollow.context.followValues[(size_t) FollowEffect::delay] = 100.0f;
    withFollow.context.followWeights[(size_t) FollowEffect::delay] = 1.0f;
    withFollow.forceTail = true;
    // A value without weight, and a weight without value, change nothing.
    withFollow.context.followValues[(size_t) FollowEffect::tremolo] = 0.0f;
    withFollow.context.followWeights[(size_t) FollowEffect::loFi] = 1.0f;

    auto reference = followed;
    reference.amounts[EffectsRack::phoneSlot] = 50.0f;
    reference.mixes[EffectsRack::delaySlot] = 1.0f;
    RackRunner direct (reference);

    const auto input = noise (22050, 11);
    const auto actual = withFollow.run (input);
    const auto expected = direct.run (input);
    for (size_t n = 11025; n < input.left.size(); ++n)
    {
        ASSERT_NEAR (actual.left[n], expected.left[n], 1.0e-5f) << n;
        ASSERT_NEAR (actual.right[n], expected.right[n], 1.0e-5f) << n;
    }

    const auto& rack = withFollow.rack;
    EXPECT_FLOAT_EQ (rack.getFollowDisplayValue (FollowEffect::phone), 50.0f);
    EXPECT_FLOAT_EQ (rack.getFollowDisplayValue (FollowEffect::delay), 100.0f);
    EXPECT_TRUE (std::isnan (rack.getFollowDisplayValue (FollowEffect::tremolo)));
    EXPECT_TRUE (std::isnan (rack.getFollowDisplayValue (FollowEffect::loFi)));
    EXPECT_TRUE (std::isnan (rack.getFollowDisplayValue (FollowEffect::reverb)));
}

namespace
{
    struct ScriptedRender
    {
        Signal output;
        std::vector<uint32_t> displayBits; // the chain's rows at the end of every block
        int heldRuns = 0;                  // runs handed with held Follow rows
    };

    uint32_t bitsOf (float x)
    {
        uint32_t bits;
        std::memcpy (&bits, &x, sizeof (bits));
        return bits;
    }

    // Two renders of the same noise, sample for sample the same bits.
    void expectSameBits (const Signal& a, const Signal& b)
    {
        ASSERT_EQ (a.left.size(), b.left.size());
        for (size_t n = 0; n < a.left.size(); ++n)
        {
            ASSERT_EQ (bitsOf (a.left[n]), bitsOf (b.left[n])) << n;
            ASSERT_EQ (bitsOf (a.right[n]), bitsOf (b.right[n])) << n;
        }
    }

    // Two renders of the same noise, sample for sample within tolerance.
    void expectWithin (const Signal& a, const Signal& b, float tolerance)
    {
        ASSERT_EQ (a.left.size(), b.left.size());
        for (size_t n = 0; n < a.left.size(); ++n)
        {
            ASSERT_NEAR (a.left[n], b.left[n], tolerance) << n;
            ASSERT_NEAR (a.right[n], b.right[n], tolerance) << n;
        }
    }

    float floatOf (uint32_t bits)
    {
        float x;
        std::memcpy (&x, &bits, sizeof (x));
        return x;
    }

    // Rows with a weight but never a value: they never act, but the samples
    // and groups of rows they are in cannot pass as ones without a weight.
    enum class IdleRows
    {
        none,
        vibrato,    // no sample passes as one without a weighted row
        everyGroup  // nor any group of four rows (TAPE SIM, VIBRATO, PHASER)
    };

    // Noise through a rack whose settings change between blocks (while no
    // row is weighted, and while one is) and whose DISTORT, LO-FI, TREMOLO,
    // FLANGER, DELAY and REVERB rows switch in and out (LO-FI's value moves
    // on every sample; for one block a row of every group of four is on),
    // with the given rows idle.
    // runLength 0: the chain per sample; otherwise in runs of that length,
    // handed with held Follow rows where holdRows and every context of the
    // run has the first's rows.
    ScriptedRender renderFollowScript (IdleRows idle, int runLength = 0, bool holdRows = false)
    {
        constexpr int blockSize = 128, blocks = 48;
        constexpr FollowEffect shown[] = { FollowEffect::phone, FollowEffect::distort, FollowEffect::loFi,
                                           FollowEffect::vibrato, FollowEffect::tremolo, FollowEffect::flanger,
                                           FollowEffect::phaser, FollowEffect::delay, FollowEffect::reverb };
        EffectsRack rack;
        rack.prepare (sampleRate);
        EffectsRackSettings settings;
        settings.amounts = { 65.0f, 50.0f, 30.0f, 0.0f, 0.0f, 40.0f, 4.0f, 4.0f, 40.0f, 45.0f, 120.0f, 45.0f };
        settings.mixes = { 0.5f, 0.0f, 0.7f, 0.0f, 0.0f, 0.0f, 0.6f, 0.5f, 0.0f, 0.4f, 0.3f, 0.3f };

        ScriptedRender render { noise (blockSize * blocks, 21), {} };
        EffectsRack::SampleContext context;
        std::vector<EffectsRack::SampleContext> run;
        const auto setRow = [&context] (FollowEffect target, float value, float weight)
        {
            context.followValues[(size_t) target] = value;
            context.followWeights[(size_t) target] = weight;
        };

        for (int b = 0; b < blocks; ++b)
        {
            if (b == 2 || b == 8 || b == 30)
            {
                settings.amounts[EffectsRack::distortSlot] += 25.0f;
                settings.mixes[EffectsRack::phoneSlot] = 0.8f - settings.mixes[EffectsRack::phoneSlot];
                settings.mixes[EffectsRack::loFiSlot] = 0.5f - settings.mixes[EffectsRack::loFiSlot];
                settings.tremoloDepth -= 20.0f;
            }
            rack.setTargets (settings, false);
            rack.startBlock (TransportSnapshot {}, 3000, blockSize);

            for (int i = 0; i < blockSize; ++i)
            {
                const int n = b * blockSize + i;
                const bool distortOn = b >= 4 && b < 12, tremoloOn = b >= 6 && b < 10;
                setRow (FollowEffect::distort, 90.0f - 0.01f * (float) n, distortOn ? std::min (1.0f, (float) (n - 512) / 300.0f) : 0.0f);
                setRow (FollowEffect::tremolo, 50.0f, tremoloOn ? 1.0f : 0.0f);
                setRow (FollowEffect::flanger, 70.0f, b >= 12 && b < 20 ? 0.5f : 0.0f);
                setRow (FollowEffect::reverb, 40.0f, b == 9 ? 1.0f : 0.0f);
                setRow (FollowEffect::loFi, 20.0f + 0.05f * (float) (n % 1000), b >= 36 ? 1.0f : 0.0f);
                setRow (FollowEffect::delay, std::numeric_limits<float>::quiet_NaN(), b >= 20 && b < 24 ? 1.0f : 0.0f);
                setRow (FollowEffect::vibrato, std::numeric_limits<float>::quiet_NaN(), idle != IdleRows::none ? 1.0f : 0.0f);
                setRow (FollowEffect::tapeSim, std::numeric_limits<float>::quiet_NaN(), idle == IdleRows::everyGroup ? 1.0f : 0.0f);
                setRow (FollowEffect::phaser, std::numeric_limits<float>::quiet_NaN(), idle == IdleRows::everyGroup ? 1.0f : 0.0f);
                context.sampleIndex = i;
                context.slicePhase = (double) (n % 1500) / 1500.0;

                if (runLength == 0)
                {
                    rack.processSample (render.output.left[(size_t) n], render.output.right[(size_t) n], context);
                    continue;
                }

                run.push_back (context);

                if ((int) run.size() == runLength || i == blockSize - 1)
                {
                    const auto first = (size_t) n + 1 - run.size();
                    // A row without a weight gives nothing, whatever its value.
                    const auto sameRows = [&run] (const EffectsRack::SampleContext& c)
                    {
                        for (size_t t = 0; t < (size_t) followTargetCount; ++t)
                            if (bitsOf (c.followWeights[t]) != bitsOf (run[0].followWeights[t])
                                || (c.followWeights[t] > 0.0f && bitsOf (c.followValues[t]) != bitsOf (run[0].followValues[t])))
                                return false;
                        return true;
                    };

                    if (holdRows && std::all_of (run.begin(), run.end(), sameRows))
                    {
                        // Only the first context's rows are read: the others' are spoilt.
                        std::vector<double> phases;
                        for (auto& c : run)
                            phases.push_back (c.slicePhase);
                        for (size_t k = 1; k < run.size(); ++k)
                            run[k].followWeights.fill (std::numeric_limits<float>::quiet_NaN());
                        rack.processRun (render.output.left.data() + first, render.output.right.data() + first,
                                         { run[0].sampleIndex, phases.data(), run.data(), true }, (int) run.size());
                        ++render.heldRuns;
                    }
                    else
                    {
                        rack.processRun (render.output.left.data() + first, render.output.right.data() + first, run.data(),
                                         (int) run.size());
                    }
                    run.clear();
                }
            }

            for (auto target : shown)
                render.displayBits.push_back (bitsOf (rack.getFollowDisplayValue (target)));
        }
        return render;
    }
} // namespace

TEST (EffectsRackTest, SamplesWithoutAWeightedRowMatchTheRowByRowLookupBitForBit)
{
    // Without a weighted row the chain takes the ramps' values directly (and
    // keeps them while the ramps stand still); a row with a weight but no
    // value changes nothing, so with one on every sample each sample goes
    // through the row-by-row lookup and must come out the same.
    const auto direct = renderFollowScript (IdleRows::none);
    const auto rowByRow = renderFollowScript (IdleRows::vibrato);

    ASSERT_NO_FATAL_FAILURE (expectSameBits (direct.output, rowByRow.output));
    EXPECT_EQ (direct.displayBits, rowByRow.displayBits);

    // The rows did act: DISTORT shows its value while on, nothing after.
    const size_t distortAtBlock7 = 7 * 9 + 1, distortAtBlock40 = 40 * 9 + 1;
    EXPECT_FALSE (std::isnan (floatOf (direct.displayBits[distortAtBlock7])));
    EXPECT_TRUE (std::isnan (floatOf (direct.displayBits[distortAtBlock40])));
}

TEST (EffectsRackTest, RunsOfSamplesMatchTheChainSampleBySample)
{
    // Runs that start while ramps move go sample by sample; settled ones run
    // the fade over the run first, whose gain glides four samples at a time
    // (within 2e-6 of the sample-by-sample gain, see FadeEffectTest, so at
    // this mix of 0.5 within 1e-6 on the noise's samples); the rest of the
    // chain takes the same operations (the samples seen within 1.5e-7). So
    // the same samples within 1e-6, whatever the runs' lengths and Follow's
    // rows, and whether a run whose rows hold hands them once or sample by
    // sample; the rows shown keep their bits. With an idle row in every
    // group of four, every sample of a run works out all its rows straight
    // into the run's inputs and shows only the last.
    for (const auto idle : { IdleRows::none, IdleRows::everyGroup })
    {
        const auto perSample = renderFollowScript (idle);

        for (const bool holdRows : { false, true })
        {
            for (const int runLength : { 1, 7, 64, 128 })
            {
                const auto inRuns = renderFollowScript (idle, runLength, holdRows);
                ASSERT_NO_FATAL_FAILURE (expectWithin (perSample.output, inRuns.output, 1.0e-6f)) << "runs of " << runLength;
                EXPECT_EQ (perSample.displayBits, inRuns.displayBits) << "runs of " << runLength;
                EXPECT_EQ (inRuns.heldRuns > 0, holdRows) << "runs of " << runLength;
            }
        }
    }
}

TEST (EffectsRackTest, GroupsOfRowsWithoutAWeightMatchTheRowByRowLookupBitForBit)
{
    // Four rows at a time without a weight keep what they gave on their last
    // pass; with an idle row in every group of four each sample works out
    // every row, and must come out the same, rows switching in and out
    // while others stay on included.
    const auto grouped = renderFollowScript (IdleRows::none);
    const auto rowByRow = renderFollowScript (IdleRows::everyGroup);

    ASSERT_NO_FATAL_FAILURE (expectSameBits (grouped.output, rowByRow.output));
    EXPECT_EQ (grouped.displayBits, rowByRow.displayBits);
}

namespace
{
    // Noise through a rack whose lo-fi, vibrato, tremolo, flanger and phaser
    // mixes are 0 between stretches where one of them rises (by its setting,
    // or the flanger's by its Follow row while its setting stays 0). An idle
    // row (VIBRATO: a weight, never a value) keeps every sample off the
    // unfollowed inputs.
    Signal renderModulationScript (bool idleRow, bool flangerRow)
    {
        EffectsRackSettings settings;
        settings.amounts = { 65.0f, 50.0f, 30.0f, 0.0f, 0.0f, 40.0f, 4.0f, 4.0f, 40.0f, 45.0f, 250.0f, 45.0f };
        settings.mixes[EffectsRack::distortSlot] = 0.4f;
        RackRunner runner (settings);
        runner.context.followValues[(size_t) FollowEffect::vibrato] = std::numeric_limits<float>::quiet_NaN();
        runner.context.followWeights[(size_t) FollowEffect::vibrato] = idleRow ? 1.0f : 0.0f;

        struct Stretch
        {
            int slot;     // whose mix rises for the stretch, or -1
            bool follow;  // the flanger's row raises it instead
        };
        constexpr Stretch script[] = { { -1, false }, { EffectsRack::loFiSlot, false }, { -1, false },
                                       { EffectsRack::vibratoSlot, false }, { -1, false }, { EffectsRack::tremoloSlot, false },
                                       { -1, false }, { EffectsRack::flangerSlot, true }, { -1, false },
                                       { EffectsRack::flangerSlot, false }, { -1, false }, { EffectsRack::phaserSlot, false },
                                       { -1, false } };
        Signal output;
        int seed = 40;
        for (const auto& stretch : script)
        {
            runner.settings.mixes = settings.mixes;
            if (stretch.slot >= 0 && ! stretch.follow)
                runner.settings.mixes[(size_t) stretch.slot] = 0.6f;
            runner.context.followValues[(size_t) FollowEffect::flanger] = 60.0f;
            runner.context.followWeights[(size_t) FollowEffect::flanger] = stretch.follow && flangerRow ? 1.0f : 0.0f;

            const auto part = runner.run (noise (2048, seed++), 256);
            output.left.insert (output.left.end(), part.left.begin(), part.left.end());
            output.right.insert (output.right.end(), part.right.begin(), part.right.end());
        }
        return output;
    }
} // namespace

TEST (EffectsRackTest, ModulationSlotsPassedOverAtMixZeroMatchTheSlotBySlotChecksBitForBit)
{
    // While the slots take their unfollowed inputs and the mixes from lo-fi
    // to phaser are all 0, one check passes those slots over; with an idle
    // row every sample checks slot by slot, and must come out the same.
    const auto passedOver = renderModulationScript (false, true);
    const auto slotBySlot = renderModulationScript (true, true);
    ASSERT_NO_FATAL_FAILURE (expectSameBits (passedOver, slotBySlot));

    // The FLANGER row alone raised the flanger's mix in its stretch: without
    // the row that stretch sounds different.
    const auto withoutRow = renderModulationScript (false, false);
    const size_t stretch = 2048, flangerStretch = 7;
    bool differs = false;
    for (size_t n = flangerStretch * stretch; n < (flangerStretch + 1) * stretch; ++n)
        differs = differs || bitsOf (passedOver.left[n]) != bitsOf (withoutRow.left[n]);
    EXPECT_TRUE (differs);
}

TEST (EffectsRackTest, RunsWithEveryLfoRunningGlideTheirRampsAsSampleBySampleBitForBit)
{
    // With all four LFOs running on every sample of a settled run, their
    // ramps glide over the run at once; only the modulation slots sound (the
    // fade's run form is within rounding, not bit for bit), so the runs must
    // match sample by sample exactly. Slow LFOs (1 cycle a second) give
    // targets equal to the last, or within rounding of it, near their peaks:
    // there a run goes on sample by sample.
    EffectsRackSettings settings;
    settings.amounts = { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.1f, 0.1f, 40.0f, 45.0f, 250.0f, 45.0f };
    settings.mixes = { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.6f, 0.5f, 0.4f, 0.7f, 0.0f, 0.0f };
    settings.flangerRate = settings.phaserRate = 25.0f;

    const auto render = [&settings] (int runLength, bool flangerRow)
    {
        RackRunner runner (settings);
        runner.rateLength = (int) sampleRate;
        runner.runLength = runLength;
        // With the FLANGER row each sample takes its own inputs, the flanger's
        // mix through Follow, and the lo-fi's amount through its row.
        runner.context.followValues[(size_t) FollowEffect::flanger] = 60.0f;
        runner.context.followWeights[(size_t) FollowEffect::flanger] = flangerRow ? 0.5f : 0.0f;
        runner.context.followWeights[(size_t) FollowEffect::loFi] = flangerRow ? 0.5f : 0.0f;
        runner.vary = [] (EffectsRack::SampleContext& c, long n) { c.followValues[(size_t) FollowEffect::loFi] = 20.0f + 0.1f * (float) (n % 700); };
        return runner.run (noise ((int) sampleRate, 77), 512);
    };

    // Without and with the lo-fi ahead of them, which holds on the clock's grid.
    for (const float loFiMix : { 0.0f, 0.8f })
    {
        settings.amounts[EffectsRack::loFiSlot] = 30.0f;
        settings.mixes[EffectsRack::loFiSlot] = loFiMix;

        for (const bool flangerRow : { false, true })
        {
            const auto perSample = render (0, flangerRow);
            for (const int runLength : { 1, 5, 64, 128 })
                ASSERT_NO_FATAL_FAILURE (expectSameBits (perSample, render (runLength, flangerRow))) << "runs of " << runLength;
        }
    }
}

TEST (EffectsRackTest, RowsSwitchingWithinARunMatchTheChainSampleBySample)
{
    // A settled run works out its rows four samples at a time, passing over
    // four samples without a weight in a group of four rows, and the rows of
    // the lo-fi's group where none of its slots runs. Rows switching weight,
    // value and NaN within the runs (and whole stretches without a weight)
    // must give what the chain gives sample by sample: the same rows shown
    // after every block, bit for bit, and the same samples within 1e-6 (the
    // distortion's run form shapes in single precision, so it is within
    // rounding of its sample-by-sample form, like the fade's).
    struct Case
    {
        const char* name;
        std::array<float, effectSlotCount> mixes;
    };
    const Case cases[] = {
        { "every slot", { 0.0f, 0.8f, 0.6f, 0.0f, 0.0f, 0.5f, 0.6f, 0.5f, 0.4f, 0.7f, 0.3f, 0.3f } },
        // The lo-fi's group is passed over; the flanger runs only where its
        // row raises its mix, so the modulation is idle on the other samples.
        { "modulation by the flanger's row alone", { 0.0f, 0.8f, 0.6f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.3f, 0.3f } },
    };

    const auto vary = [] (EffectsRack::SampleContext& c, long n)
    {
        constexpr float nan = std::numeric_limits<float>::quiet_NaN();
        const auto setRow = [&c] (FollowEffect target, float value, float weight)
        {
            c.followValues[(size_t) target] = value;
            c.followWeights[(size_t) target] = weight;
        };
        const bool quiet = (n / 16) % 4 == 3; // no row weighted
        setRow (FollowEffect::phone, 80.0f, ! quiet && n % 64 >= 10 && n % 64 < 40 ? 1.0f : 0.0f);
        setRow (FollowEffect::distort, 30.0f + 0.01f * (float) (n % 500), ! quiet && (n / 3) % 2 == 0 ? 0.7f : 0.0f);
        setRow (FollowEffect::loFi, 20.0f + 0.1f * (float) (n % 300), ! quiet && n % 7 < 3 ? 1.0f : 0.0f);
        setRow (FollowEffect::vibrato, (n / 11) % 2 == 0 ? nan : 150.0f, quiet ? 0.0f : 1.0f);
        setRow (FollowEffect::tremolo, 40.0f, quiet ? 0.0f : n % 5 == 0 ? nan : 0.5f);
        setRow (FollowEffect::flanger, 70.0f, ! quiet && (n / 5) % 3 == 0 ? 0.5f : 0.0f);
        setRow (FollowEffect::phaser, 20.0f, ! quiet && n % 50 < 25 ? 1.0f : 0.0f);
        setRow (FollowEffect::delay, 40.0f, ! quiet && n % 9 < 4 ? 1.0f : 0.0f);
        setRow (FollowEffect::reverb, n % 13 == 0 ? nan : 60.0f, ! quiet && n % 9 >= 4 ? 1.0f : 0.0f);
    };

    for (const auto& testCase : cases)
    {
        EffectsRackSettings settings;
        settings.amounts = { 0.0f, 50.0f, 30.0f, 0.0f, 0.0f, 40.0f, 4.0f, 4.0f, 40.0f, 45.0f, 120.0f, 45.0f };
        settings.mixes = testCase.mixes;

        const auto render = [&] (int runLength)
        {
            RackRunner runner (settings);
            runner.runLength = runLength;
            runner.vary = vary;
            Signal output;
            std::vector<uint32_t> shown;

            for (int block = 0; block < 12; ++block)
            {
                const auto part = runner.run (noise (512, 90 + block), 512);
                output.left.insert (output.left.end(), part.left.begin(), part.left.end());
                output.right.insert (output.right.end(), part.right.begin(), part.right.end());
                for (int target = (int) FollowEffect::fade; target < followTargetCount; ++target)
                    shown.push_back (bitsOf (runner.rack.getFollowDisplayValue ((FollowEffect) target)));
            }
            return std::pair { output, shown };
        };

        const auto perSample = render (0);
        for (const int runLength : { 5, 13, 64 })
        {
            const auto inRuns = render (runLength);
            ASSERT_NO_FATAL_FAILURE (expectWithin (perSample.first, inRuns.first, 1e-6f)) << testCase.name << ", runs of " << runLength;
            EXPECT_EQ (perSample.second, inRuns.second) << testCase.name << ", runs of " << runLength;
        }
    }
}

TEST (EffectsRackTest, ARowThatDoesNotActAmongActingRowsTakesItsUnfollowedInputInRuns)
{
    // Runs take the rows of four lanes as they are where every lane the
    // chain reads acts; one row alone not acting (no weight, or a weight on
    // an infinite or NaN value) among acting ones must still take its
    // unfollowed input, not a value worked out from its own, on every row
    // the chain follows. Same samples as sample by sample within 1e-6, as
    // the other run tests (the fade's and distortion's run forms round);
    // the ramps settle within the first 2048 samples, after which the runs
    // work out their rows four samples at a time.
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float infinity = std::numeric_limits<float>::infinity();
    constexpr FollowEffect chainRows[] = { FollowEffect::phone, FollowEffect::distort, FollowEffect::loFi,
                                           FollowEffect::vibrato, FollowEffect::tremolo, FollowEffect::flanger,
                                           FollowEffect::phaser, FollowEffect::delay, FollowEffect::reverb };
    struct Idle
    {
        const char* name;
        float value, weight;
    };
    constexpr Idle idleForms[] = { { "no weight on NaN", nan, 0.0f }, { "no weight on infinity", infinity, 0.0f },
                                   { "a weight on NaN", nan, 0.5f }, { "a weight on infinity", infinity, 0.5f } };

    EffectsRackSettings settings;
    settings.amounts = { 0.0f, 50.0f, 30.0f, 0.0f, 0.0f, 40.0f, 4.0f, 4.0f, 40.0f, 45.0f, 120.0f, 45.0f };
    settings.mixes = { 0.0f, 0.8f, 0.6f, 0.0f, 0.0f, 0.5f, 0.6f, 0.5f, 0.4f, 0.7f, 0.3f, 0.3f };

    for (const auto idleRow : chainRows)
    {
        for (const auto& idle : idleForms)
        {
            const auto render = [&] (int runLength)
            {
                RackRunner runner (settings);
                runner.runLength = runLength;
                runner.vary = [&] (EffectsRack::SampleContext& c, long n)
                {
                    for (const auto target : chainRows)
                    {
                        c.followValues[(size_t) target] = 30.0f + 0.05f * (float) (n % 400);
                        c.followWeights[(size_t) target] = 0.75f;
                    }
                    c.followValues[(size_t) idleRow] = idle.value;
                    c.followWeights[(size_t) idleRow] = idle.weight;
                };
                return runner.run (noise (4096, 31), 512);
            };

            ASSERT_NO_FATAL_FAILURE (expectWithin (render (0), render (16), 1.0e-6f))
                << "row " << (int) idleRow << ", " << idle.name;
        }
    }
}

TEST (EffectsRackTest, LfoSineIsTheLibrarySineRoundedToFloatAtEveryAngle)
{
    // Random phases of LFOs of 1 to 64 cycles, the quarter turns and their
    // neighbours, and angles straddling every float rounding boundary that
    // the library's sine lands next to.
    juce::Random random (77);
    const auto expectSame = [] (double phase, float cycles)
    {
        const double x = juce::MathConstants<double>::twoPi * fractionalPart (cycles * phase);
        const auto expected = (float) std::sin (x);
        const float actual = EffectClock::sine (phase, cycles);
        ASSERT_EQ (bitsOf (actual), bitsOf (expected)) << "phase " << phase << " cycles " << cycles;
    };

    for (int i = 0; i < 2000000; ++i)
        expectSame (random.nextDouble(), (float) (1 + random.nextInt (64)));

    for (int quarter = 0; quarter <= 4; ++quarter)
    {
        double phase = quarter * 0.25;
        for (int step = 0; step < 64; ++step)
        {
            expectSame (phase, 1.0f);
            expectSame (std::nextafter (1.0 - phase, 2.0) - 1.0, 1.0f);
            phase = std::nextafter (phase, 1.0);
        }
    }

    // Angles whose sine lies within a few double ulps of a float midpoint.
    for (int i = 0; i < 20000; ++i)
    {
        const double x = 6.0 * random.nextDouble() + 0.01;
        const double s = std::sin (x);
        const auto f = (float) s;
        const double midpoint = 0.5 * ((double) f + (double) std::nextafter (f, s > f ? 2.0f : -2.0f));
        const double c = std::cos (x);
        if (std::abs (c) < 1.0e-3)
            continue;
        const double near = x + (midpoint - s) / c; // where the sine crosses the midpoint
        for (double angle : { std::nextafter (near, 0.0), near, std::nextafter (near, 7.0) })
        {
            const double phase = angle / juce::MathConstants<double>::twoPi;
            expectSame (phase, 1.0f);
        }
    }
}

TEST (EffectsRackTest, LfoCyclesKeptAcrossSamplesMatchATremoloWorkedOutSampleBySample)
{
    // The rack keeps each LFO's cycles while its rate ramp and the clock's
    // cycle hold still. A stand-alone tremolo that works out the cycles at
    // every sample, fed with the rack's ramps, must give the same bits while
    // the rate jumps mid-run, the effect stops and starts again and the
    // clock's cycle (the host's tempo, or the slice without one) moves.
    struct Step
    {
        float rateHz, mix;
        int rateLength;
        double bpm; // 0: no host position
    };
    // Cycles per clock cycle: 1, 4, (off), 6, 22, 6, 7, 1.
    const Step steps[] = { { 8.0f, 1.0f, 5513, 0.0 }, { 8.0f, 1.0f, 22050, 0.0 }, { 11.0f, 0.0f, 22050, 0.0 },
                           { 11.0f, 1.0f, 22050, 0.0 }, { 11.0f, 1.0f, 22050, 120.0 }, { 3.0f, 1.0f, 22050, 120.0 },
                           { 3.0f, 1.0f, 22050, 97.0 }, { 12.0f, 1.0f, 3000, 0.0 } };

    EffectsRack rack;
    rack.prepare (sampleRate);
    EffectsRack::SampleContext context;

    EffectClock clock;
    clock.prepare (sampleRate);
    TremoloEffect tremolo;
    tremolo.prepare (sampleRate);
    Ramp rate, mix, depth;
    rate.reset (sampleRate, 0.018);
    mix.reset (sampleRate, 0.015);
    depth.reset (sampleRate, 0.035);
    depth.setCurrentAndTargetValue (100.0f);

    const auto input = noise (8 * 6 * 317, 21);
    size_t n = 0;
    double ppq = 0.0;

    for (const Step& step : steps)
    {
        EffectsRackSettings settings;
        settings.amounts[EffectsRack::tremoloSlot] = step.rateHz;
        settings.mixes[EffectsRack::tremoloSlot] = step.mix;
        TransportSnapshot transport;
        if (step.bpm > 0.0)
        {
            transport = hostPlayingAt (ppq);
            transport.bpm = step.bpm;
        }

        // Six blocks of 317 samples per step.
        for (int block = 0; block < 6; ++block, ppq += 317.0 * step.bpm / (60.0 * sampleRate))
        {
            if (step.bpm > 0.0)
                transport.ppq = ppq;
            rack.setTargets (settings, false);
            rack.startBlock (transport, step.rateLength, 317);
            setRampTarget (rate, step.rateHz);
            setRampTarget (mix, step.mix);
            clock.startBlock (transport, step.rateLength, 317);

            for (int i = 0; i < 317; ++i, ++n)
            {
                float left = input.left[n], right = input.right[n];
                context.sampleIndex = i;
                rack.processSample (left, right, context);

                float expectedLeft = input.left[n], expectedRight = input.right[n];
                TremoloEffect::Settings tremoloSettings;
                tremoloSettings.rateHz = rate.getNextValue();
                tremoloSettings.mix = mix.getNextValue();
                tremoloSettings.depth = std::clamp (depth.getNextValue() * 0.01f, 0.0f, 1.0f);
                if (tremoloSettings.mix > 1.0e-5f)
                    tremolo.process (expectedLeft, expectedRight, tremoloSettings, clock, clock.phaseAt (i));

                ASSERT_EQ (bitsOf (left), bitsOf (expectedLeft)) << "sample " << n;
                ASSERT_EQ (bitsOf (right), bitsOf (expectedRight)) << "sample " << n;
            }
        }
    }
}

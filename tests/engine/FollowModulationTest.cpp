#include "engine/FollowModulation.h"
#include "engine/TempoDivisionCalculator.h"
#include "../support/StutterEngineTestAccess.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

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
            follow.evaluate ((float) n / 2000.0f, follow.nextRefreshPhase (n), frame);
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
            follow.evaluate ((float) phase, follow.nextRefreshPhase (n), frame);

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
            settings.refresh = static_cast<TempoDivisionCalculator::Rate> (c.refresh);
            settings.mode = static_cast<TempoDivisionCalculator::Mode> (c.mode);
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
        settings.mode = TempoDivisionCalculator::freeMode;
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
            follow.evaluate (0.1f, follow.nextRefreshPhase (n), frame);
        EXPECT_NEAR (value (FollowEffect::reverb), 90.0f, 1.0e-3f);

        follow.reset();
        follow.evaluate (0.1f, follow.nextRefreshPhase (0), frame);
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
            follow.evaluate (0.999f, follow.nextRefreshPhase (n), frame);

        for (int t = 0; t < followTargetCount; ++t)
        {
            const bool live = t != (int) FollowEffect::gate && ! isRetiredFollowTarget (t);
            EXPECT_EQ (frame.weights[(size_t) t] > 0.0f, live) << t;
            if (live) // From default at phase ~1 of a from -> to curve: near the To default
            {
                EXPECT_NEAR (frame.values[(size_t) t], followDescriptors[t].defaultTo, 0.01f) << t;
            }
        }

        EXPECT_EQ (FollowModulation::clampedFrom ({ true, 1, 0, -500.0f, 500.0f }, (int) FollowEffect::gate), 5.0f);
        EXPECT_EQ (FollowModulation::clampedTo ({ true, 1, 0, -500.0f, 500.0f }, (int) FollowEffect::vibrato), 200.0f);
    }

    TEST_F (FollowFixture, SwitchedOffTheWeightFadesOutOverTenMilliseconds)
    {
        row (FollowEffect::delay) = { true, 1, 0, 0.0f, 50.0f };
        follow.startBlock (settings, transport, true);
        for (int n = 0; n < 1000; ++n)
            follow.evaluate (0.5f, follow.nextRefreshPhase (n), frame);
        ASSERT_EQ (weight (FollowEffect::delay), 1.0f);

        row (FollowEffect::delay).enabled = false;
        follow.startBlock (settings, transport, true);
        int samplesToZero = 0;
        while (weight (FollowEffect::delay) > 0.0f && samplesToZero < 1000)
        {
            follow.evaluate (0.5f, follow.nextRefreshPhase (0), frame);
            ++samplesToZero;
        }
        EXPECT_EQ (samplesToZero, 441);
    }

    bool sameBits (float a, float b)
    {
        return std::memcmp (&a, &b, sizeof a) == 0;
    }

    bool sameBits (double a, double b)
    {
        return std::memcmp (&a, &b, sizeof a) == 0;
    }

    // Every row's value and weight of two frames, bit for bit.
    ::testing::AssertionResult sameFrame (const FollowModulation::Frame& kept, const FollowModulation::Frame& expected)
    {
        for (int t = 0; t < followTargetCount; ++t)
        {
            if (! sameBits (kept.values[(size_t) t], expected.values[(size_t) t]))
                return ::testing::AssertionFailure() << "row " << t << "'s value";

            if (! sameBits (kept.weights[(size_t) t], expected.weights[(size_t) t]))
                return ::testing::AssertionFailure() << "row " << t << "'s weight";
        }

        return ::testing::AssertionSuccess();
    }

    // The grid phase as the formula gives it, with the library's fmod.
    double gridPhaseByFormula (int i, double ppq, double bpm, double lengthPpq, double rate)
    {
        const double phase = std::fmod (i * (bpm / (60.0 * rate)) + ppq, lengthPpq) / lengthPpq;
        return phase < 0.0 ? phase + 1.0 : phase;
    }

    double refreshLengthPpq (int refresh, int mode)
    {
        return TempoDivisionCalculator::quarterNotesForRate (refresh) * (mode == 1 ? 2.0 / 3.0 : (mode == 2 ? 1.5 : 1.0));
    }

    // The phases ahead as taken at a block's start (a rate change's render)
    // stay those of that block after the state has moved on, bit for bit.
    TEST_F (FollowFixture, RefreshPhasesAheadKeepTheBlockTheyWereTakenAt)
    {
        struct Case
        {
            const char* name;
            TempoDivisionCalculator::Mode mode;
            bool playing;
        };

        for (const auto& c : { Case { "grid", TempoDivisionCalculator::straightMode, true },
                               Case { "free", TempoDivisionCalculator::freeMode, false } })
        {
            SCOPED_TRACE (c.name);
            settings.mode = c.mode;
            settings.freeTime = 100.0f;
            transport.hasPosition = transport.playing = transport.ppqValid = c.playing;
            transport.ppq = 3.3;
            follow.startBlock (settings, transport, true);

            for (int n = 0; n < 700; ++n)
                follow.nextRefreshPhase (n); // the free phase counts on

            follow.startBlock (settings, transport, true);
            const auto ahead = follow.refreshPhasesAhead();
            std::vector<double> expected;

            for (const int k : { 0, 1, 31, 32, 1151 })
                expected.push_back (follow.refreshPhaseAhead (k));

            for (int n = 0; n < 512; ++n)
                follow.nextRefreshPhase (n);

            transport.ppq = 9.1;
            follow.startBlock (settings, transport, true);
            size_t i = 0;

            for (const int k : { 0, 1, 31, 32, 1151 })
                EXPECT_TRUE (sameBits (ahead.at (k), expected[i++])) << k;

            EXPECT_FALSE (sameBits (follow.refreshPhaseAhead (1), expected[1]));
        }
    }

    TEST_F (FollowFixture, GridPhaseEqualsTheLibraryRemainderBitForBit)
    {
        // Positions on, just below and just above grid lines (where the
        // quotient rounds up to the next whole number), negative ones, a
        // negative zero and far ones, for straight, triplet and dotted cycles.
        std::vector<double> positions { 0.0, -0.0, 1.0, -1.0, 3.3, -0.25, 1234567.891, -98765.4321, 1.0e9 + 0.1 };

        for (int refresh = 0; refresh <= 5; ++refresh)
            for (int mode = 0; mode <= 2; ++mode)
                for (int k : { 1, 2, 3, 7, 1000, 65536 })
                {
                    const double line = k * refreshLengthPpq (refresh, mode);
                    positions.insert (positions.end(), { line, std::nextafter (line, 0.0), std::nextafter (line, 1.0e300),
                                                         -line, std::nextafter (-line, 0.0) });
                }

        transport.hasPosition = transport.playing = transport.ppqValid = true;

        for (const double bpm : { 120.0, 97.3, 20.0 })
            for (int refresh = 0; refresh <= 5; ++refresh)
                for (int mode = 0; mode <= 2; ++mode)
                    for (const double ppq : positions)
                    {
                        settings.refresh = static_cast<TempoDivisionCalculator::Rate> (refresh);
                        settings.mode = static_cast<TempoDivisionCalculator::Mode> (mode);
                        transport.ppq = ppq;
                        transport.bpm = bpm;
                        follow.startBlock (settings, transport, true);

                        for (const int i : { 0, 1, 2, 255, 4095 })
                        {
                            const double expected = gridPhaseByFormula (i, ppq, bpm, refreshLengthPpq (refresh, mode),
                                                                        sampleRate);
                            ASSERT_TRUE (sameBits (follow.refreshPhaseAhead (i), expected))
                                << ppq << " " << bpm << " " << refresh << " " << mode << " " << i;
                            ASSERT_TRUE (sameBits (follow.nextRefreshPhase (i), expected))
                                << ppq << " " << bpm << " " << refresh << " " << mode << " " << i;
                        }
                    }
    }

    // The free phase's counted steps are taken a run at a time where every
    // step adds the same amount: the result is that of the steps one by one,
    // bit for bit, over wraps, powers of two, increments that round half way
    // (the phase's last bit then decides), that the phase swallows, and 1.
    TEST (FollowSteppedPhase, EqualsTheStepsOneByOne)
    {
        std::vector<double> increments { 0x1p-20, 0x1p-54, 3.0 * 0x1p-54, 5.0 * 0x1p-56, 0.4 * 0x1p-53, 1.0e-300,
                                         1.0 / 3.0, 0.999999, 1.0, 0.25 };

        for (const double samples : { 48.0, 441.0, 48000.0, 96000.0 * 4.5, 44100.0 * 10.0, 44100.0 * 60.0 / 97.3 })
            increments.push_back (1.0 / samples);

        // Just below a power of two the first step lands on the grid above, on
        // an odd point, where a tie rounds one way and then the other.
        const double phases[] = { 0.0, 0.3, 0.5, 1.0 - 0x1p-53, 0x1p-1030, 0.999999999, 0.1234567, 0.5 - 0x1p-54,
                                  0.5 - 3.0 * 0x1p-54, 0.25 - 0x1p-55 };

        for (const double increment : increments)
            for (const double start : phases)
                for (const int64_t steps : { (int64_t) 0, (int64_t) 1, (int64_t) 2, (int64_t) 511, (int64_t) 100000 })
                {
                    double expected = start;

                    for (int64_t i = 0; i < steps; ++i)
                        expected = FollowModulation::wrappedPhase (expected + increment);

                    ASSERT_TRUE (sameBits (FollowModulation::steppedPhase (start, increment, steps), expected))
                        << increment << " " << start << " " << steps;
                }
    }

    // The sample loop's grid phase steps from grid line to grid line where
    // the block starts at or after 0 and the cycle's length is short. At
    // sample it reads it is the library's remainder bit for bit: from just
    // below and on lines, far from 0, with several lines per block and
    // between two reads, and with it switched off or not taken (triplets,
    // a count-in).
    TEST_F (FollowFixture, SteppedGridPhaseEqualsTheLibraryRemainderAtEverySample)
    {
        std::vector<double> positions { 0.0, -0.0, 3.3, -0.75, 1234567.891, 1.0e9 + 0.1 };

        // Straight and dotted lines, just below and just above them.
        for (int refresh = 0; refresh <= 5; ++refresh)
            for (int mode : { 0, 2 })
                for (int k : { 1, 7, 65536 })
                {
                    const double line = k * refreshLengthPpq (refresh, mode);
                    positions.insert (positions.end(), { line, std::nextafter (line, 0.0), std::nextafter (line, 1.0e300) });
                }

        transport.hasPosition = transport.playing = transport.ppqValid = true;
        int steppedBlocks = 0;

        // 2646000 / 2048 BPM at 44.1 kHz moves 1/2048 of a quarter a sample:
        // samples land exactly on lines.
        for (const bool allowed : { true, false })
            for (const double bpm : { 120.0, 97.3, 400.0, 20000.0, 2646000.0 / 2048.0 })
                for (int refresh = 0; refresh <= 5; ++refresh)
                    for (int mode = 0; mode <= 2; ++mode)
                        for (const double ppq : positions)
                        {
                            StutterEngineTestAccess::followGridSteppingAllowed (follow) = allowed;
                            settings.refresh = static_cast<TempoDivisionCalculator::Rate> (refresh);
                            settings.mode = static_cast<TempoDivisionCalculator::Mode> (mode);
                            transport.ppq = ppq;
                            transport.bpm = bpm;
                            follow.startBlock (settings, transport, true);
                            steppedBlocks += StutterEngineTestAccess::followGridStepping (follow) ? 1 : 0;

                            // Runs of samples, and gaps (samples that read no
                            // phase) that pass several lines at high tempos.
                            for (int i = 0; i < 6144; i += i >= 2048 && i % 64 == 63 ? 700 : 1)
                            {
                                const double expected = gridPhaseByFormula (i, ppq, bpm, refreshLengthPpq (refresh, mode),
                                                                            sampleRate);
                                ASSERT_TRUE (sameBits (follow.nextRefreshPhase (i), expected))
                                    << ppq << " " << bpm << " " << refresh << " " << mode << " " << i;
                            }
                        }

        // Straight and dotted cycles from 0 on step; the others do not.
        EXPECT_GT (steppedBlocks, 500);
    }

    // Follow as its formulas describe it, one sample at a time, every
    // setting read afresh on every sample and every row worked through
    // whether it is on or off: what the evaluation must equal bit for bit.
    class FollowByFormula
    {
    public:
        explicit FollowByFormula (double rate)
            : sampleRate (rate), coefficient (1.0f - std::exp (-1.0f / (float) (0.002 * rate)))
        {
            for (auto& row : rows)
                row.enable.reset ((int) std::floor (0.01 * rate));
        }

        void reset()
        {
            for (auto& row : rows)
            {
                row.enable.setCurrentAndTargetValue (0.0f);
                row.smoothedValue = row.heldValue = 0.0f;
                row.initialised = row.heldEnabled = false;
            }

            hasLastSlicePhase = false;
            lastSlicePhase = 0.0f;
            refreshCyclePhase = 0.0;
        }

        double refreshPhase (const StutterSettings& s, const TransportSnapshot& t, bool running, int i)
        {
            const bool free = s.mode == 3;
            const double lengthPpq = refreshLengthPpq (s.refresh, s.mode);
            const double seconds = free ? std::clamp ((double) s.freeTime, 1.0, 10000.0) * 0.001
                                        : lengthPpq * 60.0 / std::clamp (t.bpm, 20.0, 400.0);
            const bool synced = ! free && t.hasPosition && t.playing && std::isfinite (t.ppq) && std::isfinite (t.bpm)
                                && t.bpm > 0.0;
            const double phase = synced ? gridPhaseByFormula (i, t.ppq, t.bpm, lengthPpq, sampleRate) : refreshCyclePhase;

            if (running)
            {
                refreshCyclePhase += 1.0 / std::max (1.0, seconds * sampleRate);
                refreshCyclePhase -= std::floor (refreshCyclePhase);
            }

            return phase;
        }

        void evaluate (const StutterSettings& s, float slicePhase, double refreshPhase, FollowModulation::Frame& frame)
        {
            const bool newRepeat = ! hasLastSlicePhase || (double) lastSlicePhase > (double) slicePhase + 1.0e-6;

            for (int target = 0; target < followTargetCount; ++target)
            {
                auto& value = frame.values[(size_t) target];
                auto& weight = frame.weights[(size_t) target];
                value = weight = 0.0f;

                if (target == (int) FollowEffect::gate || isRetiredFollowTarget (target))
                    continue;

                const auto& settings = s.follow[(size_t) target];
                const auto& d = followDescriptors[target];
                auto& row = rows[(size_t) target];
                const float from = std::isfinite (settings.from) ? std::clamp (settings.from, d.minimum, d.maximum)
                                                                 : d.defaultFrom;
                const float to = std::isfinite (settings.to) ? std::clamp (settings.to, d.minimum, d.maximum) : d.defaultTo;

                double t = d.heldPerRepeat || settings.source == 1 ? refreshPhase : (double) slicePhase;
                t = std::isfinite (t) ? t - std::floor (t) : 0.0;
                if (settings.motion == 1)
                    t = t < 0.5 ? 2.0 * t : 2.0 * (1.0 - t);
                const auto tf = (float) t;
                const float c = from + (to - from) * (tf * tf * (3.0f - 2.0f * tf));

                if (d.heldPerRepeat)
                {
                    if (newRepeat || ! row.initialised)
                    {
                        row.heldValue = c;
                        row.heldEnabled = settings.enabled;
                    }
                    value = row.heldValue;
                    weight = row.heldEnabled ? 1.0f : 0.0f;
                }
                else
                {
                    const float start = row.initialised ? row.smoothedValue : baseValue (s, target);
                    row.smoothedValue = start + (c - start) * coefficient;
                    value = row.smoothedValue;
                    row.enable.setTargetValue (settings.enabled ? 1.0f : 0.0f);
                    weight = row.enable.getNextValue();
                }

                row.initialised = true;
            }

            hasLastSlicePhase = true;
            lastSlicePhase = slicePhase;
        }

    private:
        struct Row
        {
            Ramp enable;
            float smoothedValue = 0.0f;
            float heldValue = 0.0f;
            bool initialised = false;
            bool heldEnabled = false;
        };

        static float baseValue (const StutterSettings& s, int target)
        {
            if (target == (int) FollowEffect::filter)
                return s.filter * 100.0f;
            if (target == (int) FollowEffect::vibrato)
                return s.effects.vibratoDepth;
            if (target == (int) FollowEffect::tremolo)
                return s.effects.tremoloDepth;
            if (target >= (int) FollowEffect::flanger)
                return s.effects.mixes[(size_t) (target - 3)] * 100.0f;
            return s.effects.amounts[(size_t) (target - 3)];
        }

        double sampleRate;
        float coefficient;
        std::array<Row, followTargetCount> rows;
        float lastSlicePhase = 0.0f;
        bool hasLastSlicePhase = false;
        double refreshCyclePhase = 0.0;
    };

    // Blocks of a session: the settings change between them, the slice
    // plays or not, and a transport jump may clear Follow first.
    struct SessionBlock
    {
        const char* what;
        int blocks;
        std::function<void (StutterSettings&, TransportSnapshot&)> change;
        bool sliceActive = true;
        bool resetFirst = false;
    };

    void enable (StutterSettings& s, std::initializer_list<FollowEffect> targets, bool on)
    {
        for (const auto target : targets)
            s.follow[(size_t) target].enabled = on;
    }

    // One field of one row set to a value, as a session step's change.
    template <typename Field>
    std::function<void (StutterSettings&, TransportSnapshot&)> setField (FollowEffect target,
                                                                        Field FollowTargetSettings::*field, Field value)
    {
        return [=] (StutterSettings& s, TransportSnapshot&) { s.follow[(size_t) target].*field = value; };
    }

    TEST (FollowSession, EveryRowEqualsItsFormulasThroughSwitchingOnOffResetsAndSettingChanges)
    {
        constexpr double rate = 48000.0; // 480-sample enable ramps
        constexpr int blockSize = 256;
        constexpr int repeat = 6000;     // the slice repeats every 6000 samples

        FollowModulation follow;
        follow.prepare (rate);
        FollowByFormula reference (rate);

        StutterSettings settings;
        TransportSnapshot transport; // the engine's own clock at first

        // Every live row set up, all off; sources and motions mixed so that
        // the rows follow all four shapes.
        const struct { FollowEffect target; int source; int motion; float from; float to; } rows[] = {
            { FollowEffect::filter, 0, 1, -80.0f, 40.0f }, { FollowEffect::phone, 1, 0, 10.0f, 90.0f },
            { FollowEffect::distort, 0, 0, 70.0f, 5.0f },  { FollowEffect::loFi, 1, 1, 0.0f, 100.0f },
            { FollowEffect::vibrato, 1, 0, 0.0f, 200.0f }, { FollowEffect::tremolo, 0, 1, 100.0f, 0.0f },
            { FollowEffect::flanger, 1, 0, 20.0f, 20.0f }, { FollowEffect::phaser, 0, 0, NAN, 60.0f },
            { FollowEffect::delay, 1, 1, 35.0f, 0.0f },    { FollowEffect::reverb, 1, 0, -50.0f, 500.0f },
        };

        for (const auto& r : rows)
            settings.follow[(size_t) r.target] = { false, r.source, r.motion, r.from, r.to };

        settings.filter = 0.3f;
        settings.effects.amounts[1] = 50.0f;
        settings.effects.mixes[10] = 0.25f;

        const auto live = { FollowEffect::filter, FollowEffect::phone, FollowEffect::delay, FollowEffect::reverb };

        const SessionBlock session[] = {
            { "all rows off for two seconds", 375, nullptr },
            { "four rows switched on after the long time off", 20,
              [&] (StutterSettings& s, TransportSnapshot&) { enable (s, live, true); } },
            { "phone off for less than its ramp", 1,
              [] (StutterSettings& s, TransportSnapshot&) { enable (s, { FollowEffect::phone }, false); } },
            { "phone on again mid-ramp, mid-slice", 3,
              [] (StutterSettings& s, TransportSnapshot&) { enable (s, { FollowEffect::phone }, true); } },
            { "delay off until its weight has settled at 0", 4,
              [] (StutterSettings& s, TransportSnapshot&) { enable (s, { FollowEffect::delay }, false); } },
            { "delay on again", 4,
              [] (StutterSettings& s, TransportSnapshot&) { enable (s, { FollowEffect::delay }, true); } },
            { "reverb off and on again while no slice plays", 2,
              [] (StutterSettings& s, TransportSnapshot&) { enable (s, { FollowEffect::reverb }, false); }, false },
            { "reverb on again, still no slice", 1,
              [] (StutterSettings& s, TransportSnapshot&) { enable (s, { FollowEffect::reverb }, true); }, false },
            { "the slice plays again", 3, nullptr },
            // One field at a time, there and back: the rows' settings are
            // worked out again only when they change, so each field alone
            // must count as a change, and so must a return to the old value.
            { "phone's From alone moves", 1, setField (FollowEffect::phone, &FollowTargetSettings::from, 30.0f) },
            { "phone's From back", 1, setField (FollowEffect::phone, &FollowTargetSettings::from, 10.0f) },
            { "reverb's To alone moves", 1, setField (FollowEffect::reverb, &FollowTargetSettings::to, 20.0f) },
            { "reverb's To back", 1, setField (FollowEffect::reverb, &FollowTargetSettings::to, 500.0f) },
            { "filter's source alone changes", 1, setField (FollowEffect::filter, &FollowTargetSettings::source, 1) },
            { "filter's source back", 1, setField (FollowEffect::filter, &FollowTargetSettings::source, 0) },
            { "delay's motion alone changes", 1, setField (FollowEffect::delay, &FollowTargetSettings::motion, 0) },
            { "delay's motion back", 1, setField (FollowEffect::delay, &FollowTargetSettings::motion, 1) },
            { "sources, motions, ranges and base values change", 30,
              [] (StutterSettings& s, TransportSnapshot&)
              {
                  s.follow[(size_t) FollowEffect::filter].source = 1;
                  s.follow[(size_t) FollowEffect::phone].motion = 1;
                  s.follow[(size_t) FollowEffect::delay].to = 80.0f;
                  s.filter = -0.6f;
                  s.effects.amounts[1] = 10.0f;
                  enable (s, { FollowEffect::vibrato, FollowEffect::tremolo }, true);
              } },
            { "a jump clears Follow while rows are on and ramping", 10,
              [] (StutterSettings& s, TransportSnapshot&) { enable (s, { FollowEffect::loFi }, true); }, true, true },
            { "bar-synced from a count-in, triplet refresh", 60,
              [] (StutterSettings& s, TransportSnapshot& t)
              {
                  t.hasPosition = t.playing = t.ppqValid = true;
                  t.ppq = -2.0;
                  t.bpm = 97.0;
                  s.mode = TempoDivisionCalculator::tripletMode;
                  s.refresh = TempoDivisionCalculator::eighth;
              } },
            { "every row off until all have settled", 10,
              [] (StutterSettings& s, TransportSnapshot&)
              {
                  for (auto& row : s.follow)
                      row.enabled = false;
              } },
            { "every row on again", 10,
              [] (StutterSettings& s, TransportSnapshot&)
              {
                  for (auto& row : s.follow)
                      row.enabled = true;
              } },
            { "every row follows one shape, the refresh cycle rising", 20,
              [] (StutterSettings& s, TransportSnapshot&)
              {
                  for (auto& row : s.follow)
                      row.source = 1, row.motion = 0;
              } },
            { "free timing", 20,
              [] (StutterSettings& s, TransportSnapshot&)
              {
                  s.mode = TempoDivisionCalculator::freeMode;
                  s.freeTime = 70.0f;
              } },
        };

        FollowModulation::Frame frame, expected;
        int sample = 0; // position in the slice's repeats

        for (const auto& step : session)
        {
            if (step.change)
                step.change (settings, transport);

            for (int b = 0; b < step.blocks; ++b)
            {
                // As in the engine: the block's settings first, then the
                // transport events that may clear Follow.
                follow.startBlock (settings, transport, true);

                if (step.resetFirst && b == 0)
                {
                    follow.reset();
                    reference.reset();
                }

                for (int i = 0; i < blockSize; ++i, ++sample)
                {
                    const double refreshPhase = follow.nextRefreshPhase (i);
                    ASSERT_TRUE (sameBits (refreshPhase, reference.refreshPhase (settings, transport, true, i)))
                        << step.what << ", sample " << i;

                    if (! step.sliceActive)
                        continue;

                    const auto slicePhase = (float) ((double) (sample % repeat) / repeat);
                    follow.evaluate (slicePhase, refreshPhase, frame);
                    reference.evaluate (settings, slicePhase, refreshPhase, expected);

                    // The stages read a row's value only where its weight is above 0.
                    for (int t = 0; t < followTargetCount; ++t)
                    {
                        if (expected.weights[(size_t) t] > 0.0f)
                        {
                            ASSERT_TRUE (sameBits (frame.values[(size_t) t], expected.values[(size_t) t]))
                                << step.what << ", block " << b << ", sample " << i << ", row " << t << ": "
                                << frame.values[(size_t) t] << " vs " << expected.values[(size_t) t];
                        }

                        ASSERT_TRUE (sameBits (frame.weights[(size_t) t], expected.weights[(size_t) t]))
                            << step.what << ", block " << b << ", sample " << i << ", row " << t << ": "
                            << frame.weights[(size_t) t] << " vs " << expected.weights[(size_t) t];
                    }
                }

                transport.ppq += blockSize * transport.bpm / (60.0 * rate);
            }
        }

        // The session reached the states it is about: rows on at full weight.
        EXPECT_EQ (frame.weights[(size_t) FollowEffect::phone], 1.0f);
    }

    // The engine skips the evaluation of steady rows and keeps the last
    // frame: that frame and every later one are those of evaluating every
    // sample, bit for bit, where the rows settle, switch on after a long
    // time off, hold an equal From and To, change and are reset.
    TEST (FollowSteadyRows, SkippingThemKeepsEveryFrameOfTheFullEvaluation)
    {
        constexpr double rate = 48000.0;
        constexpr int repeat = 5000;
        FollowModulation skipping, full;
        skipping.prepare (rate);
        full.prepare (rate);

        StutterSettings settings;
        settings.filter = 0.3f;
        settings.effects.amounts[1] = 50.0f;
        TransportSnapshot transport;

        // Rows that are off carry From = To = 0, as the block snapshot gives them.
        const auto setRow = [&] (FollowEffect target, bool on, float from = 0.0f, float to = 0.0f)
        { settings.follow[(size_t) target] = { on, 1, 0, on ? from : 0.0f, on ? to : 0.0f }; };

        struct Step
        {
            const char* what;
            int samples;
            std::function<void()> change;
            bool resetFirst = false;
        };

        const Step steps[] = {
            { "every row off", 20000, nullptr },
            { "filter and phone on after the long time off", 8000,
              [&] { setRow (FollowEffect::filter, true, -80.0f, 40.0f), setRow (FollowEffect::phone, true, 10.0f, 90.0f); } },
            { "both off again until settled", 12000,
              [&] { setRow (FollowEffect::filter, false), setRow (FollowEffect::phone, false); } },
            { "delay on with an equal From and To", 12000, [&] { setRow (FollowEffect::delay, true, 35.0f, 35.0f); } },
            { "delay's To moves away", 6000, [&] { setRow (FollowEffect::delay, true, 35.0f, 70.0f); } },
            { "delay's To back to From", 12000, [&] { setRow (FollowEffect::delay, true, 35.0f, 35.0f); } },
            { "a reset while steady", 12000, nullptr, true },
            { "the base value moves while steady", 6000, [&] { settings.filter = -0.5f; } },
            { "filter on once more", 6000, [&] { setRow (FollowEffect::filter, true, -20.0f, 60.0f); } },
        };

        FollowModulation::Frame kept, expected;
        int sample = 0;
        int steadySamples = 0;
        constexpr int blockSize = 200;

        for (const auto& step : steps)
        {
            if (step.change)
                step.change();

            for (int done = 0; done < step.samples; done += blockSize)
            {
                skipping.startBlock (settings, transport, true);
                full.startBlock (settings, transport, true);

                if (step.resetFirst && done == 0)
                {
                    skipping.reset();
                    full.reset();
                }

                for (int i = 0; i < blockSize; ++i, ++sample)
                {
                    const auto slicePhase = (float) ((double) (sample % repeat) / repeat);
                    const double refreshPhase = skipping.nextRefreshPhase (i);
                    ASSERT_TRUE (sameBits (refreshPhase, full.nextRefreshPhase (i)));

                    if (skipping.isSteady())
                    {
                        skipping.evaluateSteady (slicePhase);
                        ++steadySamples;
                    }
                    else
                    {
                        skipping.evaluate (slicePhase, refreshPhase, kept);
                    }

                    full.evaluate (slicePhase, refreshPhase, expected);

                    ASSERT_TRUE (sameFrame (kept, expected)) << step.what << ", sample " << sample;
                }
            }
        }

        // Most of the session is steady, and the last step is not.
        EXPECT_GT (steadySamples, 40000);
        EXPECT_FALSE (skipping.isSteady());
    }

    // The engine evaluates rows that follow one shape with settled weights
    // on a plain path that writes only the values, into a frame that keeps
    // the weights of the last evaluation unless a stopped slice cleared it.
    // Every frame is that of the full evaluation, bit for bit, where the
    // plain path starts and stops: rows switched on after a long time off
    // (ramps moving), a From or To moved, a second shape and back, repeats
    // starting, a reset, the slice stopping and starting again.
    TEST (FollowPlainPath, KeepsEveryFrameOfTheFullEvaluation)
    {
        constexpr double rate = 48000.0;
        constexpr int repeat = 4000;
        constexpr int blockSize = 160;
        FollowModulation plain, full;
        plain.prepare (rate);
        full.prepare (rate);
        StutterEngineTestAccess::followPlainAllowed (full, false);

        StutterSettings settings;
        settings.filter = 0.3f;
        settings.effects.amounts[1] = 50.0f;
        settings.effects.mixes[11] = 0.4f;
        TransportSnapshot transport;

        // Rows that are off carry From = To = 0 and the refresh source, as
        // the block snapshot gives them.
        const auto setRow = [&] (FollowEffect target, bool on, float from = 0.0f, float to = 0.0f, int source = 1,
                                 int motion = 1)
        { settings.follow[(size_t) target] = on ? FollowTargetSettings { true, source, motion, from, to }
                                                : FollowTargetSettings {}; };

        struct Step
        {
            const char* what;
            int samples;
            std::function<void()> change;
            bool slicePlays = true;
            bool resetFirst = false;
        };

        const Step steps[] = {
            { "every row off", 12000, nullptr },
            { "filter, phone and reverb on after the long time off", 8000,
              [&]
              {
                  setRow (FollowEffect::filter, true, -80.0f, 40.0f);
                  setRow (FollowEffect::phone, true, 10.0f, 90.0f);
                  setRow (FollowEffect::reverb, true, 60.0f, 5.0f);
              } },
            { "filter's From moves", 3000, [&] { setRow (FollowEffect::filter, true, -20.0f, 40.0f); } },
            { "phone's To moves", 3000, [&] { setRow (FollowEffect::phone, true, 10.0f, 30.0f); } },
            { "delay switched on while the others run", 4000, [&] { setRow (FollowEffect::delay, true, 0.0f, 70.0f); } },
            { "phone follows the repeats: two shapes", 5000,
              [&] { setRow (FollowEffect::phone, true, 10.0f, 30.0f, 0, 0); } },
            { "phone back to the refresh cycle", 5000, [&] { setRow (FollowEffect::phone, true, 10.0f, 30.0f); } },
            { "every moving row on the repeats", 9000,
              [&]
              {
                  for (const auto target : { FollowEffect::filter, FollowEffect::phone, FollowEffect::reverb,
                                             FollowEffect::delay })
                      settings.follow[(size_t) target].source = 0;
              } },
            { "the slice stops", 3000, nullptr, false },
            { "the slice plays again", 4000, nullptr },
            { "reverb off, fading out while the others run", 4000, [&] { setRow (FollowEffect::reverb, false); } },
            { "a reset while running plain", 4000, [&] { settings.filter = -0.5f; }, true, true },
            { "every row off again", 4000,
              [&]
              {
                  for (auto& row : settings.follow)
                      row = {};
              } },
        };

        FollowModulation::Frame kept, expected;
        bool cleared = false;
        int sample = 0;
        int plainSamples = 0;

        for (const auto& step : steps)
        {
            if (step.change)
                step.change();

            for (int done = 0; done < step.samples; done += blockSize)
            {
                plain.startBlock (settings, transport, true);
                full.startBlock (settings, transport, true);

                if (step.resetFirst && done == 0)
                {
                    plain.reset();
                    full.reset();
                }

                for (int i = 0; i < blockSize; ++i, ++sample)
                {
                    const double refreshPhase = plain.nextRefreshPhase (i);
                    ASSERT_TRUE (sameBits (refreshPhase, full.nextRefreshPhase (i)));

                    // As the engine does it: no slice, no values.
                    if (! step.slicePlays)
                    {
                        kept.values.fill (NAN);
                        kept.weights.fill (0.0f);
                        cleared = true;
                        continue;
                    }

                    const auto slicePhase = (float) ((double) (sample % repeat) / repeat);

                    if (plain.isPlain() && ! cleared)
                    {
                        plain.evaluatePlain (slicePhase, refreshPhase, kept.values);
                        ++plainSamples;
                    }
                    else
                    {
                        plain.evaluate (slicePhase, refreshPhase, kept);
                    }

                    cleared = false;
                    full.evaluate (slicePhase, refreshPhase, expected);

                    ASSERT_TRUE (sameFrame (kept, expected)) << step.what << ", sample " << sample;
                }
            }
        }

        // Most of the running rows' samples take the plain path; the full
        // evaluation never does.
        EXPECT_GT (plainSamples, 30000);
        EXPECT_FALSE (full.isPlain());
    }

    // Both shortcuts of x - floor (x) give its bits exactly, at the edges
    // where they change course: 0 of either sign, below and at 1, around
    // 2^52 where the truncation stops, negative values and non-finite ones.
    TEST (FollowPhase, BothWrapsEqualXMinusFloorBitForBit)
    {
        const double values[] = { 0.0, -0.0, 4.9e-324, 1.0e-300, 0.25, std::nextafter (1.0, 0.0), 1.0,
                                  std::nextafter (1.0, 2.0), 1.75, 12345.678, 4503599627370495.5,
                                  4503599627370496.0, 9007199254740993.0, 1.0e300, -0.25, -1.0, -1.5,
                                  -4503599627370497.0, INFINITY, -INFINITY, NAN };

        for (const double x : values)
        {
            const double expected = x - std::floor (x);
            EXPECT_TRUE (sameBits (FollowModulation::wrappedPhase (x), expected)) << x;
            EXPECT_TRUE (sameBits (FollowModulation::wrappedCycles (x), expected)) << x;
        }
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

/*
 * Checks how BlockSnapshots turns raw parameter values and a play head's position into plain
 * records. The fixture owns a real processor, writes its parameters either through the parameter
 * or straight into the raw value, then compares what makeSettings and makeConfig return with
 * hand-written expectations. The update test keeps one pair of records across many calls, so its
 * steps depend on their order, and it uses makeSettings and makeConfig as the reference for what
 * update should have written. The transport tests need no processor: they script a play head and
 * call the static makeTransport with a last tempo and last position.
 */
#include "core/BlockSnapshots.h"
#include "core/OvrexAudioProcessor.h"

#include "../support/ScriptedPlayHead.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace ovrex
{
namespace
{
    using Position = test::ScriptedPlayHead::Position;

    // NaN compares unequal to itself, so a field holding it can't be checked with EXPECT_EQ; the
    // tests use std::isnan or a converted result instead.
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr double infinity = std::numeric_limits<double>::infinity();

    // Rows whose parameters can still be set but must come back as a default FollowTargetSettings,
    // even when their enabled parameter is 1.
    constexpr FollowEffect retiredFollowTargets[] = { FollowEffect::width, FollowEffect::fade, FollowEffect::tapeSim,
                                                      FollowEffect::bitcrush };

    // The target only picks the label printed on failure; which rows are compared is up to the
    // caller, so both must belong to that target.
    void expectSameFollowRow (const FollowTargetSettings& actual, const FollowTargetSettings& expected, FollowEffect target)
    {
        const char* label = followDescriptors[(int) target].label;
        EXPECT_EQ (actual.enabled, expected.enabled) << label;
        EXPECT_EQ (actual.source, expected.source) << label;
        EXPECT_EQ (actual.motion, expected.motion) << label;
        EXPECT_EQ (actual.from, expected.from) << label;
        EXPECT_EQ (actual.to, expected.to) << label;
    }

    // Returns a reference into s, so the settings have to stay alive while the row is used; the
    // callers keep them in a local first.
    const FollowTargetSettings& followRow (const StutterSettings& s, FollowEffect target)
    {
        return s.follow[(size_t) target];
    }

    // Compares field by field and exactly, without a tolerance. A field missing from this list can
    // differ unnoticed, so a new member of StutterSettings needs a line here. A NaN on both sides
    // still counts as a difference.
    void expectSameSettings (const StutterSettings& a, const StutterSettings& e)
    {
        EXPECT_EQ (a.power, e.power);
        EXPECT_EQ (a.freeze, e.freeze);
        EXPECT_EQ (a.reverse, e.reverse);
        EXPECT_EQ (a.extendLoop, e.extendLoop);
        EXPECT_EQ (a.rate, e.rate);
        EXPECT_EQ (a.refresh, e.refresh);
        EXPECT_EQ (a.mode, e.mode);
        EXPECT_EQ (a.freeTime, e.freeTime);
        EXPECT_EQ (a.gate, e.gate);
        EXPECT_EQ (a.gateMix, e.gateMix);
        EXPECT_EQ (a.gateAttack, e.gateAttack);
        EXPECT_EQ (a.gateRelease, e.gateRelease);
        EXPECT_EQ (a.smooth, e.smooth);
        EXPECT_EQ (a.smoothMix, e.smoothMix);
        EXPECT_EQ (a.filter, e.filter);
        EXPECT_EQ (a.filterMix, e.filterMix);
        EXPECT_EQ (a.lowPassResonance, e.lowPassResonance);
        EXPECT_EQ (a.lowPassSlope, e.lowPassSlope);
        EXPECT_EQ (a.highPassResonance, e.highPassResonance);
        EXPECT_EQ (a.highPassSlope, e.highPassSlope);
        EXPECT_EQ (a.width, e.width);
        EXPECT_EQ (a.widthMix, e.widthMix);
        EXPECT_EQ (a.mix, e.mix);
        EXPECT_EQ (a.output, e.output);
        EXPECT_EQ (a.sliceFadeIn, e.sliceFadeIn);
        EXPECT_EQ (a.sliceFadeOut, e.sliceFadeOut);

        // The two arrays are compared whole, so one differing slot fails the check for all of
        // them.
        EXPECT_EQ (a.effects.amounts, e.effects.amounts);
        EXPECT_EQ (a.effects.mixes, e.effects.mixes);
        EXPECT_EQ (a.effects.fadeCurve, e.effects.fadeCurve);
        EXPECT_EQ (a.effects.distortTone, e.effects.distortTone);
        EXPECT_EQ (a.effects.vibratoDepth, e.effects.vibratoDepth);
        EXPECT_EQ (a.effects.tremoloDepth, e.effects.tremoloDepth);
        EXPECT_EQ (a.effects.flangerRate, e.effects.flangerRate);
        EXPECT_EQ (a.effects.flangerFeedback, e.effects.flangerFeedback);
        EXPECT_EQ (a.effects.phaserRate, e.effects.phaserRate);
        EXPECT_EQ (a.effects.phaserStages, e.effects.phaserStages);
        EXPECT_EQ (a.effects.delayFeedback, e.effects.delayFeedback);
        EXPECT_EQ (a.effects.delayPingPong, e.effects.delayPingPong);
        EXPECT_EQ (a.effects.reverbPreDelay, e.effects.reverbPreDelay);
        EXPECT_EQ (a.effects.reverbDiffusion, e.effects.reverbDiffusion);

        for (int t = 0; t < followTargetCount; ++t)
            expectSameFollowRow (a.follow[(size_t) t], e.follow[(size_t) t], (FollowEffect) t);
    }

    class BlockSnapshotsTest : public ::testing::Test
    {
    protected:
        // The members are built before this body runs, so snapshots is handed followValues while
        // its entries are still null. It therefore has to look at the array later, not read
        // through the entries in its constructor. The pointers lead to the tree's live atomics, so
        // later parameter changes are seen without filling the array again.
        BlockSnapshotsTest()
        {
            for (int t = 0; t < followTargetCount; ++t)
                for (int c = 0; c < followColumnCount; ++c)
                    followValues[(size_t) t][(size_t) c] = state.getRawParameterValue (followParameterIds[t][c]);
        }

        // Through the parameter, as a host or the editor would set it.
        void set (const char* id, float plainValue)
        {
            auto* parameter = state.getParameter (id);
            // ASSERT_NE returns from this helper only, which is enough to avoid the null
            // dereference below; the test itself carries on and is marked as failed.
            ASSERT_NE (parameter, nullptr) << id;
            // setValueNotifyingHost takes the normalised 0 to 1 value, hence the conversion from
            // the plain one.
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
        }

        // Straight into the raw value, for values no parameter would hold.
        void setRaw (const char* id, float value) { state.getRawParameterValue (id)->store (value); }

        // The ids are laid out as [target][column], the same layout the constructor uses to fill
        // followValues.
        void setFollow (FollowEffect target, int column, float plainValue) { set (followParameterIds[(int) target][column], plainValue); }

        float raw (const char* id) const { return state.getRawParameterValue (id)->load(); }

        // The field holds the parameter's value unchanged (the parameter
        // itself may have snapped what was set to its grid).
        void expectPlain (float field, const char* id, float intended) const
        {
            // Exact, because the field must be a copy of the stored value. The second check
            // catches a stored value that isn't the one the test asked for, with a tolerance that
            // grows with it: 0.1001 for 1000, 0.0001 for 0.
            EXPECT_EQ (field, raw (id)) << id;
            EXPECT_NEAR (field, intended, std::abs (intended) * 1e-4f + 1e-4f) << id;
        }

        // The field holds the parameter's value times the float 0.01.
        void expectPercent (float field, const char* id, float intended) const
        {
            // Exact equality holds only if the code under test does the same float multiplication;
            // dividing by 100 could differ in the last bit. An intended 40 has to give 0.4 to
            // within 1e-6.
            EXPECT_EQ (field, raw (id) * 0.01f) << id;
            EXPECT_NEAR (field, intended * 0.01f, 1e-6f) << id;
        }

        // The order of these members matters. JUCE has to be initialised before the processor
        // exists and shut down after it is gone, state refers into the processor, and snapshots is
        // built from state and followValues. Destruction runs in reverse, so each one outlives
        // what depends on it.
        juce::ScopedJuceInitialiser_GUI juce;
        OvrexAudioProcessor processor;
        juce::AudioProcessorValueTreeState& state = processor.parameterState;
        BlockSnapshots::FollowParameterValues followValues {};
        BlockSnapshots snapshots { state, followValues };
    };

    TEST_F (BlockSnapshotsTest, DefaultParametersDifferFromTheRecordDefaultsOnlyInTheAmounts)
    {
        StutterSettings expected;
        // The twelve amounts are in the effects' own units, not fractions. Slots 3 and 4 are the
        // retired ones and stay 0. All other fields, the mixes included, must already match a
        // default-constructed record.
        expected.effects.amounts = { 65, 50, 30, 0, 0, 40, 4, 4, 40, 45, 250, 45 };

        // The parameter tree keeps a skewed parameter's default as it comes
        // back from its normalised form, which may be an ulp off.
        for (auto [field, id] : { std::pair { &StutterSettings::freeTime, "freeTime" }, { &StutterSettings::smooth, "smooth" } })
        {
            // EXPECT_FLOAT_EQ allows 4 ulps. Once the default is known to be that close, the
            // stored value replaces it, so that the exact comparison below can still be used for
            // the whole record.
            EXPECT_FLOAT_EQ (raw (id), expected.*field) << id;
            expected.*field = raw (id);
        }

        expectSameSettings (snapshots.makeSettings(), expected);

        const auto config = snapshots.makeConfig (TempoDivisionCalculator::straightMode);
        const AutoStutterConfig defaults;
        EXPECT_EQ (config.enabled, defaults.enabled);
        // From here on the expected values are written out instead of read from the defaults, so a
        // changed default in the record alone does not move the expectation.
        EXPECT_EQ (config.from, 1);
        EXPECT_EQ (config.to, 3);
        EXPECT_EQ (config.gridSync, true);
        EXPECT_EQ (config.movement, 1);
        EXPECT_FALSE (config.triplet);
        EXPECT_FALSE (config.dotted);
    }

    // Sets many parameters at once and reads them back from one record. Values such as 20, 7.5 and
    // 500 for phone, vibrato and delay differ from the default amounts 50, 4 and 250, so a field
    // that ignores its parameter, or takes another one's, shows up.
    TEST_F (BlockSnapshotsTest, EveryFieldTakesItsParameterInItsUnit)
    {
        set ("power", 0);
        set ("freeze", 1);
        set ("reverse", 1);
        set ("extendLoop", 1);
        set ("rate", 5);
        set ("refresh", 4);
        set ("mode", 3);
        set ("freeTime", 1000);
        set ("gate", 40);
        set ("gateMix", 30);
        set ("gateAttack", 12);
        set ("gateRelease", 20);
        set ("smooth", 3);
        set ("smoothMix", 25);
        set ("filter", -60);
        set ("filterMix", 70);
        set ("lowPassResonance", 15);
        set ("lowPassSlope", 2);
        set ("highPassResonance", 35);
        set ("highPassSlope", 3);
        set ("width", 180);
        set ("widthMix", 60);
        set ("mix", 80);
        set ("output", -6);
        set ("sliceFadeIn", 5);
        set ("sliceFadeOut", 7);
        set ("phone", 20);
        set ("phoneMix", 45);
        set ("vibrato", 7.5f);
        set ("vibratoMix", 10);
        set ("delay", 500);
        set ("delayMix", 90);
        set ("fadeCurve", -40);
        set ("distortTone", 80);
        set ("vibratoDepth", 150);
        set ("tremoloDepth", 60);
        set ("flangerRate", 200);
        set ("flangerFeedback", 120);
        set ("phaserRate", 300);
        set ("delayFeedback", 75);
        set ("delayPingPong", 1);
        set ("reverbPreDelay", 100);
        set ("reverbDiffusion", 20);

        const auto s = snapshots.makeSettings();
        EXPECT_FALSE (s.power);
        EXPECT_TRUE (s.freeze);
        EXPECT_TRUE (s.reverse);
        EXPECT_TRUE (s.extendLoop);
        EXPECT_EQ (s.rate, 5);
        EXPECT_EQ (s.refresh, 4);
        EXPECT_EQ (s.mode, 3);
        // Times and levels pass through unchanged, while percentages become fractions: freeTime
        // stays 1000, gate goes from 40 to 0.4.
        expectPlain (s.freeTime, "freeTime", 1000);
        expectPercent (s.gate, "gate", 40.0);
        expectPercent (s.gateMix, "gateMix", 30.0);
        expectPlain (s.gateAttack, "gateAttack", 12.0);
        expectPlain (s.gateRelease, "gateRelease", 20.0);
        expectPlain (s.smooth, "smooth", 3.0);
        expectPercent (s.smoothMix, "smoothMix", 25.0);
        // The sign survives the scaling: -60 becomes -0.6.
        expectPercent (s.filter, "filter", -60.0);
        expectPercent (s.filterMix, "filterMix", 70.0);
        expectPercent (s.lowPassResonance, "lowPassResonance", 15.0);
        EXPECT_EQ (s.lowPassSlope, 2);
        expectPercent (s.highPassResonance, "highPassResonance", 35.0);
        EXPECT_EQ (s.highPassSlope, 3);
        // A percentage above 100 is not cut off at 1: 180 becomes 1.8.
        expectPercent (s.width, "width", 180.0);
        expectPercent (s.widthMix, "widthMix", 60.0);
        expectPercent (s.mix, "mix", 80.0);
        expectPlain (s.output, "output", -6.0);
        expectPlain (s.sliceFadeIn, "sliceFadeIn", 5.0);
        expectPlain (s.sliceFadeOut, "sliceFadeOut", 7.0);

        const auto& e = s.effects;
        // An effect's amount and its mix use different units: phone's 20 stays 20 in amounts[1],
        // while phoneMix's 45 becomes 0.45 in mixes[1].
        expectPlain (e.amounts[1], "phone", 20);
        expectPercent (e.mixes[1], "phoneMix", 45);
        expectPlain (e.amounts[6], "vibrato", 7.5f); // Hz
        expectPercent (e.mixes[6], "vibratoMix", 10);
        expectPlain (e.amounts[10], "delay", 500); // ms
        expectPercent (e.mixes[10], "delayMix", 90);
        // Unlike the mixes, these extra effect controls stay in the parameter's own units, so 80
        // is still 80 here.
        expectPlain (e.fadeCurve, "fadeCurve", -40.0);
        expectPlain (e.distortTone, "distortTone", 80.0);
        expectPlain (e.vibratoDepth, "vibratoDepth", 150.0);
        expectPlain (e.tremoloDepth, "tremoloDepth", 60.0);
        expectPlain (e.flangerRate, "flangerRate", 200.0);
        expectPlain (e.flangerFeedback, "flangerFeedback", 120.0);
        expectPlain (e.phaserRate, "phaserRate", 300.0);
        expectPlain (e.delayFeedback, "delayFeedback", 75.0);
        EXPECT_TRUE (e.delayPingPong);
        expectPlain (e.reverbPreDelay, "reverbPreDelay", 100.0);
        expectPlain (e.reverbDiffusion, "reverbDiffusion", 20.0);
    }

    // Feeds the same raw number to a switch and to an index, to pin down how each one rounds and
    // what becomes of values neither can represent.
    TEST_F (BlockSnapshotsTest, SwitchesAndIndicesConvertAtTheirThresholds)
    {
        struct Case
        {
            float raw;
            bool on;
            int index;
        };

        // A switch is on from 0.5 upwards, with 0.5 itself included. An index drops the fraction
        // instead of rounding, so 2.999 gives 2 and -0.7 gives 0. NaN gives off and 0. 1.0e12
        // doesn't fit an int, where a plain cast would be undefined behaviour, so the largest
        // int32 is expected.
        const Case cases[] = {
            { 0.5f, true, 0 },   { 0.49999f, false, 0 }, { nan, false, 0 },
            { 2.999f, true, 2 }, { -0.7f, false, 0 },    { 1.0e12f, true, std::numeric_limits<int32_t>::max() },
        };

        for (const auto& c : cases)
        {
            // Written raw because the parameter would not hold numbers like these.
            setRaw ("freeze", c.raw);
            setRaw ("rate", c.raw);
            const auto s = snapshots.makeSettings();
            EXPECT_EQ (s.freeze, c.on) << c.raw;
            EXPECT_EQ (s.rate, c.index) << c.raw;
        }
    }

    TEST_F (BlockSnapshotsTest, PhaserStagesAreTwoPerChoiceStep)
    {
        for (int choice = 0; choice < 4; ++choice)
        {
            set ("phaserStages", (float) choice);
            // The choices 0, 1, 2 and 3 have to give 2, 4, 6 and 8 stages, so the index itself
            // never ends up in the record.
            EXPECT_EQ (snapshots.makeSettings().effects.phaserStages, choice * 2 + 2);
        }
    }

    // Stores clearly non-default values in the retired parameters, so that zeros and default rows
    // in the result can only come from those parameters being ignored.
    TEST_F (BlockSnapshotsTest, RetiredSlotsAndFollowTargetsNeverReachTheRecord)
    {
        for (const char* id : { "tapeSim", "tapeSimMix", "bitcrush", "bitcrushMix" })
            set (id, 77);

        for (auto target : retiredFollowTargets)
        {
            setFollow (target, followEnabled, 1);
            setFollow (target, followSource, 0);
            setFollow (target, followFrom, 20);
            setFollow (target, followTo, 30);
            setFollow (target, followMotion, 1);
        }

        const auto s = snapshots.makeSettings();
        // Both the amount and the mix have to be 0, although the four parameters above were set to
        // 77.
        for (int slot : { 3, 4 })
        {
            EXPECT_EQ (s.effects.amounts[(size_t) slot], 0.0f);
            EXPECT_EQ (s.effects.mixes[(size_t) slot], 0.0f);
        }

        for (auto target : retiredFollowTargets)
            expectSameFollowRow (followRow (s, target), FollowTargetSettings(), target);
    }

    // Covers four kinds of row: one with a forced source, one taken as stored, one partly left at
    // its defaults, and one that is disabled.
    TEST_F (BlockSnapshotsTest, FollowRowsTakeTheirSettingsOnlyWhenEnabled)
    {
        // Gate is held per repeat: it follows the refresh cycle whatever its source says.
        setFollow (FollowEffect::gate, followEnabled, 1);
        // Stored as 0 on purpose; the expected row below has source 1, so the stored value must be
        // overridden.
        setFollow (FollowEffect::gate, followSource, 0);
        setFollow (FollowEffect::gate, followFrom, 20);
        setFollow (FollowEffect::gate, followTo, 90);
        setFollow (FollowEffect::gate, followMotion, 1);

        setFollow (FollowEffect::filter, followEnabled, 1);
        setFollow (FollowEffect::filter, followSource, 0);
        setFollow (FollowEffect::filter, followFrom, -50);
        setFollow (FollowEffect::filter, followTo, 40);

        setFollow (FollowEffect::vibrato, followEnabled, 1);
        // Only From is set. To is left alone to show that it comes from the target's own parameter
        // default.
        setFollow (FollowEffect::vibrato, followFrom, 150);

        // Disabled, with everything else stored away from the defaults.
        setFollow (FollowEffect::delay, followSource, 0);
        setFollow (FollowEffect::delay, followFrom, 60);
        setFollow (FollowEffect::delay, followTo, 70);
        setFollow (FollowEffect::delay, followMotion, 1);

        const auto s = snapshots.makeSettings();

        FollowTargetSettings gate;
        gate.enabled = true;
        gate.source = 1;
        gate.motion = 1;
        // From and To keep the parameter's units: 20 stays 20 and isn't turned into 0.2 as the
        // settings' percentages are.
        gate.from = 20;
        gate.to = 90;
        expectSameFollowRow (followRow (s, FollowEffect::gate), gate, FollowEffect::gate);

        FollowTargetSettings filter;
        filter.enabled = true;
        // The same stored 0 that is overridden for gate is kept here.
        filter.source = 0;
        filter.from = -50;
        filter.to = 40;
        expectSameFollowRow (followRow (s, FollowEffect::filter), filter, FollowEffect::filter);

        FollowTargetSettings vibrato;
        vibrato.enabled = true;
        vibrato.from = 150;
        // An enabled row's untouched To is the default of this target in followDescriptors, not
        // the general one a FollowTargetSettings starts with.
        vibrato.to = followDescriptors[(int) FollowEffect::vibrato].defaultTo;
        expectSameFollowRow (followRow (s, FollowEffect::vibrato), vibrato, FollowEffect::vibrato);

        // The row has to equal a default-constructed one, so the stored 60, 70, source and motion
        // must not leak through while it is disabled.
        expectSameFollowRow (followRow (s, FollowEffect::delay), FollowTargetSettings(), FollowEffect::delay);
    }

    // Triplet and dotted in the config must come from the mode passed in. Both raw switches are on
    // throughout, so code that read them would report both flags as true in every case.
    TEST_F (BlockSnapshotsTest, AutoStutterConfigTakesTheTimingModeNotTheSwitches)
    {
        set ("autoStutterEnabled", 1);
        // From is above To on purpose; the config has to keep 4 and 0 as they are, neither swapped
        // nor clamped.
        set ("autoStutterFrom", 4);
        set ("autoStutterTo", 0);
        set ("autoStutterGridSync", 0);
        set ("autoStutterMovement", 0);
        setRaw ("autoStutterTriplet", 1);
        setRaw ("autoStutterDotted", 1);

        using Tempo = TempoDivisionCalculator;
        const struct
        {
            Tempo::Mode mode;
            bool triplet, dotted;
        } cases[] = { { Tempo::straightMode, false, false }, { Tempo::tripletMode, true, false },
                      { Tempo::dottedMode, false, true } };

        for (const auto& c : cases)
        {
            const auto config = snapshots.makeConfig (c.mode);
            EXPECT_TRUE (config.enabled);
            EXPECT_EQ (config.from, 4);
            EXPECT_EQ (config.to, 0);
            EXPECT_FALSE (config.gridSync);
            EXPECT_EQ (config.movement, 0);
            EXPECT_EQ (config.triplet, c.triplet) << c.mode;
            EXPECT_EQ (config.dotted, c.dotted) << c.mode;
        }
    }

    // Like expectSameSettings, this has to list every field of the record, or the update test
    // can't notice one that has gone stale.
    void expectSameConfig (const AutoStutterConfig& a, const AutoStutterConfig& e)
    {
        EXPECT_EQ (a.enabled, e.enabled);
        EXPECT_EQ (a.from, e.from);
        EXPECT_EQ (a.to, e.to);
        EXPECT_EQ (a.triplet, e.triplet);
        EXPECT_EQ (a.dotted, e.dotted);
        EXPECT_EQ (a.gridSync, e.gridSync);
        EXPECT_EQ (a.movement, e.movement);
    }

    // update() makes the records anew exactly when a value they are made of
    // holds other bits than at the last call, and then as makeSettings and
    // makeConfig make them; otherwise it leaves them alone.
    TEST_F (BlockSnapshotsTest, UpdateMakesTheRecordsAnewOnlyWhenAValueTheyReadChanged)
    {
        constexpr auto straight = TempoDivisionCalculator::straightMode;
        constexpr auto dotted = TempoDivisionCalculator::dottedMode;
        StutterSettings settings;
        AutoStutterConfig config;
        // Compares the records kept by the test with freshly made ones. It captures by reference,
        // so it sees what the latest update call wrote. The mode has to be the one given to that
        // call, or triplet and dotted may differ.
        const auto expectCurrent = [&] (TempoDivisionCalculator::Mode mode, const char* when)
        {
            SCOPED_TRACE (when);
            expectSameSettings (settings, snapshots.makeSettings());
            expectSameConfig (config, snapshots.makeConfig (mode));
        };

        // There is no earlier call to compare with, so the first one must report a change even
        // though no parameter was touched.
        EXPECT_TRUE (snapshots.update (settings, config, straight));
        expectCurrent (straight, "first call");
        // Nothing changed in between, so the result is false. This second call is repeated after
        // later steps to prove that a change is reported once and then remembered.
        EXPECT_FALSE (snapshots.update (settings, config, straight));

        // A change, then the value back: both are changes to the last call.
        set ("mix", 20.0f);
        EXPECT_TRUE (snapshots.update (settings, config, straight));
        expectCurrent (straight, "mix changed");
        set ("mix", 50.0f);
        EXPECT_TRUE (snapshots.update (settings, config, straight));
        expectCurrent (straight, "mix back");
        EXPECT_FALSE (snapshots.update (settings, config, straight));

        // Changed and back between two calls: the records are still right.
        set ("filter", 30.0f);
        // Only the values at the time of the call count, not how often they were written in
        // between.
        set ("filter", 0.0f);
        EXPECT_FALSE (snapshots.update (settings, config, straight));
        expectCurrent (straight, "filter changed and back");

        // An effect's mix, an Auto Stutter value and the timing mode.
        set ("reverbMix", 40.0f);
        EXPECT_TRUE (snapshots.update (settings, config, straight));
        set ("autoStutterTo", 5.0f);
        EXPECT_TRUE (snapshots.update (settings, config, straight));
        // No parameter changed since the last call; the different mode alone has to be enough.
        EXPECT_TRUE (snapshots.update (settings, config, dotted));
        expectCurrent (dotted, "effect mix, Auto Stutter and the timing mode");
        EXPECT_FALSE (snapshots.update (settings, config, dotted));

        // A disabled Follow row's values are not read, so they change nothing
        // until the row is enabled; then they are taken.
        const auto delay = FollowEffect::delay;
        // The row is still disabled, so this is stored but reported only by the call after
        // followEnabled is set.
        setFollow (delay, followFrom, 70.0f);
        EXPECT_FALSE (snapshots.update (settings, config, dotted));
        setFollow (delay, followEnabled, 1.0f);
        EXPECT_TRUE (snapshots.update (settings, config, dotted));
        expectCurrent (dotted, "Follow row enabled");
        setFollow (delay, followTo, 10.0f);
        EXPECT_TRUE (snapshots.update (settings, config, dotted));
        expectCurrent (dotted, "enabled Follow row's To");
        EXPECT_FALSE (snapshots.update (settings, config, dotted));

        // A value that is not a finite number makes the records anew at
        // every call, until it is finite again.
        setRaw ("output", nan);
        EXPECT_TRUE (snapshots.update (settings, config, dotted));
        EXPECT_TRUE (snapshots.update (settings, config, dotted));
        // The NaN reaches the record as it is. expectCurrent isn't used in this stretch, because
        // its exact comparison would fail on NaN.
        EXPECT_TRUE (std::isnan (settings.output));
        // Output becomes finite in the same step, so gate alone has to keep the records being
        // remade. Infinity, unlike NaN, equals itself, so the second of the next two calls shows
        // that the rule is about finiteness and not just about inequality.
        setRaw ("gate", std::numeric_limits<float>::infinity());
        setRaw ("output", -3.0f);
        EXPECT_TRUE (snapshots.update (settings, config, dotted));
        EXPECT_TRUE (snapshots.update (settings, config, dotted));
        setRaw ("gate", 100.0f);
        // True once more because gate went from infinity to 100. The call after it is false, which
        // shows that normal change detection has resumed.
        EXPECT_TRUE (snapshots.update (settings, config, dotted));
        EXPECT_FALSE (snapshots.update (settings, config, dotted));
        expectCurrent (dotted, "finite again");
    }

    //==========================================================================
    TEST (TransportSnapshotTest, WithoutAPositionTheDefaultsApply)
    {
        test::ScriptedPlayHead noPosition;
        noPosition.setPosition (Position::none());

        // The casts give both entries the same type, which the braced list needs. A missing play
        // head and one that reports no position must be treated alike.
        for (const juce::AudioPlayHead* playHead : { (const juce::AudioPlayHead*) nullptr,
                                                     (const juce::AudioPlayHead*) &noPosition })
        {
            // Not the last position or tempo: no position means 120 BPM at 0.
            const auto t = BlockSnapshots::makeTransport (playHead, 90.0, 33.0);
            EXPECT_FALSE (t.hasPosition);
            EXPECT_EQ (t.bpm, 120.0);
            EXPECT_EQ (t.ppq, 0.0);
            EXPECT_EQ (t.timeSigNumerator, 4);
            EXPECT_EQ (t.timeSigDenominator, 4);
            EXPECT_FALSE (t.ppqValid);
            EXPECT_FALSE (t.playing);
            EXPECT_FALSE (t.looping);
            EXPECT_FALSE (t.loopValid);
            EXPECT_FALSE (t.barStartValid);
        }
    }

    TEST (TransportSnapshotTest, TheHostsPositionIsTakenWithEveryFlag)
    {
        test::ScriptedPlayHead playHead;
        // The position lies inside the loop, and every value differs from the ones used when
        // nothing is known, such as 120 BPM and 4/4.
        playHead.setPosition (Position::playingAt (133.0, 17.25).withLoop (16.0, 24.0).withBarStart (14.0).withTimeSignature (7, 8));

        const auto t = BlockSnapshots::makeTransport (&playHead, 90.0, 3.0);
        EXPECT_TRUE (t.hasPosition);
        EXPECT_EQ (t.bpm, 133.0);
        EXPECT_EQ (t.ppq, 17.25);
        EXPECT_TRUE (t.ppqValid);
        EXPECT_TRUE (t.playing);
        EXPECT_TRUE (t.looping);
        EXPECT_TRUE (t.loopValid);
        EXPECT_EQ (t.loopStartPpq, 16.0);
        EXPECT_EQ (t.loopEndPpq, 24.0);
        EXPECT_TRUE (t.barStartValid);
        EXPECT_EQ (t.barStartPpq, 14.0);
        EXPECT_EQ (t.timeSigNumerator, 7);
        EXPECT_EQ (t.timeSigDenominator, 8);
        // These three stay false even while looping: makeTransport isn't given enough here to
        // report them from a single position.
        EXPECT_FALSE (t.jumped);
        EXPECT_FALSE (t.loopWrapped);
        EXPECT_FALSE (t.wrapFaded);
    }

    // Each row gives the host's tempo and position, then the expected result against a last tempo
    // of 90 and a last position of 12.5.
    TEST (TransportSnapshotTest, TempoAndPositionFallBackAndClamp)
    {
        constexpr double lastBpm = 90.0;
        constexpr double lastPpq = 12.5;
        const double nanValue = std::numeric_limits<double>::quiet_NaN();

        struct Case
        {
            // An empty optional means the host doesn't give that value, which is different from
            // giving one that isn't finite; both have to end in the same fallback.
            std::optional<double> bpm;
            std::optional<double> ppq;
            double expectedBpm;
            double expectedPpq;
            bool expectedPpqValid;
        };

        // Finite tempos are clamped to 20 to 400, so 10 gives 20 and 1000 gives 400. Infinity is
        // not clamped: it falls back to 90, just like NaN or a missing tempo. A position that is
        // missing or not finite gives 12.5 with ppqValid false, while -2 is an ordinary, valid
        // position.
        const Case cases[] = {
            { 10.0, 1.0, 20.0, 1.0, true },
            { 1000.0, 1.0, 400.0, 1.0, true },
            { std::nullopt, 1.0, lastBpm, 1.0, true },
            { nanValue, 1.0, lastBpm, 1.0, true },
            { infinity, 1.0, lastBpm, 1.0, true },
            { -infinity, 1.0, lastBpm, 1.0, true },
            { 140.0, std::nullopt, 140.0, lastPpq, false },
            { 140.0, nanValue, 140.0, lastPpq, false },
            { 140.0, infinity, 140.0, lastPpq, false },
            { 140.0, -2.0, 140.0, -2.0, true },
        };

        test::ScriptedPlayHead playHead;
        for (const auto& c : cases)
        {
            Position p;
            p.bpm = c.bpm;
            p.ppq = c.ppq;
            playHead.setPosition (p);

            const auto t = BlockSnapshots::makeTransport (&playHead, lastBpm, lastPpq);
            // In the label -1 stands for a value that was not given; it is never passed to
            // makeTransport.
            const auto label = juce::String (c.bpm.value_or (-1)) + " / " + juce::String (c.ppq.value_or (-1));
            EXPECT_TRUE (t.hasPosition) << label;
            EXPECT_EQ (t.bpm, c.expectedBpm) << label;
            EXPECT_EQ (t.ppq, c.expectedPpq) << label;
            EXPECT_EQ (t.ppqValid, c.expectedPpqValid) << label;
        }
    }

    TEST (TransportSnapshotTest, LoopPointsAndBarStartAreKeptOnlyWhenUsable)
    {
        test::ScriptedPlayHead playHead;
        const double nanValue = std::numeric_limits<double>::quiet_NaN();

        // Reversed loop points are kept but not valid.
        playHead.setPosition (Position::playingAt (120.0, 1.0).withLoop (8.0, 4.0));
        auto t = BlockSnapshots::makeTransport (&playHead, 120.0, 0.0);
        EXPECT_EQ (t.loopStartPpq, 8.0);
        EXPECT_EQ (t.loopEndPpq, 4.0);
        EXPECT_FALSE (t.loopValid);
        // Looping is the host's own flag and stays true, so code that uses the loop points has to
        // check loopValid as well.
        EXPECT_TRUE (t.looping);

        // A loop of length 0 is not valid either.
        playHead.setPosition (Position::playingAt (120.0, 1.0).withLoop (4.0, 4.0));
        // The end has to lie strictly after the start, so 4 to 4 is rejected.
        EXPECT_FALSE (BlockSnapshots::makeTransport (&playHead, 120.0, 0.0).loopValid);

        // Points that are not numbers count as not given.
        playHead.setPosition (Position::playingAt (120.0, 1.0).withLoop (0.0, infinity).withBarStart (nanValue));
        // One unusable end is enough to make the loop invalid, and the infinity must not be
        // stored: the end reads 0. The same goes for a bar start of NaN.
        t = BlockSnapshots::makeTransport (&playHead, 120.0, 0.0);
        EXPECT_FALSE (t.loopValid);
        EXPECT_EQ (t.loopStartPpq, 0.0);
        EXPECT_EQ (t.loopEndPpq, 0.0);
        EXPECT_FALSE (t.barStartValid);
        EXPECT_EQ (t.barStartPpq, 0.0);

        // A time signature is taken as the host gives it, even a nonsensical one.
        playHead.setPosition (Position::stopped (120.0, 0.0).withTimeSignature (0, 0));
        t = BlockSnapshots::makeTransport (&playHead, 120.0, 0.0);
        // A denominator of 0 gets through, so whoever divides by it has to check it first.
        EXPECT_EQ (t.timeSigNumerator, 0);
        EXPECT_EQ (t.timeSigDenominator, 0);
    }
} // namespace
} // namespace ovrex

/*
 * Checks the preset manager's compiled presets against the text sheet, through the parameter
 * values that applying a preset leaves behind. Each row is parsed into a map from parameter ID to
 * plain value and laid over the defaults; the parameters are then pushed away from those values,
 * the preset is applied and every one is read back. Hand-written cells, the names, the Clean
 * preset and the list of auto stutter presets are checked separately, without the parser. All
 * tests work on the processor held by the fixture, so the preset applied last decides what is
 * read.
 */
#include "FactoryPresetSheet.h"
#include "PresetTestHelpers.h"

#include <cmath>
#include <map>
#include <set>
#include <string>

namespace ovrex::test
{
namespace
{
    using ValueMap = std::map<juce::String, float>;

    // Parameters that presets must not touch. They are parked at 0.77 before a preset is applied
    // and must still read 0.77 afterwards, and the Clean test skips them.
    const juce::StringArray retiredEffectIds { "saturate", "saturateMix", "saturateWarmth", "tapeWow", "tapeFlutter",
                                               "tapeSim", "tapeSimMix", "bitcrush", "bitcrushMix" };

    // The sheet's short keys, by parameter ID. Effect keys with an "M" name
    // the effect's mix.
    const std::map<std::string, const char*> plainKeys {
        { "frz", "freeze" }, { "rev", "reverse" }, { "ext", "extendLoop" },
        { "auto", "autoStutterEnabled" }, { "aFrom", "autoStutterFrom" }, { "aTo", "autoStutterTo" },
        { "aTri", "autoStutterTriplet" }, { "aDot", "autoStutterDotted" }, { "aGrid", "autoStutterGridSync" },
        { "rate", "rate" }, { "ref", "refresh" }, { "mode", "mode" }, { "free", "freeTime" },
        { "gate", "gate" }, { "gMix", "gateMix" }, { "sm", "smooth" }, { "flt", "filter" },
        { "fMix", "filterMix" }, { "wid", "width" }, { "wMix", "widthMix" }, { "mix", "mix" },
        { "out", "output" }, { "fIn", "sliceFadeIn" }, { "fOut", "sliceFadeOut" },
        { "tone", "distortTone" }, { "vDep", "vibratoDepth" }, { "pre", "reverbPreDelay" },
        { "diff", "reverbDiffusion" },
    };

    // Each entry serves two keys: "rvb" sets "reverb", and "rvbM" sets the same ID with "Mix"
    // added, "reverbMix". An effect whose mix ID breaks that pattern would need an entry in
    // plainKeys.
    const std::map<std::string, const char*> effectKeys {
        { "fade", "fade" }, { "phone", "phone" }, { "dist", "distort" }, { "lofi", "loFi" },
        { "vib", "vibrato" }, { "trem", "tremolo" }, { "flng", "flanger" }, { "phas", "phaser" },
        { "dly", "delay" }, { "rvb", "reverb" },
    };

    // Reads one sheet row into the parameter values it sets.
    ValueMap readDifferences (const juce::String& differences)
    {
        ValueMap values;

        for (const auto& token : juce::StringArray::fromTokens (differences, " ", ""))
        {
            // Without a "=" the whole token becomes the key and the value is empty, which reads as
            // 0.
            const auto key = token.upToFirstOccurrenceOf ("=", false, false);
            const auto value = token.fromFirstOccurrenceOf ("=", false, false);

            // Handled before the key tables, which hold no follow keys; without the continue
            // below, each of these tokens would be reported as unknown.
            if (key.startsWith ("follow."))
            {
                // follow.<target>=<from>:<to>[,s0][,m1]
                const auto stem = key.fromFirstOccurrenceOf (".", false, false);
                // For "follow.flanger=12:28,s0,m1" the stem is "flanger" and the parts are
                // "12:28", "s0" and "m1", giving From 12, To 28, Source 0 and Motion 1.
                const auto parts = juce::StringArray::fromTokens (value, ",", "");
                // The token's presence is what switches the follower on; the sheet has no separate
                // key for it.
                values[stem + "FollowEnabled"] = 1.0f;
                values[stem + "FollowFrom"] = parts[0].upToFirstOccurrenceOf (":", false, false).getFloatValue();
                values[stem + "FollowTo"] = parts[0].fromFirstOccurrenceOf (":", false, false).getFloatValue();
                // Source and motion are set even when their suffix is absent, to 1 and 0, so the
                // expectation does not lean on the parameter defaults.
                values[stem + "FollowSource"] = parts.contains ("s0") ? 0.0f : 1.0f;
                values[stem + "FollowMotion"] = parts.contains ("m1") ? 1.0f : 0.0f;
                continue;
            }

            const auto name = key.toStdString();
            // The size test comes first because back() must not be called on an empty string.
            const bool isMix = name.size() > 1 && name.back() == 'M';

            // "phoneM" misses the first two lookups, loses its last letter, matches "phone" and
            // sets "phoneMix". The isMix test keeps a key such as "phoneX" from passing the same
            // way. An unknown key fails the test but does not stop the reading of the remaining
            // tokens.
            if (const auto plainKey = plainKeys.find (name); plainKey != plainKeys.end())
                values[plainKey->second] = value.getFloatValue();
            else if (const auto effect = effectKeys.find (name); effect != effectKeys.end())
                values[effect->second] = value.getFloatValue();
            else if (const auto mixed = effectKeys.find (name.substr (0, name.size() - 1)); isMix && mixed != effectKeys.end())
                values[juce::String (mixed->second) + "Mix"] = value.getFloatValue();
            else
                ADD_FAILURE() << "unknown key " << name;
        }

        return values;
    }

    class FactoryPresetTable : public ProcessorTest
    {
    protected:
        PresetManager& presets() { return processor->presetManager; }

        juce::String idOf (juce::AudioProcessorParameter* p)
        {
            // Relies on every parameter of the processor carrying an ID, as the cast result is
            // used directly.
            return dynamic_cast<juce::AudioProcessorParameterWithID*> (p)->paramID;
        }

        // Every parameter's plain value as a preset row leaves it: the
        // parameter defaults, the base preset's mix and output, then the row.
        ValueMap expectedValues (const FactoryPresetSheetRow& row)
        {
            ValueMap values;

            for (auto* p : processor->getParameters())
            {
                auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
                // getDefaultValue is normalised to 0..1, while the sheet holds plain units, so it
                // is converted before the two are mixed in one map.
                values[idOf (p)] = ranged->convertFrom0to1 (ranged->getDefaultValue());
            }

            // Set after the defaults and before the row, so that "mix=45" in a row still wins.
            values["mix"] = 65.0f;
            values["output"] = -1.5f;

            for (const auto& [id, value] : readDifferences (row.differences))
            {
                // Must come before the assignment, which would add a missing ID to the map and
                // hide that no such parameter exists.
                EXPECT_EQ (values.count (id), 1u) << row.name << ": " << id;
                values[id] = value;
            }

            return values;
        }

        // Moves every parameter far from the value it should get, so a write
        // that is missing shows even where the preset holds the default.
        void scramble (const ValueMap& expected)
        {
            for (auto* p : processor->getParameters())
            {
                auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
                const auto id = idOf (p);

                // Other parameters go to the far end of their range: an expected normalised 0.3 is
                // set to 1 and 0.5 to 0, so the gap is at least half the range.
                if (retiredEffectIds.contains (id))
                    ranged->setValueNotifyingHost (0.77f);
                else
                    ranged->setValueNotifyingHost (ranged->convertTo0to1 (expected.at (id)) < 0.5f ? 1.0f : 0.0f);
            }
        }
    };

    TEST_F (FactoryPresetTable, HoldsOneHundredAndOneUniquelyNamedPresets)
    {
        EXPECT_EQ (presets().getNumPresets(), 101);
        ASSERT_EQ (std::size (factoryPresetSheet), 101u);

        // Filled with the manager's names rather than the sheet's, so its size shows whether the
        // compiled names are unique.
        std::set<juce::String> names;

        for (const auto& row : factoryPresetSheet)
        {
            EXPECT_EQ (presets().getPresetName (row.index), juce::String (row.name)) << row.index;
            names.insert (presets().getPresetName (row.index));
        }

        EXPECT_EQ (names.size(), 101u);

        // Covers both sides of the unnumbered "Clean" and both ends of the table. Indices outside
        // 0..100, up to the limits of int, must give an empty name.
        const std::pair<int, const char*> landmarks[] = {
            { 0, "1. Gentle Repeat" }, { 49, "50. Endless Transition" }, { 50, "Clean" },
            { 51, "51. Auto Neon Roll" }, { 100, "100. Final Horizon" },
            { -1, "" }, { 101, "" }, { std::numeric_limits<int>::min(), "" }, { std::numeric_limits<int>::max(), "" },
        };

        for (const auto& [index, name] : landmarks)
            EXPECT_EQ (presets().getPresetName (index), juce::String (name)) << index;
    }

    // Every cell of the table, through what applying a preset writes.
    TEST_F (FactoryPresetTable, EveryPresetAppliesTheValuesOfItsSheetRow)
    {
        for (const auto& row : factoryPresetSheet)
        {
            const auto expected = expectedValues (row);
            scramble (expected);

            presets().applyPreset (row.index);

            for (auto* p : processor->getParameters())
            {
                const auto id = idOf (p);
                auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);

                // The tolerance of 0.005 below is in plain units. It absorbs rounding from the
                // trip through 0..1 yet catches a slip of 0.1, the finest step the sheet uses.
                if (retiredEffectIds.contains (id))
                    EXPECT_FLOAT_EQ (p->getValue(), 0.77f) << row.name << ": " << id << " must be left alone";
                else
                    EXPECT_NEAR (ranged->convertFrom0to1 (p->getValue()), expected.at (id), 0.005f)
                        << row.name << ": " << id;
            }

            EXPECT_FALSE (plain ("autoStutterTriplet") >= 0.5f && plain ("autoStutterDotted") >= 0.5f) << row.name;
            EXPECT_EQ (presets().getSelectedPreset(), row.index);
        }
    }

    // A few cells written out by hand, so a misreading shared by the sheet
    // reader and the table would still show.
    TEST_F (FactoryPresetTable, SpotChecksAcrossTheTable)
    {
        struct Cell
        {
            int index;
            const char* id;
            float value;
        };

        // Some cells test values their row leaves out, such as smooth 10 for index 29, and "power"
        // and "autoStutterMovement" have no sheet key at all. Keep cells of one preset together so
        // it is applied once.
        const Cell cells[] = {
            { 0, "rate", 2 }, { 0, "refresh", 0 }, { 0, "smooth", 14 }, { 0, "mix", 45 }, { 0, "output", -1.5f },
            { 4, "mode", 1 }, { 4, "autoStutterTriplet", 0 }, { 4, "autoStutterEnabled", 0 },
            { 12, "freeze", 1 }, { 12, "flangerFollowEnabled", 1 }, { 12, "flangerFollowFrom", 12 },
            { 12, "flangerFollowTo", 28 }, { 12, "flangerFollowSource", 0 }, { 12, "flangerFollowMotion", 1 },
            { 29, "autoStutterEnabled", 1 }, { 29, "autoStutterDotted", 1 }, { 29, "autoStutterTriplet", 0 },
            { 29, "smooth", 10 }, { 29, "tremoloFollowSource", 1 },
            { 50, "mix", 50 }, { 50, "output", -1 }, { 50, "rate", 3 }, { 50, "gate", 100 },
            { 57, "autoStutterEnabled", 1 }, { 57, "autoStutterTriplet", 1 }, { 57, "autoStutterGridSync", 0 },
            { 57, "autoStutterFrom", 1 }, { 57, "autoStutterTo", 3 }, { 57, "autoStutterMovement", 1 },
            { 57, "gateFollowEnabled", 1 }, { 57, "gateFollowFrom", 62 }, { 57, "gateFollowTo", 38 },
            { 57, "gateFollowSource", 1 }, { 57, "gateFollowMotion", 0 }, { 57, "distortTone", 36 },
            { 59, "mode", 3 }, { 59, "freeTime", 90 }, { 70, "freeTime", 235 },
            { 62, "filterMix", 82 }, { 62, "phoneFollowFrom", 55 }, { 62, "phoneFollowTo", 82 },
            { 75, "autoStutterFrom", 2 }, { 75, "autoStutterTo", 5 }, { 75, "distortTone", 60 },
            { 91, "reverbPreDelay", 14 }, { 91, "reverbDiffusion", 68 }, { 91, "vibratoDepth", 10 },
            { 91, "vibrato", 0.8f }, { 91, "vibratoFollowSource", 0 }, { 91, "reverbMix", 34 },
            { 97, "rate", 0 }, { 97, "smooth", 42 }, { 97, "filterFollowFrom", -55 }, { 97, "filterFollowTo", -25 },
            { 99, "autoStutterFrom", 1 }, { 99, "autoStutterTo", 4 }, { 99, "autoStutterGridSync", 0 },
            { 99, "reverbFollowTo", 38 }, { 99, "sliceFadeOut", 18 },
            { 100, "reverse", 1 }, { 100, "output", -5 }, { 100, "fadeMix", 29 }, { 100, "reverbDiffusion", 72 },
            { 100, "widthFollowEnabled", 0 }, { 100, "widthFollowFrom", 100 }, { 100, "widthFollowTo", 150 },
            { 100, "power", 1 },
        };

        // Matches no cell, so the first one always applies its preset.
        int applied = -1;

        for (const auto& cell : cells)
        {
            if (cell.index != applied)
                presets().applyPreset (applied = cell.index);

            EXPECT_NEAR (plain (cell.id), cell.value, 0.005f) << presets().getPresetName (cell.index) << ": " << cell.id;
        }
    }

    TEST_F (FactoryPresetTable, CleanLeavesEveryParameterItWritesAtItsDefault)
    {
        // Preset 77 first moves mode, vibrato and its follower, among others, off their defaults;
        // anything Clean failed to write would keep those values.
        presets().applyPreset (77);
        presets().applyPreset (50);

        for (auto* p : processor->getParameters())
        {
            if (! retiredEffectIds.contains (idOf (p)))
            {
                // Compares normalised values, hence a much tighter tolerance than the plain-unit
                // checks.
                EXPECT_NEAR (p->getValue(), p->getDefaultValue(), 1.0e-5f) << idOf (p);
            }
        }
    }

    TEST_F (FactoryPresetTable, OnlyTheEightAutoStutterPresetsSwitchItOn)
    {
        std::vector<int> withAutoStutter;

        for (int index = 0; index < presets().getNumPresets(); ++index)
        {
            // Nothing is reset between presets, so index 6 must itself switch off what index 5
            // switched on.
            presets().applyPreset (index);

            if (plain ("autoStutterEnabled") >= 0.5f)
                withAutoStutter.push_back (index);
        }

        // Zero-based indices in ascending order, as the loop collects them: 5 is "6. Auto Drum
        // Fill".
        EXPECT_EQ (withAutoStutter, (std::vector<int> { 5, 17, 29, 51, 57, 75, 85, 99 }));
    }
} // namespace
} // namespace ovrex::test

/*
 * Applies factory presets to the parameters, and keeps the selection, the favourites and the
 * listing of user preset files. Selection and favourites live as properties of the parameter
 * state's root, so they travel with it; favourites are parsed from text and cached until that text
 * changes. User presets are files in one folder, listed anew only when the folder may have
 * changed, and each file is read again only when it may have changed. Both caches raise a
 * revision, which getPresetListsRevision combines with the selection into one number. The caches
 * are filled in const methods without a lock, so calls must not overlap on different threads.
 */
#include "presets/PresetManager.h"

#include "core/AutoStutterTimingMode.h"
#include "core/ParameterIDs.h"
#include "core/ParameterManager.h"
#include "core/WidestSavedState.h"
#include "presets/FactoryPreset.h"
#include "presets/UserPresetFileReader.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace ovrex
{

namespace
{
    // The 100 numbered presets and "Clean". The table is a std::array of this size: with too many
    // rows it does not compile, but with too few the rest would be silent, nameless default
    // presets with the power off.
    constexpr int factoryPresetCount = 101;
    constexpr int maxUserPresetNameLength = 64;

    // Properties of the state's root, stored by these names in every saved state: renaming one
    // loses what earlier states hold. The presets are stored by index, so moving a row of the
    // table changes which preset a saved selection or favourite means.
    const juce::Identifier selectedPresetProperty { "selectedPreset" };
    const juce::Identifier selectedUserPresetProperty { "selectedUserPreset" };
    const juce::Identifier favouritePresetsProperty { "favouritePresets" };
    const juce::Identifier favouritePresetOrderProperty { "favouritePresetOrder" };

    //==========================================================================
    // The factory preset table.

    FactoryPreset makeBasePreset (const char* name)
    {
        FactoryPreset preset;
        preset.name = juce::String (name);
        preset.power = true;
        preset.freeze = false;
        preset.reverse = false;
        preset.extendLoop = false;
        preset.autoStutterEnabled = false;
        // These are positions in a choice parameter's list, not note values or times.
        preset.autoStutterFrom = 1;
        preset.autoStutterTo = 3;
        preset.autoStutterTriplet = false;
        preset.autoStutterDotted = false;
        preset.autoStutterGridSync = true;
        preset.autoStutterMovement = 1;

        // Each target starts switched off but with its own descriptor's range, so a target that no
        // row mentions still has valid settings to write.
        for (int target = 0; target < followTargetCount; ++target)
        {
            auto& block = preset.follow[(size_t) target];
            block.enabled = false;
            block.source = 1;
            block.motion = 0;
            block.from = followDescriptors[target].defaultFrom;
            block.to = followDescriptors[target].defaultTo;
        }

        preset.rate = 3;
        preset.refresh = 1;
        preset.mode = 0;

        // Every parameter's default except a livelier mix and a little output headroom.
        preset.coreValues = { 250.0f, 100.0f, 100.0f, 10.0f, 100.0f, 0.0f, 100.0f,
                              100.0f, 100.0f, 65.0f, 0.0f, -1.5f, 0.0f, 0.0f };

        // Each effect starts at its default amount but with a mix of 0. A row can therefore name a
        // mix alone, as "44. Frozen Vibrato" does with a vibratoMix of 44, and get the default
        // amount with it.
        for (int slot = 0; slot < effectSlotCount; ++slot)
        {
            preset.effectAmounts[(size_t) slot] = ParameterIDs::effectDefaults[slot];
            preset.effectMixes[(size_t) slot] = 0.0f;
        }

        for (int i = 0; i < advancedParameterCount; ++i)
            preset.advancedValues[(size_t) i] = ParameterIDs::advancedDefaults[i].defaultValue;

        return preset;
    }

    void setAdvanced (FactoryPreset& preset, const char* parameterId, float value)
    {
        for (int i = 0; i < advancedParameterCount; ++i)
        {
            // Both IDs become strings because comparing the two character pointers would compare
            // addresses, not text.
            if (juce::String (ParameterIDs::advancedDefaults[i].id) == juce::String (parameterId))
            {
                preset.advancedValues[(size_t) i] = value;
                // IDs are taken to be unique, so the first match ends the search. An ID that
                // matches nothing leaves the preset as it was, without a report.
                return;
            }
        }
    }

    // A table row names the values in which a preset differs from the base,
    // by parameter ID.
    struct Setting
    {
        const char* parameterId;
        // One type serves switches, choices and plain values alike; setValue turns it into the
        // field's own type. Whole constants such as 90 may stand in the rows because a constant
        // that a float holds exactly is no narrowing conversion.
        float value;
    };

    // A Follow target that a preset switches on.
    struct FollowChange
    {
        // The rows give these by position: filter, -45, 12, 1, 1 runs the filter from -45 to 12
        // and back, once per refresh cycle. From may be the larger one, as in gate, 62, 38, 1, 0,
        // which runs downwards.
        FollowEffect target;
        float from;
        float to;
        int32_t source; // 0 slice repeat, 1 refresh cycle
        int32_t motion; // 0 from -> to, 1 from -> to -> from
    };

    struct SwitchField
    {
        const char* parameterId;
        // A pointer to a member lets one table serve every preset: the entry says which field, and
        // setValue supplies the preset it is applied to.
        bool FactoryPreset::*field;
    };

    struct ChoiceField
    {
        const char* parameterId;
        int32_t FactoryPreset::*field;
    };

    // A switch that is missing here would fall through the later lookups in setValue and be
    // dropped without a report, so a new switch field needs a row here before a preset can name
    // it.
    const SwitchField switchFields[] = {
        { "power", &FactoryPreset::power },
        { "freeze", &FactoryPreset::freeze },
        { "reverse", &FactoryPreset::reverse },
        { "extendLoop", &FactoryPreset::extendLoop },
        { "autoStutterEnabled", &FactoryPreset::autoStutterEnabled },
        { "autoStutterTriplet", &FactoryPreset::autoStutterTriplet },
        { "autoStutterDotted", &FactoryPreset::autoStutterDotted },
        { "autoStutterGridSync", &FactoryPreset::autoStutterGridSync },
    };

    const ChoiceField choiceFields[] = {
        { "autoStutterFrom", &FactoryPreset::autoStutterFrom },
        { "autoStutterTo", &FactoryPreset::autoStutterTo },
        { "autoStutterMovement", &FactoryPreset::autoStutterMovement },
        { "rate", &FactoryPreset::rate },
        { "refresh", &FactoryPreset::refresh },
        { "mode", &FactoryPreset::mode },
    };

    template <typename Entry>
    const Entry* findById (const Entry* begin, const Entry* end, const juce::String& parameterId)
    {
        // Text comparison between a JUCE string and a plain one. A linear search is enough: the
        // lists are short, and the lookups run only while the table is built.
        const auto* found = std::find_if (begin, end, [&] (const Entry& e) { return parameterId == e.parameterId; });
        return found != end ? found : nullptr;
    }

    int indexOfId (const char* const* ids, int count, const juce::String& parameterId)
    {
        // The position found here is used directly as an index into the preset's own array, so the
        // ID list and that array must keep the same order.
        for (int i = 0; i < count; ++i)
            if (parameterId == ids[i])
                return i;

        return -1;
    }

    void setValue (FactoryPreset& preset, const char* parameterId, float value)
    {
        // The ID is looked up in the switches, the choices, the core values, the effect amounts,
        // the effect mixes and finally the advanced block. The first list that knows it takes the
        // value, so an ID should stand in one of them only.
        const juce::String id (parameterId);

        if (const auto* entry = findById (std::begin (switchFields), std::end (switchFields), id))
            preset.*(entry->field) = value >= 0.5f;
        else if (const auto* choice = findById (std::begin (choiceFields), std::end (choiceFields), id))
            preset.*(choice->field) = static_cast<int32_t> (value);
        else if (const int core = indexOfId (coreValueIds, coreValueCount, id); core >= 0)
            preset.coreValues[(size_t) core] = value;
        else if (const int amount = indexOfId (ParameterIDs::effectAmount, effectSlotCount, id); amount >= 0)
            preset.effectAmounts[(size_t) amount] = value;
        else if (const int mix = indexOfId (ParameterIDs::effectMix, effectSlotCount, id); mix >= 0)
            preset.effectMixes[(size_t) mix] = value;
        else
            setAdvanced (preset, parameterId, value);
    }

    FactoryPreset makePreset (const char* name,
                              std::initializer_list<Setting> settings,
                              std::initializer_list<FollowChange> followChanges = {})
    {
        // Everything a row does not name keeps the base value, so changing a base value changes
        // every preset whose row is silent about it.
        auto preset = makeBasePreset (name);

        // Applied in the row's order: if an ID stood twice in a row, the later value would win.
        for (const auto& setting : settings)
            setValue (preset, setting.parameterId, setting.value);

        for (const auto& change : followChanges)
        {
            // Naming a target is what switches it on; the change replaces its whole block, so
            // nothing of the default range remains.
            auto& block = preset.follow[(size_t) change.target];
            block.enabled = true;
            block.source = change.source;
            block.motion = change.motion;
            block.from = change.from;
            block.to = change.to;
        }

        // Auto Stutter plays the preset's own timing; never both at once.
        if (preset.autoStutterEnabled)
        {
            // Derived from the mode whatever the row says. "30. Auto Tremolo Grid" has mode 2 and
            // ends with Dotted on and Triplet off; "6. Auto Drum Fill" names no mode, keeps mode 0
            // and ends with both off. This runs after the settings because it needs the final
            // mode.
            preset.autoStutterTriplet = preset.mode == 1;
            preset.autoStutterDotted = preset.mode == 2;
        }

        return preset;
    }

    using FactoryPresetTable = std::array<FactoryPreset, factoryPresetCount>;

    // The position of a row is the preset's index, and it does not match the number in the name
    // throughout: "1. Gentle Repeat" has index 0 and "50. Endless Transition" index 49, then
    // "Clean" takes index 50, and from "51. Auto Neon Roll" on the number and the index agree.
    FactoryPresetTable buildFactoryPresets()
    {
        // Index order. Values are plain parameter values: switches 1/0,
        // choices by index, everything else in the parameter's unit.
        // Follow entries: target, from, to, source, motion.
        return { {
        makePreset ("1. Gentle Repeat",
                    { { "rate", 2 }, { "refresh", 0 }, { "gate", 90 }, { "smooth", 14 }, { "width", 110 },
                      { "mix", 45 } }),
        makePreset ("2. Tight 1/16",
                    { { "gate", 72 }, { "smooth", 5 }, { "mix", 72 }, { "output", -2 } }),
        makePreset ("3. Rapid 1/32",
                    { { "rate", 4 }, { "refresh", 2 }, { "gate", 58 }, { "smooth", 3.5f }, { "filter", 12 },
                      { "mix", 68 } }),
        makePreset ("4. Dotted Bounce",
                    { { "rate", 2 }, { "mode", 2 }, { "gate", 78 }, { "smooth", 9 }, { "mix", 66 }, { "delay", 225 },
                      { "delayMix", 14 } }),
        makePreset ("5. Triplet Roll",
                    { { "mode", 1 }, { "gate", 67 }, { "smooth", 6 }, { "width", 118 }, { "mix", 74 } }),
        makePreset ("6. Auto Drum Fill",
                    { { "extendLoop", 1 }, { "autoStutterEnabled", 1 }, { "autoStutterFrom", 2 },
                      { "autoStutterTo", 4 }, { "refresh", 0 }, { "gate", 63 }, { "smooth", 4.5f }, { "width", 112 },
                      { "mix", 76 }, { "output", -2 }, { "distort", 14 }, { "distortMix", 14 },
                      { "distortTone", 42 } }),
        makePreset ("7. Clap Cutter",
                    { { "rate", 4 }, { "gate", 44 }, { "smooth", 3 }, { "filter", 9 }, { "mix", 73 },
                      { "distort", 12 }, { "distortMix", 12 }, { "distortTone", 58 } }),
        makePreset ("8. Hi-Hat Machine",
                    { { "rate", 4 }, { "refresh", 2 }, { "gate", 34 }, { "smooth", 2.5f }, { "filter", 28 },
                      { "width", 138 }, { "mix", 69 } }),
        makePreset ("9. Vocal Chop",
                    { { "gate", 69 }, { "smooth", 9.5f }, { "filter", -12 }, { "width", 115 }, { "mix", 64 },
                      { "phone", 62 }, { "phoneMix", 10 } }),
        makePreset ("10. Vocal Triplets",
                    { { "rate", 2 }, { "refresh", 0 }, { "mode", 1 }, { "gate", 74 }, { "smooth", 11 }, { "mix", 68 },
                      { "reverb", 32 }, { "reverbMix", 12 } }),
        makePreset ("11. Reverse Drop",
                    { { "reverse", 1 }, { "rate", 2 }, { "refresh", 0 }, { "gate", 94 }, { "smooth", 18 },
                      { "mix", 78 }, { "reverb", 48 }, { "reverbMix", 18 } }),
        makePreset ("12. Reverse Flicker",
                    { { "reverse", 1 }, { "rate", 4 }, { "refresh", 2 }, { "gate", 52 }, { "smooth", 5.5f },
                      { "filter", 18 }, { "mix", 72 } }),
        makePreset ("13. Frozen Texture",
                    { { "freeze", 1 }, { "rate", 2 }, { "refresh", 0 }, { "gate", 96 }, { "smooth", 22 },
                      { "width", 145 }, { "mix", 70 }, { "output", -2.5f }, { "flanger", 58 }, { "flangerMix", 22 },
                      { "reverb", 54 }, { "reverbMix", 20 } },
                    { { FollowEffect::flanger, 12, 28, 0, 1 } }),
        makePreset ("14. Echo Fill",
                    { { "extendLoop", 1 }, { "gate", 82 }, { "smooth", 14 }, { "mix", 82 }, { "delay", 280 },
                      { "delayMix", 20 } }),
        makePreset ("15. Vocal Space",
                    { { "extendLoop", 1 }, { "rate", 2 }, { "refresh", 0 }, { "gate", 88 }, { "smooth", 16 },
                      { "filter", -15 }, { "mix", 78 }, { "reverb", 38 }, { "reverbMix", 14 } }),
        makePreset ("16. Warm Repeat",
                    { { "extendLoop", 1 }, { "rate", 2 }, { "gate", 92 }, { "smooth", 13 }, { "filter", -10 },
                      { "mix", 58 }, { "distort", 12 }, { "distortMix", 24 }, { "distortTone", 28 } }),
        makePreset ("17. Telephone Glitch",
                    { { "refresh", 2 }, { "gate", 61 }, { "smooth", 6.5f }, { "mix", 76 }, { "output", -2.5f },
                      { "phone", 82 }, { "phoneMix", 72 }, { "distort", 18 }, { "distortMix", 9 },
                      { "distortTone", 42 } }),
        makePreset ("18. Auto Chopped Beat",
                    { { "extendLoop", 1 }, { "autoStutterEnabled", 1 }, { "autoStutterFrom", 2 },
                      { "autoStutterTo", 5 }, { "rate", 4 }, { "gate", 55 }, { "smooth", 4 }, { "filter", -8 },
                      { "mix", 67 }, { "output", -3 }, { "distort", 22 }, { "distortMix", 16 }, { "loFi", 54 },
                      { "loFiMix", 38 }, { "distortTone", 48 } }),
        makePreset ("19. Lo-Fi Stutter",
                    { { "rate", 2 }, { "refresh", 0 }, { "gate", 84 }, { "smooth", 12 }, { "filter", -22 },
                      { "width", 82 }, { "mix", 62 }, { "distort", 10 }, { "distortMix", 9 }, { "loFi", 62 },
                      { "loFiMix", 42 }, { "distortTone", 30 } }),
        makePreset ("20. Lo-Fi Skip",
                    { { "refresh", 0 }, { "gate", 76 }, { "smooth", 8 }, { "filter", -16 }, { "width", 90 },
                      { "mix", 60 }, { "loFi", 68 }, { "loFiMix", 38 }, { "vibrato", 1.7f }, { "vibratoMix", 16 },
                      { "vibratoDepth", 18 } },
                    { { FollowEffect::vibrato, 8, 22, 1, 1 } }),
        makePreset ("21. Tremolo Repeat",
                    { { "rate", 2 }, { "mode", 1 }, { "gate", 95 }, { "smooth", 12 }, { "tremolo", 6 },
                      { "tremoloMix", 42 } }),
        makePreset ("22. Flanger Spread",
                    { { "rate", 1 }, { "refresh", 0 }, { "gate", 98 }, { "smooth", 18 }, { "width", 152 },
                      { "mix", 55 }, { "flanger", 64 }, { "flangerMix", 38 } }),
        makePreset ("23. Flanged Cuts",
                    { { "gate", 64 }, { "smooth", 7 }, { "filter", 10 }, { "width", 125 }, { "mix", 69 },
                      { "flanger", 57 }, { "flangerMix", 34 } }),
        makePreset ("24. Phaser Pulse",
                    { { "rate", 2 }, { "refresh", 0 }, { "mode", 2 }, { "gate", 81 }, { "smooth", 11 },
                      { "width", 120 }, { "mix", 63 }, { "tremolo", 6 }, { "tremoloMix", 14 }, { "phaser", 60 },
                      { "phaserMix", 36 } }),
        makePreset ("25. Transition Wash",
                    { { "extendLoop", 1 }, { "rate", 1 }, { "refresh", 0 }, { "smooth", 26 }, { "filter", -20 },
                      { "width", 148 }, { "mix", 72 }, { "output", -3 }, { "fade", 66 }, { "fadeMix", 38 },
                      { "delay", 420 }, { "delayMix", 16 }, { "reverb", 65 }, { "reverbMix", 24 } },
                    { { FollowEffect::filter, -45, 12, 1, 1 } }),
        makePreset ("26. Shimmered 1/64",
                    { { "rate", 5 }, { "refresh", 2 }, { "gate", 54 }, { "smooth", 4 }, { "width", 150 },
                      { "mix", 68 }, { "output", -2.5f }, { "flanger", 70 }, { "flangerMix", 28 }, { "reverb", 55 },
                      { "reverbMix", 16 } }),
        makePreset ("27. Micro Flanger",
                    { { "rate", 5 }, { "refresh", 3 }, { "gate", 46 }, { "smooth", 2.8f }, { "filter", 15 },
                      { "width", 132 }, { "mix", 72 }, { "flanger", 68 }, { "flangerMix", 42 } }),
        makePreset ("28. Phaser Triplets",
                    { { "rate", 4 }, { "refresh", 2 }, { "mode", 1 }, { "gate", 63 }, { "smooth", 5 },
                      { "width", 126 }, { "mix", 70 }, { "tremolo", 4.5f }, { "tremoloMix", 16 }, { "phaser", 65 },
                      { "phaserMix", 40 } }),
        makePreset ("29. Vibrato Chops",
                    { { "gate", 70 }, { "smooth", 7 }, { "width", 120 }, { "mix", 66 }, { "vibrato", 5.2f },
                      { "vibratoMix", 38 }, { "flanger", 44 }, { "flangerMix", 12 } }),
        makePreset ("30. Auto Tremolo Grid",
                    { { "extendLoop", 1 }, { "autoStutterEnabled", 1 }, { "autoStutterDotted", 1 }, { "rate", 2 },
                      { "mode", 2 }, { "gate", 93 }, { "mix", 62 }, { "tremolo", 7.5f }, { "tremoloMix", 50 } },
                    { { FollowEffect::tremolo, 35, 80, 1, 1 } }),
        makePreset ("31. Rhythmic Flanger",
                    { { "rate", 4 }, { "refresh", 2 }, { "gate", 57 }, { "smooth", 4.5f }, { "filter", -8 },
                      { "width", 142 }, { "mix", 67 }, { "output", -3 }, { "loFi", 46 }, { "loFiMix", 22 },
                      { "flanger", 60 }, { "flangerMix", 28 } },
                    { { FollowEffect::flanger, 14, 36, 0, 1 } }),
        makePreset ("32. Lo-Fi Echo",
                    { { "extendLoop", 1 }, { "refresh", 0 }, { "gate", 79 }, { "smooth", 9 }, { "filter", -18 },
                      { "width", 92 }, { "mix", 64 }, { "output", -2.5f }, { "loFi", 55 }, { "loFiMix", 32 },
                      { "delay", 240 }, { "delayMix", 16 } }),
        makePreset ("33. Lo-Fi Echo II",
                    { { "extendLoop", 1 }, { "rate", 2 }, { "refresh", 0 }, { "gate", 86 }, { "smooth", 12 },
                      { "filter", -14 }, { "width", 96 }, { "mix", 60 }, { "loFi", 62 }, { "loFiMix", 28 },
                      { "delay", 360 }, { "delayMix", 18 } }),
        makePreset ("34. Dark Hall Repeat",
                    { { "extendLoop", 1 }, { "rate", 1 }, { "refresh", 0 }, { "gate", 96 }, { "smooth", 20 },
                      { "filter", -35 }, { "width", 138 }, { "mix", 58 }, { "output", -3 }, { "distort", 8 },
                      { "distortMix", 8 }, { "reverb", 70 }, { "reverbMix", 28 }, { "distortTone", 25 },
                      { "reverbDiffusion", 64 } }),
        makePreset ("35. Wide Hall Stutter",
                    { { "rate", 2 }, { "gate", 88 }, { "smooth", 16 }, { "width", 164 }, { "mix", 63 },
                      { "output", -3 }, { "flanger", 52 }, { "flangerMix", 20 }, { "reverb", 60 },
                      { "reverbMix", 24 } }),
        makePreset ("36. Short Room Cuts",
                    { { "rate", 4 }, { "gate", 50 }, { "smooth", 4 }, { "width", 116 }, { "mix", 74 },
                      { "tremolo", 9 }, { "tremoloMix", 12 }, { "reverb", 25 }, { "reverbMix", 16 } }),
        makePreset ("37. Slap Repeat",
                    { { "gate", 72 }, { "smooth", 7.5f }, { "width", 128 }, { "mix", 68 }, { "output", -2.5f },
                      { "flanger", 36 }, { "flangerMix", 10 }, { "delay", 95 }, { "delayMix", 26 } }),
        makePreset ("38. Dub Pulse",
                    { { "extendLoop", 1 }, { "rate", 2 }, { "refresh", 0 }, { "gate", 81 }, { "smooth", 13 },
                      { "filter", -18 }, { "width", 108 }, { "output", -3 }, { "tremolo", 6 }, { "tremoloMix", 14 },
                      { "delay", 480 }, { "delayMix", 22 } }),
        makePreset ("39. Modulated Echo",
                    { { "rate", 2 }, { "mode", 1 }, { "gate", 84 }, { "smooth", 12 }, { "width", 145 }, { "mix", 61 },
                      { "output", -3 }, { "vibrato", 3.4f }, { "vibratoMix", 20 }, { "flanger", 58 },
                      { "flangerMix", 22 }, { "delay", 310 }, { "delayMix", 20 } },
                    { { FollowEffect::vibrato, 25, 65, 1, 1 } }),
        makePreset ("40. Flanged Echo",
                    { { "extendLoop", 1 }, { "gate", 68 }, { "smooth", 8 }, { "width", 134 }, { "mix", 66 },
                      { "output", -3 }, { "flanger", 55 }, { "flangerMix", 30 }, { "delay", 190 },
                      { "delayMix", 18 } }),
        makePreset ("41. Phaser Echo",
                    { { "extendLoop", 1 }, { "rate", 2 }, { "refresh", 0 }, { "mode", 2 }, { "gate", 77 },
                      { "smooth", 11 }, { "width", 130 }, { "mix", 64 }, { "output", -3 }, { "phaser", 62 },
                      { "phaserMix", 32 }, { "delay", 330 }, { "delayMix", 16 } }),
        makePreset ("42. Reverse Hall",
                    { { "reverse", 1 }, { "extendLoop", 1 }, { "rate", 1 }, { "refresh", 0 }, { "gate", 98 },
                      { "smooth", 22 }, { "filter", -12 }, { "width", 150 }, { "mix", 74 }, { "output", -3 },
                      { "flanger", 42 }, { "flangerMix", 12 }, { "reverb", 72 }, { "reverbMix", 30 } }),
        makePreset ("43. Reverse Flanger",
                    { { "reverse", 1 }, { "rate", 2 }, { "gate", 90 }, { "smooth", 16 }, { "width", 158 },
                      { "mix", 70 }, { "vibrato", 2.2f }, { "vibratoMix", 12 }, { "flanger", 72 },
                      { "flangerMix", 38 } }),
        makePreset ("44. Frozen Vibrato",
                    { { "freeze", 1 }, { "refresh", 0 }, { "gate", 95 }, { "smooth", 18 }, { "width", 126 },
                      { "mix", 72 }, { "vibratoMix", 44 }, { "flanger", 48 }, { "flangerMix", 16 } }),
        makePreset ("45. Frozen Reverb",
                    { { "freeze", 1 }, { "rate", 2 }, { "refresh", 0 }, { "smooth", 25 }, { "filter", -20 },
                      { "width", 155 }, { "mix", 68 }, { "output", -3.5f }, { "tremolo", 1.8f }, { "tremoloMix", 10 },
                      { "reverb", 78 }, { "reverbMix", 32 } }),
        makePreset ("46. Phaser Delay",
                    { { "extendLoop", 1 }, { "gate", 78 }, { "smooth", 14 }, { "width", 122 }, { "mix", 82 },
                      { "output", -3 }, { "phaser", 38 }, { "phaserMix", 10 }, { "delay", 260 },
                      { "delayMix", 24 } }),
        makePreset ("47. Wide Space",
                    { { "extendLoop", 1 }, { "rate", 2 }, { "refresh", 0 }, { "gate", 92 }, { "smooth", 20 },
                      { "width", 160 }, { "mix", 80 }, { "output", -3.5f }, { "flanger", 55 }, { "flangerMix", 18 },
                      { "reverb", 68 }, { "reverbMix", 28 } }),
        makePreset ("48. Digital Dust 1/64",
                    { { "rate", 5 }, { "refresh", 2 }, { "gate", 38 }, { "smooth", 2.5f }, { "filter", 18 },
                      { "width", 118 }, { "mix", 66 }, { "output", -3.5f }, { "distort", 28 }, { "distortMix", 16 },
                      { "loFi", 70 }, { "loFiMix", 46 }, { "phaser", 32 }, { "phaserMix", 8 },
                      { "distortTone", 58 } },
                    { { FollowEffect::loFi, 42, 78, 1, 1 } }),
        makePreset ("49. Phase Spark 1/64",
                    { { "rate", 5 }, { "refresh", 3 }, { "mode", 1 }, { "gate", 43 }, { "smooth", 3.2f },
                      { "filter", 24 }, { "width", 148 }, { "mix", 69 }, { "output", -3 }, { "distort", 12 },
                      { "distortMix", 10 }, { "flanger", 46 }, { "flangerMix", 16 }, { "phaser", 72 },
                      { "phaserMix", 38 }, { "distortTone", 54 } }),
        makePreset ("50. Endless Transition",
                    { { "extendLoop", 1 }, { "rate", 1 }, { "refresh", 0 }, { "mode", 2 }, { "smooth", 30 },
                      { "filter", -26 }, { "width", 168 }, { "mix", 74 }, { "output", -4 }, { "fade", 58 },
                      { "fadeMix", 24 }, { "flanger", 60 }, { "flangerMix", 20 }, { "delay", 520 },
                      { "delayMix", 18 }, { "reverb", 75 }, { "reverbMix", 30 } },
                    { { FollowEffect::filter, -40, 15, 1, 1 }, { FollowEffect::reverb, 20, 36, 1, 1 } }),
        makePreset ("Clean",
                    { { "mix", 50 }, { "output", -1 } }),
        makePreset ("51. Auto Neon Roll",
                    { { "extendLoop", 1 }, { "autoStutterEnabled", 1 }, { "autoStutterFrom", 3 },
                      { "autoStutterTo", 5 }, { "rate", 4 }, { "refresh", 3 }, { "gate", 47 }, { "smooth", 3.8f },
                      { "filter", 32 }, { "width", 142 }, { "mix", 73 }, { "sliceFadeIn", 1.5f },
                      { "sliceFadeOut", 2.5f }, { "distort", 10 }, { "distortMix", 8 }, { "phaser", 54 },
                      { "phaserMix", 18 }, { "distortTone", 58 } }),
        makePreset ("52. Triplet Kick Gate",
                    { { "mode", 1 }, { "gate", 38 }, { "gateMix", 92 }, { "smooth", 2.8f }, { "filter", -8 },
                      { "mix", 79 }, { "output", -2.5f }, { "distort", 14 }, { "distortMix", 14 },
                      { "distortTone", 32 } }),
        makePreset ("53. Dotted Snare Relay",
                    { { "rate", 2 }, { "mode", 2 }, { "gate", 59 }, { "smooth", 6.8f }, { "filter", 14 },
                      { "width", 124 }, { "mix", 71 }, { "delay", 145 }, { "delayMix", 17 }, { "reverb", 24 },
                      { "reverbMix", 8 } }),
        makePreset ("54. Micro Percussion",
                    { { "rate", 5 }, { "refresh", 4 }, { "gate", 29 }, { "smooth", 1.6f }, { "filter", 41 },
                      { "width", 132 }, { "mix", 76 }, { "sliceFadeIn", 0.8f }, { "sliceFadeOut", 1.2f },
                      { "loFi", 26 }, { "loFiMix", 14 } }),
        makePreset ("55. Syncopated Slice",
                    { { "refresh", 2 }, { "mode", 2 }, { "gate", 64 }, { "smooth", 5.2f }, { "filter", 6 },
                      { "width", 118 }, { "mix", 75 }, { "tremolo", 5.5f }, { "tremoloMix", 19 } }),
        makePreset ("56. Tight Stereo Roll",
                    { { "rate", 4 }, { "refresh", 2 }, { "gate", 52 }, { "smooth", 3.2f }, { "width", 176 },
                      { "widthMix", 88 }, { "mix", 72 }, { "output", -2.8f }, { "flanger", 31 },
                      { "flangerMix", 11 } }),
        makePreset ("57. Auto Broken Beat",
                    { { "extendLoop", 1 }, { "autoStutterEnabled", 1 }, { "autoStutterTriplet", 1 },
                      { "autoStutterGridSync", 0 }, { "rate", 2 }, { "refresh", 0 }, { "mode", 1 }, { "gate", 45 },
                      { "smooth", 4.8f }, { "filter", -11 }, { "mix", 81 }, { "output", -2.2f }, { "distort", 17 },
                      { "distortMix", 12 }, { "delay", 205 }, { "delayMix", 12 }, { "distortTone", 36 } },
                    { { FollowEffect::gate, 62, 38, 1, 0 } }),
        makePreset ("58. Half-Time Chopper",
                    { { "extendLoop", 1 }, { "rate", 1 }, { "refresh", 0 }, { "gate", 61 }, { "smooth", 12.5f },
                      { "filter", -18 }, { "width", 108 }, { "mix", 77 }, { "sliceFadeIn", 7 }, { "sliceFadeOut", 9 },
                      { "distort", 12 }, { "distortMix", 18 }, { "distortTone", 28 } }),
        makePreset ("59. Free 90 ms",
                    { { "refresh", 2 }, { "mode", 3 }, { "freeTime", 90 }, { "gate", 57 }, { "smooth", 4.2f },
                      { "filter", 18 }, { "width", 128 }, { "mix", 74 }, { "loFi", 36 }, { "loFiMix", 11 } }),
        makePreset ("60. Free 175 ms",
                    { { "mode", 3 }, { "freeTime", 175 }, { "gate", 76 }, { "smooth", 8.5f }, { "filter", -9 },
                      { "width", 136 }, { "mix", 68 }, { "delay", 350 }, { "delayMix", 14 } }),
        makePreset ("61. Airy Vocal Repeat",
                    { { "rate", 2 }, { "refresh", 0 }, { "gate", 86 }, { "smooth", 17 }, { "filter", 8 },
                      { "width", 146 }, { "mix", 61 }, { "sliceFadeIn", 12 }, { "sliceFadeOut", 15 },
                      { "reverb", 42 }, { "reverbMix", 18 } }),
        makePreset ("62. Formant Telephone",
                    { { "gate", 71 }, { "smooth", 7.5f }, { "filter", 22 }, { "filterMix", 82 }, { "width", 74 },
                      { "mix", 70 }, { "output", -2.4f }, { "phone", 78 }, { "phoneMix", 58 }, { "distort", 14 },
                      { "distortMix", 11 }, { "distortTone", 44 } },
                    { { FollowEffect::phone, 55, 82, 1, 1 } }),
        makePreset ("63. Reverse Vocal Bloom",
                    { { "reverse", 1 }, { "rate", 1 }, { "refresh", 0 }, { "gate", 97 }, { "smooth", 24 },
                      { "filter", -7 }, { "width", 158 }, { "mix", 72 }, { "output", -3.2f }, { "sliceFadeIn", 18 },
                      { "sliceFadeOut", 22 }, { "reverb", 66 }, { "reverbMix", 27 } }),
        makePreset ("64. Triplet Vocal Delay",
                    { { "extendLoop", 1 }, { "rate", 2 }, { "mode", 1 }, { "gate", 79 }, { "smooth", 13 },
                      { "filter", -5 }, { "width", 132 }, { "mix", 69 }, { "output", -2.5f }, { "delay", 285 },
                      { "delayMix", 22 }, { "reverb", 28 }, { "reverbMix", 9 } },
                    { { FollowEffect::delay, 10, 28, 1, 0 } }),
        makePreset ("65. Dotted Phrase Echo",
                    { { "extendLoop", 1 }, { "rate", 1 }, { "refresh", 0 }, { "mode", 2 }, { "gate", 91 },
                      { "smooth", 19 }, { "filter", -16 }, { "width", 140 }, { "mix", 64 }, { "output", -3 },
                      { "delay", 465 }, { "delayMix", 24 } }),
        makePreset ("66. Whisper Freeze",
                    { { "freeze", 1 }, { "refresh", 0 }, { "gate", 88 }, { "smooth", 21 }, { "filter", 26 },
                      { "width", 154 }, { "mix", 57 }, { "output", -3.5f }, { "vibrato", 2.6f }, { "vibratoMix", 16 },
                      { "reverb", 58 }, { "reverbMix", 21 } }),
        makePreset ("67. Wide Vocal Drift",
                    { { "rate", 2 }, { "refresh", 0 }, { "gate", 93 }, { "smooth", 18.5f }, { "width", 184 },
                      { "widthMix", 94 }, { "mix", 59 }, { "output", -3 }, { "vibrato", 1.8f }, { "vibratoMix", 21 },
                      { "flanger", 28 }, { "flangerMix", 10 } },
                    { { FollowEffect::vibrato, 14, 40, 1, 1 } }),
        makePreset ("68. Radio Phrase Cut",
                    { { "refresh", 0 }, { "gate", 62 }, { "smooth", 6 }, { "filter", 34 }, { "filterMix", 90 },
                      { "width", 58 }, { "mix", 76 }, { "output", -2.8f }, { "phone", 88 }, { "phoneMix", 70 },
                      { "loFi", 52 }, { "loFiMix", 18 } }),
        makePreset ("69. Reverse Delay Voice",
                    { { "reverse", 1 }, { "extendLoop", 1 }, { "rate", 2 }, { "refresh", 0 }, { "gate", 89 },
                      { "smooth", 16.5f }, { "filter", -21 }, { "width", 116 }, { "mix", 71 }, { "output", -3 },
                      { "distort", 10 }, { "distortMix", 12 }, { "vibrato", 1.4f }, { "vibratoMix", 12 },
                      { "delay", 390 }, { "delayMix", 15 }, { "distortTone", 30 }, { "vibratoDepth", 12 } },
                    { { FollowEffect::vibrato, 6, 18, 1, 1 } }),
        makePreset ("70. Free Vocal Scatter",
                    { { "refresh", 2 }, { "mode", 3 }, { "freeTime", 235 }, { "gate", 49 }, { "smooth", 5.6f },
                      { "filter", 12 }, { "width", 151 }, { "mix", 73 }, { "sliceFadeIn", 3 },
                      { "sliceFadeOut", 4.5f }, { "phaser", 43 }, { "phaserMix", 12 }, { "delay", 118 },
                      { "delayMix", 15 } }),
        makePreset ("71. Lo-Fi Pulse",
                    { { "rate", 2 }, { "gate", 83 }, { "smooth", 11.5f }, { "filter", -24 }, { "width", 88 },
                      { "mix", 63 }, { "output", -2.6f }, { "distort", 8 }, { "distortMix", 10 }, { "loFi", 44 },
                      { "loFiMix", 28 }, { "vibrato", 1.9f }, { "vibratoMix", 18 }, { "distortTone", 28 },
                      { "vibratoDepth", 20 } },
                    { { FollowEffect::loFi, 30, 60, 0, 1 } }),
        makePreset ("72. Vinyl Micro Loop",
                    { { "rate", 5 }, { "refresh", 3 }, { "gate", 36 }, { "smooth", 2.2f }, { "filter", -13 },
                      { "width", 92 }, { "mix", 69 }, { "output", -3.1f }, { "loFi", 74 }, { "loFiMix", 46 },
                      { "vibrato", 2.3f }, { "vibratoMix", 8 }, { "vibratoDepth", 14 } }),
        makePreset ("73. Warm Roll",
                    { { "rate", 4 }, { "gate", 66 }, { "smooth", 5.8f }, { "filter", -10 }, { "width", 112 },
                      { "mix", 75 }, { "output", -3.4f }, { "distort", 18 }, { "distortMix", 26 },
                      { "distortTone", 32 } }),
        makePreset ("74. Dark Distorted Gate",
                    { { "refresh", 2 }, { "gate", 42 }, { "gateMix", 95 }, { "smooth", 3.5f }, { "filter", -42 },
                      { "filterMix", 86 }, { "mix", 78 }, { "output", -4.5f }, { "distort", 48 },
                      { "distortMix", 34 }, { "distortTone", 22 } },
                    { { FollowEffect::distort, 20, 48, 1, 0 } }),
        makePreset ("75. Auto Digital Triplets",
                    { { "extendLoop", 1 }, { "autoStutterEnabled", 1 }, { "autoStutterFrom", 2 },
                      { "autoStutterTo", 5 }, { "autoStutterTriplet", 1 }, { "rate", 4 }, { "refresh", 2 },
                      { "mode", 1 }, { "gate", 51 }, { "smooth", 3 }, { "filter", 20 }, { "width", 122 },
                      { "mix", 74 }, { "output", -3.8f }, { "distort", 22 }, { "distortMix", 14 }, { "loFi", 58 },
                      { "loFiMix", 36 }, { "distortTone", 60 } }),
        makePreset ("76. Lo-Fi Reverse",
                    { { "reverse", 1 }, { "rate", 2 }, { "gate", 82 }, { "smooth", 12.8f }, { "filter", -28 },
                      { "width", 84 }, { "mix", 70 }, { "output", -3.2f }, { "loFi", 69 }, { "loFiMix", 43 },
                      { "reverb", 36 }, { "reverbMix", 11 } }),
        makePreset ("77. Vibrato Chop",
                    { { "mode", 2 }, { "gate", 68 }, { "smooth", 7.2f }, { "filter", -17 }, { "width", 104 },
                      { "mix", 72 }, { "distort", 9 }, { "distortMix", 10 }, { "vibrato", 3.1f },
                      { "vibratoMix", 30 }, { "distortTone", 32 }, { "vibratoDepth", 30 } },
                    { { FollowEffect::vibrato, 10, 35, 0, 1 } }),
        makePreset ("78. Broken Speaker",
                    { { "rate", 4 }, { "refresh", 0 }, { "gate", 55 }, { "smooth", 4.1f }, { "filter", 37 },
                      { "width", 62 }, { "mix", 77 }, { "output", -4.8f }, { "phone", 72 }, { "phoneMix", 38 },
                      { "distort", 62 }, { "distortMix", 30 }, { "distortTone", 62 } }),
        makePreset ("79. Half-Time Delay",
                    { { "extendLoop", 1 }, { "rate", 1 }, { "refresh", 0 }, { "gate", 73 }, { "smooth", 14.5f },
                      { "filter", -31 }, { "width", 98 }, { "mix", 67 }, { "output", -4 }, { "distort", 16 },
                      { "distortMix", 12 }, { "loFi", 51 }, { "loFiMix", 27 }, { "delay", 540 }, { "delayMix", 12 },
                      { "distortTone", 35 } }),
        makePreset ("80. Analog Dust",
                    { { "rate", 2 }, { "refresh", 0 }, { "gate", 87 }, { "smooth", 15 }, { "filter", -19 },
                      { "width", 106 }, { "mix", 56 }, { "output", -2.7f }, { "distort", 12 }, { "distortMix", 19 },
                      { "loFi", 31 }, { "loFiMix", 16 }, { "vibrato", 1.2f }, { "vibratoMix", 10 },
                      { "distortTone", 25 }, { "vibratoDepth", 10 } }),
        makePreset ("81. Stereo Tremolo Slice",
                    { { "gate", 75 }, { "smooth", 8 }, { "width", 171 }, { "widthMix", 91 }, { "mix", 69 },
                      { "output", -2.8f }, { "tremolo", 8.3f }, { "tremoloMix", 47 } },
                    { { FollowEffect::tremolo, 30, 75, 0, 1 } }),
        makePreset ("82. Wide Vibrato Loop",
                    { { "rate", 2 }, { "refresh", 0 }, { "gate", 92 }, { "smooth", 17.5f }, { "width", 188 },
                      { "mix", 62 }, { "output", -3.2f }, { "sliceFadeIn", 10 }, { "sliceFadeOut", 14 },
                      { "vibrato", 4.7f }, { "vibratoMix", 39 } }),
        makePreset ("83. Flanger Carousel",
                    { { "rate", 1 }, { "refresh", 0 }, { "gate", 96 }, { "smooth", 23 }, { "filter", -6 },
                      { "width", 166 }, { "mix", 58 }, { "output", -3.5f }, { "flanger", 83 }, { "flangerMix", 54 },
                      { "reverb", 33 }, { "reverbMix", 10 } },
                    { { FollowEffect::flanger, 20, 55, 1, 1 } }),
        makePreset ("84. Phaser Steps",
                    { { "rate", 4 }, { "refresh", 2 }, { "gate", 58 }, { "smooth", 4.6f }, { "filter", 16 },
                      { "width", 137 }, { "mix", 73 }, { "tremolo", 3.8f }, { "tremoloMix", 10 }, { "phaser", 79 },
                      { "phaserMix", 46 } },
                    { { FollowEffect::phaser, 15, 48, 0, 1 } }),
        makePreset ("85. Auto Modulated Triplet",
                    { { "extendLoop", 1 }, { "autoStutterEnabled", 1 }, { "autoStutterFrom", 2 },
                      { "autoStutterTo", 4 }, { "autoStutterTriplet", 1 }, { "mode", 1 }, { "gate", 69 },
                      { "smooth", 7.7f }, { "width", 149 }, { "mix", 71 }, { "output", -3 }, { "vibrato", 5.8f },
                      { "vibratoMix", 24 }, { "phaser", 57 }, { "phaserMix", 22 } },
                    { { FollowEffect::phaser, 12, 30, 1, 1 } }),
        makePreset ("86. Dotted Stereo Sweep",
                    { { "rate", 2 }, { "refresh", 0 }, { "mode", 2 }, { "gate", 85 }, { "smooth", 14 },
                      { "filter", 11 }, { "width", 179 }, { "output", -3 }, { "flanger", 67 }, { "flangerMix", 29 },
                      { "phaser", 49 }, { "phaserMix", 17 } }),
        makePreset ("87. Micro Mod Dust",
                    { { "rate", 5 }, { "refresh", 4 }, { "mode", 1 }, { "gate", 33 }, { "smooth", 1.9f },
                      { "filter", 29 }, { "width", 144 }, { "mix", 72 }, { "output", -3.5f }, { "loFi", 31 },
                      { "loFiMix", 15 }, { "vibrato", 7.2f }, { "vibratoMix", 18 }, { "flanger", 39 },
                      { "flangerMix", 21 } },
                    { { FollowEffect::loFi, 18, 48, 1, 0 } }),
        makePreset ("88. Pulsing Width",
                    { { "rate", 2 }, { "gate", 90 }, { "smooth", 12.2f }, { "width", 198 }, { "mix", 60 },
                      { "output", -3.6f }, { "tremolo", 2.7f }, { "tremoloMix", 35 }, { "flanger", 45 },
                      { "flangerMix", 15 } },
                    { { FollowEffect::tremolo, 35, 80, 1, 1 } }),
        makePreset ("89. Frozen Mod Cloud",
                    { { "freeze", 1 }, { "rate", 1 }, { "refresh", 0 }, { "gate", 99 }, { "smooth", 28 },
                      { "filter", -14 }, { "width", 181 }, { "mix", 66 }, { "output", -4 }, { "vibrato", 1.3f },
                      { "vibratoMix", 26 }, { "phaser", 64 }, { "phaserMix", 25 }, { "reverb", 71 },
                      { "reverbMix", 29 } },
                    { { FollowEffect::phaser, 16, 32, 0, 1 } }),
        makePreset ("90. Reverse Phase Arc",
                    { { "reverse", 1 }, { "rate", 2 }, { "refresh", 0 }, { "mode", 2 }, { "gate", 94 },
                      { "smooth", 20 }, { "filter", 5 }, { "width", 162 }, { "mix", 73 }, { "output", -3.5f },
                      { "phaser", 76 }, { "phaserMix", 40 }, { "delay", 430 }, { "delayMix", 14 } },
                    { { FollowEffect::phaser, 20, 44, 1, 1 } }),
        makePreset ("91. Ambient Freeze",
                    { { "freeze", 1 }, { "rate", 2 }, { "refresh", 0 }, { "smooth", 31 }, { "filter", -27 },
                      { "width", 172 }, { "mix", 64 }, { "output", -4.2f }, { "distort", 8 }, { "distortMix", 10 },
                      { "vibrato", 0.8f }, { "vibratoMix", 12 }, { "reverb", 82 }, { "reverbMix", 34 },
                      { "distortTone", 24 }, { "vibratoDepth", 10 }, { "reverbPreDelay", 14 },
                      { "reverbDiffusion", 68 } },
                    { { FollowEffect::vibrato, 5, 14, 0, 1 } }),
        makePreset ("92. Cathedral Repeat",
                    { { "extendLoop", 1 }, { "rate", 1 }, { "refresh", 0 }, { "gate", 98 }, { "smooth", 27 },
                      { "filter", -23 }, { "width", 192 }, { "mix", 59 }, { "output", -4.5f }, { "sliceFadeIn", 22 },
                      { "sliceFadeOut", 28 }, { "delay", 610 }, { "delayMix", 16 }, { "reverb", 91 },
                      { "reverbMix", 41 } },
                    { { FollowEffect::reverb, 28, 44, 1, 1 } }),
        makePreset ("93. Dub Space Triplets",
                    { { "extendLoop", 1 }, { "rate", 2 }, { "refresh", 0 }, { "mode", 1 }, { "gate", 80 },
                      { "smooth", 13.5f }, { "filter", -20 }, { "width", 135 }, { "mix", 68 }, { "output", -3.8f },
                      { "delay", 720 }, { "delayMix", 28 }, { "reverb", 52 }, { "reverbMix", 17 } },
                    { { FollowEffect::delay, 16, 34, 1, 1 } }),
        makePreset ("94. Endless Dotted Hall",
                    { { "extendLoop", 1 }, { "rate", 1 }, { "refresh", 0 }, { "mode", 2 }, { "smooth", 35 },
                      { "filter", -33 }, { "width", 186 }, { "mix", 63 }, { "output", -4.8f }, { "delay", 840 },
                      { "delayMix", 21 }, { "reverb", 88 }, { "reverbMix", 39 } },
                    { { FollowEffect::filter, -50, -15, 1, 1 } }),
        makePreset ("95. Reverse Delay Bloom",
                    { { "reverse", 1 }, { "extendLoop", 1 }, { "rate", 1 }, { "refresh", 0 }, { "gate", 96 },
                      { "smooth", 29 }, { "filter", -12 }, { "width", 174 }, { "mix", 75 }, { "output", -4 },
                      { "sliceFadeIn", 25 }, { "sliceFadeOut", 30 }, { "delay", 575 }, { "delayMix", 26 },
                      { "reverb", 74 }, { "reverbMix", 30 } },
                    { { FollowEffect::delay, 16, 30, 1, 1 } }),
        makePreset ("96. Glitch Reverb Tail",
                    { { "extendLoop", 1 }, { "rate", 5 }, { "refresh", 2 }, { "gate", 40 }, { "smooth", 2.6f },
                      { "filter", 25 }, { "width", 156 }, { "mix", 74 }, { "output", -4 }, { "distort", 20 },
                      { "distortMix", 11 }, { "delay", 168 }, { "delayMix", 13 }, { "reverb", 63 },
                      { "reverbMix", 25 }, { "distortTone", 52 } },
                    { { FollowEffect::gate, 75, 40, 1, 0 } }),
        makePreset ("97. Slow Motion Wash",
                    { { "extendLoop", 1 }, { "rate", 0 }, { "refresh", 0 }, { "smooth", 42 }, { "filter", -38 },
                      { "filterMix", 93 }, { "width", 168 }, { "mix", 55 }, { "output", -4.2f }, { "fade", 82 },
                      { "fadeMix", 43 }, { "reverb", 79 }, { "reverbMix", 32 } },
                    { { FollowEffect::filter, -55, -25, 1, 0 } }),
        makePreset ("98. Crystal Micro Space",
                    { { "rate", 5 }, { "refresh", 3 }, { "gate", 44 }, { "smooth", 3.4f }, { "filter", 48 },
                      { "width", 196 }, { "mix", 67 }, { "output", -3.7f }, { "phaser", 52 }, { "phaserMix", 18 },
                      { "delay", 96 }, { "delayMix", 16 }, { "reverb", 47 }, { "reverbMix", 14 } }),
        makePreset ("99. Auto Cinematic Stutter",
                    { { "extendLoop", 1 }, { "autoStutterEnabled", 1 }, { "autoStutterTo", 4 },
                      { "autoStutterTriplet", 1 }, { "autoStutterGridSync", 0 }, { "rate", 2 }, { "refresh", 0 },
                      { "mode", 1 }, { "gate", 84 }, { "smooth", 22 }, { "filter", -18 }, { "width", 177 },
                      { "mix", 76 }, { "output", -4.3f }, { "sliceFadeIn", 14 }, { "sliceFadeOut", 18 },
                      { "distort", 10 }, { "distortMix", 10 }, { "flanger", 56 }, { "flangerMix", 19 },
                      { "delay", 510 }, { "delayMix", 20 }, { "reverb", 69 }, { "reverbMix", 31 },
                      { "distortTone", 30 }, { "reverbDiffusion", 64 } },
                    { { FollowEffect::filter, -35, 5, 1, 1 }, { FollowEffect::reverb, 20, 38, 1, 1 } }),
        makePreset ("100. Final Horizon",
                    { { "reverse", 1 }, { "extendLoop", 1 }, { "rate", 1 }, { "refresh", 0 }, { "mode", 2 },
                      { "gate", 99 }, { "smooth", 38 }, { "filter", -29 }, { "width", 190 }, { "mix", 78 },
                      { "output", -5 }, { "sliceFadeIn", 30 }, { "sliceFadeOut", 36 }, { "fade", 71 },
                      { "fadeMix", 29 }, { "distort", 9 }, { "distortMix", 9 }, { "flanger", 62 },
                      { "flangerMix", 22 }, { "delay", 760 }, { "delayMix", 24 }, { "reverb", 93 },
                      { "reverbMix", 42 }, { "distortTone", 24 }, { "reverbDiffusion", 72 } },
                    { { FollowEffect::filter, -45, -18, 1, 1 }, { FollowEffect::reverb, 26, 44, 1, 1 } }),
        } };
    }

    const FactoryPresetTable& factoryPresets()
    {
        // Built by the first call and kept until the program ends. References into the table
        // therefore stay valid, and C++ guards the building of such a static against several
        // threads at once.
        static const FactoryPresetTable table = buildFactoryPresets();
        return table;
    }

    bool isFactoryIndex (int index) noexcept { return index >= 0 && index < factoryPresetCount; }

    // The filter that every reader of favourites goes through: an index outside the table and
    // Clean are both turned away, so a stored list naming them has no effect.
    bool canBeFavourite (int index) noexcept { return isFactoryIndex (index) && index != cleanPresetIndex; }

    //==========================================================================
    // Text helpers.

    bool isDecimalDigits (const juce::String& text)
    {
        // Without this the loop would accept empty text, and a bare "F" would pass as a factory
        // key.
        if (text.isEmpty())
            return false;

        for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
            if (*p < '0' || *p > '9')
                return false;

        return true;
    }

    // Digits only (checked by the caller); saturates instead of overflowing,
    // which keeps absurdly long numbers out of the valid index range.
    int decimalValue (const juce::String& digits)
    {
        int64_t value = 0;

        // The cap is applied after each digit, so the product is at most ten times the largest int
        // plus 9, which fits easily in 64 bits. "99999999999" gives 2147483647, which is no
        // factory index.
        for (auto p = digits.getCharPointer(); ! p.isEmpty(); ++p)
            value = std::min<int64_t> (value * 10 + (*p - '0'), std::numeric_limits<int>::max());

        return static_cast<int> (value);
    }

    // Reads a leading decimal integer the way atoll does (leading blanks and
    // a sign accepted, stops at the first non-digit, 0 without digits), but
    // saturates instead of overflowing.
    juce::int64 leadingInteger (const juce::String& text)
    {
        auto p = text.getCharPointer();

        // Blank, tab, line feed, vertical tab, form feed and carriage return; the last five have
        // consecutive codes.
        while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
            ++p;

        const bool negative = *p == '-';
        // One sign at most: in "+-5" the minus is no digit, so the result is 0.
        if (*p == '-' || *p == '+')
            ++p;

        constexpr auto limit = std::numeric_limits<juce::int64>::max();
        juce::int64 magnitude = 0;
        bool saturated = false;

        for (; *p >= '0' && *p <= '9'; ++p)
        {
            const int digit = static_cast<int> (*p - '0');

            // Tests before multiplying, since the product itself could overflow. The largest value
            // ends in 5807: with 922337203685477580 read so far, a 7 still fits and gives exactly
            // the limit, while an 8 saturates.
            if (magnitude > (limit - digit) / 10)
                saturated = true;
            else
                magnitude = magnitude * 10 + digit;
        }

        // The flag decides, not the magnitude, which may still have changed with later digits. The
        // most negative number is one further from zero than the limit and comes out right through
        // this path.
        if (saturated)
            return negative ? std::numeric_limits<juce::int64>::min() : limit;

        return negative ? -magnitude : magnitude;
    }

    // A bare "U" has no id behind it and is not a key. Whether a preset with this id exists is not
    // checked here.
    bool isUserPresetKey (const juce::String& key) { return key.startsWithChar ('U') && key.length() > 1; }

    // Factory keys of 0..100 but Clean, and user keys with an id.
    bool isListableFavouriteKey (const juce::String& key)
    {
        if (PresetManager::isFactoryPresetKey (key))
            return canBeFavourite (PresetManager::factoryIndexFromKey (key));

        return isUserPresetKey (key);
    }

    // Keys in their order, each once. Looked up by hash: an order may hold
    // tens of thousands of them, and a search of the list for each made
    // every change of favourites take seconds.
    class UniqueKeys
    {
    public:
        void append (const juce::String& key)
        {
            // insert tells whether the key was new, so one lookup both tests and records it. A
            // repeated key keeps the place of its first appearance.
            if (seen.insert (key).second)
                list.push_back (key);
        }

        // Moves the list out while the set of seen keys stays filled, so this is the last call on
        // an object: a key appended afterwards could be dropped as already seen.
        std::vector<juce::String> take() { return std::move (list); }

    private:
        struct Hash
        {
            size_t operator() (const juce::String& key) const noexcept { return key.hash(); }
        };

        std::vector<juce::String> list;
        std::unordered_set<juce::String, Hash> seen;
    };

    juce::StringArray tokens (const juce::String& text, const char* separator)
    {
        juce::StringArray result;
        result.addTokens (text, separator, "");
        // Blanks around a token go, so "3, 7" gives "3" and "7". Two separators in a row can give
        // an empty token, which the callers' checks turn away.
        result.trim();
        return result;
    }

    //==========================================================================
    // User preset files.

    bool isAcceptableUserPresetId (const juce::String& id)
    {
        // The id becomes a file name. Allowing only hex digits and hyphens leaves no dot, slash or
        // backslash, so id + ".xml" names a file directly in the preset folder.
        return id.isNotEmpty() && id.containsOnly ("0123456789abcdefABCDEF-");
    }

    bool isEmptyFile (const juce::File& file) { return file.getFullPathName().isEmpty(); }

    // Byte-wise equality: the listing compares every path and the favourites'
    // text on each refresh, and most of them are the very same string.
    bool sameText (const juce::String& a, const juce::String& b) noexcept
    {
        const auto* x = a.toRawUTF8();
        const auto* y = b.toRawUTF8();
        // Copies of a JUCE string share their text, so equal pointers settle the usual case at
        // once; only different buffers are compared byte by byte.
        return x == y || std::strcmp (x, y) == 0;
    }

    // File times may be whole seconds. Where a file system keeps finer ones,
    // they still move only with the kernel's clock tick (at most 10 ms).
    constexpr juce::int64 wholeSecondTimesMs = 1000;
    constexpr juce::int64 fineTimesMs = 10;

    // Whether something dated changedMs by the file system was looked at
    // lookedAtMs, late enough that a later change must carry a later date:
    // more than the times' resolution, and a margin for a file-system clock
    // that lags the system's.
    bool changedWellBefore (juce::int64 changedMs, juce::int64 lookedAtMs,
                            juce::int64 resolutionMs = wholeSecondTimesMs) noexcept
    {
        constexpr juce::int64 clockMarginMs = 100;
        // With whole-second times, something changed at 5000 ms counts as settled when looked at
        // from 6100 ms on; with fine times, from 5110 ms on. Looked at any earlier, a second
        // change could still receive the same date and go unnoticed.
        return changedMs + resolutionMs + clockMarginMs <= lookedAtMs;
    }

    // A folder whose times have a part below the second is on a file system
    // that keeps fine times (that both are whole seconds on such a system
    // happens once in a billion, and only costs another listing).
    bool changedWellBefore (const PresetFolderAccess::FolderState& folder, juce::int64 lookedAtNs) noexcept
    {
        constexpr juce::int64 nsPerSecond = 1000000000, nsPerMs = 1000000;
        // A time of 12.345 s leaves a remainder and marks the folder as fine; 12 s exactly in both
        // times does not, and the longer wait applies.
        const bool fine = folder.modifiedNs % nsPerSecond != 0 || folder.changedNs % nsPerSecond != 0;
        // The later of the two times counts: the modification time can be set back, and then only
        // the change time tells when the folder was last altered.
        return changedWellBefore (std::max (folder.modifiedNs, folder.changedNs) / nsPerMs, lookedAtNs / nsPerMs,
                                  fine ? fineTimesMs : wholeSecondTimesMs);
    }

    // The state that a user preset holds must look like a state saved after
    // the load-time migrations: no retired parameters, and never both
    // Auto Stutter timings on (Triplet wins).
    void migrateStateForUserPreset (juce::ValueTree& stateCopy)
    {
        // Works in place on the tree it is given, so the caller passes a copy; given the live
        // state, it would change what is playing.
        ParameterManager::removeRetiredEffectState (stateCopy);
        AutoStutterTimingMode::normaliseState (stateCopy, TempoDivisionCalculator::tripletMode);
    }

    // Writes the document beside the target and moves it into place, so a
    // failed save never leaves half a file under a preset's name. An empty
    // target (JUCE would resolve it against the file-system root) fails.
    bool writeThroughTemporaryFile (const juce::XmlElement& xml, const juce::File& target)
    {
        if (isEmptyFile (target))
            return false;

        // The temporary file is made in the target's own folder, so that putting it in place is a
        // rename within one file system, not a copy that could stop halfway.
        juce::TemporaryFile temporary (target);
        bool written = false;

        {
            // The inner block closes the stream before the file is moved; Windows does not rename
            // a file that is still open for writing.
            juce::FileOutputStream output (temporary.getFile());

            if (output.openedOk())
            {
                xml.writeTo (output, {});
                output.flush();
                // Read after the flush, because a full disk may only show once the buffered bytes
                // are really written.
                written = output.getStatus().wasOk();
            }
        }

        // After a failed write the target is not touched, so an earlier file of that name keeps
        // its contents.
        const bool moved = written && temporary.overwriteTargetFileWithTemporary();
        // Needed for the failures, where the temporary file would stay behind in the preset
        // folder; after a successful move there is nothing left to delete.
        temporary.deleteTemporaryFile();
        return moved;
    }
} // namespace

//==============================================================================
PresetManager::PresetManager (juce::AudioProcessorValueTreeState& parameterState, juce::File presetDirectory,
                              PresetFolderAccess& access)
    : state (parameterState), userPresetDirectory (std::move (presetDirectory)), folderAccess (access)
{
}

//==============================================================================
void PresetManager::writeParameter (const char* parameterId, float plainValue)
{
    ParameterManager::writePlainValue (state, parameterId, plainValue);
}

void PresetManager::applyPreset (int index)
{
    // An index outside the table writes no parameter: the sound stays as it is and only the
    // selection is cleared.
    if (! isFactoryIndex (index))
    {
        clearSelectedPreset();
        return;
    }

    const auto& preset = factoryPresets()[(size_t) index];
    // Parameters are written as plain floats: switches as 1 or 0, choices as their index.
    const auto onOff = [] (bool on) { return on ? 1.0f : 0.0f; };
    const auto choice = [] (int32_t value) { return static_cast<float> (value); };

    // Auto Stutter and every Follow target go off first and get their final
    // switch only once all their settings are in, so nothing runs on a
    // half-written preset.
    writeParameter ("autoStutterEnabled", 0.0f);

    for (int target = 0; target < followTargetCount; ++target)
        writeParameter (followParameterIds[target][followEnabled], 0.0f);

    writeParameter ("power", onOff (preset.power));
    writeParameter ("rate", choice (preset.rate));
    writeParameter ("refresh", choice (preset.refresh));
    writeParameter ("extendLoop", onOff (preset.extendLoop));
    writeParameter ("mode", choice (preset.mode));
    writeParameter ("autoStutterFrom", choice (preset.autoStutterFrom));
    writeParameter ("autoStutterTo", choice (preset.autoStutterTo));

    // Both timings off before one goes on: they are never on together.
    writeParameter ("autoStutterTriplet", 0.0f);
    writeParameter ("autoStutterDotted", 0.0f);

    // At most one of the two goes on. If a preset had both set, Triplet would win, as it does in
    // migrateStateForUserPreset.
    if (preset.autoStutterTriplet)
        writeParameter ("autoStutterTriplet", 1.0f);
    else if (preset.autoStutterDotted)
        writeParameter ("autoStutterDotted", 1.0f);

    writeParameter ("autoStutterGridSync", onOff (preset.autoStutterGridSync));
    writeParameter ("autoStutterMovement", choice (preset.autoStutterMovement));

    for (int i = 0; i < coreValueCount; ++i)
        writeParameter (coreValueIds[i], preset.coreValues[(size_t) i]);

    for (int slot = 0; slot < effectSlotCount; ++slot)
    {
        // The preset arrays keep a place for retired slots so that the positions of the others
        // stay put, but nothing is written for them.
        if (isRetiredEffectSlot (slot))
            continue;

        writeParameter (ParameterIDs::effectAmount[slot], preset.effectAmounts[(size_t) slot]);
        writeParameter (ParameterIDs::effectMix[slot], preset.effectMixes[(size_t) slot]);
    }

    for (int i = 0; i < advancedParameterCount; ++i)
        writeParameter (ParameterIDs::advancedDefaults[i].id, preset.advancedValues[(size_t) i]);

    for (int target = 0; target < followTargetCount; ++target)
    {
        // A target that the preset leaves off still gets its source, range and motion, so
        // switching it on later does not bring back the previous preset's settings.
        const auto& block = preset.follow[(size_t) target];
        const auto* const* ids = followParameterIds[target];

        writeParameter (ids[followSource], choice (block.source));
        writeParameter (ids[followFrom], block.from);
        writeParameter (ids[followTo], block.to);
        writeParameter (ids[followMotion], choice (block.motion));
        writeParameter (ids[followEnabled], onOff (block.enabled));
    }

    writeParameter ("freeze", onOff (preset.freeze));
    writeParameter ("reverse", onOff (preset.reverse));
    // The last parameter to be written. By now the rate, the mode, the stutter range and its
    // timing all belong to the new preset.
    writeParameter ("autoStutterEnabled", onOff (preset.autoStutterEnabled));

    // The empty id also clears a selected user preset, so the two kinds are never selected
    // together.
    setSelection (index, {});
}

juce::String PresetManager::getPresetName (int index) const
{
    // An index outside the table gives an empty name instead of reading past the array, so a
    // caller may pass the -1 of getSelectedPreset.
    return isFactoryIndex (index) ? factoryPresets()[(size_t) index].name : juce::String();
}

int PresetManager::getNumPresets() const
{
    return static_cast<int> (factoryPresets().size());
}

//==============================================================================
juce::String PresetManager::factoryPresetKey (int index)
{
    // Made once: the browser's main list asks for every factory key on each refresh.
    static const auto keys = []
    {
        std::array<juce::String, factoryPresetCount> made;

        for (int i = 0; i < factoryPresetCount; ++i)
            made[static_cast<size_t> (i)] = "F" + juce::String (i);

        return made;
    }();

    // An index outside the table still gets a key, but one that names no favourite: 101 gives
    // "F101", which canBeFavourite refuses, and -1 gives "F-1", which is no factory key since a
    // minus is not a digit.
    return isFactoryIndex (index) ? keys[static_cast<size_t> (index)] : "F" + juce::String (index);
}

juce::String PresetManager::userPresetKey (const juce::String& id)
{
    // One allocation and a plain copy ("U" + id makes two and decodes the id
    // twice): the browser's user list makes a key for every row on each refresh.
    const auto* text = id.toRawUTF8();
    const auto bytes = std::strlen (text);
    std::array<char, 64> buffer; // an id is 36 bytes

    // The letter takes one of the 64 bytes, so an id of up to 63 bytes fits the buffer. Anything
    // longer takes the slower way with the same result.
    if (bytes >= buffer.size())
        return "U" + id;

    buffer[0] = 'U';
    std::memcpy (buffer.data() + 1, text, bytes);
    // The end pointer lies one past the last byte and counts the letter in; the buffer has no
    // terminating zero, so the string must be made from both pointers.
    return { juce::CharPointer_UTF8 (buffer.data()), juce::CharPointer_UTF8 (buffer.data() + bytes + 1) };
}

bool PresetManager::isFactoryPresetKey (const juce::String& key)
{
    // Checks the form only: "F7" and "F500" pass, while "F", "F-1" and "F7a" do not. Whether the
    // index lies in the table is for the caller to test.
    return key.startsWithChar ('F') && isDecimalDigits (key.substring (1));
}

int PresetManager::factoryIndexFromKey (const juce::String& key)
{
    // -1 stands for any text that is not a factory key. A number too large for an int comes back
    // as the largest int, and isFactoryIndex rejects both.
    return isFactoryPresetKey (key) ? decimalValue (key.substring (1)) : -1;
}

juce::String PresetManager::userIdFromKey (const juce::String& key)
{
    // A factory key gives an empty id, and so does a bare "U"; neither leads to a file, since
    // fileForUserPreset refuses an empty id.
    return key.startsWithChar ('U') ? key.substring (1) : juce::String();
}

//==============================================================================
void PresetManager::setSelection (int factoryIndex, const juce::String& userPresetId)
{
    // Both properties are written on every change, so that one kind's selection replaces the
    // other's. No undo manager is passed, so choosing a preset is not an undo step of its own.
    state.state.setProperty (selectedPresetProperty, factoryIndex, nullptr);
    state.state.setProperty (selectedUserPresetProperty, userPresetId, nullptr);
}

int PresetManager::getSelectedPreset() const
{
    const auto& root = state.state;
    // A missing property would convert to 0 and make the first factory preset look selected, so
    // its presence is tested first.
    const int index = root.hasProperty (selectedPresetProperty) ? static_cast<int> (root[selectedPresetProperty]) : -1;
    // A stored number outside the table counts as no selection, and callers may use any result of
    // 0 or more as an index.
    return isFactoryIndex (index) ? index : -1;
}

juce::String PresetManager::getSelectedUserPresetId() const
{
    // Empty when no user preset is selected or the state has no such property. The id is not
    // checked against the folder, so it may name a preset whose file has gone.
    return state.state[selectedUserPresetProperty].toString();
}

void PresetManager::clearSelectedPreset()
{
    setSelection (-1, {});
}

//==============================================================================
std::vector<juce::String> PresetManager::getFavouritePresetKeys() const
{
    // A copy, which the caller may change or keep; the cache behind it is replaced as soon as the
    // stored text changes.
    return favouriteKeys();
}

const std::vector<juce::String>& PresetManager::favouriteKeys() const
{
    const auto& root = state.state;
    // A missing order and an empty one both read as empty text, but mean different things: with an
    // empty order there are no favourites, without an order the older list is used. The cache must
    // tell them apart.
    const auto hadOrder = root.hasProperty (favouritePresetOrderProperty);
    const auto orderText = root[favouritePresetOrderProperty].toString();
    const auto legacyText = root[favouritePresetsProperty].toString();
    auto& parsed = parsedFavourites;

    // The state can be replaced as a whole, for example when a session is loaded, with no call to
    // this class. Comparing the stored texts each time notices that without a listener.
    if (! parsed.valid || parsed.hadOrder != hadOrder || ! sameText (parsed.orderText, orderText)
        || ! sameText (parsed.legacyText, legacyText))
    {
        // Keeps the texts that the keys were parsed from, for the next comparison.
        parsed = { hadOrder, orderText, legacyText, parseFavouritePresetKeys(), true };
        // Rises with every change of text, even if the keys come out the same; that costs a reader
        // one needless refresh, but a change is never missed.
        ++favouritesRevision;
    }

    // The reference is into the cache, so a caller that wants to change the state while using the
    // keys must take a copy first, as setFavouriteKey does.
    return parsed.keys;
}

std::vector<juce::String> PresetManager::parseFavouritePresetKeys() const
{
    const auto& root = state.state;
    UniqueKeys keys;

    // The order decides as soon as the property exists, even if it is empty. Otherwise taking away
    // the last favourite could bring the older list back.
    if (root.hasProperty (favouritePresetOrderProperty))
    {
        // A text of "F3|F50|Uab12|F3|x" gives F3 and Uab12: F50 is Clean, the second F3 is a
        // repeat, and x is no key.
        for (const auto& token : tokens (root[favouritePresetOrderProperty].toString(), "|"))
            if (isListableFavouriteKey (token))
                keys.append (token);

        return keys.take();
    }

    // Older states kept only the factory favourites, unordered.
    for (const auto& token : tokens (root[favouritePresetsProperty].toString(), ","))
    {
        if (! isDecimalDigits (token))
            continue;

        const int index = decimalValue (token);
        // The older list "3,50,7,3" becomes F3 and F7: index 50 is Clean, and the repeated 3 is
        // dropped by the unique list.
        if (canBeFavourite (index))
            keys.append (factoryPresetKey (index));
    }

    return keys.take();
}

namespace
{
    // The two favourites properties as a change writes them: every key in
    // order, and the factory indices among them for older readers.
    struct FavouriteTexts
    {
        // For the keys F3, Uab12 and F7, order is "F3|Uab12|F7" and legacy is "3,7".
        juce::String order, legacy;
    };

    FavouriteTexts favouriteTextsOf (const std::vector<juce::String>& keys)
    {
        juce::StringArray order;
        juce::StringArray factoryIndices;

        for (const auto& entry : keys)
        {
            order.add (entry);

            // User presets have no index and cannot appear in the older list, so they are left out
            // of it.
            if (PresetManager::isFactoryPresetKey (entry))
                factoryIndices.add (juce::String (PresetManager::factoryIndexFromKey (entry)));
        }

        return { order.joinIntoString ("|"), factoryIndices.joinIntoString (",") };
    }

    // Takes the tree as an argument so that setFavouriteKey can write the same texts into a trial
    // copy first and into the live state afterwards.
    void setFavouriteTexts (juce::ValueTree& root, const FavouriteTexts& texts)
    {
        // Both lists, always: older readers of the state still see the factory favourites.
        root.setProperty (favouritePresetOrderProperty, texts.order, nullptr);
        root.setProperty (favouritePresetsProperty, texts.legacy, nullptr);
    }

    // The factory index a token of the order (or, without an order, of the
    // legacy list) names as a favourite, else -1.
    int favouriteFactoryIndexOf (const juce::String& token, bool inOrder)
    {
        // In the order a token looks like "F12", in the older list just "12". User keys and
        // malformed tokens give -1 in either form, which canBeFavourite then refuses.
        const int index = inOrder ? PresetManager::factoryIndexFromKey (token)
                                  : (isDecimalDigits (token) ? decimalValue (token) : -1);
        return canBeFavourite (index) ? index : -1;
    }
} // namespace

bool PresetManager::setFavouriteKey (const juce::String& key, bool favourite)
{
    // A copy of the cached keys: the change must not reach the cache before the state holds it, or
    // the cache would no longer match the texts it was parsed from.
    auto keys = getFavouritePresetKeys();
    const auto found = std::find (keys.begin(), keys.end(), key);
    // Adding a key that is already there, or removing one that is not, leaves the list alone. Only
    // a real addition can make the state longer, so only that has to be approved below.
    const bool adding = favourite && found == keys.end();

    // A new favourite goes to the end, and removing one closes the gap, so the order of the others
    // is kept. The iterator is not used after push_back, which may invalidate it.
    if (adding)
        keys.push_back (key);
    else if (! favourite && found != keys.end())
        keys.erase (found);

    // Made once, so the copy that is tested and the state that is written hold exactly the same
    // texts.
    const auto texts = favouriteTextsOf (keys);

    if (adding && mayKeepState != nullptr)
    {
        // The callback judges a complete state as it would be with the new favourite. The deep
        // copy keeps the live state unchanged if the answer is no.
        auto withFavourite = state.state.createCopy();
        setFavouriteTexts (withFavourite, texts);

        // The one case that returns false. Removing a favourite is not put to the callback, so it
        // cannot be refused here.
        if (! mayKeepState (withFavourite))
            return false;
    }

    // Written even when the list did not change, which brings an older state without an order up
    // to both properties. The cache follows at the next call of favouriteKeys.
    setFavouriteTexts (state.state, texts);
    return true;
}

void PresetManager::widenFavourites (juce::ValueTree& root)
{
    // Written anew, the order holds some of its own keys and never grows;
    // without an order it is made of the legacy list's keys, "F" + index
    // and a separator each. The legacy list written anew holds an index and
    // a separator for at most every factory key of the order.
    const bool hasOrder = root.hasProperty (favouritePresetOrderProperty);
    // Reads the same list that parseFavouritePresetKeys would, by the same rule: the order if
    // there is one, else the older list.
    const auto source = hasOrder ? tokens (root[favouritePresetOrderProperty].toString(), "|")
                                 : tokens (root[favouritePresetsProperty].toString(), ",");
    int factoryKeys = 0;
    int indexCharacters = 0;

    for (const auto& token : source)
    {
        if (const int index = favouriteFactoryIndexOf (token, hasOrder); index >= 0)
        {
            ++factoryKeys;
            // One more than the digits, for the separator. Order keys F3, F12 and Uab12 count 2 +
            // 3 = 5, where the older list "3,12" needs 4 characters. Repeated keys are counted
            // again, which can only make the bound larger.
            indexCharacters += juce::String (index).length() + 1;
        }
    }

    WidestSavedState::widen (root, favouritePresetsProperty, indexCharacters);

    // Each key of a new order has an "F" on top of what was counted. Indices 3 and 12 give 5 + 2 =
    // 7 characters, enough for "F3|F12" with its 6.
    if (! hasOrder)
        WidestSavedState::widen (root, favouritePresetOrderProperty, indexCharacters + factoryKeys);
}

// An index outside the table is treated like Clean: nothing changes and the answer is true. False
// therefore means one thing, that the callback refused to keep the enlarged state.
bool PresetManager::setFavourite (int index, bool favourite)
{
    // Clean is never a favourite, and asking for it is no refusal.
    return ! canBeFavourite (index) || setFavouriteKey (factoryPresetKey (index), favourite);
}

bool PresetManager::isFavourite (int index) const
{
    // The parsed keys cannot hold Clean, so the answer would be no in any case; this spares the
    // search.
    if (index == cleanPresetIndex)
        return false;

    const auto& keys = favouriteKeys();
    // An index outside the table needs no test of its own, because its key is never among the
    // parsed ones.
    return std::find (keys.begin(), keys.end(), factoryPresetKey (index)) != keys.end();
}

bool PresetManager::isUserFavourite (const juce::String& id) const
{
    // Compared in place: the user list asks this for every user preset.
    const auto* idText = id.toRawUTF8();
    const auto& keys = favouriteKeys();

    return std::any_of (keys.begin(), keys.end(), [idText] (const juce::String& key)
    {
        const auto* keyText = key.toRawUTF8();
        // Skips the letter and compares the rest with the id, so no key has to be built for each
        // preset. An empty id matches nothing, since a bare "U" is not kept as a key.
        return keyText[0] == 'U' && std::strcmp (keyText + 1, idText) == 0;
    });
}

//==============================================================================
juce::Result PresetManager::saveUserPreset (const juce::String& name, juce::String& newId)
{
    const auto trimmedName = name.trim();

    // Tested after trimming, so a name of blanks alone is refused too.
    if (trimmedName.isEmpty())
        return juce::Result::fail ("Preset name cannot be empty.");

    // The folder is made on the first save; one that exists already counts as success. The empty
    // path is tested first, because JUCE would not treat it as a folder of its own.
    if (isEmptyFile (userPresetDirectory) || userPresetDirectory.createDirectory().failed())
        return juce::Result::fail ("The My Presets folder could not be created.");

    // The file is named after a fresh id, not after the preset's name, so two presets may share a
    // name and no name has to be a valid file name.
    const auto id = juce::Uuid().toString();

    juce::ValueTree preset (UserPresetFileReader::presetTag);
    // Cut to 64 characters without a report; the caller's longer name is not an error.
    preset.setProperty ("name", trimmedName.substring (0, maxUserPresetNameLength), nullptr);
    // Milliseconds since 1970. The list sorts by this number, so a newly saved preset appears at
    // the end.
    preset.setProperty ("createdAt", juce::Time::currentTimeMillis(), nullptr);

    // A copy of the present state, so the migrations that follow do not touch the parameters in
    // use.
    auto current = state.copyState();
    migrateStateForUserPreset (current);

    // Takes only the children that hold a parameter's id and value. The selection and the
    // favourites are properties of the root and stay out of the file, so a preset does not carry
    // them along.
    for (const auto& child : current)
        if (child.hasProperty ("id") && child.hasProperty ("value"))
            preset.appendChild (child.createCopy(), nullptr);

    const auto xml = preset.createXml();

    if (xml == nullptr)
        return juce::Result::fail ("The preset data could not be created.");

    if (! writeThroughTemporaryFile (*xml, fileForUserPreset (id)))
        return juce::Result::fail ("The preset file could not be saved.");

    // Reached only once the file is in place. After any failure above, the caller's id and the
    // current selection are as they were.
    newId = id;
    setSelection (-1, id);
    return juce::Result::ok();
}

bool PresetManager::ListedPresetFile::canReuseFor (juce::int64 currentSize, juce::int64 currentModifiedMs) const noexcept
{
    // Equal size and time are not enough if the file was read too soon after it was written. One
    // dated 5000 ms and read at 5900 ms is read again next time, because a second write of the
    // same length could carry the same date; read at 6100 ms or later, it is kept.
    return size == currentSize && modifiedMs == currentModifiedMs && changedWellBefore (modifiedMs, readAtMs);
}

PresetManager::ListedPresetFile PresetManager::readListedFile (const char* name, juce::int64 size,
                                                               juce::int64 modifiedMs) const
{
    ListedPresetFile listed;
    listed.name = juce::CharPointer_UTF8 (name);
    listed.size = size;
    listed.modifiedMs = modifiedMs;
    // Taken before the file is read. A write during or after the read then falls after this time,
    // so canReuseFor cannot mistake old contents for new ones.
    listed.readAtMs = juce::Time::currentTimeMillis();

    // As the directory iterator makes it: a name is never read as a path.
    const auto file = juce::File::createFileWithoutCheckingPath (
        juce::File::addTrailingSeparator (userPresetDirectory.getFullPathName()) + listed.name);

    // A file that gives no document stays in the listing with isPreset false. It is not shown, but
    // it is remembered, so a broken file is not read again on every listing.
    if (const auto xml = folderAccess.read (file))
    {
        listed.isPreset = true;
        // The id is the file's name, whatever the document says: "ab12.xml" has the id "ab12". A
        // file copied under a new name is thus a preset of its own.
        listed.info.id = file.getFileNameWithoutExtension();
        listed.info.name = xml->getStringAttribute ("name").trim();
        // A missing or unreadable time becomes 0, which sorts the preset before those that have
        // one.
        listed.info.createdAt = leadingInteger (xml->getStringAttribute ("createdAt"));

        // A row in the list must show something, so a preset without a name appears under its id.
        if (listed.info.name.isEmpty())
            listed.info.name = listed.info.id;
    }

    return listed;
}

std::vector<PresetManager::UserPresetInfo> PresetManager::getUserPresets() const
{
    // A copy that stays valid, unlike the cached list, which the next listing may rebuild.
    return userPresets();
}

// The listing shows of each file its name and what it holds (a name and a
// creation time), and keeps what it read of a file until the file's size or
// modification time changes. So the last listing still holds while no file
// was added, removed, renamed or written and no linked file's target changed.
// The folder is listed again unless all of these say so:
// - The folder's notifications reported nothing. They are the only sign of a
//   file written in place, which leaves the folder's own times as they were;
//   without them (no such service, or the user's limit reached) the folder
//   is listed every time.
// - The folder's state is as it was: adding, removing or renaming a file
//   changes its modification and change times (the change time cannot be set
//   back), and a folder removed and made anew is a new inode or has new
//   times. This also covers what notifications miss, such as changes made by
//   another machine to a shared folder.
// - The folder's last change lies well before the last listing began: times
//   may be whole seconds (or move with the kernel's clock tick), and a change
//   within the same tick as the one before could leave them as they were.
//   So a folder is listed every time until its last change is that old.
// - No file is a symbolic link, whose target can change elsewhere without a
//   sign in the folder.
const std::vector<PresetManager::UserPresetInfo>& PresetManager::userPresets() const
{
    // Asked before the folder's state, and it uses up the reports so far. What happens after this
    // call is reported to the next one. No watch counts as a change, so the folder is then listed
    // on every call.
    const bool notified = folderWatch == nullptr || folderWatch->changed();
    const auto folder = folderAccess.stateOf (userPresetDirectory);

    // Any one of the four is enough to list again; the earlier list is returned only when all of
    // them are quiet.
    if (notified || folder != folderListing.folder || ! folderListing.settled || folderListing.hasLinks)
        listFolder (folder);

    return listedPresets;
}

void PresetManager::listFolder (const PresetFolderAccess::FolderState& folder) const
{
    if (isEmptyFile (userPresetDirectory) || ! folder.isFolder)
    {
        // Without a watch the next call counts as notified and comes back here, so a folder that
        // appears later is noticed at once.
        folderWatch.reset();
        folderListing = {};

        // The revision rises only when there was something to lose. Repeated calls without a
        // folder would otherwise make every reader refresh each time.
        if (! listedFiles.empty() || ! listedPresets.empty())
            ++userPresetsRevision;

        listedFiles.clear();
        listedPresets.clear();
        return;
    }

    // The watch first, so that whatever changes from here on is reported.
    // (The same folder keeps its watch: the new one is made before the old
    // one goes.)
    folderWatch = folderAccess.watch (userPresetDirectory);
    // The clock is read before the state. A folder that changes between the two gets a date too
    // close to this time to count as settled, and is listed again by the next call.
    folderListing.startedNs = folderAccess.nowNs();
    // Asked again instead of using the state passed in, which is older than the watch: a change
    // between the two would not have been reported.
    folderListing.folder = folderAccess.stateOf (userPresetDirectory);
    // The start of the listing counts, not its end, because a file added while the folder is being
    // read may or may not be in the result.
    folderListing.settled = changedWellBefore (folderListing.folder, folderListing.startedNs);
    folderListing.hasLinks = false;

    // The last listing usually has each file at the same place; when the
    // order changed, files are found by name through an index made once, so
    // that a listing stays linear in the number of files. Each file of the
    // last listing is taken at most once (a taken one is left without a name).
    std::unordered_map<std::string_view, size_t> earlierByName;
    // Finds what the last listing knew of a file, trying the same position first and the name
    // index after that. Returns nullptr for a file that is new or was already taken.
    const auto earlierFile = [&] (const char* name, size_t index) -> ListedPresetFile*
    {
        if (index < listedFiles.size() && std::strcmp (listedFiles[index].name.toRawUTF8(), name) == 0)
            return &listedFiles[index];

        // Built at the first mismatch, so an unchanged folder does not pay for it. The keys only
        // point at the names' text; that text stays alive when a file is taken, because it moves
        // along into the new listing.
        if (earlierByName.empty())
            for (size_t i = 0; i < listedFiles.size(); ++i)
                earlierByName.emplace (listedFiles[i].name.toRawUTF8(), i);

        const auto found = earlierByName.find (name);
        // An index built earlier still finds a file that has since been taken. Its name is empty
        // by then, and that keeps it from being used twice.
        return found != earlierByName.end() && listedFiles[found->second].name.isNotEmpty()
                   ? &listedFiles[found->second]
                   : nullptr;
    };

    std::vector<ListedPresetFile> listing;
    listing.reserve (listedFiles.size());
    bool changed = false;

    folderAccess.list (userPresetDirectory, [&] (const PresetFolderAccess::Entry& entry)
    {
        // One link is enough to have the folder listed on every call, since a new target leaves no
        // sign in the folder itself.
        folderListing.hasLinks = folderListing.hasLinks || entry.isLink;
        // The place this file will have in the new listing, and so the place to look for it in the
        // last one.
        const auto index = listing.size();
        auto* earlier = earlierFile (entry.name, index);

        // Known, the same size and time, and read late enough after its last change: what was read
        // is taken over without opening the file. This is what makes a repeated listing cheap.
        if (earlier != nullptr && earlier->canReuseFor (entry.size, entry.modifiedMs))
        {
            // The order of files decides between presets that sort alike.
            changed = changed || index >= listedFiles.size() || earlier != &listedFiles[index];
            // Moves the entry out and leaves an empty one behind, so from here on the last listing
            // is used up piece by piece.
            listing.push_back (std::move (*earlier));
        }
        else
        {
            // A file that was read again counts as a change even if its name and time turn out the
            // same; the contents are not compared.
            changed = true;
            listing.push_back (readListedFile (entry.name, entry.size, entry.modifiedMs));
        }
    });

    // Finds files missing from the end. If A, B and C become A and B, both are found in their old
    // places, and only the count tells that C has gone.
    changed = changed || listing.size() != listedFiles.size();
    // Also needed when nothing changed: the entries were moved into the new listing, and returning
    // first would leave a list of empty ones.
    listedFiles = std::move (listing);

    // The sorted list and the revision stay as they are, so readers are not told to refresh after
    // a listing that found nothing new.
    if (! changed)
        return;

    ++userPresetsRevision;
    // Rebuilt as a whole from the files in directory order, which is where the stable sort below
    // starts from.
    listedPresets.clear();

    for (const auto& listed : listedFiles)
        if (listed.isPreset)
            listedPresets.push_back (listed.info);

    // Oldest first, then by name without regard to case. The sort is stable, so presets equal in
    // both keep their directory order and do not swap places between listings.
    std::stable_sort (listedPresets.begin(), listedPresets.end(), [] (const UserPresetInfo& a, const UserPresetInfo& b)
    {
        if (a.createdAt != b.createdAt)
            return a.createdAt < b.createdAt;

        return a.name.compareIgnoreCase (b.name) < 0;
    });
}

bool PresetManager::ListsSources::operator== (const ListsSources& other) const noexcept
{
    // The two revisions stand for the lists' contents, so no list has to be compared. The selected
    // id is compared last, as the only text among numbers.
    return userPresets == other.userPresets && favourites == other.favourites && selectedIndex == other.selectedIndex
        && sameText (selectedUserId, other.selectedUserId);
}

juce::uint64 PresetManager::getPresetListsRevision() const
{
    // Called for their effect: each brings its cache up to date and may raise its revision. Both
    // must run before the revisions are read in the next statement, or a change would show one
    // call late.
    userPresets();
    favouriteKeys();
    ListsSources sources { userPresetsRevision, favouritesRevision, getSelectedPreset(), getSelectedUserPresetId() };

    // The first call has nothing to compare with and counts as a change.
    if (! listsSources.has_value() || ! (sources == *listsSources))
    {
        listsSources = std::move (sources);
        // Rises by one however many of the sources changed. A reader only compares the number with
        // the one it saw last, so its size has no meaning.
        ++listsRevision;
    }

    return listsRevision;
}

juce::File PresetManager::fileForUserPreset (const juce::String& id) const
{
    // An empty file is the answer to a refused id or a missing folder, and
    // writeThroughTemporaryFile turns it away, so callers need no test of their own before saving.
    if (! isAcceptableUserPresetId (id) || isEmptyFile (userPresetDirectory))
        return {};

    // getChildFile also resolves relative and absolute paths, which is why the id is checked
    // first: only then is the result certain to lie directly in the preset folder.
    return userPresetDirectory.getChildFile (id + ".xml");
}

} // namespace ovrex

/*
 * Checks the constant tables of ids, defaults and follow descriptors against literal copies,
 * without creating a processor. The tables are tied together by index: a follow effect's number
 * selects its row of ids and its descriptor, and from FADE on, its distance from FADE is its
 * effect slot. The loops take their bounds from the header's counts, so the literal arrays here
 * have to grow together with those counts.
 */
#include "core/ParameterIDs.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

namespace ovrex
{
namespace
{
    TEST (ParameterTables, FollowIdsAreStemFollowColumn)
    {
        // Has to stay in FollowEffect order, with one stem for each follow target, as entry t is
        // compared with row t of the ids.
        const char* stems[] = { "gate", "filter", "width", "fade", "phone", "distort", "tapeSim", "bitcrush",
                                "loFi", "vibrato", "tremolo", "flanger", "phaser", "delay", "reverb" };
        const char* columns[] = { "Enabled", "Source", "From", "To", "Motion" };

        for (int t = 0; t < followTargetCount; ++t)
            for (int c = 0; c < followColumnCount; ++c)
                EXPECT_EQ (juce::String (followParameterIds[t][c]), juce::String (stems[t]) + "Follow" + columns[c]);

        // The loop uses bare numbers; this line ties the named constants to them, so renumbering
        // loFi or followFrom alone is noticed.
        EXPECT_STREQ (followParameterIds[(int) FollowEffect::loFi][followFrom], "loFiFollowFrom");
    }

    // Follow targets and effect slots are numbered differently and retired separately. FADE is
    // retired as a follow target, but its slot, 0, is not; slots 3 and 4 are TAPE SIM and
    // BITCRUSH.
    TEST (ParameterTables, RetiredPredicates)
    {
        for (int t = 0; t < followTargetCount; ++t)
        {
            const auto target = (FollowEffect) t;
            const bool retired = target == FollowEffect::width || target == FollowEffect::fade
                              || target == FollowEffect::tapeSim || target == FollowEffect::bitcrush;
            EXPECT_EQ (isRetiredFollowTarget (t), retired) << t;
        }

        for (int s = 0; s < effectSlotCount; ++s)
            EXPECT_EQ (isRetiredEffectSlot (s), s == 3 || s == 4) << s;
    }

    TEST (ParameterTables, LiveEffectTargetsNameTheirSlot)
    {
        for (int t = (int) FollowEffect::fade; t < followTargetCount; ++t)
        {
            if (isRetiredFollowTarget (t))
                continue;

            // Cuts "phoneFollowEnabled" down to "phone". As target 4, with FADE at 3, it belongs
            // to slot 1, whose ids should be "phone" and "phoneMix".
            const juce::String stem = juce::String (followParameterIds[t][followEnabled]).upToFirstOccurrenceOf ("Follow", false, false);
            // The effect rows follow the slots in slot order, FADE first.
            const int slot = t - (int) FollowEffect::fade;
            EXPECT_EQ (stem, juce::String (ParameterIDs::effectAmount[slot])) << t;
            EXPECT_EQ (juce::String (ParameterIDs::effectMix[slot]), stem + "Mix") << t;
        }
    }

    TEST (ParameterTables, EffectAndAdvancedDefaults)
    {
        // Plain values in slot order, each in its own parameter's unit: the two 4s are rates in Hz
        // and the 250 is the delay in ms.
        const float amounts[] = { 65, 50, 30, 40, 35, 40, 4, 4, 40, 45, 250, 45 };
        for (int s = 0; s < effectSlotCount; ++s)
            EXPECT_EQ (ParameterIDs::effectDefaults[s], amounts[s]) << s;

        // Choices are given by index and switches as 0 or 1, so 1 for "phaserStages" is the second
        // choice. The order counts too, since id and value are compared at the same index.
        const struct { const char* id; float value; } advanced[] = {
            { "gateAttack", 0 }, { "gateRelease", 0 }, { "fadeCurve", 0 }, { "lowPassResonance", 0 },
            { "lowPassSlope", 0 }, { "highPassResonance", 0 }, { "highPassSlope", 0 }, { "distortTone", 50 },
            { "vibratoDepth", 100 }, { "tremoloDepth", 100 }, { "flangerRate", 100 }, { "flangerFeedback", 100 },
            { "phaserRate", 100 }, { "phaserStages", 1 }, { "delayFeedback", 33 }, { "delayPingPong", 0 },
            { "reverbPreDelay", 0 }, { "reverbDiffusion", 50 },
        };

        for (int i = 0; i < advancedParameterCount; ++i)
        {
            EXPECT_STREQ (ParameterIDs::advancedDefaults[i].id, advanced[i].id) << i;
            EXPECT_EQ (ParameterIDs::advancedDefaults[i].defaultValue, advanced[i].value) << i;
        }
    }

    // The knob's label can't be worked out from the effect or the kind: GATE and DISTORT are both
    // of kind amount, but one knob reads "GATE" and the other "DRIVE". These rows are a sample,
    // looked up by target, so their order is free.
    TEST (ParameterTables, FollowDescriptorsDriveTheRightKnob)
    {
        const struct { FollowEffect target; FollowKind kind; const char* knobLabel; bool held; } rows[] = {
            { FollowEffect::gate, FollowKind::amount, "GATE", true },
            { FollowEffect::fade, FollowKind::amount, "FADE", true },
            { FollowEffect::distort, FollowKind::amount, "DRIVE", false },
            { FollowEffect::vibrato, FollowKind::depth, "DEPTH", false },
            { FollowEffect::tremolo, FollowKind::depth, "DEPTH", false },
            { FollowEffect::reverb, FollowKind::mix, "MIX", false },
        };

        for (const auto& row : rows)
        {
            const auto& d = followDescriptors[(int) row.target];
            EXPECT_EQ (d.kind, row.kind) << d.label;
            EXPECT_STREQ (d.knobLabel, row.knobLabel);
            EXPECT_EQ (d.heldPerRepeat, row.held) << d.label;
        }

        // Spot checks of the numeric fields. The vibrato's maximum of 200 is that of its depth,
        // the value it follows, not of its rate.
        EXPECT_EQ (followDescriptors[(int) FollowEffect::filter].minimum, -100.0f);
        EXPECT_EQ (followDescriptors[(int) FollowEffect::filter].defaultFrom, -80.0f);
        EXPECT_EQ (followDescriptors[(int) FollowEffect::vibrato].maximum, 200.0f);
        // Labels are separate text, not the id in capitals: "loFi" gains a hyphen and "tapeSim" a
        // space.
        EXPECT_STREQ (followDescriptors[(int) FollowEffect::loFi].label, "LO-FI");
        EXPECT_STREQ (followDescriptors[(int) FollowEffect::tapeSim].label, "TAPE SIM");
    }
} // namespace
} // namespace ovrex

/*
 * Holds the constant tables that give each parameter family its ids, defaults, ranges and choice
 * texts. Rows are matched across tables by position alone, so a row moved in one table and not in
 * the others pairs an id with the wrong default or range. The layout in ParameterManager reads its
 * values from here.
 */
#include "core/ParameterIDs.h"

namespace ovrex
{

namespace ParameterIDs
{
    // The position is the effect slot. Slots 3 and 4, tapeSim and bitcrush, are retired but keep
    // loFi at slot 5.
    const char* const effectAmount[effectSlotCount] = {
        "fade", "phone", "distort", "tapeSim", "bitcrush", "loFi",
        "vibrato", "tremolo", "flanger", "phaser", "delay", "reverb"
    };

    const char* const effectMix[effectSlotCount] = {
        "fadeMix", "phoneMix", "distortMix", "tapeSimMix", "bitcrushMix", "loFiMix",
        "vibratoMix", "tremoloMix", "flangerMix", "phaserMix", "delayMix", "reverbMix"
    };

    // Plain values in each slot's own unit: percent for most, Hz for vibrato and tremolo (4), ms
    // for delay (250).
    const float effectDefaults[effectSlotCount] = {
        65.0f, 50.0f, 30.0f, 40.0f, 35.0f, 40.0f, 4.0f, 4.0f, 40.0f, 45.0f, 250.0f, 45.0f
    };

    // The layout finds these by id. Choices hold an index and switches hold 0 or 1, so
    // phaserStages 1 selects the second entry, "4".
    const AdvancedDefault advancedDefaults[advancedParameterCount] = {
        { "gateAttack", 0.0f },
        { "gateRelease", 0.0f },
        { "fadeCurve", 0.0f },
        { "lowPassResonance", 0.0f },
        { "lowPassSlope", 0.0f },
        { "highPassResonance", 0.0f },
        { "highPassSlope", 0.0f },
        { "distortTone", 50.0f },
        { "vibratoDepth", 100.0f },
        { "tremoloDepth", 100.0f },
        { "flangerRate", 100.0f },
        { "flangerFeedback", 100.0f },
        { "phaserRate", 100.0f },
        { "phaserStages", 1.0f },
        { "delayFeedback", 33.0f },
        { "delayPingPong", 0.0f },
        { "reverbPreDelay", 0.0f },
        { "reverbDiffusion", 50.0f },
    };
} // namespace ParameterIDs

// One row for each FollowEffect, in enum order. The numbers are minimum, maximum, default From and
// default To, so FILTER spans -100 to 100 and goes from -80 to 0. The last flag, set for GATE and
// FADE, makes the layout bar their Source from automation.
const FollowDescriptor followDescriptors[followTargetCount] = {
    { "GATE", "GATE", FollowKind::amount, 5.0f, 100.0f, 100.0f, 50.0f, true },
    { "FILTER", "FILTER", FollowKind::amount, -100.0f, 100.0f, -80.0f, 0.0f, false },
    { "WIDTH", "WIDTH", FollowKind::amount, 0.0f, 200.0f, 100.0f, 150.0f, false },
    { "FADE", "FADE", FollowKind::amount, 0.0f, 100.0f, 0.0f, 65.0f, true },
    { "PHONE", "AMOUNT", FollowKind::amount, 0.0f, 100.0f, 0.0f, 50.0f, false },
    { "DISTORT", "DRIVE", FollowKind::amount, 0.0f, 100.0f, 0.0f, 30.0f, false },
    { "TAPE SIM", "AMOUNT", FollowKind::amount, 0.0f, 100.0f, 0.0f, 40.0f, false },
    { "BITCRUSH", "AMOUNT", FollowKind::amount, 0.0f, 100.0f, 0.0f, 35.0f, false },
    { "LO-FI", "AMOUNT", FollowKind::amount, 0.0f, 100.0f, 0.0f, 40.0f, false },
    { "VIBRATO", "DEPTH", FollowKind::depth, 0.0f, 200.0f, 0.0f, 100.0f, false },
    { "TREMOLO", "DEPTH", FollowKind::depth, 0.0f, 100.0f, 0.0f, 100.0f, false },
    { "FLANGER", "MIX", FollowKind::mix, 0.0f, 100.0f, 0.0f, 50.0f, false },
    { "PHASER", "MIX", FollowKind::mix, 0.0f, 100.0f, 0.0f, 50.0f, false },
    { "DELAY", "MIX", FollowKind::mix, 0.0f, 100.0f, 0.0f, 35.0f, false },
    { "REVERB", "MIX", FollowKind::mix, 0.0f, 100.0f, 0.0f, 35.0f, false },
};

// Joins string literals, so the stem must be a literal too: "gate" gives "gateFollowEnabled". The
// five ids stand in the order of FollowColumn.
#define OVREX_FOLLOW_ROW(stem) \
    { stem "FollowEnabled", stem "FollowSource", stem "FollowFrom", stem "FollowTo", stem "FollowMotion" }

const char* const followParameterIds[followTargetCount][followColumnCount] = {
    OVREX_FOLLOW_ROW ("gate"),
    OVREX_FOLLOW_ROW ("filter"),
    OVREX_FOLLOW_ROW ("width"),
    OVREX_FOLLOW_ROW ("fade"),
    OVREX_FOLLOW_ROW ("phone"),
    OVREX_FOLLOW_ROW ("distort"),
    OVREX_FOLLOW_ROW ("tapeSim"),
    OVREX_FOLLOW_ROW ("bitcrush"),
    OVREX_FOLLOW_ROW ("loFi"),
    OVREX_FOLLOW_ROW ("vibrato"),
    OVREX_FOLLOW_ROW ("tremolo"),
    OVREX_FOLLOW_ROW ("flanger"),
    OVREX_FOLLOW_ROW ("phaser"),
    OVREX_FOLLOW_ROW ("delay"),
    OVREX_FOLLOW_ROW ("reverb"),
};

#undef OVREX_FOLLOW_ROW

// A choice parameter stores the position in its list, so reordering entries changes what a stored
// index means. Rate 3 is "1/16".
const char* const rateChoices[rateChoiceCount] = { "1/2", "1/4", "1/8", "1/16", "1/32", "1/64" };
// Same order as the rates but one entry shorter, without "1/64".
const char* const refreshChoices[refreshChoiceCount] = { "1/2", "1/4", "1/8", "1/16", "1/32" };
const char* const modeChoices[modeChoiceCount] = { "Straight", "Triplet", "Dotted", "Free" };
const char* const slopeChoices[slopeChoiceCount] = { "6 dB/oct", "12 dB/oct", "18 dB/oct", "24 dB/oct" };
const char* const phaserStageChoices[phaserStageChoiceCount] = { "2", "4", "6", "8" };
const char* const followSourceChoices[2] = { "Stutter", "Refresh" };
const char* const followMotionChoices[2] = { "From to To", "From to To to From" };
const char* const movementChoices[2] = { "FROM -> TO", "FROM -> TO -> FROM" };

} // namespace ovrex

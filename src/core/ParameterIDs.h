#pragma once

namespace ovrex
{

// Families of parameters are addressed by index everywhere (layout, state,
// engine, presets, editor), so these tables fix what each index means.
// Retired rows stay: they hold the indices of the rows after them.

constexpr int effectSlotCount = 12;
constexpr int advancedParameterCount = 18;
constexpr int followTargetCount = 15;
constexpr int followColumnCount = 5;

namespace ParameterIDs
{
    extern const char* const effectAmount[effectSlotCount];
    extern const char* const effectMix[effectSlotCount];
    extern const float effectDefaults[effectSlotCount];

    struct AdvancedDefault
    {
        const char* id;
        float defaultValue;
    };

    extern const AdvancedDefault advancedDefaults[advancedParameterCount];
} // namespace ParameterIDs

constexpr bool isRetiredEffectSlot (int slot) noexcept { return slot == 3 || slot == 4; }

enum class FollowEffect : int
{
    gate,
    filter,
    width,
    fade,
    phone,
    distort,
    tapeSim,
    bitcrush,
    loFi,
    vibrato,
    tremolo,
    flanger,
    phaser,
    delay,
    reverb
};

// From FADE on, the Follow targets are the effect slots in slot order: FADE
// follows slot 0, REVERB slot 11.
constexpr int followTargetOfEffectSlot (int slot) noexcept { return slot + static_cast<int> (FollowEffect::fade); }
constexpr int effectSlotOfFollowTarget (int target) noexcept { return target - static_cast<int> (FollowEffect::fade); }

static_assert (followTargetOfEffectSlot (effectSlotCount - 1) == static_cast<int> (FollowEffect::reverb));

constexpr bool isRetiredFollowTarget (int target) noexcept
{
    return target == 2 || target == 3 || target == 6 || target == 7;
}

enum class FollowKind : int
{
    amount = 0,
    depth = 1,
    mix = 2
};

struct FollowDescriptor
{
    const char* label;
    const char* knobLabel;
    FollowKind kind;
    float minimum;
    float maximum;
    float defaultFrom;
    float defaultTo;
    bool heldPerRepeat;
};

extern const FollowDescriptor followDescriptors[followTargetCount];

// Columns of followParameterIds.
enum FollowColumn : int
{
    followEnabled = 0,
    followSource = 1,
    followFrom = 2,
    followTo = 3,
    followMotion = 4
};

extern const char* const followParameterIds[followTargetCount][followColumnCount];

constexpr int rateChoiceCount = 6;
constexpr int refreshChoiceCount = 5;
constexpr int modeChoiceCount = 4;
constexpr int slopeChoiceCount = 4;
constexpr int phaserStageChoiceCount = 4;

extern const char* const rateChoices[rateChoiceCount];
extern const char* const refreshChoices[refreshChoiceCount];
extern const char* const modeChoices[modeChoiceCount];
extern const char* const slopeChoices[slopeChoiceCount];
extern const char* const phaserStageChoices[phaserStageChoiceCount];
extern const char* const followSourceChoices[2];
extern const char* const followMotionChoices[2];
extern const char* const movementChoices[2];

} // namespace ovrex

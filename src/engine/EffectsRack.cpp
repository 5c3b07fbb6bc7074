#include "engine/EffectsRack.h"

#include "engine/SimdPath.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace ovrex
{

namespace
{
    struct RampSetup
    {
        float seconds;
        float initial;
    };

    // Ramp lengths and starting values per slot: amounts keep their
    // parameters' units, so delay (ms) and reverb (%) start at their defaults.
    constexpr RampSetup amountSetups[effectSlotCount] = {
        { 0.018f, 0.0f }, { 0.018f, 0.0f }, { 0.018f, 0.0f }, { 0.018f, 0.0f },
        { 0.018f, 0.0f }, { 0.018f, 0.0f }, { 0.030f, 0.0f }, { 0.018f, 0.0f },
        { 0.030f, 0.0f }, { 0.030f, 0.0f }, { 0.040f, 250.0f }, { 0.040f, 45.0f },
    };

    constexpr float mixSeconds (int slot) noexcept { return slot >= 10 ? 0.030f : 0.015f; }

    constexpr float mixActive = 1.0e-5f;

    float percentFraction (float percent) noexcept { return std::clamp (percent * 0.01f, 0.0f, 1.0f); }

    void prepareRamp (Ramp& ramp, double sampleRate, float seconds, float initial) noexcept
    {
        ramp.reset (sampleRate, seconds);
        ramp.setCurrentAndTargetValue (initial);
    }

    constexpr int row (FollowEffect target) noexcept { return (int) target; }

    // The Follow rows that the chain applies.
    constexpr FollowEffect chainRows[] = { FollowEffect::phone, FollowEffect::distort, FollowEffect::loFi,
                                           FollowEffect::vibrato, FollowEffect::tremolo, FollowEffect::flanger,
                                           FollowEffect::phaser, FollowEffect::delay, FollowEffect::reverb };

    constexpr int chainRowMask (int firstRow) noexcept
    {
        int mask = 0;
        for (auto target : chainRows)
            mask |= 1 << (row (target) - firstRow);
        return mask;
    }

    // The lanes (rows from FADE on) whose weight is above 0 on this sample:
    // bit i for row FADE + i. Without a row of the chain among them every
    // Follow lookup gives its base value.
    int weightedLanes (const EffectsRack::SampleContext& context) noexcept
    {
        const float* weights = context.followWeights.data();
        constexpr int first = (int) FollowEffect::fade;

       #if OVREX_USE_SSE2()
        // Rows 3 to 14 in three vectors; a NaN weight compares false, as
        // ! (weight > 0) takes it.
        static_assert (followTargetCount == 15 && first == 3);
        const __m128 zero = _mm_setzero_ps();
        return _mm_movemask_ps (_mm_cmpgt_ps (_mm_loadu_ps (weights + first), zero))
             | _mm_movemask_ps (_mm_cmpgt_ps (_mm_loadu_ps (weights + first + 4), zero)) << 4
             | _mm_movemask_ps (_mm_cmpgt_ps (_mm_loadu_ps (weights + first + 8), zero)) << 8;
       #else
        int lanes = 0;
        for (int target = first; target < followTargetCount; ++target)
            if (weights[target] > 0.0f)
                lanes |= 1 << (target - first);
        return lanes;
       #endif
    }

    // Every group of four lanes holds a weight: none can rest.
    constexpr bool everyVectorWeighted (int weighted) noexcept
    {
        return (weighted & 0x00f) != 0 && (weighted & 0x0f0) != 0 && (weighted & 0xf00) != 0;
    }

    // A run's row equals its first sample's on every sample (NaN never
    // does). Whole vectors: past count the run's arrays repeat a sample of
    // the run, which changes nothing.
    bool holdsOver (const float* row, int count) noexcept
    {
       #if OVREX_USE_SSE2()
        const __m128 first = _mm_set1_ps (row[0]);
        __m128 differs = _mm_setzero_ps();
        for (int i = 0; i < count; i += 4)
            differs = _mm_or_ps (differs, _mm_cmpneq_ps (_mm_load_ps (row + i), first));
        return _mm_movemask_ps (differs) == 0;
       #else
        return std::all_of (row + 1, row + count, [first = row[0]] (float a) { return a == first; });
       #endif
    }

    // Whether the flanger's or the phaser's mix is above mixActive on any
    // sample of a run (whole vectors, as holdsOver).
    bool eitherAnywhere (const float* flangerMixes, const float* phaserMixes, int count) noexcept
    {
       #if OVREX_USE_SSE2()
        const __m128 active = _mm_set1_ps (mixActive);
        __m128 anywhere = _mm_setzero_ps();
        for (int i = 0; i < count; i += 4)
            anywhere = _mm_or_ps (anywhere, _mm_or_ps (_mm_cmpgt_ps (_mm_load_ps (flangerMixes + i), active),
                                                       _mm_cmpgt_ps (_mm_load_ps (phaserMixes + i), active)));
        return _mm_movemask_ps (anywhere) != 0;
       #else
        for (int i = 0; i < count; ++i)
            if (flangerMixes[i] > mixActive || phaserMixes[i] > mixActive)
                return true;
        return false;
       #endif
    }

    struct Everywhere
    {
        bool either, both;
    };

    // Whether the flanger's or the phaser's mix, and whether both, are above
    // mixActive on every sample of a run (whole vectors, as holdsOver).
    Everywhere mixesEverywhere (const float* flangerMixes, const float* phaserMixes, int count) noexcept
    {
       #if OVREX_USE_SSE2()
        const __m128 active = _mm_set1_ps (mixActive);
        __m128 either = _mm_castsi128_ps (_mm_set1_epi32 (-1)), both = either;
        for (int i = 0; i < count; i += 4)
        {
            const __m128 flanger = _mm_cmpgt_ps (_mm_load_ps (flangerMixes + i), active);
            const __m128 phaser = _mm_cmpgt_ps (_mm_load_ps (phaserMixes + i), active);
            either = _mm_and_ps (either, _mm_or_ps (flanger, phaser));
            both = _mm_and_ps (both, _mm_and_ps (flanger, phaser));
        }
        return { _mm_movemask_ps (either) == 0xf, _mm_movemask_ps (both) == 0xf };
       #else
        Everywhere e { true, true };
        for (int i = 0; i < count; ++i)
        {
            const bool flanger = flangerMixes[i] > mixActive, phaser = phaserMixes[i] > mixActive;
            e.either = e.either && (flanger || phaser);
            e.both = e.both && flanger && phaser;
        }
        return e;
       #endif
    }

#if OVREX_USE_SSE2()
    // Four lanes' constants as followLanes reads them: base, factor, range
    // and the unfollowed inputs.
    struct RowLanes
    {
        __m128 base, factor, low, high, rested;
    };

    // followLanes's rows on four lanes (without the display), in two parts:
    // which lanes act, and what an acting lane takes. Lanes whose range is
    // unbounded (low -infinity, high +infinity) need no clamp:
    // max (-infinity, x) then min (+infinity, x) give x, NaN included.
    forcedinline __m128 actingLanes (__m128 weighted, __m128 value) noexcept
    {
        const __m128 magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
        const __m128 infinity = _mm_set1_ps (std::numeric_limits<float>::infinity());
        return _mm_and_ps (weighted, _mm_cmplt_ps (_mm_and_ps (value, magnitude), infinity));
    }

    template <bool clamps>
    forcedinline __m128 takenLanes (const RowLanes& l, __m128 weight, __m128 value) noexcept
    {
        const __m128 result = _mm_add_ps (l.base, _mm_mul_ps (_mm_sub_ps (value, l.base), weight));
        const __m128 taken = _mm_mul_ps (result, l.factor);
        if constexpr (clamps)
            return _mm_min_ps (l.high, _mm_max_ps (l.low, taken));
        return taken;
    }

    // The rows of n vectors of lanes: each lane its taken value where it
    // acts, else its unfollowed input. Where every lane in read acts (the
    // usual case while Follow runs) the taken values go as they are.
    template <bool clamps, size_t n>
    forcedinline void followedVectors (const RowLanes& l, const __m128 (&weight)[n], const __m128 (&weighted)[n],
                                       const __m128 (&value)[n], int read, __m128 (&rows)[n]) noexcept
    {
        __m128 acts[n];
        __m128 every = _mm_castsi128_ps (_mm_set1_epi32 (-1));
        for (size_t k = 0; k < n; ++k)
        {
            acts[k] = actingLanes (weighted[k], value[k]);
            rows[k] = takenLanes<clamps> (l, weight[k], value[k]);
            every = _mm_and_ps (every, acts[k]);
        }

        if ((_mm_movemask_ps (every) & read) != read)
            for (size_t k = 0; k < n; ++k)
                rows[k] = _mm_or_ps (_mm_and_ps (acts[k], rows[k]), _mm_andnot_ps (acts[k], l.rested));
    }

    // quad (c0, c1, c2, c3, i) on samples i to i + 3 of count, the last few
    // as a whole vector with the last sample standing in past count (the
    // run's arrays hold a chunk).
    template <typename Quad>
    forcedinline void forEachQuad (const EffectsRack::SampleContext* follow, int count, Quad&& quad) noexcept
    {
        int i = 0;
        for (; i + 4 <= count; i += 4)
            quad (follow[i], follow[i + 1], follow[i + 2], follow[i + 3], i);

        if (i < count)
        {
            const auto& last = follow[count - 1];
            quad (follow[i], follow[std::min (i + 1, count - 1)], follow[std::min (i + 2, count - 1)], last, i);
        }
    }
#endif
} // namespace

void EffectsRack::prepare (double hostSampleRate)
{
    sampleRate = std::max (hostSampleRate, 1.0);

    for (int slot = 0; slot < effectSlotCount; ++slot)
    {
        prepareRamp (amounts[(size_t) slot], sampleRate, amountSetups[slot].seconds, amountSetups[slot].initial);
        prepareRamp (mixes[(size_t) slot], sampleRate, mixSeconds (slot), 0.0f);
    }

    prepareRamp (fadeCurve, sampleRate, 0.025f, 0.0f);
    prepareRamp (distortTone, sampleRate, 0.025f, 50.0f);
    prepareRamp (vibratoDepth, sampleRate, 0.035f, 100.0f);
    prepareRamp (tremoloDepth, sampleRate, 0.035f, 100.0f);
    prepareRamp (flangerRate, sampleRate, 0.035f, 100.0f);
    prepareRamp (flangerFeedback, sampleRate, 0.035f, 100.0f);
    prepareRamp (phaserRate, sampleRate, 0.035f, 100.0f);
    prepareRamp (phaserStages, sampleRate, 0.025f, 4.0f);
    prepareRamp (delayFeedback, sampleRate, 0.040f, 33.0f);
    prepareRamp (delayPingPong, sampleRate, 0.030f, 0.0f);
    prepareRamp (reverbPreDelay, sampleRate, 0.040f, 0.0f);
    prepareRamp (reverbDiffusion, sampleRate, 0.040f, 50.0f);
    tailGate.reset (sampleRate, 0.012);

    clock.prepare (sampleRate);
    fade.prepare (sampleRate);
    phone.prepare (sampleRate);
    distort.prepare (sampleRate);
    loFi.prepare (sampleRate);
    vibrato.prepare (sampleRate);
    tremolo.prepare (sampleRate);
    flanger.prepare (sampleRate);
    phaser.prepare (sampleRate);
    delay.prepare (sampleRate);
    reverb.prepare (sampleRate);

    followDisplay.fill (std::numeric_limits<float>::quiet_NaN());
    reset();
}

void EffectsRack::reset() noexcept
{
    fade.reset();
    phone.reset();
    distort.reset();
    loFi.reset();
    vibrato.reset();
    tremolo.reset();
    flanger.reset();
    phaser.reset();
    delay.reset (amounts[delaySlot].getCurrentValue());
    reverb.reset (percentFraction (amounts[reverbSlot].getCurrentValue()));
    clock.reset();
    for (auto& pair : lfoPairs)
        pair.restart();

    lfoCyclesKnown = false;
    tailGate.setCurrentAndTargetValue (0.0f);
    tailGate.setTargetValue (1.0f);
    rampsSettled = false;
    inputsKnown = false;
    targetsApplied = false; // the tail gate's target moved: the next settings apply in full
}

void EffectsRack::setTargets (const EffectsRackSettings& settings, bool forceTail, bool sameAsLastCall) noexcept
{
    // The same settings again would leave every target where it is (a target
    // set is within tolerance of its setting), and settled ramps would step
    // to the values they hold: nothing to do. The last call's settings were
    // either applied or the same as the applied ones, so settings that equal
    // them to the bit (without NaN) are the same as the applied ones too.
    if (targetsApplied && forceTail == appliedForceTail
        && (sameAsLastCall || sameSettings (settings, appliedSettings)))
        return;

    for (int slot = 0; slot < effectSlotCount; ++slot)
    {
        const bool retired = isRetiredEffectSlot (slot);
        setRampTarget (amounts[(size_t) slot], retired ? 0.0f : settings.amounts[(size_t) slot]);
        setRampTarget (mixes[(size_t) slot], retired ? 0.0f : std::clamp (settings.mixes[(size_t) slot], 0.0f, 1.0f));
    }

    setRampTarget (fadeCurve, settings.fadeCurve);
    setRampTarget (distortTone, settings.distortTone);
    setRampTarget (vibratoDepth, settings.vibratoDepth);
    setRampTarget (tremoloDepth, settings.tremoloDepth);
    setRampTarget (flangerRate, settings.flangerRate);
    setRampTarget (flangerFeedback, settings.flangerFeedback);
    setRampTarget (phaserRate, settings.phaserRate);
    setRampTarget (phaserStages, (float) settings.phaserStages);
    setRampTarget (delayFeedback, settings.delayFeedback);
    setRampTarget (delayPingPong, settings.delayPingPong ? 1.0f : 0.0f);
    setRampTarget (reverbPreDelay, settings.reverbPreDelay);
    setRampTarget (reverbDiffusion, settings.reverbDiffusion);

    // The mixes unclamped: any trace of a tail mix keeps the lines fed.
    const bool tailInUse = std::max (settings.mixes[delaySlot], settings.mixes[reverbSlot]) > 1.0e-4f;
    setRampTarget (tailGate, forceTail || tailInUse ? 1.0f : 0.0f);

    // The next sample steps the ramps and finds out whether they settled.
    rampsSettled = false;

    appliedSettings = settings;
    appliedForceTail = forceTail;
    targetsApplied = true;
}

bool EffectsRack::sameSettings (const EffectsRackSettings& a, const EffectsRackSettings& b) noexcept
{
    // Equal floats (even +0 and -0) give the ramps equal targets; a NaN is never the same.
    return a.amounts == b.amounts && a.mixes == b.mixes && a.fadeCurve == b.fadeCurve
        && a.distortTone == b.distortTone && a.vibratoDepth == b.vibratoDepth && a.tremoloDepth == b.tremoloDepth
        && a.flangerRate == b.flangerRate && a.flangerFeedback == b.flangerFeedback && a.phaserRate == b.phaserRate
        && a.phaserStages == b.phaserStages && a.delayFeedback == b.delayFeedback
        && a.delayPingPong == b.delayPingPong && a.reverbPreDelay == b.reverbPreDelay
        && a.reverbDiffusion == b.reverbDiffusion;
}

void EffectsRack::startBlock (const TransportSnapshot& transport, int rateLengthSamples, int numSamples) noexcept
{
    clock.startBlock (transport, rateLengthSamples, numSamples);
    lfoCyclesKnown = false;
    for (auto& pair : lfoPairs)
        pair.restart();
}

bool EffectsRack::anyRampMoving() const noexcept
{
    const Ramp* const advancedRamps[] = { &fadeCurve, &distortTone, &vibratoDepth, &tremoloDepth,
                                          &flangerRate, &flangerFeedback, &phaserRate, &phaserStages,
                                          &delayFeedback, &delayPingPong, &reverbPreDelay, &reverbDiffusion,
                                          &tailGate };

    for (const auto* ramp : advancedRamps)
        if (ramp->isSmoothing())
            return true;

    for (int slot = 0; slot < effectSlotCount; ++slot)
        if (amounts[(size_t) slot].isSmoothing() || mixes[(size_t) slot].isSmoothing())
            return true;

    return false;
}

const EffectsRack::Values& EffectsRack::nextValues() noexcept
{
    if (rampsSettled)
        return values;

    // The ramps move: the slots' inputs and the LFOs' rates follow them.
    inputsKnown = false;
    lfoCyclesKnown = false;
    values.tail = tailGate.getNextValue();
    values.advanced = nextAdvanced();

    for (int slot = 0; slot < effectSlotCount; ++slot)
    {
        values.amounts[(size_t) slot] = amounts[(size_t) slot].getNextValue();
        values.mixes[(size_t) slot] = mixes[(size_t) slot].getNextValue();
    }

    rampsSettled = ! anyRampMoving();
    return values;
}

EffectsRack::Advanced EffectsRack::nextAdvanced() noexcept
{
    Advanced a;
    a.fadeCurve = fadeCurve.getNextValue();
    a.distortTone = distortTone.getNextValue();
    a.vibratoDepth = vibratoDepth.getNextValue();
    a.tremoloDepth = tremoloDepth.getNextValue();
    a.flangerRate = flangerRate.getNextValue();
    a.flangerFeedback = flangerFeedback.getNextValue();
    a.phaserRate = phaserRate.getNextValue();
    a.phaserStages = phaserStages.getNextValue();
    a.delayFeedback = delayFeedback.getNextValue();
    a.delayPingPong = delayPingPong.getNextValue();
    a.reverbPreDelay = reverbPreDelay.getNextValue();
    a.reverbDiffusion = reverbDiffusion.getNextValue();
    return a;
}

void EffectsRack::takeUnfollowedInputs (const Values& v) noexcept
{
    constexpr float infinity = std::numeric_limits<float>::infinity();
    const Advanced& adv = v.advanced;
    lanes.base.fill (std::numeric_limits<float>::quiet_NaN());
    lanes.scale.fill (1.0f);
    lanes.unfollowed.fill (0.0f);
    lanes.unit.fill (1.0f);
    lanes.low.fill (-infinity);
    lanes.high.fill (infinity);

    const auto setRow = [this] (FollowEffect target, float base, float scale, float unfollowed, float unit, float high)
    {
        const auto lane = (size_t) (row (target) - firstChainRow);
        lanes.base[lane] = base;
        lanes.scale[lane] = scale;
        lanes.unfollowed[lane] = unfollowed;
        lanes.unit[lane] = unit;
        lanes.low[lane] = unit == 1.0f ? -infinity : 0.0f;
        lanes.high[lane] = high;
    };

    // Amounts (percent) and depths (percent) go to the slots as fractions,
    // clamped; mixes are followed in percent and go to the slots as they are.
    setRow (FollowEffect::phone, v.amounts[phoneSlot], 1.0f, v.amounts[phoneSlot], 0.01f, 1.0f);
    setRow (FollowEffect::distort, v.amounts[distortSlot], 1.0f, v.amounts[distortSlot], 0.01f, 1.0f);
    setRow (FollowEffect::loFi, v.amounts[loFiSlot], 1.0f, v.amounts[loFiSlot], 0.01f, 1.0f);
    setRow (FollowEffect::vibrato, adv.vibratoDepth, 1.0f, adv.vibratoDepth, 0.01f, 2.0f);
    setRow (FollowEffect::tremolo, adv.tremoloDepth, 1.0f, adv.tremoloDepth, 0.01f, 1.0f);

    for (const auto& [target, slot] : { std::pair { FollowEffect::flanger, flangerSlot }, { FollowEffect::phaser, phaserSlot },
                                        { FollowEffect::delay, delaySlot }, { FollowEffect::reverb, reverbSlot } })
        setRow (target, v.mixes[(size_t) slot] * 100.0f, 0.01f, v.mixes[(size_t) slot], 1.0f, infinity);

    for (size_t i = 0; i < (size_t) chainLaneCount; ++i)
    {
        jassert (lanes.scale[i] == 1.0f || lanes.unit[i] == 1.0f);
        lanes.factor[i] = lanes.scale[i] * lanes.unit[i];
        unfollowedInputs.rows[i] = std::clamp (lanes.unfollowed[i] * lanes.unit[i], lanes.low[i], lanes.high[i]);
    }

    unfollowedInputs.fadeAmount = percentFraction (v.amounts[fadeSlot]);
    unfollowedInputs.flangerAmount = percentFraction (v.amounts[flangerSlot]);
    unfollowedInputs.phaserAmount = percentFraction (v.amounts[phaserSlot]);
    unfollowedInputs.reverbAmount = percentFraction (v.amounts[reverbSlot]);
    followedInputs = unfollowedInputs;

    const float unfollowedMixes[] = { v.mixes[loFiSlot], v.mixes[vibratoSlot], v.mixes[tremoloSlot],
                                      unfollowedInputs[FollowEffect::flanger], unfollowedInputs[FollowEffect::phaser] };
    unfollowedModulationIdle = std::none_of (std::begin (unfollowedMixes), std::end (unfollowedMixes),
                                             [] (float mix) { return mix > mixActive; });
}

// A row acts when its weight is above 0 and its value finite: then the
// target is base + (value - base) x weight, shown as it is and taken times
// the row's scale. A row that does not act shows NaN and leaves its slot
// the unfollowed value. Either then goes to the slot as
// clamp (x * unit, low, high) (exactly x where the unit is 1 and the range
// unbounded). Lanes of rows the chain does not follow always show NaN
// (their base is NaN).
#if OVREX_USE_SSE2()
// Four lanes from lane first into rows (and the display where show): the
// same single-precision operations as the scalar form; max (low, x) then
// min (high, x) pick exactly as std::clamp does, a NaN x included. Returns
// the lanes that act.
forcedinline int EffectsRack::followLanes (const SampleContext& context, int first, ChainRows& rows, bool show) noexcept
{
    const __m128 magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    const __m128 infinity = _mm_set1_ps (std::numeric_limits<float>::infinity());
    const auto select = [] (__m128 mask, __m128 a, __m128 b) { return _mm_or_ps (_mm_and_ps (mask, a), _mm_andnot_ps (mask, b)); };
    const auto lane = [first] (const ChainRows& r) { return _mm_load_ps (r.data() + first); };

    const __m128 weight = _mm_loadu_ps (context.followWeights.data() + firstChainRow + first);
    const __m128 value = _mm_loadu_ps (context.followValues.data() + firstChainRow + first);
    const __m128 base = lane (lanes.base);
    const __m128 result = _mm_add_ps (base, _mm_mul_ps (_mm_sub_ps (value, base), weight));
    const __m128 acts = _mm_and_ps (_mm_cmpgt_ps (weight, _mm_setzero_ps()),
                                    _mm_cmplt_ps (_mm_and_ps (value, magnitude), infinity));
    if (show)
        _mm_storeu_ps (followDisplay.data() + firstChainRow + first, select (acts, result, _mm_set1_ps (std::numeric_limits<float>::quiet_NaN())));
    // clamp (result x factor) is clamp (result x scale x unit) exactly, and
    // the unfollowed input clamp (unfollowed x unit).
    const __m128 clamped = _mm_min_ps (lane (lanes.high), _mm_max_ps (lane (lanes.low), _mm_mul_ps (result, lane (lanes.factor))));
    _mm_store_ps (rows.data() + first, select (acts, clamped, lane (unfollowedInputs.rows)));
    return _mm_movemask_ps (acts);
}
#endif

void EffectsRack::followRows (const SampleContext& context, int weighted, ChainRows& rows) noexcept
{
   #if OVREX_USE_SSE2()
    static_assert (chainLaneCount == 12);

    if (everyVectorWeighted (weighted))
    {
        for (int i = 0; i < chainLaneCount; i += 4)
            followLanes (context, i, rows, true);
        restingVectors = 0;
        return;
    }

    // A group without a weight that rested on its last pass gives what it holds.
    for (int i = 0; i < chainLaneCount; i += 4)
    {
        const int vector = 1 << (i / 4);
        if (((weighted >> i) & 0xf) == 0 && (restingVectors & vector) != 0)
            continue;

        restingVectors = followLanes (context, i, rows, true) == 0 ? restingVectors | vector : restingVectors & ~vector;
    }
   #else
    juce::ignoreUnused (weighted);
    const float* weights = context.followWeights.data() + firstChainRow;
    const float* rowValues = context.followValues.data() + firstChainRow;
    float* display = followDisplay.data() + firstChainRow;

    for (size_t i = 0; i < (size_t) chainLaneCount; ++i)
    {
        const float base = lanes.base[i];
        const float result = base + (rowValues[i] - base) * weights[i];
        const bool acts = weights[i] > 0.0f && std::isfinite (rowValues[i]);
        display[i] = acts ? result : std::numeric_limits<float>::quiet_NaN();
        const float taken = acts ? result * lanes.scale[i] : lanes.unfollowed[i];
        rows[i] = std::clamp (taken * lanes.unit[i], lanes.low[i], lanes.high[i]);
    }
   #endif
}

// Forced inline: the sample loop calls it on every sample.
forcedinline void EffectsRack::knowInputs (const Values& v) noexcept
{
    if (! inputsKnown)
    {
        takeUnfollowedInputs (v);
        inputsKnown = true;
    }
}

// Forced inline: the sample loop calls it on every sample.
forcedinline const EffectsRack::SlotInputs& EffectsRack::slotInputs (const Values& v, const SampleContext& context) noexcept
{
    knowInputs (v);

    // Without a weighted row every row shows NaN and every slot takes its
    // unfollowed input.
    const int weighted = weightedLanes (context);

    if ((weighted & chainRowMask (firstChainRow)) == 0)
    {
        if (! displayCleared)
        {
            for (auto target : chainRows)
                followDisplay[(size_t) row (target)] = std::numeric_limits<float>::quiet_NaN();
            displayCleared = true;
        }
        return unfollowedInputs;
    }

    followRows (context, weighted, followedInputs.rows);
    displayCleared = false;
    return followedInputs;
}

// The rates move with the settings ramps at most and the clock's cycle with
// a block: the cycles stay as they are while neither moves.
const float* EffectsRack::currentLfoCycles (const Values& v, const SlotInputs& in) noexcept
{
    if (lfoCyclesKnown)
        return lfoCyclesNow;

    const float rates[lfoCount] = { VibratoEffect::lfoRate (v.amounts[vibratoSlot]),
                                    TremoloEffect::lfoRate (v.amounts[tremoloSlot]),
                                    FlangerEffect::lfoRate (in.flangerAmount, v.advanced.flangerRate),
                                    PhaserEffect::lfoRate (in.phaserAmount, v.advanced.phaserRate) };

    for (int i = 0; i < lfoCount; ++i)
        lfoCyclesNow[i] = lfoCycles[(size_t) i].get (clock, rates[i]);

    lfoCyclesKnown = true;
    return lfoCyclesNow;
}

// Each LFO's sine is a function of the clock phase and its cycles alone: the
// LFOs go in pairs (vibrato and tremolo, flanger and phaser), each pair one
// oscillator, and a pair is worked out the first time one of its effects runs.
class EffectsRack::LazyLfoSines
{
public:
    // run: the pairs worked out beforehand, this sample its runIndex.
    LazyLfoSines (EffectsRack& r, const Values& v, const SlotInputs& in, int index, const RunWork& run, int runIndex) noexcept
        : rack (r), values (v), inputs (in), sampleIndex (index), given (run.sines), givenIndex (runIndex)
    {
    }

    float get (Lfo lfo) noexcept
    {
        static_assert (vibratoLfo == 0 && tremoloLfo == 1 && flangerLfo == 2 && phaserLfo == 3);
        const int first = lfo & ~1;

        if (const float* pair = given[(size_t) (first / 2)])
            return pair[2 * givenIndex + lfo - first];

        if ((known & (1 << first)) == 0)
        {
            rack.lfoPairs[(size_t) (first / 2)].sinesAt (rack.clock, sampleIndex, rack.currentLfoCycles (values, inputs) + first,
                                                         sines + first);
            known |= 1 << first;
        }

        return sines[lfo];
    }

private:
    EffectsRack& rack;
    const Values& values;
    const SlotInputs& inputs;
    const int sampleIndex;
    const std::array<const float*, lfoCount / 2>& given;
    const int givenIndex;
    int known = 0; // bit of a pair's first LFO: the pair's sines are known
    float sines[lfoCount];
};

void EffectsRack::processSample (float& left, float& right, const SampleContext& context) noexcept
{
    const Values& v = nextValues();
    const SlotInputs& in = slotInputs (v, context);
    fade.process (left, right, context.slicePhase, { in.fadeAmount, v.advanced.fadeCurve, v.mixes[fadeSlot] });

    if (const float mix = v.mixes[phoneSlot]; mix > mixActive)
        phone.process (left, right, { in[FollowEffect::phone], mix });

    distort.process (left, right, { in[FollowEffect::distort], v.advanced.distortTone, v.mixes[distortSlot] });
    modulationChain (left, right, context.sampleIndex, v, in, unfollowedModulationIdle && &in == &unfollowedInputs, RunWork {}, 0);
    delay.process (left, right, delaySettings (v, in[FollowEffect::delay]));
    reverb.process (left, right, reverbSettings (v, in, in[FollowEffect::reverb]));
}

void EffectsRack::processRun (float* left, float* right, const SampleContext* contexts, int count) noexcept
{
    if (count > 0)
        processRun (left, right, { contexts[0].sampleIndex, nullptr, contexts, false }, count);
}

void EffectsRack::processRun (float* left, float* right, const SampleRun& run, int count) noexcept
{
    // While a ramp moves the values change from sample to sample.
    if (! rampsSettled)
    {
        if (! run.followHeld)
        {
            for (int i = 0; i < count; ++i)
                processSample (left[i], right[i], run.follow[i]);
            return;
        }

        SampleContext context = run.follow[0];

        for (int i = 0; i < count; ++i)
        {
            context.sampleIndex = run.firstSampleIndex + i;
            context.slicePhase = run.slicePhases[i];
            processSample (left[i], right[i], context);
        }
        return;
    }

    // Settled values hold for the whole run. Each effect's state is its own,
    // so the fade, the phone and the distortion, which read only the phase
    // and their inputs, run first over the run, then the rest of the chain
    // sample by sample. Held Follow rows give every sample the same inputs.
    const Values& v = values;
    const SampleContext* const follow = run.follow;
    const double* const slicePhases = run.slicePhases;
    const int firstSampleIndex = run.firstSampleIndex;
    knowInputs (v);
    const SlotInputs* const heldInputs = run.followHeld ? &slotInputs (v, follow[0]) : nullptr;
    const int groups = runRowGroups (v);
    constexpr int chunk = runChunk;

    for (int start = 0; start < count; start += chunk)
    {
        const int length = std::min (chunk, count - start);
        float* const runLeft = left + start;
        float* const runRight = right + start;

        double contextPhases[chunk];
        const double* phases = run.followHeld ? slicePhases + start : contextPhases;

        if (! run.followHeld)
        {
            for (int i = 0; i < length; ++i)
                contextPhases[i] = follow[start + i].slicePhase;
        }

        fade.processRun (runLeft, runRight, phases, length,
                         { percentFraction (v.amounts[fadeSlot]), v.advanced.fadeCurve, v.mixes[fadeSlot] });

        // The rows of every sample, one array per row; the last sample's
        // rows go to the display as sample by sample.
        RunRows rows;

        if (heldInputs != nullptr)
        {
            holdRunRows (*heldInputs, length, groups, rows);
        }
        else
        {
            followRunRows (follow + start, length, groups, rows);
            slotInputs (v, follow[start + length - 1]);
        }

        // Then the phone and the distortion over the run, with their
        // amounts' functions four samples at a time.
        const float* const phoneAmounts = rows[FollowEffect::phone];
        const float* const distortAmounts = rows[FollowEffect::distort];
        const float* const flangerMixes = rows[FollowEffect::flanger];
        const float* const phaserMixes = rows[FollowEffect::phaser];

        if (const float mix = v.mixes[phoneSlot]; mix > mixActive)
            phone.processRun (runLeft, runRight, phoneAmounts, length, mix);

        // An amount that holds keeps its shape for the whole run.
        const bool amountsMove = heldInputs == nullptr && ! holdsOver (distortAmounts, length);

        if (amountsMove)
            distort.processRun (runLeft, runRight, distortAmounts, length, v.advanced.distortTone, v.mixes[distortSlot]);
        else
            distort.processRun (runLeft, runRight, length, { distortAmounts[0], v.advanced.distortTone, v.mixes[distortSlot] });

        // A pair of LFOs that every sample asks for is worked out for the
        // whole run at once, with the same values as sample by sample (the
        // vibrato's and tremolo's mixes hold for the run; a sample whose
        // modulation is idle has neither the flanger's nor the phaser's mix
        // above mixActive; held rows give every sample the first's inputs).
        const auto [eitherEverywhere, bothEverywhere] = mixesEverywhere (flangerMixes, phaserMixes, heldInputs != nullptr ? 1 : length);

        const bool pairEverywhere[] = { v.mixes[vibratoSlot] > mixActive || v.mixes[tremoloSlot] > mixActive, eitherEverywhere };
        float pairSines[lfoCount / 2][2 * chunk];
        RunWork work;

        for (size_t pair = 0; pair < lfoPairs.size(); ++pair)
        {
            if (pairEverywhere[pair])
            {
                lfoPairs[pair].sinesOver (clock, firstSampleIndex + start, length, currentLfoCycles (v, unfollowedInputs) + 2 * pair,
                                          pairSines[pair]);
                work.sines[pair] = pairSines[pair];
            }
        }

        // Where all four LFOs run on every sample (the vibrato's and
        // tremolo's mixes hold for the run), their ramps glide over it at once.
        float glided[lfoCount * chunk];
        if (work.sines[0] != nullptr && work.sines[1] != nullptr && v.mixes[vibratoSlot] > mixActive
            && v.mixes[tremoloSlot] > mixActive && bothEverywhere)
        {
            work.glidedCount = glideLfosOver (work.sines, length, glided);
            work.glided = glided;
        }

        // A lo-fi amount that moves has its settings worked out over the run
        // (its mix holds for the run; above mixActive no sample's modulation
        // is idle).
        if (v.mixes[loFiSlot] > mixActive && heldInputs == nullptr)
        {
            const float* const loFiAmounts = rows[FollowEffect::loFi];

            if (! holdsOver (loFiAmounts, length))
            {
                LoFiEffect::settingsFor (loFiAmounts, length, sampleRate, runLoFiSettings.data());
                work.loFi = runLoFiSettings.data();
            }
        }

        // The glided samples run through the chain from the lo-fi to the
        // phaser effect by effect, the rest sample by sample. A sample whose
        // flanger and phaser mixes are at most mixActive while the
        // unfollowed inputs keep the modulation idle runs none of it, as
        // every slot's mix is then at most mixActive.
        if (work.glidedCount > 0)
            modulationOverGlided (runLeft, runRight, firstSampleIndex + start, v, rows, work);

        // Where that holds for every sample, none needs asking.
        const int distinct = heldInputs != nullptr ? 1 : length;
        const bool everySampleIdle = unfollowedModulationIdle && ! eitherAnywhere (flangerMixes, phaserMixes, distinct);

        for (int i = everySampleIdle ? length : work.glidedCount; i < length; ++i)
        {
            const bool idle = unfollowedModulationIdle && ! (flangerMixes[i] > mixActive) && ! (phaserMixes[i] > mixActive);
            if (! idle)
                modulationChain (runLeft[i], runRight[i], firstSampleIndex + start + i, v, runSampleInputs (rows, groups, i), false, work, i);
        }

        // The delay and the reverb keep their states apart from the rest of
        // the chain: each runs over the run after it, with Follow on its mix
        // alone (the reverb's amount is not followed, so every sample's is
        // the unfollowed one).
        delay.processRun (runLeft, runRight, length, delaySettings (v, 0.0f), rows[FollowEffect::delay]);
        reverb.processRun (runLeft, runRight, length, reverbSettings (v, unfollowedInputs, 0.0f), rows[FollowEffect::reverb]);
    }
}

int EffectsRack::runRowGroups (const Values& v) const noexcept
{
    // FADE's group holds PHONE and DISTORT, FLANGER's the mixes from the
    // flanger on, which every run reads; LO-FI's group matters only where
    // one of its slots runs.
    const bool loFiGroup = v.mixes[loFiSlot] > mixActive || v.mixes[vibratoSlot] > mixActive || v.mixes[tremoloSlot] > mixActive;
    return loFiGroup ? 0b111 : 0b101;
}

void EffectsRack::holdRunRows (const SlotInputs& in, int count, int groups, RunRows& rows) noexcept
{
    for (int lane = 0; lane < chainLaneCount; ++lane)
    {
        if ((groups & (1 << (lane / 4))) == 0)
            continue;

        float* const out = rows.lanes[lane];
       #if OVREX_USE_SSE2()
        // Whole vectors, up to three past count (the arrays hold a chunk).
        const __m128 row = _mm_set1_ps (in.rows[(size_t) lane]);
        for (int i = 0; i < count; i += 4)
            _mm_store_ps (out + i, row);
       #else
        std::fill (out, out + count, in.rows[(size_t) lane]);
       #endif
    }
}

void EffectsRack::followRunRows (const SampleContext* follow, int count, int groups, RunRows& rows) const noexcept
{
   #if OVREX_USE_SSE2()
    // Four samples at a time, each with followLanes's single-precision
    // operations, then turned into one array per lane. A lane that acts
    // takes clamp (result x factor), which is clamp (result x scale x unit)
    // exactly; one that does not takes the unfollowed input, which is
    // clamp (unfollowed x unit). Four samples without a weight in a group
    // take the unfollowed inputs outright. Only the lanes of the chain's
    // rows are set: FADE and the retired rows are never read.
    static_assert (chainLaneCount == 12 && row (FollowEffect::phone) - firstChainRow == 1
                   && row (FollowEffect::loFi) - firstChainRow == 5 && row (FollowEffect::flanger) - firstChainRow == 8);
    const __m128 zero = _mm_setzero_ps();

    // The lanes' constants from lane first on, as followLanes takes them.
    const auto lanesFrom = [this] (int first) noexcept
    {
        const auto lane = [first] (const ChainRows& r) { return _mm_load_ps (r.data() + first); };
        return RowLanes { lane (lanes.base), lane (lanes.factor), lane (lanes.low), lane (lanes.high), lane (unfollowedInputs.rows) };
    };

    // PHONE and DISTORT, the two of their group the chain reads, two samples
    // to a vector: half the work of their whole group.
    if ((groups & 0b001) != 0)
    {
        constexpr int first = 1;
        const auto pairOf = [] (const float* a, const float* b) noexcept
        {
            return _mm_movelh_ps (_mm_castsi128_ps (_mm_loadl_epi64 (reinterpret_cast<const __m128i*> (a))),
                                  _mm_castsi128_ps (_mm_loadl_epi64 (reinterpret_cast<const __m128i*> (b))));
        };
        const auto twice = [&pairOf] (const ChainRows& r) noexcept { return pairOf (r.data() + first, r.data() + first); };
        const RowLanes l { twice (lanes.base), twice (lanes.factor), twice (lanes.low), twice (lanes.high), twice (unfollowedInputs.rows) };
        float* const phoneOut = rows.lanes[first];
        float* const distortOut = rows.lanes[first + 1];
        constexpr int offset = firstChainRow + first;

        forEachQuad (follow, count, [&] (const SampleContext& c0, const SampleContext& c1, const SampleContext& c2, const SampleContext& c3, int i)
        {
            const __m128 weight01 = pairOf (c0.followWeights.data() + offset, c1.followWeights.data() + offset);
            const __m128 weight23 = pairOf (c2.followWeights.data() + offset, c3.followWeights.data() + offset);
            const __m128 weighted01 = _mm_cmpgt_ps (weight01, zero), weighted23 = _mm_cmpgt_ps (weight23, zero);
            __m128 r01 = l.rested, r23 = l.rested;

            if (_mm_movemask_ps (_mm_or_ps (weighted01, weighted23)) != 0)
            {
                const __m128 weight[2] = { weight01, weight23 }, weighted[2] = { weighted01, weighted23 };
                const __m128 value[2] = { pairOf (c0.followValues.data() + offset, c1.followValues.data() + offset),
                                          pairOf (c2.followValues.data() + offset, c3.followValues.data() + offset) };
                __m128 r[2];
                followedVectors<true> (l, weight, weighted, value, 0xf, r);
                r01 = r[0];
                r23 = r[1];
            }

            _mm_store_ps (phoneOut + i, _mm_shuffle_ps (r01, r23, _MM_SHUFFLE (2, 0, 2, 0)));
            _mm_store_ps (distortOut + i, _mm_shuffle_ps (r01, r23, _MM_SHUFFLE (3, 1, 3, 1)));
        });
    }

    // LO-FI's group (its first lane retired) clamped, FLANGER's (mixes,
    // whose range is unbounded and unit 1) taken as they are.
    for (const int first : { 4, 8 })
    {
        if ((groups & (1 << (first / 4))) == 0)
            continue;

        const RowLanes l = lanesFrom (first);
        const int offset = firstChainRow + first;
        float* const out0 = rows.lanes[first];
        float* const out1 = rows.lanes[first + 1];
        float* const out2 = rows.lanes[first + 2];
        float* const out3 = rows.lanes[first + 3];
        const bool mixLanes = first == 8;
        jassert (! mixLanes || (std::all_of (lanes.low.begin() + first, lanes.low.end(), [] (float x) { return x == -std::numeric_limits<float>::infinity(); })
                                && std::all_of (lanes.high.begin() + first, lanes.high.end(), [] (float x) { return x == std::numeric_limits<float>::infinity(); })));

        const auto quad = [&] (auto clamps, const SampleContext& c0, const SampleContext& c1, const SampleContext& c2,
                               const SampleContext& c3, int i)
        {
            const SampleContext* const c[4] = { &c0, &c1, &c2, &c3 };
            __m128 weight[4], weighted[4];
            for (int k = 0; k < 4; ++k)
            {
                weight[k] = _mm_loadu_ps (c[k]->followWeights.data() + offset);
                weighted[k] = _mm_cmpgt_ps (weight[k], zero);
            }

            __m128 r[4] = { l.rested, l.rested, l.rested, l.rested };

            if (_mm_movemask_ps (_mm_or_ps (_mm_or_ps (weighted[0], weighted[1]), _mm_or_ps (weighted[2], weighted[3]))) != 0)
            {
                __m128 value[4];
                for (int k = 0; k < 4; ++k)
                    value[k] = _mm_loadu_ps (c[k]->followValues.data() + offset);
                // The first lane of LO-FI's group is retired: nobody reads it.
                followedVectors<decltype (clamps)::value> (l, weight, weighted, value, decltype (clamps)::value ? 0xe : 0xf, r);
            }

            // The transpose; the first lane of LO-FI's group is not read.
            const __m128 t0 = _mm_unpacklo_ps (r[0], r[1]), t1 = _mm_unpacklo_ps (r[2], r[3]);
            const __m128 t2 = _mm_unpackhi_ps (r[0], r[1]), t3 = _mm_unpackhi_ps (r[2], r[3]);
            if (! decltype (clamps)::value)
                _mm_store_ps (out0 + i, _mm_movelh_ps (t0, t1));
            _mm_store_ps (out1 + i, _mm_movehl_ps (t1, t0));
            _mm_store_ps (out2 + i, _mm_movelh_ps (t2, t3));
            _mm_store_ps (out3 + i, _mm_movehl_ps (t3, t2));
        };

        if (mixLanes)
            forEachQuad (follow, count, [&] (const SampleContext& c0, const SampleContext& c1, const SampleContext& c2, const SampleContext& c3, int i)
                         { quad (std::false_type {}, c0, c1, c2, c3, i); });
        else
            forEachQuad (follow, count, [&] (const SampleContext& c0, const SampleContext& c1, const SampleContext& c2, const SampleContext& c3, int i)
                         { quad (std::true_type {}, c0, c1, c2, c3, i); });
    }
   #else
    // followRows without its display: a copy of the rack, whose lanes it reads.
    for (int i = 0; i < count; ++i)
    {
        const float* weights = follow[i].followWeights.data() + firstChainRow;
        const float* rowValues = follow[i].followValues.data() + firstChainRow;

        for (int l = 0; l < chainLaneCount; ++l)
        {
            if ((groups & (1 << (l / 4))) == 0)
                continue;

            const auto k = (size_t) l;
            const float base = lanes.base[k];
            const float result = base + (rowValues[l] - base) * weights[l];
            const bool acts = weights[l] > 0.0f && std::isfinite (rowValues[l]);
            const float taken = acts ? result * lanes.scale[k] : lanes.unfollowed[k];
            rows.lanes[l][i] = std::clamp (taken * lanes.unit[k], lanes.low[k], lanes.high[k]);
        }
    }
   #endif
}

EffectsRack::SlotInputs EffectsRack::runSampleInputs (const RunRows& rows, int groups, int i) const noexcept
{
    // The lanes of the chain's rows alone: the others are not set.
    constexpr int chainLanes = chainRowMask (firstChainRow);
    SlotInputs in = unfollowedInputs;
    for (int lane = 0; lane < chainLaneCount; ++lane)
        if ((chainLanes & (1 << lane)) != 0 && (groups & (1 << (lane / 4))) != 0)
            in.rows[(size_t) lane] = rows.lanes[lane][i];
    return in;
}

int EffectsRack::glideLfosOver (const std::array<const float*, lfoCount / 2>& pairSines, int count, float* out) noexcept
{
    static_assert (vibratoLfo == 0 && tremoloLfo == 1 && flangerLfo == 2 && phaserLfo == 3 && lfoCount == 4);
    Ramp* const ramps[lfoCount] = { &vibrato.getLfoRamp(), &tremolo.getLfoRamp(), &flanger.getLfoRamp(), &phaser.getLfoRamp() };

   #if OVREX_USE_SSE2()
    alignas (16) float current[lfoCount], target[lfoCount], fraction[lfoCount], from[lfoCount];
    for (int lfo = 0; lfo < lfoCount; ++lfo)
    {
        current[lfo] = ramps[lfo]->getCurrentValue();
        target[lfo] = ramps[lfo]->getTargetValue();
        fraction[lfo] = ramps[lfo]->glideFraction();
        if (! (fraction[lfo] > 0.0f))
            return 0; // a ramp of one step or none jumps: sample by sample
    }

    // Each lane restarts its ramp as glideTowards (vibrato, flanger) or
    // chaseTowards (tremolo, phaser) does on a target that moved: the same
    // operations. A target equal to the last (or, gliding, within
    // rounding of it) ends the stretch; the rest goes sample by sample.
    // With finite sines both tests are one: |next - last| at most
    // max (smallest, epsilon x max (|next|, |last|)) gliding, at most 0
    // (the two equal) chasing, where smallest and epsilon are 0: 0 x a
    // finite magnitude is +0, and a NaN tolerance (from an infinite sine)
    // ends nothing, as |next - last| is then never 0.
    const __m128 magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    const __m128 smallest = _mm_setr_ps (std::numeric_limits<float>::min(), 0.0f, std::numeric_limits<float>::min(), 0.0f);
    const __m128 epsilon = _mm_setr_ps (std::numeric_limits<float>::epsilon(), 0.0f, std::numeric_limits<float>::epsilon(), 0.0f);
    const __m128 step = _mm_load_ps (fraction);
    const __m128 initial = _mm_load_ps (current);
    __m128 value = initial, last = _mm_load_ps (target);
    __m128 lastMagnitude = _mm_and_ps (last, magnitude);
    // Held apart from the array, which out might share memory with as far as the compiler knows.
    const float* const firstPair = pairSines[0];
    const float* const secondPair = pairSines[1];

    const auto sinesAt = [firstPair, secondPair] (int i) noexcept
    {
        return _mm_movelh_ps (_mm_castsi128_ps (_mm_loadl_epi64 (reinterpret_cast<const __m128i*> (firstPair + 2 * i))),
                              _mm_castsi128_ps (_mm_loadl_epi64 (reinterpret_cast<const __m128i*> (secondPair + 2 * i))));
    };
    // Operands in the order that lets each step overwrite what it no longer
    // needs: |previous - next| is |next - last| exactly, and the maxima's
    // order matters only with a NaN, where the difference is NaN or
    // infinite and no tolerance (0 chasing, NaN or 0 either way) lets it end.
    const auto ends = [&] (__m128 next, __m128 nextMagnitude, __m128 previous, __m128 previousMagnitude) noexcept
    {
        const __m128 difference = _mm_and_ps (_mm_sub_ps (previous, next), magnitude);
        const __m128 tolerance = _mm_max_ps (_mm_mul_ps (_mm_max_ps (previousMagnitude, nextMagnitude), epsilon), smallest);
        return _mm_movemask_ps (_mm_cmple_ps (difference, tolerance)) != 0;
    };
    const auto glide = [step] (__m128 held, __m128 next) noexcept { return _mm_add_ps (held, _mm_mul_ps (_mm_sub_ps (next, held), step)); };

    // Two samples a turn, each one's sines the next one's last without a copy.
    int done = 0;
    bool ended = false;
    for (; done + 2 <= count; done += 2)
    {
        const __m128 next = sinesAt (done);
        const __m128 nextMagnitude = _mm_and_ps (next, magnitude);
        if (ends (next, nextMagnitude, last, lastMagnitude))
        {
            ended = true;
            break;
        }
        value = glide (value, next);
        _mm_storeu_ps (out + lfoCount * done, value);

        const __m128 after = sinesAt (done + 1);
        const __m128 afterMagnitude = _mm_and_ps (after, magnitude);
        if (ends (after, afterMagnitude, next, nextMagnitude))
        {
            last = next;
            ++done;
            ended = true;
            break;
        }
        value = glide (value, after);
        _mm_storeu_ps (out + lfoCount * (done + 1), value);
        last = after;
        lastMagnitude = afterMagnitude;
    }

    if (! ended && done < count)
    {
        const __m128 next = sinesAt (done);
        if (! ends (next, _mm_and_ps (next, magnitude), last, lastMagnitude))
        {
            value = glide (value, next);
            _mm_storeu_ps (out + lfoCount * done, value);
            last = next;
            ++done;
        }
    }

    // The value before the last sample's step: the one before in out.
    const __m128 before = done >= 2 ? _mm_loadu_ps (out + lfoCount * (done - 2)) : initial;

    if (done > 0)
    {
        _mm_store_ps (from, before);
        _mm_store_ps (current, value);
        _mm_store_ps (target, last);
        for (int lfo = 0; lfo < lfoCount; ++lfo)
            ramps[lfo]->restartedGlide (from[lfo], current[lfo], target[lfo]);
    }

    return done;
   #else
    juce::ignoreUnused (ramps, pairSines, count, out);
    return 0;
   #endif
}

void EffectsRack::modulationOverGlided (float* left, float* right, int firstSampleIndex, const Values& v,
                                        const RunRows& rows, const RunWork& run) noexcept
{
    // Every slot from the vibrato to the phaser runs on every such sample
    // (their mixes are above mixActive), each with its own state: one after
    // another over the run gives what sample by sample does.
    const int count = run.glidedCount;
    const float* const flangerMixes = rows[FollowEffect::flanger];
    const float* const phaserMixes = rows[FollowEffect::phaser];

    // Without settings of its own the lo-fi's amount holds for the run.
    if (const float mix = v.mixes[loFiSlot]; mix > mixActive)
    {
        if (run.loFi != nullptr)
            loFi.processRun (left, right, count, run.loFi, 1, mix, clock, firstSampleIndex);
        else
            loFi.processRun (left, right, count, rows[FollowEffect::loFi][0], mix, clock, firstSampleIndex);
    }

    // The amounts of the flanger and the phaser are not followed: every
    // sample's is the first's.
    const Advanced& adv = v.advanced;
    vibrato.processRun (left, right, count, rows[FollowEffect::vibrato], v.mixes[vibratoSlot], run.glided + vibratoLfo, lfoCount);
    TremoloEffect::processRun (left, right, count, rows[FollowEffect::tremolo], v.mixes[tremoloSlot], run.glided + tremoloLfo, lfoCount);
    flanger.processRun (left, right, count, { unfollowedInputs.flangerAmount, adv.flangerRate, adv.flangerFeedback, 0.0f }, flangerMixes,
                        run.glided + flangerLfo, lfoCount);
    phaser.processRun (left, right, count, { unfollowedInputs.phaserAmount, adv.phaserRate, adv.phaserStages, 0.0f }, phaserMixes,
                       run.glided + phaserLfo, lfoCount);
}

DelayEffect::Settings EffectsRack::delaySettings (const Values& v, float mix) noexcept
{
    return { v.amounts[delaySlot], v.advanced.delayFeedback, v.advanced.delayPingPong, mix, v.tail };
}

ReverbEffect::Settings EffectsRack::reverbSettings (const Values& v, const SlotInputs& in, float mix) noexcept
{
    return { in.reverbAmount, v.advanced.reverbPreDelay, v.advanced.reverbDiffusion, mix, v.tail };
}

forcedinline void EffectsRack::modulationChain (float& left, float& right, int sampleIndex, const Values& v,
                                                const SlotInputs& in, bool modulationIdle, const RunWork& run, int runIndex) noexcept
{
    const Advanced& adv = v.advanced;

    LazyLfoSines lfo (*this, v, in, sampleIndex, run, runIndex);

    // Lo-fi to phaser, each where its mix is above mixActive: with the
    // unfollowed inputs that is known once per change of the values.
    if (! modulationIdle)
    {
        if (const float mix = v.mixes[loFiSlot]; mix > mixActive)
        {
            if (run.loFi != nullptr)
                loFi.processWith (left, right, run.loFi[runIndex], mix, clock, clock.phaseAt (sampleIndex));
            else
                loFi.process (left, right, { in[FollowEffect::loFi], mix }, clock, clock.phaseAt (sampleIndex));
        }

        if (const float mix = v.mixes[vibratoSlot]; mix > mixActive)
            vibrato.process (left, right, { v.amounts[vibratoSlot], in[FollowEffect::vibrato], mix }, lfo.get (vibratoLfo));

        if (const float mix = v.mixes[tremoloSlot]; mix > mixActive)
            tremolo.process (left, right, { v.amounts[tremoloSlot], in[FollowEffect::tremolo], mix }, lfo.get (tremoloLfo));

        if (const float mix = in[FollowEffect::flanger]; mix > mixActive)
            flanger.process (left, right, { in.flangerAmount, adv.flangerRate, adv.flangerFeedback, mix }, lfo.get (flangerLfo));

        if (const float mix = in[FollowEffect::phaser]; mix > mixActive)
            phaser.process (left, right, { in.phaserAmount, adv.phaserRate, adv.phaserStages, mix }, lfo.get (phaserLfo));
    }
}

int EffectsRack::getDelayLineLength (int line) const noexcept
{
    switch (line)
    {
        case 1: return vibrato.getLine().getLength();
        case 2: return flanger.getLine().getLength();
        case 3: return delay.getLine().getLength();
        case 4: return reverb.getFirstLine().getLength();
        case 5: return reverb.getSecondLine().getLength();
        case 6: return reverb.getPreDelayLine().getLength();
        default: return 0;
    }
}

} // namespace ovrex

/*
 * Turns the raw parameter values and the host's play position into plain structs for one block.
 * The constructor looks up each parameter once, and later reads go through the stored pointers.
 * The read templates take a loader: a plain one for makeSettings and makeConfig, and one that also
 * records what it read for update. update compares that record with the present values and
 * rebuilds both structs only when something differs. makeTransport stands apart and keeps no
 * state.
 */
#include "core/BlockSnapshots.h"

#include "engine/SimdPath.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#if OVREX_USE_SSE2()
    #include <emmintrin.h>
#endif

namespace ovrex
{

namespace
{
    // The order must match the Parameter enum, whose values index the pointers looked up from this
    // list. A new parameter goes to the same place in both, or the ones after it are read under
    // the wrong name.
    constexpr const char* parameterIds[BlockSnapshots::parameterCount] = {
        "power", "rate", "refresh", "extendLoop", "mode", "freeTime", "gate", "gateMix", "gateAttack",
        "gateRelease", "smooth", "smoothMix", "filter", "filterMix", "lowPassResonance", "lowPassSlope",
        "highPassResonance", "highPassSlope", "width", "widthMix", "mix", "output", "freeze", "reverse",
        "sliceFadeIn", "sliceFadeOut", "fadeCurve", "distortTone", "vibratoDepth", "tremoloDepth",
        "flangerRate", "flangerFeedback", "phaserRate", "phaserStages", "delayFeedback", "delayPingPong",
        "reverbPreDelay", "reverbDiffusion", "autoStutterEnabled", "autoStutterFrom", "autoStutterTo",
        "autoStutterGridSync", "autoStutterMovement"
    };

    // Read in place of a parameter the tree does not have (never the case
    // with our own layout).
    const std::atomic<float> missingValue { 0.0f };

    // Fills the list of watched values up to a whole group.
    const std::atomic<float> padding { 0.0f };

    // Never returns null, so the readers use these pointers without a test.
    const std::atomic<float>* lookUp (juce::AudioProcessorValueTreeState& state, const char* id)
    {
        auto* value = state.getRawParameterValue (id);
        jassert (value != nullptr);
        return value != nullptr ? value : &missingValue;
    }

    // NaN is never on.
    bool isOn (float value) noexcept { return value >= 0.5f; }

    // Truncates towards zero. A NaN, or a value beyond the range of int,
    // would make a plain cast undefined, so those saturate (NaN gives 0).
    int32_t toIndex (float value) noexcept
    {
        // NaN fails this comparison and the two below, and so ends at 0. Otherwise the fraction is
        // dropped: 2.9 gives 2 and -2.9 gives -2.
        if (std::abs (value) < 2147483648.0f)
            return static_cast<int32_t> (value);

        if (value > 0.0f)
            return std::numeric_limits<int32_t>::max();

        return value < 0.0f ? std::numeric_limits<int32_t>::min() : 0;
    }

    // 50 gives 0.5.
    float percent (float value) noexcept { return value * 0.01f; }

    // The presence test must come first, as an empty optional may not be read.
    bool isFinite (const juce::Optional<double>& value) noexcept
    {
        return value.hasValue() && std::isfinite (*value);
    }

    // Relaxed order is enough because each value stands for itself. Values read one after another
    // need not belong to the same moment.
    float loadRelaxed (const std::atomic<float>* value) noexcept
    {
        return value->load (std::memory_order_relaxed);
    }

    // Copies the bytes, which is the defined way to see a float's bits. Comparing bits lets a NaN
    // equal itself, while 0 and -0 count as different.
    uint32_t bitsOf (float x) noexcept
    {
        uint32_t bits = 0;
        std::memcpy (&bits, &x, sizeof bits);
        return bits;
    }
} // namespace

// Searches by name happen only here. The pointers lead into the state, which must therefore
// outlive this object.
BlockSnapshots::BlockSnapshots (juce::AudioProcessorValueTreeState& state, const FollowParameterValues& follow)
    : followValues (follow)
{
    for (int i = 0; i < parameterCount; ++i)
        values[(size_t) i] = lookUp (state, parameterIds[i]);

    for (int slot = 0; slot < effectSlotCount; ++slot)
    {
        effectAmounts[(size_t) slot] = lookUp (state, ParameterIDs::effectAmount[slot]);
        effectMixes[(size_t) slot] = lookUp (state, ParameterIDs::effectMix[slot]);
    }
}

struct BlockSnapshots::Reader
{
    float operator() (const std::atomic<float>* value) const noexcept { return loadRelaxed (value); }
};

// Loads like Reader, but also appends the pointer and the bits it returned to the list, and notes
// whether all values so far were finite. The list needs room for every value read plus the
// padding, since nothing here checks the end.
struct BlockSnapshots::WatchingReader
{
    Watched& list;
    bool finite = true;

    float operator() (const std::atomic<float>* value) noexcept
    {
        const float x = loadRelaxed (value);
        list.values[(size_t) list.count] = value;
        list.bits[(size_t) list.count++] = bitsOf (x);
        finite = finite && std::isfinite (x);
        return x;
    }
};

// Leaves the watch list untouched, so it has no effect on what update reports next.
StutterSettings BlockSnapshots::makeSettings() const noexcept
{
    Reader load;
    return readSettings (load);
}

// Every parameter must be read through the loader. One read past it would be missing from the
// watch list, and a change to it alone would go unnoticed by update.
template <typename Load>
StutterSettings BlockSnapshots::readSettings (Load& load) const noexcept
{
    const auto read = [this, &load] (Parameter parameter) { return load (values[(size_t) parameter]); };
    StutterSettings s;

    s.power = isOn (read (power));
    s.rate = static_cast<TempoDivisionCalculator::Rate> (toIndex (read (rate)));
    s.refresh = static_cast<TempoDivisionCalculator::Rate> (toIndex (read (refresh)));
    s.extendLoop = isOn (read (extendLoop));
    s.mode = static_cast<TempoDivisionCalculator::Mode> (toIndex (read (mode)));
    s.freeTime = read (freeTime);
    s.gate = percent (read (gate));
    s.gateMix = percent (read (gateMix));
    s.gateAttack = read (gateAttack);
    s.gateRelease = read (gateRelease);
    s.smooth = read (smooth);
    s.smoothMix = percent (read (smoothMix));
    s.filter = percent (read (filter));
    s.filterMix = percent (read (filterMix));
    s.lowPassResonance = percent (read (lowPassResonance));
    s.lowPassSlope = toIndex (read (lowPassSlope));
    s.highPassResonance = percent (read (highPassResonance));
    s.highPassSlope = toIndex (read (highPassSlope));
    s.width = percent (read (width));
    s.widthMix = percent (read (widthMix));
    s.mix = percent (read (mix));
    s.output = read (output);
    s.freeze = isOn (read (freeze));
    s.reverse = isOn (read (reverse));
    s.sliceFadeIn = read (sliceFadeIn);
    s.sliceFadeOut = read (sliceFadeOut);

    readEffects (load, s.effects);
    readFollow (load, s);
    return s;
}

template <typename Load>
void BlockSnapshots::readEffects (Load& load, EffectsRackSettings& e) const noexcept
{
    const auto read = [this, &load] (Parameter parameter) { return load (values[(size_t) parameter]); };

    // The retired slots stay at 0, whatever their parameters hold.
    for (int slot = 0; slot < effectSlotCount; ++slot)
    {
        if (isRetiredEffectSlot (slot))
            continue;

        // Amounts pass on unscaled, while mixes turn from percent into a fraction.
        e.amounts[(size_t) slot] = load (effectAmounts[(size_t) slot]);
        e.mixes[(size_t) slot] = percent (load (effectMixes[(size_t) slot]));
    }

    e.fadeCurve = read (fadeCurve);
    e.distortTone = read (distortTone);
    e.vibratoDepth = read (vibratoDepth);
    e.tremoloDepth = read (tremoloDepth);
    e.flangerRate = read (flangerRate);
    e.flangerFeedback = read (flangerFeedback);
    e.phaserRate = read (phaserRate);
    // The choice index becomes an even number of stages: 0 gives 2, 1 gives 4 and 2 gives 6.
    e.phaserStages = toIndex (read (phaserStages)) * 2 + 2;
    e.delayFeedback = read (delayFeedback);
    e.delayPingPong = isOn (read (delayPingPong));
    e.reverbPreDelay = read (reverbPreDelay);
    e.reverbDiffusion = read (reverbDiffusion);
}

template <typename Load>
void BlockSnapshots::readFollow (Load& load, StutterSettings& s) const noexcept
{
    for (int target = 0; target < followTargetCount; ++target)
    {
        // Retired targets stay off, even when their stored switch is on.
        if (isRetiredFollowTarget (target))
            continue;

        const auto& column = followValues[(size_t) target];
        // A target may lack some of its parameters. Such a null entry reads as 0 and is not added
        // to the watch list.
        const auto value = [&column, &load] (int c)
        {
            const auto* v = column[(size_t) c];
            return v != nullptr ? load (v) : 0.0f;
        };

        auto& row = s.follow[(size_t) target];
        row.enabled = isOn (value (followEnabled));

        // The other fields of a row that is off keep their defaults and are not watched, so moving
        // them causes no update. Turning the row on changes its watched switch, and the full read
        // that follows picks them up. The length of the list therefore varies with the rows in
        // use.
        if (! row.enabled)
            continue;

        // A target held per repeat always follows the refresh cycle.
        row.source = followDescriptors[target].heldPerRepeat ? 1 : (isOn (value (followSource)) ? 1 : 0);
        row.from = value (followFrom);
        row.to = value (followTo);
        row.motion = isOn (value (followMotion)) ? 1 : 0;
    }
}

AutoStutterConfig BlockSnapshots::makeConfig (TempoDivisionCalculator::Mode timingMode) const noexcept
{
    Reader load;
    return readConfig (load, timingMode);
}

// Triplet and dotted come from the mode passed in and not from their parameters, so neither switch
// is on the watch list. That is why watchedValuesChanged compares the mode separately.
template <typename Load>
AutoStutterConfig BlockSnapshots::readConfig (Load& load, TempoDivisionCalculator::Mode timingMode) const noexcept
{
    const auto read = [this, &load] (Parameter parameter) { return load (values[(size_t) parameter]); };
    AutoStutterConfig c;
    c.triplet = timingMode == TempoDivisionCalculator::tripletMode;
    c.dotted = timingMode == TempoDivisionCalculator::dottedMode;
    c.enabled = isOn (read (autoStutterEnabled));
    c.from = toIndex (read (autoStutterFrom));
    c.to = toIndex (read (autoStutterTo));
    c.gridSync = isOn (read (autoStutterGridSync));
    c.movement = toIndex (read (autoStutterMovement));
    return c;
}

bool BlockSnapshots::watchedValuesChanged (TempoDivisionCalculator::Mode timingMode) const noexcept
{
    // An invalid list has nothing usable to compare with, so it counts as changed and forces a
    // full read.
    if (! watched.valid || timingMode != watched.timingMode)
        return true;

    // Every difference or'ed together, four values at a time (the list is
    // padded with a constant): a load per value, an exclusive or per four.
    const auto* const* value = watched.values.data();
    const auto* bits = watched.bits.data();
    const int count = watched.count;

   #if OVREX_USE_SSE2()
    __m128i difference = _mm_setzero_si128();

    for (int i = 0; i < count; i += 4)
    {
        // The first argument goes into the lowest lane, the same order in which the saved bits lie
        // in memory.
        const __m128 now = _mm_setr_ps (loadRelaxed (value[i]), loadRelaxed (value[i + 1]),
                                        loadRelaxed (value[i + 2]), loadRelaxed (value[i + 3]));
        // This load needs an address aligned to 16 bytes, so the array of bits must be aligned and
        // i must advance by whole groups of four.
        const __m128i before = _mm_load_si128 (reinterpret_cast<const __m128i*> (bits + i));
        difference = _mm_or_si128 (difference, _mm_xor_si128 (_mm_castps_si128 (now), before));
    }

    // A lane without any difference compares as all ones. If all four do, the mask is 0xffff; a
    // change in the lowest lane alone gives 0xfff0.
    return _mm_movemask_epi8 (_mm_cmpeq_epi32 (difference, _mm_setzero_si128())) != 0xffff;
   #else
    uint32_t difference = 0;

    // Equal bits give 0 in the exclusive or, so a single changed value is enough to leave the
    // result other than 0.
    for (int i = 0; i < count; ++i)
        difference |= bitsOf (loadRelaxed (value[i])) ^ bits[i];

    return difference != 0;
   #endif
}

// On false both structs are left as they were, so the caller must pass the same two objects that
// an earlier call filled. The first call must find the list invalid in order to fill them.
bool BlockSnapshots::update (StutterSettings& settings, AutoStutterConfig& config,
                             TempoDivisionCalculator::Mode timingMode) noexcept
{
    if (! watchedValuesChanged (timingMode))
        return false;

    // Each value is loaded once, and the list keeps the bits that were used:
    // a value that moves meanwhile differs from the list at the next call.
    watched.count = 0;
    // Both reads below share this one loader, so the settings and the config end up in a single
    // list.
    WatchingReader load { watched };
    settings = readSettings (load);
    config = readConfig (load, timingMode);

    // Rounds the list up to whole groups of four: 45 values get three paddings and make 48. The
    // padding is a constant, so it never shows up as a change.
    while (watched.count % 4 != 0)
        load (&padding);

    watched.timingMode = timingMode;
    // If any value was NaN or infinite, the list stays invalid and the next call reads everything
    // again, even when nothing has moved.
    watched.valid = load.finite;
    return true;
}

// Without a play head or a position the struct keeps its defaults, apart from the tempo limit at
// the end. The last known tempo and position fill in only when the host gives a position that
// lacks them.
TransportSnapshot BlockSnapshots::makeTransport (const juce::AudioPlayHead* playHead, double lastBpm, double lastPpq)
{
    TransportSnapshot t;

    const auto position = playHead != nullptr ? playHead->getPosition()
                                              : juce::Optional<juce::AudioPlayHead::PositionInfo>();

    if (position.hasValue())
    {
        t.hasPosition = true;

        const auto bpm = position->getBpm();
        t.bpm = isFinite (bpm) ? *bpm : lastBpm;

        const auto ppq = position->getPpqPosition();
        t.ppqValid = isFinite (ppq);
        // The last position is carried on here, but ppqValid stays false so that a reader can tell
        // it from a fresh one.
        t.ppq = t.ppqValid ? *ppq : lastPpq;

        t.playing = position->getIsPlaying();
        t.looping = position->getIsLooping();

        // Reversed loop points are kept but not valid; points that are not
        // finite numbers count as not given.
        if (const auto loop = position->getLoopPoints())
        {
            if (std::isfinite (loop->ppqStart) && std::isfinite (loop->ppqEnd))
            {
                t.loopStartPpq = loop->ppqStart;
                t.loopEndPpq = loop->ppqEnd;
                // Equal points are not valid either: a loop from 4 to 4 has no length.
                t.loopValid = loop->ppqEnd > loop->ppqStart;
            }
        }

        if (const auto signature = position->getTimeSignature())
        {
            t.timeSigNumerator = signature->numerator;
            t.timeSigDenominator = signature->denominator;
        }

        const auto barStart = position->getPpqPositionOfLastBarStart();
        if (isFinite (barStart))
        {
            t.barStartPpq = *barStart;
            t.barStartValid = true;
        }
    }

    // Applied last, so the limits hold for the host's tempo, the fallback and the default alike.
    t.bpm = juce::jlimit (minimumBpm, maximumBpm, t.bpm);
    return t;
}

} // namespace ovrex

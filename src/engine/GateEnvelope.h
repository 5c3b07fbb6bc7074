#pragma once

#include "core/StutterSettings.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace ovrex
{

// The gate of one slice buffer's repeats: the gain (0..1) each sample of a
// repeat is read with. A sample comes in as its phase within the repeat
// (and the refresh cycle's, for GATE Follow) with the gate's settings; the
// gate is open for the first part of the repeat the gate setting gives (or
// the gate GATE Follow latched when the repeat started), rising over the
// attack and falling over the release, and behind it lets 1 - gate mix
// through. Where that gain jumps (GATE Follow's per-repeat gates, a change
// of the gate's settings) the gain glides there instead, within limits of
// speed and acceleration, so that it never clicks. The gate keeps what it
// worked out for the repeat (its length, its edges, the stretch of phases
// over which its gain holds), so that most samples ask only whether that
// still holds.
class GateEnvelope
{
public:
    void clear() noexcept { *this = GateEnvelope(); }

    // Whether process would give 1 again and change nothing but the
    // phase it keeps: the gate stays open over the whole slice, at rest
    // (no glide), and neither a repeat starts nor the gate or the slice
    // length changes. GATE Follow's gate and switch change only when a
    // repeat starts, and process kept the gate it gave; while GATE
    // Follow is on, the gate's knob is not read. (process would also
    // keep the gate mix, which matters to a later change of the gate
    // only while the gate was shorter than the slice.)
    bool staysOpen (const StutterSettings& settings, float slicePhase, int repeatLength) const noexcept
    {
        return staysOpenAtAnyPhase (settings, repeatLength) && ! goesBack (slicePhase);
    }

    // staysOpen's terms that do not depend on the phase.
    bool staysOpenAtAnyPhase (const StutterSettings& settings, int repeatLength) const noexcept
    {
        // open is set by process alone, which initialises.
        return open && std::max (repeatLength, 1) == cachedSliceLength
               && (settings.gate == cachedRawGate || followEnabled);
    }

    // The phase has gone back from the last one: a repeat starts.
    bool goesBack (float slicePhase) const noexcept { return lastPhase > slicePhase + 1e-6f; }

    // process while staysOpen.
    float keepOpen (float slicePhase) noexcept
    {
        lastPhase = slicePhase;
        return 1.0f;
    }

    // Whether process would give the gain again and change nothing but
    // the phase it keeps: the phase lies in the stretch process found
    // at rest, with the same slice length, gate (GATE Follow's changes
    // only when a repeat starts), edges and mix, and no repeat starts.
    // At rest the gain is the one asked for, the last step +0 and no
    // glide runs or is pending: the same wanted gain gives a step of +0
    // again, within the glide's limits, so every branch of process sets
    // the same state.
    bool holds (const StutterSettings& settings, float slicePhase, int repeatLength, int attackSamples,
                int releaseSamples, float gateMix) const noexcept
    {
        return slicePhase >= holdFrom && slicePhase < holdTo && ! goesBack (slicePhase)
               && holdsAtAnyPhase (settings, repeatLength, attackSamples, releaseSamples, gateMix);
    }

    // holds' terms that do not depend on the phase.
    bool holdsAtAnyPhase (const StutterSettings& settings, int repeatLength, int attackSamples, int releaseSamples,
                          float gateMix) const noexcept
    {
        // A stretch is found by process alone, which initialises.
        return std::max (repeatLength, 1) == cachedSliceLength && attackSamples == holdAttack
               && releaseSamples == holdRelease && gateMix == holdMix
               && (followEnabled || settings.gate == cachedRawGate);
    }

    // process while holds.
    float keep (float slicePhase) noexcept
    {
        lastPhase = slicePhase;
        return gain;
    }

    // Whether process latches GATE Follow at this phase, the only step
    // that reads the refresh phase: the first sample, or a repeat's start.
    bool latchesAt (float slicePhase) const noexcept { return ! initialised || goesBack (slicePhase); }

    // The gain (0..1) for this sample of a slice of repeatLength samples.
    float process (const StutterSettings& settings, float slicePhase, float refreshPhase, int repeatLength,
                   int attackSamples, int releaseSamples, float gateMix, float maxStep) noexcept;

    // The gain of the last sample, and its phase.
    float currentGain() const noexcept { return gain; }
    float lastSlicePhase() const noexcept { return lastPhase; }

    // The phases [from, to) over which holds would keep the gain (where it
    // holds at all; otherwise to lies below from).
    struct HoldStretch
    {
        float from;
        float to;
    };

    HoldStretch holdStretch() const noexcept { return { holdFrom, holdTo }; }

    // GATE Follow as the repeat that plays latched it: on or off, and its gate (0..1).
    bool followsGate() const noexcept { return followEnabled; }
    float followedGate() const noexcept { return followGate; }

    // The gain glides towards the gate's (after a jump, or while GATE
    // Follow is on and moving it), and a glide that GATE Follow's switch
    // left is still pending: the gain still differs from the gate's.
    bool gliding() const noexcept { return slewing; }
    bool glidePending() const noexcept { return pending; }

private:
    float lastPhase = 0.0f;
    float followGate = 1.0f;
    float gain = 1.0f;
    float lastDelta = 0.0f;
    float lastGateMix = 1.0f; // the gate mix of the last process call
    // The gate (before its clamp) the gate length is kept for: an equal
    // one clamps to the same gate again.
    float cachedRawGate = std::numeric_limits<float>::quiet_NaN();
    int cachedSliceLength = 0;
    int cachedGateLength = 1;
    // The attack's and the release's lengths for cachedGateLength and
    // the edge settings they were worked out from.
    int edgeAttackFor = std::numeric_limits<int>::min();
    int edgeReleaseFor = std::numeric_limits<int>::min();
    std::pair<int, int> cachedEdges { 1, 1 };
    bool slewing = false;
    bool initialised = false;
    bool followEnabled = false;
    bool pending = false;
    bool open = false; // after process: the gate is open at every position, at rest
    // After process, at rest within a stretch of a gate shorter than the
    // slice where the gain it asks for is the same at every position
    // (closed, or fully open between the attack and the release): the
    // phases of that stretch, and the edges and mix it was found for.
    float holdFrom = 0.0f;
    float holdTo = -std::numeric_limits<float>::infinity(); // none
    int holdAttack = 0;
    int holdRelease = 0;
    float holdMix = 0.0f;

    // The gate's length in samples, kept with the gate and the slice length it is for.
    void cacheGateLength (float rawGate, int repeatLength) noexcept;

    // GATE Follow's value and switch for the repeat that starts.
    void latchFollow (const StutterSettings& settings, float refreshPhase) noexcept;

    // The gain the gate asks for at a phase of a gate shorter than the slice.
    float gatedGain (float slicePhase, int sliceLength, int gateLength, int attackSamples, int releaseSamples,
                     float gateMix) noexcept;

    // The same for any gate length, without the kept edges.
    static float gainFor (float slicePhase, int repeatLength, int gateLength, int attackSamples,
                          int releaseSamples, float gateMix) noexcept;

    // The gain within the gate at a sample, on its attack and release.
    static float edgeGain (int pos, int gateLength, const std::pair<int, int>& edges, float gateMix) noexcept;

    // Whether a change of the gate's length or mix since the last call
    // moves the gain at this phase by more than the glide's largest
    // step: such a jump glides, whether GATE Follow is on or off. The
    // gate's own edges are not changes of a setting and stay as they are.
    bool jumpsBySetting (float wanted, float slicePhase, int repeatLength, int previousGateLength, int gateLength,
                         int attackSamples, int releaseSamples, float gateMix, float maxStep) const noexcept;

    // The sample of a slice a phase falls on.
    static int gatePosition (float slicePhase, int sliceLength) noexcept
    {
        // The product is never negative (NaN aside, which either way
        // converts alike): truncation is its floor.
        return std::clamp ((int) (std::clamp (slicePhase, 0.0f, 1.0f) * (float) sliceLength), 0, sliceLength - 1);
    }

    // The attack's and the release's lengths: each at most half the gate.
    static std::pair<int, int> edgeLengths (int gateLength, int attackSamples, int releaseSamples) noexcept
    {
        const int half = std::max (gateLength / 2, 1);
        return { attackSamples < 1 ? 1 : std::min (half, attackSamples),
                 releaseSamples < 1 ? 1 : std::min (half, releaseSamples) };
    }

    // edgeLengths for the kept gate length, worked out again only when
    // it or the edge settings change.
    const std::pair<int, int>& cachedEdgeLengths (int attackSamples, int releaseSamples) noexcept
    {
        if (attackSamples != edgeAttackFor || releaseSamples != edgeReleaseFor)
        {
            cachedEdges = edgeLengths (cachedGateLength, attackSamples, releaseSamples);
            edgeAttackFor = attackSamples;
            edgeReleaseFor = releaseSamples;
        }

        return cachedEdges;
    }

    // After process at rest with a gate shorter than the slice: the
    // stretch of phases that holds, if the phase lies in one.
    void findHold (float slicePhase, int sliceLength, int gateLength, int attackSamples, int releaseSamples,
                   float gateMix) noexcept;

    // The smallest phase that falls on a sample at or after pos (1 ..
    // sliceLength - 1), or NaN where it is not found.
    static float firstPhaseOf (int pos, int sliceLength) noexcept;

    // Towards wanted while GATE Follow is on or a glide is pending; the gain of this sample.
    float glide (float wanted, int gateLength, int repeatLength, int attackSamples, int releaseSamples,
                 float maxStep) noexcept;

    // The glide's limited step, once a jump has started it.
    float slew (float wanted, float distance, float previousStep, int gateLength, int repeatLength,
                int attackSamples, int releaseSamples, float maxStep) noexcept;
};

// The gate runs for every sample of a playing slice: its usual path is
// defined here so that the sample loop inlines it; the rarer parts (a new
// gate length, GATE Follow's latch, the glide) are in GateEnvelope.cpp.

inline float GateEnvelope::process (const StutterSettings& settings, float slicePhase,
                                    float refreshPhase, int repeatLength, int attackSamples,
                                    int releaseSamples, float gateMix, float maxStep) noexcept
{
    const bool followWasEnabled = followEnabled;
    const int length = std::max (repeatLength, 1);

    // GATE Follow is latched once per repeat, at the refresh phase of its start.
    if (latchesAt (slicePhase))
        latchFollow (settings, refreshPhase);

    const float rawGate = followEnabled ? followGate : settings.gate;
    const int previousGateLength = cachedGateLength;

    // The gate's length changes only with the gate or the slice.
    if (! (rawGate == cachedRawGate) || length != cachedSliceLength)
        cacheGateLength (rawGate, length);

    const int gateLength = cachedGateLength;

    // A gate as long as the slice is open at every position of it.
    const float wanted = gateLength >= length
                             ? 1.0f
                             : gatedGain (slicePhase, length, gateLength, attackSamples, releaseSamples, gateMix);
    float result = wanted;

    if (! initialised)
    {
        gain = wanted;
        lastDelta = 0.0f;
        slewing = false;
    }
    else if (! followWasEnabled && ! followEnabled && ! pending
             && ! jumpsBySetting (wanted, slicePhase, length, previousGateLength, gateLength, attackSamples,
                                  releaseSamples, gateMix, maxStep))
    {
        lastDelta = wanted - gain;
        gain = wanted;
        slewing = false;
    }
    else
    {
        result = glide (wanted, gateLength, length, attackSamples, releaseSamples, maxStep);
    }

    pending = ! followEnabled && result != wanted;
    lastPhase = slicePhase;
    lastGateMix = gateMix;
    initialised = true;

    // The next sample would set the same state again: no latch can switch
    // GATE Follow on or off before a repeat starts, the open gate asks for
    // 1, and 1 - 1 gives the step of +0 kept here. With GATE Follow on the
    // glide takes that step too: a distance and a change of step of 0 stay
    // within the largest step (never negative), so it starts no slew.
    open = gateLength >= length && result == 1.0f && ! pending && ! slewing && gain == 1.0f
           && ! std::signbit (lastDelta) && lastDelta == 0.0f;

    if (gateLength < length && ! pending && ! slewing && ! std::signbit (lastDelta) && lastDelta == 0.0f)
        findHold (slicePhase, length, gateLength, attackSamples, releaseSamples, gateMix);
    else
        holdTo = -std::numeric_limits<float>::infinity();

    return result;
}

inline float GateEnvelope::gatedGain (float slicePhase, int sliceLength, int gateLength,
                                      int attackSamples, int releaseSamples,
                                      float gateMix) noexcept
{
    const int pos = gatePosition (slicePhase, sliceLength);

    if (pos >= gateLength)
        return 1.0f - gateMix;

    return edgeGain (pos, gateLength, cachedEdgeLengths (attackSamples, releaseSamples), gateMix);
}

inline float GateEnvelope::edgeGain (int pos, int gateLength, const std::pair<int, int>& edges,
                                     float gateMix) noexcept
{
    // Linear attack and release.
    const float up = std::clamp ((float) (pos + 1) / (float) edges.first, 0.0f, 1.0f);
    const float down = std::clamp ((float) (gateLength - pos) / (float) edges.second, 0.0f, 1.0f);
    return 1.0f + gateMix * (std::min (up, down) - 1.0f);
}

inline bool GateEnvelope::jumpsBySetting (float wanted, float slicePhase, int repeatLength,
                                          int previousGateLength, int gateLength,
                                          int attackSamples, int releaseSamples, float gateMix,
                                          float maxStep) const noexcept
{
    // Most samples: neither moved since the last one.
    if (gateLength == previousGateLength && gateMix == lastGateMix)
        return false;

    return std::abs (wanted - gainFor (slicePhase, repeatLength, previousGateLength, attackSamples, releaseSamples,
                                       lastGateMix))
           > maxStep + 1e-7f;
}

inline float GateEnvelope::glide (float wanted, int gateLength, int repeatLength,
                                  int attackSamples, int releaseSamples, float maxStep) noexcept
{
    const float distance = wanted - gain;
    const float previousStep = lastDelta;

    if (std::abs (distance) > maxStep + 1e-7f || std::abs (distance - previousStep) > 0.5f * maxStep + 1e-7f)
        slewing = true;

    if (slewing)
        return slew (wanted, distance, previousStep, gateLength, repeatLength, attackSamples, releaseSamples, maxStep);

    lastDelta = distance;
    gain = wanted;
    return wanted;
}

} // namespace ovrex

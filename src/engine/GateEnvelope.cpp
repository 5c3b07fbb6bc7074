#include "engine/GateEnvelope.h"

#include "engine/EngineMath.h"
#include "engine/FollowModulation.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ovrex
{

void GateEnvelope::cacheGateLength (float rawGate, int repeatLength) noexcept
{
    const float gate = std::clamp (rawGate, 0.05f, 1.0f);
    cachedRawGate = rawGate;
    cachedSliceLength = repeatLength;
    cachedGateLength = std::clamp ((int) nearest ((double) gate * repeatLength), 1, repeatLength);
    edgeAttackFor = std::numeric_limits<int>::min(); // the edges are worked out for the new length when read
}

float GateEnvelope::gainFor (float slicePhase, int repeatLength, int gateLength,
                             int attackSamples, int releaseSamples, float gateMix) noexcept
{
    if (gateLength >= repeatLength)
        return 1.0f;

    const int pos = gatePosition (slicePhase, repeatLength);

    if (pos >= gateLength)
        return 1.0f - gateMix;

    return edgeGain (pos, gateLength, edgeLengths (gateLength, attackSamples, releaseSamples), gateMix);
}

void GateEnvelope::latchFollow (const StutterSettings& settings, float refreshPhase) noexcept
{
    const auto& row = settings.follow[(size_t) FollowEffect::gate];
    followGate = FollowModulation::curve (FollowModulation::clampedFrom (row, (int) FollowEffect::gate),
                                          FollowModulation::clampedTo (row, (int) FollowEffect::gate), refreshPhase, row.motion)
                 * 0.01f;
    followEnabled = row.enabled;
}

void GateEnvelope::findHold (float slicePhase, int sliceLength, int gateLength,
                             int attackSamples, int releaseSamples, float gateMix) noexcept
{
    constexpr float infinity = std::numeric_limits<float>::infinity();
    holdTo = -infinity;

    // The closed stretch asks for 1 - mix from the gate's end to the
    // slice's. Between the attack and the release both edges give exactly
    // 1 ((pos + 1) / attack and (gate - pos) / release are whole numbers
    // below 2^24 over another: they reach 1 just where the numerator
    // reaches the denominator), so the gate asks for 1 + mix x 0.
    const int pos = gatePosition (slicePhase, sliceLength);
    const auto [attackLength, releaseLength] = cachedEdgeLengths (attackSamples, releaseSamples);
    int first = gateLength;
    int last = sliceLength - 1;

    if (pos < gateLength)
    {
        first = std::max (attackLength - 1, 0);
        last = gateLength - releaseLength;

        if (! (pos >= first && pos <= last))
            return;
    }

    // Phases below 0 fall on sample 0, above 1 on the last one.
    const float from = first == 0 ? -infinity : firstPhaseOf (first, sliceLength);
    const float to = last == sliceLength - 1 ? infinity : firstPhaseOf (last + 1, sliceLength);

    if (! (from <= slicePhase && slicePhase < to))
        return;

    holdFrom = from;
    holdTo = to;
    holdAttack = attackSamples;
    holdRelease = releaseSamples;
    holdMix = gateMix;
}

float GateEnvelope::firstPhaseOf (int pos, int sliceLength) noexcept
{
    // The phase's position never falls as the phase rises: from the
    // quotient's neighbourhood, step to the first phase that reaches pos.
    float phase = (float) pos / (float) sliceLength;

    for (int step = 0; step < 4 && phase > 0.0f && gatePosition (std::nextafter (phase, 0.0f), sliceLength) >= pos;
         ++step)
        phase = std::nextafter (phase, 0.0f);

    for (int step = 0; step < 4 && gatePosition (phase, sliceLength) < pos; ++step)
        phase = std::nextafter (phase, 2.0f);

    const bool first = gatePosition (phase, sliceLength) >= pos
                       && (phase <= 0.0f || gatePosition (std::nextafter (phase, 0.0f), sliceLength) < pos);
    return first ? phase : std::numeric_limits<float>::quiet_NaN();
}

float GateEnvelope::slew (float wanted, float distance, float previousStep, int gateLength,
                          int repeatLength, int attackSamples, int releaseSamples,
                          float maxStep) noexcept
{
    // A glide limited in speed and acceleration: the largest step from which
    // the rest can still be covered while slowing down.
    const int rampLength = distance >= 0.0f ? attackSamples : releaseSamples;
    int shortest = 1;

    if (rampLength > 0)
        shortest = std::min (std::min (std::max (1, gateLength / 2), rampLength), std::max (1, repeatLength / 4));

    const float steps = std::max ((float) shortest, 1.0f / maxStep);
    const float maxSpeed = std::min (1.25f / steps, maxStep);
    const float maxAcceleration = maxSpeed / std::max (1.0f, steps / 4.0f);
    previousStep = std::clamp (previousStep, -maxStep, maxStep);

    const float magnitude = std::abs (distance);
    const float sign = distance > 0.0f ? 1.0f : (distance < 0.0f ? -1.0f : 0.0f);
    float step = sign
                 * std::min (maxSpeed, -maxAcceleration * 0.5f
                                           + std::sqrt (2.0f * maxAcceleration * magnitude
                                                        + maxAcceleration * maxAcceleration * 0.25f));
    step = std::clamp (step, previousStep - maxAcceleration, previousStep + maxAcceleration);

    const float previousGain = gain;
    const float next = std::clamp (gain + step, 0.0f, 1.0f);
    lastDelta = next - gain;
    gain = next;

    if (std::abs (wanted - next) < 1e-7f && std::abs (next - previousGain) < 1e-7f)
    {
        gain = wanted;
        lastDelta = 0.0f;
        slewing = false;
        return wanted;
    }

    return next;
}

} // namespace ovrex

#pragma once

#include "engine/RampCompat.h"

#include <cmath>

namespace ovrex
{

// A value that moves linearly to its target over a set number of samples:
// juce::SmoothedValue<float, Linear> (JUCE 7.0.5) operation for operation,
// so every value it gives has the same bits, plus nextTowards() for the
// ramps whose target moves on every sample.
class Ramp
{
public:
    Ramp() noexcept = default;
    Ramp (float initial) noexcept : current (initial), target (initial) {}

    // The ramp length from a sample rate and seconds (rounded down to whole
    // samples); the value jumps to the target.
    void reset (double sampleRate, double rampLengthInSeconds) noexcept
    {
        reset ((int) std::floor (rampLengthInSeconds * sampleRate));
    }

    void reset (int numSteps) noexcept
    {
        stepsToTarget = numSteps;
        stepsAsFloat = (float) numSteps;
        inverseSteps = numSteps > 0 ? 1.0f / stepsAsFloat : 0.0f;
        setCurrentAndTargetValue (target);
    }

    void setCurrentAndTargetValue (float newValue) noexcept
    {
        target = current = newValue;
        countdown = 0;
    }

    // Starts a ramp from the current value over the whole length, unless the
    // target is already newValue; without a length the value jumps.
    void setTargetValue (float newValue) noexcept
    {
        if (newValue == target)
            return;

        if (stepsToTarget <= 0)
        {
            setCurrentAndTargetValue (newValue);
            return;
        }

        target = newValue;
        countdown = stepsToTarget;
        step = (target - current) / (float) countdown;
    }

    float getNextValue() noexcept
    {
        if (countdown <= 0)
            return target;

        --countdown;

        if (countdown > 0)
            current += step;
        else
            current = target;

        return current;
    }

    // getNextValue() numSamples times, in one go.
    float skip (int numSamples) noexcept
    {
        if (numSamples >= countdown)
        {
            setCurrentAndTargetValue (target);
            return target;
        }

        current += step * (float) numSamples;
        countdown -= numSamples;
        return current;
    }

    // setRampTarget (*this, newTarget), then getNextValue(): for a target
    // that moves on every sample, such as an LFO's. A new target with a
    // length of two samples or more restarts the ramp and takes its first
    // step at once, with the same operations as the two calls.
    float nextTowards (float newTarget) noexcept
    {
        if (! (newTarget == target) && ! rampTargetsEqual (newTarget, target))
        {
            if (stepsToTarget > 1)
            {
                target = newTarget;
                countdown = stepsToTarget - 1;
                step = (newTarget - current) / stepsAsFloat;
                current += step;
                return current;
            }

            setTargetValue (newTarget);
        }

        return getNextValue();
    }

    // nextTowards() with the restarted ramp's step worked out as the distance
    // times the length's reciprocal: no divide on the sample's path. Each
    // step lies within a rounding of nextTowards' and still lands on a
    // target that holds still, so the values differ from nextTowards' by a
    // few roundings at most. For the LFOs and the fade's gain, whose targets
    // move on every sample.
    float glideTowards (float newTarget) noexcept
    {
        if (! (newTarget == target) && ! rampTargetsEqual (newTarget, target))
        {
            if (stepsToTarget > 1)
            {
                target = newTarget;
                countdown = stepsToTarget - 1;
                step = (newTarget - current) * inverseSteps;
                current += step;
                return current;
            }

            setTargetValue (newTarget);
        }

        return getNextValue();
    }

    // glideTowards for a target that moves on every sample (an LFO's sine):
    // any target that is not exactly the last one restarts the ramp, even
    // one within float rounding of it, which glideTowards lets the running
    // ramp reach. Either way the ramp heads for a target that close, so the
    // values differ from glideTowards' by rounding only.
    float chaseTowards (float newTarget) noexcept
    {
        if (newTarget == target || stepsToTarget <= 1)
            return glideTowards (newTarget);

        target = newTarget;
        countdown = stepsToTarget - 1;
        step = (newTarget - current) * inverseSteps;
        current += step;
        return current;
    }

    // For runs that work out a stretch of restarts in one go, each value
    // then being the last plus this fraction of the distance to its target:
    // the fraction a restarted step covers (0 where a new target jumps or
    // takes a single step), and the state glideTowards leaves after its
    // restart towards newTarget took the value from `from` to `value`.
    float glideFraction() const noexcept { return stepsToTarget > 1 ? inverseSteps : 0.0f; }

    void restartedGlide (float from, float value, float newTarget) noexcept
    {
        target = newTarget;
        countdown = stepsToTarget - 1;
        step = (newTarget - from) * inverseSteps;
        current = value;
    }

    bool isSmoothing() const noexcept { return countdown > 0; }
    float getCurrentValue() const noexcept { return current; }
    float getTargetValue() const noexcept { return target; }

private:
    float current = 0.0f;
    float target = 0.0f;
    int countdown = 0;
    float step = 0.0f;
    int stepsToTarget = 0;
    float stepsAsFloat = 0.0f; // stepsToTarget, converted once
    float inverseSteps = 0.0f; // 1 / stepsAsFloat
};

// Sets a new target unless it equals the current one within float rounding
// (see rampTargetsEqual); an exactly equal target, the settled case, costs
// one comparison.
inline void setRampTarget (Ramp& ramp, float newTarget) noexcept
{
    if (! (newTarget == ramp.getTargetValue()) && ! rampTargetsEqual (newTarget, ramp.getTargetValue()))
        ramp.setTargetValue (newTarget);
}

} // namespace ovrex

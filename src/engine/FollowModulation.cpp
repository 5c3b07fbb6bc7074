#include "engine/FollowModulation.h"

#include "engine/TempoDivisionCalculator.h"

#include <cmath>

namespace ovrex
{

namespace
{
    constexpr double newRepeatTolerance = 1.0e-6;

    // Within the target's range; a value that is not finite takes the default.
    float clampedOr (float value, const FollowDescriptor& d, float fallback) noexcept
    {
        return std::isfinite (value) ? std::clamp (value, d.minimum, d.maximum) : fallback;
    }

    // Where Follow's value would sit without Follow, in the row's own units.
    void fillBaseValues (std::array<float, followTargetCount>& base, const StutterSettings& s) noexcept
    {
        const auto& fx = s.effects;
        base[(size_t) FollowEffect::gate] = s.gate * 100.0f;
        base[(size_t) FollowEffect::filter] = s.filter * 100.0f;
        base[(size_t) FollowEffect::width] = s.width * 100.0f;

        for (int target = (int) FollowEffect::fade; target <= (int) FollowEffect::loFi; ++target)
            base[(size_t) target] = fx.amounts[(size_t) (target - 3)];

        base[(size_t) FollowEffect::vibrato] = fx.vibratoDepth;
        base[(size_t) FollowEffect::tremolo] = fx.tremoloDepth;

        for (int target = (int) FollowEffect::flanger; target <= (int) FollowEffect::reverb; ++target)
            base[(size_t) target] = fx.mixes[(size_t) (target - 3)] * 100.0f;
    }
} // namespace

float FollowModulation::curveShape (double phase, int motion) noexcept
{
    double t = std::isfinite (phase) ? phase : 0.0;
    t -= std::floor (t);

    if (motion == 1)
        t = t < 0.5 ? 2.0 * t : 2.0 * (1.0 - t);

    const auto tf = (float) t;
    return tf * tf * (3.0f - 2.0f * tf);
}

float FollowModulation::curve (float from, float to, double phase, int motion) noexcept
{
    return from + (to - from) * curveShape (phase, motion);
}

float FollowModulation::clampedFrom (const FollowTargetSettings& row, int target) noexcept
{
    const auto& d = followDescriptors[target];
    return clampedOr (row.from, d, d.defaultFrom);
}

float FollowModulation::clampedTo (const FollowTargetSettings& row, int target) noexcept
{
    const auto& d = followDescriptors[target];
    return clampedOr (row.to, d, d.defaultTo);
}

bool FollowModulation::isEvaluated (int target) noexcept
{
    // The gate envelope evaluates GATE itself; retired targets do nothing.
    return target != (int) FollowEffect::gate && ! isRetiredFollowTarget (target);
}

void FollowModulation::prepare (double engineSampleRate)
{
    sampleRate = std::max (engineSampleRate, 1.0);
    coefficient = 1.0f - std::exp (-1.0f / (float) (0.002 * sampleRate));

    for (auto& row : rows)
        row.enable.reset ((int) std::floor (0.01 * sampleRate));

    reset();
}

void FollowModulation::reset() noexcept
{
    for (auto& row : rows)
    {
        row.enable.setCurrentAndTargetValue (0.0f);
        row.smoothedValue = 0.0f;
        row.heldValue = 0.0f;
        row.initialised = false;
        row.heldEnabled = false;
    }

    lastSlicePhase = 0.0f;
    hasLastSlicePhase = false;
    refreshCyclePhase = 0.0;
}

void FollowModulation::startBlock (const StutterSettings& s, const TransportSnapshot& t, bool isRunning) noexcept
{
    running = isRunning;
    fillBaseValues (baseValues, s);

    const bool freeMode = s.mode == TempoDivisionCalculator::freeMode;
    const double lengthPpq = TempoDivisionCalculator::quarterNotesForRate (s.refresh)
                             * (s.mode == 1 ? 2.0 / 3.0 : (s.mode == 2 ? 1.5 : 1.0));
    const double seconds = freeMode ? std::clamp ((double) s.freeTime, 1.0, 10000.0) * 0.001
                                    : lengthPpq * 60.0 / std::clamp (t.bpm, 20.0, 400.0);
    refreshIncrement = 1.0 / std::max (1.0, seconds * sampleRate);

    gridLocked = ! freeMode && t.hasPosition && t.playing && std::isfinite (t.ppq) && std::isfinite (t.bpm)
                 && t.bpm > 0.0;
    gridPpq = t.ppq;
    gridPpqPerSample = t.bpm / (60.0 * sampleRate);
    gridLengthPpq = lengthPpq;
}

double FollowModulation::gridPhaseAt (int sampleIndex) const noexcept
{
    const double phase = std::fmod (sampleIndex * gridPpqPerSample + gridPpq, gridLengthPpq) / gridLengthPpq;
    return phase < 0.0 ? phase + 1.0 : phase;
}

double FollowModulation::nextRefreshPhase (int sampleIndex) noexcept
{
    const double phase = gridLocked ? gridPhaseAt (sampleIndex) : refreshCyclePhase;

    if (running)
    {
        refreshCyclePhase += refreshIncrement;
        refreshCyclePhase -= std::floor (refreshCyclePhase);
    }

    return phase;
}

double FollowModulation::refreshPhaseAhead (int offset) const noexcept
{
    if (gridLocked)
        return gridPhaseAt (offset);

    const double phase = refreshCyclePhase + offset * refreshIncrement;
    return phase - std::floor (phase);
}

void FollowModulation::evaluate (const StutterSettings& s, float slicePhase, double refreshPhase, Frame& frame) noexcept
{
    const bool newRepeat = ! hasLastSlicePhase || (double) lastSlicePhase > (double) slicePhase + newRepeatTolerance;

    // The curve's shape depends only on the source's phase and the motion:
    // worked out once per sample for both, not once per row.
    float shapes[2][2];

    for (int byRefresh = 0; byRefresh < 2; ++byRefresh)
        for (int motion = 0; motion < 2; ++motion)
            shapes[byRefresh][motion] = curveShape (byRefresh == 1 ? refreshPhase : (double) slicePhase, motion);

    for (int target = 0; target < followTargetCount; ++target)
    {
        auto& value = frame.values[(size_t) target];
        auto& weight = frame.weights[(size_t) target];
        value = 0.0f;
        weight = 0.0f;

        if (! isEvaluated (target))
            continue;

        const auto& settings = s.follow[(size_t) target];
        const auto& descriptor = followDescriptors[target];
        auto& row = rows[(size_t) target];

        const bool byRefresh = descriptor.heldPerRepeat || settings.source == 1;
        const float from = clampedFrom (settings, target);
        const float c = from + (clampedTo (settings, target) - from)
                                   * shapes[byRefresh ? 1 : 0][settings.motion == 1 ? 1 : 0];

        if (descriptor.heldPerRepeat)
        {
            if (newRepeat || ! row.initialised)
            {
                row.heldValue = c;
                row.heldEnabled = settings.enabled;
            }
            value = row.heldValue;
            weight = row.heldEnabled ? 1.0f : 0.0f;
        }
        else
        {
            const float start = row.initialised ? row.smoothedValue : baseValues[(size_t) target];
            row.smoothedValue = start + (c - start) * coefficient;
            value = row.smoothedValue;
            row.enable.setTargetValue (settings.enabled ? 1.0f : 0.0f);
            weight = row.enable.getNextValue();
        }

        row.initialised = true;
    }

    hasLastSlicePhase = true;
    lastSlicePhase = slicePhase;
}

} // namespace ovrex

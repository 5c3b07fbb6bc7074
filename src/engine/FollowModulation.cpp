#include "engine/FollowModulation.h"

#include "engine/TempoDivisionCalculator.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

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
    template <typename Values>
    void fillBaseValues (Values& base, const StutterSettings& s) noexcept
    {
        const auto& fx = s.effects;
        base[(size_t) FollowEffect::gate] = s.gate * 100.0f;
        base[(size_t) FollowEffect::filter] = s.filter * 100.0f;
        base[(size_t) FollowEffect::width] = s.width * 100.0f;

        for (int target = (int) FollowEffect::fade; target <= (int) FollowEffect::loFi; ++target)
            base[(size_t) target] = fx.amounts[(size_t) effectSlotOfFollowTarget (target)];

        base[(size_t) FollowEffect::vibrato] = fx.vibratoDepth;
        base[(size_t) FollowEffect::tremolo] = fx.tremoloDepth;

        for (int target = (int) FollowEffect::flanger; target <= (int) FollowEffect::reverb; ++target)
            base[(size_t) target] = fx.mixes[(size_t) effectSlotOfFollowTarget (target)] * 100.0f;
    }

    uint32_t bitsOf (float x) noexcept
    {
        uint32_t bits = 0;
        std::memcpy (&bits, &x, sizeof bits);
        return bits;
    }

    // At most 20 significant bits (straight and dotted lengths; not triplets):
    // the lowest 33 of the 52 stored fraction bits are 0. Normal numbers only.
    bool hasShortSignificand (double x) noexcept
    {
        uint64_t bits = 0;
        std::memcpy (&bits, &x, sizeof bits);
        return std::isnormal (x) && (bits & 0x1ffffffffull) == 0;
    }
} // namespace



float FollowModulation::curveShape (double phase, int motion) noexcept
{
    return shapeAt (cyclePosition (phase), motion);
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

FollowModulation::FollowModulation() noexcept
{
    for (int target = 0; target < followTargetCount; ++target)
    {
        if (! isEvaluated (target))
            continue;

        auto& list = followDescriptors[target].heldPerRepeat ? heldTargets : smoothedTargets;
        list.targets[(size_t) list.count++] = target;
    }
}

void FollowModulation::prepare (double engineSampleRate)
{
    sampleRate = std::max (engineSampleRate, 1.0);
    coefficient = 1.0f - std::exp (-1.0f / (float) (0.002 * sampleRate));

    for (auto& ramp : enableRamps)
        ramp.reset ((int) std::floor (0.01 * sampleRate));

    reset();
}

void FollowModulation::reset() noexcept
{
    for (auto& ramp : enableRamps)
        ramp.setCurrentAndTargetValue (0.0f);

    smoothed.fill (0.0f);
    weights.fill (0.0f);
    heldValues.fill (0.0f);
    heldEnabled.fill (false);
    initialised = false;
    rampTargetsPending = true;
    rampsMoving = false;
    steady = false;

    lastSlicePhase = 0.0f;
    hasLastSlicePhase = false;
    refreshCyclePhase = 0.0;
    pendingRefreshSteps = 0;
    updatePlain();
}

void FollowModulation::updatePlain() noexcept
{
    plain = plainAllowed && initialised && ! rampTargetsPending && ! rampsMoving && usedKindCount == 1
            && heldTargets.count == 0 && ! constantTargets;
}

void FollowModulation::startBlock (const StutterSettings& s, const TransportSnapshot& t, bool isRunning,
                                   bool rowsKept) noexcept
{
    // The counted steps belong to the increment they were counted with.
    currentRefreshCyclePhase();
    running = isRunning;
    runningStep = isRunning ? 1 : 0;
    fillBaseValues (baseValues, s);

    if (! (rowsKept && rowsTaken))
        takeRowSettings (s);

    const bool freeMode = s.mode == TempoDivisionCalculator::freeMode;
    const double lengthPpq = TempoDivisionCalculator::divisionQuarterNotes (s.refresh, s.mode);
    const double seconds = freeMode ? std::clamp ((double) s.freeTime, 1.0, 10000.0) * 0.001
                                    : lengthPpq * 60.0 / std::clamp (t.bpm, 20.0, 400.0);
    refreshIncrement = 1.0 / std::max (1.0, seconds * sampleRate);

    gridLocked = ! freeMode && t.hasPosition && t.playing && std::isfinite (t.ppq) && std::isfinite (t.bpm)
                 && t.bpm > 0.0;
    gridPpq = t.ppq;
    gridPpqPerSample = t.bpm / (60.0 * sampleRate);
    gridLengthPpq = lengthPpq;
    gridLengthShort = hasShortSignificand (lengthPpq);
    startGridSteps();
}

double FollowModulation::passGridLines (double x) noexcept
{
    double rest = 0.0;

    do
    {
        gridLinesPassed += 1.0;
        gridLineStart = gridLinesPassed * gridLengthPpq;
        rest = x - gridLineStart;
    } while (rest >= gridLengthPpq);

    return rest;
}

// Stepping needs positions at or after 0 (every x of the block is then at
// least ppq, and the remainder at least 0 from the start's k on) and, for
// any block up to 2^24 samples, fewer than 2^32 whole lengths, so that k x L
// is exact with a short length.
void FollowModulation::startGridSteps() noexcept
{
    const double furthest = gridPpq + 16777216.0 * gridPpqPerSample;
    gridStepping = gridSteppingAllowed && gridLocked && gridLengthShort && gridPpq >= 0.0
                   && furthest < 4294967296.0 * gridLengthPpq;

    if (! gridStepping)
        return;

    // The lines passed at the block's start, at most one too many from the
    // rounded quotient: then the remainder comes out negative.
    gridLinesPassed = (double) (long long) (gridPpq / gridLengthPpq);

    if (gridPpq - gridLinesPassed * gridLengthPpq < 0.0)
        gridLinesPassed -= 1.0;

    gridLineStart = gridLinesPassed * gridLengthPpq;
}

// Field by field, the floats by their bits (NaN equals NaN, -0 differs
// from +0): equal rows are then interchangeable in every formula.
bool FollowModulation::sameRows (const Rows& a, const Rows& b) noexcept
{
    // Every difference or'ed together without a branch per field.
    uint32_t difference = 0;

    for (size_t i = 0; i < a.size(); ++i)
        difference |= (uint32_t) (a[i].enabled != b[i].enabled) | (uint32_t) (a[i].source ^ b[i].source)
                      | (uint32_t) (a[i].motion ^ b[i].motion) | (bitsOf (a[i].from) ^ bitsOf (b[i].from))
                      | (bitsOf (a[i].to) ^ bitsOf (b[i].to));

    return difference == 0;
}

// Everything of a row that the block's settings fix, worked out once: the
// clamped From, To - From (the same subtraction the curve makes), the
// shape the row follows and its enable target. Lanes of rows that are not
// evaluated keep From and the span at 0.
void FollowModulation::takeRowSettings (const StutterSettings& s) noexcept
{
    // Nothing here depends on anything but the rows (reset and prepare
    // leave it alone); rampTargetsPending keeps its own value when no
    // enable target changes.
    if (rowsTaken && sameRows (s.follow, takenRows))
        return;

    takenRows = s.follow;
    rowsTaken = true;
    steady = false;

    std::array<bool, shapeKinds> used {};
    bool targetsChanged = false;

    for (const auto* list : { &smoothedTargets, &heldTargets })
        for (const int target : *list)
        {
            const auto lane = (size_t) target;
            const auto& row = s.follow[lane];
            const bool byRefresh = followDescriptors[target].heldPerRepeat || row.source == 1;
            const float rowFrom = clampedFrom (row, target);
            const int kind = shapeKind (byRefresh, row.motion);
            const float enableTarget = row.enabled ? 1.0f : 0.0f;

            from[lane] = rowFrom;
            span[lane] = clampedTo (row, target) - rowFrom;
            shapeOfRow[lane] = kind;
            // A span of 0 gives From + 0 whatever the (finite) shape: such a
            // row, like every row that is off, asks for no shape of its own.
            used[(size_t) kind] = used[(size_t) kind] || span[lane] != 0.0f;
            targetsChanged = targetsChanged || enableTargets[lane] != enableTarget;
            enableTargets[lane] = enableTarget;
        }

    // Without a moving row any one shape will do: the refresh cycle's.
    if (std::find (used.begin(), used.end(), true) == used.end())
        used[(size_t) shapeKind (true, 0)] = true;

    usedKindCount = 0;
    for (int kind = 0; kind < shapeKinds; ++kind)
        if (used[(size_t) kind])
            usedKinds[(size_t) usedKindCount++] = kind;

    // Rows that are not evaluated and rows with a span of 0 take the first
    // shape: any finite shape leaves their value where it is.
    for (size_t lane = 0; lane < laneCount; ++lane)
        if (lane >= (size_t) followTargetCount || ! isEvaluated ((int) lane) || span[lane] == 0.0f)
            shapeOfRow[lane] = usedKinds[0];

    constantTargets = true;

    for (const float rowSpan : span)
        constantTargets = constantTargets && rowSpan == 0.0f;

    usesSlicePhase = usedKinds[0] < 2;
    firstMotion = usedKinds[0] & 1;
    usesRefreshPhase = usedKinds[(size_t) std::max (usedKindCount - 1, 0)] >= 2;

    for (int k = 0; k < usedKindCount; ++k)
        for (size_t lane = 0; lane < laneCount; ++lane)
            kindMasks[(size_t) k][lane] = shapeOfRow[lane] == usedKinds[(size_t) k] ? 1.0f : 0.0f;

    // Unchanged targets either reached the ramps already (setting them again
    // would change nothing) or still wait for it; reset arms them anew.
    rampTargetsPending = rampTargetsPending || targetsChanged;
    updatePlain();
}

FollowModulation::RefreshPhasesAhead FollowModulation::refreshPhasesAhead() noexcept
{
    if (gridLocked)
        return { true, 0.0, 0.0, gridPpq, gridPpqPerSample, gridLengthPpq, gridLengthShort };

    return { false, currentRefreshCyclePhase(), refreshIncrement };
}

void FollowModulation::takePendingRefreshSteps() noexcept
{
    refreshCyclePhase = steppedPhase (refreshCyclePhase, refreshIncrement, pendingRefreshSteps);
    pendingRefreshSteps = 0;
}

// A phase p in [2^e, 2^(e+1)) lies on the grid of its ulp u; while p + increment
// stays below 2^(e+1) (and so below 1: no wrap) the sum rounds to p + d, d
// the increment rounded to that grid, the same d on every such step unless
// the increment lies half way between two grid points (the tie then goes by
// the last bit of p). So k such steps give p + k x d exactly (a grid point
// below 2^(e+1)); the steps that cross a power of two or wrap, and ties, go
// one at a time.
double FollowModulation::steppedPhase (double phase, double increment, int64_t steps) noexcept
{
    while (steps > 0)
    {
        phase = wrappedPhase (phase + increment);
        --steps;

        if (steps == 0 || ! (phase >= 0x1p-1022 && phase < 1.0))
            continue;

        uint64_t bits = 0;
        std::memcpy (&bits, &phase, sizeof bits);
        bits &= 0xfff0000000000000ull; // 2^e
        double base = 0.0;
        std::memcpy (&base, &bits, sizeof base);
        const double ulp = base * 0x1p-52;
        const double room = 2.0 * base - phase; // exact: both on the grid, at most 2^e apart
        const double step = (phase + increment) - phase;

        if (! (std::abs (increment - step) < 0.5 * ulp)) // a tie, or not finite
            continue;

        if (step == 0.0) // every later step rounds back to the phase
            return phase;

        // Steps j < k keep p + j d + increment below 2^(e+1) where k d is at most room - u.
        auto k = (int64_t) ((room - ulp) / step);

        if (k > 0 && (double) k * step > room - ulp)
            --k;

        k = std::min (k, steps);

        if (k > 0)
        {
            phase += (double) k * step;
            steps -= k;
        }
    }

    return phase;
}


void FollowModulation::mixShapes (const std::array<double, 2>& positions, Lanes& shapes) const noexcept
{
    Lanes sum {}; // local, so that the loop is seen not to write the masks

    for (int k = 0; k < usedKindCount; ++k)
    {
        const int kind = usedKinds[(size_t) k];
        const float shape = shapeAt (positions[(size_t) (kind >> 1)], kind & 1);
        const auto& mask = kindMasks[(size_t) k];

        for (size_t lane = 0; lane < laneCount; ++lane)
            sum[lane] = sum[lane] + mask[lane] * shape;
    }

    shapes = sum;
}


// Held rows take their value and switch at the start of each repeat.
void FollowModulation::latchHeldRows (const Lanes& shapes, float slicePhase) noexcept
{
    const bool newRepeat = ! hasLastSlicePhase || (double) lastSlicePhase > (double) slicePhase + newRepeatTolerance;

    if (! newRepeat && initialised)
        return;

    for (const int target : heldTargets)
    {
        const auto lane = (size_t) target;
        heldValues[lane] = from[lane] + span[lane] * shapes[lane];
        heldEnabled[lane] = enableTargets[lane] > 0.0f;
        weights[lane] = heldEnabled[lane] ? 1.0f : 0.0f;
    }
}

// The enable ramps, while one moves or the block's targets have not reached
// them yet. The targets go to the ramps at the block's first evaluated
// sample (setting the same target again changes nothing); once no ramp
// moves, each one's next value is its target, which the weights hold.
void FollowModulation::advanceWeights() noexcept
{
    if (rampTargetsPending)
    {
        for (const int target : smoothedTargets)
            enableRamps[(size_t) target].setTargetValue (enableTargets[(size_t) target]);

        rampTargetsPending = false;
    }

    bool moving = false;

    for (const int target : smoothedTargets)
    {
        auto& ramp = enableRamps[(size_t) target];
        weights[(size_t) target] = ramp.getNextValue();
        moving = moving || ramp.isSmoothing();
    }

    rampsMoving = moving;
}

// A span of 0 makes a row's target From + 0, whatever the (finite, not
// negative) shape: the lag then depends on its own value alone, so once a
// step leaves it unchanged every later step does.
bool FollowModulation::settledAfter (const Lanes& smoothedBefore, const Lanes& shapes) const noexcept
{
    if (rampTargetsPending || rampsMoving || std::memcmp (smoothedBefore.data(), smoothed.data(), sizeof (Lanes)) != 0)
        return false;

    for (const int target : heldTargets)
    {
        const auto lane = (size_t) target;

        if (bitsOf (heldValues[lane]) != bitsOf (from[lane] + span[lane] * shapes[lane])
            || heldEnabled[lane] != (enableTargets[lane] > 0.0f))
            return false;
    }

    return true;
}



} // namespace ovrex

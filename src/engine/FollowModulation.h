#pragma once

#include "core/ParameterIDs.h"
#include "core/StutterSettings.h"
#include "core/TransportSnapshot.h"
#include "engine/EngineMath.h"
#include "engine/SimdPath.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace ovrex
{

// Follow: moves each target's setting from its From value to its To value
// (and back, if chosen) once per slice repeat or once per refresh cycle.
// Per sample it yields a value in the target's own units and a weight (how
// far Follow is switched in) for every row; the stages apply them.
class FollowModulation
{
public:
    using RowValues = std::array<float, followTargetCount>;
    using Rows = std::array<FollowTargetSettings, followTargetCount>;

    struct Frame
    {
        RowValues values {};
        RowValues weights {};
    };

    // The curve shared by every row: smoothstep from -> to over t (0..1),
    // as a triangle (from -> to -> from) for motion 1.
    static float curve (float from, float to, double phase, int motion) noexcept;

    // The curve's smoothstep at a phase: curve() is from + (to - from) x this.
    static float curveShape (double phase, int motion) noexcept;

    // From and To of a row, clamped to the target's range; a value that is
    // not finite takes the target's default.
    static float clampedFrom (const FollowTargetSettings& row, int target) noexcept;
    static float clampedTo (const FollowTargetSettings& row, int target) noexcept;

    // x - floor (x). Strictly between 0 and 1 that is x itself (floor is 0
    // and the subtraction changes nothing); above 0 and below 2^52 floor is
    // the truncation, exact both ways. 0 itself goes the long way, which
    // turns -0 into +0 as the subtraction does.
    static double wrappedPhase (double x) noexcept
    {
        if (x > 0.0 && x < 1.0)
            return x;

        return x > 0.0 && x < 4503599627370496.0 ? x - (double) (long long) x : x - std::floor (x);
    }

    // wrappedPhase for an x that is mostly 1 or more (a position counted in
    // cycles): the same result without first asking whether x is below 1,
    // where the truncation is 0 and the subtraction gives x itself.
    // Above 0 and below 2^52 is one unsigned comparison of the bits less 1
    // (positive doubles order as their bits; the others have the sign bit).
    static double wrappedCycles (double x) noexcept
    {
        uint64_t bits = 0;
        std::memcpy (&bits, &x, sizeof bits);
        return bits - 1 < 0x4330000000000000ull - 1 ? x - (double) (long long) x : x - std::floor (x);
    }

    // The free phase after steps steps of increment, each one
    // wrappedPhase (phase + increment) as the samples take them, bit for
    // bit; the runs of steps that add the same amount are taken at once.
    static double steppedPhase (double phase, double increment, int64_t steps) noexcept;

    FollowModulation() noexcept;

    void prepare (double engineSampleRate);

    // Every row back to uninitialised with weight 0, the repeat tracking and
    // the refresh-cycle phase to 0 (reset, transport jumps, loop wraps).
    void reset() noexcept;

    // Once per block: the refresh cycle's length and grid, the rows'
    // settings and base values. evaluate() uses the rows of the last call.
    // rowsKept: the caller knows the rows are those of the last call, which
    // then need no comparing.
    void startBlock (const StutterSettings& settings, const TransportSnapshot& transport, bool running,
                     bool rowsKept = false) noexcept;

    // The refresh-cycle phase of sample n of the block; advances the free
    // phase while the block runs. Call once per sample, every sample.
    double nextRefreshPhase (int sampleIndex) noexcept
    {
        // Stepping implies the grid: the loop's usual case asks one question.
        if (gridStepping)
        {
            skipRefreshPhase();
            return steppedGridPhaseAt (sampleIndex);
        }

        if (gridLocked)
        {
            skipRefreshPhase();
            return gridPhaseAt (sampleIndex);
        }

        if (pendingRefreshSteps > 0)
            takePendingRefreshSteps();

        const double phase = refreshCyclePhase;

        if (running)
            refreshCyclePhase = wrappedPhase (refreshCyclePhase + refreshIncrement);

        return phase;
    }

    // nextRefreshPhase for a sample that reads no refresh phase: advances
    // the free phase alone (and gives 0). The step is counted and taken
    // where the phase is read next, with the same increment: startBlock,
    // which may change it, takes the counted steps first.
    double skipRefreshPhase() noexcept
    {
        pendingRefreshSteps += runningStep;
        return 0.0;
    }

    // The free refresh-cycle phase with every step taken.
    double currentRefreshCyclePhase() noexcept
    {
        if (pendingRefreshSteps > 0)
            takePendingRefreshSteps();

        return refreshCyclePhase;
    }

    // Before the block's first sample: the phase that nextRefreshPhase will
    // give at sample offset of a running block. Advances nothing; for
    // rendering ahead at the block start.
    double refreshPhaseAhead (int offset) noexcept { return refreshPhasesAhead().at (offset); }

    // refreshPhaseAhead's terms as they stand now, for phases asked for
    // later, after the state has moved on (a render ahead spread over blocks).
    struct RefreshPhasesAhead
    {
        bool gridLocked = false;
        double cyclePhase = 0.0;
        double increment = 0.0;
        double ppq = 0.0;
        double ppqPerSample = 0.0;
        double lengthPpq = 1.0;
        bool lengthShort = true;

        double at (int offset) const noexcept
        {
            return gridLocked ? gridPhaseOf (offset, ppqPerSample, ppq, lengthPpq, lengthShort)
                              : wrappedPhase (cyclePhase + offset * increment);
        }
    };

    RefreshPhasesAhead refreshPhasesAhead() noexcept;

    // Evaluates every live row for one sample while a slice plays, with the
    // rows' settings of the block: each row's value and weight.
    void evaluate (float slicePhase, double refreshPhase, RowValues& values, RowValues& weights) noexcept;

    void evaluate (float slicePhase, double refreshPhase, Frame& frame) noexcept
    {
        evaluate (slicePhase, refreshPhase, frame.values, frame.weights);
    }

    // Whether the next evaluation takes the plain path: one shape, every row
    // initialised, no enable ramp moving or waiting, no held rows, targets
    // that move. The weights then stay as the last evaluation gave them.
    bool isPlain() const noexcept { return plain; }

    // evaluate while isPlain(), for a caller whose weights still hold what
    // the last evaluation gave: only the values are written.
    void evaluatePlain (float slicePhase, double refreshPhase, RowValues& values) noexcept;

    // Whether evaluate would give its last call's values and weights again,
    // at any phases, and change nothing but the slice phase it keeps: no row's
    // target moves with the phases (To equals From, as for every row that is
    // off), the smoothed rows sit where their lag leaves such a target, no
    // enable ramp moves and the held rows hold what a new repeat latches.
    bool isSteady() const noexcept { return steady; }

    // evaluate for a caller that still holds the last call's results, while
    // isSteady(): only the slice phase moves on.
    void evaluateSteady (float slicePhase) noexcept { lastSlicePhase = slicePhase; }

    double getRefreshIncrement() const noexcept { return refreshIncrement; }

private:
    friend struct StutterEngineTestAccess;

    // One float per target, padded to whole vectors so that the per-sample
    // loops run over plain arrays. Lanes of targets that are not smoothed
    // keep From, the span and the smoothed value at 0.
    static constexpr size_t laneCount = 16;
    using Lanes = std::array<float, laneCount>;

    // The four shapes of a sample: by source (slice, refresh) and motion.
    static constexpr int shapeKinds = 4;

    // curveShape in two steps: the phase's position within its cycle
    // (0..1, not finite counting as 0), then the motion and smoothstep.
    static double cyclePosition (double phase) noexcept;
    static float shapeAt (double position, int motion) noexcept;
    static int shapeKind (bool byRefresh, int motion) noexcept { return (byRefresh ? 2 : 0) + (motion == 1 ? 1 : 0); }

    static bool isEvaluated (int target) noexcept;

    // Targets by how they are evaluated: smoothed with an enable ramp, or
    // held per repeat. Fixed by the descriptors; listed once.
    struct TargetList
    {
        std::array<int, followTargetCount> targets {};
        int count = 0;

        const int* begin() const noexcept { return targets.data(); }
        const int* end() const noexcept { return targets.data() + count; }
    };

    // The grid-locked refresh phase of sample n of the block; every sample
    // asks for it, so it is defined inline.
    double gridPhaseAt (int sampleIndex) const noexcept
    {
        return gridPhaseOf (sampleIndex, gridPpqPerSample, gridPpq, gridLengthPpq, gridLengthShort);
    }

    static double gridPhaseOf (int sampleIndex, double ppqPerSample, double ppq, double lengthPpq,
                               bool lengthShort) noexcept
    {
        const double phase = remainderOf (sampleIndex * ppqPerSample + ppq, lengthPpq, lengthShort) / lengthPpq;
        return phase < 0.0 ? phase + 1.0 : phase;
    }

    // The counted steps of the free phase, one at a time as the samples
    // would have taken them.
    void takePendingRefreshSteps() noexcept;

    // gridPhaseAt for the sample loop, whose samples come in order: the
    // position's remainder is x - k x L with k the grid lines passed, which
    // moves on by whole lines. Where the block starts at or after 0 and the
    // length is short (see remainderOf), k x L and the subtraction are
    // exact, so this is the exact remainder that remainderOf gives, without
    // its division.
    double steppedGridPhaseAt (int sampleIndex) noexcept
    {
        const double x = sampleIndex * gridPpqPerSample + gridPpq;
        const double rest = x - gridLineStart;
        return (rest < gridLengthPpq ? rest : passGridLines (x)) / gridLengthPpq;
    }

    // k moved on to the lines passed by x; the remainder there.
    double passGridLines (double x) noexcept;

    void startGridSteps() noexcept;
    static bool sameRows (const Rows& a, const Rows& b) noexcept;
    void takeRowSettings (const StutterSettings& settings) noexcept;
    void fillShapes (float slicePhase, double refreshPhase, Lanes& shapes) const noexcept;
    void mixShapes (const std::array<double, 2>& positions, Lanes& shapes) const noexcept;
    void smoothRows (const Lanes& shapes) noexcept;
    void latchHeldRows (const Lanes& shapes, float slicePhase) noexcept;
    void advanceWeights() noexcept;
    // isPlain's answer, worked out again wherever one of its terms changes.
    void updatePlain() noexcept;
    // evaluate's work; returns the shapes of the sample.
    Lanes evaluateRows (float slicePhase, double refreshPhase, RowValues& values, RowValues& weightsOut) noexcept;
    // After an evaluation whose targets are constant: whether the next one
    // would change anything.
    bool settledAfter (const Lanes& smoothedBefore, const Lanes& shapes) const noexcept;

    TargetList smoothedTargets;
    TargetList heldTargets;

    // State of the rows, kept from sample to sample.
    std::array<Ramp, followTargetCount> enableRamps;
    Lanes smoothed {};
    Lanes weights {};
    std::array<float, followTargetCount> heldValues {};
    std::array<bool, followTargetCount> heldEnabled {};
    bool initialised = false;
    bool rampTargetsPending = true; // the block's targets still go to the ramps
    bool rampsMoving = false;
    float coefficient = 0.0f;
    float lastSlicePhase = 0.0f;
    bool hasLastSlicePhase = false;
    bool steady = false;
    bool plain = false;
    bool plainAllowed = true; // tests switch the plain path off to compare
    double refreshCyclePhase = 0.0;
    int64_t pendingRefreshSteps = 0; // steps of the free phase counted but not yet taken

    // The rows as takeRowSettings last worked them out; the same rows give
    // the same results, so it skips them.
    Rows takenRows {};
    bool rowsTaken = false;

    // The rows' settings of the block: from, to - from and which shape each
    // row follows (its kind).
    Lanes from {};
    Lanes span {};
    Lanes baseValues {};
    std::array<int32_t, laneCount> shapeOfRow {};
    std::array<Lanes, shapeKinds> kindMasks {}; // per used kind: 1 in the lanes that follow it
    bool usesSlicePhase = false; // the first kind's source is the slice
    int firstMotion = 0;         // the first kind's motion
    bool usesRefreshPhase = true;
    bool constantTargets = false; // every span is 0: each row's target is its From
    std::array<float, followTargetCount> enableTargets {};
    std::array<int, shapeKinds> usedKinds {}; // the kinds that some row follows
    int usedKindCount = 0;

    // Per block.
    double sampleRate = 44100.0;
    double refreshIncrement = 0.0;
    bool gridLocked = false;
    bool running = false;
    int64_t runningStep = 0; // 1 while running: the free phase's steps per sample
    double gridPpq = 0.0;
    double gridPpqPerSample = 0.0;
    double gridLengthPpq = 1.0;
    bool gridLengthShort = true;
    bool gridStepping = false;        // the sample loop's grid phase steps from line to line
    bool gridSteppingAllowed = true;  // tests switch the stepping off to compare
    double gridLinesPassed = 0.0;     // whole grid lengths up to the last sample's position
    double gridLineStart = 0.0;       // their product with the length (exact)
};

// The per-sample evaluation is defined here so that the engine's sample
// loop inlines it; the rarer steps (several shapes, held rows, moving
// enable ramps, the settling check) are calls.

inline double FollowModulation::cyclePosition (double phase) noexcept
{
    // Strictly between 0 and 1 (the usual case) the phase is finite and its
    // own position. Positive doubles order as their bits do, and the others
    // have the sign bit: one unsigned comparison of the bits less 1 asks
    // both questions.
    uint64_t bits = 0;
    std::memcpy (&bits, &phase, sizeof bits);

    if (bits - 1 < 0x3ff0000000000000ull - 1)
        return phase;

    return wrappedPhase (std::isfinite (phase) ? phase : 0.0);
}

inline float FollowModulation::shapeAt (double t, int motion) noexcept
{
    // The triangle: 2t up to 0.5, 2 (1 - t) after (1 - t is exact there,
    // and the smaller of the two on each side).
    if (motion == 1)
        t = 2.0 * std::min (t, 1.0 - t);

    const auto tf = (float) t;
    return tf * tf * (3.0f - 2.0f * tf);
}

// Each shape the block's rows follow, once, spread over the rows' lanes.
// With several shapes, a lane takes the sum of every shape times its
// 1-or-0 lane mask: exactly its own shape, the other terms being +0.
inline void FollowModulation::fillShapes (float slicePhase, double refreshPhase, Lanes& shapes) const noexcept
{
    // Where each source stands in its cycle, once for both motions.
    const std::array<double, 2> positions { usesSlicePhase ? cyclePosition ((double) slicePhase) : 0.0,
                                            usesRefreshPhase ? cyclePosition (refreshPhase) : 0.0 };

    if (usedKindCount <= 1)
        shapes.fill (shapeAt (positions[(size_t) (usedKinds[0] >> 1)], usedKinds[0] & 1));
    else
        mixShapes (positions, shapes);
}

// The one-pole lag of every row at once, the operations in the same order
// as for a single row: c = from + span x shape, s += (c - s) x coefficient.
inline void FollowModulation::smoothRows (const Lanes& shapes) noexcept
{
    if (! initialised)
        for (const int target : smoothedTargets)
            smoothed[(size_t) target] = baseValues[(size_t) target];

    for (size_t lane = 0; lane < laneCount; ++lane)
    {
        const float c = from[lane] + span[lane] * shapes[lane];
        smoothed[lane] = smoothed[lane] + (c - smoothed[lane]) * coefficient;
    }
}

inline FollowModulation::Lanes FollowModulation::evaluateRows (float slicePhase, double refreshPhase,
                                                               RowValues& values, RowValues& weightsOut) noexcept
{
    Lanes shapes;
    fillShapes (slicePhase, refreshPhase, shapes);
    smoothRows (shapes);

    if (heldTargets.count > 0)
        latchHeldRows (shapes, slicePhase);

    if (rampTargetsPending || rampsMoving)
        advanceWeights();

    initialised = true;

    // Rows that are not evaluated give 0 and 0: their lanes stay at 0.
    std::memcpy (values.data(), smoothed.data(), sizeof (values));
    std::memcpy (weightsOut.data(), weights.data(), sizeof (weightsOut));

    for (const int target : heldTargets)
        values[(size_t) target] = heldValues[(size_t) target];

    hasLastSlicePhase = true;
    lastSlicePhase = slicePhase;

    if (! plain)
        updatePlain();

    return shapes;
}

// One shape, so one phase and one smoothstep for every lane; the lanes'
// arithmetic is smoothRows' with that shape in each lane. The weights stand
// still (no ramp moves or waits, no held row latches).
inline void FollowModulation::evaluatePlain (float slicePhase, double refreshPhase, RowValues& values) noexcept
{
    const double position = cyclePosition (usesSlicePhase ? (double) slicePhase : refreshPhase);
    const float shape = shapeAt (position, firstMotion);

   #if OVREX_USE_SSE2()
    // The lanes four at a time, each stored as the smoothed row and as its
    // value from the same register (the last vector's three values apart).
    const __m128 shapes = _mm_set1_ps (shape);
    const __m128 k = _mm_set1_ps (coefficient);
    __m128 rows[laneCount / 4];

    for (size_t v = 0; v < laneCount / 4; ++v)
    {
        const __m128 s = _mm_loadu_ps (smoothed.data() + 4 * v);
        const __m128 c = _mm_add_ps (_mm_loadu_ps (from.data() + 4 * v), _mm_mul_ps (_mm_loadu_ps (span.data() + 4 * v), shapes));
        rows[v] = _mm_add_ps (s, _mm_mul_ps (_mm_sub_ps (c, s), k));
        _mm_storeu_ps (smoothed.data() + 4 * v, rows[v]);
    }

    static_assert (laneCount == 16 && followTargetCount == 15);
    _mm_storeu_ps (values.data(), rows[0]);
    _mm_storeu_ps (values.data() + 4, rows[1]);
    _mm_storeu_ps (values.data() + 8, rows[2]);
    _mm_storel_pi (reinterpret_cast<__m64*> (values.data() + 12), rows[3]);
    _mm_store_ss (values.data() + 14, _mm_movehl_ps (rows[3], rows[3]));
   #else
    for (size_t lane = 0; lane < laneCount; ++lane)
    {
        const float c = from[lane] + span[lane] * shape;
        smoothed[lane] = smoothed[lane] + (c - smoothed[lane]) * coefficient;
    }

    std::memcpy (values.data(), smoothed.data(), sizeof (values));
   #endif
    hasLastSlicePhase = true;
    lastSlicePhase = slicePhase;
}

inline void FollowModulation::evaluate (float slicePhase, double refreshPhase, RowValues& values, RowValues& weightsOut) noexcept
{
    // Only rows with constant targets can settle; the others skip the check.
    if (constantTargets && initialised)
    {
        const Lanes smoothedBefore = smoothed;
        const Lanes shapes = evaluateRows (slicePhase, refreshPhase, values, weightsOut);
        steady = settledAfter (smoothedBefore, shapes);
        return;
    }

    evaluateRows (slicePhase, refreshPhase, values, weightsOut);
}

} // namespace ovrex

#pragma once

#include "core/ParameterIDs.h"
#include "core/StutterSettings.h"
#include "core/TransportSnapshot.h"
#include "engine/EngineMath.h"

#include <array>

namespace ovrex
{

// Follow: moves each target's setting from its From value to its To value
// (and back, if chosen) once per slice repeat or once per refresh cycle.
// Per sample it yields a value in the target's own units and a weight (how
// far Follow is switched in) for every row; the stages apply them.
class FollowModulation
{
public:
    struct Frame
    {
        std::array<float, followTargetCount> values {};
        std::array<float, followTargetCount> weights {};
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

    void prepare (double engineSampleRate);

    // Every row back to uninitialised with weight 0, the repeat tracking and
    // the refresh-cycle phase to 0 (reset, transport jumps, loop wraps).
    void reset() noexcept;

    // Once per block: the refresh cycle's length and grid, base values.
    void startBlock (const StutterSettings& settings, const TransportSnapshot& transport, bool running) noexcept;

    // The refresh-cycle phase of sample n of the block; advances the free
    // phase while the block runs. Call once per sample, every sample.
    double nextRefreshPhase (int sampleIndex) noexcept;

    // Before the block's first sample: the phase that nextRefreshPhase will
    // give at sample offset of a running block. Advances nothing; for
    // rendering ahead at the block start.
    double refreshPhaseAhead (int offset) const noexcept;

    // Evaluates every live row for one sample while a slice plays.
    void evaluate (const StutterSettings& settings, float slicePhase, double refreshPhase, Frame& frame) noexcept;

    double getRefreshIncrement() const noexcept { return refreshIncrement; }

private:
    friend struct StutterEngineTestAccess;

    struct Row
    {
        Ramp enable;
        float smoothedValue = 0.0f;
        float heldValue = 0.0f;
        bool initialised = false;
        bool heldEnabled = false;
    };

    static bool isEvaluated (int target) noexcept;
    double gridPhaseAt (int sampleIndex) const noexcept;

    std::array<Row, followTargetCount> rows;
    std::array<float, followTargetCount> baseValues {};
    float coefficient = 0.0f;
    float lastSlicePhase = 0.0f;
    bool hasLastSlicePhase = false;
    double refreshCyclePhase = 0.0;

    // Per block.
    double sampleRate = 44100.0;
    double refreshIncrement = 0.0;
    bool gridLocked = false;
    bool running = false;
    double gridPpq = 0.0;
    double gridPpqPerSample = 0.0;
    double gridLengthPpq = 1.0;
};

} // namespace ovrex

#pragma once

#include "core/ParameterIDs.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace ovrex
{

// What the engine is doing, as the display shows it.
enum class EngineStatus : int32_t
{
    idle = 0,     // power on, not running, the repeats have faded out
    waiting = 1,  // running, no slice captured yet
    repeating = 2,
    frozen = 3,   // repeating with Freeze on
    stopping = 4, // power on, not running, the repeats still fading out
    powerOff = 5
};

// Display data the audio thread overwrites every block and the editor reads
// without a lock. Every field is a lock-free atomic used with relaxed order:
// a reader may see a value one block old, which only costs one frame.
struct MeteringData
{
    static constexpr int binCount = 128;

    MeteringData() noexcept;

    std::array<std::atomic<float>, followTargetCount> followDisplay;
    std::atomic<float> inPeak { 0.0f };
    std::atomic<float> outPeak { 0.0f };
    std::atomic<float> playPosition { 0.0f };
    std::atomic<float> gateDisplay { 1.0f };
    std::atomic<double> bpm { 120.0 };
    std::atomic<double> sliceMs { 0.0 };
    std::atomic<int32_t> status { 0 }; // an EngineStatus
    std::atomic<bool> reverse { false };
    std::atomic<bool> sliceAvailable { false };
    std::atomic<bool> processedValid { false };
    std::array<std::atomic<float>, binCount> slicePeaks;
    std::array<std::atomic<float>, binCount> processedMin;
    std::array<std::atomic<float>, binCount> processedMax;

    // Marks every live Follow value as absent.
    void clearFollowDisplay() noexcept;

    // Zeroes both halves of the processed trace (a new trace starts).
    void clearProcessedTrace() noexcept;

    static_assert (std::atomic<float>::is_always_lock_free);
    static_assert (std::atomic<double>::is_always_lock_free);
    static_assert (std::atomic<int32_t>::is_always_lock_free);
    static_assert (std::atomic<bool>::is_always_lock_free);
};

} // namespace ovrex

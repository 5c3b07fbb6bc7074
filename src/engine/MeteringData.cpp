/*
 * Gives the display arrays, which have no initialisers of their own, their starting values: NaN
 * for an absent Follow value, zero for the slice peaks and the processed trace.
 */
#include "engine/MeteringData.h"

#include <limits>

namespace ovrex
{

MeteringData::MeteringData() noexcept
{
    clearFollowDisplay();

    for (auto& value : slicePeaks)
        value.store (0.0f, std::memory_order_relaxed);

    clearProcessedTrace();
}

void MeteringData::clearFollowDisplay() noexcept
{
    for (auto& value : followDisplay)
        value.store (std::numeric_limits<float>::quiet_NaN(), std::memory_order_relaxed);
}

void MeteringData::clearProcessedTrace() noexcept
{
    for (auto* bins : { &processedMin, &processedMax })
        for (auto& value : *bins)
            value.store (0.0f, std::memory_order_relaxed);
}

} // namespace ovrex

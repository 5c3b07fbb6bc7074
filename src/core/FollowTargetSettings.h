#pragma once

#include <cstdint>

namespace ovrex
{

// One Follow target's settings for a block (also a factory preset's row).
struct FollowTargetSettings
{
    bool enabled = false;
    int32_t source = 1; // 0 the slice repeat ("Stutter"), 1 the refresh cycle ("Refresh")
    int32_t motion = 0; // 0 from -> to, 1 from -> to -> from
    float from = 0.0f;  // in the target's own parameter unit
    float to = 0.0f;
};

} // namespace ovrex

#pragma once

#include <cstdint>

namespace ovrex
{

// Auto Stutter's settings for one block.
struct AutoStutterConfig
{
    bool enabled = false;
    int32_t from = 1;
    int32_t to = 3;
    bool triplet = false;
    bool dotted = false;
    bool gridSync = true;
    int32_t movement = 1;
};

} // namespace ovrex

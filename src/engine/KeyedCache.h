#pragma once

#include <limits>

namespace ovrex
{

// Holds a value derived from one float setting, recomputed only when the
// setting moves: per-sample code then pays for exponentials and powers only
// while a ramp is running.
template <typename Value>
class KeyedCache
{
public:
    template <typename Compute>
    const Value& get (float key, Compute&& compute)
    {
        if (! (key == lastKey))
        {
            value = compute (key);
            lastKey = key;
        }
        return value;
    }

    void invalidate() noexcept { lastKey = std::numeric_limits<float>::quiet_NaN(); }

private:
    float lastKey = std::numeric_limits<float>::quiet_NaN();
    Value value {};
};

} // namespace ovrex

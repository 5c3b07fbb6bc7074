#include "engine/DelayLine.h"

#include <algorithm>
#include <cmath>

namespace ovrex
{

void DelayLine::prepare (double sampleRate, double seconds)
{
    const int samples = std::max (4, (int) std::ceil (seconds * sampleRate));
    length = samples + 4;
    frames.assign ((size_t) (2 * length), 0.0f);
    isClear = false;
    clear();
}

void DelayLine::clear() noexcept
{
    if (! isClear)
    {
        std::fill (frames.begin(), frames.end(), 0.0f);
        isClear = true;
    }
    writeIndex = 0;
    silentFrames = length;
}

} // namespace ovrex

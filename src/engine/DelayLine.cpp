#include "engine/DelayLine.h"

#include <algorithm>
#include <cmath>

namespace ovrex
{

void DelayLine::prepare (double sampleRate, double seconds)
{
    const int samples = std::max (4, (int) std::ceil (seconds * sampleRate));
    length = samples + 4;
    buffer.setSize (2, length, false, false, true);
    data[0] = buffer.getWritePointer (0);
    data[1] = buffer.getWritePointer (1);
    isClear = false;
    clear();
}

void DelayLine::clear() noexcept
{
    if (! isClear)
    {
        buffer.clear();
        isClear = true;
    }
    writeIndex = 0;
    silentFrames = length;
}

} // namespace ovrex

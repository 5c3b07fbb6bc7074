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

float DelayLine::tap (int channel, float delay) const noexcept
{
    // Every caller keeps the delay within 1 .. length - 2, so w - D lies in
    // (-length, length) and one wrap equals fmod; the index clamp below
    // keeps any other delay inside the buffer.
    double position = (double) writeIndex - (double) delay;
    if (position < 0.0)
        position += length;

    const int index = std::clamp ((int) std::floor (position), 0, length - 1);
    const float frac = std::clamp ((float) (position - index), 0.0f, 1.0f);
    const int next = index + 1 < length ? index + 1 : 0;
    const float* samples = data[channel];
    return samples[index] + frac * (samples[next] - samples[index]);
}

} // namespace ovrex

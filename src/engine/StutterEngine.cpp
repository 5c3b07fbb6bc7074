#include "engine/StutterEngine.h"

#include <algorithm>

namespace ovrex
{

void StutterEngine::prepare (double hostSampleRate, int numChannels)
{
    sampleRate = std::max (hostSampleRate, 1.0);
    channels = std::clamp (numChannels, 1, 2);
    reset();
}

void StutterEngine::reset() noexcept
{
}

} // namespace ovrex

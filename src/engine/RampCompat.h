#pragma once

// The ramp rule of later JUCE releases that the engine is written against,
// in the smallest form of our own. Audio code only: no graphics here.

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace ovrex
{

// JUCE 7.0.5 restarts a SmoothedValue whenever a new target differs in the
// last bit; newer JUCE ignores a target that equals the current one within
// float rounding. The engine relies on the newer rule, so it sets targets
// through this helper.
template <typename FloatType>
bool rampTargetsEqual (FloatType a, FloatType b) noexcept
{
    const auto difference = std::abs (a - b);
    return difference <= std::numeric_limits<FloatType>::min()
        || difference <= std::numeric_limits<FloatType>::epsilon() * std::max (std::abs (a), std::abs (b));
}

template <typename FloatType, typename SmoothingType>
void setRampTarget (juce::SmoothedValue<FloatType, SmoothingType>& ramp, FloatType newTarget) noexcept
{
    if (! rampTargetsEqual (newTarget, ramp.getTargetValue()))
        ramp.setTargetValue (newTarget);
}

} // namespace ovrex

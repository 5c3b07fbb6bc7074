#pragma once

#include <juce_core/juce_core.h>

#include <cmath>

namespace ovrex::test
{

// The raised-cosine gain of a dragged-out slice's sample that lies fromEdge
// samples from its end, under a fade of length samples, worked out in
// double precision (an independent model of the exporter's fades).
inline double fadeGain (int fromEdge, int length)
{
    if (length < 2 || fromEdge >= length)
        return 1.0;

    return 0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * fromEdge / (length - 1));
}

} // namespace ovrex::test

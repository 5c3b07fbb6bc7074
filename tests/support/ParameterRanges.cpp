/*
 * Checks a processor's parameters one by one and stops at the first fault, reading the plain value
 * from the state's atomic and the normalised one from the parameter.
 */
#include "ParameterRanges.h"

#include <cmath>

namespace ovrex::test
{

juce::String describeParameterOutOfRange (juce::AudioProcessor& processor, juce::AudioProcessorValueTreeState& state)
{
    for (auto* parameter : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        if (ranged == nullptr)
            return "a parameter without a range";

        const auto* raw = state.getRawParameterValue (ranged->paramID);
        if (raw == nullptr)
            return ranged->paramID + " has no raw value";

        const float plain = raw->load();
        const auto range = ranged->getNormalisableRange().getRange();
        const float normalised = ranged->getValue();

        // NaN compares false with both limits, so only the finite test catches it. The limits
        // themselves are allowed.
        if (! std::isfinite (plain) || plain < range.getStart() || plain > range.getEnd() || ! std::isfinite (normalised))
            return ranged->paramID + " is " + juce::String (plain) + " (normalised " + juce::String (normalised) + ")";
    }

    return {};
}

} // namespace ovrex::test

/*
 * Reduces two separate switch parameters to one timing mode that can be read without a lock.
 * parameterChanged updates currentMode at once, while the timer later corrects the losing
 * parameter itself. That correction comes back through parameterChanged, which leaves the winner's
 * mode alone.
 */
#include "core/AutoStutterTimingMode.h"

namespace ovrex
{

namespace
{
    using Tempo = TempoDivisionCalculator;

    constexpr const char* tripletId = "autoStutterTriplet";
    constexpr const char* dottedId = "autoStutterDotted";

    // A missing entry or a missing value reads as 0, which means off.
    double savedValue (const juce::ValueTree& stateTree, const char* id)
    {
        const auto child = stateTree.getChildWithProperty ("id", juce::String (id));
        return child.isValid() ? static_cast<double> (child.getProperty ("value", 0.0)) : 0.0;
    }
} // namespace

AutoStutterTimingMode::AutoStutterTimingMode (juce::AudioProcessorValueTreeState& s)
    : state (s),
      tripletValue (s.getRawParameterValue (tripletId)),
      dottedValue (s.getRawParameterValue (dottedId))
{
    // If both switches are already on, triplet wins. The mode is stored before the listeners are
    // added, so this start value cannot overwrite a newer change.
    const auto initial = isOn (tripletValue) ? Tempo::tripletMode
                                            : (isOn (dottedValue) ? Tempo::dottedMode : Tempo::straightMode);
    currentMode.store (initial);

    state.addParameterListener (tripletId, this);
    state.addParameterListener (dottedId, this);
    startTimer (timerIntervalMs);
}

AutoStutterTimingMode::~AutoStutterTimingMode()
{
    stopTimer();
    state.removeParameterListener (tripletId, this);
    state.removeParameterListener (dottedId, this);
}

bool AutoStutterTimingMode::isOn (const std::atomic<float>* value) noexcept
{
    return value != nullptr && value->load (std::memory_order_relaxed) >= 0.5f;
}

void AutoStutterTimingMode::parameterChanged (const juce::String& parameterID, float newValue)
{
    const auto which = parameterID == tripletId ? Tempo::tripletMode : Tempo::dottedMode;

    // With triplet on, switching dotted on stores dotted here. When the timer then turns triplet
    // off, the exchange below expects triplet, finds dotted and changes nothing.
    if (newValue >= 0.5f)
    {
        currentMode.store (which);
        return;
    }

    const bool otherOn = isOn (which == Tempo::tripletMode ? dottedValue : tripletValue);
    const auto replacement = otherOn ? (which == Tempo::tripletMode ? Tempo::dottedMode : Tempo::tripletMode)
                                     : Tempo::straightMode;

    // Only a mode that still names the switch that went off may change, so
    // an "on" from the other switch in the meantime is never overwritten.
    auto expected = which;
    currentMode.compare_exchange_strong (expected, replacement);
}

void AutoStutterTimingMode::timerCallback()
{
    if (! (isOn (tripletValue) && isOn (dottedValue)))
        return;

    // Any mode but dotted keeps triplet, so a loser is always found.
    const char* loserId = currentMode.load() == Tempo::dottedMode ? tripletId : dottedId;

    if (auto* parameter = state.getParameter (loserId))
        parameter->setValueNotifyingHost (0.0f);
}

void AutoStutterTimingMode::normaliseState (juce::ValueTree& stateTree, TempoDivisionCalculator::Mode keepMode)
{
    if (savedValue (stateTree, tripletId) < 0.5 || savedValue (stateTree, dottedId) < 0.5)
        return;

    const char* loserId = keepMode == Tempo::dottedMode ? tripletId : dottedId;
    auto loser = stateTree.getChildWithProperty ("id", juce::String (loserId));
    // Both entries exist at this point, since a missing one would have read as 0 above. The change
    // is not undoable.
    loser.setProperty ("value", 0.0, nullptr);
}

} // namespace ovrex

#pragma once

#include "engine/TempoDivisionCalculator.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace ovrex
{

// Keeps the Auto Stutter triplet and dotted switches exclusive: the switch
// turned on last wins, and the other is turned off on the message thread
// shortly afterwards. The audio thread reads only currentMode.
class AutoStutterTimingMode : private juce::AudioProcessorValueTreeState::Listener,
                              private juce::Timer
{
public:
    static constexpr int timerIntervalMs = 40;

    explicit AutoStutterTimingMode (juce::AudioProcessorValueTreeState& state);
    ~AutoStutterTimingMode() override;

    // Straight, triplet or dotted; never free.
    TempoDivisionCalculator::Mode getMode() const noexcept { return currentMode.load (std::memory_order_relaxed); }

    // Applies the same rule to a state tree in its saved form: when both
    // switches are on, the one named by keepMode (triplet unless it is
    // dotted) stays on.
    static void normaliseState (juce::ValueTree& stateTree, TempoDivisionCalculator::Mode keepMode);

private:
    void parameterChanged (const juce::String& parameterID, float newValue) override;
    void timerCallback() override;

    static bool isOn (const std::atomic<float>* value) noexcept;

    juce::AudioProcessorValueTreeState& state;
    std::atomic<float>* tripletValue = nullptr;
    std::atomic<float>* dottedValue = nullptr;

public:
    std::atomic<TempoDivisionCalculator::Mode> currentMode { TempoDivisionCalculator::straightMode };
};

} // namespace ovrex

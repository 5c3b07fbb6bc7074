#pragma once

#include "engine/MeteringData.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace ovrex
{

// A glowing min/max trace of the repeated slice as the engine plays it (after
// its gate and crossfades, before the filter and the effects). Its colours
// drift between orange and amber on a 3.2 s cycle. Nothing is cached: the
// arrays are copied at the start of each paint and drawn from the copy.
class ProcessedStutterWaveformView : public juce::Component
{
public:
    explicit ProcessedStutterWaveformView (MeteringData& metering);
    ~ProcessedStutterWaveformView() override;

    void paint (juce::Graphics&) override;

    static constexpr double colourCycleSeconds = 3.2;

private:
    MeteringData& metering;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProcessedStutterWaveformView)
};

} // namespace ovrex

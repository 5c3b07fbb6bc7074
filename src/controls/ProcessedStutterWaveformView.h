#pragma once

#include "engine/MeteringData.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

namespace ovrex
{

// A glowing min/max trace of the repeated slice as the engine plays it (after
// its gate and crossfades, before the filter and the effects). Its colours
// drift between orange and amber on a 3.2 s cycle. The arrays are copied at
// the start of each paint and drawn from the copy; the outlines made from
// them are kept until the copy, the size or the pixel scale changes (a
// steady stutter repeats the same trace for many frames).
class ProcessedStutterWaveformView : public juce::Component
{
public:
    explicit ProcessedStutterWaveformView (MeteringData& metering);
    ~ProcessedStutterWaveformView() override;

    void paint (juce::Graphics&) override;

    static constexpr double colourCycleSeconds = 3.2;

    // The time in seconds that the colours follow; tests fix it.
    std::function<double()> colourClock = [] { return juce::Time::getMillisecondCounterHiRes() * 0.001; };

private:
    using Trace = std::array<float, MeteringData::binCount>;

    // What one trace draws: the band, and the glow and line around the upper
    // and the lower edge, as the strokes that Graphics::strokePath makes.
    struct Outlines
    {
        Trace minima {}, maxima {};
        int width = 0, height = 0;
        float pixelScale = 0.0f;
        juce::Path band, upperGlow, lowerGlow, upperLine, lowerLine;

        bool isFor (const Trace& minima, const Trace& maxima, int width, int height, float pixelScale) const noexcept;
    };

    void makeOutlines (const Trace& minima, const Trace& maxima, float peak, juce::Point<float> plotSize,
                       float pixelScale);

    MeteringData& metering;
    Outlines outlines;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProcessedStutterWaveformView)
};

} // namespace ovrex

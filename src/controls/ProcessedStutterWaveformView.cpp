#include "controls/ProcessedStutterWaveformView.h"

#include <array>
#include <cmath>

namespace ovrex
{
namespace
{

constexpr int bins = MeteringData::binCount;
constexpr float silentPeak = 1.0e-4f;
constexpr float quietestPeak = 0.08f; // quieter output is not blown up beyond this

const juce::Colour orange { 0xFFF47A3A };
const juce::Colour amber { 0xFFF4C95D };

using Trace = std::array<float, bins>;

Trace copyOf (const std::array<std::atomic<float>, bins>& source)
{
    Trace copy {};

    for (size_t i = 0; i < copy.size(); ++i)
        copy[i] = source[i].load (std::memory_order_relaxed);

    return copy;
}

float peakOf (const Trace& a, const Trace& b)
{
    float peak = 0.0f;

    for (size_t i = 0; i < a.size(); ++i)
        peak = juce::jmax (peak, std::abs (a[i]), std::abs (b[i]));

    return peak;
}

juce::PathStrokeType roundStroke (float thickness)
{
    return { thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded };
}

} // namespace

ProcessedStutterWaveformView::ProcessedStutterWaveformView (MeteringData& meteringToShow)
    : metering (meteringToShow)
{
}

ProcessedStutterWaveformView::~ProcessedStutterWaveformView() = default;

void ProcessedStutterWaveformView::paint (juce::Graphics& g)
{
    if (! metering.processedValid.load (std::memory_order_relaxed))
        return;

    const auto minima = copyOf (metering.processedMin);
    const auto maxima = copyOf (metering.processedMax);
    const auto peak = peakOf (minima, maxima);

    if (peak < silentPeak)
        return;

    const auto pw = juce::jmax (0.0f, static_cast<float> (getWidth()) - 8.0f);
    const auto ph = juce::jmax (0.0f, static_cast<float> (getHeight()) - 10.0f);

    if (pw <= 0.0f || ph <= 0.0f)
        return;

    const auto y0 = 0.5f * ph + 5.0f;
    const auto amplitude = 0.45f * ph;
    const auto gain = 1.0f / juce::jmax (peak, quietestPeak);

    std::array<juce::Point<float>, bins> upper, lower;

    for (size_t i = 0; i < upper.size(); ++i)
    {
        const auto x = 4.0f + static_cast<float> (i) * pw / static_cast<float> (bins - 1);
        upper[i] = { x, y0 - juce::jlimit (-1.0f, 1.0f, maxima[i] * gain) * amplitude };
        lower[i] = { x, y0 - juce::jlimit (-1.0f, 1.0f, minima[i] * gain) * amplitude };
    }

    juce::Path upperTrace, lowerTrace, band;
    upperTrace.startNewSubPath (upper.front());
    lowerTrace.startNewSubPath (lower.front());
    band.startNewSubPath (upper.front());

    for (size_t i = 1; i < upper.size(); ++i)
    {
        upperTrace.lineTo (upper[i]);
        lowerTrace.lineTo (lower[i]);
        band.lineTo (upper[i]);
    }

    for (auto i = lower.size(); i-- > 0;)
        band.lineTo (lower[i]);

    band.closeSubPath();

    const auto seconds = juce::Time::getMillisecondCounterHiRes() * 0.001;
    const auto phase = static_cast<float> (0.5 + 0.5 * std::sin (juce::MathConstants<double>::twoPi * seconds
                                                                 / colourCycleSeconds));

    juce::ColourGradient gradient (orange.interpolatedWith (amber, 0.18f + 0.42f * phase), 4.0f, 5.0f,
                                   amber.interpolatedWith (orange, 0.16f + 0.34f * phase), 4.0f + pw, 5.0f, false);
    gradient.addColour (0.5, orange.interpolatedWith (amber, 0.48f + 0.28f * phase));
    g.setGradientFill (gradient);

    g.setOpacity (0.1f);
    g.fillPath (band);

    g.setOpacity (0.16f + 0.04f * phase);
    g.strokePath (upperTrace, roundStroke (5.0f));
    g.strokePath (lowerTrace, roundStroke (5.0f));

    g.setOpacity (0.92f);
    g.strokePath (upperTrace, roundStroke (1.45f));
    g.strokePath (lowerTrace, roundStroke (1.45f));
}

} // namespace ovrex

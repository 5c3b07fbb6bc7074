/*
 * Draws the engine's processed minimum and maximum bins as a filled band with glowing edges. Each
 * paint copies the shared atomic arrays first, and the peak, the comparison with the kept outlines
 * and any new outlines all work from that copy. The costly paths are rebuilt by makeOutlines only
 * when Outlines::isFor finds a difference. The colours are worked out anew in each paint and are
 * no part of that comparison, so their drift rebuilds nothing.
 */
#include "controls/ProcessedStutterWaveformView.h"

#include <array>
#include <cmath>

namespace ovrex
{
namespace
{

constexpr int bins = MeteringData::binCount;
// Below this peak paint() draws nothing at all, not even a flat line.
constexpr float silentPeak = 1.0e-4f;
constexpr float quietestPeak = 0.08f; // quieter output is not blown up beyond this

const juce::Colour orange { 0xFFF47A3A };
const juce::Colour amber { 0xFFF4C95D };

using Trace = std::array<float, bins>;

// Each load is atomic by itself but the array as a whole is not, so a copy may mix bins of two
// updates. Using one copy throughout keeps a paint consistent with itself.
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

// Exact float comparison fits here, since the kept values are plain copies of earlier input. The
// cheap comparisons come first and mostly spare the arrays. Fresh outlines have a width of 0,
// which paint() never passes on, so they cannot match.
bool ProcessedStutterWaveformView::Outlines::isFor (const Trace& mins, const Trace& maxs, int w, int h,
                                                   float scale) const noexcept
{
    return width == w && height == h && pixelScale == scale && minima == mins && maxima == maxs;
}

void ProcessedStutterWaveformView::makeOutlines (const Trace& minima, const Trace& maxima, float peak,
                                                 juce::Point<float> plotSize, float pixelScale)
{
    const auto pw = plotSize.x;
    const auto ph = plotSize.y;
    // For a component 110 high, ph is 100, the centre line lies at 55 and the amplitude is 45, so
    // the trace stays between 10 and 100.
    const auto y0 = 0.5f * ph + 5.0f;
    const auto amplitude = 0.45f * ph;
    // A peak of 0.5 gives a gain of 2 and fills the amplitude. A peak of 0.04 is divided by 0.08
    // instead, giving 12.5, and reaches only half of it.
    const auto gain = 1.0f / juce::jmax (peak, quietestPeak);

    std::array<juce::Point<float>, bins> upper, lower;

    for (size_t i = 0; i < upper.size(); ++i)
    {
        const auto x = 4.0f + static_cast<float> (i) * pw / static_cast<float> (bins - 1);
        // Subtracted because y grows downwards, so positive samples rise above the centre line.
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

    // Back along the lower edge from right to left, which makes the band one closed shape. The
    // index is tested before it is decremented, so the unsigned count ends after 0 without
    // wrapping into the loop.
    for (auto i = lower.size(); i-- > 0;)
        band.lineTo (lower[i]);

    band.closeSubPath();

    // Stroked as Graphics::strokePath strokes, at the context's pixel scale.
    const auto stroke = [pixelScale] (const juce::Path& trace, float thickness)
    {
        juce::Path outline;
        roundStroke (thickness).createStrokedPath (outline, trace, {}, pixelScale);
        return outline;
    };

    // The inputs are stored with the paths made from them; isFor() relies on both being replaced
    // together.
    outlines.minima = minima;
    outlines.maxima = maxima;
    outlines.width = getWidth();
    outlines.height = getHeight();
    outlines.pixelScale = pixelScale;
    outlines.band = std::move (band);
    outlines.upperGlow = stroke (upperTrace, 5.0f);
    outlines.lowerGlow = stroke (lowerTrace, 5.0f);
    outlines.upperLine = stroke (upperTrace, 1.45f);
    outlines.lowerLine = stroke (lowerTrace, 1.45f);
}

void ProcessedStutterWaveformView::paint (juce::Graphics& g)
{
    if (! metering.processedValid.load (std::memory_order_relaxed))
        return;

    const auto minima = copyOf (metering.processedMin);
    const auto maxima = copyOf (metering.processedMax);
    const auto peak = peakOf (minima, maxima);

    if (peak < silentPeak)
        return;

    // Leaves 4 pixels at each side and 5 above and below, matching the offsets in makeOutlines.
    // The glow reaches 2.5 pixels beyond its trace and so stays inside.
    const auto pw = juce::jmax (0.0f, static_cast<float> (getWidth()) - 8.0f);
    const auto ph = juce::jmax (0.0f, static_cast<float> (getHeight()) - 10.0f);

    if (pw <= 0.0f || ph <= 0.0f)
        return;

    const auto pixelScale = g.getInternalContext().getPhysicalPixelScaleFactor();

    if (! outlines.isFor (minima, maxima, getWidth(), getHeight(), pixelScale))
        makeOutlines (minima, maxima, peak, { pw, ph }, pixelScale);

    const auto seconds = colourClock != nullptr ? colourClock() : 0.0;
    // Runs between 0 and 1: 0.5 at 0 s, 1 at 0.8 s and 0 at 2.4 s. Without a clock it rests at
    // 0.5.
    const auto phase = static_cast<float> (0.5 + 0.5 * std::sin (juce::MathConstants<double>::twoPi * seconds
                                                                 / colourCycleSeconds));

    // The left end goes from 18 to 60 percent amber and the right end from 16 to 50 percent orange
    // as the phase rises.
    juce::ColourGradient gradient (orange.interpolatedWith (amber, 0.18f + 0.42f * phase), 4.0f, 5.0f,
                                   amber.interpolatedWith (orange, 0.16f + 0.34f * phase), 4.0f + pw, 5.0f, false);
    gradient.addColour (0.5, orange.interpolatedWith (amber, 0.48f + 0.28f * phase));
    g.setGradientFill (gradient);

    // Set after the gradient, because setting a fill replaces the opacity too. Each later call
    // replaces the last opacity rather than multiplying it.
    g.setOpacity (0.1f);
    g.fillPath (outlines.band);

    g.setOpacity (0.16f + 0.04f * phase);
    g.fillPath (outlines.upperGlow);
    g.fillPath (outlines.lowerGlow);

    // The thin lines come last, so that the band and the glow do not cover them.
    g.setOpacity (0.92f);
    g.fillPath (outlines.upperLine);
    g.fillPath (outlines.lowerLine);
}

} // namespace ovrex

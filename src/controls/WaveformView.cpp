/*
 * Draws the captured slice and turns mouse presses on it into a fade edit or a file export. A
 * press asks handleModeAt what lies under the pointer and keeps the answer in dragMode. Drags
 * follow that mode until endFadeGesture returns it to idle. Painting, hit testing and fade editing
 * all take their measurements from geometry(), so the drawn handles and the zones that react to
 * the mouse agree. The reverse flag decides which side belongs to which fade, and it is read
 * afresh in each place that needs it.
 */
#include "controls/WaveformView.h"

#include "look/FittedText.h"
#include "look/Palette.h"
#include "look/Theme.h"

namespace ovrex
{
namespace
{

constexpr float plotLeft = 12.0f;
// Wider than maxFadeShare, so the dot of the longest fade is still inside its own zone. In a view
// 200 wide the plot spans 12 to 188: the left zone ends at 61.28, the longest fade at 56.
constexpr float handleZoneShare = 0.28f;
constexpr float maxFadeShare = 0.25f;
constexpr float captionHeight = 11.0f;

const juce::Colour backgroundColour { 0x3DF7F4EF };
const juce::Colour gateTint { 0x0DED7540 };
const juce::Colour centreLineColour { 0x266F6A64 };
const juce::Colour outlineColour { 0xD16F6A64 };

juce::Font captionFont (const char* style)
{
    return Theme::exactFontOptionsWithStyle (9.0f, style, 0.0f, false);
}

juce::PathStrokeType roundStroke (float thickness)
{
    return { thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded };
}

// getValue() gives the host's 0 to 1 position, which the parameter's own range turns into plain
// units.
float plainValueOf (const juce::RangedAudioParameter& parameter)
{
    return parameter.convertFrom0to1 (parameter.getValue());
}

// Clipping to the parameter's range comes before the conversion, so callers may pass a time the
// parameter cannot hold. The host is notified, so callers open a change gesture first.
void setPlainValue (juce::RangedAudioParameter& parameter, float plainValue)
{
    const auto range = parameter.getNormalisableRange().getRange();
    parameter.setValueNotifyingHost (parameter.convertTo0to1 (range.clipValue (plainValue)));
}

} // namespace

// The plot inside the view's margins, in floating point.
struct WaveformView::Geometry
{
    float width, height;
    float plotWidth, margin, plotHeight;

    float right() const noexcept { return plotLeft + plotWidth; }
    float bottom() const noexcept { return margin + plotHeight; }
    float centreY() const noexcept { return margin + plotHeight * 0.5f; }

    // The right and bottom edges are excluded, so a plot without width or height contains no point
    // at all.
    bool inPlot (juce::Point<float> p) const noexcept
    {
        return p.x >= plotLeft && p.y >= margin && p.x < right() && p.y < bottom();
    }

    // The zones test x alone; handleModeAt checks inPlot first. At 28 percent each they cannot
    // overlap in a plot that has width.
    bool inLeftZone (float x) const noexcept { return x <= plotLeft + handleZoneShare * plotWidth; }
    bool inRightZone (float x) const noexcept { return x >= right() - handleZoneShare * plotWidth; }
};

// The metering data and both parameters are kept by address and must outlive the view: even the
// destructor may still end a gesture on a parameter.
WaveformView::WaveformView (MeteringData& meteringToShow, std::function<juce::File()> exportFunction,
                            juce::RangedAudioParameter* fadeIn, juce::RangedAudioParameter* fadeOut)
    : exportSlice (std::move (exportFunction)),
      startExternalDrag (startFrameworkDrag),
      metering (meteringToShow),
      fadeInParameter (fadeIn),
      fadeOutParameter (fadeOut)
{
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
}

WaveformView::~WaveformView()
{
    // A view taken away in the middle of a fade drag still closes its gesture.
    endFadeGesture();
}

bool WaveformView::startFrameworkDrag (const juce::StringArray& files, juce::Component& source)
{
    // The false forbids the drop target to move the file, so the exported slice can only be
    // copied.
    return juce::DragAndDropContainer::performExternalDragDropOfFiles (files, false, &source, nullptr);
}

WaveformView::Geometry WaveformView::geometry() const noexcept
{
    const auto w = static_cast<float> (getWidth());
    const auto h = static_cast<float> (getHeight());
    const auto margin = juce::jmin (0.24f * h, 12.0f);
    // The 24 is plotLeft on both sides. A view 200 by 40 gives a plot width of 176, a margin of
    // 9.6 and a plot height of 20.8. Tiny views give 0 instead of negative sizes.
    return { w, h, juce::jmax (0.0f, w - 24.0f), margin, juce::jmax (0.0f, h - 2.0f * margin) };
}

// Null means that no fade is being edited, either because the mode is not a fade or because its
// parameter is absent. Callers use this as their test for a fade drag.
juce::RangedAudioParameter* WaveformView::parameterFor (DragMode mode) const noexcept
{
    switch (mode)
    {
        case DragMode::fadeIn:  return fadeInParameter;
        case DragMode::fadeOut: return fadeOutParameter;
        case DragMode::idle:
        case DragMode::exportCandidate: break;
    }

    return nullptr;
}

WaveformView::DragMode WaveformView::handleModeAt (juce::Point<float> position) const noexcept
{
    const auto g = geometry();

    if (! metering.sliceAvailable.load (std::memory_order_relaxed) || ! g.inPlot (position))
        return DragMode::idle;

    const auto left = g.inLeftZone (position.x);

    if (! left && ! g.inRightZone (position.x))
        return DragMode::idle;

    const auto reversed = metering.reverse.load (std::memory_order_relaxed);
    // Forward playback has the fade-in on the left; reverse swaps the sides. On the right with
    // reverse on, left is false and reversed is true, so they differ and the result is the
    // fade-in.
    const auto mode = (left != reversed) ? DragMode::fadeIn : DragMode::fadeOut;

    // A fade whose parameter is absent has no handle.
    return parameterFor (mode) != nullptr ? mode : DragMode::idle;
}

void WaveformView::mouseMove (const juce::MouseEvent& e)
{
    setMouseCursor (handleModeAt (e.position) != DragMode::idle ? juce::MouseCursor::LeftRightResizeCursor
                                                                 : juce::MouseCursor::DraggingHandCursor);
}

void WaveformView::mouseExit (const juce::MouseEvent&)
{
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
}

void WaveformView::mouseDown (const juce::MouseEvent& e)
{
    exportDragStarted = false;
    const auto handle = handleModeAt (e.position);

    // Idle here also covers the zone of an absent fade and a view without a slice. Such a press
    // may become an export, which mouseDrag allows only once a slice is available.
    if (handle == DragMode::idle)
    {
        dragMode = DragMode::exportCandidate;
        return;
    }

    dragMode = handle;
    // A mode other than idle from handleModeAt guarantees a parameter, so no null test is needed.
    // This begin is matched by endFadeGesture, and the fade jumps to the pointer before any drag.
    parameterFor (handle)->beginChangeGesture();
    setFadeFromMouse (e.position.x);
}

void WaveformView::mouseDrag (const juce::MouseEvent& e)
{
    if (parameterFor (dragMode) != nullptr)
    {
        setFadeFromMouse (e.position.x);
        return;
    }

    if (dragMode == DragMode::exportCandidate && ! exportDragStarted
        && e.getDistanceFromDragStart() >= exportDragDistance
        && metering.sliceAvailable.load (std::memory_order_relaxed))
        tryExternalDrag();
}

void WaveformView::tryExternalDrag()
{
    // The export runs during the drag, once the pointer has moved far enough, so a plain click
    // writes no file.
    const auto file = exportSlice != nullptr ? exportSlice() : juce::File();

    if (file.getFullPathName().isEmpty() || ! file.existsAsFile() || startExternalDrag == nullptr)
        return;

    // Set only when a drag really started. After a failure it stays false, and the next mouse move
    // of the same press exports and tries again.
    exportDragStarted = startExternalDrag (juce::StringArray (file.getFullPathName()), *this);
}

// Ends the gesture at most once: the mode is idle afterwards, so a further call from mouseUp, a
// double click or the destructor finds no parameter.
void WaveformView::endFadeGesture()
{
    if (auto* parameter = parameterFor (dragMode))
        parameter->endChangeGesture();

    dragMode = DragMode::idle;
}

void WaveformView::mouseUp (const juce::MouseEvent&)
{
    endFadeGesture();
    repaint();
}

void WaveformView::mouseDoubleClick (const juce::MouseEvent& e)
{
    // Closes any gesture still open, so that the reset below gets a begin and end of its own. The
    // handle is then looked up again from the position, as dragMode is idle by now.
    endFadeGesture();

    if (auto* parameter = parameterFor (handleModeAt (e.position)))
    {
        parameter->beginChangeGesture();
        setPlainValue (*parameter, 0.0f);
        parameter->endChangeGesture();
        repaint();
    }
}

void WaveformView::setFadeFromMouse (float x)
{
    auto* parameter = parameterFor (dragMode);

    if (parameter == nullptr)
        return;

    const auto g = geometry();
    const auto left = (dragMode == DragMode::fadeIn) != metering.reverse.load (std::memory_order_relaxed);
    // Distance runs inwards from the fade's own edge, and is negative once the pointer leaves the
    // plot on that side, which the limit below turns into 0.
    const auto distance = left ? x - plotLeft : g.right() - x;
    const auto fraction = g.plotWidth > 0.0f ? juce::jlimit (0.0f, maxFadeShare, distance / g.plotWidth) : 0.0f;
    // A length below 1 ms, such as 0, counts as 1 ms. With a 400 ms slice and a plot 176 wide, a
    // pointer 22 inside the edge gives 0.125 and so 50 ms; the most is 100 ms.
    const auto sliceMs = static_cast<float> (juce::jmax (metering.sliceMs.load (std::memory_order_relaxed), 1.0));

    setPlainValue (*parameter, sliceMs * fraction);
    repaint();
}

// The inverse of setFadeFromMouse for drawing: 50 ms of a 400 ms slice gives 0.125. The same upper
// limit applies, so a fade set longer elsewhere is drawn at a quarter of the plot.
float WaveformView::fadeFraction (const juce::RangedAudioParameter* parameter) const noexcept
{
    const auto sliceMs = metering.sliceMs.load (std::memory_order_relaxed);

    if (parameter == nullptr || sliceMs <= 0.0)
        return 0.0f;

    return juce::jlimit (0.0f, maxFadeShare, static_cast<float> (plainValueOf (*parameter) / sliceMs));
}

void WaveformView::paint (juce::Graphics& g)
{
    const auto geo = geometry();
    const auto pw = geo.plotWidth;
    const auto ph = geo.plotHeight;
    const auto m = geo.margin;

    g.setColour (backgroundColour);
    g.fillRoundedRectangle (0.0f, 0.0f, geo.width, geo.height, 6.0f);

    g.setColour (gateTint);
    g.fillRect (plotLeft, m, juce::jmax (0.0f, metering.gateDisplay.load (std::memory_order_relaxed) * pw), ph);

    if (pw > 0.0f)
    {
        g.setColour (centreLineColour);
        g.drawHorizontalLine (static_cast<int> (geo.centreY()), plotLeft, geo.right());
    }

    juce::Path outline;
    // One less than the bin count puts the first bin on the left edge and the last exactly on the
    // right edge.
    const auto lastBin = static_cast<float> (MeteringData::binCount - 1);

    for (int i = 0; i < MeteringData::binCount; ++i)
    {
        // A peak of 1 rises 44 percent of the plot height above the centre line, which leaves a
        // little room below the top edge.
        const juce::Point<float> point { plotLeft + static_cast<float> (i) * pw / lastBin,
                                         geo.centreY() - metering.slicePeaks[(size_t) i].load (std::memory_order_relaxed) * ph * 0.44f };
        if (i == 0)
            outline.startNewSubPath (point);
        else
            outline.lineTo (point);
    }

    g.setColour (outlineColour);
    g.strokePath (outline, roundStroke (1.6f));

    if (ph > 0.0f)
    {
        g.setColour (Palette::accent);
        g.drawVerticalLine (static_cast<int> (plotLeft + metering.playPosition.load (std::memory_order_relaxed) * pw),
                            m, geo.bottom());
    }

    // Both captions share this strip, one justified right and the other left; it keeps 18 pixels
    // free at each side.
    const juce::Rectangle<int> captionStrip (18, 0, juce::jmax (0, getWidth() - 36), 11);
    g.setColour (Palette::mutedInk);
    const auto reversed = metering.reverse.load (std::memory_order_relaxed);
    FittedText::line (reversed ? "REVERSE" : "FORWARD", captionFont (Theme::boldStyle), captionStrip.toFloat(),
                      juce::Justification::centredRight)
        .draw (g);

    if (metering.sliceAvailable.load (std::memory_order_relaxed))
        FittedText::line ("DRAG SAMPLE", captionFont (Theme::boldStyle), captionStrip.toFloat(),
                          juce::Justification::centredLeft)
            .draw (g);

    struct Side
    {
        juce::RangedAudioParameter* parameter;
        const char* label;
        DragMode mode;
    };

    const Side fadeInSide { fadeInParameter, "IN", DragMode::fadeIn };
    const Side fadeOutSide { fadeOutParameter, "OUT", DragMode::fadeOut };
    // Index 0 is the left side and index 1 the right, the same swap as in handleModeAt, so each
    // curve appears where its handle reacts.
    const Side sides[] = { reversed ? fadeOutSide : fadeInSide, reversed ? fadeInSide : fadeOutSide };

    for (int i = 0; i < 2; ++i)
        if (sides[i].parameter != nullptr)
            drawFadeCurve (g, i == 0, fadeFraction (sides[i].parameter), sides[i].label, dragMode == sides[i].mode);
}

void WaveformView::drawFadeCurve (juce::Graphics& g, bool isLeft, float fraction, const juce::String& label,
                                  bool active) const
{
    const auto geo = geometry();
    const auto edge = isLeft ? plotLeft : geo.right();
    // At least 2 pixels wide, so a fade of 0 still shows a curve and a dot to grab.
    const auto fadeWidth = juce::jmax (geo.plotWidth * fraction, 2.0f);
    // Negative on the right side, which mirrors the whole curve with the same formulas.
    const auto signedWidth = isLeft ? fadeWidth : -fadeWidth;
    const auto innerEnd = edge + signedWidth;
    const auto top = geo.margin + 1.5f;
    const auto bottom = geo.bottom() - 1.5f;

    juce::Path curve;
    curve.startNewSubPath (edge, bottom);
    // The control points lie level with their end points, so the curve leaves the bottom and
    // reaches the top horizontally, as an S shape.
    curve.cubicTo (edge + 0.18f * signedWidth, bottom, edge + 0.48f * signedWidth, top, innerEnd, top);

    auto region = curve;
    // Closing through the top corner at the edge fills the area above the curve, the part of the
    // level that the fade takes away.
    region.lineTo (edge, top);
    region.closeSubPath();
    // The cast selects the overload that takes alpha from 0 to 255 instead of a 0 to 1 fraction.
    g.setColour (Palette::accent.withAlpha (static_cast<juce::uint8> (fraction > 0.0f ? 23 : 9)));
    g.fillPath (region);

    const auto curveColour = active ? Palette::accent : Palette::accent.interpolatedWith (Palette::mutedInk, 0.38f);
    g.setColour (curveColour);
    g.strokePath (curve, roundStroke (1.7f));
    g.fillEllipse (juce::Rectangle<float> (5.4f, 5.4f).withCentre ({ innerEnd, top }));

    // The minimum of 34 keeps room for the text when the fade is short; the box lies at the bottom
    // of the view.
    const auto labelWidth = juce::jmax (fadeWidth + 6.0f, 34.0f);
    const auto labelX = isLeft ? plotLeft : geo.right() - labelWidth;
    const auto labelBox = juce::Rectangle<float> (labelX, geo.height - captionHeight, labelWidth, captionHeight)
                              .toNearestInt();

    g.setColour (active ? Palette::accentInk : Palette::mutedInk);
    FittedText::line (label, captionFont (Theme::regularStyle), labelBox.toFloat(),
                      isLeft ? juce::Justification::bottomLeft : juce::Justification::bottomRight)
        .draw (g);
}

} // namespace ovrex

#pragma once

#include "engine/MeteringData.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace ovrex
{

// The slice the engine captured last: its peak outline, the gated part, the
// play position, the direction and the two slice fades. Dragging a fade's
// curved edge sets "sliceFadeIn" or "sliceFadeOut" inside a change gesture;
// dragging anywhere else exports the slice and drags the file out of the
// application. The display data is read without a lock, a field at a time.
class WaveformView : public juce::Component,
                     public juce::SettableTooltipClient
{
public:
    // Starts an external drag of these files with the view as its source;
    // returns whether a drag started.
    using DragStarter = std::function<bool (const juce::StringArray& files, juce::Component& source)>;

    // Either parameter may be null (absent from the tree): that fade then
    // has no handle and presses on its zone do nothing.
    WaveformView (MeteringData& metering, std::function<juce::File()> exportSlice,
                  juce::RangedAudioParameter* fadeInParameter, juce::RangedAudioParameter* fadeOutParameter);
    ~WaveformView() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    // Sets the dragged fade from a mouse x; nothing unless a fade is dragged.
    void setFadeFromMouse (float x);

    void drawFadeCurve (juce::Graphics&, bool isLeft, float fraction, const juce::String& label, bool active) const;

    // Writes the newest captured slice to a file and returns it (an empty
    // file when there is none). Empty counts as no file.
    std::function<juce::File()> exportSlice;

    // How the external file drag starts: the framework's drag by default.
    // Tests put a recorder here (XDND needs a window peer and a free drag).
    DragStarter startExternalDrag;

    static bool startFrameworkDrag (const juce::StringArray& files, juce::Component& source);

    enum class DragMode
    {
        idle,
        exportCandidate,
        fadeIn,
        fadeOut
    };

    DragMode getDragMode() const noexcept { return dragMode; }

    // A rounded press-to-drag distance from this on starts the export.
    static constexpr int exportDragDistance = 5;

private:
    struct Geometry;

    Geometry geometry() const noexcept;
    juce::RangedAudioParameter* parameterFor (DragMode mode) const noexcept;
    DragMode handleModeAt (juce::Point<float> position) const noexcept;
    void endFadeGesture();
    void tryExternalDrag();
    float fadeFraction (const juce::RangedAudioParameter* parameter) const noexcept;

    MeteringData& metering;
    juce::RangedAudioParameter* fadeInParameter;
    juce::RangedAudioParameter* fadeOutParameter;
    DragMode dragMode = DragMode::idle;
    bool exportDragStarted = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveformView)
};

} // namespace ovrex

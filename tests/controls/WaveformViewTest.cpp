/*
 * Exercises a waveform display that also edits two fade parameters and lets the slice be dragged
 * out as a file. The fixture sends it made-up mouse events and changes the metering data it reads,
 * then checks the parameters, the gesture counts, the export count and painted pixels. A press
 * decides the path: in an outer zone of the plot it opens a gesture and moves a fade, elsewhere it
 * waits for enough movement to export. The release closes what the press opened. The coordinates
 * rely on a view of 338 x 47, whose plot spans x 12 to 326.
 */
#include "controls/WaveformView.h"
#include "core/OvrexAudioProcessor.h"
#include "support/GuiEvents.h"
#include "support/LookTestSupport.h"
#include "support/PlainValues.h"

#include <map>

namespace ovrex
{
namespace
{

// Counts the change gestures of one parameter.
struct GestureCounter : juce::AudioProcessorParameter::Listener
{
    int begun = 0, ended = 0;

    void parameterValueChanged (int, float) override {}
    // The conditional selects one of the two counters itself, not a copy, so the increment lands
    // in the member. A gesture left open shows as begun being ahead of ended.
    void parameterGestureChanged (int, bool starting) override { ++(starting ? begun : ended); }
};

class WaveformViewTest : public test::GuiTest
{
protected:
    WaveformViewTest()
    {
        // A slice of 500 ms is ready by default. Without the flag the view shows no resize cursor
        // and exports nothing.
        metering.sliceAvailable = true;
        metering.sliceMs = 500.0;
        // The file must exist on disk, because the view starts no drag for a missing one.
        EXPECT_TRUE (exported.getFile().replaceWithText ("RIFF"));

        // A std::map never moves its elements, so the listener pointers stay valid when other ids
        // are looked up later.
        for (const auto* id : { "sliceFadeIn", "sliceFadeOut" })
            parameter (id).addListener (&gestures[id]);

        view.setBounds (0, 0, 338, 47);
    }

    ~WaveformViewTest() override
    {
        // The counters are destroyed before the processor, so they must be unregistered here or
        // its parameters would keep dangling listeners.
        for (const auto* id : { "sliceFadeIn", "sliceFadeOut" })
            parameter (id).removeListener (&gestures[id]);
    }

    // The lookup is dereferenced unchecked, so the id must name an existing parameter.
    juce::RangedAudioParameter& parameter (const juce::String& id) { return *processor.parameterState.getParameter (id); }

    float fadeMs (const juce::String& id) { return test::plainValue (parameter (id)); }
    void setFadeMs (const juce::String& id, float ms) { test::setPlainValue (parameter (id), ms); }

    int begun (const juce::String& id) { return gestures[id].begun; }
    int ended (const juce::String& id) { return gestures[id].ended; }

    // A press at x, optionally dragged to dragX, then released.
    void pressDragRelease (float x, std::optional<float> dragX = {})
    {
        // Row 23 lies inside the plot (11.28 to 35.72), so x alone decides what the press hits.
        const juce::Point<float> down { x, 23.0f };
        view.mouseDown (test::mouseEvent (view, { down }));

        if (dragX)
            view.mouseDrag (test::mouseEvent (view, { { *dragX, 23.0f }, {}, 1, true, down }));

        // The release lands where the pointer was last. Without dragX this makes a plain click,
        // with the moved flag false.
        view.mouseUp (test::mouseEvent (view, { dragX ? juce::Point<float> { *dragX, 23.0f } : down, {}, 1, dragX.has_value(), down }));
    }

    juce::Image paintView()
    {
        return test::render (view.getWidth(), view.getHeight(), juce::Colours::white, [this] (juce::Graphics& g) { view.paint (g); });
    }

    OvrexAudioProcessor processor;
    MeteringData metering;
    std::map<juce::String, GestureCounter> gestures;
    int exports = 0;
    juce::TemporaryFile exported { ".wav" };
    // The last member, so it is built after the metering data, the file and the parameters it uses
    // and destroyed before them. The tests change metering after this point and count on the view
    // seeing it.
    WaveformView view { metering, [this] { ++exports; return exported.getFile(); },
                        processor.parameterState.getParameter ("sliceFadeIn"),
                        processor.parameterState.getParameter ("sliceFadeOut") };
};

TEST_F (WaveformViewTest, TheResizeCursorShowsOverTheHandleZonesOnlyWhileASliceIsAvailable)
{
    const juce::MouseCursor resize (juce::MouseCursor::LeftRightResizeCursor);
    const juce::MouseCursor hand (juce::MouseCursor::DraggingHandCursor);

    struct Case { juce::Point<float> at; bool sliceAvailable; bool resizes; };
    // The points sit just inside and just outside each edge. The right edge itself is already
    // outside: 325.9 resizes, 326.0 does not.
    const Case cases[] = {
        { { 99.9f, 23.0f }, true, true },   // the left zone ends at 12 + 0.28 x 314 = 99.92
        { { 100.0f, 23.0f }, true, false },
        { { 238.0f, 23.0f }, true, false }, // the right zone starts at 238.08
        { { 238.1f, 23.0f }, true, true },
        { { 325.9f, 23.0f }, true, true },
        { { 326.0f, 23.0f }, true, false }, // the plot ends at 12 + 314
        { { 50.0f, 11.0f }, true, false },  // above the plot (margin 11.28)
        { { 50.0f, 35.7f }, true, true },   // the plot's last row (bottom 35.72)
        { { 11.9f, 23.0f }, true, false },
        { { 50.0f, 23.0f }, false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.at.toString());
        metering.sliceAvailable = c.sliceAvailable;
        view.mouseMove (test::mouseEvent (view, { c.at, {} }));
        EXPECT_EQ (view.getMouseCursor() == resize, c.resizes);
        EXPECT_EQ (view.getMouseCursor() == hand, ! c.resizes);
    }

    view.mouseMove (test::mouseEvent (view, { { 50.0f, 23.0f }, {} }));
    view.mouseExit (test::mouseEvent (view, { { 50.0f, 23.0f }, {} }));
    EXPECT_TRUE (view.getMouseCursor() == hand);
}

TEST_F (WaveformViewTest, DraggingAFadeHandleMapsOntoTheSliceWithinAQuarterAndTheParameterRange)
{
    struct Case { double sliceMs; bool reverse; float pressX; float dragX; const char* moved; float expectedMs; };
    const float pw = 314.0f;
    // The pointer's distance from the handle's outer edge, as a share of the plot, times the slice
    // length gives the fade, which is then held to a quarter of the slice and to the parameter's
    // range. In the second row (200 - 12) / 314 x 500 is about 299 ms; the quarter would allow
    // 125, the range only 50. In the fourth row about 92 ms is held to 25.
    const Case cases[] = {
        { 500.0, false, 20.0f, 12.0f + 0.1f * pw, "sliceFadeIn", 50.0f },
        { 500.0, false, 20.0f, 200.0f, "sliceFadeIn", 50.0f },            // a quarter would be 125 ms
        { 100.0, false, 20.0f, 12.0f + 0.1f * pw, "sliceFadeIn", 10.0f },
        { 100.0, false, 20.0f, 300.0f, "sliceFadeIn", 25.0f },            // a quarter of the slice
        { 100.0, false, 20.0f, 5.0f, "sliceFadeIn", 0.0f },               // left of the plot
        { 100.0, false, 320.0f, 326.0f - 0.2f * pw, "sliceFadeOut", 20.0f },
        { 100.0, true, 20.0f, 12.0f + 0.2f * pw, "sliceFadeOut", 20.0f }, // reversed: the left is the fade-out
        { 100.0, true, 320.0f, 326.0f - 0.05f * pw, "sliceFadeIn", 5.0f },
        { 0.0, false, 20.0f, 12.0f + 0.2f * pw, "sliceFadeIn", 0.2f },    // no length: a 1 ms slice
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sliceMs) + (c.reverse ? " reversed, " : ", ") + c.moved + " to " + juce::String (c.dragX));
        // No row expects 7 ms, so a fade that failed to move cannot pass, and a stray write to the
        // other fade shows up.
        setFadeMs ("sliceFadeIn", 7.0f);
        setFadeMs ("sliceFadeOut", 7.0f);
        metering.sliceMs = c.sliceMs;
        metering.reverse = c.reverse;

        pressDragRelease (c.pressX, c.dragX);

        const juce::String other = juce::String (c.moved) == "sliceFadeIn" ? "sliceFadeOut" : "sliceFadeIn";
        EXPECT_NEAR (fadeMs (c.moved), c.expectedMs, 0.051f);
        EXPECT_FLOAT_EQ (fadeMs (other), 7.0f);
        EXPECT_EQ (view.getDragMode(), WaveformView::DragMode::idle);
    }

    for (const auto* id : { "sliceFadeIn", "sliceFadeOut" })
        EXPECT_EQ (begun (id), ended (id)) << id;

    // One gesture a row, whichever fade it belongs to: the press opens it, and the drag that
    // follows must not open another.
    EXPECT_EQ (begun ("sliceFadeIn") + begun ("sliceFadeOut"), (int) std::size (cases));
    // Each row moves the pointer by more than five pixels, enough for an export had the press not
    // landed on a handle.
    EXPECT_EQ (exports, 0);
}

TEST_F (WaveformViewTest, ADoubleClickOnAHandleSetsItsFadeToZeroInsideGesturesThatPair)
{
    setFadeMs ("sliceFadeIn", 30.0f);
    setFadeMs ("sliceFadeOut", 30.0f);
    // The press alone already moves the fade, to (326 - 300) / 314 x 500, about 41 ms, in a
    // gesture that the release closes. The double-click then sets zero in a gesture of its own,
    // which makes two pairs.
    const juce::Point<float> onRightHandle { 300.0f, 23.0f };

    // The framework's order for the second click: press, release, double-click.
    view.mouseDown (test::mouseEvent (view, { onRightHandle, {}, 2 }));
    view.mouseUp (test::mouseEvent (view, { onRightHandle, {}, 2 }));
    view.mouseDoubleClick (test::mouseEvent (view, { onRightHandle, {}, 2 }));

    EXPECT_FLOAT_EQ (fadeMs ("sliceFadeOut"), 0.0f);
    EXPECT_FLOAT_EQ (fadeMs ("sliceFadeIn"), 30.0f);
    EXPECT_EQ (begun ("sliceFadeOut"), 2);
    EXPECT_EQ (ended ("sliceFadeOut"), 2);

    // A double-click that arrives while a drag's gesture is open closes it first.
    view.mouseDown (test::mouseEvent (view, { { 20.0f, 23.0f } }));
    // x = 170 lies between the two zones, so this double-click sets no fade and opens no gesture.
    // It only has to end the one that the press left open.
    view.mouseDoubleClick (test::mouseEvent (view, { { 170.0f, 23.0f }, {}, 2 }));
    EXPECT_EQ (begun ("sliceFadeIn"), 1);
    EXPECT_EQ (ended ("sliceFadeIn"), 1);
    EXPECT_EQ (view.getDragMode(), WaveformView::DragMode::idle);
}

TEST_F (WaveformViewTest, AViewDeletedDuringAFadeDragClosesItsGesture)
{
    {
        // The scope ends without a release, so only the destructor can close the gesture. The
        // export hook stays empty because a press on a handle does not need it.
        WaveformView other { metering, {}, &parameter ("sliceFadeIn"), &parameter ("sliceFadeOut") };
        other.setBounds (view.getBounds());
        other.mouseDown (test::mouseEvent (other, { { 20.0f, 23.0f } }));
        EXPECT_EQ (begun ("sliceFadeIn"), 1);
    }

    EXPECT_EQ (ended ("sliceFadeIn"), 1);
}

TEST_F (WaveformViewTest, ADragExportsOnceItHasMovedFiveRoundedPixels)
{
    std::vector<juce::StringArray> started;
    // Takes the place of the system's drag. Returning true tells the view that the drag has
    // started.
    view.startExternalDrag = [&] (const juce::StringArray& files, juce::Component& source)
    {
        EXPECT_EQ (&source, &view);
        started.push_back (files);
        return true;
    };

    struct Case { juce::Point<float> move; int exports; };
    // The distance is the straight line from the press, rounded: 4.4 becomes 4 and is too short,
    // 4.6 becomes 5, (3, 4) is exactly 5, and 4.49 upwards becomes 4.
    const Case cases[] = { { { 4.4f, 0.0f }, 0 }, { { 4.6f, 0.0f }, 1 }, { { 3.0f, 4.0f }, 1 }, { { 0.0f, -4.49f }, 0 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.move.toString());
        exports = 0;
        started.clear();
        // Between the handle zones, which end at 99.92 and begin again at 238.08, so the press can
        // lead only to an export.
        const juce::Point<float> down { 170.0f, 23.0f };
        view.mouseDown (test::mouseEvent (view, { down }));
        view.mouseDrag (test::mouseEvent (view, { down + c.move, {}, 1, true, down }));
        // A started drag is not started again by the same press.
        view.mouseDrag (test::mouseEvent (view, { down + c.move, {}, 1, true, down }));
        view.mouseUp (test::mouseEvent (view, { down + c.move, {}, 1, true, down }));

        EXPECT_EQ (exports, c.exports);
        // An assertion rather than an expectation, since front() below needs an element.
        ASSERT_EQ ((int) started.size(), c.exports);

        if (c.exports > 0)
        {
            EXPECT_EQ (started.front(), juce::StringArray (exported.getFile().getFullPathName()));
        }
    }
}

TEST_F (WaveformViewTest, EveryDragEventOfAPressTriesAgainUntilADragStarts)
{
    int attempts = 0;
    bool starts = false;
    // A false answer means that no drag began, so the press stays open for another try.
    view.startExternalDrag = [&] (const juce::StringArray&, juce::Component&) { ++attempts; return starts; };

    const juce::Point<float> down { 170.0f, 23.0f };
    view.mouseDown (test::mouseEvent (view, { down }));

    for (int i = 1; i <= 3; ++i)
        view.mouseDrag (test::mouseEvent (view, { down.translated (10.0f * (float) i, 0.0f), {}, 1, true, down }));

    // The slice is exported anew for every try, so a refused drag still costs an export.
    EXPECT_EQ (attempts, 3);
    EXPECT_EQ (exports, 3);

    starts = true;
    // The first of these two events is the fourth try and succeeds; the second finds a drag
    // already started and must not try again.
    view.mouseDrag (test::mouseEvent (view, { down.translated (40.0f, 0.0f), {}, 1, true, down }));
    view.mouseDrag (test::mouseEvent (view, { down.translated (50.0f, 0.0f), {}, 1, true, down }));
    EXPECT_EQ (attempts, 4);

    // The next press may start a drag of its own.
    view.mouseUp (test::mouseEvent (view, { down.translated (50.0f, 0.0f), {}, 1, true, down }));
    view.mouseDown (test::mouseEvent (view, { down }));
    view.mouseDrag (test::mouseEvent (view, { down.translated (10.0f, 0.0f), {}, 1, true, down }));
    EXPECT_EQ (attempts, 5);
}

TEST_F (WaveformViewTest, NoDragStartsWithoutASliceOrAnExistingFile)
{
    int attempts = 0;
    view.startExternalDrag = [&] (const juce::StringArray&, juce::Component&) { ++attempts; return true; };

    struct Case { const char* name; bool sliceAvailable; std::function<juce::File()> hook; int exports; };
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory);
    // The counts tell how far a press gets. Without a slice or a hook nothing is exported. With an
    // unusable file the hook runs for both drag events, since neither started a drag, and its
    // result is turned down before startExternalDrag is reached.
    const Case cases[] = {
        { "no slice", false, [this] { ++exports; return exported.getFile(); }, 0 },
        { "no hook", true, nullptr, 0 },
        { "empty file", true, [this] { ++exports; return juce::File(); }, 2 },
        { "missing file", true, [this] { ++exports; return exported.getFile().getSiblingFile ("missing.wav"); }, 2 },
        { "a folder", true, [this, folder] { ++exports; return folder; }, 2 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        exports = 0;
        metering.sliceAvailable = c.sliceAvailable;
        // All rows share one view, so the slice flag and the hook are both set anew for each.
        view.exportSlice = c.hook;
        const juce::Point<float> down { 170.0f, 23.0f };
        view.mouseDown (test::mouseEvent (view, { down }));
        view.mouseDrag (test::mouseEvent (view, { down.translated (10.0f, 0.0f), {}, 1, true, down }));
        view.mouseDrag (test::mouseEvent (view, { down.translated (20.0f, 0.0f), {}, 1, true, down }));
        view.mouseUp (test::mouseEvent (view, { down.translated (20.0f, 0.0f), {}, 1, true, down }));
        EXPECT_EQ (exports, c.exports);
    }

    EXPECT_EQ (attempts, 0);
}

TEST_F (WaveformViewTest, AnAbsentFadeParameterHasNoHandleAndItsZoneStartsAnExport)
{
    // Null is allowed for a fade parameter. The left zone then behaves like the middle of the
    // plot.
    WaveformView partial { metering, [this] { ++exports; return exported.getFile(); }, nullptr,
                           &parameter ("sliceFadeOut") };
    partial.setBounds (view.getBounds());
    int attempts = 0;
    partial.startExternalDrag = [&] (const juce::StringArray&, juce::Component&) { ++attempts; return true; };
    setFadeMs ("sliceFadeOut", 25.0f);

    partial.mouseMove (test::mouseEvent (partial, { { 20.0f, 23.0f }, {} }));
    EXPECT_TRUE (partial.getMouseCursor() == juce::MouseCursor (juce::MouseCursor::DraggingHandCursor));

    const juce::Point<float> down { 20.0f, 23.0f };
    partial.mouseDown (test::mouseEvent (partial, { down }));
    EXPECT_EQ (partial.getDragMode(), WaveformView::DragMode::exportCandidate);
    partial.mouseDrag (test::mouseEvent (partial, { down.translated (10.0f, 0.0f), {}, 1, true, down }));
    partial.mouseUp (test::mouseEvent (partial, { down.translated (10.0f, 0.0f), {}, 1, true, down }));
    // A double-click in the zone without a parameter must not fall through to the other fade,
    // which keeps its 25 ms.
    partial.mouseDoubleClick (test::mouseEvent (partial, { down, {}, 2 }));
    EXPECT_EQ (attempts, 1);
    EXPECT_FLOAT_EQ (fadeMs ("sliceFadeOut"), 25.0f);

    // The fade-out handle still works.
    partial.mouseDown (test::mouseEvent (partial, { { 326.0f - 0.1f * 314.0f, 23.0f } }));
    partial.mouseUp (test::mouseEvent (partial, { { 326.0f - 0.1f * 314.0f, 23.0f } }));
    // The press was a tenth of the plot in from the right edge, and the slice still lasts 500 ms:
    // 0.1 x 500 = 50.
    EXPECT_NEAR (fadeMs ("sliceFadeOut"), 50.0f, 0.051f);

    // Painting shows the fade-out's curve only: its tinted region at the
    // right, nothing at the left.
    metering.sliceMs = 100.0;
    const auto image = test::render (338, 47, juce::Colours::white, [&] (juce::Graphics& g) { partial.paint (g); });
    // The expected colours are stacked in painting order: white, the plot's ground, the gate's
    // tint, then the fade's tint. The left pixel must lack the last layer.
    const auto plain = test::over (juce::Colours::white, juce::Colour (0x3DF7F4EF));
    const auto tinted = test::over (plain, juce::Colour (0x0DED7540)); // the gate covers the whole plot
    EXPECT_TRUE (test::pixelNear (image, 14, 14, tinted, 2));
    EXPECT_TRUE (test::pixelNear (image, 323, 14, test::over (tinted, juce::Colour (0x17ED7540)), 2));
}

TEST_F (WaveformViewTest, PaintShowsTheGateThePlayLineAndBothFadesInTheirStates)
{
    metering.sliceMs = 100.0;
    metering.gateDisplay = 0.5f;
    metering.playPosition = 0.75f;

    for (auto& peak : metering.slicePeaks)
        peak = 0.5f; // the outline at 23.5 - 0.5 x 24.44 x 0.44 = 18.1
    setFadeMs ("sliceFadeIn", 25.0f); // a quarter: 78.5 px wide
    setFadeMs ("sliceFadeOut", 0.0f);

    const auto image = paintView();
    const auto plain = test::over (juce::Colours::white, juce::Colour (0x3DF7F4EF));
    const auto gated = test::over (plain, juce::Colour (0x0DED7540));

    EXPECT_TRUE (test::pixelNear (image, 120, 30, gated, 2));        // inside the gate (x < 12 + 157)
    EXPECT_TRUE (test::pixelNear (image, 200, 30, plain, 2));        // past the gate
    EXPECT_TRUE (test::pixelNear (image, 247, 30, juce::Colour (0xFFED7540), 2)); // play line at 12 + 235.5
    EXPECT_TRUE (test::pixelNear (image, 200, 23, test::over (plain, juce::Colour (0x266F6A64)), 2)); // centre line
    EXPECT_TRUE (test::pixelNear (image, 20, 15, test::over (gated, juce::Colour (0x17ED7540)), 2));  // fade-in region
    EXPECT_TRUE (test::pixelNear (image, 318, 20, plain, 2)); // the 2 px fade-out region does not reach here
    EXPECT_TRUE (test::pixelNear (image, 200, 18, test::over (plain, juce::Colour (0xD16F6A64)), 40)); // outline

    // The handle of the fade-in sits at its inner end, on the top line.
    const auto handleColour = juce::Colour (0xFFED7540).interpolatedWith (juce::Colour (0xFF6F6A64), 0.38f);
    // The fade-in ends at 12 + 78.5 = 90.5 and the plot's top is at 11.28, so this pixel lies on
    // the handle. At rest its colour is mixed 38 % of the way to grey.
    EXPECT_TRUE (test::pixelNear (image, 90, 12, handleColour, 12));

    // Pressing the handle makes it the active one.
    view.mouseDown (test::mouseEvent (view, { { 90.0f, 23.0f } }));
    // Painted before the release, which returns the view to idle. The press sets the fade to (90 -
    // 12) / 314 x 100, about 24.8 ms, so the handle shifts by only half a pixel and the same pixel
    // can be checked.
    const auto active = paintView();
    EXPECT_TRUE (test::pixelNear (active, 90, 12, juce::Colour (0xFFED7540), 12));
    view.mouseUp (test::mouseEvent (view, { { 90.0f, 23.0f } }));
}

} // namespace
} // namespace ovrex

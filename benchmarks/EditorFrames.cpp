// OVREX_BENCH_FRAMES=folder: the editor's pictures, for checking that an
// optimisation of its painting leaves every pixel the same. Times nothing:
// renders a fixed sequence of display frames (each after the audio of one
// frame and a display tick, as the timer runs them) in several states, sizes
// and device scales, writes each as raw premultiplied pixels (and a PNG to
// look at) into the folder and prints a hash of its bytes. With
// OVREX_BENCH_FRAMES_REFERENCE=folder (an earlier run) it also says per frame
// whether it is the same, and how many pixels differ otherwise.
//
// The sequences run long enough for the caches to fill and be hit, the
// processed strip's trace to change and repeat, and Follow to move knobs.

#include "EditorFrames.h"

#include "EditorAudio.h"
#include "support/EditorTestAccess.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ovrex::bench
{
namespace
{

using test::RenderHarness;

struct FrameState
{
    const char* name;
    std::function<void (RenderHarness&)> setUp; // parameters before the warm-up audio
    bool playing = true;
    int page = 0;
};

struct Size
{
    int width, height;
    float scale;
    int frames;
};

// Exactly the frame's bytes: premultiplied pixels, row by row.
std::vector<uint8_t> pixelsOf (const juce::Image& image)
{
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    std::vector<uint8_t> bytes;
    bytes.reserve ((size_t) (data.width * data.height * 4));

    for (int y = 0; y < data.height; ++y)
        for (int x = 0; x < data.width; ++x)
        {
            const auto argb = reinterpret_cast<const juce::PixelARGB*> (data.getPixelPointer (x, y))->getNativeARGB();

            for (int byte = 0; byte < 4; ++byte)
                bytes.push_back ((uint8_t) (argb >> (8 * byte)));
        }

    return bytes;
}

uint64_t fnv1a (const std::vector<uint8_t>& bytes)
{
    uint64_t hash = 14695981039346656037ull;

    for (auto byte : bytes)
        hash = (hash ^ byte) * 1099511628211ull;

    return hash;
}

class FrameWriter
{
public:
    FrameWriter (juce::File folderToUse, const char* referenceFolder)
        : folder (folderToUse), reference (referenceFolder != nullptr ? juce::File (referenceFolder) : juce::File())
    {
        folder.createDirectory();
    }

    void write (const juce::String& name, const juce::Image& image)
    {
        const auto bytes = pixelsOf (image);
        folder.getChildFile (name + ".argb").replaceWithData (bytes.data(), bytes.size());

        juce::FileOutputStream png (folder.getChildFile (name + ".png"));
        png.setPosition (0);
        png.truncate();
        juce::PNGImageFormat().writeImageToStream (image, png);

        std::printf ("%-44s %dx%d %016llx", name.toRawUTF8(), image.getWidth(), image.getHeight(),
                     (unsigned long long) fnv1a (bytes));

        if (reference != juce::File())
            compare (name, image, bytes);

        std::printf ("\n");
        std::fflush (stdout);
    }

    int differingFrames() const noexcept { return differing; }

private:
    void compare (const juce::String& name, const juce::Image& image, const std::vector<uint8_t>& bytes)
    {
        juce::MemoryBlock before;

        if (! reference.getChildFile (name + ".argb").loadFileAsData (before) || before.getSize() != bytes.size())
        {
            std::printf ("  no reference");
            ++differing;
            return;
        }

        const auto* old = static_cast<const uint8_t*> (before.getData());
        int pixels = 0, largest = 0, firstX = -1, firstY = -1;

        for (size_t i = 0; i < bytes.size(); i += 4)
        {
            if (std::memcmp (&bytes[i], &old[i], 4) == 0)
                continue;

            if (pixels++ == 0)
            {
                firstX = (int) (i / 4) % image.getWidth();
                firstY = (int) (i / 4) / image.getWidth();
            }

            for (size_t b = 0; b < 4; ++b)
                largest = std::max (largest, std::abs ((int) bytes[i + b] - (int) old[i + b]));
        }

        if (pixels == 0)
        {
            std::printf ("  same");
            return;
        }

        ++differing;
        std::printf ("  DIFFERS (%d pixels, first at %d,%d, largest %d)", pixels, firstX, firstY, largest);
    }

    juce::File folder, reference;
    int differing = 0;
};

juce::Image paintAt (juce::Component& component, float scale)
{
    juce::Image image (juce::Image::ARGB, juce::roundToInt ((float) component.getWidth() * scale),
                       juce::roundToInt ((float) component.getHeight() * scale), true, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    component.paintEntireComponent (g, true);
    return image;
}

// One state at one size and scale: a fresh processor and editor, the
// state's warm-up audio, then frames of three blocks, a tick and a paint.
void renderSequence (FrameWriter& writer, const FrameState& state, const Size& size, bool withViews)
{
    EditorAudio audio (state.playing);
    auto& harness = audio.host();

    if (state.setUp)
        state.setUp (harness);

    if (state.playing)
        audio.renderBlocks (200);

    auto editor = std::make_unique<OvrexAudioProcessorEditor> (harness.processor());
    EditorTestAccess ui { *editor };
    ui.stopRefreshTimer();
    editor->setSize (size.width, size.height);
    editor->setEffectPage (state.page);

    int frame = 0;
    ui.processedView().colourClock = [&frame] { return 0.033 * frame; };

    const auto prefix = juce::String (state.name) + "_" + juce::String (size.width) + "x" + juce::String (size.height)
                      + "@" + juce::String (size.scale, 0) + "_";

    for (; frame < size.frames; ++frame)
    {
        if (state.playing)
            audio.renderBlocks (3);

        ui.tick();
        const auto name = prefix + juce::String (frame).paddedLeft ('0', 2);
        writer.write (name, paintAt (*editor, size.scale));

        if (withViews && frame % 4 == 0)
        {
            writer.write (name + "_waveform", paintAt (ui.waveformView(), size.scale));
            writer.write (name + "_processed", paintAt (ui.processedView(), size.scale));
        }
    }
}

FrameState stuttering (const char* name, int page = 0, std::function<void (RenderHarness&)> more = {})
{
    return { name,
             [more] (RenderHarness& h)
             {
                 h.set ("gateFollowEnabled", 1.0f);
                 h.set ("flangerFollowEnabled", 1.0f);
                 h.set ("flangerMix", 50.0f);
                 h.set ("fadeFollowEnabled", 1.0f);

                 if (more)
                     more (h);
             },
             true, page };
}

} // namespace

int writeEditorFrames (const char* folder, const char* reference)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    FrameWriter writer (juce::File::getCurrentWorkingDirectory().getChildFile (folder), reference);

    const Size design1 { 930, 601, 1.0f, 40 }, design2 { 930, 601, 2.0f, 8 };
    const Size others[] = { { 775, 525, 1.0f, 4 },  { 950, 630, 1.0f, 4 },  { 1188, 788, 1.0f, 4 },
                            { 1375, 950, 1.0f, 4 }, { 775, 525, 2.0f, 2 },  { 1375, 950, 2.0f, 2 } };

    const auto stutter = stuttering ("stutter");
    renderSequence (writer, stutter, design1, true);
    renderSequence (writer, stutter, design2, true);

    for (const auto& size : others)
        renderSequence (writer, stutter, size, false);

    for (int page = 1; page < 4; ++page)
    {
        const auto name = "page" + std::to_string (page);
        const auto state = stuttering (name.c_str(), page);
        renderSequence (writer, state, { 930, 601, 1.0f, 6 }, false);
        renderSequence (writer, state, { 930, 601, 2.0f, 2 }, false);
    }

    const FrameState idle { "idle", {}, false, 0 };
    renderSequence (writer, idle, { 930, 601, 1.0f, 3 }, true);
    renderSequence (writer, idle, { 930, 601, 2.0f, 2 }, true);

    const FrameState variants[] = {
        stuttering ("auto", 0, [] (RenderHarness& h) { h.set ("autoStutterEnabled", 1.0f); }),
        stuttering ("free", 0, [] (RenderHarness& h) { h.set ("mode", 3.0f); }),
        stuttering ("poweroff", 0, [] (RenderHarness& h) { h.set ("power", 0.0f); }),
        stuttering ("reversed", 0, [] (RenderHarness& h) { h.set ("reverse", 1.0f); h.set ("freeze", 1.0f); }),
    };

    for (const auto& state : variants)
    {
        renderSequence (writer, state, { 930, 601, 1.0f, 8 }, false);
        renderSequence (writer, state, { 930, 601, 2.0f, 2 }, false);
    }

    if (reference != nullptr)
        std::printf ("%d frames differ\n", writer.differingFrames());

    return writer.differingFrames() == 0 ? 0 : 1;
}

} // namespace ovrex::bench

// OvrexLayoutDump <output folder> <width> <height> [<saved state file>|- [<effect page>]]
//
// Builds the real processor and the editor it makes, headless: loads the
// saved state (a file written by the app's "Save current state..."), stores
// the effect page for the editor to open on, sizes the editor, lets its
// posted updates run, and writes layout.json and window.png into the folder
// (see LayoutDump.h for what they hold). Needs an X display, as the tests do.

#include "core/OvrexAudioProcessor.h"
#include "support/GuiEvents.h"
#include "support/LayoutDump.h"
#include "support/QuietXErrors.h"

#include <cstdio>
#include <memory>
#include <optional>

namespace
{
    struct Arguments
    {
        juce::File folder;
        int width = 0, height = 0;
        juce::File stateFile;
        std::optional<int> effectPage;
    };

    std::optional<int> integer (const juce::String& text)
    {
        const int value = text.getIntValue();
        return juce::String (value) == text ? std::optional<int> (value) : std::nullopt;
    }

    std::optional<Arguments> parse (const juce::StringArray& args)
    {
        if (args.size() < 3 || args.size() > 5)
            return std::nullopt;

        const auto width = integer (args[1]), height = integer (args[2]);
        if (! width || ! height || *width <= 0 || *height <= 0)
            return std::nullopt;

        const auto here = juce::File::getCurrentWorkingDirectory();
        Arguments a { here.getChildFile (args[0]), *width, *height, {}, {} };

        if (args.size() > 3 && args[3] != "-")
            a.stateFile = here.getChildFile (args[3]);

        if (args.size() > 4 && ! (a.effectPage = integer (args[4])))
            return std::nullopt;

        return a;
    }

    // Loads the state the way a host restores a plug-in; fails for a file
    // that is not one of its saved states.
    juce::Result loadState (ovrex::OvrexAudioProcessor& processor, const juce::File& file)
    {
        juce::MemoryBlock data;
        if (! file.loadFileAsData (data))
            return juce::Result::fail ("cannot read " + file.getFullPathName());

        const auto xml = juce::AudioProcessor::getXmlFromBinary (data.getData(), (int) data.getSize());
        if (xml == nullptr || ! xml->hasTagName (processor.parameterState.state.getType()))
            return juce::Result::fail (file.getFullPathName() + " is not a saved state of Ovrex");

        processor.setStateInformation (data.getData(), (int) data.getSize());
        return juce::Result::ok();
    }

    int dump (const Arguments& a)
    {
        const juce::ScopedJuceInitialiser_GUI gui;
        ovrex::OvrexAudioProcessor processor;

        if (a.stateFile != juce::File())
            if (const auto loaded = loadState (processor, a.stateFile); loaded.failed())
            {
                std::fprintf (stderr, "%s\n", loaded.getErrorMessage().toRawUTF8());
                return 1;
            }

        // The editor reads the page it opens on from the state at construction.
        if (a.effectPage)
            processor.parameterState.state.setProperty ("effectPage", *a.effectPage, nullptr);

        const std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());
        if (editor == nullptr)
        {
            std::fprintf (stderr, "the processor made no editor\n");
            return 1;
        }

        editor->setSize (a.width, a.height);
        if (const auto posted = ovrex::test::pumpPosted(); ! posted)
        {
            std::fprintf (stderr, "%s\n", posted.message());
            return 1;
        }

        const auto written = ovrex::test::LayoutDump::write (*editor, a.folder);
        if (written.failed())
        {
            std::fprintf (stderr, "%s\n", written.getErrorMessage().toRawUTF8());
            return 1;
        }

        std::printf ("%s at %d x %d: %s, %s\n", ovrex::test::LayoutDump::describe (*editor)["class"].toString().toRawUTF8(),
                     editor->getWidth(), editor->getHeight(),
                     a.folder.getChildFile ("layout.json").getFullPathName().toRawUTF8(),
                     a.folder.getChildFile ("window.png").getFullPathName().toRawUTF8());
        return 0;
    }
} // namespace

int main (int argc, char** argv)
{
    ovrex::test::installQuietXErrorHandler();

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    const auto arguments = parse (args);
    if (! arguments)
    {
        std::fprintf (stderr, "usage: OvrexLayoutDump <output folder> <width> <height> "
                              "[<saved state file>|- [<effect page>]]\n");
        return 2;
    }

    return dump (*arguments);
}

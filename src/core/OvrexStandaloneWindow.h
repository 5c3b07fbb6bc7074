#pragma once

#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

namespace ovrex
{

// JUCE's standalone window, its device handling and its Options menu as they
// are, except that "Load a saved state..." reads only a regular file no
// larger than a saved state can be (RegularFileReader): JUCE's own reads
// whatever the chosen path holds, until a link to /dev/zero has taken all
// memory, or waits on a pipe for good. JUCE 7.0.5 lets nothing override the
// menu's entries, so the Options button (whose click JUCE handles through a
// virtual function) shows the same menu, and every entry but that one goes
// to JUCE's own handling. Message thread only.
class OvrexStandaloneWindow : public juce::StandaloneFilterWindow
{
public:
    OvrexStandaloneWindow (const juce::String& title, juce::Colour backgroundColour, juce::PropertySet* settings);

private:
    // The entries of the Options menu, numbered as JUCE's handling of them.
    enum MenuItem
    {
        audioSettingsItem = 1,
        saveStateItem,
        loadStateItem,
        resetStateItem
    };

    void buttonClicked (juce::Button*) override;
    static void menuItemChosen (int item, OvrexStandaloneWindow* window);

    void askUserToLoadState();

    // Loads a saved state from the file, or shows JUCE's error box for
    // loading when it is not a regular file of a saved state's size.
    void loadStateFrom (const juce::File& file);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OvrexStandaloneWindow)
};

} // namespace ovrex

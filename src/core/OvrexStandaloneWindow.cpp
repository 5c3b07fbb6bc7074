/*
 * Shows the Options menu and sends the chosen entry on: loading a state is handled here, the rest
 * by the base class. A load passes through three steps, the file chooser, a size-limited read, and
 * handing the bytes to the processor. The menu and the chooser both return at once, so each step
 * goes on in a callback.
 */
#include "core/OvrexStandaloneWindow.h"

#include "core/OvrexAudioProcessor.h"
#include "core/RegularFileReader.h"

namespace ovrex
{

OvrexStandaloneWindow::OvrexStandaloneWindow (const juce::String& title, juce::Colour backgroundColour,
                                              juce::PropertySet* settings)
    : juce::StandaloneFilterWindow (title, backgroundColour, settings, false)
{
}

void OvrexStandaloneWindow::buttonClicked (juce::Button*)
{
    juce::PopupMenu menu;
    menu.addItem (audioSettingsItem, TRANS ("Audio/MIDI Settings..."));
    menu.addSeparator();
    menu.addItem (saveStateItem, TRANS ("Save current state..."));
    menu.addItem (loadStateItem, TRANS ("Load a saved state..."));
    menu.addSeparator();
    menu.addItem (resetStateItem, TRANS ("Reset to default state"));

    // The callback holds the window through a safe pointer and gets null if the window was deleted
    // while the menu was open.
    menu.showMenuAsync (juce::PopupMenu::Options(), juce::ModalCallbackFunction::forComponent (menuItemChosen, this));
}

void OvrexStandaloneWindow::menuItemChosen (int item, OvrexStandaloneWindow* window)
{
    // Item 0 means the menu was dismissed without a choice.
    if (window == nullptr || item == 0)
        return;

    if (item == loadStateItem)
        window->askUserToLoadState();
    else
        window->handleMenuResult (item);
}

void OvrexStandaloneWindow::askUserToLoadState()
{
    // The holder's chooser, at the holder's last file, as JUCE's own entry.
    auto& holder = *pluginHolder;
    // The holder owns the chooser because it must outlive this call: launchAsync returns before
    // the user has picked anything.
    holder.stateFileChooser = std::make_unique<juce::FileChooser> (TRANS ("Load a saved state"), holder.getLastFile());

    const auto chooserFlags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles;
    holder.stateFileChooser->launchAsync (chooserFlags, [this] (const juce::FileChooser& chooser)
    {
        // A cancelled chooser gives an empty File, and the last file stays as it was.
        if (chooser.getResult() == juce::File())
            return;

        pluginHolder->setLastFile (chooser);
        loadStateFrom (chooser.getResult());
    });
}

void OvrexStandaloneWindow::loadStateFrom (const juce::File& file)
{
    const auto contents = RegularFileReader::read (file, OvrexAudioProcessor::maxStateBytes);

    if (contents.outcome == RegularFileReader::Outcome::read)
    {
        getAudioProcessor()->setStateInformation (contents.bytes.getData(), (int) contents.bytes.getSize());
        return;
    }

    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, TRANS ("Error whilst loading"),
                                            TRANS ("Couldn't read from the specified file!"));
}

} // namespace ovrex

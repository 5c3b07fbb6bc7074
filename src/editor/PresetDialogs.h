#pragma once

#include "editor/PresetAlertWindow.h"
#include "presets/PresetManager.h"

#include <functional>
#include <memory>
#include <vector>

namespace ovrex
{

// The save dialog behind the header's save button and the delete
// confirmation behind a user preset row's trash symbol. Each dialog is
// modal and held open in the owner's list; when it is finished it hides,
// does what was confirmed and calls the owner back, which deletes it. Its
// result arrives in a callback that holds the owner and the window weakly,
// so a result that comes after either is gone does nothing more. Failures
// are shown in asynchronous message boxes over the owner. Message thread
// only.
class PresetDialogs
{
public:
    using OpenDialogs = std::vector<std::unique_ptr<juce::AlertWindow>>;
    using DialogFinished = std::function<void (juce::AlertWindow& dialog)>;

    // owner: the component the dialogs belong to (the editor); openDialogs:
    // its list of open dialogs; presetsChanged: run after a save or delete
    // changed the presets, to show the selection again; dialogFinished: run
    // once for each dialog that has finished, after what it did, for the
    // owner to delete it. Neither runs once the owner is gone.
    PresetDialogs (PresetManager& presets, juce::Component& owner, OpenDialogs& openDialogs,
                   std::function<void()> presetsChanged, DialogFinished dialogFinished);

    static constexpr const char* saveTitle = "Save My preset";
    static constexpr const char* saveMessage = "Enter a name for the current Ovrex settings.";
    static constexpr const char* deleteTitle = "Delete My preset?";
    static constexpr const char* saveFailedTitle = "Preset could not be saved";
    static constexpr const char* deleteFailedTitle = "Preset could not be deleted";
    static constexpr const char* deleteFailedMessage = "The user preset could not be deleted.";
    static constexpr const char* favouriteRefusedTitle = "Favourite not added";
    static constexpr const char* favouriteRefusedMessage =
        "Ovrex keeps its favourites in its saved state, which has room for about 30,000 of them. "
        "Remove a favourite to add another.";

    // The save dialog, its field holding defaultName.
    void showSaveUserPresetDialog (const juce::String& defaultName);
    // The same with the name the selection suggests.
    void showSaveUserPresetDialog() { showSaveUserPresetDialog (defaultPresetName (presets)); }

    // The delete confirmation for a user preset's key; other keys do nothing.
    void confirmDeleteUserPreset (const juce::String& key);

    // The selected user preset's name + " Edit", else the selected factory
    // preset's name without its number + " Edit", else empty.
    static juce::String defaultPresetName (const PresetManager& presets);

    // "Delete "name" permanently? ..." for a listed preset, "this preset" otherwise.
    static juce::String deleteMessage (const PresetManager& presets, const juce::String& id);

    // The dialog windows, built and compacted but not shown.
    static std::unique_ptr<juce::AlertWindow> createSaveDialog (const juce::String& defaultName);
    static std::unique_ptr<juce::AlertWindow> createDeleteDialog (const juce::String& message);

    // A failure in the program's message box (the presets' and the slice
    // export's): warning icon, the title, the sentence and "OK", over the
    // associated component.
    static void showFailure (const juce::String& title, const juce::String& sentence,
                             juce::Component* associatedComponent);

private:
    // What a confirmed dialog does; it runs only while the owner is open.
    using Confirmed = std::function<void (juce::AlertWindow& window, juce::Component& owner)>;

    // Shows the dialog modally, kept in the owner's list until it is finished.
    void open (std::unique_ptr<juce::AlertWindow> window, Confirmed confirmed);

    static void save (PresetManager& presets, juce::Component& owner, const std::function<void()>& presetsChanged,
                      const juce::String& name);
    static void remove (PresetManager& presets, juce::Component& owner, const std::function<void()>& presetsChanged,
                        const juce::String& id);

    PresetManager& presets;
    juce::Component& owner;
    OpenDialogs& openDialogs;
    std::function<void()> presetsChanged;
    DialogFinished dialogFinished;

    JUCE_DECLARE_NON_COPYABLE (PresetDialogs)
};

} // namespace ovrex

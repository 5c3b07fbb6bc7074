/*
 * Runs the save and delete dialogs for user presets, from the suggested name or question to the
 * change in the preset manager. Each request builds a window, hands it to the owner's list and
 * enters a modal state without blocking; the answer arrives later in a callback. A confirmed
 * answer goes to save or remove, which report failures in a message box, and then the owner is
 * told that the dialog is finished. The callbacks do nothing once the owner or the dialog has
 * gone.
 */
#include "editor/PresetDialogs.h"

#include "controls/WhileAlive.h"

#include <utility>

namespace ovrex
{

namespace
{
    const char* const editSuffix = " Edit";

    void addActionButtons (juce::AlertWindow& window, const juce::String& confirmName)
    {
        // The numbers become the modal result. open() acts on 1 alone, so the confirming button
        // must keep that value.
        window.addButton (confirmName, 1, juce::KeyPress (juce::KeyPress::returnKey));
        window.addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    }
} // namespace

// The list is held by reference and must outlive this object. Either callback may be empty; both
// are tested before they are called.
PresetDialogs::PresetDialogs (PresetManager& presetManager, juce::Component& ownerComponent,
                              OpenDialogs& dialogs, std::function<void()> onPresetsChanged,
                              DialogFinished onDialogFinished)
    : presets (presetManager), owner (ownerComponent), openDialogs (dialogs),
      presetsChanged (std::move (onPresetsChanged)), dialogFinished (std::move (onDialogFinished))
{
}

juce::String PresetDialogs::defaultPresetName (const PresetManager& presets)
{
    const auto userId = presets.getSelectedUserPresetId();

    // A selected id that is not among the user presets falls through to the factory selection
    // below.
    if (userId.isNotEmpty())
        for (const auto& preset : presets.getUserPresets())
            if (preset.id == userId)
                return preset.name + editSuffix;

    const int index = presets.getSelectedPreset();

    // With nothing selected the name is empty, and the save dialog then opens with Save disabled.
    if (index < 0)
        return {};

    const auto name = presets.getPresetName (index);
    // Drops a leading number: in "12. Glass" the separator is found at 2, the text from 4 on is
    // "Glass", and the result is "Glass Edit". A name without ". " is kept whole.
    const int numberEnd = name.indexOf (". ");
    return (numberEnd >= 0 ? name.substring (numberEnd + 2) : name) + editSuffix;
}

juce::String PresetDialogs::deleteMessage (const PresetManager& presets, const juce::String& id)
{
    // Stays in the sentence when no user preset has this id.
    juce::String quotedName = "this preset";

    for (const auto& preset : presets.getUserPresets())
        if (preset.id == id)
            quotedName = preset.name.quoted();

    return "Delete " + quotedName + " permanently? This action cannot be undone.";
}

std::unique_ptr<juce::AlertWindow> PresetDialogs::createSaveDialog (const juce::String& defaultName)
{
    std::unique_ptr<juce::AlertWindow> window = PresetAlertWindow::createPresetAlert (saveTitle, saveMessage);
    PresetAlertWindow::stylePresetAlert (*window, saveMessage);
    PresetAlertWindow::addNameField (*window, defaultName);
    addActionButtons (*window, "Save");
    // Needs both the field and the Save button, so it follows the two calls that add them.
    PresetAlertWindow::configurePresetNameValidation (*window);
    // Last, because adding a field or a button makes the framework size the window again.
    PresetAlertWindow::compactPresetAlert (*window);
    return window;
}

std::unique_ptr<juce::AlertWindow> PresetDialogs::createDeleteDialog (const juce::String& message)
{
    std::unique_ptr<juce::AlertWindow> window = PresetAlertWindow::createPresetAlert (deleteTitle, message);
    PresetAlertWindow::stylePresetAlert (*window, message);
    addActionButtons (*window, "Delete");
    PresetAlertWindow::compactPresetAlert (*window);
    return window;
}

void PresetDialogs::showSaveUserPresetDialog (const juce::String& defaultName)
{
    // The callback holds the manager and its own copy of presetsChanged rather than this object.
    // The name is read on confirmation, while the dialog still exists.
    open (createSaveDialog (defaultName),
          [&presets = presets, presetsChanged = presetsChanged] (juce::AlertWindow& window, juce::Component& editor)
          {
              const auto* field = PresetAlertWindow::nameField (window);
              const auto name = field != nullptr ? field->getText().trim() : juce::String();

              if (name.isNotEmpty())
                  save (presets, editor, presetsChanged, name);
          });
}

void PresetDialogs::confirmDeleteUserPreset (const juce::String& key)
{
    const auto id = PresetManager::userIdFromKey (key);

    // A key that yields no user id opens no dialog.
    if (id.isEmpty())
        return;

    open (createDeleteDialog (deleteMessage (presets, id)),
          [&presets = presets, presetsChanged = presetsChanged, id] (juce::AlertWindow&, juce::Component& editor)
          { remove (presets, editor, presetsChanged, id); });
}

void PresetDialogs::open (std::unique_ptr<juce::AlertWindow> window, Confirmed confirmed)
{
    // Taken before the move. Only ownership passes to the list, so the window keeps its address
    // and the reference stays valid.
    auto& shown = *window;
    openDialogs.push_back (std::move (window));

    // What the owner hears: the confirmed action, then that the dialog is
    // finished (the owner deletes it then, so nothing touches it afterwards).
    auto tellOwner = whileAlive (owner, [confirmed = std::move (confirmed), finished = dialogFinished] (
                                            juce::Component& editor, juce::AlertWindow& dialog, int result)
                                 {
                                     if (result == 1)
                                         confirmed (dialog, editor);

                                     if (finished)
                                         finished (dialog);
                                 });

    // The final false leaves deletion to the list that owns the window; true would have the
    // framework delete it as well.
    shown.enterModalState (true,
                           juce::ModalCallbackFunction::create (
                               whileAlive (shown, [tellOwner] (juce::AlertWindow& dialog, int result)
                                           {
                                               // Hidden before the action runs, so a failure box
                                               // does not appear over a dialog that has already
                                               // been answered.
                                               dialog.setVisible (false);
                                               tellOwner (dialog, result);
                                           })),
                           false);

    // Entering the modal state gives the focus to the window, so the field asks for it afterwards.
    // The delete dialog has no field.
    if (auto* field = PresetAlertWindow::nameField (shown))
        field->grabKeyboardFocus();
}

void PresetDialogs::save (PresetManager& presets, juce::Component& editor,
                          const std::function<void()>& presetsChanged, const juce::String& name)
{
    juce::String newId;
    const auto result = presets.saveUserPreset (name, newId);

    // A failed save shows the manager's own message and skips presetsChanged.
    if (result.failed())
    {
        showFailure (saveFailedTitle, result.getErrorMessage(), &editor);
        return;
    }

    if (presetsChanged)
        presetsChanged();
}

void PresetDialogs::remove (PresetManager& presets, juce::Component& editor,
                            const std::function<void()>& presetsChanged, const juce::String& id)
{
    const auto file = presets.fileForUserPreset (id);

    // deleteFile also reports success for a file that does not exist, so the first test makes a
    // missing file count as a failure.
    if (file.existsAsFile() && file.deleteFile())
    {
        // The favourite mark goes only once the file is gone, and the selection is cleared only if
        // it was this preset.
        presets.setFavouriteKey (PresetManager::userPresetKey (id), false);

        if (presets.getSelectedUserPresetId() == id)
            presets.clearSelectedPreset();
    }
    else
    {
        showFailure (deleteFailedTitle, deleteFailedMessage, &editor);
    }

    // Runs after a failure too, so the owner refreshes its display either way.
    if (presetsChanged)
        presetsChanged();
}

void PresetDialogs::showFailure (const juce::String& title, const juce::String& sentence,
                                 juce::Component* associatedComponent)
{
    // Returns at once; the caller goes on while the box is still open.
    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, title, sentence, "OK",
                                            associatedComponent);
}

} // namespace ovrex

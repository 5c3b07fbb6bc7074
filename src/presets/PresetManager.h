#pragma once

#include "presets/PresetFolderAccess.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace ovrex
{

// Factory and user presets of one processor. The selection and the
// favourites live on the root of the parameter tree, so they are saved with
// the plug-in state; user presets are XML files in the user preset folder.
// Message thread only.
//
// Presets are named by keys: "F" + a factory index, or "U" + a user preset's id.
class PresetManager
{
public:
    struct UserPresetInfo
    {
        juce::String id;          // the file name without ".xml"
        juce::String name;        // display name
        juce::int64 createdAt {}; // milliseconds since 1970-01-01 UTC
    };

    PresetManager (juce::AudioProcessorValueTreeState& state, juce::File userPresetDirectory,
                   PresetFolderAccess& folderAccess = PresetFolderAccess::system());

    // Factory presets.
    void applyPreset (int index);
    juce::String getPresetName (int index) const;
    int getNumPresets() const;

    // Preset keys.
    static juce::String factoryPresetKey (int index);
    static juce::String userPresetKey (const juce::String& id); // "U" + id
    static bool isFactoryPresetKey (const juce::String& key);
    static int factoryIndexFromKey (const juce::String& key);
    static juce::String userIdFromKey (const juce::String& key);

    // Selection.
    int getSelectedPreset() const;
    juce::String getSelectedUserPresetId() const;
    void clearSelectedPreset();

    // Favourites, in the order in which they were marked. Setting one
    // returns false when a new favourite was refused because the state
    // holding it could not be saved and read back (see mayKeepState);
    // nothing changed then.
    std::vector<juce::String> getFavouritePresetKeys() const;
    bool setFavouriteKey (const juce::String& key, bool favourite);
    bool setFavourite (int index, bool favourite);
    bool isFavourite (int index) const;
    bool isUserFavourite (const juce::String& id) const;

    // Whether a state with this root and everything below it still reads
    // back once saved; a new favourite is added only when it does. Each
    // favourite makes the saved state longer, and nothing else adds to it
    // without bound. Unset, every favourite is kept.
    std::function<bool (const juce::ValueTree&)> mayKeepState;

    // Makes the two favourites properties of a state's root as long as any
    // change of favourites short of a new one can make them: a change
    // writes both lists anew from the keys of the order (of the legacy list
    // in a state without an order), and the legacy list may come out longer
    // than it was. Used to tell how large a saved state can become.
    static void widenFavourites (juce::ValueTree& root);

    // User preset files.
    juce::Result saveUserPreset (const juce::String& name, juce::String& newId);
    std::vector<UserPresetInfo> getUserPresets() const;
    juce::File fileForUserPreset (const juce::String& id) const;

    // A number that changes whenever what the preset lists are made of may
    // have changed: the user presets (the folder looked at as getUserPresets
    // does), the selection or the favourites. The same number means the same
    // lists. While nothing changed it costs next to nothing, whatever the
    // number of presets: the open browser asks ten times a second.
    juce::uint64 getPresetListsRevision() const;

    // The user presets as the last look at the folder (getUserPresets or
    // getPresetListsRevision) found them, without looking again: for lists
    // made right after their revision was asked for.
    const std::vector<UserPresetInfo>& getLastListedUserPresets() const noexcept { return listedPresets; }

    const juce::File& getUserPresetFolder() const noexcept { return userPresetDirectory; }

private:
    void writeParameter (const char* parameterId, float plainValue);
    void setSelection (int factoryIndex, const juce::String& userPresetId);

    // One file of the last listing of the user preset folder. The browser
    // looks at the folder every 100 ms while it is open, so a file whose
    // name, size and modification time are unchanged is not parsed again,
    // unless it was read within the modification time's resolution of being
    // written (a rewrite in that window could keep all three).
    struct ListedPresetFile
    {
        juce::String name; // in the folder
        juce::int64 size = 0;
        juce::int64 modifiedMs = 0;
        juce::int64 readAtMs = 0;
        bool isPreset = false;
        UserPresetInfo info;

        bool canReuseFor (juce::int64 currentSize, juce::int64 currentModifiedMs) const noexcept;
    };

    // The favourite keys as last parsed from the state's two properties. The
    // browser's lists ask for each preset's favourite state, 20 times a second.
    struct ParsedFavourites
    {
        bool hadOrder = false;
        juce::String orderText, legacyText;
        std::vector<juce::String> keys;
        bool valid = false;
    };

    // What the last listing of the folder saw of the folder itself, to tell
    // whether the listing still holds (userPresets explains the check).
    struct FolderListing
    {
        PresetFolderAccess::FolderState folder; // taken after the watch was made, before listing
        juce::int64 startedNs = 0;
        bool settled = false;  // the folder's last change lies more than a time-stamp tick before the start
        bool hasLinks = false; // some file is a symbolic link
    };

    // What the preset lists are made of, by revision.
    struct ListsSources
    {
        juce::uint64 userPresets = 0, favourites = 0;
        int selectedIndex = -1;
        juce::String selectedUserId;

        bool operator== (const ListsSources& other) const noexcept;
    };

    const std::vector<juce::String>& favouriteKeys() const;
    std::vector<juce::String> parseFavouritePresetKeys() const;

    const std::vector<UserPresetInfo>& userPresets() const;
    void listFolder (const PresetFolderAccess::FolderState& folder) const;
    ListedPresetFile readListedFile (const char* name, juce::int64 size, juce::int64 modifiedMs) const;

    juce::AudioProcessorValueTreeState& state;
    juce::File userPresetDirectory;
    PresetFolderAccess& folderAccess;
    mutable std::unique_ptr<PresetFolderAccess::Watch> folderWatch;
    mutable FolderListing folderListing;
    mutable std::vector<ListedPresetFile> listedFiles;
    mutable std::vector<UserPresetInfo> listedPresets; // of listedFiles, sorted
    mutable juce::uint64 userPresetsRevision = 0;      // of listedPresets
    mutable ParsedFavourites parsedFavourites;
    mutable juce::uint64 favouritesRevision = 0; // of parsedFavourites
    mutable std::optional<ListsSources> listsSources;
    mutable juce::uint64 listsRevision = 0;

    JUCE_DECLARE_NON_COPYABLE (PresetManager)
};

} // namespace ovrex

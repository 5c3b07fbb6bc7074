#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

namespace ovrex
{

// What the user preset listing asks of the file system: the folder's state,
// its ".xml" files, a preset file's document and notifications of changes in
// the folder. system() is the real one; tests hand the preset manager a
// stand-in that counts the listings and reads, or moves the clock.
class PresetFolderAccess
{
public:
    // The folder as stat gives it (links followed). Adding, removing or
    // renaming a file in it changes both times; nothing can set the change
    // time back.
    struct FolderState
    {
        bool isFolder = false;
        juce::uint64 device = 0;
        juce::uint64 inode = 0;
        juce::int64 modifiedNs = 0; // since 1970, as precise as the file system keeps it
        juce::int64 changedNs = 0;

        bool operator== (const FolderState& other) const noexcept;
        bool operator!= (const FolderState& other) const noexcept { return ! (*this == other); }
    };

    // One ".xml" file (any case) directly in the folder, with what
    // File::findChildFiles would give: links followed, folders left out,
    // modification times in whole seconds.
    struct Entry
    {
        const char* name = nullptr; // valid during the call only
        juce::int64 size = 0;
        juce::int64 modifiedMs = 0;
        bool isLink = false; // a symbolic link: its target may change without a sign in the folder
    };

    using EntryCallback = std::function<void (const Entry&)>;

    // Change notifications for one folder, from when it was made: every file
    // added, removed, renamed, written or touched in it, and the folder
    // itself removed or moved.
    class Watch
    {
    public:
        virtual ~Watch() = default;

        // Whether anything was reported since the watch was made or since the
        // last call.
        virtual bool changed() = 0;
    };

    virtual ~PresetFolderAccess() = default;

    // The time on the clock that the file system dates changes by.
    virtual juce::int64 nowNs() = 0;

    virtual FolderState stateOf (const juce::File& folder) = 0;

    // Calls back for every ".xml" file directly in the folder, in directory
    // order; nothing when the folder cannot be opened.
    virtual void list (const juce::File& folder, const EntryCallback& callback) = 0;

    // A user preset file's document element (UserPresetFileReader::readPreset).
    virtual std::unique_ptr<juce::XmlElement> read (const juce::File& file) = 0;

    // Notifications for the folder, or nullptr when the system gives none
    // for it (no such service, the user's limit reached, no folder).
    virtual std::unique_ptr<Watch> watch (const juce::File& folder) = 0;

    static PresetFolderAccess& system();
};

} // namespace ovrex

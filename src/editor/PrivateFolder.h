#pragma once

#include <juce_core/juce_core.h>

#include <sys/types.h>

namespace ovrex
{

// A folder that only we can read, held open so that the folder that was
// checked is the one written into, even if its path is swapped afterwards.
// A missing folder is created with mode 0700. An existing one is used only
// when it is a real folder (not a link) that we may open and that belongs
// to the user given (the one whose file access this runs with), and is then
// made 0700 if anyone else could reach into it; anything else at its path
// is not ours and is left alone. Files in it are created exclusively: never
// through a link, never over an existing file.
class PrivateFolder
{
public:
    enum class Status
    {
        ready,
        notOurs, // something at the path that is not a folder of ours, or one we may not open
        failed   // the folder could not be created, opened or tightened
    };

    // Opens the folder at path, creating it when it is missing; it must
    // belong to owner.
    PrivateFolder (const juce::File& path, uid_t owner);
    ~PrivateFolder();

    Status getStatus() const noexcept { return status; }
    // The errno of a failure (0 unless failed).
    int getError() const noexcept { return error; }
    const juce::File& getFile() const noexcept { return folder; }

    // Creates the file name in the folder, mode 0600, open for reading and
    // writing, and returns its descriptor, or -1 with errno set: EEXIST when
    // anything, a dangling link too, is there already. Only while ready.
    int createFile (const juce::String& name) const;
    // Removes the file name from the folder (our own partial file).
    void removeFile (const juce::String& name) const;

private:
    void open (uid_t owner);
    void fail (Status, int errorNumber);

    juce::File folder;
    int descriptor = -1;
    Status status = Status::failed;
    int error = 0;

    JUCE_DECLARE_NON_COPYABLE (PrivateFolder)
};

} // namespace ovrex

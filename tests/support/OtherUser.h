#pragma once

#include <juce_core/juce_core.h>

#include <sys/types.h>
#include <vector>

namespace ovrex::test
{

// Root reads and writes any file whatever its permissions say, and CI runs
// the tests as root. A test whose files must be unreadable or read-only to
// the program does the program's part inside a ScopedOtherUser: run as root,
// it takes another user's ids (nobody's, 65534) as the effective ones for its
// scope, which decide what a file's permissions allow; run as anyone else it
// changes nothing, as permissions apply already. Files the test makes as
// root stay root's: a folder where the program must write or rename is
// handed to the other user first (giveToOtherUser).
class ScopedOtherUser
{
public:
    static constexpr uid_t otherUserId = 65534;
    static constexpr gid_t otherGroupId = 65534;

    ScopedOtherUser();
    ~ScopedOtherUser();

    ScopedOtherUser (const ScopedOtherUser&) = delete;
    ScopedOtherUser& operator= (const ScopedOtherUser&) = delete;

    // Whether the scope switches users: the test runs as root.
    static bool switchesUser();

    // Makes the file or folder the other user's when the scope switches
    // users; true when it belongs to the user the scope acts as.
    static bool giveToOtherUser (const juce::File& file);

private:
    const bool asRoot;
    std::vector<gid_t> groups; // root's supplementary groups, which would grant access too
};

} // namespace ovrex::test

#pragma once

#include <juce_core/juce_core.h>

#include <sys/types.h>

namespace ovrex::test
{

// Permissions bind every user but root, and CI runs the tests as root: a
// case about another user's files, or about a file we may not read or
// write, needs a user other than root to take part. That user is "nobody".
struct OtherUser
{
    static constexpr uid_t uid = 65534;
    static constexpr gid_t gid = 65534;

    // Whether this process may act as that user or give it files (root only).
    static bool available();

    // Gives a file, folder or link (the link itself, not what it points
    // to) to that user; false when that failed.
    [[nodiscard]] static bool give (const juce::File& file);

    // Gives the file to that user when available(), where the program must
    // write or rename in it as that user; true when it is then the user the
    // tests reach files as.
    [[nodiscard]] static bool giveWhenAvailable (const juce::File& file);
};

// While it lives, the calling thread reaches files as the other user, with
// no override of their permissions (Linux keeps the user that file access
// is checked for per thread; the rest of the process stays as it was). Run
// as anyone but root it changes nothing: permissions apply already. The
// folders on the way must let that user through.
class ScopedFileAccessAsOtherUser
{
public:
    ScopedFileAccessAsOtherUser();
    ~ScopedFileAccessAsOtherUser();

    ScopedFileAccessAsOtherUser (const ScopedFileAccessAsOtherUser&) = delete;
    ScopedFileAccessAsOtherUser& operator= (const ScopedFileAccessAsOtherUser&) = delete;

private:
    const bool switched;
    // In this order: the group changes first (see the constructor).
    int previousGroup = -1;
    int previousUser = -1;
};

} // namespace ovrex::test

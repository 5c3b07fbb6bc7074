#include "support/OtherUser.h"

#include <algorithm>
#include <grp.h>
#include <unistd.h>

namespace ovrex::test
{

bool ScopedOtherUser::switchesUser() { return ::geteuid() == 0; }

bool ScopedOtherUser::giveToOtherUser (const juce::File& file)
{
    return ! switchesUser() || ::chown (file.getFullPathName().toRawUTF8(), otherUserId, otherGroupId) == 0;
}

ScopedOtherUser::ScopedOtherUser() : asRoot (switchesUser())
{
    if (! asRoot)
        return;

    groups.resize ((size_t) std::max (0, ::getgroups (0, nullptr)));
    groups.resize ((size_t) std::max (0, ::getgroups ((int) groups.size(), groups.data())));

    // Groups first: only root may change them.
    [[maybe_unused]] const bool switched = ::setgroups (0, nullptr) == 0 && ::setegid (otherGroupId) == 0
                                           && ::seteuid (otherUserId) == 0;
    jassert (switched);
}

ScopedOtherUser::~ScopedOtherUser()
{
    if (! asRoot)
        return;

    // Back to root (still the real and saved user), then its groups.
    [[maybe_unused]] const bool restored = ::seteuid (0) == 0 && ::setegid (0) == 0
                                           && ::setgroups (groups.size(), groups.data()) == 0;
    jassert (restored);
}

} // namespace ovrex::test

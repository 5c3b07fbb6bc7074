#include "OtherUser.h"

#include <sys/fsuid.h>
#include <unistd.h>

namespace ovrex::test
{

bool OtherUser::available()
{
    return ::geteuid() == 0;
}

bool OtherUser::give (const juce::File& file)
{
    return ::lchown (file.getFullPathName().toRawUTF8(), uid, gid) == 0;
}

bool OtherUser::giveWhenAvailable (const juce::File& file)
{
    return ! available() || give (file);
}

// The group first: once the user is no longer root, the group could not be
// changed any more. setfsuid returns the previous id whatever it does.
ScopedFileAccessAsOtherUser::ScopedFileAccessAsOtherUser() : switched (OtherUser::available())
{
    if (! switched)
        return;

    previousGroup = ::setfsgid (OtherUser::gid);
    previousUser = ::setfsuid (OtherUser::uid);
}

ScopedFileAccessAsOtherUser::~ScopedFileAccessAsOtherUser()
{
    if (! switched)
        return;

    ::setfsuid (static_cast<uid_t> (previousUser));
    ::setfsgid (static_cast<gid_t> (previousGroup));
}

} // namespace ovrex::test

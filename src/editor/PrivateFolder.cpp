#include "editor/PrivateFolder.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ovrex
{

namespace
{
    constexpr mode_t ownerOnlyFolder = S_IRWXU;
    constexpr mode_t ownerOnlyFile = S_IRUSR | S_IWUSR;

    // The errors of opening an existing path as our folder that say it is
    // something else: a link, not a folder, or a folder we may not enter.
    bool isSomethingNotOurs (int errorNumber) noexcept
    {
        return errorNumber == ELOOP || errorNumber == ENOTDIR || errorNumber == EACCES;
    }
} // namespace

PrivateFolder::PrivateFolder (const juce::File& path, uid_t owner) : folder (path)
{
    open (owner);
}

PrivateFolder::~PrivateFolder()
{
    if (descriptor >= 0)
        ::close (descriptor);
}

void PrivateFolder::fail (Status newStatus, int errorNumber)
{
    if (descriptor >= 0)
        ::close (descriptor);

    descriptor = -1;
    status = newStatus;
    error = newStatus == Status::failed ? errorNumber : 0;
}

void PrivateFolder::open (uid_t owner)
{
    const auto* path = folder.getFullPathName().toRawUTF8();

    if (::mkdir (path, ownerOnlyFolder) != 0 && errno != EEXIST)
        return fail (Status::failed, errno);

    // A link fails with ELOOP, a file or anything else with ENOTDIR, before
    // anything is opened (a pipe there cannot make this wait); a folder we
    // may not read, such as another user's 0700 one, with EACCES.
    descriptor = ::open (path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);

    if (descriptor < 0)
        return fail (isSomethingNotOurs (errno) ? Status::notOurs : Status::failed, errno);

    struct stat info {};

    if (::fstat (descriptor, &info) != 0)
        return fail (Status::failed, errno);

    if (! S_ISDIR (info.st_mode) || info.st_uid != owner)
        return fail (Status::notOurs, 0);

    if ((info.st_mode & 07777) != ownerOnlyFolder && ::fchmod (descriptor, ownerOnlyFolder) != 0)
        return fail (Status::failed, errno);

    status = Status::ready;
}

int PrivateFolder::createFile (const juce::String& name) const
{
    if (status != Status::ready)
    {
        errno = EBADF;
        return -1;
    }

    return ::openat (descriptor, name.toRawUTF8(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                     ownerOnlyFile);
}

void PrivateFolder::removeFile (const juce::String& name) const
{
    if (status == Status::ready)
        ::unlinkat (descriptor, name.toRawUTF8(), 0);
}

} // namespace ovrex

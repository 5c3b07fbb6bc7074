#include "core/RegularFileReader.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ovrex
{

namespace
{
    using Outcome = RegularFileReader::Outcome;

    Outcome outcomeOfFailure (int error)
    {
        return error == ENOENT || error == ENOTDIR ? Outcome::missing : Outcome::unreadable;
    }

    // What the information says of a file to be read whole.
    Outcome outcomeOf (const struct stat& info, juce::int64 maxBytes)
    {
        if (! S_ISREG (info.st_mode))
            return Outcome::notRegular;

        return (juce::int64) info.st_size > maxBytes ? Outcome::tooLarge : Outcome::read;
    }

    struct ScopedDescriptor
    {
        int fd;
        ~ScopedDescriptor() { if (fd >= 0) ::close (fd); }
    };
} // namespace

RegularFileReader::Result RegularFileReader::read (const juce::File& file, juce::int64 maxBytes)
{
    const auto* path = file.getFullPathName().toRawUTF8();

    // Looked at before opening: opening a device can do things of its own.
    struct stat info {};

    if (::stat (path, &info) != 0)
        return { outcomeOfFailure (errno), {} };

    if (const auto outcome = outcomeOf (info, maxBytes); outcome != Outcome::read)
        return { outcome, {} };

    // Without waiting, should a pipe have taken the file's place meanwhile;
    // what was opened is looked at again.
    const ScopedDescriptor input { ::open (path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC) };

    if (input.fd < 0)
        return { outcomeOfFailure (errno), {} };

    if (::fstat (input.fd, &info) != 0)
        return { Outcome::unreadable, {} };

    if (const auto outcome = outcomeOf (info, maxBytes); outcome != Outcome::read)
        return { outcome, {} };

    // Sized by what the file held when opened, and grown should it grow; one
    // byte beyond the limit tells a file that grew past it.
    const auto limit = (size_t) maxBytes + 1;
    juce::MemoryBlock bytes (std::min ((size_t) info.st_size + 1, limit));
    size_t total = 0;

    for (;;)
    {
        if (total == bytes.getSize())
        {
            if (total == limit)
                return { Outcome::tooLarge, {} };

            bytes.setSize (std::min (total * 2, limit));
        }

        const auto count = ::read (input.fd, static_cast<char*> (bytes.getData()) + total, bytes.getSize() - total);

        if (count == 0)
            break;

        if (count < 0)
        {
            if (errno == EINTR)
                continue;

            return { Outcome::unreadable, {} };
        }

        total += (size_t) count;
    }

    bytes.setSize (total);
    return { Outcome::read, std::move (bytes) };
}

juce::String RegularFileReader::textOf (const juce::MemoryBlock& bytes)
{
    return juce::String::createStringFromData (bytes.getData(), (int) bytes.getSize());
}

} // namespace ovrex

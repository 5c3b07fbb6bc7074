#include "editor/DescriptorOutputStream.h"

#include <cerrno>
#include <unistd.h>

namespace ovrex
{

DescriptorOutputStream::DescriptorOutputStream (int descriptorToWrite, int& firstErrorOut)
    : descriptor (descriptorToWrite), firstError (firstErrorOut)
{
}

bool DescriptorOutputStream::fail (int error)
{
    if (firstError == 0)
        firstError = error != 0 ? error : EIO;

    return false;
}

bool DescriptorOutputStream::setPosition (juce::int64 newPosition)
{
    // Seeking stays possible after a failed write: the WAV writer goes back
    // to its header whatever happened, and asserts when it cannot.
    const auto reached = ::lseek (descriptor, (off_t) newPosition, SEEK_SET);

    if (reached != (off_t) newPosition)
        return fail (errno);

    position = newPosition;
    return true;
}

bool DescriptorOutputStream::write (const void* data, size_t numBytes)
{
    if (firstError != 0)
        return false;

    const auto* bytes = static_cast<const char*> (data);

    while (numBytes > 0)
    {
        const auto written = ::write (descriptor, bytes, numBytes);

        if (written < 0 && errno == EINTR)
            continue;

        // A write that stores nothing without an error would loop for ever.
        if (written <= 0)
            return fail (written < 0 ? errno : EIO);

        bytes += written;
        numBytes -= (size_t) written;
        position += written;
    }

    return true;
}

} // namespace ovrex

#pragma once

#include <juce_core/juce_core.h>

namespace ovrex
{

// Reads a file whose path may hold anything: a pipe or a device would block
// or never end (a link to /dev/zero reads until memory runs out), so only a
// regular file (links followed) no larger than a limit is read, and opening
// it never waits.
struct RegularFileReader
{
    enum class Outcome
    {
        read,
        missing,     // nothing at the path (a dangling link included)
        notRegular,  // a pipe, device, socket or folder, or a link to one
        unreadable,  // not permitted, or a read failed
        tooLarge
    };

    struct Result
    {
        Outcome outcome = Outcome::missing;
        juce::MemoryBlock bytes; // the whole file when read
    };

    static Result read (const juce::File& file, juce::int64 maxBytes);

    // The bytes as text, decoded as JUCE decodes files (UTF-8, UTF-16 with a
    // byte-order mark, otherwise Windows-1252).
    static juce::String textOf (const juce::MemoryBlock& bytes);
};

} // namespace ovrex

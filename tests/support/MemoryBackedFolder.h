#pragma once

#include <juce_core/juce_core.h>

namespace ovrex::test
{

// For tests that write thousands of small files: a memory-backed folder where
// the system has one (disk writes cost milliseconds each on some machines),
// otherwise the system's temporary directory.
inline juce::File memoryBackedTemporaryFolder()
{
    const juce::File shared ("/dev/shm");
    return shared.isDirectory() && shared.hasWriteAccess() ? shared
                                                           : juce::File::getSpecialLocation (juce::File::tempDirectory);
}

} // namespace ovrex::test

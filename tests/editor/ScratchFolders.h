#pragma once

#include "presets/PresetTestHelpers.h"
#include "support/ScopedEnvironment.h"

namespace ovrex::test
{

// Scratch home and temporary folders, in place before the processor and the
// editor read where their folders are (the user preset folder lies under
// HOME, the dragged slices under TMPDIR). A fixture takes it as its first
// base class.
struct ScratchFolders
{
    ScratchFolders()
    {
        home.createDirectory();
        temporary.createDirectory();
    }

    ScratchFolder scratch;
    juce::File home = scratch.folder.getChildFile ("home");
    juce::File temporary = scratch.folder.getChildFile ("tmp");
    ScopedEnvironmentVariable homeVariable { "HOME", home.getFullPathName() };
    ScopedEnvironmentVariable temporaryVariable { "TMPDIR", temporary.getFullPathName() };
};

} // namespace ovrex::test

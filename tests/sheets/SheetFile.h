#pragma once

#include "support/LookTestSupport.h"

#include <iostream>

namespace ovrex::test
{

// Writes a sheet next to the tool and says where; a sheet that could not be
// written fails the run.
inline void saveSheet (const juce::Image& sheet, const juce::String& fileName)
{
    const auto file = savePngNextToExecutable (sheet, fileName);

    if (file.existsAsFile())
        std::cout << "Sheet: " << file.getFullPathName() << std::endl;
    else
        ADD_FAILURE() << "could not write " << fileName;
}

} // namespace ovrex::test

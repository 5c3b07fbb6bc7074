#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace ovrex::test
{

// Sets an environment variable for the life of the object, then restores
// its old value or its absence. The program reads HOME for its user preset
// folder and TMPDIR for its temporary one, so tests point them at scratch
// folders with this before building a processor or an editor.
class ScopedEnvironmentVariable
{
public:
    ScopedEnvironmentVariable (const char* variableName, const juce::String& value) : name (variableName)
    {
        if (const char* old = std::getenv (name))
            previous = std::string (old);

        ::setenv (name, value.toRawUTF8(), 1);
    }

    ~ScopedEnvironmentVariable()
    {
        if (previous.has_value())
            ::setenv (name, previous->c_str(), 1);
        else
            ::unsetenv (name);
    }

    ScopedEnvironmentVariable (const ScopedEnvironmentVariable&) = delete;
    ScopedEnvironmentVariable& operator= (const ScopedEnvironmentVariable&) = delete;

private:
    const char* name;
    std::optional<std::string> previous;
};

} // namespace ovrex::test

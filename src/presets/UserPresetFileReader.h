#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace ovrex
{

// Reads a user preset file as an XML document, for the listing and for any
// loader of user presets. The folder may hold anything a user or a sync tool
// put there, so files that JUCE's reader cannot take safely give nothing
// instead of hanging, crashing or reading past their text: anything but a
// regular file (RegularFileReader), files larger than maxFileBytes, and text
// that GuardedXmlReader refuses, with more than maxTagCount '<' characters
// among it. A DOCTYPE loses its declarations; preset files never declare any.
struct UserPresetFileReader
{
    static constexpr juce::int64 maxFileBytes = 256 * 1024; // a preset file is about 5 KB
    static constexpr int maxTagCount = 1024;                // a preset file has about 125 tags
    static constexpr const char* presetTag = "OvrexUserPreset";

    // The document element, or nullptr when the file is missing, unreadable,
    // refused (see above) or not XML.
    static std::unique_ptr<juce::XmlElement> read (const juce::File& file);

    // The document element when it is a user preset's (its tag presetTag,
    // compared ignoring case), otherwise nullptr. The listing and the loader
    // take the same files.
    static std::unique_ptr<juce::XmlElement> readPreset (const juce::File& file);
};

} // namespace ovrex

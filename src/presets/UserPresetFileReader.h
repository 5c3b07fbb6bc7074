#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace ovrex
{

// Reads a user preset file as an XML document, for the listing and for any
// loader of user presets. The folder may hold anything a user or a sync tool
// put there, so files that JUCE's reader cannot take safely give nothing
// instead of hanging, crashing or reading past their text:
// - anything but a regular file (a pipe or device would block or never end);
// - files larger than maxFileBytes;
// - more than maxTagCount '<' characters: the reader recurses once per nested
//   element, and every level starts at a '<' of its own;
// - a bare '&' directly before '<': the reader parses what follows, up to
//   the next ';', as elements, and reads past the end of that piece;
// - a hexadecimal character reference at the very end, which it reads past;
// - a processing instruction after the prolog: inside an element and followed
//   by text, it sends the reader round in circles for good.
// A DOCTYPE stays but loses its declarations: the reader would expand their
// entities without limit (itself included) and look up every reference among
// all of them, and preset files never declare any.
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

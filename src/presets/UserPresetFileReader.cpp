#include "presets/UserPresetFileReader.h"

#include "core/GuardedXmlReader.h"
#include "core/RegularFileReader.h"

namespace ovrex
{

std::unique_ptr<juce::XmlElement> UserPresetFileReader::read (const juce::File& file)
{
    const auto contents = RegularFileReader::read (file, maxFileBytes);

    if (contents.outcome != RegularFileReader::Outcome::read)
        return {};

    // The tag count alone bounds how deep the reader goes; preset files are
    // not held to a depth of their own.
    return GuardedXmlReader::parseWithoutDeclarations (RegularFileReader::textOf (contents.bytes), { maxTagCount, maxTagCount });
}

std::unique_ptr<juce::XmlElement> UserPresetFileReader::readPreset (const juce::File& file)
{
    auto xml = read (file);
    return xml != nullptr && xml->getTagName().equalsIgnoreCase (presetTag) ? std::move (xml) : nullptr;
}

} // namespace ovrex

#include "presets/UserPresetFileReader.h"

#include <optional>

#if ! JUCE_WINDOWS
 #include <sys/stat.h>
#endif

namespace ovrex
{

namespace
{
    using TextPointer = juce::String::CharPointerType;

    // Follows symbolic links: a link to a preset elsewhere reads that preset.
    bool isRegularFile (const juce::File& file)
    {
       #if JUCE_WINDOWS
        return file.existsAsFile();
       #else
        struct stat info {};
        return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
       #endif
    }

    // The text decoded as JUCE decodes files (UTF-8, UTF-16 with a byte-order
    // mark, otherwise Windows-1252); nothing when it cannot be read whole.
    std::optional<juce::String> loadText (const juce::File& file)
    {
        if (! isRegularFile (file))
            return {};

        juce::FileInputStream input (file);

        if (input.failedToOpen())
            return {};

        juce::MemoryBlock data;
        input.readIntoMemoryBlock (data, (ssize_t) UserPresetFileReader::maxFileBytes + 1);

        if (input.getStatus().failed() || (juce::int64) data.getSize() > UserPresetFileReader::maxFileBytes)
            return {};

        return juce::String::createStringFromData (data.getData(), (int) data.getSize());
    }

    // Moves past white space, comments and processing instructions (the XML
    // declaration among them), as JUCE's reader does before it looks for a
    // DOCTYPE. False when one of them is not closed: the reader then fails.
    bool skipProlog (TextPointer& p)
    {
        for (;;)
        {
            p.incrementToEndOfWhitespace();

            if (*p != '<')
                return true;

            const bool comment = p[1] == '!' && p[2] == '-' && p[3] == '-';
            const bool instruction = p[1] == '?';

            if (! comment && ! instruction)
                return true;

            p += comment ? 4 : 2;
            const auto close = p.indexOf (juce::CharPointer_ASCII (comment ? "-->" : "?>"));

            if (close < 0)
                return false;

            p += close + (comment ? 3 : 2);
        }
    }

    // At "<!DOCTYPE": moves past it, to where its '<' and '>' balance, as the
    // reader finds its end. False when it is not closed: the reader then fails.
    bool skipDoctype (TextPointer& p)
    {
        p += 9;

        for (int depth = 1; depth > 0;)
        {
            const auto c = p.getAndAdvance();

            if (c == 0)
                return false;

            depth += c == '<' ? 1 : (c == '>' ? -1 : 0);
        }

        return true;
    }

    bool isDoctype (TextPointer p)
    {
        return juce::CharacterFunctions::compareUpTo (p, juce::CharPointer_ASCII ("<!DOCTYPE"), 9) == 0;
    }

    // The document with its DOCTYPE, if any, emptied to "<!DOCTYPE>".
    juce::String withoutDeclarations (const juce::String& text)
    {
        auto start = text.getCharPointer();

        if (! skipProlog (start) || ! isDoctype (start))
            return text;

        auto end = start;

        if (! skipDoctype (end))
            return text;

        return juce::String (text.getCharPointer(), start) + "<!DOCTYPE>" + juce::String (end);
    }

    // A processing instruction after the prolog: inside an element, one
    // followed by text sends the reader round the same characters for good.
    bool hasInstructionAfterProlog (const juce::String& document)
    {
        auto p = document.getCharPointer();

        if (! skipProlog (p) || (isDoctype (p) && (! skipDoctype (p) || ! skipProlog (p))))
            return false; // not closed: the reader stops there

        return p.indexOf (juce::CharPointer_ASCII ("<?")) >= 0;
    }

    int countOf (const juce::String& text, juce::juce_wchar character)
    {
        int count = 0;

        for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
            count += *p == character ? 1 : 0;

        return count;
    }

    // "&#x" and at most eight hexadecimal digits, then the end of the text.
    bool endsInUnfinishedHexReference (const juce::String& text)
    {
        const auto ampersand = text.lastIndexOfChar ('&');

        if (ampersand < 0)
            return false;

        const auto tail = text.substring (ampersand + 1);
        return (tail.startsWith ("#x") || tail.startsWith ("#X")) && tail.length() <= 2 + 8
               && tail.substring (2).containsOnly ("0123456789abcdefABCDEF");
    }

    bool isSafeForReader (const juce::String& text)
    {
        return countOf (text, '<') <= UserPresetFileReader::maxTagCount
               && ! text.contains ("&<")
               && ! endsInUnfinishedHexReference (text)
               && ! hasInstructionAfterProlog (text);
    }
} // namespace

std::unique_ptr<juce::XmlElement> UserPresetFileReader::read (const juce::File& file)
{
    const auto text = loadText (file);

    if (! text.has_value())
        return {};

    // Parsed from its text alone: a DOCTYPE must not load other files
    // (external DTDs and entities) into what the preset shows.
    const auto document = withoutDeclarations (*text);
    return isSafeForReader (document) ? juce::parseXML (document) : nullptr;
}

std::unique_ptr<juce::XmlElement> UserPresetFileReader::readPreset (const juce::File& file)
{
    auto xml = read (file);
    return xml != nullptr && xml->getTagName().equalsIgnoreCase (presetTag) ? std::move (xml) : nullptr;
}

} // namespace ovrex

#include "core/GuardedXmlReader.h"

#include <algorithm>

namespace ovrex
{

namespace
{
    using TextPointer = juce::String::CharPointerType;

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

    constexpr const char* emptyDoctype = "<!DOCTYPE>";

    // The document with its DOCTYPE, if any, emptied to "<!DOCTYPE>".
    juce::String withoutDeclarations (const juce::String& text)
    {
        auto start = text.getCharPointer();

        if (! skipProlog (start) || ! isDoctype (start))
            return text;

        auto end = start;

        if (! skipDoctype (end))
            return text;

        return juce::String (text.getCharPointer(), start) + emptyDoctype + juce::String (end);
    }

    // A DOCTYPE that the reader reads and that holds more than its keyword.
    bool hasDeclarations (const juce::String& text)
    {
        auto p = text.getCharPointer();
        return skipProlog (p) && isDoctype (p)
               && juce::CharacterFunctions::compareUpTo (p, juce::CharPointer_ASCII (emptyDoctype), 10) != 0;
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
} // namespace

bool GuardedXmlReader::isSafeForReader (const juce::String& text, Limits limits)
{
    const auto referenceWork = (juce::int64) countOf (text, '&') * (juce::int64) text.getNumBytesAsUTF8();

    return countOf (text, '<') <= limits.maxTags
           && referenceWork <= limits.maxReferenceWork
           && ! hasDeclarations (text)
           && ! text.contains ("&<")
           && ! endsInUnfinishedHexReference (text)
           && ! hasInstructionAfterProlog (text);
}

std::unique_ptr<juce::XmlElement> GuardedXmlReader::parse (const juce::String& text, Limits limits)
{
    if (! isSafeForReader (text, limits))
        return {};

    auto xml = juce::parseXML (text);
    const bool withinLimits = xml != nullptr && depthOf (*xml) <= limits.maxDepth
                              && mostAttributesOf (*xml) <= limits.maxAttributes;
    return withinLimits ? std::move (xml) : nullptr;
}

std::unique_ptr<juce::XmlElement> GuardedXmlReader::parseWithoutDeclarations (const juce::String& text, Limits limits)
{
    // Parsed from its text alone: a DOCTYPE must not load other files
    // (external DTDs and entities) into what the document holds.
    return parse (withoutDeclarations (text), limits);
}

int GuardedXmlReader::depthOf (const juce::XmlElement& element)
{
    // Bounded by the tags the reader was allowed to read.
    int deepest = 0;

    for (auto* child : element.getChildIterator())
        if (! child->isTextElement())
            deepest = std::max (deepest, depthOf (*child));

    return deepest + 1;
}

int GuardedXmlReader::mostAttributesOf (const juce::XmlElement& element)
{
    // Counting walks each element's list once.
    int most = element.getNumAttributes();

    for (auto* child : element.getChildIterator())
        most = std::max (most, mostAttributesOf (*child));

    return most;
}

} // namespace ovrex

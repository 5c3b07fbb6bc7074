#pragma once

#include <juce_core/juce_core.h>

#include <limits>
#include <memory>

namespace ovrex
{

// Parses XML text that may hold anything a user, another program or a hostile
// file put there: user preset files, saved states and the standalone app's
// settings file. JUCE's reader cannot take every text safely, so text it would
// choke on gives nothing instead of hanging, crashing or reading past its end:
// - more than maxTags '<' characters: the reader recurses once per nested
//   element, and every level starts at a '<' of its own, so this caps the
//   depth the reader itself reaches;
// - a bare '&' directly before '<': the reader parses what follows, up to
//   the next ';', as elements, and reads past the end of that piece;
// - a hexadecimal character reference at the very end, which it reads past;
// - a processing instruction after the prolog: inside an element and followed
//   by text, it sends the reader round in circles for good;
// - a DOCTYPE with declarations: the reader would expand their entities
//   without limit (itself included), look up every reference among all of
//   them and load external ones from files; none of our documents declares
//   any. (A reference to an entity that is not declared reads as its name.)
// A parsed document nested deeper than maxDepth gives nothing too: what reads
// the tree afterwards (value trees, the writer of the next save) recurses as
// well, and none of our documents is more than a few levels deep. So does one
// with an element of more than maxAttributes attributes: JUCE keeps them in a
// list that is walked from its start for each one looked up by index, so the
// cleaning that follows a parse would take seconds for tens of thousands.
// And text whose character references ('&') times its length pass
// maxReferenceWork is refused before it is read: the reader adds each
// reference to the value read so far by copying that value, so a megabyte of
// them in one value takes a second (a minute and a half under
// AddressSanitizer).
struct GuardedXmlReader
{
    struct Limits
    {
        int maxTags = 0;
        int maxDepth = 0;
        int maxAttributes = std::numeric_limits<int>::max();
        juce::int64 maxReferenceWork = std::numeric_limits<juce::int64>::max();
    };

    // The document element of the text, or nullptr when the text is refused
    // (see above) or not XML.
    static std::unique_ptr<juce::XmlElement> parse (const juce::String& text, Limits limits);

    // The same for the text with its DOCTYPE, if any, emptied of its
    // declarations first, so that a document declaring entities still reads.
    static std::unique_ptr<juce::XmlElement> parseWithoutDeclarations (const juce::String& text, Limits limits);

    // Whether JUCE's reader can be handed the text as it is, for text that
    // JUCE reads itself (a settings file): parse refuses any other.
    static bool isSafeForReader (const juce::String& text, Limits limits);

    // Levels of elements in the tree, the element itself the first.
    static int depthOf (const juce::XmlElement& element);

    // The most attributes any element of the tree has.
    static int mostAttributesOf (const juce::XmlElement& element);
};

} // namespace ovrex

#include "core/SettingsFileCheck.h"

#include "core/OvrexAudioProcessor.h"
#include "core/RegularFileReader.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ovrex
{

namespace
{
    // The names JUCE's properties file and standalone host write.
    constexpr const char* documentTag = "PROPERTIES";
    constexpr const char* valueTag = "VALUE";
    constexpr const char* stateKey = "filterState";

    // The characters of JUCE's base-64 encoding of a memory block, in order.
    constexpr const char* base64Alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";

    // A value as the properties file reads it from its element: the first
    // child as one line of XML, else the "val" attribute.
    juce::String valueOf (const juce::XmlElement& element)
    {
        if (const auto* child = element.getFirstChildElement())
            return child->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());

        return element.getStringAttribute ("val");
    }

    // The host parses every value as XML when it saves, to store one that is
    // XML as elements (which the next start reads), and the device setup when
    // it starts; text that does not begin with '<' is never read further.
    bool isSafeValue (const juce::String& value)
    {
        if (! value.trimStart().startsWithChar ('<'))
            return true;

        if (! GuardedXmlReader::isSafeForReader (value, SettingsFileCheck::settingsXmlLimits))
            return false;

        const auto xml = juce::parseXML (value);
        return xml == nullptr || GuardedXmlReader::depthOf (*xml) <= SettingsFileCheck::settingsXmlLimits.maxDepth;
    }

    bool permits (const juce::File& file, int access)
    {
        // As the program's effective user, as the opening of a file checks.
        return ::faccessat (AT_FDCWD, file.getFullPathName().toRawUTF8(), access, AT_EACCESS) == 0;
    }

    // The host writes a new file beside the old one and renames it over.
    bool hostCanWrite (const juce::File& settingsFile)
    {
        return permits (settingsFile, W_OK) && permits (settingsFile.getParentDirectory(), W_OK | X_OK);
    }

    bool existsAsAnything (const juce::File& file)
    {
        struct stat info {};
        return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0 || errno != ENOENT;
    }

    // Whether the host can read a whole settings text safely, apart from its
    // plug-in state, and whether that state decodes.
    enum class Verdict
    {
        sound,
        stateRefused,
        damaged
    };

    Verdict verdictOn (const juce::String& text)
    {
        // The host reads the text as it is, as parse does.
        const auto document = GuardedXmlReader::parse (text, SettingsFileCheck::settingsXmlLimits);

        if (document == nullptr || document->getTagName() != documentTag)
            return Verdict::damaged;

        bool stateDecodes = true;

        for (const auto* element : document->getChildWithTagNameIterator (valueTag))
        {
            const auto value = valueOf (*element);

            if (! isSafeValue (value))
                return Verdict::damaged;

            if (element->getStringAttribute ("name") == stateKey)
                stateDecodes = stateDecodes && SettingsFileCheck::decodesAsState (value);
        }

        return stateDecodes ? Verdict::sound : Verdict::stateRefused;
    }

    // Renames without replacing anything already at the new name.
    bool renameToFreeName (const juce::File& from, const juce::File& to)
    {
        const auto* source = from.getFullPathName().toRawUTF8();
        const auto* target = to.getFullPathName().toRawUTF8();

        if (::renameat2 (AT_FDCWD, source, AT_FDCWD, target, RENAME_NOREPLACE) == 0)
            return true;

        // A file system that cannot rename that way: the name was free a moment ago.
        return (errno == EINVAL || errno == ENOSYS) && ! existsAsAnything (to) && std::rename (source, target) == 0;
    }

    // Writes the bytes into a new file, never over anything already there.
    bool copyToFreeName (const juce::MemoryBlock& bytes, const juce::File& to)
    {
        const auto* target = to.getFullPathName().toRawUTF8();
        const int fd = ::open (target, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);

        if (fd < 0)
            return false;

        const auto* data = static_cast<const char*> (bytes.getData());
        size_t written = 0;

        while (written < bytes.getSize())
        {
            const auto count = ::write (fd, data + written, bytes.getSize() - written);

            if (count < 0 && errno == EINTR)
                continue;

            if (count <= 0)
                break;

            written += (size_t) count;
        }

        const bool complete = ::close (fd) == 0 && written == bytes.getSize();

        if (! complete)
            ::unlink (target);

        return complete;
    }

    // The first free name of "<name>.damaged", "<name>.damaged-2", ... that
    // place takes (it fails on a name already taken); an invalid file when it
    // takes none.
    template <typename Place>
    juce::File placeAside (const juce::File& file, Place place)
    {
        for (int attempt = 1; attempt <= 100; ++attempt)
        {
            const auto suffix = ".damaged" + (attempt > 1 ? "-" + juce::String (attempt) : juce::String());
            const auto target = file.getSiblingFile (file.getFileName() + suffix);

            if (place (target))
                return target;

            if (! existsAsAnything (target))
                return {};
        }

        return {};
    }

    // The file (or the link, pipe or folder at its path) moved aside.
    juce::File moveAside (const juce::File& file)
    {
        return placeAside (file, [&file] (const juce::File& target) { return renameToFreeName (file, target); });
    }

    // A copy of the file's bytes beside it.
    juce::File copyAside (const juce::File& file, const juce::MemoryBlock& bytes)
    {
        return placeAside (file, [&bytes] (const juce::File& target) { return copyToFreeName (bytes, target); });
    }

    SettingsFileCheck::Result movedAside (const juce::File& file)
    {
        const auto target = moveAside (file);

        if (target == juce::File())
            return { SettingsFileCheck::Outcome::unusable, {} };

        return { SettingsFileCheck::Outcome::movedAside, target };
    }
} // namespace

SettingsFileCheck::Result SettingsFileCheck::run (const juce::File& settingsFile)
{
    const auto contents = RegularFileReader::read (settingsFile, maxFileBytes);

    switch (contents.outcome)
    {
        case RegularFileReader::Outcome::missing:    return {};
        case RegularFileReader::Outcome::unreadable: return { Outcome::unusable, {} };
        case RegularFileReader::Outcome::notRegular:
        case RegularFileReader::Outcome::tooLarge:   return movedAside (settingsFile);
        case RegularFileReader::Outcome::read:       break;
    }

    const auto verdict = verdictOn (RegularFileReader::textOf (contents.bytes));

    if (verdict == Verdict::damaged)
        return movedAside (settingsFile);

    const bool canWrite = hostCanWrite (settingsFile);

    if (verdict == Verdict::sound)
        return { canWrite ? Outcome::usable : Outcome::readOnly, {} };

    // The state the file held is kept in a copy before the host replaces the
    // file; without one, the file is never written.
    const auto copy = canWrite ? copyAside (settingsFile, contents.bytes) : juce::File();
    return { copy != juce::File() ? Outcome::stateLeftOut : Outcome::readOnly, copy, true };
}

SettingsFileCheck::OpenedSettings SettingsFileCheck::open (const juce::File& settingsFile,
                                                          juce::PropertiesFile::Options options)
{
    const auto check = run (settingsFile);
    options.doNotSave = ! check.maySave();

    // Settings that may not be read come from no file at all.
    auto settings = std::make_unique<juce::PropertiesFile> (check.mayRead() ? settingsFile : juce::File(), options);

    if (check.withoutState)
        settings->removeValue (stateKey);

    return { check, std::move (settings) };
}

bool SettingsFileCheck::isSound (const juce::String& text)
{
    return verdictOn (text) == Verdict::sound;
}

bool SettingsFileCheck::decodesAsState (const juce::String& text)
{
    if (text.isEmpty())
        return true;

    const auto dot = text.indexOfChar ('.');
    const auto count = text.substring (0, dot);

    if (dot <= 0 || dot > 9 || ! count.containsOnly ("0123456789"))
        return false;

    const auto bytes = count.getLargeIntValue();
    const auto characters = text.substring (dot + 1);

    return bytes <= OvrexAudioProcessor::maxStateBytes
           && characters.length() == (int) ((bytes * 8 + 5) / 6)
           && characters.containsOnly (base64Alphabet);
}

juce::String SettingsFileCheck::Result::title() const
{
    return outcome == Outcome::movedAside || outcome == Outcome::stateLeftOut ? "Settings file damaged"
                                                                              : "Settings cannot be saved";
}

juce::String SettingsFileCheck::Result::message (const juce::File& settingsFile) const
{
    const juce::String stateRefused = withoutState ? "Ovrex could not use the plug-in state in its settings file "
                                                     "and started with the default state. "
                                                   : "";

    switch (outcome)
    {
        case Outcome::movedAside:
            return "Ovrex could not use its settings file and started with default settings. "
                   "The old file was kept as:\n" + movedTo.getFullPathName();
        case Outcome::stateLeftOut:
            return stateRefused + "Its other settings, such as the audio device and the window's place, were kept. "
                                  "The file as it was is kept as:\n" + movedTo.getFullPathName();
        case Outcome::readOnly:
            return stateRefused + "Ovrex cannot write its settings file, so changes made now will not be saved. "
                   "The file is left as it is:\n" + settingsFile.getFullPathName();
        case Outcome::unusable:
            return "Ovrex cannot read or replace its settings file, so it started with default settings "
                   "and changes made now will not be saved. The file is left as it is:\n"
                   + settingsFile.getFullPathName();
        case Outcome::usable:
            break;
    }

    return {};
}

} // namespace ovrex

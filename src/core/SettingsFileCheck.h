#pragma once

#include "core/GuardedXmlReader.h"
#include "core/OvrexAudioProcessor.h"

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <memory>

namespace ovrex
{

// Looks at the standalone app's settings file before JUCE's standalone host
// reads it. The host trusts the file: a pipe at its path hangs the start, a
// deeply nested document overflows the stack (and each save writes it again,
// larger), and a plug-in state whose size prefix is negative aborts the app;
// a file the host cannot read is replaced with defaults at exit. So:
// - a file that is not a regular file (a pipe, a device, a folder, or a link
//   to one), is larger than maxFileBytes, is not a properties document that
//   JUCE's reader can take safely (GuardedXmlReader, within settingsXmlLimits),
//   or holds a value that the host would parse as XML and that is not safe
//   for the reader, is moved aside under a new name beside it (never deleted,
//   never over another file), and the app starts with defaults;
// - a sound file whose plug-in state does not decode (or is larger than the
//   processor reads) is read without its state: the device setup, the window's
//   place and the rest are kept, the app starts with the default state, and
//   the file as it was is first copied aside under such a name;
// - a file that cannot be read is neither read nor written, and one that
//   cannot be written (or whose folder cannot take the host's replacement, or
//   whose refused state could not be copied aside) is read but not written:
//   the host writes its settings by replacing the file.
// Message thread, before the settings are opened.
class SettingsFileCheck
{
public:
    // The largest state the processor writes, as the host stores it: its byte
    // count (at most nine digits), a dot, and a base-64 character for every
    // six bits.
    static constexpr juce::int64 maxEncodedStateBytes = 9 + 1 + ((juce::int64) OvrexAudioProcessor::maxStateBytes * 8 + 5) / 6;

    // Room for that beside the rest of a settings file, which is about 10 KB.
    static constexpr juce::int64 maxFileBytes = maxEncodedStateBytes + 1024 * 1024;
    // A settings file holds character references only in names and paths;
    // the one of the largest size may hold about 100.
    static constexpr GuardedXmlReader::Limits settingsXmlLimits { 1024, 32, std::numeric_limits<int>::max(),
                                                                 256 * (juce::int64) OvrexAudioProcessor::maxStateBytes };

    enum class Outcome
    {
        usable,       // absent or sound: read and saved as usual
        movedAside,   // damaged, now at movedTo: start with defaults
        stateLeftOut, // sound but for its state: read and saved without it, the file as it was copied to movedTo
        readOnly,     // read, never written
        unusable      // neither read nor written
    };

    struct Result
    {
        Outcome outcome = Outcome::usable;
        juce::File movedTo;
        bool withoutState = false; // the file's plug-in state is not read

        bool mayRead() const noexcept { return outcome != Outcome::unusable; }
        bool maySave() const noexcept
        {
            return outcome == Outcome::usable || outcome == Outcome::movedAside || outcome == Outcome::stateLeftOut;
        }

        // What the user is told, once, when the outcome is not usable.
        juce::String title() const;
        juce::String message (const juce::File& settingsFile) const;
    };

    static Result run (const juce::File& settingsFile);

    struct OpenedSettings
    {
        Result check;
        std::unique_ptr<juce::PropertiesFile> settings;
    };

    // Runs the check, then opens the settings as its outcome allows: read
    // from the file unless it may not be read (then empty), without a state
    // that was refused, and saved back to it only when it may be written.
    static OpenedSettings open (const juce::File& settingsFile, juce::PropertiesFile::Options options);

    // Whether the text is a settings file that JUCE's host reads safely,
    // its plug-in state included.
    static bool isSound (const juce::String& text);

    // Whether a stored plug-in state decodes as JUCE's host decodes it: its
    // byte count (at most OvrexAudioProcessor::maxStateBytes), a dot, then
    // exactly the characters of JUCE's base-64 alphabet that the count needs.
    // Empty text holds no state and is fine.
    static bool decodesAsState (const juce::String& text);
};

} // namespace ovrex

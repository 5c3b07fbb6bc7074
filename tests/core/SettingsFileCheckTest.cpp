/*
 * Exercises SettingsFileCheck on real files in a scratch folder: which settings texts are
 * accepted, which lead to the file being moved or copied aside, and what a session's save then
 * leaves on disk. The fixture first lets JUCE's PropertiesFile write one good file, keeps its text
 * in memory and deletes it. The tests then edit that text, put it at the settings path and call
 * run() for the verdict alone, or open() for the verdict together with the settings. They judge
 * the result by the folder's names, the raw bytes and the file modes as well as by the returned
 * outcome. The last test feeds encoded states straight to the decoder's check and needs no files.
 */
#include "core/SettingsFileCheck.h"

#include "core/OvrexAudioProcessor.h"
#include "presets/PresetTestHelpers.h"
#include "support/OtherUser.h"
#include "support/StateBlobs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <dirent.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace ovrex::test
{
namespace
{
    using Outcome = SettingsFileCheck::Outcome;

    juce::String repeated (juce::StringRef text, int times) { return juce::String::repeatedString (text, times); }

    // The names in a folder, whatever kind of thing each is.
    juce::StringArray namesIn (const juce::File& folder)
    {
        // A folder that cannot be opened gives an empty list, the same as an empty folder.
        juce::StringArray names;
        if (auto* dir = ::opendir (folder.getFullPathName().toRawUTF8()))
        {
            while (const auto* entry = ::readdir (dir))
                if (std::strcmp (entry->d_name, ".") != 0 && std::strcmp (entry->d_name, "..") != 0)
                    names.add (entry->d_name);
            ::closedir (dir);
        }
        // readdir promises no order, while comparing two StringArrays depends on it.
        names.sort (false);
        return names;
    }

    // The kind and permissions of what lies at the path itself (a link is a link).
    mode_t modeOf (const juce::File& file)
    {
        // lstat reports on a link itself, where stat would follow it. Zero stands for "nothing
        // there" and matches none of the S_IF kinds.
        struct stat info {};
        return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0 ? info.st_mode : 0;
    }

    juce::String linkTargetOf (const juce::File& file)
    {
        // readlink does not terminate what it writes, so the string is built from the returned
        // length. Anything that is not a link makes it fail, and the result is an empty string.
        char target[4096] {};
        const auto length = ::readlink (file.getFullPathName().toRawUTF8(), target, sizeof (target) - 1);
        return length > 0 ? juce::String::fromUTF8 (target, (int) length) : juce::String();
    }

    juce::MemoryBlock bytesOf (const juce::File& file)
    {
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        return bytes;
    }

    // Members are built in the order they are declared and destroyed in reverse, so the order here
    // matters: JUCE comes up first and goes down last, and scratch has to exist before the paths
    // derived from it.
    class SettingsFileCheckTest : public ::testing::Test
    {
    protected:
        juce::ScopedJuceInitialiser_GUI juce;
        ScratchFolder scratch;
        juce::File folder = scratch.folder.getChildFile ("config");
        juce::File settings = folder.getChildFile ("Ovrex.settings");
        // The first name tried for whatever is set aside; when it is taken, a number is added, as
        // in Ovrex.settings.damaged-2.
        juce::File damaged = folder.getChildFile ("Ovrex.settings.damaged");
        juce::MemoryBlock state;
        juce::String sound; // a settings file as the app's host writes it

        SettingsFileCheckTest()
        {
            folder.createDirectory();

            OvrexAudioProcessor processor;
            // Parameters take a normalised value from 0 to 1 here, not the parameter's own units.
            processor.parameterState.getParameter ("mix")->setValueNotifyingHost (0.25f);
            state = stateOf (processor);

            const auto device = juce::parseXML ("<DEVICESETUP deviceType=\"JACK\" audioOutputDeviceName=\"system\" "
                                                "audioInputDeviceName=\"system\" audioDeviceRate=\"48000.0\"/>");
            {
                // The inner scope destroys the PropertiesFile before its file is read and deleted,
                // so nothing it does on destruction can bring the file back.
                juce::PropertiesFile written (settings, {});
                // An XML value is saved as an element inside its VALUE, not as escaped text, which
                // is why a later test can look for deviceType="JACK" in the saved file as it
                // stands.
                written.setValue ("audioSetup", device.get());
                written.setValue ("shouldMuteInput", true);
                written.setValue ("filterState", state.toBase64Encoding());
                // The angle brackets and the ampersand must be escaped in the file and come back
                // unchanged, so an ordinary path with such characters is shown to pass the check.
                written.setValue ("lastStateFile", "/home/me/Ovrex <sets> & takes/a.state");
                written.setValue ("windowX", 10);
                written.setValue ("windowY", 20);
                EXPECT_TRUE (written.save());
            }
            sound = settings.loadFileAsString();
            // Tests start with an empty config folder and only the text in memory; the
            // missing-file test depends on this.
            settings.deleteFile();
        }

        // Swaps the encoded state for another text. This works on the raw file because JUCE's
        // encoding uses only letters, digits, dots and plus signs, which XML leaves unescaped. The
        // new value goes in as given, so it must need no escaping either.
        juce::String withFilterState (const juce::String& value) const
        {
            return sound.replace (state.toBase64Encoding(), value);
        }

        // Adds an element as the last child of the root. The text is inserted as it is, so the
        // caller does the escaping, and may pass markup that is deliberately deep or large.
        juce::String withValue (const juce::String& valueElement) const
        {
            return sound.replace ("</PROPERTIES>", valueElement + "</PROPERTIES>");
        }

        // Writes the file, runs the check and opens the settings as the app
        // does, then sets a value and saves, as a session would.
        SettingsFileCheck::Result openAndSave()
        {
            // Works on whatever the caller has left at the settings path, including nothing. The
            // returned verdict describes what was found there before the save.
            auto opened = SettingsFileCheck::open (settings, {});
            opened.settings->setValue ("windowX", 99);
            opened.settings->save();
            return opened.check;
        }
    };

    TEST_F (SettingsFileCheckTest, SoundFileIsReadAndSavedWhereItIs)
    {
        ASSERT_TRUE (settings.replaceWithText (sound));
        // The other tests alter this same text, so their refusals mean something only if the
        // unaltered text is sound.
        ASSERT_TRUE (SettingsFileCheck::isSound (sound));

        const auto check = SettingsFileCheck::run (settings);
        EXPECT_EQ (check.outcome, Outcome::usable);
        // The check by itself must change neither the file nor the folder; only the save further
        // down may write.
        EXPECT_EQ (settings.loadFileAsString(), sound);
        EXPECT_EQ (namesIn (folder), juce::StringArray ("Ovrex.settings"));

        auto opened = SettingsFileCheck::open (settings, {});
        EXPECT_EQ (opened.settings->getValue ("filterState"), state.toBase64Encoding());
        EXPECT_EQ (opened.settings->getValue ("lastStateFile"), "/home/me/Ovrex <sets> & takes/a.state");
        opened.settings->setValue ("windowX", 99);
        EXPECT_TRUE (opened.settings->save());
        EXPECT_TRUE (settings.loadFileAsString().contains ("name=\"windowX\" val=\"99\""));
    }

    // No file is an ordinary first start: the verdict is usable and the check creates nothing.
    TEST_F (SettingsFileCheckTest, MissingFileIsLeftToTheHost)
    {
        EXPECT_EQ (SettingsFileCheck::run (settings).outcome, Outcome::usable);
        EXPECT_TRUE (namesIn (folder).isEmpty());
    }

    // Text the host would crash, hang or swell on: moved aside whole, the
    // app starts with defaults and saves anew.
    TEST_F (SettingsFileCheckTest, DamagedFilesAreMovedAsideWhole)
    {
        // The first case has both a bad state and deep nesting: the nesting decides, so the whole
        // file is moved instead of only its state being dropped. Nesting is tried as real elements
        // and as escaped text inside a value. In the entity case a is 3 characters, b is ten of
        // those, or 30, and c is ten of b, or 300; windowX, whose value is 10, is made to refer to
        // c.
        const struct
        {
            const char* what;
            juce::String text;
        } files[] = {
            { "a state of negative size beside 40 nested elements",
              withFilterState ("-5.").replace ("</PROPERTIES>", "<VALUE name=\"deep\">" + repeated ("<a>", 40)
                                                                  + repeated ("</a>", 40) + "</VALUE></PROPERTIES>") },
            { "30,000 nested elements",
              withValue ("<VALUE name=\"deep\">" + repeated ("<a>", 30000) + repeated ("</a>", 30000) + "</VALUE>") },
            { "2,000 nested elements",
              withValue ("<VALUE name=\"deep\">" + repeated ("<a>", 2000) + repeated ("</a>", 2000) + "</VALUE>") },
            { "40 nested elements",
              withValue ("<VALUE name=\"deep\">" + repeated ("<a>", 40) + repeated ("</a>", 40) + "</VALUE>") },
            { "5,000 nested elements as the text of a value",
              withValue ("<VALUE name=\"deep\" val=\"" + repeated ("&lt;a&gt;", 5000) + "\"/>") },
            { "40 nested elements as the text of a value",
              withValue ("<VALUE name=\"deep\" val=\"" + repeated ("&lt;a&gt;", 40) + repeated ("&lt;/a&gt;", 40) + "\"/>") },
            { "entities, each the one before ten times over",
              sound.replaceFirstOccurrenceOf ("?>", "?><!DOCTYPE PROPERTIES [<!ENTITY a \"lol\">"
                                                    "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
                                                    "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]>")
                  .replace ("val=\"10\"", "val=\"&c;\"") },
            { "an external DTD",
              sound.replaceFirstOccurrenceOf ("?>", "?><!DOCTYPE PROPERTIES SYSTEM \"/dev/zero\">")
                  .replace ("val=\"10\"", "val=\"&e;\"") },
            { "a value of 200,000 character references",
              withValue ("<VALUE name=\"lastStateFile\" val=\"" + repeated ("&amp;", 200 * 1000) + "\"/>") },
            { "larger than the largest state and 1 MB besides",
              withValue ("<VALUE name=\"lastStateFile\" val=\"/" + repeated ("x", (int) SettingsFileCheck::maxFileBytes) + "\"/>") },
            { "another document", "<OTHER/>" },
            { "not XML", "PROP" + repeated ("\x01", 40) },
        };

        for (const auto& file : files)
        {
            ASSERT_TRUE (settings.replaceWithText (file.text)) << file.what;
            // Read back from disk, so the later comparison is with what was really stored,
            // whatever the writing did to the text.
            const auto bytes = bytesOf (settings);

            const auto check = openAndSave();
            EXPECT_EQ (check.outcome, Outcome::movedAside) << file.what;
            EXPECT_EQ (check.movedTo, damaged) << file.what;
            EXPECT_EQ (bytesOf (damaged), bytes) << file.what;
            EXPECT_TRUE (check.message (settings).contains (damaged.getFullPathName())) << file.what;

            // The session's settings went into a new file of their own.
            EXPECT_TRUE (SettingsFileCheck::isSound (settings.loadFileAsString())) << file.what;
            // The session began with defaults, so nothing of the old file, its state included, may
            // reach the new one.
            EXPECT_FALSE (settings.loadFileAsString().contains ("filterState")) << file.what;

            // Both names must be free again, or the next case's file would be set aside under a
            // numbered name and the check of movedTo would fail.
            EXPECT_TRUE (settings.deleteFile() && damaged.deleteFile()) << file.what;
        }
    }

    // A sound file whose state alone is refused (one the host would abort
    // on, or larger than the processor reads) keeps the device setup, the
    // window's place and the rest; the state is left out, and the file as it
    // was is copied aside first, since the session's save replaces it.
    TEST_F (SettingsFileCheckTest, AFileWhoseStateAloneIsRefusedKeepsEverythingElse)
    {
        const auto encoded = state.toBase64Encoding();
        // An encoded state is its size in bytes, a dot, then the characters. Keeping the dot lets
        // the cases below put another size in front, as in "-5" followed by the dot and the
        // untouched characters.
        const auto characters = encoded.fromFirstOccurrenceOf (".", true, false); // the dot too
        // One byte over the limit and filled with zeros: its encoding is well formed, so size is
        // the only ground for refusing it.
        juce::MemoryBlock tooLarge ((size_t) OvrexAudioProcessor::maxStateBytes + 1, true);

        const struct
        {
            const char* what;
            juce::String text;
        } files[] = {
            { "a state of negative size", withFilterState ("-5.") },
            { "a state of negative size with characters", withFilterState ("-5" + characters) },
            { "a state of absurd size", withFilterState ("2000000000" + characters) },
            { "a state with characters outside base 64", withFilterState (encoded.replaceSection (20, 1, "!")) },
            { "a state cut short", withFilterState (encoded.dropLastCharacters (10)) },
            { "a state without its size", withFilterState (encoded.fromFirstOccurrenceOf (".", false, false)) },
            { "a state a byte larger than the processor reads", withFilterState (tooLarge.toBase64Encoding()) },
        };

        for (const auto& file : files)
        {
            ASSERT_TRUE (settings.replaceWithText (file.text)) << file.what;
            const auto bytes = bytesOf (settings);

            auto opened = SettingsFileCheck::open (settings, {});
            const auto& check = opened.check;
            EXPECT_EQ (check.outcome, Outcome::stateLeftOut) << file.what;
            EXPECT_TRUE (check.withoutState) << file.what;
            EXPECT_EQ (check.movedTo, damaged) << file.what;
            EXPECT_EQ (bytesOf (damaged), bytes) << file.what;
            EXPECT_TRUE (check.message (settings).contains (damaged.getFullPathName())) << file.what;
            EXPECT_TRUE (check.message (settings).contains ("other settings")) << file.what;

            auto& read = *opened.settings;
            // These look at the settings in memory before anything is changed, so windowX is still
            // the 10 from the file, not the session's 99.
            EXPECT_FALSE (read.containsKey ("filterState")) << file.what;
            EXPECT_EQ (read.getIntValue ("windowX"), 10) << file.what;
            EXPECT_EQ (read.getIntValue ("windowY"), 20) << file.what;
            EXPECT_TRUE (read.getBoolValue ("shouldMuteInput")) << file.what;
            const auto device = read.getXmlValue ("audioSetup");
            // An assertion, because the next line dereferences the element.
            ASSERT_NE (device, nullptr) << file.what;
            EXPECT_EQ (device->getStringAttribute ("deviceType"), "JACK") << file.what;

            // The session's save keeps them, without the state.
            read.setValue ("windowX", 99);
            EXPECT_TRUE (read.save()) << file.what;
            const auto saved = settings.loadFileAsString();
            EXPECT_TRUE (SettingsFileCheck::isSound (saved)) << file.what;
            EXPECT_FALSE (saved.contains ("filterState")) << file.what;
            EXPECT_TRUE (saved.contains ("name=\"windowX\" val=\"99\"")) << file.what;
            EXPECT_TRUE (saved.contains ("deviceType=\"JACK\"")) << file.what;

            EXPECT_TRUE (settings.deleteFile() && damaged.deleteFile()) << file.what;
        }
    }

    // The largest state the processor writes, stored as the host stores it,
    // leaves a settings file that is read whole.
    TEST_F (SettingsFileCheckTest, TheLargestStateIsRead)
    {
        juce::MemoryBlock largest ((size_t) OvrexAudioProcessor::maxStateBytes);
        // The fixed seed gives the same bytes on each run, so a failure can be repeated.
        juce::Random (7).fillBitsRandomly (largest.getData(), largest.getSize());
        const auto encoded = largest.toBase64Encoding();
        ASSERT_TRUE (settings.replaceWithText (withFilterState (encoded)));

        auto opened = SettingsFileCheck::open (settings, {});
        EXPECT_EQ (opened.check.outcome, Outcome::usable);
        EXPECT_EQ (opened.settings->getValue ("filterState"), encoded);
        // A second name here would mean that a state of exactly the permitted size had been copied
        // aside.
        EXPECT_EQ (namesIn (folder), juce::StringArray ("Ovrex.settings"));
    }

    // What is no file at all (a pipe, a device, a folder, a link to one) is
    // moved aside as it is, without being opened or followed.
    TEST_F (SettingsFileCheckTest, WhatIsNoFileIsMovedAsideAsItIs)
    {
        // Lies outside the config folder, so it serves as a link's target without showing up
        // beside the settings file.
        const auto pipe = scratch.folder.getChildFile ("pipe");
        ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);

        const struct
        {
            const char* what;
            // Run inside the loop, not while the table is built, since all four things are made at
            // the same path and it must be free each time.
            std::function<bool()> make;
            mode_t kind;
        } things[] = {
            { "a pipe", [&] { return ::mkfifo (settings.getFullPathName().toRawUTF8(), 0600) == 0; }, S_IFIFO },
            { "a link to /dev/zero", [&] { return juce::File ("/dev/zero").createSymbolicLink (settings, false); },
              S_IFLNK },
            { "a link to a pipe", [&] { return pipe.createSymbolicLink (settings, false); }, S_IFLNK },
            { "a folder", [&] { return settings.createDirectory().wasOk(); }, S_IFDIR },
        };

        for (const auto& thing : things)
        {
            ASSERT_TRUE (thing.make()) << thing.what;
            // Empty for the pipe and the folder. For the links it is compared after the move, to
            // show that the link itself was renamed with its target unchanged.
            const auto target = linkTargetOf (settings);

            // The check's verdict first: settings opened on what it let pass
            // would wait on a pipe, or read /dev/zero, for good.
            const auto check = SettingsFileCheck::run (settings);
            ASSERT_EQ (check.outcome, Outcome::movedAside) << thing.what << " was let through; opening it would never end";
            // The first check has already emptied the path, so this one finds no file, reports
            // usable and lets the save create a regular one.
            EXPECT_EQ (openAndSave().outcome, Outcome::usable) << thing.what;
            EXPECT_EQ (modeOf (damaged) & S_IFMT, thing.kind) << thing.what;
            EXPECT_EQ (linkTargetOf (damaged), target) << thing.what;
            EXPECT_TRUE (SettingsFileCheck::isSound (settings.loadFileAsString())) << thing.what;

            // The C function removes a pipe, a link or an empty folder alike, and takes the link
            // rather than what it points to.
            EXPECT_EQ (::remove (damaged.getFullPathName().toRawUTF8()), 0) << thing.what;
            EXPECT_TRUE (settings.deleteFile()) << thing.what;
        }

        // The pipe behind the link is still in its place, so moving the link aside did not touch
        // its target.
        EXPECT_EQ (modeOf (pipe) & S_IFMT, (mode_t) S_IFIFO);
    }

    // A damaged file moved aside, and a copy of a file whose state is
    // refused, both take the first free name.
    TEST_F (SettingsFileCheckTest, EarlierDamagedFilesAreKept)
    {
        const struct
        {
            juce::String text;
            Outcome outcome;
            // Whether the settings file is still there after the check: moving takes it away,
            // copying leaves it.
            bool keptInPlace;
        } files[] = {
            { withValue ("<VALUE name=\"deep\">" + repeated ("<a>", 40) + repeated ("</a>", 40) + "</VALUE>"),
              Outcome::movedAside, false },
            { withFilterState ("-5."), Outcome::stateLeftOut, true },
        };

        for (const auto& file : files)
        {
            // With the plain name and -2 both taken, the next free name is -3. The contents differ
            // so that an overwritten or swapped file would show.
            ASSERT_TRUE (damaged.replaceWithText ("first"));
            ASSERT_TRUE (folder.getChildFile ("Ovrex.settings.damaged-2").replaceWithText ("second"));
            ASSERT_TRUE (settings.replaceWithText (file.text));

            const auto check = SettingsFileCheck::run (settings);
            EXPECT_EQ (check.outcome, file.outcome);
            EXPECT_EQ (check.movedTo, folder.getChildFile ("Ovrex.settings.damaged-3"));
            EXPECT_EQ (check.movedTo.loadFileAsString(), file.text);
            EXPECT_EQ (damaged.loadFileAsString(), "first");
            EXPECT_EQ (folder.getChildFile ("Ovrex.settings.damaged-2").loadFileAsString(), "second");
            EXPECT_EQ (settings.exists(), file.keptInPlace);

            // Frees the -3 name again; otherwise the second case would end up at -4.
            EXPECT_TRUE (check.movedTo.deleteFile());
            settings.deleteFile();
        }
    }

    // A file the app may not read, or may not write, stays exactly as it is,
    // whatever the session changes: the user is told that settings cannot be
    // saved. Checked as another user, since root may read and write anything.
    TEST_F (SettingsFileCheckTest, FilesThatCannotBeReadOrWrittenAreNeverOverwritten)
    {
        // The last case would count as stateLeftOut if the file were writable. Being read-only
        // takes precedence, so no copy is made, yet the refused state is still kept from the
        // session. The read flag says whether filterState reaches the session.
        const struct
        {
            const char* what;
            juce::String text;
            mode_t permissions;
            Outcome expected;
            bool read;
        } files[] = {
            { "unreadable", sound, 0000, Outcome::unusable, false },
            { "read-only", sound, 0444, Outcome::readOnly, true },
            { "read-only, its state refused", withFilterState ("-5."), 0444, Outcome::readOnly, false },
        };

        ASSERT_TRUE (OtherUser::giveWhenAvailable (folder));

        for (const auto& file : files)
        {
            ASSERT_TRUE (settings.replaceWithText (file.text)) << file.what;
            // Permissions are set after writing, since the file has to be writable for its text to
            // go in.
            ASSERT_EQ (::chmod (settings.getFullPathName().toRawUTF8(), file.permissions), 0) << file.what;

            {
                // Declared before the opened settings, so it is destroyed after them: whatever
                // they do on destruction still happens as the other user. The block ends before
                // the file is inspected.
                const ScopedFileAccessAsOtherUser otherUser;
                auto opened = SettingsFileCheck::open (settings, {});
                EXPECT_EQ (opened.check.outcome, file.expected) << file.what;
                EXPECT_FALSE (opened.check.maySave()) << file.what;
                EXPECT_TRUE (opened.check.message (settings).contains (settings.getFullPathName())) << file.what;
                EXPECT_EQ (opened.settings->getValue ("filterState").isNotEmpty(), file.read) << file.what;

                opened.settings->setValue ("windowX", 99);
                EXPECT_FALSE (opened.settings->save()) << file.what;
            }

            // Neither a copy set aside nor a leftover from the failed save may remain beside the
            // file.
            EXPECT_EQ (namesIn (folder), juce::StringArray ("Ovrex.settings")) << file.what;
            EXPECT_EQ (modeOf (settings) & 07777, file.permissions) << file.what;
            // Makes the file readable for the comparison below and writable for the next case.
            ASSERT_EQ (::chmod (settings.getFullPathName().toRawUTF8(), 0644), 0);
            EXPECT_EQ (settings.loadFileAsString(), file.text) << file.what;
        }
    }

    TEST (SettingsStateDecoding, OnlyWhatJucesHostWroteDecodes)
    {
        // Each character carries 6 bits, so the count is the bits divided by 6, rounded up: 1 byte
        // needs 2 characters, 3 need 4, 4 need 6 and 5 need 7. Only the first dot separates; later
        // ones are characters of the alphabet, as in the last text. An empty text and a size of
        // zero both pass.
        for (const char* text : { "", "0.", "1.A.", "3.ABCD", "4.ABCDEF", "5..+.+.+." })
            EXPECT_TRUE (SettingsFileCheck::decodesAsState (text)) << text;

        // The size must be plain digits, so a sign or a leading space is refused, even for "-0.".
        // The character count must match exactly: 3 bytes take 4 characters, neither 3 nor 5. A
        // padding sign, a missing dot, a missing size and a size without its characters fail as
        // well.
        for (const char* text : { "-5.", "-0.", "+3.ABCD", " 3.ABCD", "3.ABC", "3.ABCDE", "3.AB=D", "3 ABCD", ".ABCD",
                                  "3", "262145." })
            EXPECT_FALSE (SettingsFileCheck::decodesAsState (text)) << text;

        // The largest state the processor reads, and a byte more.
        for (const int bytes : { OvrexAudioProcessor::maxStateBytes, OvrexAudioProcessor::maxStateBytes + 1 })
        {
            // Adding 5 before dividing by 6 rounds up, so both texts have the right number of
            // characters and differ only in which side of the limit their size falls.
            const auto text = juce::String (bytes) + "." + repeated ("A", (bytes * 8 + 5) / 6);
            EXPECT_EQ (SettingsFileCheck::decodesAsState (text), bytes <= OvrexAudioProcessor::maxStateBytes) << bytes;
            // Keeps the limit on encoded length in step with the limit on bytes: if maxStateBytes
            // grew alone, this would fail.
            EXPECT_LE (text.length(), SettingsFileCheck::maxEncodedStateBytes + 1) << bytes;
        }
    }
} // namespace
} // namespace ovrex::test

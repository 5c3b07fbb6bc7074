/*
 * Fills a preset folder with valid, broken and foreign entries and checks what PresetManager lists
 * from it, and that listing and saving leave those entries alone. A genuine preset is first
 * written and cut into pieces, from which the cases are assembled as raw bytes. A test then
 * typically takes a snapshot of the folder, lists or saves, and compares both the list and a new
 * snapshot with what is expected. The snapshots go by lstat and never open pipes or follow links,
 * since the entries that could block the listing would block the check as well.
 */
#include "PresetTestHelpers.h"

#include "support/MemoryBackedFolder.h"
#include "support/OtherUser.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <fstream>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

// Whatever lands in the preset folder (damaged files, foreign files, links,
// pipes), the listing neither crashes nor hangs, lists exactly the readable
// presets and changes no file.

namespace ovrex::test
{
namespace
{
    std::string bytesOf (const juce::String& text) { return text.toStdString(); }

    // As a string: comparing empty memory blocks passes null to memcmp.
    std::string contentsOf (const juce::File& file)
    {
        juce::MemoryBlock bytes;
        // The result is not checked: a file that cannot be read counts as empty, and its type,
        // size and time still take part in the comparison.
        file.loadFileAsData (bytes);
        return bytes.isEmpty() ? std::string() : std::string ((const char*) bytes.getData(), bytes.getSize());
    }

    // One folder entry as lstat sees it, so that links, pipes and devices are
    // recorded without being opened.
    struct Entry
    {
        mode_t type {};
        juce::int64 size {};
        // Catches a file that was rewritten with the very same bytes, which size and content would
        // miss.
        juce::int64 modifiedNs {};
        std::string contentOrTarget; // file bytes, or where a link points

        bool operator== (const Entry& other) const
        {
            return type == other.type && size == other.size && modifiedNs == other.modifiedNs
                   && contentOrTarget == other.contentOrTarget;
        }
    };

    using Snapshot = std::map<juce::String, Entry>;

    // Returns nothing and fills a parameter instead, because ASSERT_EQ may only be used in
    // functions returning void.
    void addToSnapshot (Snapshot& snapshot, const juce::File& root, const juce::File& folder)
    {
        for (const auto& file : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
        {
            struct stat info {};
            ASSERT_EQ (::lstat (file.getFullPathName().toRawUTF8(), &info), 0) << file.getFullPathName();

            Entry entry;
            // Only the file type is kept, without the permission bits, so a chmod alone does not
            // make two snapshots differ.
            entry.type = info.st_mode & S_IFMT;
            entry.size = (juce::int64) info.st_size;
            // The cast comes first so that the product is formed in 64 bits: 2 seconds and 5
            // nanoseconds become 2000000005.
            entry.modifiedNs = (juce::int64) info.st_mtim.tv_sec * 1000000000 + info.st_mtim.tv_nsec;

            if (S_ISLNK (info.st_mode))
                entry.contentOrTarget = file.getNativeLinkedTarget().toStdString();
            else if (S_ISREG (info.st_mode))
                entry.contentOrTarget = contentsOf (file);

            // Keyed by the path below the root, so a test can take out a single entry by its file
            // name, such as "mutant.xml".
            snapshot[file.getRelativePathFrom (root)] = entry;

            // lstat reports a link to a folder as a link, so the recursion enters real folders
            // only and cannot run in circles through links.
            if (S_ISDIR (info.st_mode))
                addToSnapshot (snapshot, root, file);
        }
    }

    Snapshot snapshotOf (const juce::File& root)
    {
        // Holds the entries below the root but not the root itself. A file created and removed
        // again changes the folder's own time, and that does not count as a difference.
        Snapshot snapshot;
        addToSnapshot (snapshot, root, root);
        return snapshot;
    }

    std::string utf16WithByteOrderMark (const juce::String& text)
    {
        juce::MemoryOutputStream out;
        // The flags ask for UTF-16 and for a byte-order mark; the null line ending keeps the
        // text's own line breaks.
        out.writeText (text, true, true, nullptr);
        return std::string ((const char*) out.getData(), out.getDataSize());
    }

    // Whether the file opens for reading, as the user file access is checked for.
    bool readable (const juce::File& file)
    {
        // Really opens the file, since access() would answer for the real user id, not for the one
        // that file access is checked against.
        const int descriptor = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY);
        if (descriptor < 0)
            return false;

        ::close (descriptor);
        return true;
    }

    // A count of 0 gives an empty string, which the mutations below can ask for.
    std::string repeated (const std::string& piece, int count)
    {
        std::string result;
        for (int i = 0; i < count; ++i)
            result += piece;
        return result;
    }

    struct Listed
    {
        juce::String id;
        juce::String name;
        juce::int64 createdAt {};

        bool operator== (const Listed& other) const
        {
            return id == other.id && name == other.name && createdAt == other.createdAt;
        }
    };

    // GoogleTest finds this through the namespace of Listed and uses it in failure messages. The
    // name is cut to 40 characters because one case has a name of 100000.
    void PrintTo (const Listed& listed, std::ostream* os)
    {
        *os << listed.id << " \"" << listed.name.substring (0, 40) << "\" " << listed.createdAt;
    }

    class DamagedPresetFiles : public ProcessorTest
    {
    protected:
        // The order of these members matters: the folder path is built from the scratch folder,
        // and the manager from that path. Destruction runs the other way, so the scratch folder
        // goes last.
        ScratchFolder scratch { memoryBackedTemporaryFolder() };
        juce::File folder = scratch.folder.getChildFile ("Talvane").getChildFile ("Ovrex").getChildFile ("Presets");
        PresetManager presets { parameters(), folder };

        // A preset file as this system writes it, split around its root's
        // attributes so that cases can put their own in.
        juce::String head, body;

        void SetUp() override
        {
            // The template is saved into a folder of its own, which disappears at the end of
            // SetUp, so the folder under test starts without it.
            ScratchFolder templateFolder;
            PresetManager writer { parameters(), templateFolder.folder };
            juce::String id;
            ASSERT_TRUE (writer.saveUserPreset ("Template", id).wasOk());

            const auto text = writer.fileForUserPreset (id).loadFileAsString();
            head = text.upToFirstOccurrenceOf ("<OvrexUserPreset ", false, false);
            // The first quote directly followed by ">" ends the root's start tag: the XML
            // declaration ends in "?>" and the PARAM elements in "/>". The assertions below
            // confirm that the cut fell there.
            body = text.fromFirstOccurrenceOf ("\">", false, false);
            ASSERT_TRUE (body.startsWith ("\r\n  <PARAM ")) << body.substring (0, 40);
            ASSERT_TRUE (body.endsWith ("</OvrexUserPreset>\r\n"));
        }

        // The attributes go in verbatim, so a case can pass escapes or odd values, and has to
        // escape quotes itself. Extra children land directly before the end tag, after the
        // parameters.
        juce::String presetText (const juce::String& rootAttributes, const juce::String& extraChildren = {}) const
        {
            return head + "<OvrexUserPreset " + rootAttributes + ">"
                   + body.replace ("</OvrexUserPreset>", extraChildren + "</OvrexUserPreset>");
        }

        static void writeBytes (const juce::File& file, const std::string& bytes)
        {
            // Creates missing parents, which is how "folder.xml/inner.xml" comes to have a folder
            // named like a preset.
            ASSERT_TRUE (file.getParentDirectory().createDirectory().wasOk());
            // Truncating matters where a test writes the same name again and again: a shorter
            // version must not keep the tail of a longer one.
            std::ofstream out (file.getFullPathName().toStdString(), std::ios::binary | std::ios::trunc);
            out.write (bytes.data(), (std::streamsize) bytes.size());
            // Closed before the check, so that an error while flushing the buffer is noticed too.
            out.close();
            ASSERT_TRUE (out.good()) << file.getFullPathName();
        }

        void write (const juce::String& name, const std::string& bytes) { writeBytes (folder.getChildFile (name), bytes); }

        void link (const juce::String& name, const juce::String& target)
        {
            // The target is stored as text and need not exist, which the dangling and
            // self-referring links rely on.
            ASSERT_TRUE (juce::File::createSymbolicLink (folder.getChildFile (name), target, true)) << name;
        }

        // Keeps the order in which the manager returns the presets, so comparing whole lists also
        // checks the sorting.
        std::vector<Listed> listing() const
        {
            std::vector<Listed> result;
            for (const auto& info : presets.getUserPresets())
                result.push_back ({ info.id, info.name, info.createdAt });
            return result;
        }
    };

    // The values that a createdAt too small or too large for 64 bits is expected to end up at.
    constexpr auto earliest = std::numeric_limits<juce::int64>::min();
    constexpr auto latest = std::numeric_limits<juce::int64>::max();

    TEST_F (DamagedPresetFiles, ListingShowsExactlyTheReadablePresetsAndChangesNoFile)
    {
        ASSERT_TRUE (folder.createDirectory().wasOk());
        // Lies outside the preset folder, so it can reach the list only through "linked.xml".
        writeBytes (scratch.folder.getChildFile ("elsewhere").getChildFile ("outside.xml"),
                    bytesOf (presetText ("name=\"Outside\" createdAt=\"10000\"")));
        // The target of the external entity in "system.xml". That preset is expected as "xleak",
        // which shows that the entity's name, not this content, went into the name.
        write ("secret.txt", "SECRET");

        const auto longName = juce::String::repeatedString ("n", 100000);
        // Each entity consists of two of the one before, so l1 is "haha" and l29 would be 2 to the
        // power of 29 times "ha", a full gibibyte. Expected is the bare name "l29".
        juce::String laughs = "<!DOCTYPE OvrexUserPreset [<!ENTITY l0 \"ha\">";
        for (int i = 1; i < 30; ++i)
            laughs << " <!ENTITY l" << i << " \"&l" << (i - 1) << ";&l" << (i - 1) << ";\">";
        laughs << "]>";

        std::string latin1 = bytesOf (presetText ("name=\"Caf@\" createdAt=\"6000\""));
        // The "@" only marks the place. A single byte 0xe9 before a quote is not valid UTF-8,
        // while in Windows-1252 it is the "é" that the expected name contains.
        latin1[latin1.find ("Caf@") + 3] = '\xe9';

        // Listed (expected below).
        const std::pair<const char*, std::string> readable[] = {
            { "0123abcd.xml", bytesOf (presetText ("name=\"Drums Bus\" createdAt=\"1000\"")) },
            { "upper.xml", bytesOf (presetText ("name=\"Shout\" createdAt=\"2000\"").replace ("OvrexUserPreset", "OVREXUSERPRESET")) },
            // "createdAt" read as a leading decimal integer, saturating.
            { "nan.xml", bytesOf (presetText ("name=\"NaN time\" createdAt=\"NaN\"")) },
            { "hex.xml", bytesOf (presetText ("name=\"Hex time\" createdAt=\"0x7d0\"")) },
            { "float.xml", bytesOf (presetText ("name=\"Float time\" createdAt=\"1.5e3\"")) },
            { "padded.xml", bytesOf (presetText ("name=\"Padded\" createdAt=\" \t+3000ms\"")) },
            { "huge.xml", bytesOf (presetText ("name=\"Far future\" createdAt=\"99999999999999999999999\"")) },
            { "tiny.xml", bytesOf (presetText ("name=\"Far past\" createdAt=\"-99999999999999999999999\"")) },
            // No usable name: the id stands in.
            { "noname.xml", bytesOf (presetText ("createdAt=\"4000\"")) },
            { "emptyname.xml", bytesOf (presetText ("name=\"\" createdAt=\"4000\"")) },
            { "blankname.xml", bytesOf (presetText ("name=\" &#9;&#10; \" createdAt=\"4000\"")) },
            { "longname.xml", bytesOf (presetText ("name=\"" + longName + "\" createdAt=\"5000\"")) },
            // Not UTF-8, so read as Windows-1252; UTF-16 with a byte-order mark.
            { "latin1.xml", latin1 },
            { "utf16.xml", utf16WithByteOrderMark (presetText ("name=\"Zwei\" createdAt=\"7000\"")) },
            // Nesting that any reader takes.
            { "nested.xml", bytesOf (presetText ("name=\"Nested\" createdAt=\"8000\"",
                                                 juce::String (repeated ("<x>", 200) + repeated ("</x>", 200)))) },
            // Declarations are dropped, so entities show their names: nothing
            // from another file, no endless or exponential expansion.
            { "doctype.xml", bytesOf ("<!DOCTYPE OvrexUserPreset [<!ENTITY n \"Inner\">]>"
                                      + presetText ("name=\"&n;\" createdAt=\"9000\"")) },
            { "system.xml", bytesOf ("<!DOCTYPE OvrexUserPreset [<!ENTITY leak SYSTEM \"secret.txt\">]>"
                                     + presetText ("name=\"x&leak;\" createdAt=\"9100\"")) },
            { "recursive.xml", bytesOf ("<!DOCTYPE OvrexUserPreset [<!ENTITY x \"Q&x;\">]>"
                                        + presetText ("name=\"&x;\" createdAt=\"9200\"")) },
            { "laughs.xml", bytesOf (laughs + presetText ("name=\"&l29;\" createdAt=\"9300\"")) },
            // Instructions and comments before the preset.
            { "prolog.xml", bytesOf (presetText ("name=\"Prolog\" createdAt=\"9400\"")
                                         .replaceFirstOccurrenceOf ("?>", "?><?app data?><!-- note -->")) },
        };

        for (const auto& [file, bytes] : readable)
            write (file, bytes);

        // A link to a preset elsewhere reads that preset under the link's
        // name: the user put it into their own folder, and nothing but a
        // preset's name and time reaches the list.
        link ("linked.xml", scratch.folder.getChildFile ("elsewhere").getChildFile ("outside.xml").getFullPathName());

        // Skipped.
        std::mt19937 random (12);
        std::string garbage (4096, '\0');
        for (auto& byte : garbage)
            byte = (char) (random() & 0xff);

        std::string withNul = bytesOf (presetText ("name=\"Nul\" createdAt=\"1\""));
        // Puts a zero byte in the middle of an otherwise valid preset. The std::string carries its
        // length, so the part after the zero is written as well.
        withNul[withNul.size() / 2] = '\0';

        // The size and tag cases have listed counterparts that mark the other side of the limits:
        // a name of 100000 characters is accepted while a comment of 300000 is not, and 200 nested
        // elements pass while 2000 empty ones do not. The two bytes ending "cut-in-name.xml" begin
        // a three-byte UTF-8 character that never finishes.
        const std::pair<const char*, std::string> skipped[] = {
            { "empty.xml", "" },
            { "blank.xml", " \r\n\t " },
            { "garbage.xml", garbage },
            { "nul.xml", withNul },
            { "cut-in-name.xml", bytesOf (head + "<OvrexUserPreset name=\"Cu") + "\xe2\x82" },
            { "state.xml", bytesOf (presetText ("name=\"State\" createdAt=\"1\"").replace ("OvrexUserPreset", "OvrexState")) },
            { "prefixed.xml", bytesOf (presetText ("name=\"Prefixed\" createdAt=\"1\"").replace ("OvrexUserPreset", "x:OvrexUserPreset")) },
            { "longer.xml", bytesOf (presetText ("name=\"Longer\" createdAt=\"1\"").replace ("OvrexUserPreset", "OvrexUserPresets")) },
            { "not-xml.xml", "name=Drums createdAt=1" },
            // Well-formed, but beyond any preset: too large, too many tags.
            { "oversized.xml", bytesOf (presetText ("name=\"Oversized\" createdAt=\"1\"", "<!--" + juce::String::repeatedString (" ", 300000) + "-->")) },
            { "many-tags.xml", bytesOf (presetText ("name=\"Many\" createdAt=\"1\"", juce::String (repeated ("<x/>", 2000)))) },
            // Crashed or read past the text before.
            { "deep.xml", bytesOf (presetText ("name=\"Deep\" createdAt=\"1\"", juce::String (repeated ("<a>", 60000)))) },
            { "entity-elements.xml", bytesOf (presetText ("name=\"Elements\" createdAt=\"1\"", "&<a>&#x41;")) },
            { "hex-at-end.xml", bytesOf (head + "<OvrexUserPreset name=\"Hex\" createdAt=\"1\">&#x4") },
            { "hex-in-name.xml", bytesOf (head + "<OvrexUserPreset name=\"&#x") },
            // Hung for good before.
            { "instruction.xml", bytesOf (presetText ("name=\"Instruction\" createdAt=\"1\"", "<?pi?>text")) },
            // Not ".xml".
            { "preset.txt", bytesOf (presetText ("name=\"Text\" createdAt=\"1\"")) },
            { "preset.xml.bak", bytesOf (presetText ("name=\"Backup\" createdAt=\"1\"")) },
            { "preset", bytesOf (presetText ("name=\"Bare\" createdAt=\"1\"")) },
        };

        for (const auto& [file, bytes] : skipped)
            write (file, bytes);

        // A folder named like a preset (holding one), links to a folder, to
        // nothing, to themselves and to an endless device, and a pipe: a pipe
        // blocked the listing for good, the device filled the memory.
        write ("folder.xml/inner.xml", bytesOf (presetText ("name=\"Inner\" createdAt=\"1\"")));
        link ("dirlink.xml", scratch.folder.getChildFile ("elsewhere").getFullPathName());
        link ("dangling.xml", folder.getChildFile ("missing.xml").getFullPathName());
        link ("loop.xml", folder.getChildFile ("loop.xml").getFullPathName());
        link ("zero.xml", "/dev/zero");
        // Opening a pipe for reading normally waits until someone opens it for writing, and here
        // nobody does.
        ASSERT_EQ (::mkfifo (folder.getChildFile ("pipe.xml").getFullPathName().toRawUTF8(), 0644), 0);

        // Taken of the whole scratch folder, so the target behind "linked.xml" is watched too.
        const auto before = snapshotOf (scratch.folder);
        const auto listed = listing();

        // Sorted by time, and alphabetically where times are equal, as for "Hex time" and "NaN
        // time" at 0. The times follow from the leading integer: "0x7d0" stops after the 0,
        // "1.5e3" gives 1, and " \t+3000ms" gives 3000.
        const std::vector<Listed> expected {
            { "tiny", "Far past", earliest },
            { "hex", "Hex time", 0 },
            { "nan", "NaN time", 0 },
            { "float", "Float time", 1 },
            { "0123abcd", "Drums Bus", 1000 },
            { "upper", "Shout", 2000 },
            { "padded", "Padded", 3000 },
            { "blankname", "blankname", 4000 },
            { "emptyname", "emptyname", 4000 },
            { "noname", "noname", 4000 },
            { "longname", longName, 5000 },
            { "latin1", juce::CharPointer_UTF8 ("Caf\xc3\xa9"), 6000 },
            { "utf16", "Zwei", 7000 },
            { "nested", "Nested", 8000 },
            { "doctype", "n", 9000 },
            { "system", "xleak", 9100 },
            { "recursive", "x", 9200 },
            { "laughs", "l29", 9300 },
            { "prolog", "Prolog", 9400 },
            { "linked", "Outside", 10000 },
            { "huge", "Far future", latest },
        };

        EXPECT_EQ (listed, expected);
        EXPECT_EQ (snapshotOf (scratch.folder), before) << "listing changes no file";
        EXPECT_EQ (listing(), listed) << "a second listing reads the same";
    }

    TEST_F (DamagedPresetFiles, ACutFileIsSkippedWhereverItsPresetIsIncomplete)
    {
        const auto text = bytesOf (presetText ("name=\"Whole\" createdAt=\"5\""));
        // Index of the first byte after the root's start tag; the 2 skips the quote and the
        // bracket that were searched for.
        const auto bodyStart = text.find ("\">") + 2;
        const auto endTag = text.find ("</OvrexUserPreset>");
        ASSERT_NE (endTag, std::string::npos);

        write ("whole.xml", text);

        // Cut anywhere (every byte around the root's tags, every seventh
        // among the parameters): never a crash, the whole preset stays
        // listed. Cut after the root's start tag and before its end tag, the
        // file cannot pass for a preset.
        for (size_t length = 0; length < text.size(); length += length < bodyStart + 80 || length > endTag ? 1 : 7)
        {
            // The loop stops short of the full size, so even the longest cut lacks the last byte.
            write ("cut.xml", text.substr (0, length));
            auto listed = listing();

            const auto whole = std::find (listed.begin(), listed.end(), Listed { "whole", "Whole", 5 });
            ASSERT_NE (whole, listed.end()) << "cut at " << length;
            // Taken out so that whatever remains in the list can only come from the cut file.
            listed.erase (whole);

            if (length >= bodyStart && length < endTag)
            {
                EXPECT_TRUE (listed.empty()) << "cut at " << length;
            }
            else if (! listed.empty())
            {
                // Outside that stretch the test leaves open whether the file is listed. If only
                // the final line break is missing, for instance, the preset itself is complete.
                // What is listed must carry the cut file's id.
                EXPECT_EQ (listed.front().id, "cut") << "cut at " << length;
            }
        }
    }

    TEST_F (DamagedPresetFiles, SavingBesideDamagedFilesWorksAndIsListed)
    {
        write ("deep.xml", bytesOf (presetText ("name=\"Deep\" createdAt=\"1\"", juce::String (repeated ("<a>", 60000)))));
        // The length is given because a plain literal would end at the zero byte, after two of the
        // nine bytes. The first two are the UTF-16 byte-order mark.
        write ("garbage.xml", std::string ("\xfe\xff\x00<<<&#x", 9));
        write ("old.xml", bytesOf (presetText ("name=\"Old\" createdAt=\"1000\"")));
        ASSERT_EQ (::mkfifo (folder.getChildFile ("pipe.xml").getFullPathName().toRawUTF8(), 0644), 0);
        const auto before = snapshotOf (folder);

        juce::String id;
        const auto result = presets.saveUserPreset ("Fresh", id);
        ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();

        auto after = snapshotOf (folder);
        // Erasing must find exactly the file named after the returned id. A leftover of the save
        // would stay in the map and fail the next comparison, and so would a touched neighbour.
        ASSERT_EQ (after.erase (id + ".xml"), 1u) << "the new file, and nothing else";
        EXPECT_EQ (after, before);

        const auto listed = listing();
        // Two of the five files count as presets; the deep one, the garbage and the pipe are
        // skipped.
        ASSERT_EQ (listed.size(), 2u);
        EXPECT_EQ (listed[0], (Listed { "old", "Old", 1000 }));
        EXPECT_EQ (listed[1].id, id);
        EXPECT_EQ (listed[1].name, "Fresh");
    }

    // Permissions do not stop root: as root, the folder is listed as an
    // ordinary user would list it.
    TEST_F (DamagedPresetFiles, UnreadableFilesAreSkipped)
    {
        write ("locked.xml", bytesOf (presetText ("name=\"Locked\" createdAt=\"1\"")));
        write ("open.xml", bytesOf (presetText ("name=\"Open\" createdAt=\"2\"")));

        // Restored before the scratch folder is removed, whatever fails.
        struct Unreadable
        {
            juce::File file;
            Unreadable (juce::File f) : file (std::move (f)) { ::chmod (file.getFullPathName().toRawUTF8(), 0); }
            ~Unreadable() { ::chmod (file.getFullPathName().toRawUTF8(), 0644); }
        } unreadable { folder.getChildFile ("locked.xml") };

        // Taken after the permissions were removed and outside the block below, so both snapshots
        // read the folder as the same user.
        const auto before = snapshotOf (folder);
        {
            const ScopedFileAccessAsOtherUser ordinaryUser;

            // Both checks keep the result meaningful: if the other user could not enter the
            // folder, or could still read the locked file, the listing would say nothing about
            // permissions.
            ASSERT_TRUE (readable (folder.getChildFile ("open.xml"))) << "the folder does not let an ordinary user in";
            ASSERT_FALSE (readable (folder.getChildFile ("locked.xml"))) << "permissions do not apply";
            EXPECT_EQ (listing(), (std::vector<Listed> { { "open", "Open", 2 } }));
        }
        EXPECT_EQ (snapshotOf (folder), before);
    }

    // A file-size limit of 0 stops root too: the save creates its file but
    // cannot write a byte into it. (The limit sends SIGXFSZ, ignored here.)
    TEST_F (DamagedPresetFiles, ASaveThatCannotWriteItsFileLeavesTheFolderAndSelectionAsTheyWere)
    {
        write ("open.xml", bytesOf (presetText ("name=\"Open\" createdAt=\"2\"")));
        const auto before = snapshotOf (folder);

        struct NoFileGrowth
        {
            rlimit previous {};
            // Member initialisers run before the constructor's body, so the signal is already
            // ignored when the limit drops. Its default action would end the test program.
            void (*previousHandler) (int) = ::signal (SIGXFSZ, SIG_IGN);

            NoFileGrowth()
            {
                ::getrlimit (RLIMIT_FSIZE, &previous);
                rlimit none = previous;
                // Only the soft limit is lowered. The hard limit stays, so that a process without
                // special rights can raise the soft one again afterwards.
                none.rlim_cur = 0;
                ::setrlimit (RLIMIT_FSIZE, &none);
            }

            ~NoFileGrowth()
            {
                ::setrlimit (RLIMIT_FSIZE, &previous);
                ::signal (SIGXFSZ, previousHandler);
            }
        };

        root().setProperty ("selectedPreset", 7, nullptr);
        // A marker that a failed save must leave in place, just like the selection of 7 above.
        juce::String id = "unchanged";
        auto result = juce::Result::ok();
        {
            // The limit applies to the whole process, including a test log written to a file, so
            // the block holds nothing but the save. The checks follow after it.
            NoFileGrowth limit;
            result = presets.saveUserPreset ("Nowhere", id);
        }

        EXPECT_TRUE (result.failed());
        EXPECT_EQ (result.getErrorMessage(), "The preset file could not be saved.");
        EXPECT_EQ (id, "unchanged");
        EXPECT_EQ (static_cast<int> (root()["selectedPreset"]), 7);
        EXPECT_EQ (snapshotOf (folder), before) << "no file and no leftover";
        EXPECT_EQ (listing(), (std::vector<Listed> { { "open", "Open", 2 } }));
    }

    // Seeded mutations of preset files (cuts, flipped bytes, repeated
    // stretches, markup that JUCE's reader handles specially) beside two
    // valid presets: the two stay listed as they were, the mutant is listed
    // at most under its own id, and no file changes.
    TEST_F (DamagedPresetFiles, MutatedPresetFilesNeverDisturbTheValidOnes)
    {
        // A full preset as the manager writes it, a minimal one on a single line, and one with a
        // declaration, entities, a comment and a CDATA section, so that mutations hit different
        // kinds of markup.
        const std::string bases[] = {
            bytesOf (presetText ("name=\"Base\" createdAt=\"300\"")),
            "<OvrexUserPreset name=\"Small\" createdAt=\"42\"><PARAM id=\"rate\" value=\"2\"/></OvrexUserPreset>",
            "<?xml version=\"1.0\"?><!DOCTYPE OvrexUserPreset [<!ENTITY e \"&#x41;\">]><!-- c -->"
            "<OvrexUserPreset name=\"&e;&amp;&#66;\" createdAt=\"7\"><![CDATA[x]]></OvrexUserPreset>",
        };

        // Whole pieces of markup reach parser states that single flipped bytes rarely would. The
        // zero byte is built with a length, since as a literal it would be an empty string.
        const std::string tokens[] = {
            "<", ">", "/>", "</", "<a>", "&", "&#", "&#x", "&#x41", ";", "&<", "\"", "'", "=", "<!--", "-->", "<?", "?>",
            "<?pi?>", "<!DOCTYPE x [", "]>", "<!ENTITY e \"&e;\">", "<![CDATA[", "]]>", std::string (1, '\0'), "\xff",
            "\xc3", "\xef\xbb\xbf", "\xff\xfe", " ", "OvrexUserPreset",
        };

        write ("valid-a.xml", bytesOf (presetText ("name=\"Alpha\" createdAt=\"100\"")));
        // Valid despite its lower-case tag, and listed without the spaces around its name, as the
        // expected "Beta" shows.
        write ("valid-b.xml", "<ovrexuserpreset name=\" Beta \" createdAt=\"200\"/>");
        const std::vector<Listed> valid { { "valid-a", "Alpha", 100 }, { "valid-b", "Beta", 200 } };
        // Taken before "mutant.xml" exists, so that entry is removed again before the final
        // comparison.
        const auto neighbours = snapshotOf (folder);

        std::mt19937 random (2024);
        // Gives a number from 0 to n - 1, and 0 for n = 0, where the remainder would be undefined.
        const auto below = [&random] (size_t n) { return n == 0 ? size_t { 0 } : (size_t) (random() % n); };

        for (int iteration = 0; iteration < 3000; ++iteration)
        {
            auto mutant = bases[below (std::size (bases))];

            // One to four mutations: the count starts at 1 to 4 and is lowered before each test
            // against 0.
            for (int m = 1 + (int) below (4); --m >= 0;)
            {
                // The position may equal the size, so that insertions also happen at the very end.
                // The bit flip below has to exclude that case because there is no byte to change.
                const auto at = below (mutant.size() + 1);

                switch (below (5))
                {
                    case 0: mutant.resize (at); break;
                    case 1: if (at < mutant.size()) mutant[at] = (char) (mutant[at] ^ (1 << below (8))); break;
                    case 2: mutant.erase (at, below (64)); break;
                    // Repeats a stretch of up to 8 bytes up to 399 times, which adds at most 3192
                    // bytes.
                    case 3: mutant.insert (at, repeated (mutant.substr (at, 1 + below (8)), (int) below (400))); break;
                    default: mutant.insert (at, tokens[below (std::size (tokens))]); break;
                }
            }

            write ("mutant.xml", mutant);
            auto listed = listing();

            // Names the round and shows the first 200 bytes in hex if a check in this round fails.
            // The bytes may not be printable, and repeated stretches can make a mutant long.
            SCOPED_TRACE (juce::String ("iteration ") + juce::String (iteration) + ": "
                          + juce::String::toHexString (mutant.data(), (int) std::min<size_t> (mutant.size(), 200), 0));

            const auto found = std::find_if (listed.begin(), listed.end(), [] (const Listed& l) { return l.id == "mutant"; });

            if (found != listed.end())
            {
                // Holds even for a mutant whose name was damaged away, because the id stands in
                // for a blank name.
                EXPECT_TRUE (found->name.isNotEmpty());
                EXPECT_EQ (found->name, found->name.trim());
                listed.erase (found);
            }

            // Fatal, so the loop stops at the first bad round and the mutant responsible stays on
            // disk until the test's cleanup.
            ASSERT_EQ (listed, valid);

            // Checked in each round, since the next write replaces the file and would hide a
            // change.
            ASSERT_EQ (contentsOf (folder.getChildFile ("mutant.xml")), mutant);
        }

        auto after = snapshotOf (folder);
        after.erase ("mutant.xml");
        EXPECT_EQ (after, neighbours);
    }
} // namespace
} // namespace ovrex::test

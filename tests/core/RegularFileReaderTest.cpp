/*
 * Turns one path into a file, a link, a pipe, a folder or nothing, reads it with RegularFileReader
 * and compares the outcome and the number of bytes. A table drives the first test, and a second
 * covers a file without read permission. Both work in a scratch folder of their own.
 */
#include "core/RegularFileReader.h"

#include "presets/PresetTestHelpers.h"
#include "support/OtherUser.h"

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>

namespace ovrex::test
{
namespace
{
    using Outcome = RegularFileReader::Outcome;

    // What "Load a saved state..." and the settings check read through: only
    // a regular file of at most the limit, without ever blocking on a pipe
    // or reading a device.
    TEST (RegularFileReader, ReadsOnlyRegularFilesWithinTheLimit)
    {
        ScratchFolder scratch;
        ASSERT_TRUE (scratch.folder.createDirectory());
        const auto path = scratch.folder.getChildFile ("state");
        const auto pipe = scratch.folder.getChildFile ("pipe");
        // Only the target for the link case; the plain pipe case makes its own at path.
        ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);

        // Each x is one byte in the file, so the length is also the size that is compared with the
        // limit.
        const auto text = [&] (int length) { return path.replaceWithText (juce::String::repeatedString ("x", length)); };
        const auto linkTo = [&] (const juce::File& target) { return target.createSymbolicLink (path, true); };
        const auto real = scratch.folder.getChildFile ("real");
        // Six bytes, the size expected when the read follows the link.
        ASSERT_TRUE (real.replaceWithText ("linked"));

        const struct
        {
            // make puts the item at path and says whether that worked. bytes is 0 for each outcome
            // but read: a file of 1001 bytes is refused whole, not cut to 1000.
            const char* what;
            std::function<bool()> make;
            Outcome expected;
            size_t bytes;
        } files[] = {
            { "a file", [&] { return text (5); }, Outcome::read, 5 },
            { "an empty file", [&] { return path.create().wasOk(); }, Outcome::read, 0 },
            { "a file of the limit", [&] { return text (1000); }, Outcome::read, 1000 },
            { "a link to a file", [&] { return linkTo (real); }, Outcome::read, 6 },
            { "a file beyond the limit", [&] { return text (1001); }, Outcome::tooLarge, 0 },
            { "a pipe", [&] { return ::mkfifo (path.getFullPathName().toRawUTF8(), 0600) == 0; }, Outcome::notRegular, 0 },
            { "a link to a pipe", [&] { return linkTo (pipe); }, Outcome::notRegular, 0 },
            { "a link to /dev/zero", [&] { return linkTo (juce::File ("/dev/zero")); }, Outcome::notRegular, 0 },
            { "a folder", [&] { return path.createDirectory().wasOk(); }, Outcome::notRegular, 0 },
            { "nothing", [&] { return true; }, Outcome::missing, 0 },
            { "a dangling link", [&] { return linkTo (scratch.folder.getChildFile ("gone")); }, Outcome::missing, 0 },
        };

        for (const auto& file : files)
        {
            // Runs only now, one case at a time, since the cases share the path. The remove at the
            // end of the turn also takes an empty folder, and removes a link without touching its
            // target.
            ASSERT_TRUE (file.make()) << file.what;
            // Nothing writes to the pipes, so a plain blocking open would hang the test here.
            const auto result = RegularFileReader::read (path, 1000);
            EXPECT_EQ (result.outcome, file.expected) << file.what;
            EXPECT_EQ (result.bytes.getSize(), file.bytes) << file.what;
            ::remove (path.getFullPathName().toRawUTF8());
        }
    }

    // Checked as another user: root reads any file.
    TEST (RegularFileReader, UnreadableFileIsNotRead)
    {
        ScratchFolder scratch;
        ASSERT_TRUE (scratch.folder.createDirectory());
        const auto path = scratch.folder.getChildFile ("state");
        ASSERT_TRUE (path.replaceWithText ("state"));
        // Mode 0 takes read permission from everyone, the owner included.
        ASSERT_EQ (::chmod (path.getFullPathName().toRawUTF8(), 0), 0);

        // Made after the file and its mode are in place, and destroyed before scratch, since
        // locals go in reverse order.
        const ScopedFileAccessAsOtherUser otherUser;
        EXPECT_EQ (RegularFileReader::read (path, 1000).outcome, Outcome::unreadable);
    }
} // namespace
} // namespace ovrex::test

#include "editor/CapturedSliceExporter.h"

#include "presets/PresetTestHelpers.h"
#include "support/RenderHarness.h"
#include "support/DraggedSliceChecks.h"
#include "support/OtherUser.h"
#include "support/ScopedEnvironment.h"
#include "support/SoxReader.h"
#include "support/StutterEngineTestAccess.h"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>
#include <vector>

// The drag-out of the captured slice: the claim from the engine's hand-off,
// the reversed and faded copy, the 24-bit WAV file as an independent reader
// (sox) sees it, its name, one file per press, the shared temporary folder
// that is written into only when it is ours, and the failures it reports.

namespace ovrex::test
{
namespace
{
    // Scratch folders beside the test executable, not in the shared
    // temporary directory.
    juce::File scratchBase()
    {
        return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory();
    }

    // A slice whose samples all differ, channel c sample i.
    juce::AudioBuffer<float> distinctSlice (int numChannels, int numSamples)
    {
        juce::AudioBuffer<float> slice (numChannels, numSamples);

        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < numSamples; ++i)
                slice.setSample (c, i, 0.9f * (float) std::sin (0.0123 * i + 1.7 * c));

        return slice;
    }

    // What the file must hold: the slice, reversed if asked, faded.
    std::vector<std::vector<double>> expectedAudio (const juce::AudioBuffer<float>& slice, bool reversed,
                                                    int fadeIn, int fadeOut)
    {
        const int n = slice.getNumSamples();
        std::vector<std::vector<double>> audio ((size_t) slice.getNumChannels());

        for (int c = 0; c < slice.getNumChannels(); ++c)
            for (int i = 0; i < n; ++i)
            {
                const double source = slice.getSample (c, reversed ? n - 1 - i : i);
                audio[(size_t) c].push_back (source * fadeGain (i, fadeIn) * fadeGain (n - 1 - i, fadeOut));
            }

        return audio;
    }

    // A 24-bit sample read back lies within the writer's rounding of its float.
    void expectSamplesMatch (const SoxReading& file, const std::vector<std::vector<double>>& expected)
    {
        ASSERT_EQ (file.samples.size(), expected.size());

        for (size_t c = 0; c < expected.size(); ++c)
        {
            ASSERT_EQ (file.samples[c].size(), expected[c].size()) << "channel " << c;

            for (size_t i = 0; i < expected[c].size(); ++i)
                ASSERT_NEAR (file.samples[c][i], expected[c][i], 2.5 * lsb24) << "channel " << c << " sample " << i;
        }
    }

    class CapturedSliceExport : public ProcessorTest
    {
    protected:
        CapturedSliceExport()
        {
            if (! soxIsAvailable())
                ADD_FAILURE() << "sox is missing: scripts/setup.sh installs it";

            EXPECT_TRUE (scratch.folder.createDirectory());
        }

        ScratchFolder scratch { scratchBase() };
        CapturedSliceExporter exporter { scratch.folder };
        StutterEngineTestAccess engine { processor->stutterEngine };

        void prepare (double sampleRate, int numChannels) { processor->stutterEngine.prepare (sampleRate, numChannels); }

        // The file one export wrote (none when there was nothing to write);
        // a failure fails the test.
        juce::File exportSlice (CapturedSliceExporter::Press press = {})
        {
            juce::File written;
            const auto result = exporter.exportSlice (*processor, press, written);
            EXPECT_TRUE (result.wasOk()) << result.getErrorMessage();
            return written;
        }

        // What one export said; it wrote no file, whatever it said.
        juce::Result exportResult (CapturedSliceExporter::Press press = {})
        {
            juce::File written { "/not-set" };
            const auto result = exporter.exportSlice (*processor, press, written);
            EXPECT_EQ (written.getFullPathName(), "");
            return result;
        }

        juce::Array<juce::File> writtenFiles() const
        {
            return exporter.outputFolder().findChildFiles (juce::File::findFilesAndDirectories, false);
        }

        int64_t newestSequence()
        {
            return processor->stutterEngine.exportSlotHeader (engine.newestExportSlot()).sequence;
        }

        // Starts a case of the table with a first slice published; false,
        // with a note, when the case needs another user and we are not root,
        // the only one who can hand a path to another user.
        bool startCase (const char* what, bool needsAnotherUser)
        {
            if (needsAnotherUser && ! OtherUser::available())
            {
                std::cout << "skipped, as only root can act as another user: " << what << "\n";
                return false;
            }

            prepare (48000.0, 2);
            engine.publish (distinctSlice (2, 1000));
            return true;
        }
    };

    //==========================================================================
    // Fade lengths and shapes.

    TEST (SliceExportFades, LengthsFollowTheFadeTimesWithinThreeMillisecondsAndAQuarterOfTheSlice)
    {
        struct Case
        {
            const char* what;
            int numSamples;
            double sampleRate;
            float fadeMs;
            int length;
        };

        const Case cases[] = {
            { "1 s at 44.1 kHz, 0 ms: 3 ms", 44100, 44100.0, 0.0f, 132 }, // 132.3
            { "1 s at 48 kHz, 0 ms: 3 ms", 48000, 48000.0, 0.0f, 144 },
            { "10 ms at 48 kHz: a quarter of the slice", 480, 48000.0, 0.0f, 120 },
            { "50 ms at 48 kHz", 48000, 48000.0, 50.0f, 2400 },
            { "10 ms at 44.1 kHz", 44100, 44100.0, 10.0f, 441 },
            { "2 ms is shorter than 3 ms", 48000, 48000.0, 2.0f, 144 },
            { "50 ms on a 100 ms slice: the quarter", 4800, 48000.0, 50.0f, 1200 },
            { "at 100 Hz 3 ms rounds to 0: 2 samples", 1000, 100.0, 0.0f, 2 },
            { "8 samples: 2", 8, 48000.0, 0.0f, 2 },
            { "9 samples: 2", 9, 48000.0, 50.0f, 2 },
            { "12 samples: 3", 12, 48000.0, 50.0f, 3 },
            { "7 samples: no fade", 7, 48000.0, 0.0f, 1 },
            { "1 sample: no fade", 1, 48000.0, 0.0f, 1 },
        };

        for (const auto& c : cases)
            EXPECT_EQ (CapturedSliceExporter::fadeLength (c.numSamples, c.sampleRate, c.fadeMs), c.length) << c.what;
    }

    TEST (SliceExportFades, EightSamplesLoseTheirEndsAndSevenStayWhole)
    {
        juce::AudioBuffer<float> eight (2, 8), seven (2, 7);
        for (auto* b : { &eight, &seven })
            for (int c = 0; c < 2; ++c)
                juce::FloatVectorOperations::fill (b->getWritePointer (c), 1.0f, b->getNumSamples());

        CapturedSliceExporter::applyFades (eight, 2, 2);
        CapturedSliceExporter::applyFades (seven, 1, 1);

        for (int c = 0; c < 2; ++c)
        {
            for (int i = 0; i < 8; ++i)
                EXPECT_EQ (eight.getSample (c, i), i == 0 || i == 7 ? 0.0f : 1.0f) << c << " " << i;

            for (int i = 0; i < 7; ++i)
                EXPECT_EQ (seven.getSample (c, i), 1.0f) << c << " " << i;
        }
    }

    TEST (SliceExportFades, RaisedCosineRisesFromZeroToOneAtEachEnd)
    {
        juce::AudioBuffer<float> audio (1, 400);
        juce::FloatVectorOperations::fill (audio.getWritePointer (0), 1.0f, 400);
        CapturedSliceExporter::applyFades (audio, 100, 40);

        for (int i = 0; i < 400; ++i)
            EXPECT_NEAR (audio.getSample (0, i), fadeGain (i, 100) * fadeGain (399 - i, 40), 1.0e-6) << i;

        EXPECT_EQ (audio.getSample (0, 0), 0.0f);
        EXPECT_EQ (audio.getSample (0, 99), 1.0f);
        EXPECT_EQ (audio.getSample (0, 399), 0.0f);
    }

    //==========================================================================
    // The written file.

    TEST_F (CapturedSliceExport, FileHoldsTheSliceIn24BitAtItsRateAndChannelsReversedWhenAsked)
    {
        struct Case
        {
            double sampleRate;
            int numChannels;
            int numSamples;
            bool reversed;
            float fadeInMs, fadeOutMs;
            int fadeIn, fadeOut; // worked out: max(ms, 3 ms) in samples, at most a quarter
        };

        const Case cases[] = {
            { 44100.0, 2, 44100, false, 0.0f, 0.0f, 132, 132 },
            { 48000.0, 1, 48000, false, 50.0f, 0.0f, 2400, 144 },
            { 48000.0, 2, 12000, true, 10.0f, 0.0f, 480, 144 }, // the fade-in starts the reversed audio
            { 96000.0, 2, 480, true, 0.0f, 50.0f, 120, 120 },
            { 48000.0, 1, 8, false, 0.0f, 0.0f, 2, 2 }, // first and last samples 0
            { 48000.0, 2, 7, true, 50.0f, 50.0f, 1, 1 }, // too short for a fade
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (testing::Message() << c.sampleRate << " Hz, " << c.numChannels << " channels, "
                                             << c.numSamples << " samples, reversed " << c.reversed);
            prepare (c.sampleRate, c.numChannels);
            setPlain ("reverse", c.reversed ? 1.0f : 0.0f);
            setPlain ("sliceFadeIn", c.fadeInMs);
            setPlain ("sliceFadeOut", c.fadeOutMs);
            const auto slice = distinctSlice (c.numChannels, c.numSamples);
            engine.publish (slice);

            const auto file = exportSlice();
            ASSERT_TRUE (file.existsAsFile());
            EXPECT_EQ (engine.heldExportSlot(), -1);

            const auto reading = readWithSox (file);
            ASSERT_TRUE (reading.isValid()) << file.getFullPathName();
            EXPECT_EQ (reading.bitsPerSample, 24);
            EXPECT_EQ (reading.encoding, "Signed Integer PCM");
            EXPECT_EQ (reading.sampleRate, c.sampleRate);
            EXPECT_EQ (reading.numChannels, c.numChannels);
            EXPECT_EQ (reading.numSamples, c.numSamples);
            expectSamplesMatch (reading, expectedAudio (slice, c.reversed, c.fadeIn, c.fadeOut));
        }
    }

    TEST_F (CapturedSliceExport, FullScaleSamplesClipAtTheLimitsOf24Bits)
    {
        prepare (48000.0, 1);
        juce::AudioBuffer<float> slice (1, 2000);
        for (int i = 0; i < 2000; ++i)
            slice.setSample (0, i, i % 2 == 0 ? 1.5f : -1.5f);
        engine.publish (slice);

        const auto reading = readWithSox (exportSlice());
        ASSERT_TRUE (reading.isValid());
        // Past the 144-sample fade-in and before the fade-out, whole.
        EXPECT_NEAR (reading.samples[0][1000], 1.0, 1.5 * lsb24);
        EXPECT_NEAR (reading.samples[0][1001], -1.0, 1.5 * lsb24);
    }

    //==========================================================================
    // Names.

    TEST (SliceExportNames, DivisionOfTheRateWithDashes)
    {
        const std::pair<float, const char*> cases[] = {
            { 0.0f, "1-2" }, { 1.0f, "1-4" }, { 2.0f, "1-8" }, { 3.0f, "1-16" }, { 4.0f, "1-32" }, { 5.0f, "1-64" },
            { 3.9f, "1-16" }, // truncated toward zero
            { -0.5f, "1-2" }, { -3.0f, "1-2" }, { 9.0f, "1-64" }, // limited to the six divisions
        };

        for (const auto& [rate, text] : cases)
            EXPECT_EQ (CapturedSliceExporter::divisionForFileName (rate), text) << rate;
    }

    TEST_F (CapturedSliceExport, SecondDragOfTheSameSliceGetsANumberedName)
    {
        prepare (48000.0, 2);
        setPlain ("rate", 3.0f);
        engine.publish (distinctSlice (2, 1000));
        engine.publish (distinctSlice (2, 1000));
        const auto n = newestSequence();
        ASSERT_EQ (n, 2);

        const auto first = exportSlice();
        const auto second = exportSlice();
        const auto third = exportSlice();

        EXPECT_EQ (first.getFileName(), "Ovrex_1-16_2.wav");
        EXPECT_EQ (second.getFileName(), "Ovrex_1-16_2_2.wav");
        EXPECT_EQ (third.getFileName(), "Ovrex_1-16_2_3.wav");
        EXPECT_EQ (writtenFiles().size(), 3);

        for (const auto& file : { first, second, third })
            EXPECT_EQ (file.getParentDirectory(), scratch.folder.getChildFile ("Ovrex Dragged Samples"));
    }

    TEST_F (CapturedSliceExport, NameTakesTheRateAtTheTimeOfTheDrag)
    {
        prepare (48000.0, 2);
        setPlain ("rate", 0.0f);
        engine.publish (distinctSlice (2, 1000));
        setPlain ("rate", 5.0f);

        EXPECT_EQ (exportSlice().getFileName(), "Ovrex_1-64_1.wav");
    }

    TEST_F (CapturedSliceExport, SequenceStartingAgainMeetsTheOlderFileAndTakesTheNextName)
    {
        prepare (48000.0, 2);
        setPlain ("rate", 2.0f);
        engine.publish (distinctSlice (2, 1000));
        EXPECT_EQ (exportSlice().getFileName(), "Ovrex_1-8_1.wav");

        prepare (44100.0, 2); // sequences start again at 1
        engine.publish (distinctSlice (2, 1000));
        const auto file = exportSlice();
        EXPECT_EQ (file.getFileName(), "Ovrex_1-8_1_2.wav");
        EXPECT_EQ (readWithSox (file).sampleRate, 44100.0);
    }

    //==========================================================================
    // One file per press.

    TEST_F (CapturedSliceExport, RetriesOfOnePressReuseItsFileAndANewPressWritesAnother)
    {
        prepare (48000.0, 2);
        setPlain ("rate", 3.0f);
        engine.publish (distinctSlice (2, 1000));

        const CapturedSliceExporter::Press press { 0, 1000 }, nextPress { 0, 5000 };
        const auto first = exportSlice (press);

        for (int retry = 0; retry < 20; ++retry)
            EXPECT_EQ (exportSlice (press), first) << retry;

        EXPECT_EQ (writtenFiles().size(), 1);
        EXPECT_EQ (engine.heldExportSlot(), -1);

        // A new press of the same slice: a second file, as two drags write two.
        const auto second = exportSlice (nextPress);
        EXPECT_EQ (second.getFileName(), "Ovrex_1-16_1_2.wav");
        EXPECT_EQ (exportSlice (nextPress), second);
        EXPECT_EQ (writtenFiles().size(), 2);
    }

    TEST_F (CapturedSliceExport, PressWritesAgainForANewSliceOrAFileThatWasRemoved)
    {
        prepare (48000.0, 2);
        setPlain ("rate", 3.0f);
        engine.publish (distinctSlice (2, 1000));
        const CapturedSliceExporter::Press press { 0, 1000 };
        const auto first = exportSlice (press);

        engine.publish (distinctSlice (2, 1000));
        const auto second = exportSlice (press);
        EXPECT_EQ (second.getFileName(), "Ovrex_1-16_2.wav");

        ASSERT_TRUE (second.deleteFile());
        const auto again = exportSlice (press);
        EXPECT_EQ (again, second);
        EXPECT_TRUE (again.existsAsFile());
        EXPECT_EQ (writtenFiles().size(), 2);
        EXPECT_TRUE (first.existsAsFile());
    }

    TEST_F (CapturedSliceExport, CallsWithoutAKnownPressWriteEveryTime)
    {
        prepare (48000.0, 2);
        engine.publish (distinctSlice (2, 1000));

        // No mouse drags in a test, so there is no press to tell.
        EXPECT_FALSE (CapturedSliceExporter::Press::ofDraggingMouse().isKnown());
        exportSlice();
        exportSlice();
        EXPECT_EQ (writtenFiles().size(), 2);
    }

    TEST (SliceExportPress, EventsOfOnePressShareItAndAnotherPressDiffers)
    {
        juce::ScopedJuceInitialiser_GUI juce;
        juce::Component view;
        const auto& source = juce::Desktop::getInstance().getMainMouseSource();
        const auto event = [&] (juce::int64 downMs, juce::int64 nowMs)
        {
            return juce::MouseEvent (source, {}, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &view, &view, juce::Time (nowMs), {},
                                     juce::Time (downMs), 1, true);
        };

        const auto press = CapturedSliceExporter::Press::of (event (1000, 1200));
        EXPECT_TRUE (press.isKnown());
        EXPECT_EQ (press, CapturedSliceExporter::Press::of (event (1000, 1900)));
        EXPECT_FALSE (press == CapturedSliceExporter::Press::of (event (2000, 2100)));
    }

    //==========================================================================
    // The claim.

    TEST_F (CapturedSliceExport, NothingPublishedWritesNothing)
    {
        prepare (48000.0, 2);
        EXPECT_EQ (exportSlice(), juce::File());
        EXPECT_EQ (engine.heldExportSlot(), -1);
        EXPECT_TRUE (writtenFiles().isEmpty());
    }

    // A slice published between the two reads of each of the first `losses`
    // attempts. Four losses leave nothing claimed and write nothing; three
    // leave the fourth attempt the slice published last.
    TEST_F (CapturedSliceExport, ClaimTriesFourTimesWhileTheSlotChangesUnderIt)
    {
        for (const int losses : { 1, 3, 4, 6 })
        {
            SCOPED_TRACE (testing::Message() << losses << " attempts lost");
            prepare (48000.0, 2);
            engine.publish (distinctSlice (2, 500));
            int reads = 0;
            exporter.readNewestSlot = [&] (const StutterEngine& e)
            {
                // Every second read is an attempt's second look: publish first.
                if (++reads % 2 == 0 && reads / 2 <= losses)
                    engine.publish (distinctSlice (2, 500));

                return e.newestExportSlot();
            };

            const auto before = writtenFiles().size();
            const auto file = exportSlice();
            EXPECT_EQ (engine.heldExportSlot(), -1);

            if (losses < 4)
            {
                EXPECT_EQ (reads, 2 * (losses + 1));
                ASSERT_TRUE (file.existsAsFile());
                EXPECT_TRUE (file.getFileName().contains ("_" + juce::String (losses + 1) + "."));
            }
            else
            {
                EXPECT_EQ (reads, 8);
                EXPECT_EQ (file, juce::File());
                EXPECT_EQ (writtenFiles().size(), before);
            }
        }
    }

    TEST_F (CapturedSliceExport, HeldSlotIsLeftAloneByNewSlicesWhileItIsCopied)
    {
        // The claim holds the newest slot; a slice published meanwhile goes
        // elsewhere, and the held slot's audio is what the file holds.
        prepare (48000.0, 1);
        const auto slice = distinctSlice (1, 2000);
        engine.publish (slice);
        int reads = 0;
        exporter.readNewestSlot = [&] (const StutterEngine& e)
        {
            const int slot = e.newestExportSlot();

            if (++reads == 2)
            {
                juce::AudioBuffer<float> other (1, 2000);
                other.clear();
                engine.publish (other);
                engine.publish (other);
            }

            return slot;
        };

        const auto reading = readWithSox (exportSlice());
        ASSERT_TRUE (reading.isValid());
        expectSamplesMatch (reading, expectedAudio (slice, false, 144, 144));
        EXPECT_EQ (engine.heldExportSlot(), -1);
    }

    //==========================================================================
    // The shared temporary folder: written into only when it is ours, and
    // then made ours alone; a folder of our own beside it when something
    // else holds its name; every file created anew, never through a link;
    // a file that cannot be written whole is removed and the user told why.

    const char* pathOf (const juce::File& file)
    {
        return file.getFullPathName().toRawUTF8();
    }

    mode_t permissionsOf (const juce::File& file)
    {
        struct stat info {};
        EXPECT_EQ (::lstat (pathOf (file), &info), 0);
        return info.st_mode & 07777;
    }

    bool isLink (const juce::File& file)
    {
        struct stat info {};
        return ::lstat (pathOf (file), &info) == 0 && S_ISLNK (info.st_mode);
    }

    bool isThereAtAll (const juce::File& file)
    {
        struct stat info {};
        return ::lstat (pathOf (file), &info) == 0;
    }

    // What lstat tells of a path that must be left alone: kind and
    // permissions, owner and size (a missing path gives all zeros).
    std::tuple<mode_t, uid_t, off_t> footprintOf (const juce::File& file)
    {
        struct stat info {};
        ::lstat (pathOf (file), &info);
        return { info.st_mode, info.st_uid, S_ISDIR (info.st_mode) ? 0 : info.st_size };
    }

    // The names in a folder (through a link to one), links not followed.
    std::vector<std::string> namesIn (const juce::File& folder)
    {
        std::vector<std::string> names;

        if (auto* listing = ::opendir (pathOf (folder)))
        {
            while (const auto* entry = ::readdir (listing))
                if (std::strcmp (entry->d_name, ".") != 0 && std::strcmp (entry->d_name, "..") != 0)
                    names.emplace_back (entry->d_name);

            ::closedir (listing);
        }

        std::sort (names.begin(), names.end());
        return names;
    }

    // Another user's folder that anyone may write into, at this path (the
    // things another user leaves in the temporary directory).
    bool occupyAsAnotherUser (const juce::File& folder)
    {
        return folder.createDirectory() && ::chmod (pathOf (folder), 0777) == 0 && OtherUser::give (folder);
    }

    // Removes whatever the cases left at these paths (a link, not its target).
    void removeAll (std::initializer_list<juce::File> paths)
    {
        for (const auto& path : paths)
        {
            if (isThereAtAll (path))
            {
                EXPECT_TRUE (path.deleteRecursively()) << path.getFullPathName();
            }
        }
    }

    TEST (SliceExportFolder, ProductionFolderIsTheSystemTemporaryDirectorysOwn)
    {
        const auto temporary = juce::File::getSpecialLocation (juce::File::tempDirectory);
        EXPECT_EQ (CapturedSliceExporter().outputFolder(), temporary.getChildFile ("Ovrex Dragged Samples"));
        EXPECT_EQ (CapturedSliceExporter().privateFolder(),
                   temporary.getChildFile ("Ovrex Dragged Samples-" + juce::String ((unsigned int) ::geteuid())));
    }

    // JUCE takes an empty TMPDIR for the path "", which would put the folder
    // at the root; empty counts as unset, and unset means /tmp.
    TEST (SliceExportFolder, EmptyTmpdirMeansTheSystemDefaultAsUnsetDoes)
    {
        struct Case
        {
            const char* what;
            const char* value; // nullptr: unset
            const char* temporaryDirectory;
        };

        const Case cases[] = {
            { "set", "/var/tmp/ovrex-elsewhere", "/var/tmp/ovrex-elsewhere" },
            { "empty", "", "/tmp" },
            { "unset", nullptr, "/tmp" },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            const ScopedEnvironmentVariable variable { "TMPDIR", c.value != nullptr ? c.value : "" };

            if (c.value == nullptr)
                ::unsetenv ("TMPDIR");

            const CapturedSliceExporter exporter;
            EXPECT_EQ (exporter.outputFolder().getFullPathName(),
                       juce::String (c.temporaryDirectory) + "/Ovrex Dragged Samples");
            EXPECT_EQ (exporter.privateFolder().getFullPathName(),
                       juce::String (c.temporaryDirectory) + "/Ovrex Dragged Samples-"
                           + juce::String ((unsigned int) ::geteuid()));
        }
    }

    TEST_F (CapturedSliceExport, FolderAndFileAreCreatedForTheirOwnerAlone)
    {
        prepare (48000.0, 2);
        engine.publish (distinctSlice (2, 1000));
        const auto file = exportSlice();
        ASSERT_TRUE (file.existsAsFile());
        EXPECT_EQ (permissionsOf (exporter.outputFolder()), (mode_t) 0700);
        EXPECT_EQ (permissionsOf (file), (mode_t) 0600);
    }

    // However our own folder was left, perhaps open to everyone, it is made
    // ours alone before a file goes into it.
    TEST_F (CapturedSliceExport, FolderOfOurOwnThatExistsIsUsedAndMadeOursAlone)
    {
        struct Case
        {
            const char* what;
            mode_t mode;
            bool anotherGroup;
        };

        const Case cases[] = {
            { "as the framework creates folders", 0755, false },
            { "open to everyone", 0777, false },
            { "open to everyone, sticky", 01777, false },
            { "open to another group", 0770, true },
            { "not writable", 0500, false },
        };

        const auto folder = exporter.outputFolder();
        prepare (48000.0, 2);

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            ASSERT_TRUE (folder.createDirectory());
            ASSERT_EQ (::chmod (pathOf (folder), c.mode), 0);

            if (c.anotherGroup && OtherUser::available())
            {
                ASSERT_EQ (::chown (pathOf (folder), (uid_t) -1, OtherUser::gid), 0);
            }

            engine.publish (distinctSlice (2, 1000));
            const auto file = exportSlice();
            EXPECT_EQ (file.getParentDirectory(), folder);
            EXPECT_TRUE (isWav24 (readWithSox (file), 48000.0, 2, 1000));
            EXPECT_EQ (permissionsOf (folder), (mode_t) 0700);
            removeAll ({ folder });
        }
    }

    // While our folder was open to everyone, someone left a link at the name
    // the next file takes: the file goes under the next free name, and
    // nothing is written through the link, wherever it points.
    TEST_F (CapturedSliceExport, LinkAtTheNextFileNameIsNeitherFollowedNorReused)
    {
        const auto folder = exporter.outputFolder();
        const auto link = folder.getChildFile ("Ovrex_1-16_1.wav");
        const auto nowhere = scratch.folder.getChildFile ("chosen-by-another-user.wav");
        const auto existing = scratch.folder.getChildFile ("mine.wav");
        ASSERT_TRUE (existing.replaceWithText ("mine"));

        for (const auto& target : { nowhere, existing })
        {
            SCOPED_TRACE (target.getFileName());
            prepare (48000.0, 2); // sequence 1
            setPlain ("rate", 3.0f);
            engine.publish (distinctSlice (2, 1000));
            ASSERT_TRUE (folder.createDirectory());
            ASSERT_EQ (::chmod (pathOf (folder), 0777), 0);
            ASSERT_EQ (::symlink (pathOf (target), pathOf (link)), 0);

            if (OtherUser::available())
            {
                ASSERT_TRUE (OtherUser::give (link));
            }

            const auto file = exportSlice();
            EXPECT_EQ (file.getFileName(), "Ovrex_1-16_1_2.wav");
            EXPECT_TRUE (isWav24 (readWithSox (file), 48000.0, 2, 1000));
            EXPECT_TRUE (isLink (link));
            EXPECT_EQ (permissionsOf (folder), (mode_t) 0700);
            removeAll ({ folder });
        }

        EXPECT_FALSE (isThereAtAll (nowhere));
        EXPECT_EQ (existing.loadFileAsString(), "mine");
    }

    // Anyone can put something at the folder's name in a shared temporary
    // directory first. The files then go to a folder of our own beside it,
    // and what is at the name is left as it was.
    TEST_F (CapturedSliceExport, SomethingElseAtTheFoldersNameGivesWayToAPrivateFolderBesideIt)
    {
        const auto named = exporter.outputFolder();
        const auto beside = exporter.privateFolder();
        const auto elsewhere = scratch.folder.getChildFile ("elsewhere");
        ASSERT_EQ (beside.getParentDirectory(), scratch.folder);

        struct Case
        {
            const char* what;
            std::function<bool()> plant;
            bool needsAnotherUser;
        };

        const Case cases[] = {
            { "a link to a folder elsewhere",
              [&] { return elsewhere.createDirectory() && ::symlink (pathOf (elsewhere), pathOf (named)) == 0; },
              false },
            { "a file", [&] { return named.replaceWithText ("not a folder"); }, false },
            { "a pipe", [&] { return ::mkfifo (pathOf (named), 0666) == 0; }, false },
            { "another user's folder, open to all", [&] { return occupyAsAnotherUser (named); }, true },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);

            if (! startCase (c.what, c.needsAnotherUser))
                continue;

            ASSERT_TRUE (c.plant());
            const auto planted = footprintOf (named);

            const auto file = exportSlice();
            EXPECT_EQ (file.getParentDirectory(), beside);
            EXPECT_TRUE (isWav24 (readWithSox (file), 48000.0, 2, 1000));
            EXPECT_EQ (permissionsOf (beside), (mode_t) 0700);
            EXPECT_EQ (footprintOf (named), planted);
            EXPECT_TRUE (namesIn (named).empty());
            removeAll ({ named, beside, elsewhere });
        }
    }

    // When no folder can take the file, nothing is written anywhere and the
    // sentence for the user says why.
    TEST_F (CapturedSliceExport, NoFolderToWriteIntoLeavesNothingAndSaysWhy)
    {
        const auto named = exporter.outputFolder();
        const auto beside = exporter.privateFolder();
        const auto elsewhere = scratch.folder.getChildFile ("elsewhere");
        const auto neither = "Neither \"" + named.getFullPathName() + "\" nor \"" + beside.getFullPathName()
                             + "\" is a folder of yours.";
        const auto missing = scratch.folder.getChildFile ("missing");

        struct Case
        {
            const char* what;
            juce::File temporaryDirectory;
            std::function<bool()> plant;
            bool needsAnotherUser;
            juce::String sentence;
        };

        const Case cases[] = {
            { "files at both names", scratch.folder,
              [&] { return named.replaceWithText ("a") && beside.replaceWithText ("b"); }, false, neither },
            { "a file at the name and a link beside it", scratch.folder,
              [&] {
                  return named.replaceWithText ("a") && elsewhere.createDirectory()
                         && ::symlink (pathOf (elsewhere), pathOf (beside)) == 0;
              },
              false, neither },
            { "another user's folders at both names", scratch.folder,
              [&] { return occupyAsAnotherUser (named) && occupyAsAnotherUser (beside); }, true, neither },
            { "no temporary directory", missing, [] { return true; }, false,
              "The folder \"" + missing.getChildFile ("Ovrex Dragged Samples").getFullPathName()
                  + "\" could not be used: No such file or directory." },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);

            if (! startCase (c.what, c.needsAnotherUser))
                continue;

            ASSERT_TRUE (c.plant());
            const auto planted = std::make_pair (footprintOf (named), footprintOf (beside));

            CapturedSliceExporter exporterThere { c.temporaryDirectory };
            juce::File written { "/not-set" };
            const auto result = exporterThere.exportSlice (*processor, {}, written);
            EXPECT_EQ (result.getErrorMessage(), c.sentence);
            EXPECT_EQ (written.getFullPathName(), "");
            EXPECT_EQ (engine.heldExportSlot(), -1);
            EXPECT_EQ (std::make_pair (footprintOf (named), footprintOf (beside)), planted);
            EXPECT_TRUE (namesIn (named).empty());
            EXPECT_TRUE (namesIn (beside).empty());
            EXPECT_FALSE (isThereAtAll (missing));
            removeAll ({ named, beside, elsewhere });
        }
    }

    // A machine with two users. The first (root, who runs the tests) has
    // dragged slices out before and left "Ovrex Dragged Samples" behind; the
    // second ("nobody") drags one now: the exporter runs with that user's
    // file access and id. The scratch folder is the shared temporary
    // directory, open to all and sticky as /tmp is.
    class SecondUserExport : public CapturedSliceExport
    {
    protected:
        const juce::File named = exporter.outputFolder();
        const juce::File beside = scratch.folder.getChildFile (
            "Ovrex Dragged Samples-" + juce::String ((unsigned int) OtherUser::uid));
        CapturedSliceExporter secondUsersExporter { scratch.folder, OtherUser::uid };

        // A case of the table with the shared temporary directory open to
        // all; false, with a note, when we are not root.
        bool startSecondUserCase (const char* what)
        {
            if (! startCase (what, true))
                return false;

            EXPECT_EQ (::chmod (pathOf (scratch.folder), 01777), 0);
            const ScopedFileAccessAsOtherUser secondUser;
            EXPECT_EQ (::faccessat (AT_FDCWD, pathOf (scratch.folder), W_OK | X_OK, AT_EACCESS), 0)
                << "the folders on the way do not let another user through";
            return true;
        }

        // A folder the first user leaves in the shared temporary directory.
        static bool leaveFirstUsersFolder (const juce::File& folder, mode_t mode)
        {
            return folder.createDirectory() && ::chmod (pathOf (folder), mode) == 0;
        }

        juce::Result exportAsTheSecondUser (juce::File& written)
        {
            const ScopedFileAccessAsOtherUser secondUser;
            return secondUsersExporter.exportSlice (*processor, {}, written);
        }
    };

    // Whatever the mode of the first user's folder, the second user's files
    // go to their own folder beside it, made for them alone, and later drags
    // use it again; the first user's folder is left as it was.
    TEST_F (SecondUserExport, FirstUsersFolderOfAnyModeGivesWayToTheSecondUsersOwnBesideIt)
    {
        const std::pair<const char*, mode_t> cases[] = {
            { "0700, as the exporter leaves it", 0700 },
            { "0711: others may pass through but not list", 0711 },
            { "0733: others may add but not list", 0733 },
            { "0755: others may list", 0755 },
            { "01777: open to all, sticky", 01777 },
        };

        const auto slice = distinctSlice (2, 1000);
        const std::tuple<mode_t, uid_t, off_t> secondUsersFolder { S_IFDIR | 0700, OtherUser::uid, 0 };
        const std::tuple<mode_t, uid_t, off_t> secondUsersFile { S_IFREG | 0600, OtherUser::uid, 6104 };

        for (const auto& [what, mode] : cases)
        {
            SCOPED_TRACE (what);

            if (! startSecondUserCase (what))
                continue;

            ASSERT_TRUE (leaveFirstUsersFolder (named, mode));
            const auto planted = footprintOf (named);

            for (const char* name : { "Ovrex_1-16_1.wav", "Ovrex_1-16_1_2.wav" })
            {
                juce::File written;
                const auto result = exportAsTheSecondUser (written);
                ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
                EXPECT_EQ (written, beside.getChildFile (name));
                EXPECT_EQ (footprintOf (written), secondUsersFile);
                expectSamplesMatch (readWithSox (written), expectedAudio (slice, false, 144, 144));
            }

            EXPECT_EQ (footprintOf (beside), secondUsersFolder);
            EXPECT_EQ (footprintOf (named), planted);
            EXPECT_TRUE (namesIn (named).empty());
            removeAll ({ named, beside });
        }
    }

    // Only when the second user's own folder cannot be used either is
    // nothing written, and the sentence names that folder.
    TEST_F (SecondUserExport, SecondUsersOwnFolderUnusableTooLeavesNothingAndTheSentenceNamesIt)
    {
        const auto neither = "Neither \"" + named.getFullPathName() + "\" nor \"" + beside.getFullPathName()
                             + "\" is a folder of yours.";

        struct Case
        {
            const char* what;
            std::function<bool()> plant;
            juce::String sentence;
        };

        const Case cases[] = {
            { "the first user's 0700 folders at both names",
              [&] { return leaveFirstUsersFolder (named, 0700) && leaveFirstUsersFolder (beside, 0700); }, neither },
            { "the first user's 0700 folder at the name, a file of theirs beside it",
              [&] { return leaveFirstUsersFolder (named, 0700) && beside.replaceWithText ("taken"); }, neither },
            { "the first user's 0700 folder at the name, a temporary directory the second user may not write into",
              [&] { return leaveFirstUsersFolder (named, 0700) && ::chmod (pathOf (scratch.folder), 0755) == 0; },
              "The folder \"" + beside.getFullPathName() + "\" could not be used: Permission denied." },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);

            if (! startSecondUserCase (c.what))
                continue;

            ASSERT_TRUE (c.plant());
            const auto planted = std::make_pair (footprintOf (named), footprintOf (beside));

            juce::File written { "/not-set" };
            EXPECT_EQ (exportAsTheSecondUser (written).getErrorMessage(), c.sentence);
            EXPECT_EQ (written.getFullPathName(), "");
            EXPECT_EQ (engine.heldExportSlot(), -1);
            EXPECT_EQ (std::make_pair (footprintOf (named), footprintOf (beside)), planted);
            EXPECT_TRUE (namesIn (named).empty());
            EXPECT_TRUE (namesIn (beside).empty());
            removeAll ({ named, beside });
        }
    }

    // A press is told of its failure once: the drag events after it write
    // nothing and say nothing, even once the way is clear; a new press tries again.
    TEST_F (CapturedSliceExport, APressIsToldOfItsFailureOnceAndTheNextPressTriesAgain)
    {
        prepare (48000.0, 2);
        engine.publish (distinctSlice (2, 1000));
        const auto named = exporter.outputFolder();
        ASSERT_TRUE (named.replaceWithText ("a"));
        ASSERT_TRUE (exporter.privateFolder().replaceWithText ("b"));
        const CapturedSliceExporter::Press press { 0, 1000 }, nextPress { 0, 5000 };

        EXPECT_TRUE (exportResult (press).failed());

        for (int retry = 0; retry < 5; ++retry)
            EXPECT_TRUE (exportResult (press).wasOk()) << retry;

        ASSERT_TRUE (named.deleteFile());
        EXPECT_TRUE (exportResult (press).wasOk());
        EXPECT_FALSE (isThereAtAll (named));
        EXPECT_EQ (engine.heldExportSlot(), -1);

        EXPECT_EQ (exportSlice (nextPress).getParentDirectory(), named);
    }

    // Writes fail past a file size, as on a full disk: the process's file
    // size limit, with the signal that would end the process ignored.
    class FileSizeLimit
    {
    public:
        explicit FileSizeLimit (rlim_t bytes)
        {
            ::getrlimit (RLIMIT_FSIZE, &saved);
            previousHandler = std::signal (SIGXFSZ, SIG_IGN);
            const rlimit limit { bytes, saved.rlim_max };
            isSet = ::setrlimit (RLIMIT_FSIZE, &limit) == 0;
        }

        ~FileSizeLimit()
        {
            ::setrlimit (RLIMIT_FSIZE, &saved);
            std::signal (SIGXFSZ, previousHandler);
        }

        bool isSet = false;

    private:
        rlimit saved {};
        void (*previousHandler) (int) = SIG_DFL;
    };

    // The whole file of 4,800 stereo frames: a 104-byte header and 28,800
    // bytes of audio. Short of room anywhere in it, the partial file is
    // removed and the failure says why; with exactly enough, it is written.
    TEST_F (CapturedSliceExport, FileThatRunsOutOfRoomIsRemovedAndTheFailureSaysWhy)
    {
        constexpr rlim_t wholeFile = 28904;
        const std::pair<const char*, rlim_t> cases[] = {
            { "room for part of the header", 60 },
            { "room for part of the audio", 8192 },
            { "one byte short", wholeFile - 1 },
        };

        const auto folder = exporter.outputFolder();
        prepare (48000.0, 2);
        setPlain ("rate", 3.0f);

        for (const auto& [what, room] : cases)
        {
            SCOPED_TRACE (what);
            engine.publish (distinctSlice (2, 4800));
            const auto name = "Ovrex_1-16_" + juce::String (newestSequence()) + ".wav";
            auto result = juce::Result::ok();
            {
                FileSizeLimit limit { room };
                ASSERT_TRUE (limit.isSet);
                result = exportResult();
            }

            EXPECT_EQ (result.getErrorMessage(), "The slice could not be written to \""
                                                     + folder.getChildFile (name).getFullPathName()
                                                     + "\": File too large.");
            EXPECT_TRUE (namesIn (folder).empty());
        }

        engine.publish (distinctSlice (2, 4800));
        juce::File file;
        {
            FileSizeLimit limit { wholeFile };
            ASSERT_TRUE (limit.isSet);
            file = exportSlice();
        }

        EXPECT_EQ (file.getSize(), (juce::int64) wholeFile);
        EXPECT_TRUE (isWav24 (readWithSox (file), 48000.0, 2, 4800));
        EXPECT_EQ (namesIn (folder), std::vector<std::string> { file.getFileName().toStdString() });
    }

    //==========================================================================
    // End to end: a playing host, a captured slice, its file.

    TEST (CapturedSliceExportEndToEnd, FileHoldsTheSliceThePlayingProcessorCaptured)
    {
        ASSERT_TRUE (soxIsAvailable());
        RenderHarness harness; // 48 kHz stereo, 120 BPM, playing
        harness.set ("rate", 3.0f); // 1/16 at 120 BPM: 0.125 s, 6000 samples
        ASSERT_TRUE (renderUntilASliceIsPublished (harness));
        auto& engine = harness.processor().stutterEngine;
        const auto published = engine.exportBuffer (engine.newestExportSlot());

        ScratchFolder scratch { scratchBase() };
        ASSERT_TRUE (scratch.folder.createDirectory());
        CapturedSliceExporter exporter { scratch.folder };
        juce::File file;
        ASSERT_TRUE (exporter.exportSlice (harness.processor(), {}, file).wasOk());
        ASSERT_TRUE (file.existsAsFile());
        EXPECT_EQ (file.getFileName(), "Ovrex_1-16_1.wav");

        const auto reading = readWithSox (file);
        ASSERT_TRUE (isWav24 (reading, 48000.0, 2, 6000));

        // The marker's value tells where in the input a sample came from;
        // the middle of the slice, past the fades, fixes where it starts.
        const int middle = 3000;
        const auto step = (int64_t) std::llround ((reading.samples[0][(size_t) middle] - 0.05) * 8192.0);
        const int64_t start = step - middle;

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 6000; ++i)
            {
                const double input = RenderHarness::markerAt (c, start + i);
                const double expected = input * fadeGain (i, 144) * fadeGain (5999 - i, 144);
                ASSERT_NEAR (reading.samples[(size_t) c][(size_t) i], expected, 2.5 * lsb24) << c << " " << i;
                ASSERT_EQ (published.getSample (c, i), (float) input) << c << " " << i;
            }
    }
} // namespace
} // namespace ovrex::test

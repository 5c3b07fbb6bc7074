#include "editor/CapturedSliceExporter.h"

#include "presets/PresetTestHelpers.h"
#include "support/RenderHarness.h"
#include "support/DraggedSliceChecks.h"
#include "support/SoxReader.h"
#include "support/StutterEngineTestAccess.h"

#include <cmath>
#include <sys/stat.h>
#include <unistd.h>

// The drag-out of the captured slice: the claim from the engine's hand-off,
// the reversed and faded copy, the 24-bit WAV file as an independent reader
// (sox) sees it, its name, one file per press, and the shared temporary
// folder that is written into only when it is ours.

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

        juce::File exportSlice (CapturedSliceExporter::Press press = {}) { return exporter.exportSlice (*processor, press); }

        juce::Array<juce::File> writtenFiles() const
        {
            return exporter.outputFolder().findChildFiles (juce::File::findFilesAndDirectories, false);
        }

        int64_t newestSequence()
        {
            return processor->stutterEngine.exportSlotHeader (engine.newestExportSlot()).sequence;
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
    // The shared temporary folder.

    mode_t permissionsOf (const juce::File& file)
    {
        struct stat info {};
        EXPECT_EQ (::lstat (file.getFullPathName().toRawUTF8(), &info), 0);
        return info.st_mode & 07777;
    }

    TEST (SliceExportFolder, ProductionFolderIsTheSystemTemporaryDirectorysOwn)
    {
        EXPECT_EQ (CapturedSliceExporter().outputFolder(),
                   juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("Ovrex Dragged Samples"));
    }

    TEST_F (CapturedSliceExport, FolderIsCreatedForItsOwnerAlone)
    {
        prepare (48000.0, 2);
        engine.publish (distinctSlice (2, 1000));
        ASSERT_TRUE (exportSlice().existsAsFile());
        EXPECT_EQ (permissionsOf (exporter.outputFolder()), (mode_t) 0700);
    }

    TEST_F (CapturedSliceExport, FolderOfOurOwnThatExistsIsUsedAsItIs)
    {
        prepare (48000.0, 2);
        engine.publish (distinctSlice (2, 1000));
        ASSERT_TRUE (exporter.outputFolder().createDirectory());

        EXPECT_TRUE (exportSlice().existsAsFile());
    }

    TEST_F (CapturedSliceExport, LinkInPlaceOfTheFolderIsNotWrittenThrough)
    {
        prepare (48000.0, 2);
        engine.publish (distinctSlice (2, 1000));
        const auto elsewhere = scratch.folder.getChildFile ("elsewhere");
        ASSERT_TRUE (elsewhere.createDirectory());
        ASSERT_TRUE (elsewhere.createSymbolicLink (exporter.outputFolder(), false));

        EXPECT_EQ (exportSlice(), juce::File());
        EXPECT_TRUE (elsewhere.findChildFiles (juce::File::findFilesAndDirectories, false).isEmpty());
        EXPECT_EQ (engine.heldExportSlot(), -1);
    }

    TEST_F (CapturedSliceExport, FileInPlaceOfTheFolderWritesNothing)
    {
        prepare (48000.0, 2);
        engine.publish (distinctSlice (2, 1000));
        ASSERT_TRUE (exporter.outputFolder().replaceWithText ("not a folder"));

        EXPECT_EQ (exportSlice(), juce::File());
        EXPECT_EQ (exporter.outputFolder().loadFileAsString(), "not a folder");
    }

    TEST_F (CapturedSliceExport, FolderOfAnotherUserIsNotWrittenInto)
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "only root can give a folder to another user (CI runs as root)";

        prepare (48000.0, 2);
        engine.publish (distinctSlice (2, 1000));
        const auto folder = exporter.outputFolder();
        ASSERT_TRUE (folder.createDirectory());
        ASSERT_EQ (::chown (folder.getFullPathName().toRawUTF8(), 65534, 65534), 0);

        EXPECT_EQ (exportSlice(), juce::File());
        EXPECT_TRUE (folder.findChildFiles (juce::File::findFilesAndDirectories, false).isEmpty());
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
        const auto file = exporter.exportSlice (harness.processor());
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

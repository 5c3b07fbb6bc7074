// libFuzzer target: any bytes as a file in the user preset folder, beside a
// valid preset. Listing the folder must neither crash nor hang; it lists the
// valid preset as it was and the fuzzed file at most under its own id, and
// changes neither file. Loading the fuzzed file opens exactly what is listed:
// what fails changes nothing, what loads leaves every parameter finite and in
// range; loading the valid preset afterwards gives its values again.

#include "core/OvrexAudioProcessor.h"
#include "editor/UserPresetLoader.h"
#include "presets/PresetManager.h"

#include "support/MemoryBackedFolder.h"
#include "support/ParameterRanges.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
    void check (bool condition, const char* what)
    {
        if (! condition)
        {
            std::fprintf (stderr, "%s\n", what);
            std::abort();
        }
    }

    // As a string: comparing empty memory blocks passes null to memcmp.
    std::string contentsOf (const juce::File& file)
    {
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        return bytes.isEmpty() ? std::string() : std::string ((const char*) bytes.getData(), bytes.getSize());
    }

    std::vector<float> normalisedValues (juce::AudioProcessor& processor)
    {
        std::vector<float> values;
        for (auto* p : processor.getParameters())
            values.push_back (p->getValue());
        return values;
    }

    struct Fixture
    {
        juce::ScopedJuceInitialiser_GUI juce;
        ovrex::OvrexAudioProcessor processor;
        juce::File folder = ovrex::test::memoryBackedTemporaryFolder()
                                .getChildFile ("ovrex-preset-fuzz-" + juce::Uuid().toString());
        ovrex::PresetManager presets { processor.parameterState, folder };
        juce::String fuzzedId = "f022ed"; // ids are hexadecimal
        juce::File fuzzed = folder.getChildFile (fuzzedId + ".xml");
        ovrex::PresetManager::UserPresetInfo valid;
        std::string validBytes;
        std::vector<float> validValues;

        Fixture()
        {
            check (presets.saveUserPreset ("Valid", valid.id).wasOk(), "the valid preset could not be saved");

            const auto listed = presets.getUserPresets();
            check (listed.size() == 1 && listed[0].id == valid.id && listed[0].name == "Valid",
                   "the valid preset is not listed alone");
            valid = listed[0];
            validBytes = contentsOf (presets.fileForUserPreset (valid.id));
            validValues = normalisedValues (processor);
        }

        ~Fixture() { folder.deleteRecursively(); }

        static Fixture& fixture()
        {
            // Kept for the whole run and destroyed at exit before JUCE's
            // leak checks, which were set up while it was made.
            static Fixture f;
            return f;
        }
    };

    bool isValid (const ovrex::PresetManager::UserPresetInfo& info, const Fixture& f)
    {
        return info.id == f.valid.id && info.name == f.valid.name && info.createdAt == f.valid.createdAt;
    }
} // namespace

// libFuzzer's entry point, declared first as no header of ours declares it.
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& f = Fixture::fixture();

    {
        juce::FileOutputStream out (f.fuzzed);
        check (out.openedOk() && out.setPosition (0) && out.truncate().wasOk(), "the fuzzed file could not be opened");
        out.write (data, size);
        out.flush();
        check (out.getStatus().wasOk(), "the fuzzed file could not be written");
    }

    const auto listed = f.presets.getUserPresets();
    check (listed.size() == 1 || listed.size() == 2, "the listing holds files that are not there");

    int validCount = 0;

    for (const auto& info : listed)
    {
        if (isValid (info, f))
            ++validCount;
        else
            check (info.id == f.fuzzedId && info.name.isNotEmpty() && info.name == info.name.trim(),
                   "the fuzzed file is listed wrongly");
    }

    check (validCount == 1, "the valid preset is not listed as it was");

    auto& state = f.processor.parameterState;
    const auto loaded = ovrex::UserPresetLoader::load (state, f.presets, f.fuzzedId);
    check (loaded.wasOk() == (listed.size() == 2), "the loader and the listing disagree about the fuzzed file");

    if (loaded.wasOk())
    {
        check (ovrex::test::describeParameterOutOfRange (f.processor, state).isEmpty(),
               "the fuzzed preset left a parameter out of range");
        check (f.presets.getSelectedUserPresetId() == f.fuzzedId, "the fuzzed preset is not selected");
    }
    else
    {
        check (loaded.getErrorMessage() == ovrex::UserPresetLoader::failureMessage, "the failure says something else");
        check (normalisedValues (f.processor) == f.validValues, "a failed load changed a parameter");
    }

    check (ovrex::UserPresetLoader::load (state, f.presets, f.valid.id).wasOk(), "the valid preset no longer loads");
    check (normalisedValues (f.processor) == f.validValues, "the valid preset loads other values after the fuzzed one");
    check (f.presets.getSelectedUserPresetId() == f.valid.id, "the valid preset is not selected");

    check (contentsOf (f.presets.fileForUserPreset (f.valid.id)) == f.validBytes, "the valid preset changed");
    check (contentsOf (f.fuzzed) == std::string ((const char*) data, size), "the fuzzed file changed");
    return 0;
}

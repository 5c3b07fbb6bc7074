// libFuzzer target: any bytes as a file in the user preset folder, beside a
// valid preset. Listing the folder must neither crash nor hang; it lists the
// valid preset as it was and the fuzzed file at most under its own id, and
// changes neither file.

#include "core/OvrexAudioProcessor.h"
#include "presets/PresetManager.h"

#include "support/MemoryBackedFolder.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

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

    struct Fixture
    {
        juce::ScopedJuceInitialiser_GUI juce;
        ovrex::OvrexAudioProcessor processor;
        juce::File folder = ovrex::test::memoryBackedTemporaryFolder()
                                .getChildFile ("ovrex-preset-fuzz-" + juce::Uuid().toString());
        ovrex::PresetManager presets { processor.parameterState, folder };
        juce::File fuzzed = folder.getChildFile ("fuzzed.xml");
        ovrex::PresetManager::UserPresetInfo valid;
        std::string validBytes;

        Fixture()
        {
            check (presets.saveUserPreset ("Valid", valid.id).wasOk(), "the valid preset could not be saved");

            const auto listed = presets.getUserPresets();
            check (listed.size() == 1 && listed[0].id == valid.id && listed[0].name == "Valid",
                   "the valid preset is not listed alone");
            valid = listed[0];
            validBytes = contentsOf (presets.fileForUserPreset (valid.id));

            std::atexit ([] { fixture().folder.deleteRecursively(); });
        }

        static Fixture& fixture()
        {
            // Kept for the whole run (and reachable, so no leak is reported).
            static auto* f = new Fixture();
            return *f;
        }
    };

    bool isValid (const ovrex::PresetManager::UserPresetInfo& info, const Fixture& f)
    {
        return info.id == f.valid.id && info.name == f.valid.name && info.createdAt == f.valid.createdAt;
    }
} // namespace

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
            check (info.id == "fuzzed" && info.name.isNotEmpty() && info.name == info.name.trim(),
                   "the fuzzed file is listed wrongly");
    }

    check (validCount == 1, "the valid preset is not listed as it was");
    check (contentsOf (f.presets.fileForUserPreset (f.valid.id)) == f.validBytes, "the valid preset changed");
    check (contentsOf (f.fuzzed) == std::string ((const char*) data, size), "the fuzzed file changed");
    return 0;
}

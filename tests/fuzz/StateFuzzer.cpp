// libFuzzer target: any bytes as a plug-in state. Loading must never crash
// and must leave every parameter finite and within its range; whatever was
// loaded must save and load back to the same bytes.

#include "core/OvrexAudioProcessor.h"

#include "support/ParameterRanges.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace
{
    struct Fixture
    {
        juce::ScopedJuceInitialiser_GUI juce;
        ovrex::OvrexAudioProcessor processor;
        juce::MemoryBlock fresh;

        Fixture() { processor.getStateInformation (fresh); }
    };

    Fixture& fixture()
    {
        // Kept for the whole run and destroyed at exit before JUCE's leak
        // checks, which were set up while it was made.
        static Fixture f;
        return f;
    }

    void check (bool condition, const char* what)
    {
        if (! condition)
        {
            std::fprintf (stderr, "%s\n", what);
            std::abort();
        }
    }
} // namespace

// libFuzzer's entry point, declared first as no header of ours declares it.
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& f = fixture();
    auto& processor = f.processor;

    processor.setStateInformation (data, (int) std::min<size_t> (size, 1 << 24));

    const auto problem = ovrex::test::describeParameterOutOfRange (processor, processor.parameterState);
    if (problem.isNotEmpty())
        std::fprintf (stderr, "%s\n", problem.toRawUTF8());
    check (problem.isEmpty(), "a parameter is not finite or out of range");

    juce::MemoryBlock saved, again;
    processor.getStateInformation (saved);
    processor.setStateInformation (saved.getData(), (int) saved.getSize());
    processor.getStateInformation (again);
    check (saved == again, "a loaded state does not save and load back to the same bytes");

    // The next input starts from a fresh state.
    processor.setStateInformation (f.fresh.getData(), (int) f.fresh.getSize());
    return 0;
}

#pragma once

#include "core/OvrexAudioProcessor.h"
#include "support/PlainValues.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace ovrex::test
{

// A processor for preset tests. Its own preset manager points at the real
// user folder, so tests that touch files build a second manager on a scratch
// folder instead (ScratchFolder).
class ProcessorTest : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI juce;
    std::unique_ptr<OvrexAudioProcessor> processor = std::make_unique<OvrexAudioProcessor>();

    juce::AudioProcessorValueTreeState& parameters() { return processor->parameterState; }
    juce::ValueTree& root() { return processor->parameterState.state; }

    juce::RangedAudioParameter& parameter (const juce::String& id)
    {
        auto* p = parameters().getParameter (id);
        EXPECT_NE (p, nullptr) << id;
        return *p;
    }

    float plain (const juce::String& id) { return plainValue (parameter (id)); }

    void setPlain (const juce::String& id, float value) { setPlainValue (parameter (id), value); }
};

// One line per listed user preset: id, name and creation time.
inline juce::StringArray describeUserPresets (const std::vector<PresetManager::UserPresetInfo>& listed)
{
    juce::StringArray lines;

    for (const auto& info : listed)
        lines.add (info.id + " " + info.name + " " + juce::String (info.createdAt));

    return lines;
}

// A uniquely named folder in the system's temporary directory (or in another
// base folder), removed again at the end of the test.
struct ScratchFolder
{
    explicit ScratchFolder (const juce::File& base = juce::File::getSpecialLocation (juce::File::tempDirectory))
        : folder (base.getChildFile ("ovrex-preset-test-" + juce::Uuid().toString()))
    {
    }

    ~ScratchFolder() { folder.deleteRecursively(); }

    juce::File folder;
};

} // namespace ovrex::test

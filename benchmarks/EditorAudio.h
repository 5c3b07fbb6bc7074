#pragma once

#include "support/RenderHarness.h"

#include <cmath>
#include <cstdint>

namespace ovrex::bench
{

// The audio under the editor benchmarks and frames: a processor at 48 kHz
// with 512-sample blocks under a host at 120 BPM, fed a steady tone, one
// block at a time.
class EditorAudio
{
public:
    explicit EditorAudio (bool playing = true)
    {
        harness.transport().tempo (120.0);

        if (playing)
            harness.transport().playing();
    }

    test::RenderHarness& host() noexcept { return harness; }

    void renderBlocks (int count)
    {
        for (int b = 0; b < count; ++b)
        {
            for (int i = 0; i < 512; ++i, ++sample)
                for (int c = 0; c < 2; ++c)
                    block.setSample (c, i, 0.5f * std::sin (0.05f * static_cast<float> (sample % 1000)));

            harness.renderBlock (block);
        }
    }

private:
    test::RenderHarness harness { { 48000.0, 2, 512 } };
    juce::AudioBuffer<float> block { 2, 512 };
    int64_t sample = 0;
};

} // namespace ovrex::bench

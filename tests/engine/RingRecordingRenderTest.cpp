#include "../support/RenderHarness.h"
#include "../support/ShortcutCheck.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

namespace ovrex
{
namespace
{
    using test::RenderHarness;

    // The timeline sample a marker value of the left channel stands for,
    // modulo the marker's period.
    int64_t markerPhase (float left) { return (int64_t) std::lround ((left - 0.05f) * 8192.0f); }

    struct Case
    {
        const char* name;
        int channels;
        RenderHarness::BlockSizes sizes;
    };

    // The ring records the input as the samples go by, a run at a time: after
    // every block it holds exactly the timeline's input, newest last, at the
    // positions up to the write position (across its wrap), and every capture
    // within a block, wherever it falls in a run, reads back the input up to
    // its own sample, unbroken. The script plays slices with Follow moving
    // (the sample loop) and steady (stretches), waits with the power off (the
    // samples that skip the effects) and captures on the grid and at once, in
    // stereo and mono, in blocks of any size, for longer than the ring.
    TEST (RingRecordingRender, HoldsTheInputAtItsPlaceAcrossRunsBlocksAndTheWrap)
    {
        const Case cases[] {
            { "stereo, host-sized blocks", 2, RenderHarness::blocksOf (512) },
            { "mono, random blocks", 1, RenderHarness::randomBlocks (7, 1, 700) },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            RenderHarness h ({ 48000.0, c.channels, 8192 });
            auto t = h.engine();
            h.transport().tempo (123.7);
            h.set ("rate", 3.0f);    // 1/16
            h.set ("refresh", 4.0f); // shorter than the slice: captures at once, mid-block
            test::setFollow (h, FollowEffect::gate, true, 30.0f, 90.0f, 1);
            h.set ("gate", 55.0f);

            int lastCaptures = t.captureCount();
            int capturesChecked = 0;
            int64_t blocksChecked = 0;
            int failures = 0;

            h.afterBlock = [&] (int64_t first, int numSamples)
            {
                const auto& ring = t.ring();
                const int length = ring.getNumSamples();
                const int checked = (int) std::min<int64_t> ({ t.ringFilled(), 8192, first + numSamples });

                for (int j = 1; j <= checked && failures < 10; ++j)
                {
                    const int position = (t.ringWritePosition() - j + length) % length;

                    for (int channel = 0; channel < ring.getNumChannels(); ++channel)
                    {
                        const float expected = RenderHarness::markerAt (channel, first + numSamples - j);

                        if (ring.getSample (channel, position) != expected)
                        {
                            ADD_FAILURE() << "ring sample " << j << " before block end " << first + numSamples
                                          << ", channel " << channel;
                            ++failures;
                        }
                    }
                }

                ++blocksChecked;

                if (t.captureCount() == lastCaptures)
                    return;

                lastCaptures = t.captureCount();
                ++capturesChecked;

                // The newest slice, lead-in and all, is one unbroken piece of
                // the input that ends within the blocks rendered so far.
                const int buffer = t.sliceBufferIndex();
                const int total = t.preRoll() + t.sliceLength();
                const int64_t phase = markerPhase (t.sliceSampleAt (buffer, 0, 0));

                for (int i = 0; i < total && failures < 10; ++i)
                {
                    for (int channel = 0; channel < ring.getNumChannels(); ++channel)
                    {
                        // The marker repeats with its period: the phase stands
                        // for the sample in either channel.
                        if (t.sliceSampleAt (buffer, channel, i) != RenderHarness::markerAt (channel, phase + i))
                        {
                            ADD_FAILURE() << "slice sample " << i << " of " << total << ", channel " << channel
                                          << ", captured by the block at " << first;
                            ++failures;
                        }
                    }
                }
            };

            const auto signal = RenderHarness::marker();
            h.renderUntil (60000, signal, c.sizes);
            test::setFollow (h, FollowEffect::gate, false); // steady: stretches
            h.set ("refresh", 2.0f);                        // on the grid, the input between refresh and capture
            h.renderUntil (200000, signal, c.sizes);
            h.set ("power", 0.0f); // the samples skip the effects while the repeats fade
            h.renderUntil (230000, signal, c.sizes);
            h.set ("power", 1.0f);
            h.renderUntil ((int64_t) (13.5 * 48000), signal, c.sizes); // past the ring's end

            EXPECT_GT (capturesChecked, 20);
            EXPECT_GT (blocksChecked, 1000);
            EXPECT_EQ (failures, 0);
        }
    }
} // namespace
} // namespace ovrex

#include "../support/RenderHarness.h"
#include "engine/EffectClock.h"
#include "engine/LoFiEffect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace ovrex;

namespace
{
    constexpr float step = 1.0e-3f; // input ramp: sample n carries n x step

    // Runs a ramp through lo-fi at full mix and returns, per sample, the
    // index of the input sample being held, recovered by undoing the
    // one-pole low-pass at 12000 - 10000a Hz.
    std::vector<int> heldIndices (double sampleRate, const TransportSnapshot& transport, int rateLength,
                                  float amount, int samples)
    {
        EffectClock clock;
        clock.prepare (sampleRate);
        clock.startBlock (transport, rateLength, samples);
        LoFiEffect loFi;
        loFi.prepare (sampleRate);
        loFi.reset();
        LoFiEffect::Settings settings;
        settings.amount = amount;
        settings.mix = 1.0f;

        const double corner = 12000.0 - 10000.0 * amount;
        const double alpha = 1.0 - std::exp (-2.0 * 3.14159265358979323846 * corner / sampleRate);

        std::vector<int> held ((size_t) samples);
        double previous = 0.0;
        for (int n = 0; n < samples; ++n)
        {
            float left = (float) n * step, right = left;
            loFi.process (left, right, settings, clock, clock.phaseAt (n));
            held[(size_t) n] = (int) std::lround ((previous + (left - previous) / alpha) / step);
            previous = left;
        }
        return held;
    }
} // namespace

TEST (LoFiEffectTest, HoldsTruncatedThirtyOneTimesAmountPlusOneSamples)
{
    struct Case
    {
        float amount;
        int hold;
    };
    // Free-running clock of one second from the first sample (at 32768 Hz,
    // where the clock's phase is exact).
    for (const Case c : { Case { 1.0f, 32 }, Case { 0.5f, 16 }, Case { 0.02f, 1 } })
    {
        const auto held = heldIndices (32768.0, TransportSnapshot {}, 32768, c.amount, 1000);
        for (int n = 0; n < 1000; ++n)
            ASSERT_EQ (held[(size_t) n], n / c.hold * c.hold) << "amount " << c.amount << " sample " << n;
    }
}

TEST (LoFiEffectTest, HoldGridRestartsOnTheBarLineOfAPlayingHost)
{
    // 32768 Hz at 120 BPM: a 4/4 bar is exactly 65536 samples, so the clock
    // phase is exact. The block starts 1000 samples before a bar line; a hold
    // of 31 leaves a 2-sample block at the bar's end, then the grid restarts.
    TransportSnapshot transport;
    transport.hasPosition = transport.ppqValid = transport.playing = true;
    transport.ppq = 4.0 - 1000.0 / 16384.0;

    const float amount = 0.98f; // truncate(30.38) + 1 = 31
    const auto held = heldIndices (32768.0, transport, 4096, amount, 1200);

    // The bar's grid counts from the previous bar line, 64536 samples
    // before the block: its lines fall on samples 6 + 31k.
    EXPECT_EQ (held[0], 0);  // the first sample after a reset is always latched
    EXPECT_EQ (held[5], 0);
    EXPECT_EQ (held[6], 6);
    EXPECT_EQ (held[997], 967);
    EXPECT_EQ (held[998], 998);
    EXPECT_EQ (held[999], 998);
    EXPECT_EQ (held[1000], 1000); // bar line
    EXPECT_EQ (held[1030], 1000);
    EXPECT_EQ (held[1031], 1031);
}

TEST (LoFiEffectTest, SettingsOfAMovingAmountMatchOneAtATimeBitForBit)
{
    // Over a run the settings are worked out four amounts at a time: hold
    // and coefficient must be settingFor's to the bit, at rates where the
    // corner is inside its limits and where 0.45 x the rate caps it, and
    // for the amounts left over after the last group of four.
    std::vector<float> amounts;
    for (int i = 0; i <= 1000; ++i)
        amounts.push_back ((float) i / 1000.0f);
    for (const float edge : { 0.0f, 1.0f, 1.0f / 31.0f, 2.0f / 31.0f, 30.0f / 31.0f, std::nextafter (1.0f, 0.0f), 1.0e-30f })
        amounts.push_back (edge);

    for (const double sampleRate : { 8000.0, 22050.0, 44100.0, 48000.0, 192000.0 })
    {
        for (const int count : { (int) amounts.size(), 1, 3, 5 })
        {
            std::vector<LoFiEffect::Setting> run ((size_t) count);
            LoFiEffect::settingsFor (amounts.data(), count, sampleRate, run.data());

            for (int i = 0; i < count; ++i)
            {
                const auto one = LoFiEffect::settingFor (amounts[(size_t) i], sampleRate);
                ASSERT_EQ (run[(size_t) i].hold, one.hold) << "amount " << amounts[(size_t) i] << " at " << sampleRate;
                ASSERT_EQ (test::RenderHarness::bitsOf (run[(size_t) i].lowPass), test::RenderHarness::bitsOf (one.lowPass))
                    << "amount " << amounts[(size_t) i] << " at " << sampleRate;
            }
        }
    }
}

TEST (LoFiEffectTest, ARunMatchesItsSamplesOneByOneBitForBit)
{
    // One setting for the run and one per sample, free running and on a
    // playing host, runs of odd lengths across hold blocks (free running,
    // the cycle of 3001 samples wraps).
    for (const bool playing : { false, true })
    {
        for (const int stride : { 0, 1 })
        {
            EffectClock clock;
            clock.prepare (48000.0);
            LoFiEffect one, run;
            for (auto* l : { &one, &run })
            {
                l->prepare (48000.0);
                l->reset();
            }

            int n = 0;
            for (int block = 0; block < 6; ++block)
            {
                TransportSnapshot transport;
                transport.hasPosition = transport.playing = playing;
                transport.bpm = 400.0;
                transport.ppq = 0.37 * block;
                clock.startBlock (transport, 3001, 512);

                for (int first = 0, length = 1; first < 512; first += length, length = std::min (length * 2 + 1, LoFiEffect::maxRun))
                {
                    const int count = std::min (length, 512 - first);
                    std::vector<LoFiEffect::Setting> settings;
                    std::vector<float> left, right;
                    for (int i = 0; i < count; ++i, ++n)
                    {
                        settings.push_back (LoFiEffect::settingFor (0.5f + 0.5f * (float) std::sin (0.01 * n), 48000.0));
                        left.push_back ((float) std::sin (0.05 * n));
                        right.push_back ((float) std::cos (0.023 * n));
                    }

                    std::vector<float> runLeft = left, runRight = right;
                    run.processRun (runLeft.data(), runRight.data(), count, settings.data(), stride, 0.8f, clock, first);

                    for (int i = 0; i < count; ++i)
                    {
                        one.processWith (left[(size_t) i], right[(size_t) i], settings[(size_t) (i * stride)], 0.8f, clock,
                                         clock.phaseAt (first + i));
                        ASSERT_EQ (runLeft[(size_t) i], left[(size_t) i]) << "sample " << first + i << " of block " << block;
                        ASSERT_EQ (runRight[(size_t) i], right[(size_t) i]) << "sample " << first + i << " of block " << block;
                    }
                }
            }
        }
    }
}

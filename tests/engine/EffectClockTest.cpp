#include "engine/EffectClock.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

using namespace ovrex;

namespace
{
    uint32_t bitsOf (float x)
    {
        uint32_t bits;
        std::memcpy (&bits, &x, sizeof (bits));
        return bits;
    }

    float librarySine (double phase, float cycles)
    {
        return (float) std::sin (juce::MathConstants<double>::twoPi * fractionalPart (cycles * phase));
    }
} // namespace

TEST (EffectClockTest, LfoPairsGiveEachLaneTheLibrarySineOfItsOwnCycles)
{
    // Two LFOs of different cycles share one vector: each lane must be the
    // library's sine of its own angle, also where only the other lane takes
    // the library's value (near a zero of its sine) or the long way to the
    // fractional part (phase 0, where both angles are 0).
    juce::Random random (5);
    const auto expectPair = [] (double phase, float first, float second)
    {
        const float cycles[2] = { first, second };
        float out[2];
        EffectClock::sinePair (phase, cycles, out);
        ASSERT_EQ (bitsOf (out[0]), bitsOf (librarySine (phase, first))) << "phase " << phase << " cycles " << first;
        ASSERT_EQ (bitsOf (out[1]), bitsOf (librarySine (phase, second))) << "phase " << phase << " cycles " << second;
    };

    for (int i = 0; i < 500000; ++i)
        expectPair (random.nextDouble(), (float) (1 + random.nextInt (64)), (float) (1 + random.nextInt (64)));

    for (float other : { 1.0f, 3.0f, 7.0f })
    {
        expectPair (0.0, 2.0f, other);
        expectPair (0.5, 2.0f, other); // 2 pi x 0: the first lane's sine is 0
        expectPair (0.25, 2.0f, other); // pi: its sine is tiny
        expectPair (std::nextafter (0.25, 1.0), 2.0f, other);
        expectPair (std::nextafter (0.25, 0.0), 2.0f, other);
    }
}

TEST (EffectClockTest, FreeRunningCycleFollowsEachBlocksRateLengthAndSampleRate)
{
    // The free-running cycle is one slice of the rate: after long runs at one
    // length, a new length, a bar-synced block, a new sample rate or a
    // length at or below 0 must each give the cycle worked out afresh, and
    // the phase must run on from where the previous block left it.
    struct Stretch
    {
        double sampleRate; // 0: no new preparation
        bool barSynced;
        int rateLength;
        int blocks;
        int numSamples;
    };

    const Stretch stretches[] = {
        { 48000.0, false, 24000, 200, 32 },
        { 0.0, false, 7000, 50, 512 },
        { 0.0, true, 7000, 3, 32 },      // a bar at 93 BPM, then free again at the same length
        { 0.0, false, 7000, 40, 32 },
        { 44100.0, false, 7000, 40, 32 }, // same length, new rate
        { 0.0, false, 0, 5, 32 },         // one sample
        { 0.0, false, -3, 5, 32 },
        { 0.0, false, 24000, 5, 17 },
    };

    EffectClock clock;
    double sampleRate = 0.0;
    double expectedStart = 0.0; // where the previous block left the phase

    TransportSnapshot synced;
    synced.hasPosition = synced.playing = synced.ppqValid = true;
    synced.bpm = 93.0;
    synced.ppq = 5.5;

    for (const auto& s : stretches)
    {
        if (s.sampleRate > 0.0)
        {
            sampleRate = s.sampleRate;
            clock.prepare (sampleRate);
            expectedStart = 0.0;
        }

        for (int block = 0; block < s.blocks; ++block)
        {
            clock.startBlock (s.barSynced ? synced : TransportSnapshot {}, s.rateLength, s.numSamples);

            const double cycleSeconds = s.barSynced ? 60.0 * 4.0 / synced.bpm
                                                    : (double) std::max (s.rateLength, 1) / sampleRate;
            const double samplesPerCycle = s.barSynced ? std::max (1.0, cycleSeconds * sampleRate)
                                                       : (double) std::max (s.rateLength, 1);
            ASSERT_EQ (bitsOf (clock.getCycleSeconds()), bitsOf ((float) cycleSeconds)) << s.rateLength;
            ASSERT_EQ (clock.getCycleSampleCount(), std::max (1, (int) nearest (sampleRate * std::max (cycleSeconds, 0.001))));

            const double start = clock.phaseAt (0);
            ASSERT_EQ (start, s.barSynced ? fractionalPart (synced.ppq / 4.0) : expectedStart);

            for (int i : { 1, s.numSamples / 2, s.numSamples })
                ASSERT_EQ (clock.phaseAt (i), EffectClock::fraction (i / samplesPerCycle + start))
                    << s.rateLength << " " << i;

            expectedStart = clock.phaseAt (s.numSamples);
        }
    }
}

TEST (EffectClockTest, BarSyncedCycleFollowsEachBlocksTempoSignatureAndSampleRate)
{
    // The bar-synced terms are kept while tempo, time signature and sample
    // rate stay: a change of any one, a free-running block between synced
    // ones at the same tempo, or a new preparation must each give the bar
    // worked out afresh, and every block's phase comes from its own position.
    struct Block
    {
        double sampleRate; // 0: no new preparation
        bool barSynced;
        double bpm;
        int numerator, denominator;
        double ppq;
    };

    const Block blocks[] = {
        { 48000.0, true, 120.0, 4, 4, 0.0 },
        { 0.0, true, 120.0, 4, 4, 1.25 },
        { 0.0, true, 120.0, 4, 4, 9.75 },  // same terms, a later bar
        { 0.0, true, 97.5, 4, 4, 10.0 },   // new tempo
        { 0.0, true, 120.0, 4, 4, 10.5 },  // and back
        { 0.0, true, 120.0, 3, 4, 11.0 },  // new numerator
        { 0.0, true, 120.0, 3, 8, 11.5 },  // new denominator
        { 0.0, true, 120.0, 0, 0, 12.0 },  // both below 1: taken as 1
        { 0.0, true, 120.0, 1, 64, 12.5 }, // a bar under a quarter: a quarter
        { 0.0, false, 120.0, 3, 8, 0.0 },  // free running between
        { 0.0, true, 120.0, 3, 8, 13.0 },
        { 44100.0, true, 120.0, 3, 8, 13.5 }, // new sample rate, same terms
        { 0.0, true, 120.0, 3, 8, 14.0 },
    };

    EffectClock clock;
    double sampleRate = 0.0;

    for (const auto& b : blocks)
    {
        if (b.sampleRate > 0.0)
        {
            sampleRate = b.sampleRate;
            clock.prepare (sampleRate);
        }

        TransportSnapshot t;
        t.hasPosition = t.playing = t.ppqValid = b.barSynced;
        t.bpm = b.bpm;
        t.ppq = b.ppq;
        t.timeSigNumerator = b.numerator;
        t.timeSigDenominator = b.denominator;
        clock.startBlock (b.barSynced ? t : TransportSnapshot {}, 6000, 32);

        if (! b.barSynced)
            continue;

        const double bar = std::max (0.25, 4.0 * std::max (b.numerator, 1) / std::max (b.denominator, 1));
        const double cycleSeconds = 60.0 * bar / b.bpm;
        const double samplesPerCycle = std::max (1.0, cycleSeconds * sampleRate);
        const double start = fractionalPart (b.ppq / bar);
        ASSERT_EQ (bitsOf (clock.getCycleSeconds()), bitsOf ((float) cycleSeconds)) << b.ppq;
        ASSERT_EQ (clock.getCycleSampleCount(), std::max (1, (int) nearest (sampleRate * std::max (cycleSeconds, 0.001))))
            << b.ppq;
        ASSERT_EQ (clock.getSamplesPerCycle(), samplesPerCycle) << b.ppq;
        ASSERT_EQ (clock.phaseAt (0), start) << b.ppq;
        ASSERT_EQ (clock.phaseAt (17), EffectClock::fraction (17 / samplesPerCycle + start)) << b.ppq;
    }
}

TEST (EffectClockTest, LfoPairOverARunGivesTheSinesOfEachSampleBitForBit)
{
    // sinesOver rotates the pair in registers over a run: sample by sample
    // sinesAt must give the same bits, runs of any length, a new block, a
    // new clock cycle and new cycles between runs included, each run
    // stepping on from where the last left the pair.
    EffectClock clock;
    clock.prepare (48000.0);
    LfoPairOscillator bySample, overRuns;
    const float cycleSets[][2] = { { 3.0f, 5.0f }, { 3.0f, 5.0f }, { 8.0f, 1.0f } };
    constexpr int blockSize = 200;

    for (int block = 0; block < 3; ++block)
    {
        clock.startBlock (TransportSnapshot {}, 9000 + 500 * block, blockSize);
        bySample.restart();
        overRuns.restart();
        const float* cycles = cycleSets[block];
        int start = 0;

        for (const int length : { 1, 7, 64, 3, 1, 124 })
        {
            float run[2 * 124];
            overRuns.sinesOver (clock, start, length, cycles, run);

            for (int i = 0; i < length; ++i)
            {
                float expected[2];
                bySample.sinesAt (clock, start + i, cycles, expected);
                ASSERT_EQ (bitsOf (run[2 * i]), bitsOf (expected[0])) << "block " << block << " sample " << start + i;
                ASSERT_EQ (bitsOf (run[2 * i + 1]), bitsOf (expected[1])) << "block " << block << " sample " << start + i;
            }
            start += length;
        }
        ASSERT_EQ (start, blockSize);
    }
}

TEST (EffectClockTest, PhasesOverARunAreEachSamplesPhaseBitForBit)
{
    // Free running and on a playing host, runs from odd and even samples.
    EffectClock clock;
    clock.prepare (48000.0);

    for (const bool playing : { false, true })
    {
        for (int block = 0; block < 4; ++block)
        {
            TransportSnapshot transport;
            transport.hasPosition = playing;
            transport.playing = playing;
            transport.bpm = 123.0;
            transport.ppq = 3.37 * block;
            clock.startBlock (transport, 7001 + 13 * block, 512);

            for (const int first : { 0, 1, 63, 448 })
            {
                double phases[64];
                clock.phasesOver (first, 64, phases);
                for (int i = 0; i < 64; ++i)
                {
                    const double expected = clock.phaseAt (first + i);
                    ASSERT_EQ (std::memcmp (&phases[i], &expected, sizeof (double)), 0) << "sample " << first + i;
                }
            }
        }
    }
}

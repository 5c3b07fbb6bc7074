#include "engine/EffectClock.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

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

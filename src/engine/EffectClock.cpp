/*
 * Turns the host's transport, or a slice length when the host is not playing, into a phase for
 * each sample, and anchors the LFO oscillators to it. prepare comes first, then startBlock ahead
 * of each block's samples: it settles the cycle length and the block's start phase, which phaseAt,
 * phasesOver and anchor then read. The phase just past the block is kept for the next one. Cycle
 * terms are cached separately for synced and free running, though both modes write the same
 * fields.
 */
#include "engine/EffectClock.h"

#include "engine/EngineMath.h"
#include "engine/SimdPath.h"

#include <algorithm>
#include <cmath>

namespace ovrex
{

#if OVREX_USE_SSE2()
namespace lfo
{
    namespace
    {
        constexpr Lanes both (double x) noexcept { return { { x, x } }; }
    } // namespace

    // Filled by position, so the order must match SineLanes. The series runs from c19 down because
    // the Horner loop starts at series[0].
    const SineLanes sineLanes {
        both (2147483648.0), both (juce::MathConstants<double>::twoPi), both (6.5),
        both (1.0 / juce::MathConstants<double>::pi), both (0.5), both (piHead), both (piTail),
        both (0x1p-44), both (0x1p-20),
        { both (c19), both (c17), both (c15), both (c13), both (c11), both (c9), both (c7), both (c5), both (c3) },
        { 0x7fffffffffffffff, 0x7fffffffffffffff }
    };
} // namespace lfo
#endif

void EffectClock::prepare (double rate) noexcept
{
    sampleRate = std::max (rate, 1.0);
    // The sample rate is in neither cache's comparison, so a new rate must void both by hand.
    freeRunningTermsKnown = false;
    syncedTermsKnown = false;
    reset();
}

void EffectClock::reset() noexcept
{
    blockStartPhase = 0.0;
    nextStartPhase = 0.0;
}

void EffectClock::startBlock (const TransportSnapshot& transport, int rateLengthSamples, int numSamples) noexcept
{
    const bool barSynced = transport.hasPosition && transport.playing
                        && std::isfinite (transport.ppq)
                        && std::isfinite (transport.bpm) && transport.bpm > 0.0;

    if (barSynced)
    {
        if (! (syncedTermsKnown && transport.bpm == syncedBpm // finite and above 0 here: equal is the same bits
               && transport.timeSigNumerator == syncedNumerator
               && transport.timeSigDenominator == syncedDenominator))
        {
            const double numerator = std::max (transport.timeSigNumerator, 1);
            const double denominator = std::max (transport.timeSigDenominator, 1);
            // 6/8 gives 4 x 6 / 8 = 3 quarters; at 120 bpm that is 1.5 s, or 72000 samples at 48
            // kHz.
            syncedBarQuarters = std::max (0.25, 4.0 * numerator / denominator);
            cycleSeconds = 60.0 * syncedBarQuarters / transport.bpm;
            samplesPerCycle = std::max (1.0, cycleSeconds * sampleRate);
            cycleTerms();
            // The raw signature is stored, not the clamped one, since the test above compares raw
            // values.
            syncedBpm = transport.bpm;
            syncedNumerator = transport.timeSigNumerator;
            syncedDenominator = transport.timeSigDenominator;
            syncedTermsKnown = true;
        }

        blockStartPhase = fractionalPart (transport.ppq / syncedBarQuarters);
        // samplesPerCycle and cycleSeconds now hold bar terms, so an unchanged rate length must
        // not pass as known later.
        freeRunningTermsKnown = false;
    }
    else
    {
        // Free running, the cycle's terms depend on the rate length and the
        // sample rate alone: kept while both stay as they are.
        if (! (freeRunningTermsKnown && rateLengthSamples == freeRunningRateLength))
        {
            samplesPerCycle = std::max (rateLengthSamples, 1);
            cycleSeconds = samplesPerCycle / sampleRate;
            cycleTerms();
            freeRunningRateLength = rateLengthSamples;
            freeRunningTermsKnown = true;
            syncedTermsKnown = false;
        }

        // The last block set this in either mode, so when the host stops the phase carries on
        // without a jump.
        blockStartPhase = nextStartPhase;
    }

    nextStartPhase = phaseAt (std::max (numSamples, 0));
}

void EffectClock::phasesOver (int firstIndex, int count, double* out) const noexcept
{
    int i = 0;

   #if OVREX_USE_SSE2()
    // Where both lanes lie above 0 and below 2^31, truncation to int32 is
    // the one fraction() takes; elsewhere each goes through fraction().
    const __m128d cycle = _mm_set1_pd (samplesPerCycle), start = _mm_set1_pd (blockStartPhase);
    const __m128d limit = _mm_set1_pd (2147483648.0);

    for (; i + 2 <= count; i += 2)
    {
        const __m128d x = _mm_add_pd (_mm_div_pd (_mm_setr_pd (firstIndex + i, firstIndex + i + 1), cycle), start);
        const __m128d inside = _mm_and_pd (_mm_cmpgt_pd (x, _mm_setzero_pd()), _mm_cmplt_pd (x, limit));

        // A block starting at phase 0 has x = 0 in its first lane, so that pair takes the slower
        // path.
        if (_mm_movemask_pd (inside) == 3)
        {
            _mm_storeu_pd (out + i, _mm_sub_pd (x, _mm_cvtepi32_pd (_mm_cvttpd_epi32 (x))));
        }
        else
        {
            out[i] = phaseAt (firstIndex + i);
            out[i + 1] = phaseAt (firstIndex + i + 1);
        }
    }
   #endif

    for (; i < count; ++i)
        out[i] = phaseAt (firstIndex + i);
}

void EffectClock::cycleTerms() noexcept
{
    cycleSecondsFloat = (float) cycleSeconds;
    // The 1 ms floor applies here but not to samplesPerCycle: a 10-sample cycle at 48 kHz counts
    // 48 samples here.
    cycleSampleCount = std::max (1, (int) nearest (sampleRate * std::max (cycleSeconds, 0.001)));
}

float EffectClock::cyclesFor (float rateHz) const noexcept
{
    // With a 2 s cycle, 1.3 Hz gives 2.6, so 3 cycles; 0.1 Hz gives 0.2, raised to 1.
    return std::max (1.0f, roundNonNegative (std::max (cycleSecondsFloat, 0.001f) * std::max (rateHz, 0.01f)));
}

void LfoPairOscillator::anchor (const EffectClock& clock, int sampleIndex, const float* cycles) noexcept
{
    const double phase = clock.phaseAt (sampleIndex);
    const double samplesPerCycle = clock.getSamplesPerCycle();
    // Compared before turnSamplesPerCycle is overwritten below; its initial -1 matches no real
    // cycle length, so the first anchor works out both turns.
    const bool sameTurn = samplesPerCycle == turnSamplesPerCycle;

    for (int i = 0; i < 2; ++i)
    {
        const double angle = lfo::angle (phase, cycles[i]);
        sine[i] = std::sin (angle);
        cosine[i] = std::cos (angle);
        anchorCycles[i] = cycles[i];

        if (! (sameTurn && cycles[i] == turnCycles[i]))
        {
            // The angle step() adds per sample: 4 cycles over 96000 samples turn 2 pi / 24000
            // each.
            const double turn = juce::MathConstants<double>::twoPi * cycles[i] / samplesPerCycle;
            turnSine[i] = std::sin (turn);
            turnCosine[i] = std::cos (turn);
            turnCycles[i] = cycles[i];
        }
    }

    turnSamplesPerCycle = samplesPerCycle;
    anchored = true;
}

} // namespace ovrex

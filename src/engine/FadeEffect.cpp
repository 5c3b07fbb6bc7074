#include "engine/FadeEffect.h"

#include "engine/SimdPath.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace ovrex
{

void FadeEffect::prepare (double sampleRate) noexcept
{
    gain.reset (sampleRate, 0.001);
    gain.setCurrentAndTargetValue (1.0f);
    exponent.invalidate();
}

namespace
{
   #if OVREX_USE_SSE2()
    const auto select = [] (__m128 mask, __m128 a, __m128 b) { return _mm_or_ps (_mm_and_ps (mask, a), _mm_andnot_ps (mask, b)); };

    template <int lane>
    float laneOf (__m128 x) noexcept { return _mm_cvtss_f32 (_mm_shuffle_ps (x, x, _MM_SHUFFLE (lane, lane, lane, lane))); }

    // x moved up by `lanes` lanes, zeros coming in.
    template <int lanes>
    __m128 shiftedUp (__m128 x) noexcept { return _mm_castsi128_ps (_mm_slli_si128 (_mm_castps_si128 (x), 4 * lanes)); }

    // The positions of four samples, as repeatPosition gives them: a phase
    // whose float lies strictly between 0 and 1 (nearly all) lies there
    // itself, and converts as it is (the other way round, a phase just under
    // 1 whose float is 1, the long way gives that float too).
    __m128 positionsTheLongWay (const double* phases) noexcept
    {
        return _mm_setr_ps (fade::repeatPosition (phases[0]), fade::repeatPosition (phases[1]),
                            fade::repeatPosition (phases[2]), fade::repeatPosition (phases[3]));
    }

    // Inline in every loop that takes it: a call would spill the loop's lanes.
    forcedinline __m128 positionLanes (const double* phases) noexcept
    {
        const __m128 p = _mm_movelh_ps (_mm_cvtpd_ps (_mm_loadu_pd (phases)), _mm_cvtpd_ps (_mm_loadu_pd (phases + 2)));

        if (_mm_movemask_ps (_mm_and_ps (_mm_cmpgt_ps (p, _mm_setzero_ps()), _mm_cmplt_ps (p, _mm_set1_ps (1.0f)))) == 15)
            return p;

        return positionsTheLongWay (phases);
    }

    // What the gains' targets of a run share.
    struct TargetLanes
    {
        TargetLanes (float amount, float outStart, float e, RampPowers& risePowers, RampPowers& fallPowers) noexcept
            : outStarts (_mm_set1_ps (outStart)), outLength (_mm_set1_ps (std::max (1.0f - outStart, 0.001f))),
              amounts (_mm_set1_ps (amount)), exponent (e), rises (risePowers), falls (fallPowers)
        {
        }

        // The targets at four positions, each lane with process's
        // operations (clamps and minima as std::clamp and std::min pick),
        // the curve's powers from RampPowers.
        __m128 at (__m128 p) const noexcept
        {
            const __m128 zero = _mm_setzero_ps();
            const __m128 one = _mm_set1_ps (1.0f);
            const __m128 risen = _mm_cmpge_ps (p, inLength);
            const __m128 held = _mm_cmple_ps (p, outStarts);

            // Most of a repeat lies past the fade-in and before the
            // fade-out, where the target is 1 - amount (1 - 1) = 1.
            if (_mm_movemask_ps (_mm_and_ps (risen, held)) == 15)
                return one;

            const auto clamp01 = [&] (__m128 x) { return _mm_min_ps (one, _mm_max_ps (zero, x)); };
            // t already in 0..1 (a shaped ramp's value is).
            const auto smooth = [&] (__m128 t)
            {
                return _mm_mul_ps (_mm_mul_ps (t, t), _mm_sub_ps (_mm_set1_ps (3.0f), _mm_mul_ps (_mm_set1_ps (2.0f), t)));
            };

            const auto shaped = [&] (RampPowers& powers, __m128 x)
            {
                // Ramps at their ends need no power.
                const auto inside = [&] { return _mm_movemask_ps (_mm_and_ps (_mm_cmpgt_ps (x, zero), _mm_cmplt_ps (x, one))) != 0; };
                return exponent != 1.0f && inside() ? powers.at (x, exponent) : x;
            };
            const auto target = [&] (__m128 g) { return _mm_sub_ps (one, _mm_mul_ps (amounts, _mm_sub_ps (one, g))); };
            const __m128 fall = shaped (falls, select (held, zero, clamp01 (_mm_div_ps (_mm_sub_ps (p, outStarts), outLength))));

            // Past the fade-in the rise is 1, its smoothstep too, and
            // min (1 - smoothstep (fall), 1) the first.
            if (_mm_movemask_ps (risen) == 15)
                return target (_mm_sub_ps (one, smooth (fall)));

            const __m128 rise = shaped (rises, select (risen, one, clamp01 (_mm_div_ps (p, inLength))));

            // std::min (a, b) is b < a ? b : a.
            return target (_mm_min_ps (_mm_sub_ps (one, smooth (fall)), smooth (rise)));
        }

        __m128 outStarts, outLength, amounts;
        __m128 inLength = _mm_set1_ps (0.025f);
        // p >= 0.025 and p > outStart as one test (a float at or above
        // 0.025 is one above the float just below it): past the fade-in and
        // in the fade-out, where at takes only the fall.
        __m128 fallingFrom = _mm_max_ps (outStarts, _mm_set1_ps (std::nextafter (0.025f, 0.0f)));
        float exponent;
        RampPowers& rises;
        RampPowers& falls;
    };

    // Lanes where rampTargetsEqual (a, b) holds or a == b: a target the
    // gain's ramp does not restart for. A target lies in 0..1 and is 1 - x
    // for a float x, so one that is not 0 lies at least 2^-24 from it, and
    // two that differ lie further apart than the smallest normal float: the
    // relative test alone decides (equal targets pass it too, their
    // difference being 0), their own values their magnitudes.
    __m128 sameTargets (__m128 a, __m128 b) noexcept
    {
        const __m128 difference = _mm_andnot_ps (_mm_set1_ps (-0.0f), _mm_sub_ps (a, b));
        return _mm_cmple_ps (difference, _mm_mul_ps (_mm_set1_ps (std::numeric_limits<float>::epsilon()), _mm_max_ps (a, b)));
    }

    // Four restarted steps of the gain's glide at once: value n is
    // q value(n-1) + k target(n) with q = 1 - k, summed as a prefix (the
    // glide's c + k (t - c) regrouped, within a few roundings of it).
    struct GlideLanes
    {
        explicit GlideLanes (float fraction) noexcept
            : k (_mm_set1_ps (fraction))
        {
            const double q = 1.0 - (double) fraction;
            step = _mm_set1_ps ((float) q);
            twoSteps = _mm_set1_ps ((float) (q * q));
            powers = _mm_setr_ps ((float) q, (float) (q * q), (float) (q * q * q), (float) (q * q * q * q));
        }

        __m128 from (__m128 previous, __m128 targets) const noexcept { return fromScaled (previous, _mm_mul_ps (k, targets)); }

        // from, for targets already times k.
        __m128 fromScaled (__m128 previous, __m128 s) const noexcept
        {
            s = _mm_add_ps (s, _mm_mul_ps (step, shiftedUp<1> (s)));
            s = _mm_add_ps (s, _mm_mul_ps (twoSteps, shiftedUp<2> (s)));
            return _mm_add_ps (s, _mm_mul_ps (powers, previous));
        }

        __m128 k, step, twoSteps, powers;
    };

    // Lanes of 32-bit patterns that lie outside (from, to), both bounds
    // excluded, as unsigned numbers: where a pattern's distance past from's
    // next is not below to's, in signed terms with 2^31 added to both. One
    // integer compare; for floats (or doubles' high halves) of one sign the
    // patterns keep the numbers' order, and every negative one, -0 and NaN
    // lie outside bounds of positive numbers.
    struct OpenRange
    {
        OpenRange (std::uint32_t from, std::uint32_t to) noexcept
            : past (_mm_set1_epi32 ((std::int32_t) (0x80000000u - from - 1u))),
              beyond (_mm_set1_epi32 ((std::int32_t) (0x80000000u + to - from - 2u)))
        {
        }

        __m128i outside (__m128i patterns) const noexcept { return _mm_cmpgt_epi32 (_mm_add_epi32 (patterns, past), beyond); }

        __m128i past, beyond;
    };

    // Whether phases lie inside a held stretch for certain, by the high
    // halves of their bits alone, which keep the order of positive doubles:
    // a phase whose high half lies strictly between the bounds' lies
    // strictly between them. Four phases a compare; a phase within about
    // 2^-20 of a bound fails too, and takes the exact test.
    struct SurelyHeld
    {
        SurelyHeld (double from, double to) noexcept
            : halves (highHalf (from), highHalf (to))
        {
        }

        // Every phase of `groups` groups from `phases`.
        bool over (const double* phases, int groups) const noexcept
        {
            __m128i outside = _mm_setzero_si128();
            for (int k = 0; k < groups; ++k)
            {
                const __m128 phaseHalves = _mm_shuffle_ps (_mm_castpd_ps (_mm_loadu_pd (phases + 4 * k)),
                                                      _mm_castpd_ps (_mm_loadu_pd (phases + 4 * k + 2)), _MM_SHUFFLE (3, 1, 3, 1));
                outside = _mm_or_si128 (outside, halves.outside (_mm_castps_si128 (phaseHalves)));
            }
            return _mm_movemask_epi8 (outside) == 0;
        }

        static std::uint32_t highHalf (double x) noexcept
        {
            std::uint64_t bits;
            std::memcpy (&bits, &x, sizeof bits);
            return (std::uint32_t) (bits >> 32);
        }

        OpenRange halves;
    };

    // Which ramp a stretch runs through (the fade-in's rise or the
    // fade-out's fall), how the ramp bends (the curve at 0, -50 %, +50 %,
    // others) and how its gains reach the samples (dry, full mix, partial).
    enum class RampSide { rising, falling };
    enum class RampPower { straight, squareRoot, square, series };
    enum class RampMix { dry, full, partial };

    // What a stretch through a ramp reads and leaves: its groups run on
    // while every target restarts the glide.
    struct RampStretch
    {
        float* left;
        float* right;
        const double* phases;
        int count;
        __m128 values, targets; // the last group's gains and targets
    };

    // What one side's stretches share: the positions they run over (both
    // bounds excluded), where the ramp starts and its length's reciprocal,
    // and the target as base + r^2 (slope r - offset) for the ramp r: at's
    // 1 - a (1 - g) with g = 1 - smoothstep (r) past the fade-in and before
    // the fade-out's end, and g = smoothstep (r) in the fade-in (where the
    // fall is 0), regrouped.
    struct SideLanes
    {
        SideLanes (RampSide side, const TargetLanes& lanes, RampPowers& rampPowers) noexcept
            : powers (rampPowers)
        {
            const __m128 one = _mm_set1_ps (1.0f);
            const __m128 twoAmounts = _mm_add_ps (lanes.amounts, lanes.amounts);
            const __m128 threeAmounts = _mm_add_ps (twoAmounts, lanes.amounts);
            const bool falls = side == RampSide::falling;
            from = falls ? lanes.fallingFrom : _mm_setzero_ps();
            to = falls ? one : lanes.inLength;
            origin = falls ? lanes.outStarts : _mm_setzero_ps();
            inverseLength = _mm_div_ps (one, falls ? lanes.outLength : lanes.inLength);
            base = falls ? one : _mm_sub_ps (one, lanes.amounts);
            slope = falls ? twoAmounts : _mm_sub_ps (_mm_setzero_ps(), twoAmounts);
            offset = falls ? threeAmounts : _mm_sub_ps (_mm_setzero_ps(), threeAmounts);
        }

        __m128 from, to, origin, inverseLength, base, slope, offset;
        RampPowers& powers;
    };

    // Through a ramp every target restarts the glide: its groups run from i
    // on without the general step's tests, as long as they do for certain
    // (a group where that is not plain goes back to the general step). One
    // loop per side, power and mix, chosen once per run, keeps the constants
    // in registers and the flags out of the loop. The targets are at's
    // formula with fewer operations, each within a few roundings of at's
    // (the run's allowance): the ramp as the distance times the length's
    // reciprocal, unclamped (a position inside the side's bounds puts it in
    // (0, 1) but for a rounding), the smoothstep regrouped as SideLanes has
    // it, for the square root r^2 as the ramp before its root, and all
    // times the glide's fraction k, which the glide takes them by.
    template <RampSide side, RampPower power, RampMix mixForm>
    int runRamp (int i, RampStretch& stretch, const SideLanes& lanes, float exponent, const GlideLanes& glide, __m128 mix) noexcept
    {
        const __m128 one = _mm_set1_ps (1.0f);
        const __m128 from = lanes.from, to = lanes.to, origin = lanes.origin, inverseLength = lanes.inverseLength;
        const __m128 k = glide.k;
        const __m128 base = _mm_mul_ps (k, lanes.base), slope = _mm_mul_ps (k, lanes.slope), offset = _mm_mul_ps (k, lanes.offset);
        // Targets moving on by more than a float epsilon (falling, or rising
        // in the fade-in) restart the glide for certain: targets lie in
        // 0..1, so the relative test's bound is at most that.
        const __m128 restartStep = _mm_mul_ps (k, _mm_set1_ps (std::numeric_limits<float>::epsilon()));
        // A partial mix's blend, dry + mix (g dry - dry), as dry (1 - mix + mix g):
        // one gain for both channels.
        const __m128 dryPart = _mm_sub_ps (one, mix);
        RampPowers& powers = lanes.powers;
        __m128 values = stretch.values, targets = _mm_mul_ps (k, stretch.targets);
        // Held apart from the stretch, whose fields the stores could reach.
        float* const left = stretch.left;
        float* const right = stretch.right;
        const double* const phases = stretch.phases;
        const int count = stretch.count;
        // from < p < to as one test on the floats' bits.
        const auto bitsOf = [] (__m128 x) { return (std::uint32_t) _mm_cvtsi128_si32 (_mm_castps_si128 (x)); };
        const OpenRange bounds (bitsOf (from), bitsOf (to));
        const auto inside = [&] (__m128 p) { return _mm_movemask_ps (_mm_castsi128_ps (bounds.outside (_mm_castps_si128 (p)))) == 0; };

        while (i + 8 <= count)
        {
            // Positions inside the bounds lie in (0, 1), where they are
            // their own phases' floats: one test for both, positionLanes'
            // own only where it fails.
            const double* const at = phases + i + 4;
            __m128 p = _mm_movelh_ps (_mm_cvtpd_ps (_mm_loadu_pd (at)), _mm_cvtpd_ps (_mm_loadu_pd (at + 2)));
            if (! inside (p))
            {
                p = positionLanes (at);
                if (! inside (p))
                    break;
            }

            const __m128 x = _mm_mul_ps (side == RampSide::falling ? _mm_sub_ps (p, origin) : p, inverseLength);
            __m128 next;
            if constexpr (power == RampPower::squareRoot)
            {
                next = _mm_add_ps (base, _mm_mul_ps (x, _mm_sub_ps (_mm_mul_ps (slope, _mm_sqrt_ps (x)), offset)));
            }
            else
            {
                __m128 r = x;
                if constexpr (power == RampPower::square)
                    r = _mm_mul_ps (x, x);
                else if constexpr (power == RampPower::series)
                    r = powers.at (x, exponent);
                next = _mm_add_ps (base, _mm_mul_ps (_mm_mul_ps (r, r), _mm_sub_ps (_mm_mul_ps (slope, r), offset)));
            }

            // The targets before each: the last one's, then the group's own.
            const __m128 lastAndFirst = _mm_shuffle_ps (targets, next, _MM_SHUFFLE (0, 0, 3, 3));
            const __m128 before = _mm_shuffle_ps (lastAndFirst, next, _MM_SHUFFLE (2, 1, 2, 0));
            const __m128 moved = side == RampSide::falling ? _mm_sub_ps (before, next) : _mm_sub_ps (next, before);
            if (_mm_movemask_ps (_mm_cmpgt_ps (moved, restartStep)) != 15)
                break;

            i += 4;
            values = glide.fromScaled (_mm_shuffle_ps (values, values, _MM_SHUFFLE (3, 3, 3, 3)), next);
            targets = next;

            if constexpr (mixForm != RampMix::dry)
            {
                const __m128 g = mixForm == RampMix::full ? values : _mm_add_ps (dryPart, _mm_mul_ps (mix, values));
                _mm_storeu_ps (left + i, _mm_mul_ps (g, _mm_loadu_ps (left + i)));
                _mm_storeu_ps (right + i, _mm_mul_ps (g, _mm_loadu_ps (right + i)));
            }
        }

        stretch.values = values;
        stretch.targets = _mm_div_ps (targets, k);
        return i;
    }

    using RampLoop = int (*) (int, RampStretch&, const SideLanes&, float, const GlideLanes&, __m128) noexcept;

    template <RampSide side, RampPower power>
    RampLoop rampLoopFor (RampMix mixForm) noexcept
    {
        switch (mixForm)
        {
            case RampMix::dry: return runRamp<side, power, RampMix::dry>;
            case RampMix::full: return runRamp<side, power, RampMix::full>;
            case RampMix::partial: break;
        }
        return runRamp<side, power, RampMix::partial>;
    }

    template <RampSide side>
    RampLoop rampLoopFor (float exponent, RampMix mixForm) noexcept
    {
        if (exponent == 1.0f)
            return rampLoopFor<side, RampPower::straight> (mixForm);
        if (exponent == 0.5f)
            return rampLoopFor<side, RampPower::squareRoot> (mixForm);
        if (exponent == 2.0f)
            return rampLoopFor<side, RampPower::square> (mixForm);
        return rampLoopFor<side, RampPower::series> (mixForm);
    }
   #endif
} // namespace

void FadeEffect::processRun (float* left, float* right, const double* slicePhases, int count,
                             const Settings& settings) noexcept
{
    int i = 0;

   #if OVREX_USE_SSE2()
    const float amount = settings.amount;
    const float fraction = gain.glideFraction();
    TargetLanes targetLanes (amount, 0.95f - 0.9f * amount, curveExponent (settings.curvePercent), risePowers, fallPowers);
    const GlideLanes glide (fraction);
    const bool glides = fraction > 0.0f;
    const bool wet = settings.mix > 1.0e-5f;
    const __m128 mix = _mm_set1_ps (std::min (settings.mix, 1.0f));
    const bool fullMix = settings.mix >= 1.0f;
    const auto mixForm = ! wet ? RampMix::dry : fullMix ? RampMix::full : RampMix::partial;

    // A stretch of groups whose every target restarts the ramp runs as
    // lanes; the ramp takes the state it left at the stretch's end.
    bool gliding = false;
    __m128 values = _mm_setzero_ps(), targets = _mm_setzero_ps();
    const auto endStretch = [&]
    {
        if (gliding)
            gain.restartedGlide (laneOf<2> (values), laneOf<3> (values), laneOf<3> (targets));
        gliding = false;
    };

    // Phases whose floats lie past the fade-in and before the fade-out for
    // certain (rounding to float keeps the order), where the target is 1.
    const __m128d heldFrom = _mm_set1_pd ((double) 0.025f);
    const __m128d heldTo = _mm_set1_pd ((double) (0.95f - 0.9f * amount));
    // Whether every phase of `groups` groups from `phases` is held: the
    // least and the largest against the bounds, and their sum not a NaN (min
    // and max can pass over one).
    const auto held = [&] (const double* phases, int groups)
    {
        __m128d least = _mm_loadu_pd (phases), largest = least, sum = least;
        for (int k = 1; k < 2 * groups; ++k)
        {
            const __m128d x = _mm_loadu_pd (phases + 2 * k);
            least = _mm_min_pd (least, x);
            largest = _mm_max_pd (largest, x);
            sum = _mm_add_pd (sum, x);
        }
        const __m128d inside = _mm_and_pd (_mm_cmpge_pd (least, heldFrom), _mm_cmple_pd (largest, heldTo));
        return _mm_movemask_pd (_mm_and_pd (inside, _mm_cmpord_pd (sum, sum))) == 3;
    };

    // blend (dry, g dry, mix) in each lane of group `at`; a full mix
    // multiplies by exactly 1, which changes nothing.
    const auto blendInto = [&] (int at, __m128 g)
    {
        if (! wet)
            return;
        for (float* channel : { left + at, right + at })
        {
            const __m128 dry = _mm_loadu_ps (channel);
            const __m128 moved = _mm_sub_ps (_mm_mul_ps (g, dry), dry);
            _mm_storeu_ps (channel, _mm_add_ps (dry, fullMix ? moved : _mm_mul_ps (mix, moved)));
        }
    };

    // Targets that do not all restart the glide: the ramp takes them in turn.
    const auto steppedGains = [&] (__m128 t)
    {
        endStretch();
        alignas (16) float lanes[4];
        _mm_store_ps (lanes, t);
        for (float& lane : lanes)
            lane = gain.glideTowards (lane);
        return _mm_load_ps (lanes);
    };

    for (; i + 4 <= count; i += 4)
    {
        // A gain settled at exactly 1 over held targets leaves the samples
        // as they are (the blend would only turn -0 into +0): the whole
        // held stretch passes at the cost of finding where it ends, 32 and
        // 16 samples at a time while they are surely held, then 4.
        if (! gliding && ! gain.isSmoothing() && gain.getCurrentValue() == 1.0f && gain.getTargetValue() == 1.0f)
        {
            const SurelyHeld surelyHeld ((double) 0.025f, (double) (0.95f - 0.9f * amount));
            while (i + 32 <= count && surelyHeld.over (slicePhases + i, 8))
                i += 32;
            while (i + 16 <= count && surelyHeld.over (slicePhases + i, 4))
                i += 16;
            while (i + 4 <= count && held (slicePhases + i, 1))
                i += 4;
            if (i + 4 > count)
                break;
        }

        const __m128 p = positionLanes (slicePhases + i);
        const __m128 t = targetLanes.at (p);
        __m128 g;

        // A settled ramp that every target equals holds its value.
        if (! gliding && ! gain.isSmoothing()
            && _mm_movemask_ps (_mm_cmpeq_ps (t, _mm_set1_ps (gain.getTargetValue()))) == 15)
        {
            g = _mm_set1_ps (gain.getCurrentValue());
        }
        else
        {
            const float lastTarget = gliding ? laneOf<3> (targets) : gain.getTargetValue();
            const int same = _mm_movemask_ps (sameTargets (t, _mm_or_ps (shiftedUp<1> (t), _mm_set_ss (lastTarget))));

            if (same == 0 && glides)
            {
                const __m128 previous = gliding ? _mm_shuffle_ps (values, values, _MM_SHUFFLE (3, 3, 3, 3)) : _mm_set1_ps (gain.getCurrentValue());
                values = g = glide.from (previous, t);
                targets = t;
                gliding = true;
            }
            else
            {
                g = steppedGains (t);
            }
        }

        blendInto (i, g);

        // Through the fade-in and the fade-out every target restarts the
        // glide: their groups run on in a loop of their own, as long as they
        // do (from a group that ends inside either).
        const float last = laneOf<3> (p);
        const bool fadingOut = last > laneOf<0> (targetLanes.fallingFrom);
        if (gliding && (fadingOut || (last > 0.0f && last < laneOf<0> (targetLanes.inLength))))
        {
            RampStretch stretch { left, right, slicePhases, count, values, targets };
            const RampSide side = fadingOut ? RampSide::falling : RampSide::rising;
            const SideLanes lanes (side, targetLanes, fadingOut ? fallPowers : risePowers);
            const auto loop = fadingOut ? rampLoopFor<RampSide::falling> (targetLanes.exponent, mixForm)
                                        : rampLoopFor<RampSide::rising> (targetLanes.exponent, mixForm);
            i = loop (i, stretch, lanes, targetLanes.exponent, glide, mix);
            values = stretch.values;
            targets = stretch.targets;
        }
    }

    endStretch();
   #endif

    for (; i < count; ++i)
        process (left[i], right[i], slicePhases[i], settings);
}

void FadeEffect::reset() noexcept
{
    gain.setCurrentAndTargetValue (1.0f);
}

} // namespace ovrex

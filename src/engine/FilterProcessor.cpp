#include "engine/FilterProcessor.h"

#include "engine/RampCompat.h"
#include "engine/SimdPath.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#if OVREX_USE_SSE2()
 #include <emmintrin.h>
#endif

namespace ovrex
{

namespace
{
    constexpr float twoPi = 6.283185307179586f;
    constexpr int stageCount = FilterProcessor::stageCount;

    // Four float lanes and the few lane-wise operations the stages need.
    // Every operation is the plain float one per lane, so each lane gives
    // bit for bit what scalar code with the same operations would.
#if OVREX_USE_SSE2()
    using Quad = __m128;

    inline Quad load (const float* p) noexcept { return _mm_load_ps (p); }
    inline void store (float* p, Quad x) noexcept { _mm_store_ps (p, x); }
    inline Quad add (Quad a, Quad b) noexcept { return _mm_add_ps (a, b); }
    inline Quad sub (Quad a, Quad b) noexcept { return _mm_sub_ps (a, b); }
    inline Quad mul (Quad a, Quad b) noexcept { return _mm_mul_ps (a, b); }

    // std::clamp (x, lowest, highest): maxps and minps keep x where it is
    // NaN, and keep its zero's sign, as the comparisons of std::clamp do.
    inline Quad clampBetween (Quad x, Quad lowest, Quad highest) noexcept
    {
        return _mm_min_ps (highest, _mm_max_ps (lowest, x));
    }

    // Lanes 0-1 of low with lanes 2-3 of high.
    inline Quad halves (Quad low, Quad high) noexcept
    {
        return _mm_castpd_ps (_mm_move_sd (_mm_castps_pd (high), _mm_castps_pd (low)));
    }

    // Lanes 0-1 of low, then lanes 0-1 of high as lanes 2-3.
    inline Quad lowHalves (Quad low, Quad high) noexcept { return _mm_movelh_ps (low, high); }

    // Left and right in lanes 0-1.
    inline Quad stereo (const float* left, const float* right) noexcept
    {
        return _mm_unpacklo_ps (_mm_load_ss (left), _mm_load_ss (right));
    }

    inline float lane2 (Quad x) noexcept { return _mm_cvtss_f32 (_mm_movehl_ps (x, x)); }
    inline float lane3 (Quad x) noexcept { return _mm_cvtss_f32 (_mm_shuffle_ps (x, x, _MM_SHUFFLE (3, 3, 3, 3))); }

    // Lanes 0-1 of four stereo samples, sample by sample: a pair of
    // vectors holds the first two samples' lefts and rights interleaved.
    inline void stereoFour (const float* left, const float* right, Quad& first, Quad& second) noexcept
    {
        const Quad l = _mm_loadu_ps (left), r = _mm_loadu_ps (right);
        first = _mm_unpacklo_ps (l, r);
        second = _mm_unpackhi_ps (l, r);
    }

    // The second sample of an interleaved pair in lanes 0-1.
    inline Quad secondOfPair (Quad x) noexcept { return _mm_movehl_ps (x, x); }

    // Lanes 2-3 of a and b, in lanes 0-1 and 2-3.
    inline Quad highHalves (Quad a, Quad b) noexcept { return _mm_movehl_ps (b, a); }

    // Two stereo pairs (as highHalves holds them) to two lefts and two
    // rights each.
    inline void storeFour (Quad first, Quad second, float* left, float* right) noexcept
    {
        _mm_storeu_ps (left, _mm_shuffle_ps (first, second, _MM_SHUFFLE (2, 0, 2, 0)));
        _mm_storeu_ps (right, _mm_shuffle_ps (first, second, _MM_SHUFFLE (3, 1, 3, 1)));
    }
#else
    struct Quad
    {
        float v[4];
    };

    template <typename Op>
    inline Quad laneWise (Quad a, Quad b, Op op) noexcept
    {
        return { { op (a.v[0], b.v[0]), op (a.v[1], b.v[1]), op (a.v[2], b.v[2]), op (a.v[3], b.v[3]) } };
    }

    inline Quad load (const float* p) noexcept { return { { p[0], p[1], p[2], p[3] } }; }
    inline void store (float* p, Quad x) noexcept { std::copy (x.v, x.v + 4, p); }
    inline Quad add (Quad a, Quad b) noexcept { return laneWise (a, b, [] (float x, float y) { return x + y; }); }
    inline Quad sub (Quad a, Quad b) noexcept { return laneWise (a, b, [] (float x, float y) { return x - y; }); }
    inline Quad mul (Quad a, Quad b) noexcept { return laneWise (a, b, [] (float x, float y) { return x * y; }); }
    inline Quad clampBetween (Quad x, Quad lowest, Quad highest) noexcept
    {
        const Quad low = laneWise (x, lowest, [] (float y, float l) { return y < l ? l : y; });
        return laneWise (low, highest, [] (float y, float h) { return h < y ? h : y; });
    }
    inline Quad halves (Quad low, Quad high) noexcept { return { { low.v[0], low.v[1], high.v[2], high.v[3] } }; }
    inline Quad lowHalves (Quad low, Quad high) noexcept { return { { low.v[0], low.v[1], high.v[0], high.v[1] } }; }
    inline Quad stereo (const float* left, const float* right) noexcept { return { { *left, *right, 0.0f, 0.0f } }; }
    inline float lane2 (Quad x) noexcept { return x.v[2]; }
    inline float lane3 (Quad x) noexcept { return x.v[3]; }

    inline void stereoFour (const float* left, const float* right, Quad& first, Quad& second) noexcept
    {
        first = { { left[0], right[0], left[1], right[1] } };
        second = { { left[2], right[2], left[3], right[3] } };
    }

    inline Quad secondOfPair (Quad x) noexcept { return { { x.v[2], x.v[3], x.v[2], x.v[3] } }; }
    inline Quad highHalves (Quad a, Quad b) noexcept { return { { a.v[2], a.v[3], b.v[2], b.v[3] } }; }

    inline void storeFour (Quad first, Quad second, float* left, float* right) noexcept
    {
        const float lefts[4] = { first.v[0], first.v[2], second.v[0], second.v[2] };
        const float rights[4] = { first.v[1], first.v[3], second.v[1], second.v[3] };
        std::copy (lefts, lefts + 4, left);
        std::copy (rights, rights + 4, right);
    }
#endif

    // A frame's terms as vectors.
    struct TermLanes
    {
        Quad input, feedback, fraction, resonance, amount, gain, lowest, highest;
    };

    template <typename Terms>
    TermLanes lanesOf (const Terms& t) noexcept
    {
        return { load (t.input.data()), load (t.feedback.data()), load (t.fraction.data()), load (t.resonance.data()),
                 load (t.amount.data()), load (t.gain.data()), load (t.lowest.data()), load (t.highest.data()) };
    }

    // The output clamp, std::clamp (x, -2, 2) per lane.
    inline Quad clampOutput (Quad x, const TermLanes& t) noexcept { return clampBetween (x, t.lowest, t.highest); }

    // One sample through the four stages of both sides at once, with the
    // scalar stage's operations in each lane: lanes 0-1 run the low-pass
    // cascade (a stage's output is its state), lanes 2-3 the high-pass one
    // (the stage's input minus its state). Without the high-pass half only
    // lanes 0-1 of the outputs mean anything. fedBack (k) is stage k's
    // feedback term, its coefficient times its state before the pass.
    template <bool withHighPass, typename FedBack>
    inline void runStages (Quad in, FedBack fedBack, Quad (&state)[stageCount], Quad (&out)[stageCount],
                           const TermLanes& t) noexcept
    {
        for (int k = 0; k < stageCount; ++k)
        {
            state[k] = add (mul (t.input, in), fedBack (k));
            out[k] = withHighPass ? halves (state[k], sub (in, state[k])) : state[k];
            in = out[k];
        }
    }

    // The crossfade between two stage outputs plus the resonance emphasis,
    // from the outputs of the first two stages.
    inline Quad blendStages (Quad first, Quad next, Quad out0, Quad out1, const TermLanes& t) noexcept
    {
        const Quad blended = add (first, mul (t.fraction, sub (next, first)));
        return add (blended, mul (mul (mul (sub (out0, out1), t.resonance), t.amount), t.gain));
    }

    // blendStages where the terms make the blend plain: its fraction and
    // emphasis are zeros, which leave the first stage's output as it is
    // (but for the sign of a zero output).
    template <bool plain>
    inline Quad blendOrFirst (Quad first, Quad next, Quad out0, Quad out1, const TermLanes& t) noexcept
    {
        if constexpr (plain)
            return first;
        else
            return blendStages (first, next, out0, out1, t);
    }

    // Stage lp's output in lanes 0-1 and stage hp's in lanes 2-3.
    template <int lp, int hp>
    inline Quad pick (const Quad (&out)[stageCount]) noexcept
    {
        if constexpr (lp == hp)
            return out[lp];
        else
            return halves (out[lp], out[hp]);
    }
} // namespace

void FilterProcessor::prepare (double engineSampleRate)
{
    sampleRate = std::max (engineSampleRate, 1.0);

    const struct { Ramp* ramp; double seconds; } ramps[] = {
        { &position, 0.035 }, { &lowPassResonance, 0.025 }, { &highPassResonance, 0.025 },
        { &lowPassSlope, 0.040 }, { &highPassSlope, 0.040 },
    };

    for (const auto& r : ramps)
    {
        r.ramp->reset (sampleRate, r.seconds);
        r.ramp->setCurrentAndTargetValue (0.0f);
    }

    states = {};
    openLowPassCoefficient = poleCoefficient (20000.0f);
    openHighPassCoefficient = poleCoefficient (20.0f);
    setCoefficients (openLowPassCoefficient, openHighPassCoefficient);
    coefficientCountdown = 0;
    settledFrames = 0;
    effectivePosition = 0.0f;
    termsValid = false;
    coefficientsValid = false;
    settled = false;
    termRampsMoving = false;
    termRampsFresh = false;
}

void FilterProcessor::reset() noexcept
{
    states = {};
    coefficientCountdown = 0;
    settledFrames = 0;
    effectivePosition = position.getCurrentValue();
    termsValid = false;
    settled = false;
}

void FilterProcessor::setTarget (float newPosition, float newLowPassResonance, int newLowPassSlope,
                                 float newHighPassResonance, int newHighPassSlope) noexcept
{
    const struct { Ramp* ramp; float target; } targets[] = {
        { &position, std::clamp (newPosition, -1.0f, 1.0f) },
        { &lowPassResonance, std::clamp (newLowPassResonance, 0.0f, 1.0f) },
        { &highPassResonance, std::clamp (newHighPassResonance, 0.0f, 1.0f) },
        { &lowPassSlope, (float) std::clamp (newLowPassSlope, 0, 3) },
        { &highPassSlope, (float) std::clamp (newHighPassSlope, 0, 3) },
    };

    // Mostly every target is the one a ramp already has, which setRampTarget
    // would leave alone (a NaN never equals and goes through it).
    bool retargeted = false;

    for (const auto& t : targets)
    {
        if (! (t.target == t.ramp->getTargetValue()))
        {
            setRampTarget (*t.ramp, t.target);
            retargeted = true;
        }
    }

    // A new target may start a ramp, or move a resonance's or slope's value
    // at once.
    if (retargeted)
    {
        termRampsMoving = true;
        termRampsFresh = false;
    }

    // A new target starts a ramp (or, without ramps, moves the value at once).
    if (retargeted && settled)
    {
        settled = isSettled();
        if (! settled)
            catchUpCountdown();
    }
}

float FilterProcessor::poleCoefficient (float frequency) const noexcept
{
    return std::exp (-twoPi * frequency / (float) sampleRate);
}

void FilterProcessor::updateCoefficients (float p) noexcept
{
    // At most one side is closing: the other's amount is 0, whose power is
    // exactly 1, so its corner is the open one worked out in prepare.
    const float lpAmount = std::max (-p, 0.0f);
    const float hpAmount = std::max (p, 0.0f);
    setCoefficients (lpAmount == 0.0f ? openLowPassCoefficient
                                      : poleCoefficient (20000.0f * std::pow (0.02f, lpAmount)),
                     hpAmount == 0.0f ? openHighPassCoefficient
                                      : poleCoefficient (20.0f * std::pow (200.0f, hpAmount)));
    coefficientsPosition = p;
    coefficientsValid = true;
}

void FilterProcessor::setCoefficients (float a, float b) noexcept
{
    // The stages' lanes of the terms change only with the coefficients
    // (the frame that updates them also works out its other terms).
    lowPassCoefficient = a;
    highPassCoefficient = b;
    terms.input = sides (1.0f - a, 1.0f - b);
    terms.feedback = sides (a, b);
}

FilterProcessor::StageBlend FilterProcessor::blendFor (float slope, float amount) noexcept
{
    // Linear crossfade between neighbouring stage outputs: sigma 0 is the
    // first stage, 3 the last, fractions blend the effective order. Sigma
    // is never negative, so truncation is its floor.
    const float sigma = std::clamp (slope * amount, 0.0f, 3.0f);
    StageBlend blend;
    blend.stage = (int) sigma;
    blend.next = std::min (blend.stage, 2) + 1;
    blend.fraction = sigma - (float) blend.stage;
    return blend;
}

inline float FilterProcessor::nextPosition (float followValue, float followDepth, bool followed) noexcept
{
    float p = position.getNextValue();
    if (followed)
        p += (followValue - p) * followDepth;
    effectivePosition = p;
    return p;
}

const FilterProcessor::Kernels& FilterProcessor::moveFrame (float followValue, float followDepth) noexcept
{
    const bool followed = follows (followValue);
    const float p = nextPosition (followValue, followDepth, followed);

    // A term ramp's step and the coefficients' step call out of line, which
    // the other frames need not make room for.
    if (termRampsMoving || coefficientCountdown <= 1)
        return moveFrameWithSteps (p, followed);

    --coefficientCountdown;

    // The frame's terms are kept while nothing they are made of moves: the
    // position (to the bit, signed zeros differ), the resonance and slope
    // ramps and the coefficients.
    if (! termsValid || ! sameBits (p, termsPosition))
        updateTerms (p);

    return kernelsAfterMove (followed);
}

const FilterProcessor::Kernels& FilterProcessor::moveFrameWithSteps (float p, bool followed) noexcept
{
    return stepFrame (p, followed);
}

inline const FilterProcessor::Kernels& FilterProcessor::stepFrame (float p, bool followed) noexcept
{
    bool changed = ! termsValid || ! sameBits (p, termsPosition);

    if (termRampsMoving)
        changed |= stepTermRamps();

    // Coefficients follow the position in steps of 16 samples; powf and
    // expf stay off the per-sample path.
    if (coefficientCountdown-- <= 1)
    {
        updateCoefficients (p);
        coefficientCountdown = coefficientInterval;
        changed = true;
    }

    if (changed)
        updateTerms (p);

    return kernelsAfterMove (followed);
}

inline const FilterProcessor::Kernels& FilterProcessor::kernelsAfterMove (bool followed) noexcept
{
    // Follow moves the position from frame to frame; without it the ramps
    // tell whether the next frames repeat this one: isSettled, less what
    // this frame knows. The terms are p's now, and without Follow p is the
    // target to the bit once the position's ramp stands still; the term
    // ramps were just stepped, so termRampsMoving is exact. The frame's
    // kernel changes only the states, so this is known before it runs.
    settled = ! followed && ! termRampsMoving && ! position.isSmoothing() && coefficientsValid
              && sameBits (coefficientsPosition, position.getTargetValue());

    if (settled && stagePair == 0)
        return settledKernels();

    return *kernels;
}

const FilterProcessor::Kernels& FilterProcessor::settledKernels() noexcept
{
    const Kernels* const frameKernels = kernels;

    // Settled frames repeat these terms: where they make the blends plain,
    // the kernels without them (a moving frame keeps the test off its path).
    // This frame still runs the blends, as the frames before it did.
    if (plainTerms())
        kernels = &plainKernels;

    return *frameKernels;
}

int FilterProcessor::countdownAfter (int countdown, unsigned frames) noexcept
{
    // nextCountdown, frames times: from 1 (or below) the countdown cycles
    // through interval, ..., 1, so it is the frames' distance back from
    // there, taken modulo the interval (a power of two, so a mask).
    static_assert ((coefficientInterval & (coefficientInterval - 1)) == 0);

    if (frames == 0)
        return countdown;

    // In unsigned arithmetic the count may have wrapped: the interval
    // divides 2^32, so the mask still gives its remainder.
    return (int) (((unsigned) (std::max (countdown, 1) - 1) - frames) & (coefficientInterval - 1)) + 1;
}

bool FilterProcessor::sameBits (float a, float b) noexcept
{
    uint32_t x, y;
    std::memcpy (&x, &a, sizeof (x));
    std::memcpy (&y, &b, sizeof (y));
    return x == y;
}

bool FilterProcessor::stepTermRamps() noexcept
{
    bool stepped = false;

    for (auto* ramp : { &lowPassResonance, &highPassResonance, &lowPassSlope, &highPassSlope })
    {
        if (ramp->isSmoothing())
        {
            ramp->getNextValue();
            stepped = true;
        }
    }

    if (stepped)
        termRampsFresh = false;

    termRampsMoving = lowPassResonance.isSmoothing() || highPassResonance.isSmoothing() || lowPassSlope.isSmoothing()
                      || highPassSlope.isSmoothing();
    return stepped;
}

inline void FilterProcessor::updateTerms (float p) noexcept
{
    // The resonances and slopes change only when their ramps do.
    if (! termRampsFresh)
    {
        terms.resonance = sides (lowPassResonance.getCurrentValue(), highPassResonance.getCurrentValue());
        slopes = { lowPassSlope.getCurrentValue(), highPassSlope.getCurrentValue(), 0.0f, 0.0f };
        termRampsFresh = true;
    }

    // What both channels share, in the lanes of each side.
   #if OVREX_USE_SSE2()
    // Both sides' amounts and blends at once (lane 0 the low-pass, lane 1
    // the high-pass), with the scalar operations of std::max and blendFor:
    // max (0, x) and min (3, x) pick as std::max (x, 0) and std::clamp do,
    // signed zeros and NaN included, and cvttps2dq truncates as cvttss2si.
    const __m128 signedPosition = _mm_xor_ps (_mm_set1_ps (p), _mm_setr_ps (-0.0f, 0.0f, 0.0f, 0.0f));
    const __m128 amounts = _mm_max_ps (_mm_setzero_ps(), signedPosition);
    const __m128 sigma = _mm_min_ps (_mm_set1_ps (3.0f),
                                     _mm_max_ps (_mm_setzero_ps(), _mm_mul_ps (_mm_load_ps (slopes.data()), amounts)));
    const __m128i stages = _mm_cvttps_epi32 (sigma);
    const __m128 fractions = _mm_sub_ps (sigma, _mm_cvtepi32_ps (stages));
    _mm_store_ps (terms.fraction.data(), _mm_unpacklo_ps (fractions, fractions));
    _mm_store_ps (terms.amount.data(), _mm_unpacklo_ps (amounts, amounts));
    const int lpStage = _mm_cvtsi128_si32 (stages);
    const int hpStage = _mm_cvtsi128_si32 (_mm_shuffle_epi32 (stages, _MM_SHUFFLE (1, 1, 1, 1)));
   #else
    const float lpAmount = std::max (-p, 0.0f);
    const float hpAmount = std::max (p, 0.0f);
    const StageBlend lpBlend = blendFor (slopes[0], lpAmount);
    const StageBlend hpBlend = blendFor (slopes[1], hpAmount);
    terms.fraction = sides (lpBlend.fraction, hpBlend.fraction);
    terms.amount = sides (lpAmount, hpAmount);
    const int lpStage = lpBlend.stage;
    const int hpStage = hpBlend.stage;
   #endif

    termsPosition = p;
    termsValid = true;
    stagePair = lpStage * stageCount + hpStage;
    kernels = &kernelsFor (stagePair);
}

bool FilterProcessor::plainTerms() const noexcept
{
    // Per side a fraction of 0 and an amount or resonance of 0 (a NaN is
    // neither, and keeps the blends).
    for (const size_t side : { size_t { 0 }, size_t { 2 } })
        if (! (terms.fraction[side] == 0.0f && (terms.amount[side] == 0.0f || terms.resonance[side] == 0.0f)))
            return false;
    return true;
}

template <int lpStage, int hpStage, bool plain>
constexpr FilterProcessor::Kernels FilterProcessor::kernelsOf() noexcept
{
    return { [] (FilterProcessor& f, float& left, float& right) noexcept
             { f.filterFrame<lpStage, hpStage, plain> (left, right); },
             [] (FilterProcessor& f, const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                 int count) noexcept { f.runSettled<lpStage, hpStage, plain> (inLeft, inRight, outLeft, outRight, count); } };
}

template <size_t... pairs>
constexpr std::array<FilterProcessor::Kernels, sizeof... (pairs)>
    FilterProcessor::kernelTable (std::index_sequence<pairs...>) noexcept
{
    return { { kernelsOf<(int) (pairs / stageCount), (int) (pairs % stageCount), false>()... } };
}

const FilterProcessor::Kernels& FilterProcessor::kernelsFor (int stagePair) noexcept
{
    static constexpr auto table = kernelTable (std::make_index_sequence<stageCount * stageCount>());
    return table[(size_t) stagePair];
}

const FilterProcessor::Kernels FilterProcessor::plainKernels = FilterProcessor::kernelsOf<0, 0, true>();

template <int hpStage>
void FilterProcessor::filterPlainFrame (float& left, float& right) noexcept
{
    // filterFrame's lanes with the high-pass one pass behind the low-pass:
    // pass k runs low-pass stage k on lanes 0-1 and high-pass stage k - 1
    // on lanes 2-3, whose input is already there (the low-pass's first
    // stage, then the high-pass stage before). Five passes for eight.
    const TermLanes t = lanesOf (terms);
    Quad old[stageCount], state[stageCount + 1], in[stageCount + 1];

    for (int k = 0; k < stageCount; ++k)
        old[k] = load (states[(size_t) k].data());

    // Pass k's states: low-pass stage k's, high-pass stage k - 1's.
    const auto pass = [&t] (Quad x, Quad s) { return add (mul (t.input, x), mul (t.feedback, s)); };
    in[0] = stereo (&left, &right);
    state[0] = pass (in[0], old[0]);
    in[1] = lowHalves (state[0], state[0]);

    for (int k = 1; k <= stageCount; ++k)
    {
        state[k] = pass (in[k], k < stageCount ? halves (old[k], old[k - 1]) : old[k - 1]);
        if (k < stageCount)
            in[k + 1] = halves (state[k], sub (in[k], state[k]));
    }

    for (int k = 0; k < stageCount; ++k)
        store (states[(size_t) k].data(), halves (state[k], state[k + 1]));

    // High-pass stage k's output, its input minus its state, from pass k + 1.
    const Quad hp = clampOutput (sub (in[hpStage + 1], state[hpStage + 1]), t);
    left = lane2 (hp);
    right = lane3 (hp);
}

template <int lpStage, int hpStage, bool plain>
void FilterProcessor::filterFrame (float& left, float& right) noexcept
{
    if constexpr (plain && lpStage == 0)
    {
        filterPlainFrame<hpStage> (left, right);
        return;
    }

    // The low-pass cascade on lanes 0-1 up to the last stage its blend
    // reads; from there the high-pass cascade runs on lanes 2-3 from the
    // low-pass result, beside the low-pass's remaining stages (as in
    // filterPlainFrame), then alone. Every lane does the operations of one
    // cascade in turn, so the order of the passes leaves its bits alone.
    constexpr int lpNext = std::min (lpStage, 2) + 1, hpNext = std::min (hpStage, 2) + 1;
    constexpr int lpLast = plain ? lpStage : lpNext;
    const TermLanes t = lanesOf (terms);
    Quad fedBack[stageCount], lowPass[stageCount] {}, highPass[stageCount] {}, hpOut[stageCount] {};

    // Both cascades start from the same states, so share their feedback terms.
    for (int k = 0; k < stageCount; ++k)
        fedBack[k] = mul (t.feedback, load (states[(size_t) k].data()));

    Quad x = stereo (&left, &right);

    for (int k = 0; k <= lpLast; ++k)
        x = lowPass[k] = add (mul (t.input, x), fedBack[k]);

    const Quad lp = blendOrFirst<plain> (lowPass[lpStage], lowPass[lpNext], lowPass[0], lowPass[1], t);

    // Lanes 0-1 the next low-pass stage's input, lanes 2-3 the high-pass's.
    x = lowHalves (x, lp);
    int j = 0;

    for (int k = lpLast + 1; k < stageCount; ++k, ++j)
    {
        const Quad state = add (mul (t.input, x), halves (fedBack[k], fedBack[j]));
        lowPass[k] = highPass[j] = state;
        x = hpOut[j] = halves (state, sub (x, state));
    }

    for (; j < stageCount; ++j)
    {
        highPass[j] = add (mul (t.input, x), fedBack[j]);
        x = hpOut[j] = sub (x, highPass[j]);
    }

    const Quad hp = clampOutput (blendOrFirst<plain> (hpOut[hpStage], hpOut[hpNext], hpOut[0], hpOut[1], t), t);

    for (int k = 0; k < stageCount; ++k)
        store (states[(size_t) k].data(), halves (lowPass[k], highPass[k]));

    left = lane2 (hp);
    right = lane3 (hp);
}

bool FilterProcessor::isSettled() const noexcept
{
    const float p = position.getTargetValue();

    for (const auto* ramp : { &position, &lowPassResonance, &highPassResonance, &lowPassSlope, &highPassSlope })
        if (ramp->isSmoothing())
            return false;

    return termsValid && sameBits (termsPosition, p) && coefficientsValid && sameBits (coefficientsPosition, p);
}

void FilterProcessor::processFrames (const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                                     int count) noexcept
{
    for (int i = 0; i < count; ++i)
    {
        if (settled)
        {
            // Every frame from here would work out the same coefficients and
            // terms again: one run with them fixed.
            kernels->run (*this, inLeft + i, inRight + i, outLeft + i, outRight + i, count - i);
            return;
        }

        // processFrame without Follow, before the filter settles: mostly a
        // frame that steps a ramp, so all of moveFrame's work inline.
        float left = inLeft[i];
        float right = inRight[i];
        stepFrame (nextPosition (-2.0f, 1.0f, false), false).frame (*this, left, right);
        outLeft[i] = left;
        outRight[i] = right;
    }
}

template <int lpStage, int hpStage, bool plain>
void FilterProcessor::runSettled (const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                                  int count) noexcept
{
    catchUpCountdown();

    if (count < 2)
    {
        for (int i = 0; i < count; ++i)
        {
            float left = inLeft[i], right = inRight[i];
            filterFrame<lpStage, hpStage, plain> (left, right);
            outLeft[i] = left;
            outRight[i] = right;
        }

        coefficientCountdown = countdownAfter (coefficientCountdown, (unsigned) count);
        return;
    }

    // The high-pass half runs two samples behind the low-pass half, so that
    // one pass of the stages carries both cascades: the low-pass of sample
    // i in lanes 0-1 and the high-pass of sample i - 2 in lanes 2-3, from
    // the low-pass result of two passes before. Every lane still does
    // exactly the operations of filterFrame, and no pass waits for the one
    // just before it to blend. The first two passes have no high-pass half
    // and the last two no low-pass half: their idle lanes keep their states.
    constexpr int lpNext = std::min (lpStage, 2) + 1, hpNext = std::min (hpStage, 2) + 1;
    const TermLanes t = lanesOf (terms);
    Quad state[stageCount], kept[stageCount], out[stageCount];
    const auto fedBack = [&state, &t] (int k) { return mul (t.feedback, state[k]); };

    for (int k = 0; k < stageCount; ++k)
        state[k] = kept[k] = load (states[(size_t) k].data());

    // A pass on stereo sample x (lanes 0-1) and the blend of two passes
    // before; the blend it returns holds the output of sample i - 2 in
    // lanes 2-3.
    const auto pass = [&] (Quad x, Quad earlier)
    {
        runStages<true> (lowHalves (x, earlier), fedBack, state, out, t);
        if constexpr (plain)
            return pick<lpStage, hpStage> (out);
        else
            return blendStages (pick<lpStage, hpStage> (out), pick<lpNext, hpNext> (out), out[0], out[1], t);
    };

    const Quad first = stereo (inLeft, inRight);
    Quad older = pass (first, first);
    Quad old = pass (stereo (inLeft + 1, inRight + 1), first);

    for (int k = 0; k < stageCount; ++k)
        state[k] = halves (state[k], kept[k]);

    // Four samples at a time read and write whole vectors per channel.
    int i = 2;

    for (; i + 4 <= count; i += 4)
    {
        Quad x01, x23;
        stereoFour (inLeft + i, inRight + i, x01, x23);
        const Quad b0 = pass (x01, older);
        const Quad b1 = pass (secondOfPair (x01), old);
        const Quad b2 = pass (x23, b0);
        const Quad b3 = pass (secondOfPair (x23), b1);
        storeFour (highHalves (clampOutput (b0, t), clampOutput (b1, t)),
                   highHalves (clampOutput (b2, t), clampOutput (b3, t)), outLeft + i - 2, outRight + i - 2);
        older = b2;
        old = b3;
    }

    for (; i < count; ++i)
    {
        const Quad b = pass (stereo (inLeft + i, inRight + i), older);
        const Quad y = clampOutput (b, t);
        outLeft[i - 2] = lane2 (y);
        outRight[i - 2] = lane3 (y);
        older = old;
        old = b;
    }

    for (int k = 0; k < stageCount; ++k)
        kept[k] = state[k];

    const Quad last = clampOutput (pass (older, older), t);
    const Quad next = clampOutput (pass (old, old), t);
    outLeft[count - 2] = lane2 (last);
    outRight[count - 2] = lane3 (last);
    outLeft[count - 1] = lane2 (next);
    outRight[count - 1] = lane3 (next);

    for (int k = 0; k < stageCount; ++k)
        store (states[(size_t) k].data(), halves (kept[k], state[k]));

    coefficientCountdown = countdownAfter (coefficientCountdown, (unsigned) count);
}

} // namespace ovrex

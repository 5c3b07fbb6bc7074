#include "engine/FilterProcessor.h"

#include "core/JuceCompat.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
 #include <xmmintrin.h>
#endif

namespace ovrex
{

namespace
{
    constexpr float twoPi = 6.283185307179586f;
    constexpr float resonanceGain = 1.35f;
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

    lowPassState = {};
    highPassState = {};
    lowPassCoefficient = poleCoefficient (20000.0f);
    highPassCoefficient = poleCoefficient (20.0f);
    coefficientCountdown = 0;
    effectivePosition = 0.0f;
    termsValid = false;
    coefficientsValid = false;
}

void FilterProcessor::reset() noexcept
{
    lowPassState = {};
    highPassState = {};
    coefficientCountdown = 0;
    effectivePosition = position.getCurrentValue();
    termsValid = false;
}

void FilterProcessor::setTarget (float newPosition, float newLowPassResonance, int newLowPassSlope,
                                 float newHighPassResonance, int newHighPassSlope) noexcept
{
    setRampTarget (position, std::clamp (newPosition, -1.0f, 1.0f));
    setRampTarget (lowPassResonance, std::clamp (newLowPassResonance, 0.0f, 1.0f));
    setRampTarget (highPassResonance, std::clamp (newHighPassResonance, 0.0f, 1.0f));
    setRampTarget (lowPassSlope, (float) std::clamp (newLowPassSlope, 0, 3));
    setRampTarget (highPassSlope, (float) std::clamp (newHighPassSlope, 0, 3));
}

float FilterProcessor::poleCoefficient (float frequency) const noexcept
{
    return std::exp (-twoPi * frequency / (float) sampleRate);
}

void FilterProcessor::updateCoefficients (float p) noexcept
{
    const float lpAmount = std::max (-p, 0.0f);
    const float hpAmount = std::max (p, 0.0f);
    lowPassCoefficient = poleCoefficient (20000.0f * std::pow (0.02f, lpAmount));
    highPassCoefficient = poleCoefficient (20.0f * std::pow (200.0f, hpAmount));
    coefficientsPosition = p;
    coefficientsValid = true;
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

void FilterProcessor::processFrame (float& left, float& right, float followValue, float followDepth) noexcept
{
    float p = position.getNextValue();
    if (std::abs (followValue) <= 1.0f)
        p += (followValue - p) * followDepth;
    effectivePosition = p;

    // The frame's terms are kept while nothing they are made of moves: the
    // position (to the bit, signed zeros differ), the resonance and slope
    // ramps and the coefficients.
    bool changed = ! termsValid || ! sameBits (p, termsPosition);

    for (auto* ramp : { &lowPassResonance, &highPassResonance, &lowPassSlope, &highPassSlope })
    {
        if (ramp->isSmoothing())
        {
            ramp->getNextValue();
            changed = true;
        }
    }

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

    left = filterChannel<-1, -1> (left, lowPassState[0], highPassState[0], terms);
    right = filterChannel<-1, -1> (right, lowPassState[1], highPassState[1], terms);
}

bool FilterProcessor::sameBits (float a, float b) noexcept
{
    uint32_t x, y;
    std::memcpy (&x, &a, sizeof (x));
    std::memcpy (&y, &b, sizeof (y));
    return x == y;
}

void FilterProcessor::updateTerms (float p) noexcept
{
    // What both channels share.
    terms.a = lowPassCoefficient;
    terms.b = highPassCoefficient;
    terms.oneMinusA = 1.0f - terms.a;
    terms.oneMinusB = 1.0f - terms.b;
    terms.lpAmount = std::max (-p, 0.0f);
    terms.hpAmount = std::max (p, 0.0f);
    terms.lpResonance = lowPassResonance.getCurrentValue();
    terms.hpResonance = highPassResonance.getCurrentValue();
    terms.lpBlend = blendFor (lowPassSlope.getCurrentValue(), terms.lpAmount);
    terms.hpBlend = blendFor (highPassSlope.getCurrentValue(), terms.hpAmount);
    termsPosition = p;
    termsValid = true;
}

template <int lpStage, int hpStage>
float FilterProcessor::filterChannel (float x, ChannelState& lowPass, ChannelState& highPass,
                                      const FrameTerms& t) noexcept
{
    // A fixed stage lets the run keep every state in registers; -1 reads the
    // blend's stage.
    const int ls = lpStage >= 0 ? lpStage : t.lpBlend.stage;
    const int ln = lpStage >= 0 ? std::min (lpStage, 2) + 1 : t.lpBlend.next;
    const int hs = hpStage >= 0 ? hpStage : t.hpBlend.stage;
    const int hn = hpStage >= 0 ? std::min (hpStage, 2) + 1 : t.hpBlend.next;

    float y[stageCount];
    float in = x;
    for (int k = 0; k < stageCount; ++k)
    {
        float& s = lowPass[(size_t) k];
        s = t.oneMinusA * in + t.a * s;
        y[k] = s;
        in = s;
    }

    float lp = y[ls] + t.lpBlend.fraction * (y[ln] - y[ls]);
    lp += (y[0] - y[1]) * t.lpResonance * t.lpAmount * resonanceGain;

    float h[stageCount];
    in = lp;
    for (int k = 0; k < stageCount; ++k)
    {
        float& state = highPass[(size_t) k];
        state = t.oneMinusB * in + t.b * state;
        h[k] = in - state;
        in = h[k];
    }

    float hp = h[hs] + t.hpBlend.fraction * (h[hn] - h[hs]);
    hp += (h[0] - h[1]) * t.hpResonance * t.hpAmount * resonanceGain;

    return std::clamp (hp, -2.0f, 2.0f);
}

bool FilterProcessor::isSettled() const noexcept
{
    const float p = position.getTargetValue();

    for (const auto* ramp : { &position, &lowPassResonance, &highPassResonance, &lowPassSlope, &highPassSlope })
        if (ramp->isSmoothing())
            return false;

    return termsValid && sameBits (termsPosition, p) && coefficientsValid && sameBits (coefficientsPosition, p);
}

void FilterProcessor::processBlock (const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                                    int count) noexcept
{
    for (int i = 0; i < count; ++i)
    {
        if (isSettled())
        {
            // Every frame from here would work out the same coefficients and
            // terms again: one run with them fixed.
            using Run = void (FilterProcessor::*) (const float*, const float*, float*, float*, int) noexcept;
            static constexpr Run runs[stageCount][stageCount] = {
                { &FilterProcessor::runSettled<0, 0>, &FilterProcessor::runSettled<0, 1>,
                  &FilterProcessor::runSettled<0, 2>, &FilterProcessor::runSettled<0, 3> },
                { &FilterProcessor::runSettled<1, 0>, &FilterProcessor::runSettled<1, 1>,
                  &FilterProcessor::runSettled<1, 2>, &FilterProcessor::runSettled<1, 3> },
                { &FilterProcessor::runSettled<2, 0>, &FilterProcessor::runSettled<2, 1>,
                  &FilterProcessor::runSettled<2, 2>, &FilterProcessor::runSettled<2, 3> },
                { &FilterProcessor::runSettled<3, 0>, &FilterProcessor::runSettled<3, 1>,
                  &FilterProcessor::runSettled<3, 2>, &FilterProcessor::runSettled<3, 3> },
            };

            (this->*runs[terms.lpBlend.stage][terms.hpBlend.stage]) (inLeft + i, inRight + i, outLeft + i,
                                                                     outRight + i, count - i);
            effectivePosition = termsPosition;
            return;
        }

        float left = inLeft[i];
        float right = inRight[i];
        processFrame (left, right, -2.0f, 1.0f);
        outLeft[i] = left;
        outRight[i] = right;
    }
}

template <int lpStage, int hpStage>
void FilterProcessor::runSettled (const float* inLeft, const float* inRight, float* outLeft, float* outRight,
                                  int count) noexcept
{
    const FrameTerms t = terms;
    int countdown = coefficientCountdown;

#if defined(__SSE2__)
    // Both channels side by side in one vector, with exactly the operations
    // of filterChannel in the same order: each lane is bit for bit the
    // scalar result (the clamp keeps std::clamp's order for NaN and zeros).
    constexpr int ls = lpStage, ln = std::min (lpStage, 2) + 1, hs = hpStage, hn = std::min (hpStage, 2) + 1;
    const __m128 a = _mm_set1_ps (t.a), oneMinusA = _mm_set1_ps (t.oneMinusA);
    const __m128 b = _mm_set1_ps (t.b), oneMinusB = _mm_set1_ps (t.oneMinusB);
    const __m128 lpFraction = _mm_set1_ps (t.lpBlend.fraction), hpFraction = _mm_set1_ps (t.hpBlend.fraction);
    const __m128 lpResonance = _mm_set1_ps (t.lpResonance), lpAmount = _mm_set1_ps (t.lpAmount);
    const __m128 hpResonance = _mm_set1_ps (t.hpResonance), hpAmount = _mm_set1_ps (t.hpAmount);
    const __m128 gain = _mm_set1_ps (resonanceGain), lowest = _mm_set1_ps (-2.0f), highest = _mm_set1_ps (2.0f);
    __m128 lowPass[stageCount], highPass[stageCount];

    for (int k = 0; k < stageCount; ++k)
    {
        lowPass[k] = _mm_setr_ps (lowPassState[0][(size_t) k], lowPassState[1][(size_t) k], 0.0f, 0.0f);
        highPass[k] = _mm_setr_ps (highPassState[0][(size_t) k], highPassState[1][(size_t) k], 0.0f, 0.0f);
    }

    for (int i = 0; i < count; ++i)
    {
        __m128 in = _mm_unpacklo_ps (_mm_load_ss (inLeft + i), _mm_load_ss (inRight + i));

        for (auto& state : lowPass)
        {
            state = _mm_add_ps (_mm_mul_ps (oneMinusA, in), _mm_mul_ps (a, state));
            in = state;
        }

        __m128 lp = _mm_add_ps (lowPass[ls], _mm_mul_ps (lpFraction, _mm_sub_ps (lowPass[ln], lowPass[ls])));
        lp = _mm_add_ps (lp, _mm_mul_ps (_mm_mul_ps (_mm_mul_ps (_mm_sub_ps (lowPass[0], lowPass[1]), lpResonance),
                                                     lpAmount),
                                         gain));

        __m128 h[stageCount];
        in = lp;

        for (int k = 0; k < stageCount; ++k)
        {
            highPass[k] = _mm_add_ps (_mm_mul_ps (oneMinusB, in), _mm_mul_ps (b, highPass[k]));
            h[k] = _mm_sub_ps (in, highPass[k]);
            in = h[k];
        }

        __m128 hp = _mm_add_ps (h[hs], _mm_mul_ps (hpFraction, _mm_sub_ps (h[hn], h[hs])));
        hp = _mm_add_ps (hp, _mm_mul_ps (_mm_mul_ps (_mm_mul_ps (_mm_sub_ps (h[0], h[1]), hpResonance), hpAmount),
                                         gain));
        hp = _mm_min_ps (highest, _mm_max_ps (lowest, hp));

        _mm_store_ss (outLeft + i, hp);
        _mm_store_ss (outRight + i, _mm_shuffle_ps (hp, hp, _MM_SHUFFLE (1, 1, 1, 1)));
        countdown = countdown <= 1 ? coefficientInterval : countdown - 1;
    }

    for (int k = 0; k < stageCount; ++k)
    {
        alignas (16) float lanes[4];
        _mm_store_ps (lanes, lowPass[k]);
        lowPassState[0][(size_t) k] = lanes[0];
        lowPassState[1][(size_t) k] = lanes[1];
        _mm_store_ps (lanes, highPass[k]);
        highPassState[0][(size_t) k] = lanes[0];
        highPassState[1][(size_t) k] = lanes[1];
    }
#else
    for (int i = 0; i < count; ++i)
    {
        const float left = inLeft[i];
        const float right = inRight[i];
        outLeft[i] = filterChannel<lpStage, hpStage> (left, lowPassState[0], highPassState[0], t);
        outRight[i] = filterChannel<lpStage, hpStage> (right, lowPassState[1], highPassState[1], t);
        countdown = countdown <= 1 ? coefficientInterval : countdown - 1;
    }
#endif

    coefficientCountdown = countdown;
}

} // namespace ovrex

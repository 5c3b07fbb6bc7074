#pragma once

#include "engine/EffectClock.h"
#include "engine/EngineMath.h"
#include "engine/KeyedCache.h"
#include "engine/Ramp.h"
#include "engine/SimdPath.h"

#include <algorithm>
#include <cmath>

namespace ovrex
{

// A swept chain of 2 to 8 first-order allpass stages summed with the dry signal.
class PhaserEffect
{
public:
    static constexpr int maxStages = 8;

    // What the phaser runs with on one sample.
    struct Settings
    {
        float amount = 0.0f;      // 0..1
        float ratePercent = 0.0f; // the advanced ramp: sets the LFO with the amount
        float stages = 0.0f;      // the advanced ramp
        float mix = 0.0f;         // the slot's mix, Follow applied
    };

    void prepare (double sampleRate) noexcept;
    void reset() noexcept;

    // The LFO's rate in Hz; amount: 0..1, ratePercent: the advanced ramp.
    static float lfoRate (float amount, float ratePercent) noexcept
    {
        return (0.7f * amount + 0.08f) * std::clamp (ratePercent * 0.01f, 0.25f, 4.0f);
    }

    // The allpass coefficient (1 - tan w) / (1 + tan w) of the sweep's
    // w = pi x sweep / sampleRate (0 .. 0.45 pi), as (cos w - sin w) /
    // (cos w + sin w) with both by their series in float (to w^11 and w^12,
    // truncation under 2e-8): within a few float roundings of the tan form,
    // for a fraction of tanf, and a sweep that moves on every sample.
    static float allpassCoefficient (float w) noexcept
    {
        const float w2 = w * w;
        float sine = -1.0f / 39916800.0f;
        for (const float c : { 1.0f / 362880.0f, -1.0f / 5040.0f, 1.0f / 120.0f, -1.0f / 6.0f, 1.0f })
            sine = sine * w2 + c;
        sine *= w;
        float cosine = 1.0f / 479001600.0f;
        for (const float c : { -1.0f / 3628800.0f, 1.0f / 40320.0f, -1.0f / 720.0f, 1.0f / 24.0f, -0.5f, 1.0f })
            cosine = cosine * w2 + c;
        return (cosine - sine) / (cosine + sine);
    }

    // lfoSine: the effect clock's sine of the LFO at lfoRate (amount,
    // ratePercent) on this sample, which stands in for the rate.
    void process (float& left, float& right, const Settings& settings, float lfoSine) noexcept;

    // process() on the LFO's value after its ramp took lfoSine, worked out
    // beforehand (the rack glides the LFOs of a run at once).
    void processGlided (float& left, float& right, const Settings& settings, float s) noexcept;

    // processGlided on count (at most maxRun) successive samples, with the
    // same results: settings' mix is mixes[i] on sample i and the LFO's
    // value after its ramp glided[i x stride]. The stages run as a wavefront, stage
    // k on sample i - k, so that each step runs every stage of both
    // channels at once instead of one after another.
    static constexpr int maxRun = 64;
    void processRun (float* left, float* right, int count, const Settings& settings, const float* mixes,
                     const float* glided, int stride) noexcept;

   #if OVREX_USE_SSE2()
    // allpassCoefficient of four angles with the same single-precision operations.
    static __m128 allpassCoefficients (__m128 w) noexcept
    {
        const __m128 w2 = _mm_mul_ps (w, w);
        __m128 sine = _mm_set1_ps (-1.0f / 39916800.0f);
        for (const float c : { 1.0f / 362880.0f, -1.0f / 5040.0f, 1.0f / 120.0f, -1.0f / 6.0f, 1.0f })
            sine = _mm_add_ps (_mm_mul_ps (sine, w2), _mm_set1_ps (c));
        sine = _mm_mul_ps (sine, w);
        __m128 cosine = _mm_set1_ps (1.0f / 479001600.0f);
        for (const float c : { -1.0f / 3628800.0f, 1.0f / 40320.0f, -1.0f / 720.0f, 1.0f / 24.0f, -0.5f, 1.0f })
            cosine = _mm_add_ps (_mm_mul_ps (cosine, w2), _mm_set1_ps (c));
        return _mm_div_ps (_mm_sub_ps (cosine, sine), _mm_add_ps (cosine, sine));
    }
   #endif

    // The ramp that glides the LFO's sine, for a caller that steps it itself.
    Ramp& getLfoRamp() noexcept { return lfo; }

    // The same with the LFO worked out at the clock phase.
    void process (float& left, float& right, const Settings& settings, const EffectClock& clock, double phase) noexcept
    {
        process (left, right, settings, clock.lfo (phase, lfoRate (settings.amount, settings.ratePercent)));
    }

private:
    // One allpass stage of both channels (left, right).
    struct Stage
    {
        float previousInput[2] {};
        float previousOutput[2] {};
    };

    // Runs the first count stages (an even count) on the pair in place.
    void runStages (int count, float& left, float& right, float coefficient) noexcept;

    // The allpass coefficient of a sweep position s and the run's amount.
    float coefficientFor (float amount, float s) const noexcept
    {
        const float sweep = std::min (250.0f + (600.0f + 2600.0f * amount) * (0.5f + 0.5f * s), maxSweep);
        return allpassCoefficient (juce::MathConstants<float>::pi * sweep / (float) sampleRate);
    }

    // The stages that run for the stages ramp's value.
    int stagesFor (float stages) noexcept;

   #if OVREX_USE_SSE2()
    // The wavefront of processRun over `vectors` pairs of stages: the
    // allpass outputs of count samples, left and right, into out.
    // coefficients[2 (top - i)] and the next float hold sample i's.
    template <int vectors>
    void runWavefront (const float* left, const float* right, int count, const float* coefficients, int top, float* out) noexcept;
   #endif

    double sampleRate = 44100.0;
    float maxSweep = 0.0f;
    Stage stageStates[maxStages] {};
    Ramp lfo;
    KeyedCache<int> stageCount; // the stages that run, by the stages ramp
};

inline void PhaserEffect::runStages (int count, float& left, float& right, float a) noexcept
{
   #if OVREX_USE_SSE2()
    // Left and right in the two low lanes of one vector: each lane runs the
    // scalar form's single-precision operations in its order.
    const auto loadPair = [] (const float* p) { return _mm_castsi128_ps (_mm_loadl_epi64 (reinterpret_cast<const __m128i*> (p))); };
    const auto storePair = [] (float* p, __m128 v) { _mm_storel_epi64 (reinterpret_cast<__m128i*> (p), _mm_castps_si128 (v)); };
    const __m128 coefficient = _mm_set1_ps (a);
    __m128 x = _mm_unpacklo_ps (_mm_set_ss (left), _mm_set_ss (right));

    const auto runStage = [&] (Stage& stage)
    {
        const __m128 y = _mm_sub_ps (_mm_add_ps (_mm_mul_ps (coefficient, loadPair (stage.previousOutput)), loadPair (stage.previousInput)),
                                     _mm_mul_ps (coefficient, x));
        storePair (stage.previousInput, x);
        storePair (stage.previousOutput, y);
        x = y;
    };

    // The count is even: two stages a turn.
    for (int i = 0; i < count; i += 2)
    {
        runStage (stageStates[i]);
        runStage (stageStates[i + 1]);
    }

    left = _mm_cvtss_f32 (x);
    right = _mm_cvtss_f32 (_mm_shuffle_ps (x, x, _MM_SHUFFLE (1, 1, 1, 1)));
   #else
    for (int i = 0; i < count; ++i)
    {
        Stage& stage = stageStates[i];
        const float yLeft = a * stage.previousOutput[0] + stage.previousInput[0] - a * left;
        const float yRight = a * stage.previousOutput[1] + stage.previousInput[1] - a * right;
        stage.previousInput[0] = left;
        stage.previousInput[1] = right;
        stage.previousOutput[0] = yLeft;
        stage.previousOutput[1] = yRight;
        left = yLeft;
        right = yRight;
    }
   #endif
}

inline int PhaserEffect::stagesFor (float stages) noexcept
{
    // Pairs of stages, rounded half to even while the setting ramps between
    // two counts; stages beyond the count keep their states.
    return stageCount.get (stages, [] (float st)
    {
        const long pairs = std::lrint (st * 0.5f);
        return pairs >= 4 ? 8 : pairs >= 3 ? 6 : pairs > 1 ? 4 : 2;
    });
}

// Inline, with its helpers above: the chain runs it on every sample.
inline void PhaserEffect::process (float& left, float& right, const Settings& settings, float lfoSine) noexcept
{
    processGlided (left, right, settings, lfo.chaseTowards (lfoSine));
}

inline void PhaserEffect::processGlided (float& left, float& right, const Settings& settings, float s) noexcept
{
    const float amount = settings.amount;
    const float mix = settings.mix;

    const float a = coefficientFor (amount, s);
    const int count = stagesFor (settings.stages);

    float allpassLeft = left;
    float allpassRight = right;
    runStages (count, allpassLeft, allpassRight, a);
    left = blend (left, 0.6f * (left + allpassLeft), mix);
    right = blend (right, 0.6f * (right + allpassRight), mix);
}

} // namespace ovrex

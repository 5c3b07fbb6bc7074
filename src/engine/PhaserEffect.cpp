#include "engine/PhaserEffect.h"

#include "engine/EffectClock.h"
#include "engine/SimdPath.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <type_traits>
#include <utility>

namespace ovrex
{

void PhaserEffect::prepare (double rate) noexcept
{
    sampleRate = rate;
    // Keeps tan() of the sweep finite and the allpass stable at low sample rates.
    maxSweep = 0.45f * (float) sampleRate;
    lfo.reset (sampleRate, 0.005);
    lfo.setCurrentAndTargetValue (0.0f);
}

#if OVREX_USE_SSE2()
namespace
{
    // f (std::integral_constant<int, k>) for k = 0, 1, ... in turn.
    template <int... ks, typename F>
    forcedinline void unrolled (std::integer_sequence<int, ks...>, F&& f) noexcept
    {
        (f (std::integral_constant<int, ks> {}), ...);
    }
} // namespace

template <int vectors>
void PhaserEffect::runWavefront (const float* left, const float* right, int count, const float* coefficients, int top,
                                 float* out) noexcept
{
    // Vector j holds stages 2 j and 2 j + 1, left and right: at step t,
    // stage k runs sample t - k, so its input is what stage k - 1 gave on
    // the step before. The lanes outside the run (the wavefront filling and
    // draining) keep their states.
    const auto loadPair = [] (const float* p) { return _mm_castsi128_ps (_mm_loadl_epi64 (reinterpret_cast<const __m128i*> (p))); };
    __m128 input[(size_t) vectors], output[(size_t) vectors];

    for (int j = 0; j < vectors; ++j)
    {
        input[j] = _mm_movelh_ps (loadPair (stageStates[(size_t) (2 * j)].previousInput), loadPair (stageStates[(size_t) (2 * j + 1)].previousInput));
        output[j] = _mm_movelh_ps (loadPair (stageStates[(size_t) (2 * j)].previousOutput), loadPair (stageStates[(size_t) (2 * j + 1)].previousOutput));
    }

    constexpr int last = 2 * vectors - 1;
    constexpr int lanes = 4 * vectors;

    // Lane 4 j + c of the wavefront is stage 2 j + c / 2, so the lanes of
    // the stages below s are the first 2 s: a window into a row of set
    // lanes followed by clear ones gives that mask with one load a vector.
    alignas (16) static constexpr std::int32_t setThenClear[2 * 4 * maxStages] = {
        -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
        -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1
    };
    static_assert (lanes <= 4 * maxStages);
    const auto below = [] (int stages, int j)
    {
        return _mm_loadu_ps (reinterpret_cast<const float*> (setThenClear + 4 * maxStages - 2 * stages + 4 * j));
    };

    // Unmasked steps lie where every stage runs a sample of the run: each
    // has a sample to take in and one to give out. Filling, stage k runs
    // from step k on; draining, stage k stops after step count - 1 + k.
    // Restarted and drained steps run every lane and leave the lanes
    // outside the run to be put right around them.
    enum class Edge { none, filling, both, restarted, drained };
    const auto step = [&] (int t, auto edgeOf)
    {
        constexpr Edge edge = decltype (edgeOf)::value;
        constexpr bool sampled = edge != Edge::both && edge != Edge::drained;
        constexpr bool masked = edge == Edge::filling || edge == Edge::both;
        const __m128 sample = sampled ? _mm_unpacklo_ps (_mm_load_ss (left + t), _mm_load_ss (right + t)) : _mm_setzero_ps();
        __m128 x[(size_t) vectors];
        x[0] = _mm_movelh_ps (sample, output[0]);
        for (int j = 1; j < vectors; ++j)
            x[j] = _mm_shuffle_ps (output[j - 1], output[j], _MM_SHUFFLE (1, 0, 3, 2));

        const int started = std::min (t + 1, 2 * vectors), stopped = edge == Edge::both ? t - count + 1 : 0;
        for (int j = 0; j < vectors; ++j)
        {
            const __m128 a = _mm_loadu_ps (coefficients + 2 * (top - t + 2 * j));
            const __m128 y = _mm_sub_ps (_mm_add_ps (_mm_mul_ps (a, output[j]), input[j]), _mm_mul_ps (a, x[j]));

            if constexpr (masked)
            {
                __m128 active = below (started, j);
                if constexpr (edge == Edge::both)
                    active = _mm_andnot_ps (below (stopped, j), active);
                input[j] = _mm_or_ps (_mm_and_ps (active, x[j]), _mm_andnot_ps (active, input[j]));
                output[j] = _mm_or_ps (_mm_and_ps (active, y), _mm_andnot_ps (active, output[j]));
            }
            else
            {
                input[j] = x[j];
                output[j] = y;
            }
        }

        if (edge == Edge::none || edge == Edge::drained || t >= last)
            _mm_storeh_pi (reinterpret_cast<__m64*> (out + 2 * (t - last)), output[vectors - 1]);
    };

    const auto store = [this, &input, &output] (auto stageOf)
    {
        constexpr int k = decltype (stageOf)::value, j = k / 2;
        auto& state = stageStates[(size_t) k];
        if constexpr (k % 2 == 0)
        {
            _mm_storel_pi (reinterpret_cast<__m64*> (state.previousInput), input[j]);
            _mm_storel_pi (reinterpret_cast<__m64*> (state.previousOutput), output[j]);
        }
        else
        {
            _mm_storeh_pi (reinterpret_cast<__m64*> (state.previousInput), input[j]);
            _mm_storeh_pi (reinterpret_cast<__m64*> (state.previousOutput), output[j]);
        }
    };

    if (count >= last)
    {
        // Stage k takes back the state it held just before its first step
        // (the steps before ran its lanes on nothing) and gives its state
        // to stageStates just after its last.
        __m128 startInput[(size_t) vectors], startOutput[(size_t) vectors];
        std::copy (input, input + vectors, startInput);
        std::copy (output, output + vectors, startOutput);
        unrolled (std::make_integer_sequence<int, last + 1> {}, [&] (auto stageOf)
        {
            constexpr int k = decltype (stageOf)::value, j = k / 2;
            if constexpr (k % 2 == 0)
            {
                input[j] = startInput[j];
                output[j] = startOutput[j];
            }
            else
            {
                input[j] = _mm_shuffle_ps (input[j], startInput[j], _MM_SHUFFLE (3, 2, 1, 0));
                output[j] = _mm_shuffle_ps (output[j], startOutput[j], _MM_SHUFFLE (3, 2, 1, 0));
            }
            if constexpr (k < last)
                step (k, std::integral_constant<Edge, Edge::restarted> {});
        });
        for (int t = last; t < count; ++t)
            step (t, std::integral_constant<Edge, Edge::none> {});
        store (std::integral_constant<int, 0> {});
        unrolled (std::make_integer_sequence<int, last> {}, [&] (auto drainOf)
        {
            constexpr int d = decltype (drainOf)::value;
            step (count + d, std::integral_constant<Edge, Edge::drained> {});
            store (std::integral_constant<int, d + 1> {});
        });
        return;
    }

    using Filling = std::integral_constant<Edge, Edge::filling>;
    const int steps = count + last;
    int t = 0;
    for (; t < std::min (last, count); ++t)
        step (t, Filling {});
    for (; t < count; ++t)
        step (t, std::integral_constant<Edge, Edge::none> {});
    for (; t < steps; ++t)
        step (t, std::integral_constant<Edge, Edge::both> {});

    unrolled (std::make_integer_sequence<int, 2 * vectors> {}, store);
}
#endif

void PhaserEffect::processRun (float* left, float* right, int count, const Settings& settings, const float* mixes,
                               const float* glided, int stride) noexcept
{
    jassert (count <= maxRun);
   #if OVREX_USE_SSE2()
    // The coefficients from the last sample back, each twice (a vector of
    // the wavefront loads two stages' coefficients at once), with room for
    // the lanes outside the run on either side.
    constexpr int margin = maxStages;
    alignas (16) float coefficients[2 * (maxRun + 2 * margin)];
    const int top = count - 1 + margin;
    std::fill (coefficients, coefficients + 2 * margin, 0.0f);
    std::fill (coefficients + 2 * (top + 1), coefficients + 2 * (count + 2 * margin), 0.0f);

    const float amount = settings.amount;
    const __m128 depth = _mm_set1_ps (600.0f + 2600.0f * amount);
    const __m128 half = _mm_set1_ps (0.5f);
    int i = 0;

    for (; i + 4 <= count; i += 4)
    {
        const float* g = glided + i * stride;
        const __m128 s = _mm_setr_ps (g[0], g[stride], g[2 * stride], g[3 * stride]);
        const __m128 sweep = _mm_min_ps (_mm_add_ps (_mm_set1_ps (250.0f), _mm_mul_ps (depth, _mm_add_ps (half, _mm_mul_ps (half, s)))),
                                         _mm_set1_ps (maxSweep));
        const __m128 a = allpassCoefficients (_mm_div_ps (_mm_mul_ps (_mm_set1_ps (juce::MathConstants<float>::pi), sweep),
                                                          _mm_set1_ps ((float) sampleRate)));
        const __m128 reversed = _mm_shuffle_ps (a, a, _MM_SHUFFLE (0, 1, 2, 3));
        float* const to = coefficients + 2 * (top - i - 3);
        _mm_storeu_ps (to, _mm_unpacklo_ps (reversed, reversed));
        _mm_storeu_ps (to + 4, _mm_unpackhi_ps (reversed, reversed));
    }

    for (; i < count; ++i)
        coefficients[2 * (top - i)] = coefficients[2 * (top - i) + 1] = coefficientFor (amount, glided[i * stride]);

    alignas (16) float allpass[2 * maxRun];
    switch (stagesFor (settings.stages))
    {
        case 2: runWavefront<1> (left, right, count, coefficients, top, allpass); break;
        case 4: runWavefront<2> (left, right, count, coefficients, top, allpass); break;
        case 6: runWavefront<3> (left, right, count, coefficients, top, allpass); break;
        default: runWavefront<4> (left, right, count, coefficients, top, allpass); break;
    }

    // blend four samples at a time, the same single-precision operations
    // (minps (1, mix) picks as std::min (mix, 1) does).
    const __m128 one = _mm_set1_ps (1.0f), share = _mm_set1_ps (0.6f);
    for (i = 0; i + 4 <= count; i += 4)
    {
        const __m128 first = _mm_load_ps (allpass + 2 * i), second = _mm_load_ps (allpass + 2 * i + 4);
        const __m128 mix = _mm_min_ps (one, _mm_loadu_ps (mixes + i));
        const auto blendInto = [&] (float* channel, __m128 wetPart)
        {
            const __m128 dry = _mm_loadu_ps (channel + i);
            const __m128 wet = _mm_mul_ps (share, _mm_add_ps (dry, wetPart));
            _mm_storeu_ps (channel + i, _mm_add_ps (dry, _mm_mul_ps (mix, _mm_sub_ps (wet, dry))));
        };
        blendInto (left, _mm_shuffle_ps (first, second, _MM_SHUFFLE (2, 0, 2, 0)));
        blendInto (right, _mm_shuffle_ps (first, second, _MM_SHUFFLE (3, 1, 3, 1)));
    }

    for (; i < count; ++i)
    {
        left[i] = blend (left[i], 0.6f * (left[i] + allpass[2 * i]), mixes[i]);
        right[i] = blend (right[i], 0.6f * (right[i] + allpass[2 * i + 1]), mixes[i]);
    }
   #else
    for (int i = 0; i < count; ++i)
        processGlided (left[i], right[i], { settings.amount, settings.ratePercent, settings.stages, mixes[i] }, glided[i * stride]);
   #endif
}

void PhaserEffect::reset() noexcept
{
    for (auto& stage : stageStates)
        stage = {};
    lfo.setCurrentAndTargetValue (0.0f);
}

} // namespace ovrex

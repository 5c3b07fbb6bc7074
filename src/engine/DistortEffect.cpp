#include "engine/DistortEffect.h"

#include "engine/EngineMath.h"
#include "engine/SimdPath.h"

#include <algorithm>
#include <cmath>

namespace ovrex
{

namespace
{
    float coefficientForTime (double seconds, double sampleRate) noexcept
    {
        return (float) (1.0 - std::exp (-1.0 / (seconds * sampleRate)));
    }
} // namespace

void DistortEffect::prepare (double rate) noexcept
{
    sampleRate = rate;
    powerCoefficient = coefficientForTime (0.025, sampleRate);
    fallCoefficient = coefficientForTime (0.005, sampleRate);
    riseCoefficient = coefficientForTime (0.025, sampleRate);
    toneCoefficient = std::exp (-2.0f * juce::MathConstants<float>::pi
                                * std::min (0.45f * (float) sampleRate, 3200.0f) / (float) sampleRate);
    toneStep = 1.0f - toneCoefficient;
    shape.invalidate();
    tone.invalidate();
}

namespace
{
    // D = 10^(2.4 a) and D^-0.064 = 10^(-0.1536 a) as e^(x a).
    constexpr float ln10 = 2.30258509f;
    constexpr float driveExponent = 2.4f * ln10;
    constexpr float makeupExponent = -0.064f * 2.4f * ln10;
} // namespace

DistortEffect::Shape DistortEffect::shapeFor (float a) noexcept
{
    // Both powers by one float fast exp (within a few float roundings of
    // the library's pow): Follow moves the amount on every sample, and the
    // shaping keeps double precision.
    float powers[2];
    fast::expPair (driveExponent * a, makeupExponent * a, powers);
    return shapeFrom (a, powers[0], powers[1]);
}

DistortEffect::Shape DistortEffect::shapeFrom (float a, float drivePower, float makeupPower) noexcept
{
    const double hardness = 0.85 * smoothstep (a);
    Shape k;
    k.drive = drivePower;
    k.quadratic = 0.75 + -0.25 * hardness;
    k.quartic = 0.125 + -0.125 * hardness;
    k.offset = 0.375 + 0.125 * hardness;
    k.makeup = makeupPower / (1.5 + -0.5 * hardness);
    k.fadeIn = smoothstep (std::min (20.0f * a, 1.0f));
    return k;
}

namespace
{
   #if OVREX_USE_SSE2()
    // smoothstep in each lane, in the scalar form's order.
    __m128 smoothstepLanes (__m128 t) noexcept
    {
        t = _mm_min_ps (_mm_max_ps (t, _mm_setzero_ps()), _mm_set1_ps (1.0f));
        return _mm_mul_ps (_mm_mul_ps (t, t), _mm_sub_ps (_mm_set1_ps (3.0f), _mm_mul_ps (_mm_set1_ps (2.0f), t)));
    }
   #endif
} // namespace

bool DistortEffect::ShapeLanes::compute (const float* amounts, int count) noexcept
{
   #if OVREX_USE_SSE2()
    // shapeFrom on four amounts with fast::expPair's powers, the doubles two
    // lanes at a time: the same bits as shapeFor. The lanes past count take
    // amount 1.
    alignas (16) float last[4] { 1.0f, 1.0f, 1.0f, 1.0f };
    std::copy (amounts + (count & ~3), amounts + count, last);
    __m128 silent = _mm_setzero_ps();

    for (int i = 0; i < count; i += 4)
    {
        const __m128 a = i + 4 <= count ? _mm_loadu_ps (amounts + i) : _mm_load_ps (last);
        silent = _mm_or_ps (silent, _mm_cmple_ps (a, _mm_setzero_ps()));
        const __m128 drives = fast::expLanes (_mm_mul_ps (_mm_set1_ps (driveExponent), a));
        const __m128 makeups = fast::expLanes (_mm_mul_ps (_mm_set1_ps (makeupExponent), a));
        const __m128 smooth = smoothstepLanes (a);
        _mm_store_ps (fadeIn + i, smoothstepLanes (_mm_min_ps (_mm_mul_ps (_mm_set1_ps (20.0f), a), _mm_set1_ps (1.0f))));

        __m128 narrowed[3][2]; // 2 A, 4 B and the makeup of each pair
        for (int pair = 0; pair < 4; pair += 2)
        {
            const auto lanes = [pair] (__m128 x) { return _mm_cvtps_pd (pair == 0 ? x : _mm_movehl_ps (x, x)); };
            const __m128d h = _mm_mul_pd (_mm_set1_pd (0.85), lanes (smooth));
            // base + slope h, as base - |slope| h for a negative slope.
            const auto line = [h] (double base, double slope)
            {
                return _mm_add_pd (_mm_set1_pd (base), _mm_mul_pd (_mm_set1_pd (slope), h));
            };
            // 2 A and 4 B, by the lines of A and B scaled: the same bits
            // as twice and four times theirs. 2 A divides the makeup too.
            const __m128d q = line (1.5, -0.5), b = line (0.5, -0.5), m = _mm_div_pd (lanes (makeups), q);
            _mm_store_pd (drive + i + pair, lanes (drives));
            _mm_store_pd (twiceQuadratic + i + pair, q);
            _mm_store_pd (fourQuartic + i + pair, b);
            _mm_store_pd (offset + i + pair, line (0.375, 0.125));
            _mm_store_pd (makeup + i + pair, m);
            narrowed[0][pair / 2] = _mm_cvtpd_ps (q);
            narrowed[1][pair / 2] = _mm_cvtpd_ps (b);
            narrowed[2][pair / 2] = _mm_cvtpd_ps (m);
        }
        _mm_store_ps (narrowDrive + i, drives);
        _mm_store_ps (narrowQuadratic + i, _mm_mul_ps (_mm_set1_ps (0.5f), _mm_movelh_ps (narrowed[0][0], narrowed[0][1])));
        _mm_store_ps (narrowQuartic + i, _mm_mul_ps (_mm_set1_ps (0.25f), _mm_movelh_ps (narrowed[1][0], narrowed[1][1])));
        _mm_store_ps (narrowMakeup + i, _mm_movelh_ps (narrowed[2][0], narrowed[2][1]));
    }
    return _mm_movemask_ps (silent) == 0;
   #else
    for (int i = 0; i < count; ++i)
    {
        const Shape k = shapeFor (amounts[i]);
        drive[i] = k.drive;
        twiceQuadratic[i] = 2.0 * k.quadratic;
        fourQuartic[i] = 4.0 * k.quartic;
        offset[i] = k.offset;
        makeup[i] = k.makeup;
        fadeIn[i] = k.fadeIn;
    }
    return std::all_of (amounts, amounts + count, [] (float a) { return a > 0.0f; });
   #endif
}

#if OVREX_USE_SSE2()
// The shaped samples whose inputs cross a knee, in double as antialiased
// gives them: crossings[g] has bit c * 4 + n for sample 4 g + n of channel c;
// inputs[c][4 + n] is sample n, inputs[c][3] the one before the block.
template <typename Shapes>
[[gnu::noinline]] void DistortEffect::acrossKnees (ShapedBlock& out, const int* crossings, int count,
                                                   const float (*inputs)[runBlock + 4], const Shapes& shapes) noexcept
{
    for (int group = 0; group < count / 4; ++group)
    {
        for (int across = crossings[group]; across != 0; across &= across - 1)
        {
            const int bit = __builtin_ctz ((unsigned) across), n = group * 4 + (bit & 3);
            const float* const in = inputs[bit >> 2] + 3 + n;
            const auto shaped = [&out, n, bit, in] (const Shape& s)
            {
                out.pairs[2 * n + (bit >> 2)] = (float) (straddling (s.drive * in[1], s.drive * in[0], s) * s.makeup);
            };
            if constexpr (std::is_same_v<Shapes, HeldShape>)
                shaped (shapes.held);
            else
                shaped (shapes.shape (n));
        }
    }
}
#endif

template <typename Shapes>
void DistortEffect::shapeBlock (const float* left, const float* right, int count, const Shapes& given,
                                ShapedBlock& out) const noexcept
{
    const LocalShapes<Shapes> shapes = given;
    const float* const channels[2] { left, right };
    int i = 0;

   #if OVREX_USE_SSE2()
    // Each channel's inputs with the previous one just ahead: [3] the last
    // block's, [4 + n] sample n, so both of a sample's inputs load as lanes.
    alignas (16) float inputs[2][runBlock + 4];
    inputs[0][3] = previousInput[0];
    inputs[1][3] = previousInput[1];

    for (; i + 4 <= count; i += 4)
    {
        const __m128 l = _mm_loadu_ps (left + i), r = _mm_loadu_ps (right + i);
        _mm_store_ps (inputs[0] + 4 + i, l);
        _mm_store_ps (inputs[1] + 4 + i, r);
        const auto power = [] (__m128 a, __m128 b)
        {
            const __m128d x = _mm_cvtps_pd (a), y = _mm_cvtps_pd (b);
            return _mm_mul_pd (_mm_add_pd (_mm_mul_pd (x, x), _mm_mul_pd (y, y)), _mm_set1_pd (0.5));
        };
        _mm_store_pd (out.power + i, power (l, r));
        _mm_store_pd (out.power + i + 2, power (_mm_movehl_ps (l, l), _mm_movehl_ps (r, r)));
    }
    const int fours = i;
   #endif
    for (; i < count; ++i)
        out.power[i] = ((double) left[i] * left[i] + (double) right[i] * right[i]) * 0.5;

    i = 0;

   #if OVREX_USE_SSE2()
    // Four samples at a time in float: the polynomial inside the knees and
    // the sign beyond them on one side in every lane, then a lane across a
    // knee in double (its difference quotient divides two close values).
    const __m128 sign = _mm_set1_ps (-0.0f);
    const __m128 one = _mm_set1_ps (1.0f);
    // Those across a knee come after, out of the loop, which keeps the terms in registers.
    int crossings[runBlock / 4];
    int anyAcross = 0;

    const auto shapeFour = [sign, one] (TermQuads t, const float* in, __m128& settled)
    {
        const __m128 x1 = _mm_mul_ps (t.drive, _mm_load_ps (in + 1));
        const __m128 x0 = _mm_mul_ps (t.drive, _mm_loadu_ps (in));
        const __m128 squares = _mm_add_ps (_mm_mul_ps (x1, x1), _mm_mul_ps (x0, x0));
        const __m128 inside = _mm_mul_ps (_mm_add_ps (x1, x0), _mm_sub_ps (t.quadratic, _mm_mul_ps (t.quartic, squares)));
        const __m128 beyond = _mm_or_ps (one, _mm_and_ps (sign, x1));

        const __m128 in1 = _mm_cmplt_ps (_mm_andnot_ps (sign, x1), one);
        const __m128 in0 = _mm_cmplt_ps (_mm_andnot_ps (sign, x0), one);
        const __m128 bothInside = _mm_and_ps (in1, in0);
        const __m128 sameSide = _mm_andnot_ps (_mm_or_ps (in1, in0), _mm_cmpge_ps (_mm_mul_ps (x1, x0), _mm_setzero_ps()));
        settled = _mm_or_ps (bothInside, sameSide);
        return _mm_mul_ps (_mm_or_ps (_mm_and_ps (bothInside, inside), _mm_and_ps (sameSide, beyond)), t.makeup);
    };

    // A held shape's terms stay in registers: the stores through float
    // pointers could otherwise reach them, as vectors may alias floats.
    TermQuads t = shapes.quads (0);
    for (; i < fours; i += 4)
    {
        if constexpr (! std::is_same_v<Shapes, HeldShape>)
            t = shapes.quads (i);
        __m128 settledLeft, settledRight;
        const __m128 shapedLeft = shapeFour (t, inputs[0] + 3 + i, settledLeft), shapedRight = shapeFour (t, inputs[1] + 3 + i, settledRight);
        _mm_store_ps (out.pairs + 2 * i, _mm_unpacklo_ps (shapedLeft, shapedRight));
        _mm_store_ps (out.pairs + 2 * i + 4, _mm_unpackhi_ps (shapedLeft, shapedRight));
        // A bit for each sample across a knee, the left's four then the right's.
        const int across = 255 & ~(_mm_movemask_ps (settledLeft) | _mm_movemask_ps (settledRight) << 4);
        crossings[i / 4] = across;
        anyAcross |= across;
    }
    if (anyAcross != 0)
        acrossKnees (out, crossings, fours, inputs, given);
   #endif

    for (; i < count; ++i)
    {
        const Shape s = shapes.shape (i);
        for (int channel = 0; channel < 2; ++channel)
        {
            const float before = i == 0 ? previousInput[channel] : channels[channel][i - 1];
            out.pairs[2 * i + channel] = (float) (antialiased (s.drive * channels[channel][i], s.drive * before, s) * s.makeup);
        }
    }
}

template <typename Shapes>
void DistortEffect::finishBlock (float* left, float* right, int count, const Shapes& given, const ShapedBlock& shaped,
                                 float tiltWeight, float mix) noexcept
{
    const LocalShapes<Shapes> shapes = given;
    if (! initialised)
    {
        // The trackers take their first sounding values: sample by sample.
        for (int i = 0; i < count; ++i)
            finishShaped (left[i], right[i], shaped.pairs[2 * i], shaped.pairs[2 * i + 1], shaped.power[i], shapes.shape (i), tiltWeight, mix);
        return;
    }

    // Once initialised neither the input tracker nor the level estimate E
    // depends on the output: two samples at a time, only the trackers' and
    // the gain's steps go sample by sample, while E, the powers, the
    // compensation targets (their division and root), the gains' clamp and
    // the blends take both samples in the lanes of one vector, each lane
    // with the operations of finishShaped, as the loop for the last sample.
    // The state in locals: the samples' stores could otherwise alias it.
    const float lastLeft = left[count - 1], lastRight = right[count - 1];
    const double coefficient = powerCoefficient;
    const float wet = std::clamp (mix, 0.0f, 1.0f), rise = riseCoefficient, fall = fallCoefficient;
    double input = inputPower;
    float gainNow = compensation;
    double output = outputPower;
    int i = 0;

   #if OVREX_USE_SSE2()
    // Both channels' tone in the lanes of one vector, each lane as tilt().
    const __m128 step = _mm_set1_ps (toneStep), tilts = _mm_set1_ps (tiltWeight);
    __m128 tones = _mm_setr_ps (toneState[0], toneState[1], 0.0f, 0.0f);
    const auto tilted = [&] (int at)
    {
        const __m128 y = _mm_castpd_ps (_mm_load_sd (reinterpret_cast<const double*> (shaped.pairs + 2 * at)));
        tones = _mm_add_ps (tones, _mm_mul_ps (step, _mm_sub_ps (y, tones)));
        return _mm_add_ps (y, _mm_mul_ps (tilts, _mm_sub_ps (y, tones)));
    };

    // towards() in lane 0 without branches: the coefficient picked by a
    // mask, and a silent sample's step masked to 0, which leaves the gain's
    // bits (the targets are finite, the gain above 0).
    const __m128 fallLane = _mm_set_ss (fall), riseOrFall = _mm_xor_ps (_mm_set_ss (rise), fallLane);
    const auto stepGain = [fallLane, riseOrFall] (__m128 g, __m128 target, __m128 sounding)
    {
        const __m128 picked = _mm_xor_ps (fallLane, _mm_and_ps (_mm_cmple_ss (g, target), riseOrFall));
        return _mm_add_ss (g, _mm_mul_ss (_mm_and_ps (_mm_sub_ss (target, g), sounding), picked));
    };
    __m128 gainLane = _mm_set_ss (gainNow);
    // A held shape's terms stay in registers, as in shapeBlock.
    TermPairs t = shapes.pairs (0);

    for (; i + 2 <= count; i += 2)
    {
        if constexpr (! std::is_same_v<Shapes, HeldShape>)
            t = shapes.pairs (i);
        input += coefficient * (shaped.power[i] - input);
        const double firstInput = input;
        input += coefficient * (shaped.power[i + 1] - input);
        const __m128d levels = _mm_setr_pd (firstInput, input);

        const __m128d level = _mm_sqrt_pd (_mm_max_pd (levels, _mm_set1_pd (distortion::silentPower)));
        const __m128d u = _mm_min_pd (_mm_mul_pd (t.drive, level), _mm_set1_pd (1.0));
        const __m128d f = _mm_mul_pd (u, _mm_sub_pd (t.twiceQuadratic, _mm_mul_pd (t.fourQuartic, _mm_mul_pd (u, u))));
        const __m128d estimate = _mm_div_pd (level, _mm_max_pd (_mm_mul_pd (t.makeup, f), _mm_set1_pd (1.0e-12)));

        const __m128 out0 = tilted (i), out1 = tilted (i + 1);
        const __m128d wide0 = _mm_cvtps_pd (out0), wide1 = _mm_cvtps_pd (out1);
        const __m128d squares0 = _mm_mul_pd (wide0, wide0), squares1 = _mm_mul_pd (wide1, wide1);
        const __m128d powers = _mm_add_pd (_mm_unpacklo_pd (squares0, squares1), _mm_unpackhi_pd (squares0, squares1));
        const __m128d tracked = _mm_mul_pd (_mm_mul_pd (_mm_mul_pd (powers, _mm_set1_pd (0.5)), estimate), estimate);

        output += coefficient * (_mm_cvtsd_f64 (tracked) - output);
        const double firstOutput = output;
        output += coefficient * (_mm_cvtsd_f64 (_mm_unpackhi_pd (tracked, tracked)) - output);
        const __m128d outputs = _mm_setr_pd (firstOutput, output);

        const __m128d silent = _mm_set1_pd (distortion::silentPower);
        const __m128d soundingPairs = _mm_and_pd (_mm_cmpgt_pd (levels, silent), _mm_cmpgt_pd (outputs, silent));
        const __m128d ratio = _mm_sqrt_pd (_mm_div_pd (levels, outputs));
        const __m128 targets = _mm_cvtpd_ps (_mm_min_pd (_mm_max_pd (ratio, _mm_set1_pd (0.25)), _mm_set1_pd (4.0)));
        // Each sample's mask in a float lane, as its target.
        const __m128 sounding = _mm_shuffle_ps (_mm_castpd_ps (soundingPairs), _mm_castpd_ps (soundingPairs), _MM_SHUFFLE (2, 0, 2, 0));

        const __m128 firstGain = stepGain (gainLane, targets, sounding);
        gainLane = stepGain (firstGain, _mm_shuffle_ps (targets, targets, 1), _mm_shuffle_ps (sounding, sounding, 1));

        const __m128d gains = _mm_mul_pd (estimate, _mm_cvtps_pd (_mm_unpacklo_ps (firstGain, gainLane)));
        const __m128 gain = _mm_cvtpd_ps (_mm_min_pd (_mm_max_pd (gains, _mm_set1_pd (0.0001)), _mm_set1_pd (4.0)));

        // Left and right of both samples, interleaved as the tone's lanes.
        const __m128 lefts = _mm_castpd_ps (_mm_load_sd (reinterpret_cast<const double*> (left + i)));
        const __m128 rights = _mm_castpd_ps (_mm_load_sd (reinterpret_cast<const double*> (right + i)));
        const __m128 dry = _mm_unpacklo_ps (lefts, rights);
        // Each sample's weight in its left and right lanes, as the scalar wet * fadeIn.
        __m128 weight;
        if constexpr (std::is_same_v<Shapes, HeldShape>)
        {
            weight = _mm_set1_ps (wet * shapes.fadeInOf (i));
        }
        else
        {
            const __m128 fades = _mm_castpd_ps (_mm_load_sd (reinterpret_cast<const double*> (shapes.fadeIn + i)));
            weight = _mm_mul_ps (_mm_set1_ps (wet), _mm_unpacklo_ps (fades, fades));
        }
        const __m128 mixed = _mm_add_ps (dry, _mm_mul_ps (weight, _mm_sub_ps (_mm_mul_ps (_mm_unpacklo_ps (gain, gain), _mm_movelh_ps (out0, out1)), dry)));
        const __m128 apart = _mm_shuffle_ps (mixed, mixed, _MM_SHUFFLE (3, 1, 2, 0));
        _mm_storel_pi (reinterpret_cast<__m64*> (left + i), apart);
        _mm_storeh_pi (reinterpret_cast<__m64*> (right + i), apart);
    }
    gainNow = _mm_cvtss_f32 (gainLane);
   #endif

    for (; i < count; ++i)
    {
        input += coefficient * (shaped.power[i] - input);
        const Shape s = shapes.shape (i);
        const double level = distortion::root (std::max (input, distortion::silentPower));
        const double estimate = level / std::max (s.makeup * shaperInside (std::min (s.drive * level, 1.0), s), 1.0e-12);

       #if OVREX_USE_SSE2()
        const __m128 out = tilted (i);
        const __m128d squares = _mm_mul_pd (_mm_cvtps_pd (out), _mm_cvtps_pd (out));
        const double power = _mm_cvtsd_f64 (_mm_add_sd (squares, _mm_unpackhi_pd (squares, squares)));
        const float outLeft = _mm_cvtss_f32 (out), outRight = _mm_cvtss_f32 (_mm_shuffle_ps (out, out, 1));
       #else
        const float outLeft = tilt (0, shaped.pairs[2 * i], tiltWeight);
        const float outRight = tilt (1, shaped.pairs[2 * i + 1], tiltWeight);
        const double power = (double) outLeft * outLeft + (double) outRight * outRight;
       #endif

        output += coefficient * (power * 0.5 * estimate * estimate - output);
        if (input > distortion::silentPower && output > distortion::silentPower)
            gainNow = towards (gainNow, compensationTarget (input, output), rise, fall);

        const auto gain = (float) distortion::within (estimate * gainNow, 0.0001, 4.0);
        const float weight = wet * shapes.fadeInOf (i);
        left[i] += weight * (gain * outLeft - left[i]);
        right[i] += weight * (gain * outRight - right[i]);
    }

   #if OVREX_USE_SSE2()
    toneState[0] = _mm_cvtss_f32 (tones);
    toneState[1] = _mm_cvtss_f32 (_mm_shuffle_ps (tones, tones, 1));
   #endif
    inputPower = input;
    outputPower = output;
    compensation = gainNow;
    previousInput[0] = lastLeft;
    previousInput[1] = lastRight;
}

void DistortEffect::processRun (float* left, float* right, const float* amounts, int count, float tonePercent,
                                float mix) noexcept
{
    const float tiltWeight = tiltWeightFor (tonePercent);
    ShapeLanes lanes;
    ShapedBlock shaped;

    for (int start = 0; start < count; start += runBlock)
    {
        const int length = std::min (runBlock, count - start);
        float* const l = left + start;
        float* const r = right + start;
        const bool sounding = lanes.compute (amounts + start, length);
        shapeBlock (l, r, length, lanes, shaped);

        if (sounding)
        {
            finishBlock (l, r, length, lanes, shaped, tiltWeight, mix);
            continue;
        }

        for (int i = 0; i < length; ++i)
        {
            if (amounts[start + i] <= 0.0f)
                bypass (l[i], r[i], shaped.power[i]);
            else
                finishShaped (l[i], r[i], shaped.pairs[2 * i], shaped.pairs[2 * i + 1], shaped.power[i], lanes.shape (i), tiltWeight, mix);
        }
    }
}

void DistortEffect::processRun (float* left, float* right, int count, const Settings& settings) noexcept
{
    if (settings.amount <= 0.0f)
    {
        for (int i = 0; i < count; ++i)
            process (left[i], right[i], settings);
        return;
    }

    const Shape& s = shape.get (settings.amount, shapeFor);
    const float tiltWeight = tiltWeightFor (settings.tonePercent);
    ShapedBlock shaped;
    const HeldShape held (s);

    for (int start = 0; start < count; start += runBlock)
    {
        const int length = std::min (runBlock, count - start);
        float* const l = left + start;
        float* const r = right + start;
        shapeBlock (l, r, length, held, shaped);
        finishBlock (l, r, length, held, shaped, tiltWeight, settings.mix);
    }
}

void DistortEffect::reset() noexcept
{
    toneState[0] = toneState[1] = 0.0f;
    previousInput[0] = previousInput[1] = 0.0f;
    inputPower = outputPower = 0.0;
    compensation = 1.0f;
    initialised = false;
}

} // namespace ovrex

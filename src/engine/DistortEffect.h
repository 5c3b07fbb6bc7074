#pragma once

#include "engine/EngineMath.h"
#include "engine/KeyedCache.h"
#include "engine/SimdPath.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace ovrex
{

namespace distortion
{
    constexpr double silentPower = 1.0e-16;

    // std::clamp's value for every number but NaN (which gives low), by max
    // and min instead of two branches.
    inline double within (double x, double low, double high) noexcept
    {
       #if OVREX_USE_SSE2()
        return _mm_cvtsd_f64 (_mm_min_sd (_mm_max_sd (_mm_set_sd (x), _mm_set_sd (low)), _mm_set_sd (high)));
       #else
        return std::clamp (x, low, high);
       #endif
    }

    // std::sqrt of a number that is not negative, without the library's
    // error path.
    inline double root (double x) noexcept
    {
       #if OVREX_USE_SSE2()
        return _mm_cvtsd_f64 (_mm_sqrt_sd (_mm_setzero_pd(), _mm_set_sd (x)));
       #else
        return std::sqrt (x);
       #endif
    }
} // namespace distortion

// A blend of a cubic soft clipper and a hard clipper with first-order
// antiderivative anti-aliasing, a tone tilt around 3.2 kHz and a level
// compensation that keeps the output near the input's loudness.
class DistortEffect
{
public:
    void prepare (double sampleRate) noexcept;
    void reset() noexcept;

    // What the distortion runs with on one sample.
    struct Settings
    {
        float amount = 0.0f;      // 0..1
        float tonePercent = 0.0f; // the distortTone ramp
        float mix = 0.0f;         // the slot's mix
    };

    // Runs every sample of the chain, so its level trackers never go stale.
    void process (float& left, float& right, const Settings& settings) noexcept;

    // process on count samples, amounts[i] the amount of sample i, with the
    // same results: the powers of a moving amount are worked out four
    // samples at a time.
    void processRun (float* left, float* right, const float* amounts, int count, float tonePercent, float mix) noexcept;

    // process on count samples of one held setting, with the same results.
    void processRun (float* left, float* right, int count, const Settings& settings) noexcept;

private:
    // The terms of an amount, worked out once per amount. With the hardness
    // h the shaper's antiderivative inside the knees (|u| < 1) is
    // F(u) = u^2 (A - B u^2) and the shaper f(u) = u (2A - 4B u^2); beyond
    // them F(u) = |u| - offset and f(u) = sign(u).
    struct Shape
    {
        double drive = 1.0;      // D
        double quadratic = 0.75; // A = 0.75 (1 - h) + 0.5 h
        double quartic = 0.125;  // B = 0.125 (1 - h)
        double offset = 0.375;   // 0.375 + 0.125 h
        double makeup = 1.0;     // M
        float fadeIn = 0.0f;     // q
    };

    static double shaperInside (double u, const Shape& s) noexcept;
    static double shaperIntegral (double u, const Shape& s) noexcept;
    static double antialiased (double x1, double x0, const Shape& s) noexcept;
    static double straddling (double x1, double x0, const Shape& s) noexcept;

    // Out of line: the powers dominate it, and the sample loop keeps its registers.
    static Shape shapeFor (float amount) noexcept;
    // The shape of an amount from its drive and makeup powers.
    static Shape shapeFrom (float amount, float drivePower, float makeupPower) noexcept;
    // A run shapes both channels first, four samples at a time in single
    // precision (a pair across a knee in double), then runs the tone, the
    // trackers and the blend two samples at a time (only the trackers' and
    // the gain's steps sample by sample).
    static constexpr int runBlock = 64;

   #if OVREX_USE_SSE2()
    // The terms that shape two samples, a lane each: the shaper's
    // coefficients 2 A and 4 B.
    struct TermPairs
    {
        __m128d drive, twiceQuadratic, fourQuartic, makeup;
    };

    // The terms that shape four samples, a float lane each.
    struct TermQuads
    {
        __m128 drive, quadratic, quartic, makeup;
    };
   #endif

    // The shapes of a moving amount's samples, each term's lanes together.
    struct ShapeLanes
    {
        alignas (16) double drive[runBlock];
        alignas (16) double twiceQuadratic[runBlock]; // 2 A
        alignas (16) double fourQuartic[runBlock];    // 4 B
        alignas (16) double offset[runBlock];
        alignas (16) double makeup[runBlock];
        alignas (16) float fadeIn[runBlock];
       #if OVREX_USE_SSE2()
        // The shaping terms rounded to float (the drive is one already).
        alignas (16) float narrowDrive[runBlock];
        alignas (16) float narrowQuadratic[runBlock];
        alignas (16) float narrowQuartic[runBlock];
        alignas (16) float narrowMakeup[runBlock];
       #endif

        // The shapes of amounts[0..count), as shapeFor gives them; true
        // where every amount is above 0.
        bool compute (const float* amounts, int count) noexcept;
        Shape shape (int i) const noexcept
        {
            return { drive[i], 0.5 * twiceQuadratic[i], 0.25 * fourQuartic[i], offset[i], makeup[i], fadeIn[i] };
        }
        float fadeInOf (int i) const noexcept { return fadeIn[i]; }
       #if OVREX_USE_SSE2()
        // The terms of samples i and i + 1, i even.
        TermPairs pairs (int i) const noexcept
        {
            return { _mm_load_pd (drive + i), _mm_load_pd (twiceQuadratic + i), _mm_load_pd (fourQuartic + i), _mm_load_pd (makeup + i) };
        }
        // The float terms of samples i to i + 3, i a multiple of 4.
        TermQuads quads (int i) const noexcept
        {
            return { _mm_load_ps (narrowDrive + i), _mm_load_ps (narrowQuadratic + i), _mm_load_ps (narrowQuartic + i),
                     _mm_load_ps (narrowMakeup + i) };
        }
       #endif
    };

    // One held shape for every sample of a run.
    struct HeldShape
    {
        explicit HeldShape (const Shape& s) noexcept : held (s)
        {
           #if OVREX_USE_SSE2()
            both = { _mm_set1_pd (s.drive), _mm_set1_pd (2.0 * s.quadratic), _mm_set1_pd (4.0 * s.quartic), _mm_set1_pd (s.makeup) };
            all = { _mm_set1_ps ((float) s.drive), _mm_set1_ps ((float) s.quadratic), _mm_set1_ps ((float) s.quartic),
                    _mm_set1_ps ((float) s.makeup) };
           #endif
        }

        const Shape& held;
        const float fadeIn = held.fadeIn;
        Shape shape (int) const noexcept { return held; }
        float fadeInOf (int) const noexcept { return fadeIn; }
       #if OVREX_USE_SSE2()
        TermPairs both;
        TermPairs pairs (int) const noexcept { return both; }
        TermQuads all;
        TermQuads quads (int) const noexcept { return all; }
       #endif
    };

    // A held shape as a local copy, which the samples' stores cannot reach,
    // so its terms stay in registers; the lanes of a moving amount by
    // reference.
    template <typename Shapes>
    using LocalShapes = std::conditional_t<std::is_same_v<Shapes, HeldShape>, const HeldShape, const Shapes&>;

    // The shaped samples (before the tone) and input powers of one block.
    struct ShapedBlock
    {
        alignas (16) float pairs[2 * runBlock]; // left, right of each sample
        alignas (16) double power[runBlock];
    };

   #if OVREX_USE_SSE2()
    template <typename Shapes>
    static void acrossKnees (ShapedBlock& out, const int* crossings, int count, const float (*inputs)[runBlock + 4],
                             const Shapes& shapes) noexcept;
   #endif
    template <typename Shapes>
    void shapeBlock (const float* left, const float* right, int count, const Shapes& shapes, ShapedBlock& out) const noexcept;

    // finishShaped on a block of samples whose amounts are all above 0.
    template <typename Shapes>
    void finishBlock (float* left, float* right, int count, const Shapes& shapes, const ShapedBlock& shaped,
                      float tiltWeight, float mix) noexcept;

    // The level compensation and the blend of one sample, its channels shaped.
    void finishShaped (float& left, float& right, float shapedLeft, float shapedRight, double power, const Shape& s,
                       float tiltWeight, float mix) noexcept;
    // The amount-0 path: the input passes, the trackers follow it.
    void bypass (float left, float right, double power) noexcept;
    float tiltWeightFor (float tonePercent) noexcept;
    float tilt (int channel, float y, float tiltWeight) noexcept;

    void trackInput (double power) noexcept;
    void trackOutput (double power) noexcept;
    void updateCompensation (double input) noexcept;
    // sqrt (input / output) within 0.25 .. 4, for trackers above silence.
    static float compensationTarget (double input, double output) noexcept
    {
        return (float) distortion::within (distortion::root (input / output), 0.25, 4.0);
    }
    // The compensation gain one sample nearer its target: up in about 25 ms, down in about 5 ms.
    static float towards (float gain, float target, float rise, float fall) noexcept
    {
       #if OVREX_USE_SSE2()
        // The coefficient chosen by a mask, not through the integer registers.
        const __m128 g = _mm_set_ss (gain), t = _mm_set_ss (target), up = _mm_cmple_ss (g, t);
        const __m128 coefficient = _mm_or_ps (_mm_and_ps (up, _mm_set_ss (rise)), _mm_andnot_ps (up, _mm_set_ss (fall)));
        return _mm_cvtss_f32 (_mm_add_ss (g, _mm_mul_ss (_mm_sub_ss (t, g), coefficient)));
       #else
        return gain + (target - gain) * (gain <= target ? rise : fall);
       #endif
    }

    double sampleRate = 44100.0;
    float powerCoefficient = 0.0f;
    float riseCoefficient = 0.0f;
    float fallCoefficient = 0.0f;
    float toneCoefficient = 0.0f; // tau
    float toneStep = 1.0f;        // 1 - tau

    float toneState[2] {};
    float previousInput[2] {};
    double inputPower = 0.0;
    double outputPower = 0.0;
    float compensation = 1.0f;
    bool initialised = false;

    KeyedCache<Shape> shape;
    KeyedCache<float> tone; // 0.72 t
};


// The shaper for |u| <= 1 (1 at the knee).
inline double DistortEffect::shaperInside (double u, const Shape& s) noexcept
{
    return u * (2.0 * s.quadratic - 4.0 * s.quartic * (u * u));
}

// Antiderivative of the shaper.
inline double DistortEffect::shaperIntegral (double u, const Shape& s) noexcept
{
    if (std::abs (u) < 1.0)
    {
        const double u2 = u * u;
        return u2 * (s.quadratic - s.quartic * u2);
    }
    return std::abs (u) - s.offset;
}

// The shaper's mean over x0..x1, (F(x1) - F(x0)) / (x1 - x0), or the shaper
// at their midpoint where they are too close to divide. Inside the knees the
// quotient of the polynomial is a polynomial, (x1 + x0) (A - B (x1^2 + x0^2)),
// which needs no division and holds at equal inputs too; beyond the knees on
// one side it is that side's sign. Only a pair across a knee divides.
inline double DistortEffect::antialiased (double x1, double x0, const Shape& s) noexcept
{
    const bool inside1 = std::abs (x1) < 1.0;
    const bool inside0 = std::abs (x0) < 1.0;
    if (inside1 && inside0)
        return (x1 + x0) * (s.quadratic - s.quartic * (x1 * x1 + x0 * x0));
    if (! (inside1 || inside0) && (x1 < 0.0) == (x0 < 0.0))
        return x1 < 0.0 ? -1.0 : 1.0;
    return straddling (x1, x0, s);
}

inline double DistortEffect::straddling (double x1, double x0, const Shape& s) noexcept
{
    const double step = x1 - x0;
    if (std::abs (step) >= 1.0e-5 * std::max ({ 1.0, std::abs (x1), std::abs (x0) }))
        return (shaperIntegral (x1, s) - shaperIntegral (x0, s)) / step;
    return shaperInside (std::clamp ((x1 + x0) * 0.5, -1.0, 1.0), s);
}

inline void DistortEffect::trackInput (double power) noexcept
{
    if (initialised || power <= distortion::silentPower)
        inputPower += powerCoefficient * (power - inputPower);
    else
        inputPower = power;
}

inline void DistortEffect::trackOutput (double power) noexcept
{
    if (initialised || power <= distortion::silentPower)
        outputPower += powerCoefficient * (power - outputPower);
    else
        outputPower = power;
}

// With the input tracker's value given: a run works its values out ahead.
inline void DistortEffect::updateCompensation (double input) noexcept
{
    if (input <= distortion::silentPower || outputPower <= distortion::silentPower)
        return;

    const float target = compensationTarget (input, outputPower);
    if (! initialised)
    {
        compensation = target;
        initialised = true;
        return;
    }
    compensation = towards (compensation, target, riseCoefficient, fallCoefficient);
}

// Forced inline, with its helpers above: the chain runs it on every sample.
forcedinline void DistortEffect::process (float& left, float& right, const Settings& settings) noexcept
{
    const double power = ((double) left * left + (double) right * right) * 0.5;

    if (settings.amount <= 0.0f)
    {
        bypass (left, right, power);
        return;
    }

    const Shape& s = shape.get (settings.amount, shapeFor);
    const auto shapeChannel = [this, &s] (int channel, float x)
    {
        return (float) (antialiased (s.drive * x, s.drive * previousInput[channel], s) * s.makeup);
    };
    finishShaped (left, right, shapeChannel (0, left), shapeChannel (1, right), power, s,
                  tiltWeightFor (settings.tonePercent), settings.mix);
}

inline void DistortEffect::bypass (float left, float right, double power) noexcept
{
    toneState[0] = left;
    toneState[1] = right;
    trackInput (power);
    trackOutput (power);
    updateCompensation (inputPower);
    previousInput[0] = left;
    previousInput[1] = right;
}

// The tone tilt of one channel's shaped sample.
inline float DistortEffect::tilt (int channel, float y, float tiltWeight) noexcept
{
    float& z = toneState[channel];
    z += toneStep * (y - z);
    return y + tiltWeight * (y - z);
}

inline float DistortEffect::tiltWeightFor (float tonePercent) noexcept
{
    return tone.get (tonePercent, [] (float t) { return 0.72f * std::clamp ((t - 50.0f) * 0.02f, -1.0f, 1.0f); });
}

forcedinline void DistortEffect::finishShaped (float& left, float& right, float shapedLeft, float shapedRight, double power,
                                               const Shape& s, float tiltWeight, float mix) noexcept
{
    const float outLeft = tilt (0, shapedLeft, tiltWeight);
    const float outRight = tilt (1, shapedRight, tiltWeight);

    trackInput (power);
    const double level = distortion::root (std::max (inputPower, distortion::silentPower));
    const double estimate = level / std::max (s.makeup * shaperInside (std::min (s.drive * level, 1.0), s), 1.0e-12);

    trackOutput (((double) outLeft * outLeft + (double) outRight * outRight) * 0.5 * estimate * estimate);
    updateCompensation (inputPower);

    const auto gain = (float) distortion::within (estimate * compensation, 0.0001, 4.0);
    const float weight = std::clamp (mix, 0.0f, 1.0f) * s.fadeIn;
    previousInput[0] = left;
    previousInput[1] = right;
    left += weight * (gain * outLeft - left);
    right += weight * (gain * outRight - right);
}

} // namespace ovrex

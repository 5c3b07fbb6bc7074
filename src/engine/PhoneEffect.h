#pragma once

#include "engine/EngineMath.h"
#include "engine/KeyedCache.h"
#include "engine/SimdPath.h"

#include <cmath>

#if OVREX_USE_SSE2()
    #include <xmmintrin.h>
#endif

namespace ovrex
{

// Squeezes the repeats into a narrow, driven telephone band: two high-pass
// and two low-pass one-pole stages, the side signal narrowed, then tanh drive
// (the fast tanh, within 2e-7 of the library's).
class PhoneEffect
{
public:
    void prepare (double sampleRate) noexcept;
    void reset() noexcept;

    // What the phone band runs with on one sample.
    struct Settings
    {
        float amount = 0.0f; // 0..1
        float mix = 0.0f;    // the slot's mix (above 1e-5, the caller skips it otherwise)
    };

    void process (float& left, float& right, const Settings& settings) noexcept;

    // process on count samples, amounts[i] the amount of sample i, with the
    // same results: the coefficients of a moving amount are worked out four
    // samples at a time.
    void processRun (float* left, float* right, const float* amounts, int count, float mix) noexcept;

    // The high-pass and low-pass stages' coefficients at an amount: the
    // one-pole's (onePoleCoefficient) of the corners 260 + 280 amount Hz and
    // 4200 - 1700 amount Hz. From 16 kHz on, amounts 0..1 take them from a
    // short series in the amount fitted to the rate, within 3e-7 of the
    // formula, for a few multiplications instead of an exponential and a
    // division each; other amounts and rates take the formula.
    struct Corners
    {
        float highPass, lowPass;
    };

    static Corners cornersOf (float amount, double sampleRate) noexcept;

private:
    // The corners' coefficients as polynomials in the amount over 0..1,
    // lowest power first, each coefficient in all four lanes; fitted only
    // from 16 kHz on (the low-pass's, the steeper, is then within 2e-8).
    static constexpr int highPassDegree = 3, lowPassDegree = 5;

    struct CornerSeries
    {
        bool fitted = false;
        alignas (16) float highPass[highPassDegree + 1][4] {};
        alignas (16) float lowPass[lowPassDegree + 1][4] {};
    };

    static CornerSeries cornerSeriesFor (double sampleRate) noexcept;
    static Corners cornersWith (const CornerSeries& series, float amount, double sampleRate) noexcept;

    struct Coefficients
    {
        float highPass = 0.0f;
        float lowPass = 0.0f;
        float drive = 0.0f;
        float inverseDriveTanh = 1.0f; // 1 / tanh(drive)
        float sideGain = 0.0f;
    };

    static Coefficients coefficientsFor (float amount, double sampleRate, const CornerSeries& series) noexcept;
    // oneForm: the drive's tanh works out only the form both channels take
    // when they agree (the same bits), which pays sample by sample; a run's
    // last few samples take both forms, which costs its loop less.
    void processWith (float& left, float& right, const Coefficients& c, float mix, bool oneForm = true) noexcept;

    // The four stages, each as a left, right pair.
    struct Stages
    {
        float highPass1[2] {};
        float highPass2[2] {};
        float lowPass1[2] {};
        float lowPass2[2] {};
    };

    struct Pair
    {
        float left, right;
    };

    // Both channels through the band, narrowed by the side gain.
    Pair narrowBand (float left, float right, const Coefficients& c) noexcept;

   #if OVREX_USE_SSE2()
    // The stages with left and right in the low two lanes of each vector
    // (the others 0), held in registers over a run.
    struct StageLanes
    {
        __m128 highPass1, highPass2, lowPass1, lowPass2;
    };

    StageLanes loadStages() const noexcept;
    void storeStages (const StageLanes& lanes) noexcept;

    // One sample (left, right, 0, 0) through the four stages, the
    // coefficients in every lane: the band's pair in the low two lanes.
    static __m128 stageLanes (StageLanes& s, __m128 x, __m128 highPass, __m128 lowPass) noexcept;

    // The same, then narrowed by the side gain.
    static __m128 bandLanes (StageLanes& s, __m128 x, __m128 highPass, __m128 lowPass, __m128 sideGain) noexcept;

    // 1 / tanh of drives from 1.7 to 6 in each lane.
    static __m128 inverseTanhLanes (__m128 drive) noexcept;

    // The constants of the drive (fast::expLanes's and fast::tanhLanes's),
    // each in all four lanes. Held in the object, the compiler takes them as
    // operands from memory in each branch of the drive instead of
    // broadcasting every one afresh there.
    struct Lanes
    {
        alignas (16) float v[4];
        constexpr Lanes (float x) noexcept : v { x, x, x, x } {}
        __m128 get() const noexcept { return _mm_load_ps (v); }
    };

    struct DriveTerms
    {
        Lanes log2e { 1.44269504f }, ln2High { 0.693359375f }, ln2Low { -2.12194440e-4f };
        Lanes exp[8] { 1.0f / 5040.0f, 1.0f / 720.0f, 1.0f / 120.0f, 1.0f / 24.0f, 1.0f / 6.0f, 0.5f, 1.0f, 1.0f };
        Lanes tanh[5] { -1382.0f / 155925.0f, 62.0f / 2835.0f, -17.0f / 315.0f, 2.0f / 15.0f, -1.0f / 3.0f };
        Lanes one { 1.0f }, two { 2.0f }, ten { 10.0f }, edge { 0.3f };
    };

    static __m128 expWithin (__m128 x, const DriveTerms& k) noexcept;
    static __m128 tanhFar (__m128 magnitude, const DriveTerms& k) noexcept;
    static __m128 tanhNear (__m128 magnitude, const DriveTerms& k) noexcept;
    static void tanhEight (__m128& a, __m128& b, const DriveTerms& k) noexcept;
    static __m128 tanhTwo (__m128 x, const DriveTerms& k) noexcept;

    DriveTerms driveTerms;
   #endif

    double sampleRate = 44100.0;
    CornerSeries cornerSeries;
    Stages stages;
    KeyedCache<Coefficients> coefficients;
};

#if OVREX_USE_SSE2()
inline PhoneEffect::StageLanes PhoneEffect::loadStages() const noexcept
{
    const auto load = [] (const float* pair) { return _mm_loadl_pi (_mm_setzero_ps(), reinterpret_cast<const __m64*> (pair)); };
    return { load (stages.highPass1), load (stages.highPass2), load (stages.lowPass1), load (stages.lowPass2) };
}

inline void PhoneEffect::storeStages (const StageLanes& lanes) noexcept
{
    const auto store = [] (float* pair, __m128 value) { _mm_storel_pi (reinterpret_cast<__m64*> (pair), value); };
    store (stages.highPass1, lanes.highPass1);
    store (stages.highPass2, lanes.highPass2);
    store (stages.lowPass1, lanes.lowPass1);
    store (stages.lowPass2, lanes.lowPass2);
}

// Each lane runs the scalar form's single-precision operations in its
// order (the mid sums the lanes both ways round, which gives the same sum).
inline __m128 PhoneEffect::stageLanes (StageLanes& s, __m128 x, __m128 highPass, __m128 lowPass) noexcept
{
    const auto follow = [] (__m128 state, __m128 coefficient, __m128 in) { return _mm_add_ps (state, _mm_mul_ps (coefficient, _mm_sub_ps (in, state))); };

    s.highPass1 = follow (s.highPass1, highPass, x);
    const __m128 h1 = _mm_sub_ps (x, s.highPass1);
    s.highPass2 = follow (s.highPass2, highPass, h1);
    const __m128 h2 = _mm_sub_ps (h1, s.highPass2);
    s.lowPass1 = follow (s.lowPass1, lowPass, h2);
    s.lowPass2 = follow (s.lowPass2, lowPass, s.lowPass1);
    return s.lowPass2;
}

inline __m128 PhoneEffect::bandLanes (StageLanes& s, __m128 x, __m128 highPass, __m128 lowPass, __m128 sideGain) noexcept
{
    const __m128 band = stageLanes (s, x, highPass, lowPass);
    const __m128 mid = _mm_mul_ps (_mm_add_ps (band, _mm_shuffle_ps (band, band, _MM_SHUFFLE (3, 2, 0, 1))), _mm_set1_ps (0.5f));
    return _mm_add_ps (mid, _mm_mul_ps (_mm_sub_ps (band, mid), sideGain));
}

// 1 / tanh (d) = (e^2d + 1) / (e^2d - 1): for these drives e^2d lies
// between 29 and 2e5, where the quotient barely feels the exponential's
// rounding (2 / e of it), so it is within a few roundings of the library's,
// for one exponential and one division.
inline __m128 PhoneEffect::inverseTanhLanes (__m128 drive) noexcept
{
    const __m128 one = _mm_set1_ps (1.0f);
    const __m128 e = fast::expLanes (_mm_add_ps (drive, drive));
    return _mm_div_ps (_mm_add_ps (e, one), _mm_sub_ps (e, one));
}

// fast::expLanes for x already within its limits (-87 .. 88): the same
// operations without the clamp, so the same bits.
inline __m128 PhoneEffect::expWithin (__m128 x, const DriveTerms& k) noexcept
{
    const __m128i n = _mm_cvtps_epi32 (_mm_mul_ps (x, k.log2e.get()));
    const __m128 nf = _mm_cvtepi32_ps (n);
    const __m128 r = _mm_sub_ps (_mm_sub_ps (x, _mm_mul_ps (nf, k.ln2High.get())), _mm_mul_ps (nf, k.ln2Low.get()));
    __m128 p = k.exp[0].get();
    for (int i = 1; i < 8; ++i)
        p = _mm_add_ps (_mm_mul_ps (p, r), k.exp[i].get());
    return _mm_mul_ps (p, _mm_castsi128_ps (_mm_slli_epi32 (_mm_add_epi32 (n, _mm_set1_epi32 (127)), 23)));
}

// fast::tanhLanes's two forms of |x| (held below 10): 1 - 2 / (e^2|x| + 1)
// from 0.3 on, its odd series below.
inline __m128 PhoneEffect::tanhFar (__m128 magnitude, const DriveTerms& k) noexcept
{
    const __m128 e = expWithin (_mm_add_ps (magnitude, magnitude), k);
    return _mm_sub_ps (k.one.get(), _mm_div_ps (k.two.get(), _mm_add_ps (e, k.one.get())));
}

inline __m128 PhoneEffect::tanhNear (__m128 magnitude, const DriveTerms& k) noexcept
{
    const __m128 x2 = _mm_mul_ps (magnitude, magnitude);
    __m128 p = k.tanh[0].get();
    for (int i = 1; i < 5; ++i)
        p = _mm_add_ps (_mm_mul_ps (p, x2), k.tanh[i].get());
    return _mm_add_ps (magnitude, _mm_mul_ps (_mm_mul_ps (magnitude, x2), p));
}

// fast::tanhLanes of x, bit for bit, for a pair in the low two lanes:
// only the form both take when they agree.
inline __m128 PhoneEffect::tanhTwo (__m128 x, const DriveTerms& k) noexcept
{
    const __m128 sign = _mm_castsi128_ps (_mm_set1_epi32 ((int) 0x80000000u));
    const __m128 magnitude = _mm_min_ps (_mm_andnot_ps (sign, x), k.ten.get());
    const __m128 small = _mm_cmplt_ps (magnitude, k.edge.get());
    __m128 t;

    const int smallOnes = _mm_movemask_ps (small) & 3;

    if (smallOnes == 0)
        t = tanhFar (magnitude, k);
    else if (smallOnes == 3)
        t = tanhNear (magnitude, k);
    else
        t = _mm_or_ps (_mm_and_ps (small, tanhNear (magnitude, k)), _mm_andnot_ps (small, tanhFar (magnitude, k)));

    return _mm_or_ps (t, _mm_and_ps (sign, x));
}

// The two channels as the low two lanes of one vector.
inline PhoneEffect::Pair PhoneEffect::narrowBand (float left, float right, const Coefficients& c) noexcept
{
    auto lanes = loadStages();
    const __m128 narrowed = bandLanes (lanes, _mm_setr_ps (left, right, 0.0f, 0.0f), _mm_set1_ps (c.highPass),
                                       _mm_set1_ps (c.lowPass), _mm_set1_ps (c.sideGain));
    storeStages (lanes);
    return { _mm_cvtss_f32 (narrowed), _mm_cvtss_f32 (_mm_shuffle_ps (narrowed, narrowed, _MM_SHUFFLE (1, 1, 1, 1))) };
}
#else
inline PhoneEffect::Pair PhoneEffect::narrowBand (float left, float right, const Coefficients& c) noexcept
{
    float band[2];
    const float in[2] = { left, right };
    auto& s = stages;

    for (int i = 0; i < 2; ++i)
    {
        s.highPass1[i] += c.highPass * (in[i] - s.highPass1[i]);
        const float h1 = in[i] - s.highPass1[i];
        s.highPass2[i] += c.highPass * (h1 - s.highPass2[i]);
        const float h2 = h1 - s.highPass2[i];
        s.lowPass1[i] += c.lowPass * (h2 - s.lowPass1[i]);
        s.lowPass2[i] += c.lowPass * (s.lowPass1[i] - s.lowPass2[i]);
        band[i] = s.lowPass2[i];
    }

    const float mid = (band[0] + band[1]) * 0.5f;
    return { mid + (band[0] - mid) * c.sideGain, mid + (band[1] - mid) * c.sideGain };
}
#endif

// Horner's scheme, single precision: the vector form takes the same
// operations in each lane, so both give the same bits.
inline PhoneEffect::Corners PhoneEffect::cornersWith (const CornerSeries& series, float a, double sampleRate) noexcept
{
    if (series.fitted && a >= 0.0f && a <= 1.0f)
    {
        float highPass = series.highPass[highPassDegree][0];
        for (int k = highPassDegree - 1; k >= 0; --k)
            highPass = highPass * a + series.highPass[k][0];

        float lowPass = series.lowPass[lowPassDegree][0];
        for (int k = lowPassDegree - 1; k >= 0; --k)
            lowPass = lowPass * a + series.lowPass[k][0];

        return { highPass, lowPass };
    }

    return { onePoleCoefficient (260.0f + 280.0f * a, sampleRate), onePoleCoefficient (4200.0f - 1700.0f * a, sampleRate) };
}

inline PhoneEffect::Coefficients PhoneEffect::coefficientsFor (float a, double sampleRate, const CornerSeries& series) noexcept
{
    Coefficients k;
    const auto corners = cornersWith (series, a, sampleRate);
    k.highPass = corners.highPass;
    k.lowPass = corners.lowPass;
    k.drive = 1.7f + 4.3f * a;
   #if OVREX_USE_SSE2()
    k.inverseDriveTanh = _mm_cvtss_f32 (inverseTanhLanes (_mm_set_ss (k.drive)));
   #else
    k.inverseDriveTanh = 1.0f / std::tanh (k.drive);
   #endif
    k.sideGain = (1.0f - a) * 0.16f;
    return k;
}

// The plain build has only the library's tanh, so oneForm chooses nothing there.
inline void PhoneEffect::processWith (float& left, float& right, const Coefficients& c, float mix, [[maybe_unused]] bool oneForm) noexcept
{
    const auto [bandLeft, bandRight] = narrowBand (left, right, c);

    const float driveIn = 1.35f * c.drive;
    float shaped[2];
   #if OVREX_USE_SSE2()
    if (oneForm)
        _mm_storel_pi (reinterpret_cast<__m64*> (shaped), tanhTwo (_mm_setr_ps (driveIn * bandLeft, driveIn * bandRight, 0.0f, 0.0f), driveTerms));
    else
   #endif
        fast::tanhPair (driveIn * bandLeft, driveIn * bandRight, shaped);
    left = blend (left, shaped[0] * c.inverseDriveTanh, mix);
    right = blend (right, shaped[1] * c.inverseDriveTanh, mix);
}

// Inline, with its helpers above: the chain runs it on every sample.
inline void PhoneEffect::process (float& left, float& right, const Settings& settings) noexcept
{
    const auto& c = coefficients.get (settings.amount, [this] (float a) { return coefficientsFor (a, sampleRate, cornerSeries); });
    processWith (left, right, c, settings.mix);
}

} // namespace ovrex

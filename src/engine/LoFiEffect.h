#pragma once

#include "engine/EffectClock.h"
#include "engine/EngineMath.h"
#include "engine/KeyedCache.h"

#include <algorithm>
#include <cmath>

namespace ovrex
{

// Holds samples for 1 to 32 samples on a grid aligned to the effect clock
// (the bar on a playing host) and darkens the held signal with a low-pass.
class LoFiEffect
{
public:
    void prepare (double sampleRate) noexcept;
    void reset() noexcept;

    // What the lo-fi runs with on one sample.
    struct Settings
    {
        float amount = 0.0f; // 0..1
        float mix = 0.0f;    // the slot's mix
    };

    // phase: the effect clock's phase for this sample.
    void process (float& left, float& right, const Settings& settings, const EffectClock& clock, double phase) noexcept
    {
        processWith (left, right, setting.get (settings.amount, [this] (float a) { return settingFor (a, sampleRate); }),
                     settings.mix, clock, phase);
    }

    // What the lo-fi takes from its amount: the hold in samples and the
    // low-pass coefficient.
    struct Setting
    {
        int hold = 1;
        float lowPass = 0.0f;
    };

    static Setting settingFor (float amount, double sampleRate) noexcept
    {
        Setting k;
        k.hold = (int) (31.0f * amount) + 1;
        k.lowPass = onePoleCoefficient (12000.0f - 10000.0f * amount, sampleRate);
        return k;
    }

    // settingFor each of count amounts, four at a time with the same
    // single-precision operations: for an amount that moves on every sample.
    static void settingsFor (const float* amounts, int count, double sampleRate, Setting* out) noexcept;

    // process() on the setting of its amount, worked out beforehand.
    void processWith (float& left, float& right, const Setting& s, float mix, const EffectClock& clock, double phase) noexcept;

    // processWith on count successive samples from the clock's sample
    // firstIndex, with the same results: sample i on settings[i x stride]
    // (a stride of 0 holds one setting for the run), the clock's phases
    // worked out for the run at once.
    static constexpr int maxRun = 64;
    void processRun (float* left, float* right, int count, const Setting* settings, int stride, float mix, const EffectClock& clock,
                     int firstIndex) noexcept;

    // The same on one amount for the whole run, as process() takes it.
    void processRun (float* left, float* right, int count, float amount, float mix, const EffectClock& clock, int firstIndex) noexcept
    {
        processRun (left, right, count, &setting.get (amount, [this] (float a) { return settingFor (a, sampleRate); }), 0, mix, clock,
                    firstIndex);
    }

private:
    // The hold block of each sample of a run at the clock's phases, as
    // processWith works it out: false where a phase lies outside what the
    // quick form takes (then the run goes sample by sample).
    static bool blocksOver (const double* phases, int count, int cycle, const Setting* settings, int stride, int* blocks) noexcept;

    double sampleRate = 44100.0;
    float held[2] {};
    float lowPass[2] {};
    int holdIndex = -1;
    KeyedCache<Setting> setting;
};

// Inline: the chain runs it on every sample.
inline void LoFiEffect::processWith (float& left, float& right, const Setting& s, float mix, const EffectClock& clock, double phase) noexcept
{
    const int cycle = clock.getCycleSampleCount();
    // Truncation is floor for a position from 0 up (the phase is 0..1).
    const double position = cycle * phase;
    const int whole = position >= 0.0 && position < 2147483647.0 ? (int) position : (int) std::floor (position);
    const int index = std::clamp (whole, 0, cycle - 1);
    const int block = index / s.hold;
    if (block != holdIndex)
    {
        held[0] = left;
        held[1] = right;
        holdIndex = block;
    }

    lowPass[0] += s.lowPass * (held[0] - lowPass[0]);
    lowPass[1] += s.lowPass * (held[1] - lowPass[1]);
    left = blend (left, lowPass[0], mix);
    right = blend (right, lowPass[1], mix);
}

} // namespace ovrex

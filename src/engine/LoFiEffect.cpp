#include "engine/LoFiEffect.h"

#include "engine/EffectClock.h"
#include "engine/EngineMath.h"

#include <algorithm>
#include <cmath>

namespace ovrex
{

void LoFiEffect::prepare (double rate) noexcept
{
    sampleRate = rate;
    setting.invalidate();
}

void LoFiEffect::reset() noexcept
{
    held[0] = held[1] = 0.0f;
    lowPass[0] = lowPass[1] = 0.0f;
    holdIndex = -1;
}

void LoFiEffect::process (float& left, float& right, float amount, float mix, const EffectClock& clock, double phase) noexcept
{
    const auto& s = setting.get (amount, [this] (float a)
    {
        Setting k;
        k.hold = (int) (31.0f * a) + 1;
        k.lowPass = onePoleCoefficient (12000.0f - 10000.0f * a, sampleRate);
        return k;
    });

    const int cycle = clock.getCycleSampleCount();
    const int index = std::clamp ((int) std::floor (cycle * phase), 0, cycle - 1);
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

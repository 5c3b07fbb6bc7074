#include "engine/PhoneEffect.h"

#include "engine/EngineMath.h"

#include <cmath>

namespace ovrex
{

void PhoneEffect::prepare (double rate) noexcept
{
    sampleRate = rate;
    coefficients.invalidate();
}

void PhoneEffect::reset() noexcept
{
    stages = {};
}

} // namespace ovrex

#include "engine/DelayEffect.h"

#include "engine/EngineMath.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ovrex
{

void DelayEffect::prepare (double rate)
{
    sampleRate = rate;
    line.prepare (sampleRate, 1.05);
    currentTap = targetTap = {};
    lowPassCoefficient = onePoleCoefficient (std::min (0.45f * (float) sampleRate, 7500.0f), sampleRate);
    blockerPole = std::exp (-2.0f * juce::MathConstants<float>::pi * 45.0f / (float) sampleRate);
    quietLength = std::max (1, (int) nearest (0.002 * sampleRate));
    duckLength = std::max (1, (int) nearest (0.0008 * sampleRate));
    crossfadeLength = std::max (1, (int) nearest (0.02 * sampleRate));
    steadyTime = std::numeric_limits<float>::quiet_NaN();
    currentRead = readPosition (currentTime);
    targetRead = readPosition (targetTime);
}

void DelayEffect::reset (float timeMs) noexcept
{
    line.clear();
    channels[0] = {};
    channels[1] = {};
    currentTime = targetTime = std::clamp (timeMs, 20.0f, 1000.0f) * 0.001f * (float) sampleRate;
    currentRead = targetRead = readPosition (currentTime);
    crossfadeLength = std::max (1, (int) nearest (0.02 * sampleRate));
    crossfadeCountdown = 0;
    silent = false;
    steadyTime = std::numeric_limits<float>::quiet_NaN();
}

// Inline: it runs on every sample of the tail.
inline DelayLine::Pair DelayEffect::readTaps (DelayLine::Tap& tap, float position) const noexcept
{
    if (line.getLength() < 2)
        return { 0.0f, 0.0f };
    return line.tapBoth (tap, position);
}

float DelayEffect::readPosition (float time) const noexcept
{
    return line.getLength() < 2 ? time : std::clamp (time, 1.0f, (float) (line.getLength() - 2));
}

bool DelayEffect::isSilent() const noexcept
{
    if (! line.isSilent())
        return false;

    // The guard's quiet count must have settled too, or it would still move.
    for (const auto& state : channels)
        if (state.lowPass != 0.0f || state.blockerInput != 0.0f || state.blockerOutput != 0.0f
            || state.quietCount != quietLength || state.duckCountdown > 0)
            return false;

    return true;
}

// Inline: it runs for both channels on every sample of the tail.
inline float DelayEffect::guard (ChannelState& state, float h) const noexcept
{
    if (std::abs (h) < 0.0015f)
    {
        state.quietCount = std::min (state.quietCount + 1, quietLength);
    }
    else
    {
        if (state.quietCount == quietLength && state.duckCountdown <= 0)
            state.duckCountdown = duckLength;
        state.quietCount = 0;
    }

    if (state.duckCountdown > 0)
    {
        const float t = std::clamp (1.0f - (float) state.duckCountdown / (float) duckLength, 0.0f, 1.0f);
        h *= 0.65f + 0.35f * smoothstep (t);
        --state.duckCountdown;
    }
    return h;
}

void DelayEffect::startCrossfadeIfMoved (float timeMs) noexcept
{
    const float wanted = std::clamp (timeMs * 0.001f * (float) sampleRate, 1.0f, (float) (line.getLength() - 2));
    if (std::abs (wanted - currentTime) > 8.0f)
    {
        targetTime = wanted;
        targetRead = readPosition (targetTime);
        crossfadeCountdown = crossfadeLength;
        silent = false;
    }
    else
    {
        steadyTime = timeMs;
    }
}

void DelayEffect::processTail (float& left, float& right, float mix, float feedbackPercent,
                               float pingPong, float tailGate) noexcept
{
    float position = 0.0f;
    silent = false;

    if (crossfadeCountdown > 0)
        position = (float) (crossfadeLength - crossfadeCountdown + 1) / (float) crossfadeLength;

    auto taps = readTaps (currentTap, currentRead);
    if (crossfadeCountdown > 0)
    {
        const auto next = readTaps (targetTap, targetRead);
        taps.left += (next.left - taps.left) * position;
        taps.right += (next.right - taps.right) * position;
    }

    const float tapped[2] = { taps.left, taps.right };
    float wet[2];
    float blocked[2];
    for (int c = 0; c < 2; ++c)
    {
        float y = tapped[c];
        if (std::abs (y) > 1.0f)
            y = std::tanh (y);

        ChannelState& state = channels[c];
        const float h = y - state.blockerInput + blockerPole * state.blockerOutput;
        state.blockerInput = y;
        state.blockerOutput = h;
        blocked[c] = h;

        state.lowPass += lowPassCoefficient * (guard (state, h) - state.lowPass);
        wet[c] = state.lowPass;
    }

    // The terms change only with the settings.
    if (! (feedbackPercent == termsFeedbackPercent && pingPong == termsPingPong))
    {
        feedback = std::clamp (feedbackPercent * 0.01f, 0.0f, 0.9f);
        pingPongAmount = std::clamp (pingPong, 0.0f, 1.0f);
        straightAmount = 1.0f - pingPongAmount;
        termsFeedbackPercent = feedbackPercent;
        termsPingPong = pingPong;
    }

    const float p = pingPongAmount;
    const float inLeft = tailGate * left;
    const float inRight = tailGate * right;

    line.write (0, softKnee ((feedback * wet[0] + p * (feedback * wet[1] - feedback * wet[0]))
                             + (inLeft + p * (0.5f * (inLeft + inRight) - inLeft))));
    line.write (1, softKnee ((feedback * wet[1] + p * (blocked[0] - feedback * wet[1])) + straightAmount * inRight));
    line.advanceCountingSilence();

    if (crossfadeCountdown > 0 && --crossfadeCountdown == 0)
    {
        currentTime = targetTime;
        currentRead = targetRead;
        steadyTime = std::numeric_limits<float>::quiet_NaN();
    }

    const float weight = std::clamp (mix, 0.0f, 1.0f);
    left += weight * (wet[0] - left);
    right += weight * (wet[1] - right);
}

} // namespace ovrex

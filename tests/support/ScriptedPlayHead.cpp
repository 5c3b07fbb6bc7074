/*
 * Turns a scripted position into the form in which JUCE hands it to a processor. The static makers
 * and the with-methods build a Position by value, and setPosition converts it once and keeps the
 * result. Every getPosition call until the next setPosition returns that same result.
 */
#include "ScriptedPlayHead.h"

namespace ovrex::test
{

ScriptedPlayHead::Position ScriptedPlayHead::Position::none()
{
    Position p;
    p.available = false;
    return p;
}

ScriptedPlayHead::Position ScriptedPlayHead::Position::stopped (double bpm, double ppq)
{
    Position p;
    p.bpm = bpm;
    p.ppq = ppq;
    return p;
}

ScriptedPlayHead::Position ScriptedPlayHead::Position::playingAt (double bpm, double ppq)
{
    auto p = stopped (bpm, ppq);
    p.playing = true;
    return p;
}

// Works on a copy and returns it, so calls can be chained and the original stays as it was.
ScriptedPlayHead::Position ScriptedPlayHead::Position::withLoop (double startPpq, double endPpq) const
{
    auto p = *this;
    p.looping = true;
    p.loopPoints = juce::AudioPlayHead::LoopPoints { startPpq, endPpq };
    return p;
}

ScriptedPlayHead::Position ScriptedPlayHead::Position::withBarStart (double startPpq) const
{
    auto p = *this;
    p.barStartPpq = startPpq;
    return p;
}

ScriptedPlayHead::Position ScriptedPlayHead::Position::withTimeSignature (int numerator, int denominator) const
{
    auto p = *this;
    p.timeSignature = juce::AudioPlayHead::TimeSignature { numerator, denominator };
    return p;
}

void ScriptedPlayHead::setPosition (const Position& position)
{
    current = position;

    // Without a position the whole result is empty, and any other fields that were set are
    // ignored.
    if (! current.available)
    {
        info = juce::nullopt;
        return;
    }

    // Carries a missing value over as missing, not as a default. A tempo of 0 is a present value
    // and stays distinct from no tempo.
    const auto optional = [] (const auto& value)
    {
        using Value = typename std::decay_t<decltype (value)>::value_type;
        return value.has_value() ? juce::Optional<Value> (*value) : juce::Optional<Value>();
    };

    PositionInfo filled;
    filled.setBpm (optional (current.bpm));
    filled.setPpqPosition (optional (current.ppq));
    filled.setPpqPositionOfLastBarStart (optional (current.barStartPpq));
    filled.setTimeSignature (optional (current.timeSignature));
    filled.setLoopPoints (optional (current.loopPoints));
    filled.setIsPlaying (current.playing);
    filled.setIsLooping (current.looping);
    info = filled;
}

juce::Optional<juce::AudioPlayHead::PositionInfo> ScriptedPlayHead::getPosition() const
{
    return info;
}

} // namespace ovrex::test

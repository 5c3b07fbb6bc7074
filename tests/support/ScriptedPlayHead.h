#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <optional>

namespace ovrex::test
{

// A play head whose transport the test scripts block by block. Every field
// a host may leave out is optional, so tests can leave out exactly what a
// real host would.
class ScriptedPlayHead : public juce::AudioPlayHead
{
public:
    struct Position
    {
        bool available = true; // false: the host reports no position at all
        std::optional<double> bpm;
        std::optional<double> ppq;
        std::optional<double> barStartPpq;
        std::optional<juce::AudioPlayHead::TimeSignature> timeSignature;
        bool playing = false;
        bool looping = false;
        std::optional<juce::AudioPlayHead::LoopPoints> loopPoints;

        static Position none();
        static Position stopped (double bpm, double ppq);
        static Position playingAt (double bpm, double ppq);

        // Looping on, with these loop points.
        Position withLoop (double startPpq, double endPpq) const;
        Position withBarStart (double startPpq) const;
        Position withTimeSignature (int numerator, int denominator) const;
    };

    ScriptedPlayHead() { setPosition ({}); }

    // Like a host, the position is worked out once per block and every
    // query of the block returns it.
    void setPosition (const Position& position);
    const Position& getScriptedPosition() const noexcept { return current; }

    juce::Optional<PositionInfo> getPosition() const override;

private:
    Position current;
    juce::Optional<PositionInfo> info;
};

} // namespace ovrex::test

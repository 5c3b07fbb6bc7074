#pragma once

#include "ScriptedPlayHead.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace ovrex::test
{

// A host's transport as a script on the timeline of rendered samples: it
// starts, stops, locates, loops and ramps its tempo where the script says,
// and reports at each block start what a host would. Like a host it acts
// at block boundaries: an event takes effect at the first block that starts
// at or after its sample.
class HostTransport
{
public:
    explicit HostTransport (double sampleRate);

    // Where and how the timeline begins (before the first block).
    HostTransport& tempo (double bpm);
    HostTransport& startingAt (double ppq);
    HostTransport& playing (bool isPlaying = true);
    HostTransport& timeSignature (int numerator, int denominator);
    HostTransport& loop (double startPpq, double endPpq); // cycle on with these loop points
    HostTransport& noLoop();
    HostTransport& withoutBarStart(); // the host reports no bar start
    HostTransport& withoutPosition(); // the host reports no position at all

    // Events.
    HostTransport& startAt (int64_t sample);
    HostTransport& stopAt (int64_t sample);
    HostTransport& locateAt (int64_t sample, double ppq);

    // The tempo moves linearly from its value at fromSample to bpm at toSample
    // (each block reports the tempo at its first sample); fromSample equal to
    // toSample changes it at once.
    HostTransport& tempoRamp (int64_t fromSample, int64_t toSample, double bpm);

    // What the host reports for the block that starts at firstSample; moves
    // the transport on by numSamples. Blocks must come in order.
    ScriptedPlayHead::Position nextBlock (int64_t firstSample, int numSamples);

    bool isPlaying() const noexcept { return isPlayingNow; }

private:
    enum class Kind { start, stop, locate };

    struct Event
    {
        int64_t sample;
        Kind kind;
        double ppq;
    };

    struct TempoRamp
    {
        int64_t from, to;
        double bpm;
        std::optional<double> startBpm;
    };

    double tempoAt (int64_t sample);
    double positionAt (int64_t sample) const;
    void anchorAt (int64_t sample, double newPpq);
    ScriptedPlayHead::Position report (double ppq) const;

    // The position is worked out from the samples played since an anchor
    // (set at each start, stop, locate, tempo change and loop wrap), so that
    // no rounding accumulates from block to block.
    double sampleRate;
    double bpm = 120.0;
    double anchorPpq = 0.0;
    int64_t anchorSample = 0;
    bool isPlayingNow = true;
    int numerator = 4, denominator = 4;
    bool looping = false;
    double loopStart = 0.0, loopEnd = 0.0;
    bool barStart = true;
    bool hasPosition = true;
    std::vector<Event> events;
    std::vector<TempoRamp> ramps;
};

} // namespace ovrex::test

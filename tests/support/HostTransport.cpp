/*
 * Plays a scripted transport block by block and reports the play head position for each. Chained
 * setters fill in the starting state, the events and the tempo ramps; each block then applies due
 * events, then the tempo, then the loop wrap, and reports the result. Position is derived from an
 * anchor, so whatever changes the motion must set a new anchor first.
 */
#include "HostTransport.h"

#include <algorithm>
#include <cmath>

namespace ovrex::test
{

HostTransport::HostTransport (double rate) : sampleRate (rate) {}

HostTransport& HostTransport::tempo (double newBpm)
{
    bpm = newBpm;
    return *this;
}

HostTransport& HostTransport::startingAt (double newPpq)
{
    anchorPpq = newPpq;
    return *this;
}

HostTransport& HostTransport::playing (bool isPlaying)
{
    isPlayingNow = isPlaying;
    return *this;
}

HostTransport& HostTransport::timeSignature (int n, int d)
{
    numerator = n;
    denominator = d;
    return *this;
}

HostTransport& HostTransport::loop (double startPpq, double endPpq)
{
    looping = true;
    loopStart = startPpq;
    loopEnd = endPpq;
    return *this;
}

HostTransport& HostTransport::noLoop()
{
    looping = false;
    return *this;
}

HostTransport& HostTransport::withoutBarStart()
{
    barStart = false;
    return *this;
}

HostTransport& HostTransport::withoutPosition()
{
    hasPosition = false;
    return *this;
}

HostTransport& HostTransport::startAt (int64_t sample)
{
    events.push_back ({ sample, Kind::start, 0.0 });
    return *this;
}

HostTransport& HostTransport::stopAt (int64_t sample)
{
    events.push_back ({ sample, Kind::stop, 0.0 });
    return *this;
}

HostTransport& HostTransport::locateAt (int64_t sample, double newPpq)
{
    events.push_back ({ sample, Kind::locate, newPpq });
    return *this;
}

HostTransport& HostTransport::tempoRamp (int64_t fromSample, int64_t toSample, double toBpm)
{
    // An end before the start is pulled up to the start, which makes the ramp an immediate change.
    ramps.push_back ({ fromSample, std::max (toSample, fromSample), toBpm, {} });
    return *this;
}

double HostTransport::tempoAt (int64_t sample)
{
    double tempo = bpm;

    // Ramps apply in the order they were added, each starting from the tempo the earlier ones
    // leave, so a later ramp overrides an earlier one once it begins.
    for (auto& ramp : ramps)
    {
        if (sample < ramp.from)
            continue;

        if (! ramp.startBpm)
            ramp.startBpm = tempo;

        // Testing the end first avoids dividing by zero when both ends are equal. A ramp from 120
        // to 140 over samples 0 to 48000 gives t = 0.5 and 130 at sample 24000.
        const double t = sample >= ramp.to ? 1.0 : (double) (sample - ramp.from) / (double) (ramp.to - ramp.from);
        tempo = *ramp.startBpm + (ramp.bpm - *ramp.startBpm) * t;
    }

    return tempo;
}

double HostTransport::positionAt (int64_t sample) const
{
    // Quarter notes since the anchor: at 120 bpm and 48000 Hz, 24000 samples add 24000 * 120 / (60
    // * 48000) = 1. While stopped, the anchor is the position.
    return isPlayingNow ? anchorPpq + (double) (sample - anchorSample) * bpm / (60.0 * sampleRate) : anchorPpq;
}

void HostTransport::anchorAt (int64_t sample, double newPpq)
{
    anchorPpq = newPpq;
    anchorSample = sample;
}

ScriptedPlayHead::Position HostTransport::nextBlock (int64_t firstSample, int)
{
    // Events due by this block's start, in the order they were scripted.
    for (auto it = events.begin(); it != events.end();)
    {
        if (it->sample > firstSample)
        {
            ++it;
            continue;
        }

        // Read before the playing flag changes, so that a stop keeps the distance played so far
        // and a start does not count the time spent stopped.
        const double here = positionAt (firstSample);

        if (it->kind == Kind::start)
            isPlayingNow = true;
        else if (it->kind == Kind::stop)
            isPlayingNow = false;

        anchorAt (firstSample, it->kind == Kind::locate ? it->ppq : here);
        it = events.erase (it);
    }

    const double tempo = tempoAt (firstSample);

    if (tempo != bpm)
    {
        // Anchors with the old tempo still in bpm; assigning the new one first would rescale the
        // beats already played.
        anchorAt (firstSample, positionAt (firstSample));
        bpm = tempo;
    }

    // The host wraps at the loop end, keeping what it overshot. A position
    // within rounding of the loop end counts as reaching it.
    double ppq = positionAt (firstSample);

    if (isPlayingNow && looping && loopEnd > loopStart && ppq >= loopEnd - 1e-9)
    {
        // With a loop from 4 to 8, a position of 8.5 wraps to 4.5, and an overshoot longer than
        // the loop wraps as often as needed. The max covers a position just short of the end,
        // whose remainder is negative.
        ppq = loopStart + std::max (0.0, std::fmod (ppq - loopEnd, loopEnd - loopStart));
        anchorAt (firstSample, ppq);
    }

    return report (ppq);
}

ScriptedPlayHead::Position HostTransport::report (double ppq) const
{
    if (! hasPosition)
        return ScriptedPlayHead::Position::none();

    auto position = isPlayingNow ? ScriptedPlayHead::Position::playingAt (bpm, ppq)
                                 : ScriptedPlayHead::Position::stopped (bpm, ppq);
    position = position.withTimeSignature (numerator, denominator);

    if (barStart)
    {
        // Bar length in quarter notes: 6/8 gives 6 * 4 / 8 = 3, so position 7.5 lies in the bar
        // that starts at 6. The lower bounds of 1 keep a zero or negative signature from causing a
        // division by zero.
        const double barBeats = std::max (numerator, 1) * 4.0 / std::max (denominator, 1);
        position = position.withBarStart (std::floor (ppq / barBeats) * barBeats);
    }

    if (looping)
        position = position.withLoop (loopStart, loopEnd);

    return position;
}

} // namespace ovrex::test

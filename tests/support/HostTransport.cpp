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
    ppq = newPpq;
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
    ramps.push_back ({ fromSample, std::max (toSample, fromSample + 1), toBpm, {} });
    return *this;
}

double HostTransport::tempoAt (int64_t sample)
{
    for (auto& ramp : ramps)
    {
        if (sample < ramp.from)
            continue;

        if (! ramp.startBpm)
            ramp.startBpm = bpm;

        const double t = std::min (1.0, (double) (sample - ramp.from) / (double) (ramp.to - ramp.from));
        bpm = *ramp.startBpm + (ramp.bpm - *ramp.startBpm) * t;
    }

    return bpm;
}

ScriptedPlayHead::Position HostTransport::nextBlock (int64_t firstSample, int numSamples)
{
    // Events due by this block's start, in the order they were scripted.
    for (auto it = events.begin(); it != events.end();)
    {
        if (it->sample > firstSample)
        {
            ++it;
            continue;
        }

        if (it->kind == Kind::start)
            isPlayingNow = true;
        else if (it->kind == Kind::stop)
            isPlayingNow = false;
        else
            ppq = it->ppq;

        it = events.erase (it);
    }

    tempoAt (firstSample);
    const auto position = report();

    if (isPlayingNow)
    {
        ppq += numSamples * bpm / (60.0 * sampleRate);

        // The host wraps at the loop end, keeping what it overshot.
        if (looping && loopEnd > loopStart && ppq >= loopEnd)
            ppq = loopStart + std::fmod (ppq - loopEnd, loopEnd - loopStart);
    }

    return position;
}

ScriptedPlayHead::Position HostTransport::report() const
{
    if (! hasPosition)
        return ScriptedPlayHead::Position::none();

    auto position = isPlayingNow ? ScriptedPlayHead::Position::playingAt (bpm, ppq)
                                 : ScriptedPlayHead::Position::stopped (bpm, ppq);
    position = position.withTimeSignature (numerator, denominator);

    if (barStart)
    {
        const double barBeats = std::max (numerator, 1) * 4.0 / std::max (denominator, 1);
        position = position.withBarStart (std::floor (ppq / barBeats) * barBeats);
    }

    if (looping)
        position = position.withLoop (loopStart, loopEnd);

    return position;
}

int64_t HostTransport::sampleOf (double targetPpq, double ppqAtFirst, int64_t firstSample, double tempoBpm,
                                 double rate)
{
    return firstSample + (int64_t) std::llround ((targetPpq - ppqAtFirst) * 60.0 * rate / tempoBpm);
}

} // namespace ovrex::test

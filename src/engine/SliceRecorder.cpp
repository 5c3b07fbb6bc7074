#include "engine/SliceRecorder.h"

#include "engine/EngineMath.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ovrex
{

namespace
{
    // Points at which an old and a new slice are compared.
    constexpr int comparisonPoints = 256;

    // Most body points the percussive test looks at.
    constexpr int bodyPoints = 512;

    // A capture's spread copies at least this much per block, so that most
    // slices (about half a second) are done in the block that captures them.
    constexpr int minimumSpreadChunk = 16384;

    // Samples copied per sample of the block: a 12 s slice is done within
    // 16 ms of audio, about one frame of the display.
    constexpr int spreadSpeed = 750;

    // Lengths in whole samples, halves rounded away from zero.
    int rounded (double value) noexcept { return (int) nearest (value); }
} // namespace

void SliceRecorder::prepare (double rate, int numChannels, int maxSlice, int margin)
{
    cancelCaptureSpread();
    sampleRate = rate;
    maxSliceSamples = maxSlice;
    marginSamples = margin;

    // setSize keeps the memory of a buffer whose size is unchanged; the
    // engine's reset clears the audio.
    resizeTouchingNewMemory (inputRing, numChannels, maxSliceSamples + marginSamples + 1);
    ringWritePosition = 0;
    ringFilled = 0;

    for (auto& buffer : sliceBuffers)
        resizeTouchingNewMemory (buffer, numChannels, maxSliceSamples + marginSamples);

    slices.prepare (numChannels, maxSliceSamples < 2 ? 1 : maxSliceSamples, sampleRate);
}

void SliceRecorder::clear() noexcept
{
    // The last slice is published and outlined before its audio is cleared.
    finishCaptureSpread();
    inputRing.clear();
    ringWritePosition = 0;

    for (auto& buffer : sliceBuffers)
        buffer.clear();
}

void SliceRecorder::forget() noexcept
{
    // Every capture reads within the ringFilled samples recorded since, and
    // every read of a slice buffer lies within a slice captured into it since.
    ringFilled = 0;
    signalSeen = false;
    signalBeforeRun = false;
    samplesSinceSignal = 0;
    onsetPeakSamples = -1;
}

//==============================================================================
// Recording

void SliceRecorder::writeRingRuns (const juce::AudioBuffer<float>& block, int start, int count) noexcept
{
    const int length = ringLength();

    if (length <= 0 || count <= 0)
        return;

    const int blockChannels = block.getNumChannels();
    const int ringChannels = inputRing.getNumChannels();
    auto* const* ring = inputRing.getArrayOfWritePointers();
    const auto* const* input = block.getArrayOfReadPointers();
    int done = 0;

    // In runs up to the ring's end.
    while (done < count)
    {
        const int run = std::min (count - done, length - ringWritePosition);

        // A ring channel the block lacks records the block's first channel;
        // a plain copy of the bits, whatever they are.
        for (int channel = 0; channel < ringChannels; ++channel)
        {
            float* const to = ring[channel] + ringWritePosition;
            const int source = channel < blockChannels ? channel : 0;

            if (blockChannels > 0)
                std::memcpy (to, input[source] + start + done, (size_t) run * sizeof (float));
            else
                std::fill_n (to, run, 0.0f);
        }

        ringWritePosition = ringWritePosition + run == length ? 0 : ringWritePosition + run;
        done += run;
    }

    ringFilled = (int) std::min ((int64_t) ringFilled + count, (int64_t) length);
}

void SliceRecorder::copyFromRing (int bufferIndex, int endOffset, int numSamples) noexcept
{
    const int length = ringLength();
    auto& copy = ringCopies[(size_t) bufferIndex];
    copy = {};

    // Only what was recorded since the last reset: older audio is not zeroed.
    jassert ((int64_t) endOffset + numSamples <= ringFilled);

    if (numSamples > 0 && length > 0 && inputRing.getNumChannels() > 0)
        copy = { ((ringWritePosition - endOffset - numSamples) % length + length) % length, 0, numSamples, 0 };

    sliceBuffers[(size_t) bufferIndex].setNotClear();

    // A slice that fits in a chunk is copied at once. Of a longer one this
    // block copies only what the rest of its ring writes could overwrite
    // (its oldest samples), the next blocks the rest.
    advanceRingCopy (bufferIndex, copy.total <= spreadChunk (blockSamples) ? copy.total : blockSamples);
}

void SliceRecorder::finishReadsOf (int bufferIndex) noexcept
{
    // The previous slice's publication completes first, so that slices are
    // published in the order they were captured.
    finishExport();

    if (peaksPending && peakBufferIndex == bufferIndex)
    {
        advanceRingCopy (bufferIndex, ringCopies[(size_t) bufferIndex].total);
        measureSlicePeaks (std::numeric_limits<int>::max());
    }
}

void SliceRecorder::advanceRingCopy (int bufferIndex, int count) noexcept
{
    auto& copy = ringCopies[(size_t) bufferIndex];
    auto& target = sliceBuffers[(size_t) bufferIndex];
    const int length = ringLength();
    const int ringChannels = inputRing.getNumChannels();
    const int end = (int) std::min ((int64_t) copy.copied + std::max (count, 0), (int64_t) copy.total);

    // At most two runs: up to the ring's end and on from its start.
    while (copy.copied < end)
    {
        const int from = (copy.ringStart + copy.copied) % length;
        const int run = std::min (end - copy.copied, length - from);

        for (int channel = 0; channel < target.getNumChannels(); ++channel)
            juce::FloatVectorOperations::copy (target.getWritePointer (channel, copy.copied),
                                               inputRing.getReadPointer (std::min (channel, ringChannels - 1), from),
                                               run);

        copy.copied += run;
    }

    copy.ringFrom = copy.pending() ? copy.copied : std::numeric_limits<int32_t>::max();
}

float SliceRecorder::ringSampleAt (int bufferIndex, int channel, int index) const noexcept
{
    const auto& copy = ringCopies[(size_t) bufferIndex];

    if (index >= copy.total)
        return sliceBuffers[(size_t) bufferIndex].getSample (channel, index);

    // ringStart and index both lie below the ring's length.
    const int length = ringLength();
    const int position = copy.ringStart + index >= length ? copy.ringStart + index - length : copy.ringStart + index;
    return inputRing.getSample (std::min (channel, inputRing.getNumChannels() - 1), position);
}

int SliceRecorder::firstOnsetOffset (int bufferIndex, int start, int length, float knownPeak) const noexcept
{
    const auto& buffer = sliceBuffers[(size_t) bufferIndex];
    const int end = std::min (start + length, buffer.getNumSamples());
    const int numChannels = buffer.getNumChannels();
    float peak = 0.0f;

    // A peak ignores NaN and is the same in any order and in any runs.
    if (! buffer.hasBeenCleared())
    {
        if (knownPeak >= 0.0f)
            peak = knownPeak;
        else
            for (int channel = 0; channel < numChannels; ++channel)
                peak = std::max (peak, slicePeak (bufferIndex, channel, start, end));
    }

    const float threshold = std::max (peak * 0.001f, signalThreshold);

    for (int i = start; i < end; ++i)
        for (int channel = 0; channel < numChannels; ++channel)
            if (std::abs (sliceSampleAt (bufferIndex, channel, i)) > threshold)
                return i - start;

    return -1;
}

float SliceRecorder::slicePeak (int bufferIndex, int channel, int from, int to) const noexcept
{
    const auto& buffer = sliceBuffers[(size_t) bufferIndex];
    const auto& copy = ringCopies[(size_t) bufferIndex];
    const int copiedEnd = copy.pending() ? std::clamp ((int) copy.copied, from, std::max (from, to)) : to;
    const int ringEnd = std::clamp ((int) copy.total, copiedEnd, std::max (copiedEnd, to));
    const int length = ringLength();
    float peak = 0.0f;

    if (copiedEnd > from)
        peak = peakOf (buffer.getReadPointer (channel, from), copiedEnd - from);

    // What is not copied yet lies in at most two runs of the ring.
    for (int i = copiedEnd; i < ringEnd;)
    {
        const int position = (copy.ringStart + i) % length;
        const int run = std::min (ringEnd - i, length - position);
        peak = std::max (peak, peakOf (inputRing.getReadPointer (std::min (channel, inputRing.getNumChannels() - 1),
                                                                 position),
                                       run));
        i += run;
    }

    if (to > ringEnd)
        peak = std::max (peak, peakOf (buffer.getReadPointer (channel, ringEnd), to - ringEnd));

    return peak;
}

float SliceRecorder::ringPeak (int from, int count) const noexcept
{
    const int length = ringLength();
    float peak = 0.0f;

    // In at most two runs: up to the ring's end and on from its start.
    for (int done = 0; done < count;)
    {
        const int position = (from + done) % length;
        const int run = std::min (count - done, length - position);

        for (int channel = 0; channel < inputRing.getNumChannels(); ++channel)
            peak = std::max (peak, peakOf (inputRing.getReadPointer (channel, position), run));

        done += run;
    }

    return peak;
}

void SliceRecorder::updateOnsetPeak (bool running, bool sliceActive) noexcept
{
    // Kept while the samples counted since the onset are the ring's newest
    // and grow by exactly what the ring records (no slice, no refused onset,
    // no count held at its limit, no reset), up to the longest slice, and
    // only in running blocks (an idle block need not pay for it).
    const int length = ringLength();
    const int recorded = ((ringWritePosition - onsetPeakEnd) % length + length) % length;
    const bool counting = running && signalSeen && ! sliceActive && samplesSinceSignal <= maxSliceSamples;

    if (onsetPeakSamples >= 0 && ! (counting && samplesSinceSignal - onsetPeakSamples == recorded))
        onsetPeakSamples = -1;

    if (onsetPeakSamples < 0)
    {
        // A new onset is taken up while it is at most a chunk old.
        if (! counting || samplesSinceSignal > minimumSpreadChunk)
            return;

        onsetPeak = 0.0f;
        onsetPeakSamples = 0;
        onsetPeakEnd = ((ringWritePosition - samplesSinceSignal) % length + length) % length;
    }

    onsetPeak = std::max (onsetPeak, ringPeak (onsetPeakEnd, samplesSinceSignal - onsetPeakSamples));
    onsetPeakSamples = samplesSinceSignal;
    onsetPeakEnd = ringWritePosition;
}

float SliceRecorder::peakSinceOnset (bool sliceActive) const noexcept
{
    const int length = ringLength();
    const int recorded = ((ringWritePosition - onsetPeakEnd) % length + length) % length;

    if (onsetPeakSamples < 0 || sliceActive || samplesSinceSignal - onsetPeakSamples != recorded)
        return -1.0f;

    // With this block's samples so far.
    return std::max (onsetPeak, ringPeak (onsetPeakEnd, recorded));
}

int SliceRecorder::seamCrossfadeFor (int bufferIndex, int start, int length) const noexcept
{
    const auto& buffer = sliceBuffers[(size_t) bufferIndex];

    if (length < 3 || buffer.getNumChannels() < 1 || buffer.getNumSamples() < 1)
        return 1;

    const int first = start;
    const int last = start + length - 1;
    float jump = 0.0f;
    float slope = 0.0f;

    for (int channel = 0; channel < std::min (buffer.getNumChannels(), 2); ++channel)
    {
        const float a = sliceSampleAt (bufferIndex, channel, first);
        const float z = sliceSampleAt (bufferIndex, channel, last);
        jump = std::max (jump, std::abs (z - a));
        slope = std::max ({ slope, std::abs (sliceSampleAt (bufferIndex, channel, first + 1) - a),
                            std::abs (z - sliceSampleAt (bufferIndex, channel, last - 1)) });
    }

    const float severity = std::max (std::clamp ((jump - 0.02f) / 0.58f, 0.0f, 1.0f),
                                     std::clamp ((slope - 0.015f) / 0.35f, 0.0f, 1.0f));

    // A seamless loop gets 2 ms, the harshest seam 12 ms.
    const int samples = rounded (sampleRate * (2.0 + 10.0 * std::sqrt ((double) severity)) * 0.001);
    return std::clamp (samples, 1, std::max (length / 4, 1));
}

bool SliceRecorder::isPercussive (int bufferIndex, int start, int length, bool reversed) const noexcept
{
    const auto& buffer = sliceBuffers[(size_t) bufferIndex];

    if (length < 8 || buffer.getNumChannels() < 1 || buffer.getNumSamples() < 1)
        return false;

    const int head = std::min (std::max (rounded (0.008 * sampleRate), 2), length / 4);
    const int body = length - head;
    const int points = std::max (std::min (body, bodyPoints), 1);
    const int divisor = std::max (std::min (body, bodyPoints), 2) - 1;

    // Offsets count in playing direction.
    const auto indexOf = [&] (int offset) { return reversed ? length - 1 - offset : start + offset; };

    // The body's points, spread evenly from its first sample to its last.
    std::array<int32_t, bodyPoints> bodyOffsets;
    const int step = (body - 1) / divisor;
    const int stepRemainder = (body - 1) % divisor;

    for (int k = 0, offset = head, remainder = 0; k < points; ++k)
    {
        bodyOffsets[(size_t) k] = offset;
        offset += step;
        remainder += stepRemainder;

        if (remainder >= divisor)
        {
            ++offset;
            remainder -= divisor;
        }
    }

    double headEnergy = 0.0;
    double bodyEnergy = 0.0;
    float headPeak = 0.0f;
    float bodyPeak = 0.0f;

    for (int channel = 0; channel < std::min (buffer.getNumChannels(), 2); ++channel)
    {
        const auto view = channelView (bufferIndex, channel);

        for (int i = 0; i < head; ++i)
        {
            const float x = view.at (indexOf (i));
            headEnergy += (double) x * x;
            headPeak = std::max (headPeak, std::abs (x));
        }

        for (int k = 0; k < points; ++k)
        {
            const float x = view.at (indexOf (bodyOffsets[(size_t) k]));
            bodyEnergy += (double) x * x;
            bodyPeak = std::max (bodyPeak, std::abs (x));
        }
    }

    // A hit that has decayed to under 15 % of its peak.
    const double bodyScale = (double) body / (double) std::min (body, bodyPoints);
    return headPeak > 0.02f && bodyPeak < 0.15f * headPeak && headEnergy > bodyScale * bodyEnergy * 20.0;
}

SliceRecorder::Comparison SliceRecorder::compare (const Slice& previous, int bufferIndex, int start,
                                                  int length) const noexcept
{
    const auto& buffer = sliceBuffers[(size_t) bufferIndex];
    const auto& old = sliceBuffers[(size_t) previous.bufferIndex];
    const int numChannels = std::min ({ old.getNumChannels(), buffer.getNumChannels(), 2 });
    Comparison result;

    if (previous.length < 2 || length < 2 || numChannels < 1 || old.getNumSamples() < 1
        || buffer.getNumSamples() < 1)
        return result;

    double oldEnergy = 0.0;
    double newEnergy = 0.0;
    double product = 0.0;

    const std::array<ChannelView, 2> oldViews { channelView (previous.bufferIndex, 0),
                                                channelView (previous.bufferIndex, numChannels - 1) };
    const std::array<ChannelView, 2> newViews { channelView (bufferIndex, 0), channelView (bufferIndex, numChannels - 1) };

    for (int k = 0; k < comparisonPoints; ++k)
    {
        const double t = (k + 0.5) / comparisonPoints;
        const int oldIndex = previous.preRoll + (int) std::floor (t * previous.length);
        const int newIndex = start + (int) std::floor (t * length);

        for (int channel = 0; channel < numChannels; ++channel)
        {
            const double o = oldViews[(size_t) channel].at (oldIndex);
            const double n = newViews[(size_t) channel].at (newIndex);
            oldEnergy += o * o;
            newEnergy += n * n;
            product += o * n;
        }
    }

    const double root = std::sqrt (oldEnergy * newEnergy);

    if (root > 1e-12)
        result.correlation = (float) std::clamp (product / root, -0.95, 1.0);

    const double count = (double) comparisonPoints * numChannels;
    result.previousRms = (float) std::sqrt (oldEnergy / count);
    result.newRms = (float) std::sqrt (newEnergy / count);
    return result;
}

//==============================================================================
// Outline and hand-off

void SliceRecorder::beginSlicePeaks (const Slice& slice) noexcept
{
    peakBufferIndex = slice.bufferIndex;
    peakLength = slice.length;
    peakPreRoll = slice.preRoll;
    nextPeakBin = 0;
    peaksPending = slice.length >= 1;
}

void SliceRecorder::measureSlicePeaks (int available) noexcept
{
    const int length = peakLength;
    const auto& buffer = sliceBuffers[(size_t) peakBufferIndex];
    const int bufferLength = buffer.getNumChannels() > 0 ? buffer.getNumSamples() : 0;
    const float* samples = bufferLength > 0 ? buffer.getReadPointer (0) : nullptr;

    for (; nextPeakBin < MeteringData::binCount && length >= 1; ++nextPeakBin)
    {
        const int bin = nextPeakBin;
        const int from = (int) ((int64_t) bin * length / MeteringData::binCount);
        const int to = std::min (std::max ((int) ((int64_t) (bin + 1) * length / MeteringData::binCount), from + 1),
                                 length);
        const int first = std::min (peakPreRoll + from, bufferLength);
        const int last = std::min (peakPreRoll + to, bufferLength);

        if (last > available)
            return;

        spreadPeaks[(size_t) bin] = last > first ? peakOf (samples + first, last - first) : 0.0f;
    }
}

void SliceRecorder::storeSlicePeaks (MeteringData& display) noexcept
{
    if (! peaksPending || nextPeakBin < MeteringData::binCount)
        return;

    for (int bin = 0; bin < MeteringData::binCount; ++bin)
        display.slicePeaks[(size_t) bin].store (spreadPeaks[(size_t) bin], std::memory_order_relaxed);

    peaksPending = false;
}

void SliceRecorder::publishSlice (const Slice& slice) noexcept
{
    finishExport();

    if (beginExport (slice))
        finishExport();
}

bool SliceRecorder::beginExport (const Slice& slice) noexcept
{
    const int bufferIndex = slice.bufferIndex;
    exportJob = {};
    const auto& source = sliceBuffers[(size_t) bufferIndex];
    const int sourceLength = source.getNumSamples();

    const auto& format = slices.format();

    if (slice.length <= 0 || format.channels <= 0 || format.capacity <= 0 || sourceLength <= 0
        || source.getNumChannels() <= 0)
        return false;

    const int start = std::clamp (slice.preRoll, 0, sourceLength - 1);
    const int numSamples = std::clamp (std::min (sourceLength - start, slice.length), 1, (int) format.capacity);
    const int numChannels = std::clamp (source.getNumChannels(), 1, (int) format.channels);
    const int slot = slices.freeSlot (numChannels, numSamples);

    if (slot < 0)
        return false;

    exportJob = { true, slot, bufferIndex, start, numSamples, numChannels, 0 };
    return true;
}

void SliceRecorder::copyExportUpTo (int sourceEnd) noexcept
{
    auto& job = exportJob;
    const int end = std::clamp (sourceEnd - job.start, job.done, job.samples);

    // copyFrom leaves a slot that is marked clear untouched when the slice
    // is silent, and clears or fills it otherwise.
    if (end > job.done)
        for (int channel = 0; channel < job.channels; ++channel)
            slices.slotBuffer (job.slot).copyFrom (channel, job.done, sliceBuffers[(size_t) job.bufferIndex], channel,
                                                   job.start + job.done, end - job.done);

    job.done = end;

    if (job.done < job.samples)
        return;

    slices.publish (job.slot, job.channels, job.samples);
    job = {};
}

void SliceRecorder::finishExport() noexcept
{
    if (! exportJob.active)
        return;

    advanceRingCopy (exportJob.bufferIndex, ringCopies[(size_t) exportJob.bufferIndex].total);
    copyExportUpTo (std::numeric_limits<int>::max());
}

//==============================================================================
// Capture spread

int SliceRecorder::spreadChunk (int numSamples) const noexcept
{
    return (int) std::clamp ((int64_t) std::max (numSamples, 0) * spreadSpeed, (int64_t) minimumSpreadChunk,
                             (int64_t) std::numeric_limits<int>::max());
}

void SliceRecorder::startSliceSpread (const Slice& slice) noexcept
{
    // The slice is published as far as it is copied, so that the editor can
    // drag out the slice of the block it has seen; the outline, for the
    // display alone, starts with the next block.
    if (beginExport (slice))
        copyExportUpTo (copiedOf (slice.bufferIndex));

    beginSlicePeaks (slice);
}

void SliceRecorder::advanceSliceSpread (MeteringData& display) noexcept
{
    advanceSliceSpread();
    storeSlicePeaks (display);
}

int SliceRecorder::copiedOf (int bufferIndex) const noexcept
{
    const auto& copy = ringCopies[(size_t) bufferIndex];
    return copy.pending() ? (int) copy.copied : std::numeric_limits<int>::max();
}

void SliceRecorder::advanceSliceSpread() noexcept
{
    // The export and the outline follow the copy out of the ring.
    if (exportJob.active)
        copyExportUpTo (copiedOf (exportJob.bufferIndex));

    if (peaksPending)
        measureSlicePeaks (copiedOf (peakBufferIndex));
}

void SliceRecorder::spreadCapture (int numSamples, bool finish, MeteringData& display) noexcept
{
    blockSamples = numSamples;
    const int chunk = finish ? std::numeric_limits<int>::max() : spreadChunk (numSamples);

    // At least this block's ring writes: the oldest samples not copied yet
    // stay ahead of the write position.
    for (int bufferIndex = 0; bufferIndex < (int) ringCopies.size(); ++bufferIndex)
        if (ringCopies[(size_t) bufferIndex].pending())
            advanceRingCopy (bufferIndex, chunk);

    advanceSliceSpread (display);
}

void SliceRecorder::finishCaptureSpread() noexcept
{
    for (int bufferIndex = 0; bufferIndex < (int) ringCopies.size(); ++bufferIndex)
        advanceRingCopy (bufferIndex, ringCopies[(size_t) bufferIndex].total);

    // The outline waits for the next block's display.
    advanceSliceSpread();
}

void SliceRecorder::cancelCaptureSpread() noexcept
{
    ringCopies = {};
    exportJob = {};
    peaksPending = false;
    nextPeakBin = MeteringData::binCount;
}

} // namespace ovrex

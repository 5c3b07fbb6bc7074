/*
 * Sizes the gain tables, builds the current slice's kept read that the inline sample reads draw
 * on, and offers one-off reads that look the buffer up anew on each call.
 */
#include "engine/SliceReader.h"

namespace ovrex
{

void SliceReader::prepare (double sampleRate, int numChannels)
{
    channels = numChannels;
    // Loop crossfades last up to the longest Smooth time (50 ms) or seam,
    // slice fades up to 50 ms.
    const int tableLength = (int) nearest (0.06 * sampleRate);
    // At 48 kHz that is 2880 entries; longer fades are worked out per sample.
    loopFadeAmounts.prepare (tableLength);

    for (auto& table : sliceFadeGains)
        table.prepare (tableLength);
}



void SliceReader::readCurrentSlice (const SliceRecorder& recorder, int bufferIndex, int length, int slicePreRoll,
                                    int seam, const VoiceShape& shape, int smoothSamples, bool keep) noexcept
{
    currentSliceRead = sliceReadFor (recorder, bufferIndex, length, slicePreRoll, seam, shape, smoothSamples);
    currentSliceReadKept = keep;

    // Without keep the middle stays empty and loopEndFrom infinite, so plainRead and loopEndRead
    // both refuse this read.
    if (! keep)
        return;

    shortcuts.taken (Shortcuts::Site::keptSliceRead);
    // Depends on the direction set by now, and must precede keepShapeTables, which resets
    // loopEndFrom to infinity while the weights are incomplete.
    findMiddle (currentSliceRead);
    // Each call adds at most 512 gains per table: a 1200-sample fade is ready on the third.
    keepShapeTables (currentSliceRead);
}

SliceReader::Pair SliceReader::loopPair (const SliceRecorder& recorder, int bufferIndex, int index, int length,
                                         int slicePreRoll, bool reversed, int crossfade) const noexcept
{
    return loopPair (loopSourceFor (recorder, bufferIndex), index, length, slicePreRoll, reversed, crossfade);
}



SliceReader::Pair SliceReader::interpolatedLoopPair (const SliceRecorder& recorder, int bufferIndex, double position,
                                                     int length, int slicePreRoll, bool reversed,
                                                     int crossfade) const noexcept
{
    return interpolatedLoopPair (loopSourceFor (recorder, bufferIndex), position, length, slicePreRoll, reversed,
                                 crossfade);
}



float SliceReader::voiceGain (const SliceRecorder& recorder, const VoiceShape& shape, int bufferIndex, double position,
                              int length, int slicePreRoll, float phase) const noexcept
{
    // A seam and Smooth time of 1 leave out the loop crossfade, which the gain doesn't depend on.
    const auto read = sliceReadFor (recorder, bufferIndex, length, slicePreRoll, 1, shape, 1);
    return readGain (read, shape.gateGains[bufferIndex > 0 ? 1 : 0], position, phase);
}


} // namespace ovrex

/*
 * Imitates the reads an editor makes while audio runs: one pass over the atomic display fields,
 * and one claim, read and release of an exported slice. Both fold what they read into a sum, so
 * the loads have a use.
 */
#include "support/EditorReads.h"

#include <algorithm>

namespace ovrex::test
{

float readDisplayOnce (const OvrexAudioProcessor& processor)
{
    constexpr auto relaxed = std::memory_order_relaxed;
    const auto& m = processor.meteringData;

    float sum = m.inPeak.load (relaxed) + m.outPeak.load (relaxed) + m.playPosition.load (relaxed)
                + m.gateDisplay.load (relaxed);

    for (const auto& v : m.followDisplay)
        sum += v.load (relaxed);

    for (size_t i = 0; i < m.slicePeaks.size(); ++i)
        sum += m.slicePeaks[i].load (relaxed) + m.processedMin[i].load (relaxed) + m.processedMax[i].load (relaxed);

    sum += (float) (m.bpm.load (relaxed) + m.sliceMs.load (relaxed));
    sum += (float) (m.status.load (relaxed) + processor.autoStutterDisplayIndex.load (relaxed)
                    + processor.autoStutterTimingMode.getMode());
    sum += (m.reverse.load (relaxed) ? 1.0f : 0.0f) + (m.sliceAvailable.load (relaxed) ? 1.0f : 0.0f)
           + (m.processedValid.load (relaxed) ? 1.0f : 0.0f);
    return sum;
}

void readNewestSlice (StutterEngine& engine)
{
    const int slot = engine.claimLatestSlice();
    // A negative slot means nothing was claimed, so there is nothing to read or release.
    if (slot < 0)
        return;

    const auto& header = engine.exportSlotHeader (slot);
    const auto& buffer = engine.exportBuffer (slot);
    volatile float sum = 0.0f;

    // The smaller of the two counts bounds each loop, so neither a header nor a buffer that claims
    // more can push the read out of range.
    for (int ch = 0; ch < std::min (header.channels, buffer.getNumChannels()); ++ch)
        for (int i = 0; i < std::min (header.samples, buffer.getNumSamples()); i += 64)
            sum = sum + buffer.getSample (ch, i);

    engine.releaseSlice();
}

} // namespace ovrex::test

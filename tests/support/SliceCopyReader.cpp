/*
 * A background thread copies the engine's newest slice in a loop until `done` is set, checking
 * each copy against its sequence number and counting the result. The counters and the flag are
 * atomics, shared with the test's thread.
 */
#include "SliceCopyReader.h"

namespace ovrex::test
{

// The thread starts here and uses the engine by reference, so the engine must outlive this reader.
SliceCopyReader::SliceCopyReader (StutterEngine& engine, std::function<int (int64_t)> lengthOf)
    : thread ([this, &engine, lengthOf = std::move (lengthOf)] { run (engine, lengthOf); })
{
}

SliceCopyReader::~SliceCopyReader()
{
    done.store (true);

    // After stopAfterACopy the thread is already joined, and joining it again would throw.
    if (thread.joinable())
        thread.join();
}

void SliceCopyReader::stopAfterACopy()
{
    // Spins without a time limit, so the engine must publish a slice at some point.
    while (whole.load() + broken.load() == 0)
        std::this_thread::yield();

    done.store (true);
    thread.join();
}

void SliceCopyReader::run (StutterEngine& engine, const std::function<int (int64_t)>& lengthOf)
{
    juce::AudioBuffer<float> copy;
    ExportSlotHeader header;
    int64_t lastSequence = 0;

    while (! done.load())
    {
        if (! engine.copyLatestSlice (copy, header))
            continue;

        const auto value = (float) header.sequence;
        // An equal sequence passes, since the same slice may be copied twice in a row.
        bool isWhole = header.sequence >= lastSequence && header.channels == 2
                       && header.samples == lengthOf (header.sequence);

        for (int c = 0; c < copy.getNumChannels() && isWhole; ++c)
            isWhole = copy.findMinMax (c, 0, copy.getNumSamples()) == juce::Range<float> (value, value);

        lastSequence = header.sequence;
        (isWhole ? whole : broken).fetch_add (1);
    }
}

} // namespace ovrex::test

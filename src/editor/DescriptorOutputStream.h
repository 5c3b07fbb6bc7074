#pragma once

#include <juce_core/juce_core.h>

namespace ovrex
{

// An output stream over a file descriptor that its owner opened and closes,
// for files that must be created in ways the framework's file stream cannot
// (exclusively, never through a link). Nothing is buffered: every write goes
// to the file at once and is checked, short writes are carried on, and after
// the first failure every write fails (seeks still work). The first
// failure's errno lands in the owner's variable, which outlives the stream
// (a WAV writer deletes its stream and writes its header on the way).
class DescriptorOutputStream : public juce::OutputStream
{
public:
    // firstError is set to the errno of the first failed write or seek and
    // left alone while everything succeeds.
    DescriptorOutputStream (int descriptor, int& firstError);

    void flush() override {}
    bool setPosition (juce::int64 newPosition) override;
    juce::int64 getPosition() override { return position; }
    bool write (const void* data, size_t numBytes) override;

private:
    bool fail (int error);

    int descriptor;
    int& firstError;
    juce::int64 position = 0;

    JUCE_DECLARE_NON_COPYABLE (DescriptorOutputStream)
};

} // namespace ovrex

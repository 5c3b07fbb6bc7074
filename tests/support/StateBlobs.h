#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace ovrex::test
{

// Plug-in state blobs as the host sees them: JUCE's binary XML block (magic,
// little-endian text length, the text, a terminating NUL).

inline juce::MemoryBlock blobWithLength (const juce::String& text, juce::uint32 length)
{
    juce::MemoryOutputStream out;
    out.writeInt ((int) 0x21324356);
    out.writeInt ((int) length);
    out.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
    out.writeByte (0);
    return out.getMemoryBlock();
}

inline juce::MemoryBlock blobOf (const juce::String& text)
{
    return blobWithLength (text, (juce::uint32) text.getNumBytesAsUTF8());
}

inline juce::MemoryBlock stateOf (juce::AudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

inline void load (juce::AudioProcessor& processor, const juce::MemoryBlock& block)
{
    processor.setStateInformation (block.getData(), (int) block.getSize());
}

// The XML text of a blob, without its header and terminator.
inline juce::String textOf (const juce::MemoryBlock& blob)
{
    return juce::String::fromUTF8 (static_cast<const char*> (blob.getData()) + 8, (int) blob.getSize() - 9);
}

} // namespace ovrex::test

#pragma once

#include "core/OvrexAudioProcessor.h"

namespace ovrex::test
{

// What the editor reads from the audio thread without a lock, read once
// (every display field, the Auto Stutter step and the timing mode). The sum
// keeps the reads from being optimised away.
float readDisplayOnce (const OvrexAudioProcessor& processor);

// The editor's drag-out: claim the newest slice, read it, let it go.
void readNewestSlice (StutterEngine& engine);

} // namespace ovrex::test

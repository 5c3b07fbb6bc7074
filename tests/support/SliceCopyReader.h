#pragma once

#include "engine/StutterEngine.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

namespace ovrex::test
{

// A second thread that copies the engine's newest slice again and again, as
// the editor's drag-out does, while the test publishes slices on its own
// thread. Slice n must hold the value n throughout, on two channels, and be
// lengthOf (n) samples long; sequences must never go back. Each copy is
// counted as whole or broken.
class SliceCopyReader
{
public:
    SliceCopyReader (StutterEngine& engine, std::function<int (int64_t sequence)> lengthOf);
    ~SliceCopyReader();

    // Waits until at least one copy was made, then stops the thread.
    void stopAfterACopy();

    int wholeCopies() const noexcept { return whole.load(); }
    int brokenCopies() const noexcept { return broken.load(); }

private:
    void run (StutterEngine& engine, const std::function<int (int64_t)>& lengthOf);

    std::atomic<bool> done { false };
    std::atomic<int> whole { 0 }, broken { 0 };
    std::thread thread;
};

} // namespace ovrex::test

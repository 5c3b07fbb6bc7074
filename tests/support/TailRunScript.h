#pragma once

#include <algorithm>
#include <cmath>
#include <iterator>
#include <vector>

namespace ovrex::test
{

// The dry input and the mixes of a script of segments for an effect that
// runs over runs of samples (each segment has `samples` and `level`): tones
// at the segment's level with a gap every third 150 samples, the mix full
// for half of every 1,000 samples and moving in the other half.
struct TailRunScript
{
    std::vector<int> starts; // the first sample of each segment, then the end
    std::vector<float> left, right, mixes;

    static float input (int n, float level, float rate) { return (n / 150) % 3 == 0 ? 0.0f : level * std::sin (rate * (float) n); }
    static float leftInput (int n, float level) { return input (n, level, 0.037f); }

    template <typename Segment, size_t count>
    explicit TailRunScript (const Segment (&script)[count]) : starts { 0 }
    {
        for (const Segment& s : script)
            starts.push_back (starts.back() + s.samples);

        const auto total = (size_t) starts.back();
        left.resize (total);
        right.resize (total);
        mixes.resize (total);

        for (size_t segment = 0; segment < count; ++segment)
            for (int n = starts[segment]; n < starts[segment + 1]; ++n)
            {
                left[(size_t) n] = leftInput (n, script[segment].level);
                right[(size_t) n] = input (n, script[segment].level, 0.021f);
                mixes[(size_t) n] = n % 1000 < 500 ? 1.0f : 0.5f + 0.5f * std::sin (0.01f * (float) n);
            }
    }

    int total() const { return starts.back(); }

    // Hands the samples first .. end - 1 to run (first, count) in runs of 1
    // to 70 samples.
    template <typename Run>
    static void inRuns (int first, int end, Run&& run)
    {
        for (int length = 1; first < end; first += length, length = length % 70 + 1)
            run (first, std::min (length, end - first));
    }
};

} // namespace ovrex::test

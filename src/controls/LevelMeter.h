#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace ovrex
{

// A vertical peak meter: a dark column of 24 segments that light from the
// bottom, one for every 2.5 dB above -60 dBFS, and a scale of dB marks
// beside it on the side that faces the middle of the window. It reads its
// level through the level hook on every paint and draws at the layout scale
// set on it ("ovrexLayoutScale"). The column is drawn through the render
// cache of its look and feel, once per lit count and scale; the marks are
// drawn afresh. Takes no clicks.
class LevelMeter : public juce::Component
{
public:
    // The window edge the meter stands at: its column keeps to that edge and
    // its marks face the other way.
    enum class Edge
    {
        left,
        right
    };

    // A linear peak level; 1 is 0 dBFS.
    using LevelSource = std::function<float()>;

    LevelMeter (Edge edge, LevelSource level);
    ~LevelMeter() override;

    void paint (juce::Graphics& g) override;

    static constexpr int segmentCount = 24;

    // Segments lit by a level: none at -60 dBFS and below (and for a level
    // that is not a positive number), all of them at 0 dBFS and above.
    static int litSegmentsFor (float level) noexcept;

private:
    const Edge edge;
    const LevelSource level;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LevelMeter)
};

} // namespace ovrex

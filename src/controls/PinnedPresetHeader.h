#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace ovrex
{

// The browser's pinned "My presets" header: a click (not a drag) switches
// between the main list and the user presets; the chevron shows the way.
class PinnedPresetHeader : public juce::Component,
                           public juce::SettableTooltipClient
{
public:
    PinnedPresetHeader();
    ~PinnedPresetHeader() override;

    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    std::function<void()> onClick;
    bool showingUserPresets = false; // the chevron points left while set

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PinnedPresetHeader)
};

} // namespace ovrex

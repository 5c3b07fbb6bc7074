#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace ovrex
{

// Holds a popup's content together with the modal call-out box that shows
// it. The box does not delete itself when dismissed: whoever opened the
// popup deletes the holder, and with it the box and then the content. While
// the application is not the active one the box is dismissed (checked every
// 200 ms).
class OwnedCallOut : private juce::Timer
{
public:
    // area: what the box points at, in parent's coordinates; the box becomes
    // a child of parent, visible and modal.
    OwnedCallOut (std::unique_ptr<juce::Component> content, juce::Rectangle<int> area, juce::Component& parent);
    ~OwnedCallOut() override;

    // The command id with which the framework's call-out box dismisses itself.
    static constexpr int dismissCommandId = 0x4f83a04b;
    static constexpr int activityCheckIntervalMs = 200;

    // Whether the application is the active one. By default the framework's
    // answer; on Linux that stays false until a window has had input focus,
    // so tests install their own. An empty function restores the default.
    static void setApplicationActiveCheck (std::function<bool()> check);
    static bool isApplicationActive();

private:
    // Declared before the box, so that the box goes first at teardown.
    std::unique_ptr<juce::Component> content;

public:
    // Styled and placed by the owner after construction.
    juce::CallOutBox callOutBox;

private:
    void timerCallback() override;

    JUCE_DECLARE_NON_COPYABLE (OwnedCallOut)
    JUCE_DECLARE_NON_MOVEABLE (OwnedCallOut)
};

} // namespace ovrex

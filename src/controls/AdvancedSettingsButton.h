#pragma once

#include "look/SmoothRenderCache.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace ovrex
{

// The small square gear of a knob that opens its advanced settings, drawn
// as a rounded key with three slider lines. Hover, press and the toggle
// state (a switch the owner mirrors on it) each tint the body; only the
// toggle state turns the outline orange.
class AdvancedSettingsButton : public juce::Button
{
public:
    explicit AdvancedSettingsButton (const juce::String& name = "Advanced settings");

    // The cache key of one state: "settings:" + highlighted, down, toggled.
    static juce::String cacheKey (bool highlighted, bool down, bool toggled);

    // The artwork of one state over a w x h button; s is the device pixel
    // scale that slider lines are snapped to.
    static void drawArtwork (juce::Graphics& g, float w, float h, float s,
                             bool highlighted, bool down, bool toggled);

    SmoothRenderCache renderCache { 0x40000, juce::Graphics::highResamplingQuality };

protected:
    void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
};

} // namespace ovrex

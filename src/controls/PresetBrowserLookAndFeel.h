#pragma once

#include "look/OvrexLookAndFeel.h"

namespace ovrex
{

// The look of the preset browser and of the editor's settings call-outs: the
// call-out box and the popup menu draw nothing themselves and have no border,
// so the content fills the box and paints its own window.
class PresetBrowserLookAndFeel : public OvrexLookAndFeel
{
public:
    PresetBrowserLookAndFeel();
    ~PresetBrowserLookAndFeel() override;

    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    int getMenuWindowFlags() override;
    int getPopupMenuBorderSizeWithOptions (const juce::PopupMenu::Options&) override;
    void drawCallOutBoxBackground (juce::CallOutBox&, juce::Graphics&, const juce::Path&, juce::Image&) override;
    int getCallOutBoxBorderSize (const juce::CallOutBox&) override;
    float getCallOutBoxCornerSize (const juce::CallOutBox&) override;
};

// The one shared instance, created on first use.
PresetBrowserLookAndFeel& presetBrowserLookAndFeel();

} // namespace ovrex

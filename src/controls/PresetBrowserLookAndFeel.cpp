/*
 * Empties the paint hooks and zeroes the border sizes that JUCE queries for popup menus and
 * call-out boxes, leaving whatever is not overridden to the base look.
 */
#include "controls/PresetBrowserLookAndFeel.h"

#include "look/Palette.h"

namespace ovrex
{

PresetBrowserLookAndFeel::PresetBrowserLookAndFeel()
{
    setColour (juce::PopupMenu::backgroundColourId, juce::Colours::transparentBlack);
    setColour (juce::ScrollBar::thumbColourId, Palette::disabled);
}

PresetBrowserLookAndFeel::~PresetBrowserLookAndFeel() = default;

void PresetBrowserLookAndFeel::drawPopupMenuBackground (juce::Graphics&, int, int) {}

int PresetBrowserLookAndFeel::getMenuWindowFlags()
{
    // Lets the menu's native window carry alpha, so the background left unpainted above shows what
    // lies behind the menu.
    return juce::ComponentPeer::windowIsSemiTransparent;
}

int PresetBrowserLookAndFeel::getPopupMenuBorderSizeWithOptions (const juce::PopupMenu::Options&)
{
    return 0;
}

void PresetBrowserLookAndFeel::drawCallOutBoxBackground (juce::CallOutBox&, juce::Graphics&, const juce::Path&,
                                                         juce::Image&)
{
}

int PresetBrowserLookAndFeel::getCallOutBoxBorderSize (const juce::CallOutBox&)
{
    return 0;
}

float PresetBrowserLookAndFeel::getCallOutBoxCornerSize (const juce::CallOutBox&)
{
    return 10.0f;
}

PresetBrowserLookAndFeel& presetBrowserLookAndFeel()
{
    // Built on the first call and destroyed at program exit; callers get a reference and must not
    // delete it.
    static PresetBrowserLookAndFeel instance;
    return instance;
}

} // namespace ovrex

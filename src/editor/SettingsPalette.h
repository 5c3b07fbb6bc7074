#pragma once

#include <juce_graphics/juce_graphics.h>

namespace ovrex::SettingsPalette
{

// What the settings popups share: the paper of their cards, the dark ink of
// their texts and the corner of their cards.
inline const juce::Colour paper { 0xfff4f0e8 };
inline const juce::Colour ink { 0xff171817 };
inline const juce::Colour shadow { 0x14000000 };
constexpr float cornerSize = 12.0f;

} // namespace ovrex::SettingsPalette

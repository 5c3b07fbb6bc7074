#pragma once

#include "look/Palette.h"

namespace ovrex::SettingsPalette
{

// What the settings popups share: the paper of their cards, the dark ink of
// their texts and the corner of their cards.
inline const juce::Colour paper = Palette::calloutBody;
inline const juce::Colour ink = Palette::ink;
inline const juce::Colour shadow = Palette::calloutShadow;
constexpr float cornerSize = 12.0f;

} // namespace ovrex::SettingsPalette

#pragma once

#include <juce_core/juce_core.h>

namespace ovrex::PropertyKeys
{

// Component properties by which the editor and its controls choose drawing
// variants; the look and feel reads them while painting, with a default
// when a key is absent.
inline const juce::Identifier headerControl { "headerControl" };
inline const juce::Identifier noButtonShadow { "noButtonShadow" };
inline const juce::Identifier presetDialogAction { "presetDialogAction" };
inline const juce::Identifier followButton { "followButton" };
inline const juce::Identifier timingModeButton { "timingModeButton" };
inline const juce::Identifier savePresetButton { "savePresetButton" };
inline const juce::Identifier navigationArrow { "navigationArrow" };
inline const juce::Identifier autoStutterButton { "autoStutterButton" };
inline const juce::Identifier favouriteStarButton { "favouriteStarButton" };
inline const juce::Identifier snowflakeButton { "snowflakeButton" };
inline const juce::Identifier valuePill { "valuePill" };
inline const juce::Identifier premiumHorizontalSlider { "premiumHorizontalSlider" };
inline const juce::Identifier mixSlider { "mixSlider" };
inline const juce::Identifier effectControlKnob { "effectControlKnob" };
inline const juce::Identifier localMixKnob { "localMixKnob" };
inline const juce::Identifier externalValueLabel { "externalValueLabel" };
inline const juce::Identifier followDisplayValue { "followDisplayValue" };
inline const juce::Identifier autoStutterDisplayRate { "autoStutterDisplayRate" };
inline const juce::Identifier timingModeSuffix { "timingModeSuffix" };
inline const juce::Identifier divisionCaption { "divisionCaption" };
inline const juce::Identifier ovrexLayoutScale { "ovrexLayoutScale" };
inline const juce::Identifier ovrexSmoothFollowGlyphs { "ovrexSmoothFollowGlyphs" };
inline const juce::Identifier ovrexPresetDialog { "ovrexPresetDialog" };
inline const juce::Identifier ovrexDialogMessage { "ovrexDialogMessage" };

// Keys that the controls and the editor keep among themselves. They share
// the one property namespace, so no other key may take these names.
inline const juce::Identifier choiceValueDisplay { "choiceValueDisplay" };
inline const juce::Identifier divisionKnob { "divisionKnob" };
inline const juce::Identifier followChoice { "followChoice" };
inline const juce::Identifier followHeaderHeight { "followHeaderHeight" };

} // namespace ovrex::PropertyKeys

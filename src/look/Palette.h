#pragma once

// The colours that the look and feel, the controls and the editor share.

#include <juce_graphics/juce_graphics.h>

namespace ovrex::Palette
{

// Texts and light surfaces
inline const juce::Colour ink { 0xff171817 };
inline const juce::Colour faintInk { 0x80171817 }; // ink at half alpha: disabled and secondary texts
inline const juce::Colour mutedInk { 0xff6f6a64 };
inline const juce::Colour paper { 0xfff7f4ef };
inline const juce::Colour paperTop { 0xfff7f4ee };
inline const juce::Colour paperShade { 0xffeee9e1 };
inline const juce::Colour calloutBody { 0xfff4f0e8 }; // callouts, popups and dialog cards
inline const juce::Colour calloutShadow { 0x14000000 };
inline const juce::Colour menuOutline { 0xbf34312d }; // menus, popups, dialog cards and text fields
inline const juce::Colour lightOutline { 0xffd5cfc6 }; // combo boxes, buttons and windows on paper

// The orange accent
inline const juce::Colour accent { 0xffed7540 };
inline const juce::Colour accentInk { 0xffbe4f19 }; // accent-coloured texts, dark enough to read on paper

inline const juce::Colour disabled { 0xffaaa59d };

// The dark header and fills
inline const juce::Colour headerTop { 0xff303638 };
inline const juce::Colour headerFill { 0xff252a2c }; // also the window behind the panels
inline const juce::Colour darkFill { 0xff1b1c1b };
inline const juce::Colour deepInk { 0xff151615 };

} // namespace ovrex::Palette

#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace ovrex
{

// How large a saved state can become. Without a load or a new favourite, a
// state changes only where the app writes a value anew: a parameter's value,
// the window's size and page, the selected preset, and the favourites lists,
// which a removal writes anew (PresetManager::widenFavourites). The widest
// form of a state has each of these as long as the app ever writes it there,
// or as long as it is, whichever is longer. So every state the app can make
// of a state by such changes is no longer than its widest form, and has no
// more elements or attributes; and it has the same widest form, so that a
// limit on the widest form holds through all of them.
struct WidestSavedState
{
    static juce::ValueTree of (const juce::ValueTree& state);

    // Makes the property (added when missing) at least that many bytes long
    // as written: its text, or as many characters "0" when its text is
    // shorter.
    static void widen (juce::ValueTree& tree, const juce::Identifier& property, int characters);
};

} // namespace ovrex

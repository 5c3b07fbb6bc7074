#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace ovrex::test
{

// A window as a test or a person checking it against the design sees it:
// every component below a root (the editor) with what it shows, and the
// root drawn by its own paint into a picture.
class LayoutDump
{
public:
    // The root and its descendants as one object:
    //   "class", "name", "id", "width", "height", "properties" of the root;
    //   "components": one object per descendant, depth first in child order,
    //     "class" (demangled type), "name", "id", "depth" (1 for the root's
    //     children), "parent" (index in "components", -1 for the root),
    //     "bounds" [x, y, w, h] in the root's coordinates, "visible" (its own
    //     flag), "showing" (its own flag and every ancestor's below the root),
    //     "text" (labels, buttons, combo boxes, text editors only), "tooltip"
    //     (tooltip clients only) and "properties" (every entry of its
    //     property set; a value JSON cannot hold is written as a description).
    static juce::var describe (juce::Component& root);

    // describe() as JSON text.
    static juce::String toJson (juce::Component& root);

    // The root and everything showing in it, painted through
    // paintEntireComponent into a cleared ARGB software image of its size.
    static juce::Image render (juce::Component& root);

    // Writes describe() to layout.json and render() to window.png in the
    // folder (made when missing).
    static juce::Result write (juce::Component& root, const juce::File& folder);

    // The first described component whose name or component ID is this; void
    // when none is.
    static juce::var find (const juce::var& description, const juce::String& nameOrId);

    // An entry's "bounds" as a rectangle.
    static juce::Rectangle<int> boundsOf (const juce::var& entry);
};

} // namespace ovrex::test

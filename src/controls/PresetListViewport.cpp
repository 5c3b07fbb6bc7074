#include "controls/PresetListViewport.h"

namespace ovrex
{

void PresetListViewport::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // Used or not, the wheel stops here: the stock viewport would pass an
    // unused one on to the editor behind the browser.
    useMouseWheelMoveIfNeeded (e.getEventRelativeTo (this), wheel);
}

} // namespace ovrex

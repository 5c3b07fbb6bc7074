#include "controls/ClickableLabel.h"

namespace ovrex
{

void ClickableLabel::mouseUp (const juce::MouseEvent& e)
{
    // The plain label opens its editor here when it edits on a single click.
    juce::Label::mouseUp (e);

    if (! e.mouseWasDraggedSinceMouseDown() && onClick)
        onClick();
}

} // namespace ovrex

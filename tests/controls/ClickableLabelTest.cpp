/*
 * Hands made-up mouse releases straight to the label's mouseUp and checks two results that can
 * differ: whether the editor opens and how often onClick runs.
 */
#include "controls/ClickableLabel.h"
#include "support/GuiEvents.h"
#include "support/LookTestSupport.h"

namespace ovrex
{
namespace
{

// One release and what it should lead to. The right click shows why editorOpens and clicks are
// separate: it is reported once, yet opens nothing.
struct ReleaseCase
{
    const char* name;
    bool editsOnSingleClick;
    bool dragged;
    juce::ModifierKeys modifiers;
    bool editorOpens;
    int clicks;
};

class ClickableLabelTest : public test::GuiTest
{
};

TEST_F (ClickableLabelTest, ReleaseOpensTheEditorOnlyForPlainClicksAndReportsEveryClickThatIsNoDrag)
{
    const juce::ModifierKeys left (juce::ModifierKeys::leftButtonModifier);
    const juce::ModifierKeys right (juce::ModifierKeys::rightButtonModifier);

    const ReleaseCase cases[] = {
        { "plain click", false, false, left, false, 1 },
        { "click on a single-click editing label", true, false, left, true, 1 },
        { "drag", true, true, left, false, 0 },
        { "right click", true, false, right, false, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The parent is declared before the label, so the label is destroyed first, and each case
        // starts with a fresh pair in which no editor is open.
        juce::Component parent;
        parent.setSize (100, 40);
        parent.setVisible (true); // an editor takes the keyboard focus only on screen
        parent.addToDesktop (0); // a release counts as inside only on a window
        ClickableLabel label;
        parent.addAndMakeVisible (label);
        label.setBounds (0, 0, 80, 20);
        label.setEditable (c.editsOnSingleClick, false, false);

        int clicks = 0;
        // Stays false when the hook does not run, as in the drag case with its 0 clicks.
        bool editorOpenWhenCalled = false;
        label.onClick = [&] {
            ++clicks;
            editorOpenWhenCalled = label.isBeingEdited();
        };

        label.mouseUp (test::mouseEvent (label, { { 10.0f, 10.0f }, c.modifiers, 1, c.dragged, { 2.0f, 10.0f } }));

        EXPECT_EQ (clicks, c.clicks);
        EXPECT_EQ (label.isBeingEdited(), c.editorOpens);
        // The editor opens before the hook runs, so the hook can see it.
        EXPECT_EQ (editorOpenWhenCalled, c.editorOpens && c.clicks > 0);
    }
}

TEST_F (ClickableLabelTest, WithoutAHookItBehavesAsAPlainLabel)
{
    juce::Component parent;
    parent.setSize (100, 40);
    parent.setVisible (true);
    parent.addToDesktop (0);
    ClickableLabel label;
    parent.addAndMakeVisible (label);
    label.setBounds (0, 0, 80, 20);
    label.setEditable (true, false, false);

    // onClick is left unset, so the release has to get past the empty hook and still open the
    // editor.
    label.mouseUp (test::mouseEvent (label, { { 10.0f, 10.0f } }));
    EXPECT_TRUE (label.isBeingEdited());
}

} // namespace
} // namespace ovrex

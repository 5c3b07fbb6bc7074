#pragma once

#include "presets/PresetTestHelpers.h"
#include "support/EditorTestAccess.h"
#include "support/LookTestSupport.h"

#include <memory>

namespace ovrex::test
{

// A processor and its editor, the editor opened by the test (optionally
// after it has prepared the state tree) and closed before the processor.
class EditorTest : public ProcessorTest
{
protected:
    std::unique_ptr<OvrexAudioProcessorEditor> editor;
    int refreshIntervalAtOpen = 0;

    // Opens the editor; a size of 0 keeps the size it restored.
    OvrexAudioProcessorEditor& open (int width = 930, int height = 601)
    {
        editor = std::make_unique<OvrexAudioProcessorEditor> (*processor);

        // The tests call tick() themselves; a tick of the editor's own timer
        // landing mid-test on a slow machine would change what they see.
        refreshIntervalAtOpen = ui().refreshTimerInterval();
        ui().stopRefreshTimer();

        if (width > 0 && height > 0)
            editor->setSize (width, height);

        return *editor;
    }

    EditorTestAccess ui() { return { *editor }; }

    // Shows the editor in a window of its own, as a host does: its popups
    // take the keyboard focus, which a component can take only on screen.
    void showOnDesktop()
    {
        editor->setVisible (true);
        editor->addToDesktop (0);
    }

    // Where a control lies in the editor's coordinates.
    juce::Rectangle<int> boundsOf (const juce::Component& c) const
    {
        return editor->getLocalArea (&c, c.getLocalBounds());
    }

    // The settings call-out showing over the editor, if one is.
    juce::CallOutBox* openBox() const
    {
        for (auto* child : editor->getChildren())
            if (auto* box = dynamic_cast<juce::CallOutBox*> (child); box != nullptr && box->isVisible())
                return box;

        return nullptr;
    }

    // The whole window as it is drawn, controls included.
    juce::Image snapshot() { return editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f); }
};

} // namespace ovrex::test

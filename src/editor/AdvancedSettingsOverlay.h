#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace ovrex
{

// A transparent layer as large as the editor that hosts a settings card
// (an advanced-settings card or the Follow card) inside a call-out box
// stretched over the whole editor. It draws the card's shadow and body,
// keeps the card's suggestion popup as its own child so that the popup may
// reach beyond the card, and closes the box when a click lands more than
// 8 px beside the card.
class AdvancedSettingsOverlay : public juce::Component
{
public:
    // Takes ownership of the card, placed at contentBounds; the overlay
    // takes the size of overlayBounds.
    AdvancedSettingsOverlay (std::unique_ptr<juce::Component> content, juce::Rectangle<int> contentBounds,
                             juce::Rectangle<int> overlayBounds);
    ~AdvancedSettingsOverlay() override;

    // Heard as a mouse listener of the hosting call-out box.
    void mouseDown (const juce::MouseEvent& e) override;
    bool hitTest (int x, int y) override;
    void paint (juce::Graphics& g) override;

    // Where a card opens beside an anchor (host coordinates): where a
    // call-out box without arrow would put it, then kept 12 px inside the
    // host where it fits.
    static juce::Rectangle<int> placeBeside (juce::Component& card, juce::Rectangle<int> anchor, juce::Component& host);

    // Turns the call-out box that shows an overlay into a layer over the
    // whole host: no body, border or arrow of its own (lookAndFeel draws
    // none), clicks beside the card reach the overlay, and dismissal clicks
    // never pass through.
    static void coverHost (juce::CallOutBox& box, juce::LookAndFeel& lookAndFeel, juce::Rectangle<int> hostArea);

    std::unique_ptr<juce::Component> content;

private:
    // The card widened by the hit margin, or another child's own bounds.
    juce::Rectangle<int> hitAreaOf (const juce::Component& child) const;
    bool hitsAChild (juce::Point<int> p) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AdvancedSettingsOverlay)
};

} // namespace ovrex

#pragma once

#include "controls/FavouritePresetComboBox.h"
#include "look/SmoothRenderCache.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace ovrex
{

// One preset of the browser: a card with the name, a star box and, on user
// presets, a bin. A click on the name chooses the preset and closes the
// browser; the star and the bin act with the browser left open. The handlers
// run from posted calls that hold copies of the handler and the key, so they
// are safe after the row or the whole browser is gone.
class PresetMenuRow : public juce::PopupMenu::CustomComponent
{
public:
    using KeyHandler = FavouritePresetComboBox::KeyHandler;

    enum class HoverZone
    {
        none,
        star,
        trash
    };

    PresetMenuRow (const FavouritePresetComboBox::MenuEntry& entry, int idealWidth,
                   KeyHandler onSelectEntry, KeyHandler onToggleFavourite, KeyHandler onDeleteUserPreset);
    ~PresetMenuRow() override;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void getIdealSize (int& idealWidth, int& idealHeight) override;

    static constexpr int rowHeight = 54;

    // The zones of a row of this size, in its own coordinates.
    static juce::Rectangle<int> trashZoneFor (int width, int height);
    static juce::Rectangle<int> starZoneFor (int width, int height, bool isUser);

    const juce::String& getKey() const noexcept { return key; }
    bool isFavourite() const noexcept { return favourite; }
    bool isUserPreset() const noexcept { return isUser; }
    HoverZone getHoverZone() const noexcept { return hoverZone; }
    const SmoothRenderCache& getRenderCache() const noexcept { return renderCache; }

private:
    HoverZone zoneAt (juce::Point<int> position) const;
    void invokeWithoutDismiss (const KeyHandler& handler);
    void invokeAndDismiss (const KeyHandler& handler);

    juce::String key;
    juce::String name;
    bool favourite;
    bool isUser;
    bool selected;
    bool favouritable;
    SmoothRenderCache renderCache;
    int idealWidth;
    KeyHandler onSelectEntry;
    KeyHandler onToggleFavourite;
    KeyHandler onDeleteUserPreset;
    HoverZone hoverZone = HoverZone::none;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetMenuRow)
};

} // namespace ovrex

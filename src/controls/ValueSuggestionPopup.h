#pragma once

#include "look/SmoothRenderCache.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <vector>

namespace ovrex
{

// A small panel of up to 20 value buttons that opens beside an anchor inside
// its parent component (never a window of its own) and reports the value
// the user clicks. The editor owns one shared instance; each advanced-settings
// card owns another.
class ValueSuggestionPopup : public juce::Component
{
public:
    static constexpr int maxValues = 20;
    static constexpr int buttonsPerColumn = 5;
    static constexpr int rowPitch = 23;
    static constexpr int buttonHeight = 21;
    static constexpr int innerMargin = 5;
    static constexpr int anchorGap = 5;
    static constexpr int parentMargin = 5;
    static constexpr int msColumnWidth = 72;
    static constexpr int plainColumnWidth = 58;

    ValueSuggestionPopup();
    ~ValueSuggestionPopup() override;

    // Fills, sizes and places the popup beside anchor (in any part of the
    // tree: its bounds are converted into the parent) and shows it, or hides
    // it when it cannot be placed. labels replace the formatted values of the
    // first buttons; the popup keeps clear of extraArea (parent coordinates)
    // as well as of the anchor, but centres on the anchor.
    void showFor (juce::Component& anchor, const std::vector<double>& values, const juce::String& suffix,
                  std::function<void (double)> onPick, const std::vector<juce::String>& labels = {},
                  juce::Rectangle<int> extraArea = {});

    // Hidden, the pick callback and the labels dropped.
    void hide();

    // The button text of a value: 0 below 1e-7, whole numbers without
    // decimals, anything else with one, the suffix appended as given.
    static juce::String formatValue (double value, const juce::String& suffix);

    void paint (juce::Graphics& g) override;
    void resized() override;

    std::array<juce::TextButton, maxValues> buttons;
    std::vector<double> values;
    std::vector<juce::String> labels;
    std::function<void (double)> onPick;
    int valueCount = 0;
    int columns = 1;
    int rows = 1;
    int columnWidth = plainColumnWidth;
    SmoothRenderCache renderCache { 0x100000, juce::Graphics::highResamplingQuality };

private:
    void pick (int index);
    void layOutButtons();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ValueSuggestionPopup)
};

} // namespace ovrex

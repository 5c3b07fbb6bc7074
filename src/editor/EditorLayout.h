#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <optional>
#include <vector>

namespace ovrex
{

// The whole layout of the editor window at one size: where every control
// goes and the areas that painting draws, in the editor's coordinates. It is
// worked out from a design of 930 x 601 units; the editor's resized() only
// applies it.
struct EditorLayout
{
    static constexpr int designWidth = 930;
    static constexpr int designHeight = 601;

    // The design's scale factors at a window size, and the two placement
    // rules. Products and sums are single precision; rounding ties go to even.
    struct Scale
    {
        Scale (int w, int h);

        // A control keeps its design proportions at the uniform scale s; its
        // centre lands where the stretched design puts it.
        juce::Rectangle<int> centred (juce::Rectangle<int> design) const;

        // An area covering the same fraction of the window in both directions.
        juce::Rectangle<int> stretched (juce::Rectangle<int> design) const;

        float sx, sy; // horizontal and vertical stretch of the design
        float s;      // the uniform scale of every control: the smaller stretch
        float S;      // the layout scale of text, never below 1
    };

    // The preset header's controls, left to right.
    struct Header
    {
        juce::Rectangle<int> previousPreset, presetBox, nextPreset, favourite, save, power;

        // The header component's own bounds: all six.
        juce::Rectangle<int> area() const;
    };

    // What the layout depends on besides the size.
    struct State
    {
        int page = 0;               // the effect page shown
        bool freeModeKnobs = false; // the timing mode is Free: FREE TIME shows
    };

    static EditorLayout forSize (int width, int height, State state);

    Scale scale;
    float titleFontHeight = 0.0f;
    float pageLabelFontHeight = 0.0f;

    // Painted by the editor.
    juce::Rectangle<int> headerArea, bodyArea, effectsPanelArea, waveformPanelArea;
    std::array<juce::Rectangle<int>, 8> effectCells {}; // the cells of the page's knobs, the rest empty

    Header header;
    juce::Rectangle<int> title;
    juce::Rectangle<int> processedView, waveformView;
    juce::Rectangle<int> inputMeter, outputMeter; // the IN and OUT level meters
    std::array<juce::Rectangle<int>, 5> timingRow {}; // REVERSE, TRIPLET, DOTTED, FREE MS, FREEZE
    juce::Rectangle<int> extendLoop;
    juce::Rectangle<int> previousPage, nextPage, pageLabel;

    // By row of editorKnobs(); none for a knob that keeps its bounds (one
    // on another page). A Free-mode knob outside Free mode gets empty bounds.
    std::vector<std::optional<juce::Rectangle<int>>> knobs;

private:
    EditorLayout (int width, int height);
};

} // namespace ovrex

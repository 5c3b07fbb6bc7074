#pragma once

#include "controls/ParameterKnob.h"
#include "editor/SettingsCard.h"

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace ovrex
{

// Where the editor's layout puts a knob.
struct KnobPlace
{
    enum class Kind
    {
        division, // a big dial, centred on a stretched design x, above the effects panel
        design,   // a design rectangle at 930 x 601, scaled by the centred rule
        page      // a cell of an effect page
    };

    Kind kind = Kind::design;
    juce::Rectangle<int> design {}; // design: the rectangle
    float centreX = 0.0f;           // division: the dial's centre on the design's x axis
    int page = -1, slot = -1;       // page: the page, and the cell from the left

    static KnobPlace division (float centreX) { return { Kind::division, {}, centreX }; }
    static KnobPlace onDesign (juce::Rectangle<int> r) { return { Kind::design, r }; }
    static KnobPlace onPage (int page, int slot) { return { Kind::page, {}, 0.0f, page, slot }; }
};

// What a knob's gear button opens.
enum class KnobGear
{
    none,
    settingsCard, // the row's card of extra settings
    autoStutter   // the Auto Stutter popup
};

// One knob of the window. The editor makes everything of a knob from its
// row: the knob itself, its attachments, its place in the layout, its page,
// its tooltips, its suggestions, its FOLLOW and gear buttons. A knob with a
// value pill takes typed values and suggestions, shows one decimal and
// steps 0.1 per wheel notch; one without shows its parameter's choice texts.
struct EditorKnob
{
    const char* componentId;      // names the knob in layout dumps and window reports
    const char* parameterId;      // bound to the main slider
    KnobOptions options;          // caption, unit, default, local MIX, dial; the buttons follow from the fields below
    KnobLayout layout;
    KnobPlace place;
    const char* tooltip;          // the main slider's
    const char* mixParameterId = nullptr; // bound to the local MIX knob, when it has one
    const char* mixTooltip = nullptr;     // null: "Dry/wet blend for <caption>."
    int followTarget = -1;        // the FollowEffect its FOLLOW button opens, or -1 for none
    KnobGear gear = KnobGear::none;
    SettingsCard card {};         // what a settingsCard gear opens; its caption is the knob's
    const char* autoParameterId = nullptr; // bound to the AUTO toggle, which shows when set
    const char* divisionCaption = nullptr; // the line a division knob draws under its value
    bool freeModeOnly = false;    // shown only while the timing mode is Free

    bool hasValuePill() const noexcept { return ParameterKnob::hasValuePill (layout); }

    // The options the knob is built with: the row's, with its buttons.
    KnobOptions knobOptions() const;
};

// Every knob of the window: the division knobs, the sliders, then the
// effect pages left to right.
const std::vector<EditorKnob>& editorKnobs();

// The row of the knob bound to this parameter, or -1.
int editorKnobIndex (const juce::String& parameterId);

// The rows of one effect page's knobs, left to right.
std::vector<int> editorKnobsOfPage (int page);

} // namespace ovrex

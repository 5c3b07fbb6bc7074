#include "editor/AdvancedSettingsPanel.h"

#include "core/ParameterIDs.h"
#include "editor/SettingsPalette.h"
#include "look/PropertyKeys.h"
#include "look/Theme.h"

#include <algorithm>

namespace ovrex
{

namespace
{
    constexpr int maxCardWidth = 520;
    constexpr int msCardWidth = 310;
    constexpr int cardHeight = 142;
    constexpr int compactCardHeight = 154;
    constexpr double choiceWheelStep = 1.0;
    constexpr double numericWheelStep = 0.1;

    const char* const pingPongId = "delayPingPong";
    const char* const typeHint = "Click to type an exact value, then press Enter.";
    const char* const displayOnlyHint = "Display only. Adjust this value with the rotary control.";

    struct RowTooltip
    {
        const char* parameterId;
        const char* text;
    };

    const RowTooltip rowTooltips[] = {
        { "gateAttack", "Fade-in time at the start of each gated repeat. 0 ms uses the current Smooth time." },
        { "gateRelease", "Fade-out time before the gate closes. 0 ms uses the current Smooth time." },
        { "fadeCurve", "Shape the slice fade-out. Negative values keep it louder for longer; positive values fade earlier." },
        { "lowPassResonance", "Emphasise frequencies near the low-pass cutoff for a more resonant filter sound." },
        { "lowPassSlope", "Low-pass cutoff steepness in dB per octave. Higher values remove high frequencies more sharply." },
        { "highPassResonance", "Emphasise frequencies near the high-pass cutoff for a more resonant filter sound." },
        { "highPassSlope", "High-pass cutoff steepness in dB per octave. Higher values remove low frequencies more sharply." },
        { "distortTone", "Set distortion brightness. Below 50% is darker, above 50% is brighter; 50% is neutral." },
        { "vibrato", "Set the speed of the Vibrato pitch modulation in Hz." },
        { "vibratoDepth", "Set how far Vibrato bends the pitch. Higher values produce a wider pitch movement." },
        { "tremolo", "Set the speed of the Tremolo volume modulation in Hz." },
        { "tremoloDepth", "Set the strength of Tremolo volume changes. 0% removes the volume modulation." },
        { "flangerRate", "Scale the Flanger sweep speed. 100% keeps the speed set by the main Flanger control." },
        { "flangerFeedback", "Scale the signal fed back into the Flanger delay. Higher values increase resonance; 100% keeps the main control's feedback level." },
        { "phaserRate", "Scale the Phaser sweep speed. 100% keeps the speed set by the main Phaser control." },
        { "phaserStages", "Choose 2, 4, 6 or 8 phase-shifting stages. More stages create a more complex notched sound." },
        { "delayFeedback", "Set how much delayed signal feeds back into the delay. Higher values make the echoes last longer." },
        { "delayPingPong", "Alternate delay echoes between the left and right channels. Turn the knob to enable or disable Ping-Pong." },
        { "reverbPreDelay", "Set the time before the reverb begins, separating the original attack from the reverb tail." },
        { "reverbDiffusion", "Set how strongly the reverb delay paths feed into each other across stereo channels, changing the tail's density and spread." },
    };

    juce::String tooltipFor (const juce::String& parameterId)
    {
        for (const auto& entry : rowTooltips)
            if (parameterId == entry.parameterId)
                return entry.text;

        return {};
    }

    // The parameter of the editor knob whose live Follow value target j shows.
    juce::String followedParameter (int j)
    {
        const auto target = static_cast<FollowEffect> (j);

        if (target == FollowEffect::gate)
            return "gate";

        if (target == FollowEffect::filter)
            return "filter";

        switch (followDescriptors[j].kind)
        {
            case FollowKind::mix: return ParameterIDs::effectMix[effectSlotOfFollowTarget (j)];
            case FollowKind::depth: return target == FollowEffect::vibrato ? "vibratoDepth" : "tremoloDepth";
            case FollowKind::amount: break;
        }

        return ParameterIDs::effectAmount[effectSlotOfFollowTarget (j)];
    }

    // The Follow target whose live value a row's knob mirrors, or -1.
    int followIndexForRow (const juce::String& parameterId)
    {
        for (int j = 0; j < followTargetCount; ++j)
            if (! isRetiredFollowTarget (j) && followedParameter (j) == parameterId)
                return j;

        return -1;
    }

    // Joins a rectangle into the area kept clear: an empty one adds nothing.
    void join (juce::Rectangle<int>& area, juce::Rectangle<int> r)
    {
        if (r.getWidth() <= 0 || r.getHeight() <= 0)
            return;

        area = (area.getWidth() <= 0 || area.getHeight() <= 0) ? r : area.getUnion (r);
    }
} // namespace

AdvancedSettingsPanel::AdvancedSettingsPanel (juce::AudioProcessorValueTreeState& tree, const juce::String& caption,
                                              const std::vector<const char*>& parameterIds,
                                              const std::vector<juce::String>& labels,
                                              const std::vector<juce::String>& suffixes,
                                              const std::vector<double>& defaults, const std::vector<int>& decimals,
                                              const std::vector<juce::StringArray>& choices)
{
    setComponentID ("advanced-settings-panel");

    cardCaption.setText (caption, juce::dontSendNotification);
    cardCaption.setJustificationType (juce::Justification::centredLeft);
    cardCaption.setColour (juce::Label::textColourId, SettingsPalette::ink);
    const juce::Font captionFont = Theme::exactFontOptionsWithStyle (15.6f, Theme::boldStyle, 0.02f, false);
    if (cardCaption.getFont() != captionFont)
        cardCaption.setFont (captionFont);
    addAndMakeVisible (cardCaption);

    addChildComponent (rowSuggestionPopup);

    compactRows = caption == "FILTER";

    const auto rowCount = std::min ({ parameterIds.size(), labels.size(), suffixes.size(), defaults.size(),
                                      decimals.size() });

    for (std::size_t i = 0; i < rowCount; ++i)
        addRow (tree, { parameterIds[i], labels[i], suffixes[i], defaults[i], decimals[i],
                        i < choices.size() ? choices[i] : juce::StringArray() });

    const auto size = cardSize (caption, suffixes, static_cast<int> (rowCount));
    setSize (size.x, size.y);
    addMouseListener (this, true);
}

AdvancedSettingsPanel::~AdvancedSettingsPanel()
{
    removeMouseListener (this);
}

juce::Point<int> AdvancedSettingsPanel::cardSize (const juce::String& caption,
                                                  const std::vector<juce::String>& suffixes, int rowCount)
{
    const int n = std::max (1, rowCount);
    const auto end = suffixes.begin() + std::clamp (rowCount, 0, static_cast<int> (suffixes.size()));
    const bool countsInMs = std::any_of (suffixes.begin(), end,
                                         [] (const juce::String& s) { return s.containsIgnoreCase ("ms"); });
    const int rowWidth = caption == "FLANGER" ? 144 : 122;
    const int width = std::min (std::max (rowWidth * n + 22, countsInMs ? msCardWidth : 0), maxCardWidth);

    return { width, caption == "FILTER" ? compactCardHeight : cardHeight };
}

void AdvancedSettingsPanel::addRow (juce::AudioProcessorValueTreeState& tree, const RowSpec& row)
{
    auto knob = std::make_unique<ParameterKnob> (row.label, row.suffix, row.defaultValue, true, false, 100.0);

    if (compactRows && ! knob->compactLayout)
    {
        knob->compactLayout = true;
        knob->resized();
    }

    knob->mainSlider.getProperties().set (PropertyKeys::effectControlKnob, true);

    if (const int j = followIndexForRow (row.parameterId); j >= 0)
    {
        knob->followIndex = j;
        knob->followTargetsLocalMix = false;
    }

    const bool choiceRow = ! row.choices.isEmpty();
    knob->mainSlider.wheelStep = choiceRow ? choiceWheelStep : numericWheelStep;

    knob->decimals = std::max (row.decimals, 0);
    knob->mainSlider.setNumDecimalPlacesToDisplay (knob->decimals);
    knob->refreshValueLabel();

    // The pill of a choice row shows the parameter's own choice text once attached.
    if (choiceRow)
        knob->mainSlider.getProperties().set (PropertyKeys::choiceValueDisplay, true);

    installSuggestionHooks (*knob, row);

    if (const auto tooltip = tooltipFor (row.parameterId); tooltip.isNotEmpty())
    {
        knob->mainSlider.setTooltip (tooltip);
        knob->captionLabel.setTooltip (tooltip);
        knob->valueLabel.setTooltip (tooltip + "\n" + (knob->wheelOverValueLabel ? typeHint : displayOnlyHint));
    }

    addAndMakeVisible (*knob);

    // A row whose ID the tree does not know stays unbound.
    if (tree.getParameter (row.parameterId) != nullptr)
        rowAttachments.push_back (std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (
            tree, row.parameterId, knob->mainSlider));

    knob->refreshValueLabel();
    rowKnobs.push_back (std::move (knob));
}

void AdvancedSettingsPanel::installSuggestionHooks (ParameterKnob& knob, const RowSpec& row)
{
    if (juce::String (row.parameterId) == pingPongId)
    {
        // A switch: its knob turns it; typing or picking a value would add nothing.
        knob.wheelOverValueLabel = false;
        knob.valueLabel.setEditable (false, false, false);
        knob.valueLabel.setWantsKeyboardFocus (false);
        knob.valueLabel.setTooltip (displayOnlyHint);
        return;
    }

    knob.showSuggestions = [this, choices = row.choices] (juce::Component& anchor, const std::vector<double>& values,
                                                           const juce::String& unit,
                                                           ParameterKnob::SuggestionCallback pick) {
        showRowSuggestions (anchor, values, unit, std::move (pick), choices);
    };
    knob.hideSuggestions = [this] { rowSuggestionPopup.hide(); };
}

void AdvancedSettingsPanel::showRowSuggestions (juce::Component& anchor, const std::vector<double>& values,
                                                const juce::String& unit, ParameterKnob::SuggestionCallback pick,
                                                const juce::StringArray& choices)
{
    if (rowSuggestionPopup.getParentComponent() == nullptr)
        return;

    const auto keepClear = areaToKeepClear();

    if (choices.isEmpty())
    {
        rowSuggestionPopup.showFor (anchor, values, unit, std::move (pick), {}, keepClear);
        return;
    }

    // A choice row offers its choice indices under the row's own labels.
    std::vector<double> indices;
    std::vector<juce::String> labels;

    for (int i = 0; i < choices.size(); ++i)
    {
        indices.push_back (static_cast<double> (i));
        labels.push_back (choices[i]);
    }

    rowSuggestionPopup.showFor (anchor, indices, {}, std::move (pick), labels, keepClear);
}

juce::Rectangle<int> AdvancedSettingsPanel::areaToKeepClear() const
{
    // The caption, the host's extra area and every visible label of every
    // row, in the coordinates of the popup's parent.
    auto* parent = rowSuggestionPopup.getParentComponent();
    juce::Rectangle<int> area;

    join (area, parent->getLocalArea (&cardCaption, cardCaption.getLocalBounds()));

    if (extraAreaComponent != nullptr)
        join (area, parent->getLocalArea (extraAreaComponent, extraArea));

    for (const auto& knob : rowKnobs)
        for (auto* child : knob->getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child); label != nullptr && label->isVisible())
                join (area, parent->getLocalArea (label, label->getLocalBounds()));

    return area;
}

void AdvancedSettingsPanel::mouseDown (const juce::MouseEvent& e)
{
    if (! e.mods.isLeftButtonDown())
        return;

    for (auto* c = e.originalComponent; c != nullptr; c = c->getParentComponent())
        if (c == &rowSuggestionPopup)
            return;

    rowSuggestionPopup.hide();

    for (auto& knob : rowKnobs)
        knob->dismissValueEditorsForOutsideClick (e.originalComponent);
}

void AdvancedSettingsPanel::paint (juce::Graphics& g)
{
    if (rangeLayout)
        return;

    g.setColour (SettingsPalette::paper);
    g.fillRoundedRectangle (0.5f, 0.5f, static_cast<float> (std::max (0, getWidth() - 1)),
                            static_cast<float> (std::max (0, getHeight() - 1)), SettingsPalette::cornerSize);
}

void AdvancedSettingsPanel::resized()
{
    if (rangeLayout)
        layOutRange();
    else
        layOutCard();
}

void AdvancedSettingsPanel::layOutCard()
{
    const int innerWidth = std::max (0, getWidth() - 20);
    const int innerHeight = std::max (0, getHeight() - 14);
    const int captionHeight = std::min (innerHeight, 22);
    const int gap = std::min (innerHeight - captionHeight, 3);

    cardCaption.setBounds (10, 7, innerWidth, captionHeight);

    if (rowKnobs.empty())
        return;

    juce::Rectangle<int> rowArea (10, 7 + captionHeight + gap, innerWidth, innerHeight - captionHeight - gap);
    const int cellWidth = innerWidth / static_cast<int> (rowKnobs.size());

    for (std::size_t i = 0; i < rowKnobs.size(); ++i)
    {
        const bool last = i + 1 == rowKnobs.size();
        const auto cell = last ? rowArea : rowArea.removeFromLeft (cellWidth);
        rowKnobs[i]->setBounds (cell.getX() + 4, cell.getY(), std::max (0, cell.getWidth() - 8), cell.getHeight());
    }
}

void AdvancedSettingsPanel::layOutRange()
{
    const int w = getWidth();
    const int half = w / 2;

    cardCaption.setBounds (0, 0, w, 20);

    for (std::size_t i = 0; i < rowKnobs.size(); ++i)
        rowKnobs[i]->setBounds (16 + static_cast<int> (i) * half, 24, half - 28, 94);
}

} // namespace ovrex

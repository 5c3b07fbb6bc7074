/*
 * Turns a SettingsCard into a caption and a line of knobs, one knob per row. The constructor
 * builds and binds the knobs through addRow and sets the size last, because resized() places the
 * knobs it finds in rowKnobs. The knobs share one suggestion popup: a knob asks for it through its
 * showSuggestions hook, and showRowSuggestions opens it with an area to keep clear. A left press
 * in the card comes back through mouseDown, which closes the popup and passes the press on to the
 * knobs.
 */
#include "editor/AdvancedSettingsPanel.h"

#include "editor/SettingsPalette.h"
#include "look/PropertyKeys.h"
#include "look/Theme.h"

#include <algorithm>
#include <limits>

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

    const char* const typeHint = "Click to type an exact value, then press Enter.";
    const char* const displayOnlyHint = "Display only. Adjust this value with the rotary control.";

    KnobLayout rowLayout (SettingsCard::Style style)
    {
        switch (style)
        {
            case SettingsCard::Style::compactRows: return KnobLayout::compactSettingsRow;
            case SettingsCard::Style::followRange: return KnobLayout::followRange;
            case SettingsCard::Style::rows: break;
        }

        return KnobLayout::settingsRow;
    }

    // Joins a rectangle into the area kept clear: an empty one adds nothing.
    void join (juce::Rectangle<int>& area, juce::Rectangle<int> r)
    {
        if (r.getWidth() <= 0 || r.getHeight() <= 0)
            return;

        // The first non-empty rectangle is taken as it is, and a later one grows the area to the
        // box around both: (10, 7, 60, 22) and (100, 40, 50, 20) give (10, 7, 140, 53).
        area = (area.getWidth() <= 0 || area.getHeight() <= 0) ? r : area.getUnion (r);
    }
} // namespace

AdvancedSettingsPanel::AdvancedSettingsPanel (juce::AudioProcessorValueTreeState& tree, const SettingsCard& card)
    : style (card.style)
{
    setComponentID ("advanced-settings-panel");

    cardCaption.setText (card.caption, juce::dontSendNotification);
    cardCaption.setJustificationType (juce::Justification::centredLeft);
    cardCaption.setColour (juce::Label::textColourId, SettingsPalette::ink);
    const juce::Font captionFont = Theme::exactFontOptionsWithStyle (15.6f, Theme::boldStyle, 0.02f, false);
    if (cardCaption.getFont() != captionFont)
        cardCaption.setFont (captionFont);
    addAndMakeVisible (cardCaption);

    // The popup starts as a hidden child of the card. A host may move it to another parent, so the
    // code below asks for its parent instead of assuming the card.
    addChildComponent (rowSuggestionPopup);

    for (const auto& row : card.rows)
        addRow (tree, row);

    const auto size = cardSize (card);
    setSize (size.x, size.y);
    // The true makes presses on nested children, such as a knob's slider or label, reach mouseDown
    // as well.
    addMouseListener (this, true);
}

AdvancedSettingsPanel::~AdvancedSettingsPanel()
{
    removeMouseListener (this);
}

juce::Point<int> AdvancedSettingsPanel::cardSize (const SettingsCard& card)
{
    const int n = std::max (1, static_cast<int> (card.rows.size()));
    const bool countsInMs = std::any_of (card.rows.begin(), card.rows.end(),
                                         [] (const SettingsRow& row) { return row.suffix.containsIgnoreCase ("ms"); });
    // Two rows of width 100 give 222, raised to 310 if a suffix contains "ms" in upper or lower
    // case. Six such rows give 622, cut to 520. A card without rows is sized as if it had one.
    const int width = std::min (std::max (card.rowWidth * n + 22, countsInMs ? msCardWidth : 0), maxCardWidth);

    return { width, card.style == SettingsCard::Style::compactRows ? compactCardHeight : cardHeight };
}

void AdvancedSettingsPanel::addRow (juce::AudioProcessorValueTreeState& tree, const SettingsRow& row)
{
    KnobOptions options;
    options.caption = row.label;
    options.suffix = row.suffix;
    options.defaultValue = row.defaultValue;
    options.effectDial = true;
    auto knob = std::make_unique<ParameterKnob> (options, rowLayout (style));

    if (row.followTarget >= 0)
    {
        knob->followIndex = row.followTarget;
        knob->followTargetsLocalMix = false;
    }

    const bool choiceRow = ! row.choices.isEmpty();
    // The value of a choice row is an index, so its wheel step is a whole 1.0; other rows step by
    // 0.1.
    knob->mainSlider.wheelStep = choiceRow ? choiceWheelStep : numericWheelStep;

    knob->decimals = std::max (row.decimals, 0);
    knob->mainSlider.setNumDecimalPlacesToDisplay (knob->decimals);
    knob->refreshValueLabel();

    // The pill of a choice row shows the parameter's own choice text once attached.
    if (choiceRow)
        knob->mainSlider.getProperties().set (PropertyKeys::choiceValueDisplay, true);

    // Has to run before the tooltips are set: for a display-only row it clears
    // wheelOverValueLabel, which selects the hint appended below.
    installSuggestionHooks (*knob, row);

    if (row.tooltip.isNotEmpty())
    {
        knob->mainSlider.setTooltip (row.tooltip);
        knob->captionLabel.setTooltip (row.tooltip);
        knob->valueLabel.setTooltip (row.tooltip + "\n" + (knob->wheelOverValueLabel ? typeHint : displayOnlyHint));
    }

    addAndMakeVisible (*knob);

    // A row whose ID the tree does not know stays unbound.
    if (tree.getParameter (row.parameterId) != nullptr)
        rowAttachments.push_back (std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (
            tree, row.parameterId, knob->mainSlider));

    // The attachment has given the slider the parameter's range and value by now, so the text set
    // before it may be out of date.
    knob->refreshValueLabel();
    // Moving the pointer leaves the knob itself in place, so the attachment's reference to
    // mainSlider stays valid. rowAttachments is declared after rowKnobs and is therefore destroyed
    // first, while the sliders still exist.
    rowKnobs.push_back (std::move (knob));
}

void AdvancedSettingsPanel::installSuggestionHooks (ParameterKnob& knob, const SettingsRow& row)
{
    if (row.displayOnly)
    {
        // A switch: its knob turns it; typing or picking a value would add nothing.
        knob.wheelOverValueLabel = false;
        knob.valueLabel.setEditable (false, false, false);
        knob.valueLabel.setWantsKeyboardFocus (false);
        knob.valueLabel.setTooltip (displayOnlyHint);
        return;
    }

    // The hook holds its own copy of the choices, because it runs long after the constructor, when
    // the card it was built from may be gone.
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
    // areaToKeepClear uses the popup's parent without a check of its own, so this test has to come
    // first.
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

    // The values and unit the knob asked with are not used here. Four choices are offered as the
    // values 0, 1, 2 and 3, each with the label at the same position.
    rowSuggestionPopup.showFor (anchor, indices, {}, std::move (pick), labels, keepClear);
}

// Needs a popup that has a parent. The result is a single bounding box, so the gaps between the
// labels count as covered too; hidden labels add nothing.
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

    // Walks up from the pressed component. A press inside the popup must leave it open, or it
    // would vanish before a suggestion could be picked.
    for (auto* c = e.originalComponent; c != nullptr; c = c->getParentComponent())
        if (c == &rowSuggestionPopup)
            return;

    rowSuggestionPopup.hide();

    for (auto& knob : rowKnobs)
        knob->dismissValueEditorsForOutsideClick (e.originalComponent);
}

void AdvancedSettingsPanel::paint (juce::Graphics& g)
{
    // The range layout is embedded in another panel and draws no background of its own.
    if (style == SettingsCard::Style::followRange)
        return;

    g.setColour (SettingsPalette::paper);
    g.fillRoundedRectangle (0.5f, 0.5f, static_cast<float> (std::max (0, getWidth() - 1)),
                            static_cast<float> (std::max (0, getHeight() - 1)), SettingsPalette::cornerSize);
}

void AdvancedSettingsPanel::resized()
{
    if (style == SettingsCard::Style::followRange)
        layOutRange();
    else
        layOutCard();
}

void AdvancedSettingsPanel::layOutCard()
{
    // A 310 by 142 card with two rows has an inner width of 290 and an inner height of 128. The
    // caption takes 22 and the gap 3, so the rows start at y 32 and are 103 high; the knobs stand
    // at x 14 and 159, each 137 wide. The limits keep sizes from going negative on a tiny card.
    const int innerWidth = std::max (0, getWidth() - 20);
    const int innerHeight = std::max (0, getHeight() - 14);
    const int captionHeight = std::min (innerHeight, 22);
    const int gap = std::min (innerHeight - captionHeight, 3);

    cardCaption.setBounds (10, 7, innerWidth, captionHeight);

    // Without knobs the cell width below would be a division by zero.
    if (rowKnobs.empty())
        return;

    juce::Rectangle<int> rowArea (10, 7 + captionHeight + gap, innerWidth, innerHeight - captionHeight - gap);
    const int cellWidth = innerWidth / static_cast<int> (rowKnobs.size());

    for (std::size_t i = 0; i < rowKnobs.size(); ++i)
    {
        const bool last = i + 1 == rowKnobs.size();
        // The last cell takes what the integer division leaves over: 500 split by three gives 166,
        // 166 and 168.
        const auto cell = last ? rowArea : rowArea.removeFromLeft (cellWidth);
        rowKnobs[i]->setBounds (cell.getX() + 4, cell.getY(), std::max (0, cell.getWidth() - 8), cell.getHeight());
    }

    // The card's captions share one height: the smallest any of them needs.
    float rowCaptionHeight = std::numeric_limits<float>::max();

    for (const auto& knob : rowKnobs)
        rowCaptionHeight = std::min (rowCaptionHeight, knob->settingsCaptionHeightNeeded());

    for (const auto& knob : rowKnobs)
        knob->setSettingsCaptionHeight (rowCaptionHeight);
}

void AdvancedSettingsPanel::layOutRange()
{
    const int w = getWidth();
    const int half = w / 2;

    cardCaption.setBounds (0, 0, w, 20);

    // Each row gets one half of the width, with 16 px free on its left and 12 px on its right, so
    // there is room for two rows. At a width of 300 the knobs span x 16 to 138 and 166 to 288.
    for (std::size_t i = 0; i < rowKnobs.size(); ++i)
        rowKnobs[i]->setBounds (16 + static_cast<int> (i) * half, 24, half - 28, 94);
}

} // namespace ovrex

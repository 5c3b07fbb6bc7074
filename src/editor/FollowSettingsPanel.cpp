/*
 * Builds and draws the popup in which one follow target's parameters are edited. The constructor
 * finds the target's descriptor and parameter ids, fills the labels and choices, and only then
 * attaches the controls, because a combo box attachment can select only items that already exist.
 * The FROM and TO rows are a nested panel made near the end, and the final setSize() triggers the
 * layout that places everything. Painting goes through a render cache whose picture depends on the
 * size alone.
 */
#include "editor/FollowSettingsPanel.h"

#include "editor/SettingsChoiceLookAndFeel.h"
#include "editor/SettingsLabelStyle.h"
#include "editor/SettingsPalette.h"
#include "look/Palette.h"
#include "look/PropertyKeys.h"
#include "look/Theme.h"

namespace ovrex
{

namespace
{
    using Weight = SettingsLabelStyle::Weight;

    using namespace SettingsPalette;

    const juce::Colour rule { 0xccd5cfc6 };

    constexpr int panelWidth = 360;
    constexpr int panelHeight = 294;
    constexpr float textureOpacity = 0.16f;
    // The single-precision 1.1 the switch is drawn at, widened.
    constexpr double switchLayoutScale = static_cast<double> (1.1f);

    const juce::String arrow = juce::String::charToString (static_cast<juce::juce_wchar> (0x2192));
} // namespace

FollowSettingsPanel::FollowSettingsPanel (juce::AudioProcessorValueTreeState& state, FollowEffect followTarget)
{
    // The enum value is the row number of both tables, so their order has to match FollowEffect.
    const auto& descriptor = followDescriptors[static_cast<int> (followTarget)];
    const auto* ids = followParameterIds[static_cast<int> (followTarget)];

    setComponentID ("follow-settings-panel");
    getProperties().set (PropertyKeys::ovrexSmoothFollowGlyphs, true);

    setUpLabels (followTarget);
    setUpChoices (descriptor.heldPerRepeat);
    setUpSwitch();

    // After the switch's click handler, so that their first synchronisation updates its caption.
    sourceAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (
        state, ids[followSource], sourceChoice);
    movementAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment> (
        state, ids[followMotion], movementChoice);
    enabledAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (
        state, ids[followEnabled], enabledButton);

    setUpRange (state, followTarget);
    // Has to stay last: setting the size runs resized(), which dereferences rangePanel.
    setSize (panelWidth, panelHeight);
}

FollowSettingsPanel::~FollowSettingsPanel()
{
    // The boxes use a look-and-feel that this panel does not own, so they let go of it before they
    // are destroyed.
    sourceChoice.setLookAndFeel (nullptr);
    movementChoice.setLookAndFeel (nullptr);
}

juce::String FollowSettingsPanel::hintFor (FollowEffect followTarget)
{
    const auto& descriptor = followDescriptors[static_cast<int> (followTarget)];

    // Tested before the kind, so a held target gets this text whatever its kind is.
    if (descriptor.heldPerRepeat)
        return "Value is held for each repeat. Manual value returns when off.";

    if (descriptor.kind == FollowKind::mix)
        return "Controls Mix only. Manual Mix returns when off.";

    // The label is lowered to read as part of a sentence: a knob labelled DEPTH would give
    // "Controls depth."
    return "Controls " + juce::String (descriptor.knobLabel).toLowerCase() + ". Keep the effect Mix above 0%.";
}

void FollowSettingsPanel::setUpLabels (FollowEffect followTarget)
{
    const auto& descriptor = followDescriptors[static_cast<int> (followTarget)];

    SettingsLabelStyle::apply (*this, titleLabel, juce::String (descriptor.label) + " / FOLLOW", 17.0f, Weight::bold);
    SettingsLabelStyle::apply (*this, followCaption, "FOLLOW", 10.0f, Weight::bold);
    SettingsLabelStyle::apply (*this, movementCaption, "MOVEMENT", 10.0f, Weight::bold);
    SettingsLabelStyle::apply (*this, hintLabel, hintFor (followTarget), 10.0f, Weight::regular);
    hintLabel.setColour (juce::Label::textColourId, Palette::mutedInk);
}

void FollowSettingsPanel::setUpChoices (bool held)
{
    // The attachment maps the parameter to an item by position, so the order and number of items
    // have to match the parameter's choices.
    sourceChoice.addItem ("STUTTER", 1);
    sourceChoice.addItem ("REFRESH", 2);

    if (held)
    {
        // A held value is taken once per repeat, so only the Refresh cycle can move it.
        sourceChoice.setItemEnabled (1, false);
        sourceChoice.setEnabled (false);
        sourceChoice.setTooltip ("Refresh only: Gate is held at the start of each repeat.");
    }
    else
    {
        sourceChoice.setTooltip ("Repeat the movement once per Stutter or Refresh cycle.");
    }

    movementChoice.addItem ("FROM " + arrow + " TO", 1);
    movementChoice.addItem ("FROM " + arrow + " TO " + arrow + " FROM", 2);

    sourceChoice.setComponentID ("follow-source-choice");
    movementChoice.setComponentID ("follow-movement-choice");

    for (auto* box : { &sourceChoice, &movementChoice })
    {
        box->getProperties().set (PropertyKeys::followChoice, true);
        box->setLookAndFeel (&settingsChoiceLookAndFeel());
        addAndMakeVisible (*box);
    }
}

void FollowSettingsPanel::setUpSwitch()
{
    // Matches an unset toggle. An attachment that finds the parameter off changes no state and
    // sends no click, so this text then stays.
    enabledButton.setButtonText ("OFF");
    // The attachment reads the toggle state after a click, so the button has to flip itself.
    enabledButton.setClickingTogglesState (true);
    enabledButton.getProperties().set (PropertyKeys::timingModeButton, true);
    enabledButton.setColour (juce::TextButton::textColourOnId, ink);
    enabledButton.getProperties().set (PropertyKeys::ovrexLayoutScale, switchLayoutScale);
    // Runs for parameter changes too, since the attachment sets the toggle with a notification;
    // the caption therefore also follows automation.
    enabledButton.onClick = [this] { enabledButton.setButtonText (enabledButton.getToggleState() ? "ON" : "OFF"); };
    addAndMakeVisible (enabledButton);
}

void FollowSettingsPanel::setUpRange (juce::AudioProcessorValueTreeState& state, FollowEffect followTarget)
{
    const auto& descriptor = followDescriptors[static_cast<int> (followTarget)];
    const auto* ids = followParameterIds[static_cast<int> (followTarget)];

    SettingsCard range { juce::String (descriptor.knobLabel) + " RANGE",
                         { { ids[followFrom], "FROM", "%", descriptor.defaultFrom, 1 },
                           { ids[followTo], "TO", "%", descriptor.defaultTo, 1 } },
                         SettingsCard::Style::followRange };
    rangePanel = std::make_unique<AdvancedSettingsPanel> (state, range);

    const juce::Font captionFont = Theme::exactFontOptionsWithStyle (14.4f, Theme::boldStyle, 0.02f, false);
    if (rangePanel->cardCaption.getFont() != captionFont)
        rangePanel->cardCaption.setFont (captionFont);

    // The row suggestions keep clear of this panel's header.
    rangePanel->extraAreaComponent = this;
    // Reaches down to 124, just short of the range panel's top at 128, and so takes in the title,
    // the switch and both choices.
    rangePanel->extraArea = { 0, 0, panelWidth, 124 };
    addAndMakeVisible (*rangePanel);
}

void FollowSettingsPanel::resized()
{
    const int w = getWidth();

    // At the width of 360 the title runs from 21 to 277 and the switch starts at 279. The two
    // columns below span 21 to 170 and 188 to 339, and the range panel spans both.
    titleLabel.setBounds (21, 12, w - 104, 28);
    enabledButton.setBounds (w - 81, 12, 65, 26);
    followCaption.setBounds (21, 58, 149, 16);
    movementCaption.setBounds (188, 58, 151, 16);
    sourceChoice.setBounds (21, 77, 149, 26);
    movementChoice.setBounds (188, 77, 151, 26);
    rangePanel->setBounds (21, 128, w - 42, 118);
    hintLabel.setBounds (28, 257, w - 56, 25);
}

void FollowSettingsPanel::paint (juce::Graphics& g)
{
    // Captured by value and passed to a static function, so the cached picture cannot depend on
    // other state of the panel.
    const int w = getWidth();
    const int h = getHeight();

    // Costly and static: drawn once per size and device scale.
    renderCache.draw (g, "follow-paper:worn-window-scuffs-v2", w, h,
                      [w, h] (juce::Graphics& pg) { drawPaper (pg, w, h); });
}

void FollowSettingsPanel::drawPaper (juce::Graphics& g, int w, int h)
{
    const juce::Rectangle<float> area (0.0f, 0.0f, static_cast<float> (w), static_cast<float> (h));

    g.setColour (paper);
    g.fillRoundedRectangle (area, cornerSize);

    juce::Path window;
    window.addRoundedRectangle (area, cornerSize);
    // The layer fades the finished texture as one picture, so overlapping marks in it do not add
    // up to a stronger tone.
    g.beginTransparencyLayer (textureOpacity);
    settingsChoiceLookAndFeel().backgroundTexture.drawWindow (g, area, window, 0.0f);
    g.endTransparencyLayer();

    g.setColour (rule);

    if (w - 42 > 0)
    {
        g.fillRect (21, 48, w - 42, 1);
        g.fillRect (21, 116, w - 42, 1);
    }

    if (w - 56 > 0)
        g.fillRect (28, 251, w - 56, 1);

    // Spans y 151 to 242, behind the range panel (128 to 246). Children paint after their parent,
    // so the line shows only where that panel leaves its background unpainted.
    g.fillRect (w / 2, 151, 1, 91);
}

} // namespace ovrex

/*
 * Builds the controls of the popup, binds them to the parameter tree and stacks them from top to
 * bottom. Each combo box gets its items before its attachment, because the attachment selects an
 * item for the parameter's current value as soon as it is made. From then on the attachments carry
 * changes in both directions, and the panel keeps no values of its own. They are declared after
 * the controls and so are destroyed before them.
 */
#include "editor/AutoStutterSettingsPanel.h"

#include "core/ParameterIDs.h"
#include "editor/SettingsChoiceLookAndFeel.h"
#include "editor/SettingsLabelStyle.h"
#include "editor/SettingsPalette.h"
#include "look/PropertyKeys.h"

namespace ovrex
{

namespace
{
    using Weight = SettingsLabelStyle::Weight;
    using ComboBoxAttachment = juce::AudioProcessorValueTreeState::ComboBoxAttachment;

    constexpr int panelWidth = 326;
    constexpr int panelHeight = 206;
    constexpr int gridSyncWidth = 105;
} // namespace

AutoStutterSettingsPanel::AutoStutterSettingsPanel (juce::AudioProcessorValueTreeState& state)
{
    SettingsLabelStyle::apply (*this, titleLabel, "AUTO STUTTER", 14.0f, Weight::bold);
    SettingsLabelStyle::apply (*this, subtitleLabel, "One length step per bar", 11.0f, Weight::regular);
    SettingsLabelStyle::apply (*this, fromCaption, "FROM", 10.0f, Weight::bold);
    SettingsLabelStyle::apply (*this, toCaption, "TO", 10.0f, Weight::bold);
    SettingsLabelStyle::apply (*this, movementCaption, "MOVEMENT", 10.0f, Weight::bold);

    setUpLengthChoice (fromChoice, "First Stutter length in the Auto sequence.");
    setUpLengthChoice (toChoice, "Last Stutter length before Auto restarts or turns back.");
    fromAttachment = std::make_unique<ComboBoxAttachment> (state, "autoStutterFrom", fromChoice);
    toAttachment = std::make_unique<ComboBoxAttachment> (state, "autoStutterTo", toChoice);

    // The attachment maps the parameter to items by position, so the order of these two must
    // follow the order of the parameter's values.
    movementChoice.addItem ("FROM -> TO", 1);
    movementChoice.addItem ("FROM -> TO -> FROM", 2);
    movementChoice.setComponentID ("autoStutterMovement");
    movementChoice.setTooltip ("FROM -> TO: restart at FROM after TO. FROM -> TO -> FROM: return through the "
                               "lengths without repeating the endpoints. Changes apply at the next Auto step.");

    for (auto* box : { &fromChoice, &toChoice, &movementChoice })
        box->setLookAndFeel (&settingsChoiceLookAndFeel());

    addAndMakeVisible (movementChoice);
    movementAttachment = std::make_unique<ComboBoxAttachment> (state, "autoStutterMovement", movementChoice);

    setUpGridSync (state);
    setSize (panelWidth, panelHeight);
}

AutoStutterSettingsPanel::~AutoStutterSettingsPanel()
{
    // The look is shared and not owned by this panel, so the boxes let go of it before they are
    // destroyed.
    for (auto* box : { &fromChoice, &toChoice, &movementChoice })
        box->setLookAndFeel (nullptr);
}

void AutoStutterSettingsPanel::setUpLengthChoice (juce::ComboBox& box, const juce::String& tooltip)
{
    // Item IDs start at 1 because a ComboBox keeps 0 for "nothing selected"; rateChoices[0] gets
    // ID 1. The order must match the parameter's choices.
    for (int i = 0; i < rateChoiceCount; ++i)
        box.addItem (rateChoices[i], i + 1);

    box.setTooltip (tooltip);
    addAndMakeVisible (box);
}

void AutoStutterSettingsPanel::setUpGridSync (juce::AudioProcessorValueTreeState& state)
{
    gridSyncButton.setButtonText ("GRID SYNC");
    gridSyncButton.setClickingTogglesState (true);
    gridSyncButton.getProperties().set (PropertyKeys::timingModeButton, true);
    gridSyncButton.setTooltip ("On: follow DAW bar position. Off: start at FROM when input arrives; advance on "
                               "audible bars, restart after a silent bar, and continue through loops.");

    SettingsLabelStyle::apply (*this, gridSyncStatus, {}, 10.0f, Weight::regular);

    // Set before the attachment exists. The attachment changes the switch with a notification, so
    // this also runs when the host changes the parameter, or when it is already on as the panel
    // opens.
    gridSyncButton.onClick = [this] { showGridSyncStatus(); };
    addAndMakeVisible (gridSyncButton);
    gridSyncAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (
        state, "autoStutterGridSync", gridSyncButton);

    // The switch starts off, so a parameter that is off sends no click.
    showGridSyncStatus();
}

void AutoStutterSettingsPanel::showGridSyncStatus()
{
    gridSyncStatus.setText (gridSyncButton.getToggleState() ? "Follow DAW bar position"
                                                            : "Start at FROM; pause in silence",
                            juce::dontSendNotification);
}

void AutoStutterSettingsPanel::resized()
{
    // At 326 by 206 the content area is 300 by 188, starting at (13, 9). Each removeFromTop takes
    // the next strip: the title starts at y 9, the FROM and TO captions at 58, their boxes' strip
    // at 73, the movement strip at 125 and the bottom strip at 162.
    juce::Rectangle<int> area (13, 9, std::max (0, getWidth() - 26), std::max (0, getHeight() - 18));
    const int x = area.getX();
    const int width = area.getWidth();

    titleLabel.setBounds (area.removeFromTop (23));
    subtitleLabel.setBounds (area.removeFromTop (19));
    area.removeFromTop (7);

    auto captions = area.removeFromTop (15);
    const int half = width / 2;
    fromCaption.setBounds (captions.removeFromLeft (half));
    toCaption.setBounds (captions);

    const auto boxes = area.removeFromTop (29);
    const int boxHeight = std::max (0, boxes.getHeight() - 2);
    // With a width of 300 each half is 150. The boxes are 146 wide at x 13 and x 167, which leaves
    // 8 px between them. Taking the maximum with 4 before subtracting 4 keeps a very narrow box at
    // width 0 instead of a negative one.
    fromChoice.setBounds (x, boxes.getY() + 1, std::max (half, 4) - 4, boxHeight);
    toChoice.setBounds (x + half + 4, boxes.getY() + 1, std::max (width - half, 4) - 4, boxHeight);

    area.removeFromTop (8);
    movementCaption.setBounds (area.removeFromTop (15));
    const auto movementRow = area.removeFromTop (29);
    movementChoice.setBounds (x, movementRow.getY() + 1, width, std::max (0, movementRow.getHeight() - 2));

    area.removeFromTop (8);
    auto bottom = area.removeFromTop (29);
    // The button takes up to 105 px and the gap up to 9; the status text gets the rest, 186 px at
    // the normal width.
    gridSyncButton.setBounds (bottom.removeFromLeft (std::min (width, gridSyncWidth)));
    bottom.removeFromLeft (std::min (9, bottom.getWidth()));
    gridSyncStatus.setBounds (bottom);
}

void AutoStutterSettingsPanel::paint (juce::Graphics& g)
{
    g.setColour (SettingsPalette::paper);
    // Inset by half a pixel on each side, so the rounded edge stays within the component.
    g.fillRoundedRectangle (0.5f, 0.5f, static_cast<float> (std::max (getWidth() - 1, 0)),
                            static_cast<float> (std::max (getHeight() - 1, 0)), SettingsPalette::cornerSize);
}

} // namespace ovrex

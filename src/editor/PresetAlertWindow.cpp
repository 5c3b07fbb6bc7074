/*
 * Builds and draws the card used by the preset save and delete dialogs on top of the framework's
 * alert window. createPresetAlert constructs it under the dialog look and feel, stylePresetAlert
 * then fixes that look on the window itself, and controls are added after that. The framework lays
 * the window out again as controls arrive, so compactPresetAlert has to come last to set the final
 * size and positions. A single static look and feel serves the windows and also holds the render
 * cache for the card background.
 */
#include "editor/PresetAlertWindow.h"

#include "controls/WhileAlive.h"
#include "look/FittedText.h"
#include "look/Palette.h"
#include "look/PropertyKeys.h"
#include "look/Theme.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace ovrex
{

namespace
{
    namespace Keys = PropertyKeys;

    constexpr float cardCorner = 12.0f;
    constexpr float messageFontHeight = 16.875f;
    constexpr const char* backgroundCacheKey = "preset-dialog:worn-window-scuffs-v2";

    constexpr int buttonWidth = 98;
    constexpr int buttonHeight = 40;
    // One button plus a 20 pixel gap (98 + 20). Changing buttonWidth means changing this too, and
    // the 20 in layoutPresetDialogControls if the gap changes.
    constexpr int buttonPitch = 118;
    // The two FromBottom distances run from the window's bottom edge to the top of the control.
    // Buttons 40 high at h - 56 leave 16 pixels below them; the field covers h - 106 to h - 78,
    // leaving 22 pixels above the buttons.
    constexpr int buttonsFromBottom = 56;
    constexpr int fieldInset = 38;
    constexpr int fieldFromBottom = 106;
    constexpr int fieldHeight = 28;
    constexpr float compaction = 0.85f;

    using ColourTable = std::vector<std::pair<int, juce::Colour>>;

    const ColourTable& nameFieldColours()
    {
        static const ColourTable colours {
            { juce::TextEditor::backgroundColourId, Palette::paper },
            { juce::TextEditor::textColourId, juce::Colours::black },
            { juce::TextEditor::highlightColourId, juce::Colour (0x47ed7540) },
            { juce::TextEditor::highlightedTextColourId, juce::Colours::black },
            { juce::TextEditor::outlineColourId, Palette::menuOutline },
            { juce::TextEditor::focusedOutlineColourId, Palette::accent },
        };
        return colours;
    }

    // The window's own colours; it carries the name field's too.
    const ColourTable& windowColours()
    {
        static const ColourTable colours = []
        {
            ColourTable table { { juce::AlertWindow::backgroundColourId, Palette::paperShade },
                                { juce::AlertWindow::textColourId, juce::Colours::black },
                                { juce::AlertWindow::outlineColourId, Palette::lightOutline } };
            table.insert (table.end(), nameFieldColours().begin(), nameFieldColours().end());
            table.push_back ({ juce::Label::textColourId, juce::Colours::black });
            return table;
        }();
        return colours;
    }

    template <typename Target>
    void setColours (Target& target, const ColourTable& colours)
    {
        for (const auto& [colourId, colour] : colours)
            target.setColour (colourId, colour);
    }

    // The window's buttons in the order they were added: the framework's
    // layout brings each to the front in that order, so they end the child list.
    std::vector<juce::TextButton*> buttonsOf (const juce::AlertWindow& window)
    {
        std::vector<juce::TextButton*> buttons;

        for (auto* child : window.getChildren())
            if (auto* button = dynamic_cast<juce::TextButton*> (child))
                buttons.push_back (button);

        return buttons;
    }

    // Lends the look and feel to the desktop for as long as it lives.
    class ScopedDefaultLookAndFeel
    {
    public:
        // The previous default is read in the initialiser list, before the body replaces it, so
        // the destructor can put back whatever was there.
        explicit ScopedDefaultLookAndFeel (juce::LookAndFeel& lookAndFeel)
            : previous (juce::Desktop::getInstance().getDefaultLookAndFeel())
        {
            juce::Desktop::getInstance().setDefaultLookAndFeel (&lookAndFeel);
        }

        ~ScopedDefaultLookAndFeel() { juce::Desktop::getInstance().setDefaultLookAndFeel (&previous); }

    private:
        juce::LookAndFeel& previous;

        JUCE_DECLARE_NON_COPYABLE (ScopedDefaultLookAndFeel)
    };
} // namespace

//==============================================================================
PresetAlertWindow::DialogTextComponent::DialogTextComponent()
{
    // Neither the text nor any child of it takes clicks, so a press on the words reaches the
    // window behind them.
    setInterceptsMouseClicks (false, false);
}

void PresetAlertWindow::DialogTextComponent::paint (juce::Graphics& g)
{
    g.setOpacity (1.0f);
    g.setColour (colour);
    FittedText::lines (text, Theme::pixelAlignedFontFor (this, font), getLocalBounds(), justification, maximumLines)
        .draw (g);
}

//==============================================================================
PresetAlertWindow::PresetKeyboardInput::~PresetKeyboardInput()
{
    detach();
}

// Detaching first keeps the listener on one field at most, and attaching the same field twice
// still registers it once. A null field just detaches.
void PresetAlertWindow::PresetKeyboardInput::attachTo (juce::Component* field)
{
    detach();
    attached = field;

    if (field != nullptr)
        field->addKeyListener (this);
}

void PresetAlertWindow::PresetKeyboardInput::detach()
{
    // The safe pointer turns null when the field is deleted, so a late or repeated detach does
    // nothing.
    if (auto* field = attached.getComponent())
        field->removeKeyListener (this);

    attached = nullptr;
}

//==============================================================================
PresetAlertWindow::PresetAlertWindow (const juce::String& titleText, const juce::String& messageText)
    : juce::AlertWindow (titleText, messageText, juce::MessageBoxIconType::NoIcon, nullptr)
{
    title.text = titleText;
    title.font = presetDialogLookAndFeel().getAlertWindowTitleFont();
    title.colour = Palette::ink;
    title.justification = juce::Justification::centredLeft;
    title.maximumLines = 1;

    message.text = messageText;
    message.font = Theme::exactFont (messageFontHeight, juce::Font::plain, 0.0f);
    message.colour = Palette::mutedInk;
    message.justification = juce::Justification::topLeft;
    message.maximumLines = 2;

    // The card has rounded corners and leaves the pixels outside them unpainted, which an opaque
    // window must not do.
    setOpaque (false);
    setDropShadowEnabled (false);
    addAndMakeVisible (title);
    addAndMakeVisible (message);
    // Virtual calls made by the base constructor do not reach this class's resized(), so the texts
    // get their first bounds here.
    placeTexts();
}

PresetAlertWindow::~PresetAlertWindow()
{
    // The name field belongs to the base class and still exists at this point, so the listener can
    // be removed from it before the members and then the base are destroyed.
    keyboardInput.detach();
    setLookAndFeel (nullptr);
}

void PresetAlertWindow::placeTexts()
{
    // The texts keep 22 pixels free on each side; the clamp avoids a negative width in a window
    // narrower than 44.
    const int textWidth = std::max (0, getWidth() - 44);
    title.setBounds (22, 17, textWidth, 26);
    message.setBounds (22, 48, textWidth, 38);
    // During construction there are no buttons and no field yet, so this call moves nothing then.
    layoutPresetDialogControls (*this);
}

void PresetAlertWindow::resized()
{
    placeTexts();
}

void PresetAlertWindow::paint (juce::Graphics& g)
{
    paintBackground (g);

    // This paint replaces the framework's, which would have drawn the field's label, so the label
    // is drawn here in the strip just above the field. At the minimum height of 210 the field
    // starts at 104 and the label at 89, just below the message, which ends at 86.
    if (auto* field = nameField (*this))
    {
        g.setOpacity (1.0f);
        g.setColour (juce::Colours::black);
        // The framework's default squeeze, as the plain call had it.
        FittedText::lines (nameFieldLabel, Theme::pixelAlignedFontFor (this, presetDialogLookAndFeel().getAlertWindowFont()),
                           { field->getX(), field->getY() - 15, field->getWidth(), 14 },
                           juce::Justification::centredLeft, 1, 0.0f)
            .draw (g);
    }
}

void PresetAlertWindow::paintBackground (juce::Graphics& g) const
{
    auto& dialogLook = presetDialogLookAndFeel();
    const int w = getWidth();
    const int h = getHeight();

    // The key and the size go to the cache with a callback that draws the card. The callback
    // refers to the look and feel, which is static, and takes the size by value.
    dialogLook.renderCache.draw (g, backgroundCacheKey, w, h, [&dialogLook, w, h] (juce::Graphics& cg)
    {
        // The half pixel offset puts the one pixel outline on whole pixels: at a width of 360 the
        // card runs from 0.5 to 359.5 and its stroke covers 0 to 360.
        const juce::Rectangle<float> card (0.5f, 0.5f, static_cast<float> (std::max (w - 1, 0)),
                                           static_cast<float> (std::max (h - 1, 0)));
        juce::Path outline;
        outline.addRoundedRectangle (card, cardCorner);

        cg.setColour (Palette::calloutBody);
        cg.fillPath (outline);
        dialogLook.backgroundTexture.drawWindow (cg, card, outline, 0.0f);
        // Stroked last, so that fill and texture do not cover the inner half of the line.
        cg.setColour (Palette::menuOutline);
        cg.strokePath (outline, juce::PathStrokeType (1.0f));
    });
}

//==============================================================================
OvrexLookAndFeel& PresetAlertWindow::presetDialogLookAndFeel()
{
    static OvrexLookAndFeel lookAndFeel;
    return lookAndFeel;
}

std::unique_ptr<PresetAlertWindow> PresetAlertWindow::createPresetAlert (const juce::String& title,
                                                                         const juce::String& message)
{
    // Lives until the new window has been constructed, then restores the desktop's default. From
    // there on the window depends on stylePresetAlert for the dialog look.
    const ScopedDefaultLookAndFeel dialogDefaults (presetDialogLookAndFeel());
    return std::make_unique<PresetAlertWindow> (title, message);
}

void PresetAlertWindow::stylePresetAlert (juce::AlertWindow& window, const juce::String& message)
{
    // Comes before the shadow is turned off, because an alert window decides on its shadow again
    // when its look and feel changes.
    window.setLookAndFeel (&presetDialogLookAndFeel());
    window.setOpaque (false);
    window.setDropShadowEnabled (false);
    window.getProperties().set (Keys::ovrexPresetDialog, true);

    setColours (window, windowColours());

    window.getProperties().set (Keys::ovrexDialogMessage, message);
}

void PresetAlertWindow::addNameField (juce::AlertWindow& window, const juce::String& defaultName)
{
    window.addTextEditor (nameFieldName, defaultName, nameFieldLabel);
    auto* field = nameField (window);
    field->setInputRestrictions (maximumNameLength);
    setColours (*field, nameFieldColours());
    // Text already in an editor keeps the colour it was inserted with, and defaultName went in
    // before the colours were set.
    field->applyColourToAllText (juce::Colours::black);
}

void PresetAlertWindow::compactPresetAlert (juce::AlertWindow& window)
{
    // The taller minimum makes room for the label and the field between message and buttons. For
    // example, a 400 x 220 window with a field scales to 340 x 187 and is raised to 360 x 210.
    const int minimum = nameField (window) != nullptr ? minimumHeightWithName : minimumHeight;
    const int width = std::max (minimumWidth, juce::roundToInt (compaction * static_cast<float> (window.getWidth())));
    const int height = std::max (minimum, juce::roundToInt (compaction * static_cast<float> (window.getHeight())));

    window.setBounds (window.getX(), window.getY(), width, height);
    // Needed even though resized() does the same: when the size does not change, resized() is not
    // called, and the controls would stay where the framework put them.
    layoutPresetDialogControls (window);
}

void PresetAlertWindow::layoutPresetDialogControls (juce::AlertWindow& window)
{
    const int w = window.getWidth();
    const int h = window.getHeight();
    const auto buttons = buttonsOf (window);
    // Centres the row. Each button counts one pitch, and the 20 takes back the gap after the last
    // one: with two buttons in 360 pixels, x is (360 - 236 + 20) / 2 = 72, the buttons cover 72 to
    // 170 and 190 to 288, and 72 pixels remain on the right.
    int x = (w - buttonPitch * static_cast<int> (buttons.size()) + 20) / 2;

    for (auto* button : buttons)
    {
        button->setBounds (x, h - buttonsFromBottom, buttonWidth, buttonHeight);
        button->getProperties().set (Keys::presetDialogAction, true);
        button->setColour (juce::TextButton::textColourOffId, juce::Colours::black);
        button->setColour (juce::TextButton::textColourOnId, juce::Colours::black);
        x += buttonPitch;
    }

    if (auto* field = nameField (window))
        field->setBounds (fieldInset, h - fieldFromBottom, w - 2 * fieldInset, fieldHeight);
}

void PresetAlertWindow::configurePresetNameValidation (juce::AlertWindow& window)
{
    auto* field = nameField (window);
    auto* save = findButton (window, "Save");

    // Both controls must have been added before this call; otherwise no validation is installed.
    if (field == nullptr || save == nullptr)
        return;

    if (auto* dialog = dynamic_cast<PresetAlertWindow*> (&window))
        dialog->keyboardInput.attachTo (field);

    // The field runs this itself (its text change arrives as a message to
    // it), so only the button is held weakly.
    field->onTextChange = whileAlive (*save, [field] (juce::TextButton& saveButton)
                                      { saveButton.setEnabled (field->getText().trim().isNotEmpty()); });
    // Run once by hand so that the button matches the starting text: an empty default name opens
    // the dialog with Save disabled.
    field->onTextChange();
}

juce::TextEditor* PresetAlertWindow::nameField (const juce::AlertWindow& window)
{
    return window.getTextEditor (nameFieldName);
}

juce::TextButton* PresetAlertWindow::findButton (const juce::AlertWindow& window, const juce::String& name)
{
    // Compares component names, which for these buttons are the texts given to addButton. The
    // first match wins.
    const auto buttons = buttonsOf (window);
    const auto found = std::find_if (buttons.begin(), buttons.end(),
                                     [&name] (const juce::TextButton* b) { return b->getName() == name; });
    return found != buttons.end() ? *found : nullptr;
}

} // namespace ovrex

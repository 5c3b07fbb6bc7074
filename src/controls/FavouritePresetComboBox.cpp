/*
 * Opens, sizes and closes the preset browser. showPopup works out the size, wraps the owner's
 * handlers, builds the content and puts it in a call-out owned by this box, then attaches a
 * callback for the end of its modal state. That callback leads through browserClosed to
 * closeBrowser, which the destructor calls as well. ownedCallOut holds the browser's lifetime,
 * while activeCallOutBox tells whether one is open and which.
 */
#include "controls/FavouritePresetComboBox.h"

#include "controls/PresetBrowserLookAndFeel.h"
#include "controls/PresetPopupContent.h"
#include "controls/WhileAlive.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstring>

namespace ovrex
{
namespace
{

constexpr int narrowestBrowser = 300;
constexpr int widestBrowser = 380;
constexpr float heightShareOfEditor = 0.64f;
// 129 is the first height at which taking off the clearance leaves more than the small-display
// height (129 - 32 = 97), so the cap does not drop below 96.
constexpr int smallDisplayLimit = 129;
constexpr int smallDisplayHeight = 96;
constexpr int displayClearance = 32;

} // namespace

bool FavouritePresetComboBox::MenuEntry::operator== (const MenuEntry& other) const noexcept
{
    // Texts compared byte for byte: the open browser compares every row of
    // both lists ten times a second, and a text that only differs in its
    // encoding costs no more than one needless rebuild.
    const auto sameText = [] (const juce::String& a, const juce::String& b)
    {
        return std::strcmp (a.toRawUTF8(), b.toRawUTF8()) == 0;
    };

    // The flags come first, so that rows differing in one of them skip the text comparison. A
    // field added to MenuEntry belongs here too, or a change in it alone would go unnoticed.
    return favourite == other.favourite && isUser == other.isUser && selected == other.selected
        && favouritable == other.favouritable && sameText (key, other.key) && sameText (name, other.name);
}

FavouritePresetComboBox::FavouritePresetComboBox (const juce::String& boxName)
    : juce::ComboBox (boxName)
{
}

FavouritePresetComboBox::~FavouritePresetComboBox()
{
    closeBrowser();
}

void FavouritePresetComboBox::closeBrowser()
{
    // Deleting the box ends its modal state, and the attached callback may still arrive later; it
    // then finds a null box. hidePopup also clears the combo box's own menu-open flag, without
    // which the next click would not open the browser.
    ownedCallOut.reset();
    activeCallOutBox = nullptr;
    hidePopup();
}

int FavouritePresetComboBox::browserWidthFor (int boxWidth) noexcept
{
    // A box 250 wide gets a browser of 300, one of 340 gets 340 and one of 500 gets 380.
    return boxWidth < narrowestBrowser ? narrowestBrowser : juce::jmin (boxWidth, widestBrowser);
}

int FavouritePresetComboBox::browserHeightFor (std::optional<int> editorHeight,
                                               std::optional<DisplayUnderBox> display) noexcept
{
    const auto available = static_cast<float> (editorHeight.value_or (heightWithoutEditor));
    // Without an editor: 630 * 0.64 = 403.2, so 403.
    auto height = juce::jlimit (minBrowserHeight, maxBrowserHeight, juce::roundToInt (available * heightShareOfEditor));

    if (display.has_value())
    {
        // Converts the display's height to the box's own units. The floor of 0.5 keeps a zero or
        // tiny scale from blowing up the result.
        const auto usable = static_cast<int> (static_cast<float> (display->userAreaHeight)
                                              / juce::jmax (display->scaleFactor, 0.5f));
        // Applied after the limits above, so a small display can push the height below
        // minBrowserHeight: 800 px at scale 2 leave 400 usable, which caps the height at 368.
        height = juce::jmin (height, usable < smallDisplayLimit ? smallDisplayHeight : usable - displayClearance);
    }

    return height;
}

void FavouritePresetComboBox::showPopup()
{
    if (! isEnabled() || activeCallOutBox != nullptr)
        return;

    // The two single-list providers are required even when menuListsProvider is set and will be
    // used in their place.
    if (menuEntriesProvider == nullptr || userEntriesProvider == nullptr || onSelectEntry == nullptr)
    {
        juce::ComboBox::showPopup();
        return;
    }

    auto* editor = findParentComponentOfClass<juce::AudioProcessorEditor>();
    std::optional<DisplayUnderBox> display;

    if (const auto* d = juce::Desktop::getInstance().getDisplays().getDisplayForRect (getScreenBounds()))
        display = DisplayUnderBox { d->userArea.getHeight(), juce::Component::getApproximateScaleFactorForComponent (this) };

    const auto width = browserWidthFor (getWidth());
    const auto height = browserHeightFor (editor != nullptr ? std::optional<int> (editor->getHeight()) : std::nullopt,
                                          display);

    // A row's handler runs from a posted call, which may come after the owner
    // that installed it (and this box with it) has gone: then it does nothing.
    const auto whileBoxExists = [this] (const KeyHandler& handler)
    {
        // An unset hook stays null instead of becoming a wrapper that calls an empty function.
        if (handler == nullptr)
            return KeyHandler();

        return KeyHandler (whileAlive (*this, [handler] (FavouritePresetComboBox&, const juce::String& key)
                                       { handler (key); }));
    };

    const bool oneProvider = menuListsProvider != nullptr;
    // Unlike the handlers, the providers go in without an alive check, so the browser must be
    // closed before anything they capture is destroyed.
    auto lists = oneProvider ? menuListsProvider : PresetPopupContent::listsOf (menuEntriesProvider, userEntriesProvider);
    auto content = std::make_unique<PresetPopupContent> (std::move (lists), width,
                                                         whileBoxExists (onSelectEntry), whileBoxExists (onToggleFavourite),
                                                         whileBoxExists (onDeleteUserPreset), height,
                                                         oneProvider ? menuListsRevision : RevisionProvider());
    content->setLookAndFeel (&presetBrowserLookAndFeel());
    content->setSize (width, juce::jmin (height, PresetPopupContent::maxIdealHeight));

    auto& parent = editor != nullptr ? static_cast<juce::Component&> (*editor) : *getTopLevelComponent();
    const auto area = parent.getLocalArea (this, getLocalBounds());

    ownedCallOut = std::make_unique<OwnedCallOut> (std::move (content), area, parent);

    auto& box = ownedCallOut->callOutBox;
    box.setLookAndFeel (&presetBrowserLookAndFeel());
    box.setArrowSize (0.0f);
    // A click outside only closes the browser; it does not also press the control beneath it.
    box.setDismissalMouseClicksAreAlwaysConsumed (true);
    // Comes after the look and the arrow size, because both enter into the box's placement.
    box.updatePosition (area, parent.getLocalBounds());

    activeCallOutBox = &box;

    // attachCallback finds the box only among components that are already modal, so this has to
    // follow the opening. The safe pointer turns null if the box is deleted before the callback
    // runs.
    juce::ModalComponentManager::getInstance()->attachCallback (
        &box, juce::ModalCallbackFunction::create (
                  whileAlive (*this, [closed = juce::Component::SafePointer<juce::CallOutBox> (&box)] (
                                         FavouritePresetComboBox& comboBox, int)
                              { comboBox.browserClosed (closed); })));
}

void FavouritePresetComboBox::browserClosed (const juce::CallOutBox* closed)
{
    // A newer browser may have opened since this one was attached.
    if (activeCallOutBox.getComponent() == closed)
        closeBrowser();
}

} // namespace ovrex

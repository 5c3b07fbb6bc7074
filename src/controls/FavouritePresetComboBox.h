#pragma once

#include "controls/OwnedCallOut.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace ovrex
{

// The preset selector: a combo box that opens a preset browser of its own (a
// floating call-out with the main list, the "My presets" list, favourite
// stars and bins) instead of the stock popup menu. It knows presets only by
// key and name; the owner fills and answers it through the five hooks.
class FavouritePresetComboBox : public juce::ComboBox
{
public:
    // One row of the browser.
    struct MenuEntry
    {
        juce::String key;          // handed back to the handlers unchanged
        juce::String name;         // the text on the row
        bool favourite = false;    // star drawn filled
        bool isUser = false;       // a user preset: the row has a bin
        bool selected = false;     // the current preset: darker outline
        bool favouritable = false; // the star can be toggled

        bool operator== (const MenuEntry& other) const noexcept;
        bool operator!= (const MenuEntry& other) const noexcept { return ! (*this == other); }
    };

    // Both lists, as one refresh of the browser reads them.
    struct MenuLists
    {
        std::vector<MenuEntry> main;
        std::vector<MenuEntry> user;
    };

    using EntriesProvider = std::function<std::vector<MenuEntry>()>;
    using ListsProvider = std::function<MenuLists()>;
    using RevisionProvider = std::function<juce::uint64()>;
    using KeyHandler = std::function<void (const juce::String& key)>;

    explicit FavouritePresetComboBox (const juce::String& boxName = {});
    ~FavouritePresetComboBox() override;

    // Set by the owner after construction. The browser opens only when both
    // providers and onSelectEntry are set (else the stock item menu shows);
    // the providers are called when it opens and every 100 ms while open.
    EntriesProvider menuEntriesProvider; // main list, in display order
    EntriesProvider userEntriesProvider; // user presets, in display order
    KeyHandler onSelectEntry;            // called after the browser was told to close
    KeyHandler onToggleFavourite;        // called while the browser stays open
    KeyHandler onDeleteUserPreset;       // called while the browser stays open

    // Optional, for an owner that builds both lists from one reading of
    // their source: when set, the open browser calls it instead of the two
    // providers, once per refresh.
    ListsProvider menuListsProvider;

    // Optional, with menuListsProvider: a number that changes whenever the
    // lists may have changed (the same number means the same lists). When
    // set, the open browser asks for it before each reading of the lists and
    // reads them only when it changed (or when it opens), so that a refresh
    // costs next to nothing while nothing changed.
    RevisionProvider menuListsRevision;

    void showPopup() override;

    // Closes an open browser at once (box and content deleted) and hides the
    // stock menu. The owner calls it from its own teardown, before the
    // things the browser's hooks reach are gone.
    void closeBrowser();

    // The browser's size, from the box's width, the height of the editor
    // around it (none: not inside an editor) and the display under the box
    // (its user area's height and the box's scale factor; none: no display).
    struct DisplayUnderBox
    {
        int userAreaHeight = 0;
        float scaleFactor = 1.0f;
    };

    static int browserWidthFor (int boxWidth) noexcept;
    static int browserHeightFor (std::optional<int> editorHeight, std::optional<DisplayUnderBox> display) noexcept;

    static constexpr int maxBrowserHeight = 420;
    static constexpr int minBrowserHeight = 180;
    static constexpr int heightWithoutEditor = 630;

private:
    // The modal state of a browser box ended; closed is that box, or null
    // once it has been deleted.
    void browserClosed (const juce::CallOutBox* closed);

    juce::Component::SafePointer<juce::CallOutBox> activeCallOutBox;
    std::unique_ptr<OwnedCallOut> ownedCallOut;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FavouritePresetComboBox)
};

} // namespace ovrex

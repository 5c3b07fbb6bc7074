#pragma once

#include "look/OvrexLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace ovrex
{

// The window of the user preset dialogs (save and delete): an alert window
// drawn as a textured paper card with its own title and message texts,
// action buttons centred along the bottom and the optional name field above
// them. The framework's own alert layout sizes the window for its contents
// first; compactPresetAlert then shrinks it to the dialog's proportions.
// Message thread only.
class PresetAlertWindow : public juce::AlertWindow
{
public:
    PresetAlertWindow (const juce::String& title, const juce::String& message);
    ~PresetAlertWindow() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    static constexpr const char* nameFieldName = "presetName";
    static constexpr const char* nameFieldLabel = "Preset name";
    static constexpr int maximumNameLength = 64;
    static constexpr int minimumWidth = 360;
    static constexpr int minimumHeightWithName = 210;
    static constexpr int minimumHeight = 180;

    // The look and feel of every preset dialog: one instance for the whole
    // program, built on first use.
    static OvrexLookAndFeel& presetDialogLookAndFeel();

    // A new dialog window, built while the dialog look and feel is the
    // desktop's default so that the framework sizes it with the dialog fonts.
    static std::unique_ptr<PresetAlertWindow> createPresetAlert (const juce::String& title,
                                                                 const juce::String& message);

    // The dialog look and feel, colours and drawing properties on an alert window.
    static void stylePresetAlert (juce::AlertWindow& window, const juce::String& message);

    // The save dialog's name field: at most 64 characters of any kind, in
    // the dialog's colours, holding defaultName.
    static void addNameField (juce::AlertWindow& window, const juce::String& defaultName);

    // Shrinks the window to 85 % of the framework's size, no smaller than the
    // dialog's minimum, keeping its top-left corner.
    static void compactPresetAlert (juce::AlertWindow& window);

    // Buttons 98 x 40 in a centred row near the bottom, and the name field above them.
    static void layoutPresetDialogControls (juce::AlertWindow& window);

    // Save is enabled exactly while the name field holds more than white space.
    static void configurePresetNameValidation (juce::AlertWindow& window);

    // The name field and an action button by name, or null.
    static juce::TextEditor* nameField (const juce::AlertWindow& window);
    static juce::TextButton* findButton (const juce::AlertWindow& window, const juce::String& name);

    // The title and message texts as they are shown.
    const juce::Component& titleText() const noexcept { return title; }
    const juce::Component& messageText() const noexcept { return message; }

private:
    // A piece of static text that lets clicks through.
    class DialogTextComponent : public juce::Component
    {
    public:
        DialogTextComponent();
        ~DialogTextComponent() override = default;

        void paint (juce::Graphics& g) override;

        juce::String text;
        juce::Font font;
        juce::Colour colour;
        juce::Justification justification { juce::Justification::centredLeft };
        int maximumLines = 1;
    };

    // Listens to the name field's keys without consuming any, so Return and
    // Escape still reach the field and the window's button shortcuts.
    class PresetKeyboardInput : public juce::KeyListener
    {
    public:
        ~PresetKeyboardInput() override;

        bool keyPressed (const juce::KeyPress&, juce::Component*) override { return false; }

        void attachTo (juce::Component* field);
        void detach();

    private:
        juce::Component::SafePointer<juce::Component> attached;
    };

    void placeTexts();
    void paintBackground (juce::Graphics& g) const;

    DialogTextComponent title;
    DialogTextComponent message;
    PresetKeyboardInput keyboardInput;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetAlertWindow)
};

} // namespace ovrex

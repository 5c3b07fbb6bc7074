#pragma once

#include "controls/ParameterKnob.h"
#include "editor/AdvancedSettingsPanel.h"
#include "editor/EditorKnobTable.h"
#include "look/OvrexLookAndFeel.h"
#include "presets/PresetTestHelpers.h"
#include "support/Found.h"
#include "support/GuiEvents.h"

#include <memory>

namespace ovrex::test
{

// The settings popups on a real processor's parameters, with a host as
// large as the editor's design (930 x 601) that draws with the program's
// look and feel and can be put on the desktop.
class SettingsPopupTest : public ProcessorTest
{
protected:
    struct Host : juce::Component
    {
        Host()
        {
            setLookAndFeel (&look);
            setBounds (0, 0, 930, 601);
        }

        ~Host() override
        {
            setLookAndFeel (nullptr);
        }

        OvrexLookAndFeel look;
    };

    ~SettingsPopupTest() override
    {
        if (host != nullptr && host->isOnDesktop())
            host->removeFromDesktop();
    }

    // The cards the editor's gears open, in the order of its knob table.
    static std::vector<const SettingsCard*> gearCards()
    {
        std::vector<const SettingsCard*> cards;

        for (const auto& knob : editorKnobs())
            if (knob.gear == KnobGear::settingsCard)
                cards.push_back (&knob.card);

        return cards;
    }

    static const SettingsCard& cardOf (const juce::String& caption)
    {
        for (const auto* card : gearCards())
            if (card->caption == caption)
                return *card;

        return found<const SettingsCard> (nullptr, "the gear card " + caption.toStdString());
    }

    std::unique_ptr<AdvancedSettingsPanel> makeCard (const SettingsCard& card)
    {
        return std::make_unique<AdvancedSettingsPanel> (parameters(), card);
    }

    std::unique_ptr<AdvancedSettingsPanel> makeCard (const juce::String& caption) { return makeCard (cardOf (caption)); }

    // The host, put on the desktop: needed wherever the framework's own
    // event delivery or Component::contains takes part, or a component
    // takes the keyboard focus.
    Host& hostOnDesktop()
    {
        if (! host->isOnDesktop())
            host->addToDesktop (0);

        host->setVisible (true);
        return *host;
    }

    // Opens a row's value pill (inside the host) for typing and waits for
    // the posted step that offers its suggestions. The pill's text editor
    // takes the keyboard focus, which it can only on screen.
    void openPill (ParameterKnob& knob, ValueSuggestionPopup& popup)
    {
        hostOnDesktop();
        knob.valueLabel.showEditor();
        ASSERT_TRUE (pumpUntil ([&] { return popup.isVisible(); })) << "the pill offered no suggestions";
    }

    static juce::StringArray buttonTexts (const ValueSuggestionPopup& popup)
    {
        juce::StringArray texts;
        for (int i = 0; i < popup.valueCount; ++i)
            texts.add (popup.buttons[static_cast<std::size_t> (i)].getButtonText());
        return texts;
    }

    double valueOf (const juce::String& id) { return static_cast<double> (plain (id)); }

    std::unique_ptr<Host> host = std::make_unique<Host>();
};

} // namespace ovrex::test

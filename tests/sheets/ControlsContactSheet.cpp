/*
 * Renders a set of ParameterKnob instances into one image and saves it as a PNG. The helper knob()
 * builds, fills and places each of them on a plain component and keeps it alive in a vector. One
 * knob is opened for typing so that it brings up the suggestion popup, which needs the sheet on
 * the desktop and messages pumped before the snapshot. The gear states are drawn straight into the
 * finished image afterwards.
 */
#include "controls/KnobTestParameters.h"
#include "controls/ParameterKnob.h"
#include "controls/ValueSuggestionPopup.h"
#include "look/PropertyKeys.h"
#include "look/Theme.h"
#include "support/GuiEvents.h"
#include "sheets/SheetFile.h"
#include "support/LookTestSupport.h"

namespace ovrex
{
namespace
{

// Every knob layout, the value pill, the suggestion popup and the gear in
// its eight states on one sheet, saved next to the sheets tool (in the
// build folder, never committed) for a person to look over.
class ControlsContactSheetTest : public test::GuiTest
{
protected:
    struct Sheet : juce::Component
    {
        void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xfff2ece3)); }
    };

    // The returned reference stays valid while more knobs are added, because the vector moves only
    // the owning pointers; it ends with knobs.clear().
    ParameterKnob& knob (KnobOptions options, KnobLayout layout, juce::Rectangle<int> bounds, double min, double max,
                         double value, double scale = 1.0)
    {
        knobs.push_back (std::make_unique<ParameterKnob> (options, layout));
        auto& k = *knobs.back();
        // Set before setBounds, so the scale is in place when the knob gets its size.
        k.getProperties().set (PropertyKeys::ovrexLayoutScale, scale);
        k.mainSlider.setRange (min, max, 0.1);
        k.mainSlider.setValue (value, juce::dontSendNotification);
        k.localMixSlider.setRange (0.0, 100.0, 0.1);
        k.localMixSlider.setValue (35.0);
        // The value was set without a notification, so the label is brought up to date by hand.
        k.refreshValueLabel();
        sheet.addAndMakeVisible (k);
        k.setBounds (bounds);
        return k;
    }

    Sheet sheet;
    OvrexLookAndFeel lookAndFeel;
    std::vector<std::unique_ptr<ParameterKnob>> knobs;
    ValueSuggestionPopup popup;
};

TEST_F (ControlsContactSheetTest, SavesEveryControlOnOneSheet)
{
    sheet.setLookAndFeel (&lookAndFeel);
    sheet.setSize (980, 560);

    auto stutterOptions = test::knobOptions ("STUTTER", "", 3.0);
    stutterOptions.gearButton = stutterOptions.autoButton = stutterOptions.blackCaption = true;
    knob (stutterOptions, KnobLayout::plainKnob, { 20, 20, 120, 150 }, 0.0, 5.0, 3.0);

    auto gateOptions = test::knobOptions ("GATE", "%", 62.5, true, 0.0);
    gateOptions.effectDial = gateOptions.followButton = gateOptions.gearButton = true;
    knob (gateOptions, KnobLayout::effectKnob, { 160, 20, 180, 170 }, 5.0, 100.0, 62.5);

    auto flangerOptions = gateOptions;
    flangerOptions.caption = "FLANGER";
    // The 180 by 170 of the knob before, times 1.5, gives 270 by 255, matching the scale passed at
    // the end.
    knob (flangerOptions, KnobLayout::effectKnob, { 360, 20, 270, 255 }, 0.0, 100.0, 40.0, 1.5);

    auto mixOptions = test::knobOptions ("MIX", "%", 75.0);
    mixOptions.mixTrack = mixOptions.blackCaption = true;
    knob (mixOptions, KnobLayout::horizontalSlider, { 650, 20, 300, 44 }, 0.0, 100.0, 75.0);
    knob (test::knobOptions ("INPUT", " dB", -3.5), KnobLayout::horizontalSlider, { 650, 80, 300, 44 }, -24.0, 24.0, -3.5);
    knob (test::knobOptions ("FROM", "%", 20.0), KnobLayout::followRange, { 650, 140, 200, 100 }, 0.0, 100.0, 20.0);

    auto attackOptions = test::knobOptions ("ATTACK", " ms", 12.5);
    attackOptions.gearButton = attackOptions.autoButton = true;
    knob (attackOptions, KnobLayout::settingsRow, { 20, 300, 200, 80 }, 0.0, 500.0, 12.5);
    knob (test::knobOptions ("RESONANCE", "%", 50.0, true, 0.0), KnobLayout::compactSettingsRow, { 240, 300, 150, 80 },
          0.0, 100.0, 50.0);

    // The pill being typed into, with its suggestions beside it.
    sheet.addChildComponent (popup);
    auto delayOptions = test::knobOptions ("DELAY", " ms", 250.0, true, 0.0);
    delayOptions.effectDial = true;
    auto& typed = knob (delayOptions, KnobLayout::effectKnob, { 420, 300, 180, 170 }, 0.0, 500.0, 250.0);
    typed.showSuggestions = [this] (juce::Component& anchor, const std::vector<double>& values, const juce::String& unit,
                                    ParameterKnob::SuggestionCallback pick) {
        popup.showFor (anchor, values, unit, std::move (pick));
    };
    sheet.setVisible (true); // an editor takes the keyboard focus only on screen
    sheet.addToDesktop (0);
    typed.valueLabel.showEditor();
    // The popup opens while messages are handled, so the snapshot has to wait for it.
    ASSERT_TRUE (test::pumpUntil ([this] { return popup.isVisible(); }));

    constexpr float scale = 2.0f;
    // At scale 2 the 980 by 560 sheet becomes an image of 1960 by 1120 pixels.
    auto image = sheet.createComponentSnapshot (sheet.getLocalBounds(), true, scale);
    {
        juce::Graphics g (image);
        // Lets the gears be placed in sheet units: the one for state 3 starts at x = 140, which is
        // pixel 280.
        g.addTransform (juce::AffineTransform::scale (scale));

        for (int state = 0; state < 8; ++state)
        {
            // setOrigin adds to the current origin, so without restoring it each gear would drift
            // further to the right.
            const juce::Graphics::ScopedSaveState saved (g);
            g.setOrigin (20 + state * 40, 500);
            // Each bit of state drives one flag: 5 is binary 101, so the first and third are true
            // and the second false.
            AdvancedSettingsButton::drawArtwork (g, 24.0f, 24.0f, scale, (state & 4) != 0, (state & 2) != 0,
                                                 (state & 1) != 0);
        }
    }

    test::saveSheet (image, "controls-contact-sheet.png");

    // The editor is closed, discarding its text, and posted messages are handled while the knob
    // still exists.
    typed.valueLabel.hideEditor (true);
    ASSERT_TRUE (test::pumpPosted());
    knobs.clear();
    sheet.removeFromDesktop();
    // lookAndFeel is declared after sheet and so destroyed before it; the sheet must not point to
    // it by then.
    sheet.setLookAndFeel (nullptr);
}

} // namespace
} // namespace ovrex

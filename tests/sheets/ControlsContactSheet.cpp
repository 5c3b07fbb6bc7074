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

    ParameterKnob& knob (const char* caption, const char* suffix, bool pill, bool mix, juce::Rectangle<int> bounds,
                         double min, double max, double value)
    {
        knobs.push_back (std::make_unique<ParameterKnob> (caption, suffix, value, pill, mix, 0.0));
        auto& k = *knobs.back();
        k.mainSlider.setRange (min, max, 0.1);
        k.mainSlider.setValue (value, juce::dontSendNotification);
        k.localMixSlider.setRange (0.0, 100.0, 0.1);
        k.localMixSlider.setValue (35.0);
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

    auto& stutter = knob ("STUTTER", "", false, false, { 20, 20, 120, 150 }, 0.0, 5.0, 3.0);
    stutter.advancedButton.setVisible (true);
    stutter.autoToggle.setVisible (true);
    stutter.resized();

    auto& gate = knob ("GATE", "%", true, true, { 160, 20, 180, 170 }, 5.0, 100.0, 62.5);
    gate.mainSlider.getProperties().set (PropertyKeys::effectControlKnob, true);
    gate.followSettingsButton.setVisible (true);
    gate.advancedButton.setVisible (true);
    gate.resized();

    auto& gateLarge = knob ("FLANGER", "%", true, true, { 360, 20, 270, 255 }, 0.0, 100.0, 40.0);
    gateLarge.getProperties().set (PropertyKeys::ovrexLayoutScale, 1.5);
    gateLarge.mainSlider.getProperties().set (PropertyKeys::effectControlKnob, true);
    gateLarge.followSettingsButton.setVisible (true);
    gateLarge.advancedButton.setVisible (true);
    gateLarge.resized();

    auto& mix = knob ("MIX", "%", true, false, { 650, 20, 300, 44 }, 0.0, 100.0, 75.0);
    mix.mainSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    mix.mainSlider.getProperties().set (PropertyKeys::premiumHorizontalSlider, true);
    mix.mainSlider.getProperties().set (PropertyKeys::mixSlider, true);
    mix.resized();

    auto& input = knob ("INPUT", " dB", true, false, { 650, 80, 300, 44 }, -24.0, 24.0, -3.5);
    input.mainSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    input.mainSlider.getProperties().set (PropertyKeys::premiumHorizontalSlider, true);
    input.resized();

    auto& from = knob ("FROM", "%", true, false, { 650, 140, 200, 100 }, 0.0, 100.0, 20.0);
    from.getProperties().set (PropertyKeys::followRangeControl, true);
    from.resized();

    auto& attack = knob ("ATTACK", " ms", true, false, { 20, 300, 200, 80 }, 0.0, 500.0, 12.5);
    attack.advancedButton.setVisible (true);
    attack.autoToggle.setVisible (true);
    attack.resized();

    auto& compact = knob ("RESONANCE", "%", true, true, { 240, 300, 150, 80 }, 0.0, 100.0, 50.0);
    compact.compactLayout = true;
    compact.resized();

    // The pill being typed into, with its suggestions beside it.
    sheet.addChildComponent (popup);
    auto& typed = knob ("DELAY", " ms", true, true, { 420, 300, 180, 170 }, 0.0, 500.0, 250.0);
    typed.mainSlider.getProperties().set (PropertyKeys::effectControlKnob, true);
    typed.resized();
    typed.showSuggestions = [this] (juce::Component& anchor, const std::vector<double>& values, const juce::String& unit,
                                    ParameterKnob::SuggestionCallback pick) {
        popup.showFor (anchor, values, unit, std::move (pick));
    };
    sheet.setVisible (true); // an editor takes the keyboard focus only on screen
    sheet.addToDesktop (0);
    typed.valueLabel.showEditor();
    ASSERT_TRUE (test::pumpUntil ([this] { return popup.isVisible(); }));

    constexpr float scale = 2.0f;
    auto image = sheet.createComponentSnapshot (sheet.getLocalBounds(), true, scale);
    {
        juce::Graphics g (image);
        g.addTransform (juce::AffineTransform::scale (scale));

        for (int state = 0; state < 8; ++state)
        {
            const juce::Graphics::ScopedSaveState saved (g);
            g.setOrigin (20 + state * 40, 500);
            AdvancedSettingsButton::drawArtwork (g, 24.0f, 24.0f, scale, (state & 4) != 0, (state & 2) != 0,
                                                 (state & 1) != 0);
        }
    }

    test::saveSheet (image, "controls-contact-sheet.png");

    typed.valueLabel.hideEditor (true);
    ASSERT_TRUE (test::pumpPosted());
    knobs.clear();
    sheet.removeFromDesktop();
    sheet.setLookAndFeel (nullptr);
}

} // namespace
} // namespace ovrex

/*
 * Lays out one tall picture made of titled rows, with related buttons, toggles or sliders side by
 * side in different states. Small factories build a real JUCE component with the properties and
 * state to show, and the cell helpers pair it with a closure that calls the fixture's paint method
 * for its kind. The test builds the cells of a row, hands them to row(), and feeds the returned
 * bottom edge into the next call, so the rows have to be drawn from top to bottom. The finished
 * image goes to test::saveSheet.
 */
#include "look/Theme.h"
#include "sheets/SheetFile.h"
#include "support/LookTestSupport.h"

#include <functional>

namespace ovrex
{
namespace
{
    // Draws every widget of the look and feel in every state on one sheet
    // and saves it next to the sheets tool (in the build folder, never
    // committed), so that a person can look the whole design over.
    class ContactSheetTest : public test::LookAndFeelFixture
    {
    protected:
        // Nothing wraps or checks a row's width, so the widest row sets this value: nine text
        // buttons of 96 px with gaps of 16 start at 180 and end at 1172, and the last label box
        // ends at exactly 1180.
        static constexpr int sheetWidth = 1180;
        // Has to hold all rows together. The last row starts at y = 858 and returns 952, so a
        // further row starting at 958 fits only if its cells are at most 36 px high.
        static constexpr int sheetHeight = 1010;
        // Goes only to test::render; the coordinates in this file are all in unscaled units.
        static constexpr float deviceScale = 2.0f;

        const juce::Colour paperBackground { 0xfff2ece3 };
        const juce::Colour headerBackground { 0xff1d2021 };
        const juce::Colour labelInk { 0xff6f6a64 };

        // One widget on the sheet. The component supplies the size for the layout, and paint draws
        // it with the origin already moved to the cell's top left corner.
        struct Cell
        {
            juce::String label;
            // Not owned. It must not be null and must outlive the row() call that draws the cell.
            juce::Component* component;
            std::function<void (juce::Graphics&)> paint;
        };

        // Places the cells of one row from x = 20 with a gap, each with its
        // label below it; returns the bottom of the row.
        int row (juce::Graphics& g, const juce::String& title, int y, const std::vector<Cell>& cells,
                 bool onHeaderStrip = false, int gap = 16)
        {
            // The tallest cell sets the height for the whole row, so the labels line up under
            // mixed sizes: toggles of 100 and 150 px give 150. An empty row has height 0.
            int height = 0;
            for (const auto& cell : cells)
                height = std::max (height, cell.component->getHeight());

            if (onHeaderStrip)
            {
                // The strip is filled before the title and cells because later drawing covers
                // earlier drawing. It runs from y - 6 to y + height + 24, so it ends 6 px above
                // the returned bottom and leaves a gap before the next row's strip.
                g.setColour (headerBackground);
                g.fillRect (0, y - 6, sheetWidth, height + 30);
            }

            g.setColour (onHeaderStrip ? juce::Colour (0xffb8b3ab) : labelInk);
            g.setFont (Theme::exactFont (12.0f, juce::Font::bold, 0.02f));
            g.drawText (title, 20, y, 150, 16, juce::Justification::centredLeft, false);

            // The title's box covers 20 to 170, so the cells start just to the right of it.
            int x = 180;
            for (const auto& cell : cells)
            {
                // Only this copy of the bounds is moved. The component itself stays at 0, 0, where
                // the factories put it, and the drawing is shifted instead.
                const auto bounds = cell.component->getBounds().withPosition (x, y);
                {
                    // setOrigin adds to the current origin, so the state must be restored before
                    // the label and the next cell are drawn. Otherwise each cell would be shifted
                    // by the positions of all those before it.
                    const juce::Graphics::ScopedSaveState saved (g);
                    g.setOrigin (bounds.getPosition());
                    cell.paint (g);
                }

                g.setColour (onHeaderStrip ? juce::Colour (0xffb8b3ab) : labelInk);
                g.setFont (Theme::exactFont (10.0f, juce::Font::plain, 0.0f));
                // The box reaches half a gap past the cell on both sides, so neighbouring boxes
                // meet without overlapping: a 30 px button with a gap of 16 gets 46 px for its
                // label. Longer text ends in an ellipsis.
                g.drawText (cell.label, x - gap / 2, y + height + 4, bounds.getWidth() + gap, 12,
                            juce::Justification::centred, true);
                x += bounds.getWidth() + gap;
            }

            return y + height + 30;
        }

        // Each switch becomes a property set to true on the button. The keys are plain strings, so
        // a misspelt one gives no error and the cell just lacks that variant.
        juce::TextButton& button (int w, int h, const juce::String& text,
                                  std::initializer_list<const char*> switches = {}, bool toggled = false,
                                  bool enabled = true)
        {
            auto& b = add (new juce::TextButton (text), { 0, 0, w, h });
            for (const auto* key : switches)
                b.getProperties().set (key, true);

            // The colours the editor gives these buttons.
            if (b.getProperties()["headerControl"])
                b.setColour (juce::TextButton::textColourOffId, juce::Colour (0xfff7f4ef));
            // A property that was never set reads as a void var, which converts to false, so plain
            // buttons keep their default colours. The colour checks must follow the loop because
            // they read what it has written.
            if (b.getProperties()["timingModeButton"])
                b.setColour (juce::TextButton::textColourOnId, juce::Colour (0xff171817));

            b.setToggleState (toggled, juce::dontSendNotification);
            b.setEnabled (enabled);
            return b;
        }

        // Works like button() but sets no colours, so the variants rest on the properties, the on
        // and enabled states, the text and the size.
        juce::ToggleButton& toggle (int w, int h, const juce::String& text,
                                    std::initializer_list<const char*> switches = {}, bool on = false,
                                    bool enabled = true)
        {
            auto& t = add (new juce::ToggleButton (text), { 0, 0, w, h });
            for (const auto* key : switches)
                t.getProperties().set (key, true);
            t.setToggleState (on, juce::dontSendNotification);
            t.setEnabled (enabled);
            return t;
        }

        // The value is on a scale of 0 to 100 in whole steps; the slider clamps anything outside
        // it.
        juce::Slider& knob (int w, int h, double value, std::initializer_list<const char*> switches = {},
                            bool enabled = true)
        {
            auto& k = add (new juce::Slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox),
                           { 0, 0, w, h });
            // The range must be set before the value. A new juce::Slider runs from 0 to 10, so a
            // 35 set first would be clamped to 10 and stay there.
            k.setRange (0.0, 100.0, 1.0);
            k.setValue (value, juce::dontSendNotification);
            k.setTextValueSuffix ("%");
            for (const auto* key : switches)
                k.getProperties().set (key, true);
            k.setEnabled (enabled);
            return k;
        }

        // Takes the value as a fraction from 0 to 1, unlike knob(). The range has no interval, so
        // 0.35 is kept as it is and not snapped to a step.
        juce::Slider& linear (int w, int h, double value, std::initializer_list<const char*> switches = {},
                              bool enabled = true)
        {
            auto& s = add (new juce::Slider (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox), { 0, 0, w, h });
            s.setRange (0.0, 1.0);
            s.setValue (value, juce::dontSendNotification);
            // Set here for every linear slider, so callers name only what comes on top of it, such
            // as mixSlider.
            s.getProperties().set ("premiumHorizontalSlider", true);
            for (const auto* key : switches)
                s.getProperties().set (key, true);
            s.setEnabled (enabled);
            return s;
        }

        // Hover and pressed are handed straight to the paint method, so they can be shown without
        // a mouse. Toggled and enabled are read from the button itself and must be set beforehand.
        Cell buttonCell (const juce::String& label, juce::TextButton& b, bool highlighted = false, bool down = false)
        {
            // Capturing the reference parameter by reference binds to the button itself, so it
            // stays valid after this method returns. The two flags are locals and are copied,
            // because row() runs the closure later.
            return { label, &b, [this, &b, highlighted, down] (juce::Graphics& g) { paintTextButton (g, b, highlighted, down); } };
        }

        Cell toggleCell (const juce::String& label, juce::ToggleButton& t, bool highlighted = false, bool down = false)
        {
            return { label, &t, [this, &t, highlighted, down] (juce::Graphics& g) { paintToggle (g, t, highlighted, down); } };
        }

        // Slider cells take no hover or pressed flag, so whatever sets one apart has to be put on
        // the component first.
        Cell knobCell (const juce::String& label, juce::Slider& k)
        {
            return { label, &k, [this, &k] (juce::Graphics& g) { paintKnob (g, k); } };
        }

        Cell linearCell (const juce::String& label, juce::Slider& s)
        {
            return { label, &s, [this, &s] (juce::Graphics& g) { paintLinear (g, s); } };
        }
    };

    TEST_F (ContactSheetTest, EveryWidgetInEveryStateIsSavedForViewing)
    {
        // The components are created inside the paint callback, as each braced list is evaluated,
        // so all cells of a row exist before row() draws the first one.
        auto sheet = test::render (
            sheetWidth, sheetHeight, paperBackground,
            [&] (juce::Graphics& g) {
                // Top edge of the next row. The first row starts at 16 and returns 16 + 30 + 30 =
                // 76, and the header row then starts at 82.
                int y = 16;

                y = row (g, "TEXT BUTTONS", y,
                         { buttonCell ("normal", button (96, 30, "SAVE")),
                           buttonCell ("hover", button (96, 30, "SAVE"), true),
                           buttonCell ("pressed", button (96, 30, "SAVE"), true, true),
                           buttonCell ("toggled", button (96, 30, "SAVE", {}, true)),
                           buttonCell ("toggled hover", button (96, 30, "SAVE", {}, true), true),
                           buttonCell ("disabled", button (96, 30, "SAVE", {}, false, false)),
                           buttonCell ("disabled on", button (96, 30, "SAVE", {}, true, false)),
                           buttonCell ("no shadow", button (96, 30, "SAVE", { "noButtonShadow" })),
                           buttonCell ("two lines", button (96, 30, "SAVE AS NEW PRESET")) });

                y = row (g, "HEADER BUTTONS", y + 6,
                         { buttonCell ("normal", button (96, 30, "Presets", { "headerControl" })),
                           buttonCell ("hover", button (96, 30, "Presets", { "headerControl" }), true),
                           buttonCell ("pressed", button (96, 30, "Presets", { "headerControl" }), true, true),
                           buttonCell ("toggled", button (96, 30, "Presets", { "headerControl" }, true)),
                           buttonCell ("disabled", button (96, 30, "Presets", { "headerControl" }, false, false)),
                           buttonCell ("save", button (30, 30, "", { "headerControl", "savePresetButton" })),
                           buttonCell ("save pressed", button (30, 30, "", { "headerControl", "savePresetButton" }),
                                       true, true),
                           buttonCell ("previous", [&]() -> juce::TextButton& {
                               // The switches can only store true, so the arrow's number, -1 here
                               // and 1 in the next cell, is set separately. The lambda spells out
                               // its return type because deduction would drop the reference and
                               // try to copy the button, which JUCE components do not allow.
                               auto& b = button (30, 30, "", { "headerControl" });
                               b.getProperties().set ("navigationArrow", -1);
                               return b;
                           }()),
                           buttonCell ("next hover", [&]() -> juce::TextButton& {
                               auto& b = button (30, 30, "", { "headerControl" });
                               b.getProperties().set ("navigationArrow", 1);
                               return b;
                           }(), true) },
                         true);

                // The save button and the arrows appear again here without headerControl, on the
                // light paper instead of the dark strip, so the two forms can be compared.
                y = row (g, "VARIANTS", y + 6,
                         { buttonCell ("dialog action", button (96, 30, "Save", { "presetDialogAction" })),
                           buttonCell ("dialog hover", button (96, 30, "Save", { "presetDialogAction" }), true),
                           buttonCell ("dialog disabled", button (96, 30, "Save", { "presetDialogAction" }, false, false)),
                           buttonCell ("follow", button (62, 20, "FOLLOW", { "followButton" })),
                           buttonCell ("follow on", button (62, 20, "FOLLOW", { "followButton" }, true)),
                           buttonCell ("timing", button (70, 30, "1/16", { "timingModeButton" })),
                           buttonCell ("timing on", button (70, 30, "TRIPLET", { "timingModeButton" }, true)),
                           buttonCell ("save", button (30, 30, "", { "savePresetButton" })),
                           buttonCell ("save disabled", button (30, 30, "", { "savePresetButton" }, false, false)),
                           buttonCell ("page left", [&]() -> juce::TextButton& {
                               auto& b = button (30, 30, "");
                               b.getProperties().set ("navigationArrow", -1);
                               return b;
                           }()),
                           buttonCell ("right disabled", [&]() -> juce::TextButton& {
                               // The trailing arguments go by position: no switches, not toggled,
                               // not enabled.
                               auto& b = button (30, 30, "", {}, false, false);
                               b.getProperties().set ("navigationArrow", 1);
                               return b;
                           }()) });

                // The disabled freeze toggle is also on, while the disabled auto and star toggles
                // are off.
                y = row (g, "AUTO AND ICONS", y + 6,
                         { toggleCell ("auto", toggle (56, 24, "AUTO", { "autoStutterButton" })),
                           toggleCell ("auto hover", toggle (56, 24, "AUTO", { "autoStutterButton" }), true),
                           toggleCell ("auto on", toggle (56, 24, "AUTO", { "autoStutterButton" }, true)),
                           toggleCell ("auto pressed", toggle (56, 24, "AUTO", { "autoStutterButton" }, true), true, true),
                           toggleCell ("auto disabled", toggle (56, 24, "AUTO", { "autoStutterButton" }, false, false)),
                           toggleCell ("star off", toggle (28, 28, "", { "favouriteStarButton" })),
                           toggleCell ("star on", toggle (28, 28, "", { "favouriteStarButton" }, true)),
                           toggleCell ("star off dis.", toggle (28, 28, "", { "favouriteStarButton" }, false, false)),
                           toggleCell ("freeze", toggle (104, 30, "", { "snowflakeButton" })),
                           toggleCell ("freeze on", toggle (104, 30, "", { "snowflakeButton" }, true)),
                           toggleCell ("freeze disabled", toggle (104, 30, "", { "snowflakeButton" }, true, false)) });

                y = row (g, "SMALL TOGGLES", y + 6,
                         { toggleCell ("off", toggle (110, 30, "REVERSE")),
                           toggleCell ("on", toggle (110, 30, "REVERSE", {}, true)),
                           toggleCell ("hover", toggle (110, 30, "REVERSE"), true),
                           toggleCell ("disabled", toggle (110, 30, "REVERSE", {}, false, false)),
                           toggleCell ("scaled 1.3", [&]() -> juce::ToggleButton& {
                               // The scale property does not resize the component, so the size is
                               // given to suit it: 1.3 times the row's usual 110 by 30 is 143 by
                               // 39, close to the 140 by 38 used here. Change the two together.
                               auto& t = toggle (140, 38, "REVERSE", {}, true);
                               t.getProperties().set ("ovrexLayoutScale", 1.3);
                               return t;
                           }()) });

                y = row (g, "HEADER TOGGLES", y + 6,
                         { toggleCell ("off", toggle (120, 30, "POWER", { "headerControl" })),
                           toggleCell ("on", toggle (120, 30, "POWER", { "headerControl" }, true)),
                           toggleCell ("on hover", toggle (120, 30, "POWER", { "headerControl" }, true), true),
                           toggleCell ("disabled", toggle (120, 30, "POWER", { "headerControl" }, true, false)),
                           toggleCell ("star off", toggle (30, 30, "", { "headerControl", "favouriteStarButton" })),
                           toggleCell ("star on", toggle (30, 30, "", { "headerControl", "favouriteStarButton" }, true)) },
                         true);

                // No switch is set in this row, so only the size and the text tell these toggles
                // from the small ones.
                y = row (g, "LARGE TOGGLES", y + 6,
                         { toggleCell ("off", toggle (100, 100, "LOOP\nOFF")),
                           toggleCell ("on", toggle (100, 100, "LOOP\nON", {}, true)),
                           toggleCell ("one line", toggle (100, 100, "FREEZE", {}, true)),
                           toggleCell ("large, on", toggle (150, 150, "RANDOM\nON", {}, true)) });

                y = row (g, "LINEAR SLIDERS", y + 6,
                         { linearCell ("at 0", linear (180, 23, 0.0)),
                           linearCell ("at 0.35", linear (180, 23, 0.35)),
                           linearCell ("at 1", linear (180, 23, 1.0)),
                           linearCell ("disabled", linear (180, 23, 0.6, {}, false)),
                           linearCell ("mix", linear (180, 30, 0.7, { "mixSlider" })) });

                y = row (g, "MAIN KNOBS", y + 6,
                         { knobCell ("value", knob (130, 150, 35.0)),
                           knobCell ("caption, suffix", [&]() -> juce::Slider& {
                               // The caption and suffix are strings, which the switches of knob()
                               // cannot carry, so they are added afterwards.
                               auto& k = knob (130, 150, 60.0);
                               k.getProperties().set ("divisionCaption", "LENGTH");
                               k.getProperties().set ("timingModeSuffix", "T");
                               return k;
                           }()),
                           knobCell ("under Follow", [&]() -> juce::Slider& {
                               auto& k = knob (130, 150, 20.0);
                               // The property's 85 is far from the slider's own 20, so the picture
                               // shows which of the two was drawn.
                               k.getProperties().set ("followDisplayValue", 85.0);
                               return k;
                           }()),
                           knobCell ("Auto Stutter", [&]() -> juce::Slider& {
                               auto& k = knob (130, 150, 20.0);
                               // Here too the property, 50, differs from the slider's value of 20.
                               k.getProperties().set ("autoStutterDisplayRate", 50);
                               k.getProperties().set ("divisionCaption", "AUTO");
                               return k;
                           }()),
                           knobCell ("disabled", knob (130, 150, 50.0, {}, false)),
                           knobCell ("external label", knob (130, 150, 75.0, { "externalValueLabel" })) });

                // No row follows, so the returned bottom is not kept. A row added below has to
                // assign it to y first.
                row (g, "SMALL KNOBS", y + 6,
                     { knobCell ("effect 0", knob (64, 64, 0.0, { "effectControlKnob" })),
                       knobCell ("effect 40", knob (64, 64, 40.0, { "effectControlKnob" })),
                       knobCell ("effect 100", knob (64, 64, 100.0, { "effectControlKnob" })),
                       knobCell ("effect disabled", knob (64, 64, 40.0, { "effectControlKnob" }, false)),
                       knobCell ("mix 30", knob (36, 36, 30.0, { "localMixKnob" })),
                       knobCell ("mix 100", knob (36, 36, 100.0, { "localMixKnob" })),
                       knobCell ("mix disabled", knob (36, 36, 60.0, { "localMixKnob" }, false)) });
            },
            deviceScale);

        // The looks are left to the viewer. The test fails here if the file does not exist after
        // saving.
        test::saveSheet (sheet, "look-contact-sheet.png");
    }
} // namespace
} // namespace ovrex

/*
 * Builds editors over a processor whose state was prepared first, then compares what the window
 * holds with tables written out by hand. Stored values go in through root() and setPlain, open()
 * builds the window, and ui() reaches the controls inside it. Tests about restoring must write
 * before open(), since they check what the editor picks up while it is built; those that open
 * several windows drop the old one with editor.reset() first. controlStates takes a snapshot of
 * the control tree, which lets the binding test find bound parameters by their effect.
 */
#include "EditorTestFixture.h"

#include "core/ParameterIDs.h"
#include "look/PropertyKeys.h"

#include <set>
#include <vector>

// Opening the editor: the size it restores from the state tree, every
// control's binding to its parameter both ways, and the page and timing mode
// it opens with.

namespace ovrex::test
{
namespace
{
    namespace Keys = PropertyKeys;

    // One row: what the tree holds before opening, and the size and version expected afterwards.
    // The stored fields are juce::var so that a row can hold a number, text or nothing.
    struct StoredSize
    {
        const char* what;
        juce::var width, height, version; // void: the property is absent
        int expectedWidth, expectedHeight, expectedVersion;
    };

    // Version 0 sizes are divided by 0.8, and a 950 x 650 at version 0 or 1 then becomes 950 x
    // 630: 760 / 0.8 = 950 and 520 / 0.8 = 650, so that row ends at 950 x 630. Last comes the
    // clamp to 775..1375 by 525..950: 1200 x 900 grows to 1500 x 1125 and is cut to 1375 x 950.
    // With nothing stored, 950 x 630 grows to 1187.5 x 787.5, rounded to 1188 x 788. Text reads as
    // 0, so "wide" by "tall" lands on the minimum.
    const StoredSize storedSizes[] = {
        { "no size at all: 80 % sizes of old, scaled up", {}, {}, {}, 1188, 788, 2 },
        { "the processor's defaults", 950, 630, 2, 950, 630, 2 },
        { "version 0 760 x 520", 760, 520, 0, 950, 630, 2 },
        { "version 1 950 x 650", 950, 650, 1, 950, 630, 2 },
        { "version 1 950 x 640 kept", 950, 640, 1, 950, 640, 2 },
        { "version 2 950 x 650 kept", 950, 650, 2, 950, 650, 2 },
        { "a later version stays", 950, 630, 5, 950, 630, 5 },
        { "a negative version counts as 0", 760, 520, -3, 950, 630, 2 },
        { "too wide", 2000, 630, 2, 1375, 630, 2 },
        { "too low", 950, 100, 2, 950, 525, 2 },
        { "version 0 1200 x 900 scaled beyond the limits", 1200, 900, 0, 1375, 950, 2 },
        { "values that are not numbers", "wide", "tall", 2, 775, 525, 2 },
        { "a version that is not a number", 760, 520, "new", 950, 630, 2 },
    };

    TEST_F (EditorTest, RestoresTheStoredSizeWithItsVersionMigration)
    {
        for (const auto& c : storedSizes)
        {
            SCOPED_TRACE (c.what);
            // The old editor goes before the tree changes, so the row is read by a fresh one and
            // no open window can react to the values or overwrite them.
            editor.reset();

            for (const auto& [key, value] : { std::pair { "editorWidth", c.width },
                                              std::pair { "editorHeight", c.height },
                                              std::pair { "editorSizeVersion", c.version } })
            {
                // Removal is needed because the tree may already hold a size, and setting a void
                // var would still leave the property there.
                if (value.isVoid())
                    root().removeProperty (key, nullptr);
                else
                    root().setProperty (key, value, nullptr);
            }

            // The rows expect different sizes from the same 0, 0, so these arguments must leave
            // the restored size alone.
            open (0, 0);
            EXPECT_EQ (editor->getWidth(), c.expectedWidth);
            EXPECT_EQ (editor->getHeight(), c.expectedHeight);
            // Size and version must be written back together. With 950 x 630 stored but the
            // version still 0, the next opening would scale it again, to 1188 x 788.
            EXPECT_EQ (static_cast<int> (root()["editorSizeVersion"]), c.expectedVersion);
            EXPECT_EQ (static_cast<int> (root()["editorWidth"]), c.expectedWidth);
            EXPECT_EQ (static_cast<int> (root()["editorHeight"]), c.expectedHeight);
        }
    }

    TEST_F (EditorTest, TheProcessorCreatesThisEditorAndItHoldsTheResizeLimits)
    {
        // createEditor hands over ownership. As a local, the pointer is destroyed before the
        // fixture's processor, which the editor must not outlive.
        std::unique_ptr<juce::AudioProcessorEditor> created (processor->createEditor());
        auto* ovrexEditor = dynamic_cast<OvrexAudioProcessorEditor*> (created.get());
        ASSERT_NE (ovrexEditor, nullptr);
        EXPECT_TRUE (processor->hasEditor());

        // One rectangle tries both ends: width 100 is under the minimum of 775 and height 2000 is
        // over the maximum of 950.
        ovrexEditor->setBoundsConstrained ({ 0, 0, 100, 2000 });
        EXPECT_EQ (ovrexEditor->getBounds(), juce::Rectangle<int> (0, 0, 775, 950));
        EXPECT_TRUE (ovrexEditor->isResizable());

        // The display refreshes 30 times a second from the start.
        EXPECT_EQ (EditorTestAccess { *ovrexEditor }.refreshTimerInterval(), 33);
    }

    TEST_F (EditorTest, EveryControlCarriesItsTextsPropertiesAndTooltips)
    {
        open();
        auto u = ui();

        EXPECT_EQ (u.titleLabel().getText(), "OVREX");
        EXPECT_EQ (u.titleLabel().findColour (juce::Label::textColourId), juce::Colour (0xff171817));
        EXPECT_EQ (u.presetBox().getNumItems(), 101);
        EXPECT_EQ (u.presetBox().getItemText (50), "Clean");
        // A juce::ComboBox reserves id 0 for no selection, so the entry at index 50 has id 51.
        EXPECT_EQ (u.presetBox().getItemId (50), 51);
        EXPECT_EQ (u.presetBox().getTextWhenNothingSelected(), "SELECT PRESET");
        // The prompt is drawn while nothing is selected but is not returned as the box's text, so
        // the text is empty here.
        EXPECT_EQ (u.presetBox().getText(), "");
        EXPECT_EQ (u.lastComboIndex(), -1);
        EXPECT_TRUE (static_cast<bool> (u.presetBox().getProperties()[Keys::headerControl]));
        EXPECT_EQ (u.tooltipWindow().getName(), "tooltip");
        EXPECT_FALSE (u.tooltipWindow().isVisible());
        // With the editor as parent, tooltips are drawn inside the window and not as a desktop
        // window of their own.
        EXPECT_EQ (u.tooltipWindow().getParentComponent(), editor.get());

        // The names, texts, tooltips and flags below are what the window
        // shows, written out here rather than read from the set-up code.
        struct Button
        {
            // Refers to the live button, so a row is valid only as long as the editor from open()
            // exists.
            juce::Button& button;
            const char* name;
            const char* text;
            const char* tooltip;
        };

        const Button buttons[] = {
            { u.previousPresetButton(), "<", "", "Previous preset" },
            { u.nextPresetButton(), ">", "", "Next preset" },
            { u.favouriteButton(), "", "", "Add the selected preset to favourites or remove it from favourites" },
            { u.saveButton(), "", "", "Save the current settings as a new My preset" },
            { u.powerButton(), "POWER", "POWER", "Globally bypass or enable Ovrex." },
            { u.freezeButton(), "", "", "Lock the current slice and stop Refresh from replacing it." },
            { u.reverseButton(), "REVERSE", "REVERSE", "Read the captured slice backwards." },
            { u.tripletButton(), "TRIPLET", "TRIPLET", "Select triplet timing" },
            { u.dottedButton(), "DOTTED", "DOTTED", "Select dotted timing" },
            { u.freeMsButton(), "FREE MS", "FREE MS", "Use milliseconds instead of tempo synchronisation" },
            { u.previousPageButton(), "<", "", "Previous effects page" },
            { u.nextPageButton(), ">", "", "Next effects page" },
        };

        for (const auto& b : buttons)
        {
            // The tooltip labels a failure because names do not tell the rows apart: "<" and ">"
            // occur twice each and three names are empty.
            SCOPED_TRACE (b.tooltip);
            EXPECT_EQ (b.button.getName(), b.name);
            EXPECT_EQ (b.button.getButtonText(), b.text);
            EXPECT_EQ (b.button.getTooltip(), b.tooltip);
            EXPECT_TRUE (b.button.isVisible());
        }

        // The value gives the arrow's direction, -1 for a "<" button and 1 for a ">" one; the
        // button text itself is empty.
        EXPECT_EQ (static_cast<int> (u.previousPresetButton().getProperties()[Keys::navigationArrow]), -1);
        EXPECT_EQ (static_cast<int> (u.nextPageButton().getProperties()[Keys::navigationArrow]), 1);
        EXPECT_TRUE (static_cast<bool> (u.favouriteButton().getProperties()[Keys::favouriteStarButton]));
        EXPECT_TRUE (static_cast<bool> (u.saveButton().getProperties()[Keys::savePresetButton]));
        EXPECT_TRUE (static_cast<bool> (u.freezeButton().getProperties()[Keys::snowflakeButton]));
        EXPECT_TRUE (static_cast<bool> (u.extendLoopButton().getProperties()[Keys::autoStutterButton]));
        EXPECT_TRUE (static_cast<bool> (u.reverseButton().getProperties()[Keys::timingModeButton]));
        // A click does not flip this button's own state, so its light has to be set from
        // elsewhere, while POWER flips itself.
        EXPECT_FALSE (u.tripletButton().getClickingTogglesState());
        EXPECT_TRUE (u.powerButton().getClickingTogglesState());
        EXPECT_EQ (u.pageLabel().getTooltip(), "Click to choose an effects page directly.");

        // Captions: black on the division dials and MIX, ink on the other knobs.
        for (auto* knob : { &u.stutterKnob(), &u.refreshKnob(), &u.mixKnob(), &u.gateKnob(), &u.inputKnob(),
                            u.effectKnob (0) })
        {
            // effectKnob can return null, as it does for slots 3 and 4, and an ASSERT ends the
            // test before the pointer is used below.
            ASSERT_NE (knob, nullptr);
            const bool black = knob == &u.stutterKnob() || knob == &u.refreshKnob() || knob == &u.mixKnob();
            EXPECT_EQ (knob->captionLabel.findColour (juce::Label::textColourId),
                       juce::Colour (black ? 0xff000000 : 0xff171817)) << knob->captionLabel.getText();
        }

        // The division knobs, their captions and the gear and AUTO under STUTTER.
        EXPECT_EQ (u.stutterKnob().mainSlider.getTextFromValue (u.stutterKnob().mainSlider.getValue()), "1/16");
        // The dial's value is a number that its text function turns into a division. Passing the
        // slider's current value checks the default and the text together.
        EXPECT_EQ (u.refreshKnob().mainSlider.getTextFromValue (u.refreshKnob().mainSlider.getValue()), "1/4");
        EXPECT_EQ (u.refreshKnob().mainSlider.getProperties()[Keys::divisionCaption].toString(), "RATE");
        EXPECT_EQ (u.stutterKnob().mainSlider.getProperties()[Keys::divisionCaption].toString(), "LENGTH");
        // Both dials have a gear member, so visibility is what tells them apart.
        EXPECT_TRUE (u.stutterKnob().advancedButton.isVisible());
        EXPECT_TRUE (u.stutterKnob().autoToggle.isVisible());
        EXPECT_FALSE (u.refreshKnob().advancedButton.isVisible());
        EXPECT_EQ (u.stutterKnob().advancedButton.getTooltip(),
                   "Auto Stutter settings: step between selected lengths once per DAW bar.");
        EXPECT_EQ (u.waveformView().getTooltip(), "Drag the centre to export the slice. Drag either curved edge to "
                                                  "set playback Fade In or Fade Out.");
        // Both start as true, so the check can pass only if the view itself has reported false.
        bool clicks = true, childClicks = true;
        u.processedView().getInterceptsMouseClicks (clicks, childClicks);
        // With both false, clicks on the processed view and its children go through to whatever
        // lies beneath.
        EXPECT_FALSE (clicks || childClicks);
        EXPECT_FALSE (u.processedView().isOpaque());
    }

    TEST_F (EditorTest, EffectKnobsFollowTheirDescriptorsAndTheFollowTable)
    {
        open();
        auto u = ui();

        // The effect knobs by effect slot: caption, unit, default and
        // tooltip. Slots 3 and 4 are retired.
        struct Effect
        {
            // Also the index into ParameterIDs::effectAmount, so the numbers keep their gap at 3
            // and 4 and the later effects stay at 5 to 11.
            int slot;
            const char* caption;
            // The units that need a gap before them bring their own space, " Hz" and " ms", while
            // "%" has none.
            const char* suffix;
            double defaultValue;
            const char* tooltip;
        };

        const Effect effects[] = {
            { 0, "FADE", "%", 65.0, "Fade the end of each repeated slice." },
            { 1, "PHONE", "%", 50.0, "Narrow band-pass telephone colour." },
            { 2, "DISTORT", "%", 30.0, "Harder clipping and drive." },
            { 5, "LO-FI", "%", 40.0, "Sample-rate reduction and dark filtering." },
            { 6, "VIBRATO", " Hz", 4.0, "Modulated pitch movement rate." },
            { 7, "TREMOLO", " Hz", 4.0, "Rhythmic amplitude modulation rate." },
            { 8, "FLANGER", "%", 40.0, "Short modulated delay with feedback." },
            { 9, "PHASER", "%", 45.0, "Sweeping multi-stage phase colour." },
            { 10, "DELAY", " ms", 250.0, "Feedback delay time." },
            { 11, "REVERB", "%", 45.0, "Room size and decay macro." },
        };

        // A retired slot gives null and not a neighbour's knob, so code that walks the slots must
        // check the pointer.
        EXPECT_EQ (u.effectKnob (3), nullptr);
        EXPECT_EQ (u.effectKnob (4), nullptr);

        for (const auto& effect : effects)
        {
            SCOPED_TRACE (effect.caption);
            auto* knob = u.effectKnob (effect.slot);
            ASSERT_NE (knob, nullptr);
            EXPECT_EQ (knob->captionLabel.getText(), effect.caption);
            EXPECT_EQ (knob->getOptions().suffix, effect.suffix);
            EXPECT_EQ (knob->getOptions().defaultValue, effect.defaultValue);
            EXPECT_EQ (knob->getOptions().defaultLocalMix, 0.0);
            EXPECT_EQ (knob->mainSlider.getTooltip(), effect.tooltip);
            EXPECT_EQ (knob->localMixSlider.getTooltip(), "Dry/wet blend for " + juce::String (effect.caption) + ".");
            EXPECT_EQ (knob->getComponentID(), juce::String (ParameterIDs::effectAmount[effect.slot]) + "Knob");
            EXPECT_EQ (knob->getLayout(), KnobLayout::effectKnob);
            EXPECT_TRUE (static_cast<bool> (knob->mainSlider.getProperties()[Keys::effectControlKnob]));
            EXPECT_EQ (knob->mainSlider.wheelStep, 0.1);
            EXPECT_TRUE (knob->showSuggestions != nullptr);
        }

        // Follow targets: which knob, whether it mirrors a live value and where.
        struct Follow
        {
            // For effects the target is the slot plus 3: slot 1 is target 4 and slot 11 is target
            // 14. Targets 6 and 7 would fall on the retired slots 3 and 4, which is why they have
            // no knob.
            int target;
            ParameterKnob* knob;
            // Equal to the target where the knob mirrors a live value, and -1 where it mirrors
            // none, as with VIBRATO and TREMOLO, which still show the follow button.
            int followIndex;
            // True where the live value belongs on the local MIX slider instead of the main one,
            // as for slots 8 to 11.
            bool onMix;
        };

        const Follow follows[] = {
            { 0, &u.gateKnob(), 0, false },       { 1, &u.filterKnob(), 1, false },
            { 4, u.effectKnob (1), 4, false },     { 5, u.effectKnob (2), 5, false },
            { 8, u.effectKnob (5), 8, false },     { 9, u.effectKnob (6), -1, false },
            { 10, u.effectKnob (7), -1, false },   { 11, u.effectKnob (8), 11, true },
            { 12, u.effectKnob (9), 12, true },    { 13, u.effectKnob (10), 13, true },
            { 14, u.effectKnob (11), 14, true },
        };

        for (const auto& f : follows)
        {
            SCOPED_TRACE (f.target);
            EXPECT_EQ (u.followKnob (f.target), f.knob);
            // The comparison above would also pass with two null pointers, so this rules that out
            // before the knob is used.
            ASSERT_NE (f.knob, nullptr);
            EXPECT_EQ (f.knob->followIndex, f.followIndex);
            EXPECT_EQ (f.knob->followTargetsLocalMix, f.onMix);
            EXPECT_TRUE (f.knob->followSettingsButton.isVisible());
        }

        EXPECT_FALSE (u.widthKnob().followSettingsButton.isVisible());
        ASSERT_NE (u.effectKnob (0), nullptr);
        EXPECT_FALSE (u.effectKnob (0)->followSettingsButton.isVisible());
        EXPECT_EQ (u.followKnob (6), nullptr);
        EXPECT_EQ (u.followKnob (7), nullptr);

        // The ten gears: GATE, FADE, FILTER, DISTORT and VIBRATO to REVERB.
        for (auto* knob : { &u.gateKnob(), u.effectKnob (0), &u.filterKnob(), u.effectKnob (2), u.effectKnob (6),
                            u.effectKnob (7), u.effectKnob (8), u.effectKnob (9), u.effectKnob (10), u.effectKnob (11) })
        {
            ASSERT_NE (knob, nullptr);
            EXPECT_TRUE (knob->advancedButton.onClick != nullptr) << knob->captionLabel.getText();
        }

        // These knobs have an advancedButton member too, so an empty onClick is what shows that
        // they open no settings.
        for (auto* knob : { &u.smoothKnob(), &u.widthKnob(), u.effectKnob (1), u.effectKnob (5) })
        {
            ASSERT_NE (knob, nullptr);
            EXPECT_TRUE (knob->advancedButton.onClick == nullptr) << knob->captionLabel.getText();
        }
    }

    TEST_F (EditorTest, AFollowSwitchOnWhenTheEditorOpensLightsItsButton)
    {
        // Set before the window exists, so no change message can light the button: the editor must
        // read the value while it is built. FILTER, left off, is the counter-check.
        setPlain ("gateFollowEnabled", 1.0f);
        open();
        EXPECT_TRUE (ui().gateKnob().followSettingsButton.getToggleState());
        EXPECT_FALSE (ui().filterKnob().followSettingsButton.getToggleState());
    }

    // What every slider, button and combo box in the window shows: its
    // value, toggle state or choice, depth first.
    std::vector<double> controlStates (const juce::Component& root)
    {
        // Values go in by child order, so two snapshots of an unchanged window match place by
        // place and one moved control makes them differ. Hidden controls count too, as visibility
        // is not asked.
        std::vector<double> states;

        for (const auto* child : root.getChildren())
        {
            if (auto* slider = dynamic_cast<const juce::Slider*> (child))
                states.push_back (slider->getValue());
            if (auto* button = dynamic_cast<const juce::Button*> (child))
                states.push_back (button->getToggleState() ? 1.0 : 0.0);
            if (auto* box = dynamic_cast<const juce::ComboBox*> (child))
                states.push_back (box->getSelectedId());

            // Knobs hold sliders and buttons of their own, so the walk must go below the window's
            // direct children. It ends at components that have none.
            const auto below = controlStates (*child);
            states.insert (states.end(), below.begin(), below.end());
        }

        return states;
    }

    TEST_F (EditorTest, BindsEveryControlToItsParameterBothWays)
    {
        open();
        auto u = ui();

        // The parameters the window's own controls are bound to: the knobs'
        // and sliders' values, the five switches, and the amount and local
        // MIX of each effect knob (slots 3 and 4 have none). The settings
        // popups bind the others while they are open.
        std::set<juce::String> expected { "rate", "refresh", "gate", "smooth", "filter", "width", "mix",
                                          "input", "output", "freeTime", "gateMix", "smoothMix", "filterMix",
                                          "widthMix", "power", "freeze", "reverse", "autoStutterEnabled", "extendLoop" };
        // Adds two ids for each slot in use: ten slots give 20, which with the 19 names above
        // makes 39.
        for (int slot = 0; slot < effectSlotCount; ++slot)
            if (slot != 3 && slot != 4)
                expected.insert ({ ParameterIDs::effectAmount[slot], ParameterIDs::effectMix[slot] });

        // Found by what the window shows: a parameter is bound when moving it
        // at once moves a control (before any display refresh).
        std::set<juce::String> bound;
        for (auto* parameter : processor->getParameters())
        {
            // The reference cast throws if a parameter is not ranged, which fails the test instead
            // of passing over that parameter.
            auto& ranged = dynamic_cast<juce::RangedAudioParameter&> (*parameter);
            const auto before = controlStates (*editor);
            const auto value = ranged.getValue();

            // Jumps to the far end of the normalised range, a move of at least 0.5, so that
            // switches and stepped parameters change as well: 0.3 goes to 1 and 0.5 goes to 0.
            ranged.setValueNotifyingHost (value < 0.5f ? 1.0f : 0.0f);
            if (controlStates (*editor) != before)
                bound.insert (ranged.getParameterID());
            // Put back only after the comparison, which would otherwise see no movement, and
            // before the next parameter, so that one starts from the same state.
            ranged.setValueNotifyingHost (value);
        }

        // A set drops duplicates silently, so the count shows that 39 distinct ids were collected.
        EXPECT_EQ (expected.size(), 39u);
        // Lists the ids of the first set that the second lacks. Comparing that text with an empty
        // string puts the names into the failure message. It is called both ways round, since one
        // direction alone would miss either absent or extra bindings.
        const auto notIn = [] (const std::set<juce::String>& these, const std::set<juce::String>& those)
        {
            juce::StringArray left;
            for (const auto& id : these)
                if (those.count (id) == 0)
                    left.add (id);
            return left.joinIntoString (", ");
        };
        EXPECT_EQ (notIn (expected, bound), juce::String()) << "not bound";
        EXPECT_EQ (notIn (bound, expected), juce::String()) << "bound, but not by the window's own controls";

        // Parameter to control: the slider and the value label must both follow, the label with
        // one decimal and the unit.
        setPlain ("gate", 42.0f);
        EXPECT_DOUBLE_EQ (u.gateKnob().mainSlider.getValue(), 42.0);
        EXPECT_EQ (u.gateKnob().valueLabel.getText(), "42.0%");

        ASSERT_NE (u.effectKnob (11), nullptr);
        // Control to parameter. The synchronous notification runs the slider's listeners before
        // setValue returns, so the parameter can be read on the next line.
        u.effectKnob (11)->localMixSlider.setValue (20.0, juce::sendNotificationSync);
        EXPECT_FLOAT_EQ (plain ("reverbMix"), 20.0f);
        u.smoothKnob().mainSlider.setValue (30.0, juce::sendNotificationSync);
        EXPECT_FLOAT_EQ (plain ("smooth"), 30.0f);

        setPlain ("power", 0.0f);
        EXPECT_FALSE (u.powerButton().getToggleState());
        u.extendLoopButton().setToggleState (true, juce::sendNotificationSync);
        EXPECT_FLOAT_EQ (plain ("extendLoop"), 1.0f);
        setPlain ("autoStutterEnabled", 1.0f);
        EXPECT_TRUE (u.stutterKnob().autoToggle.getToggleState());
        // The plain value is a choice number and not a fraction of a bar: 5 must read as 1/64.
        setPlain ("rate", 5.0f);
        EXPECT_EQ (u.stutterKnob().mainSlider.getTextFromValue (u.stutterKnob().mainSlider.getValue()), "1/64");

        // The numeric knobs show one decimal and step by 0.1 per notch; the
        // division knobs take no typed values.
        for (auto* knob : { &u.gateKnob(), &u.smoothKnob(), &u.filterKnob(), &u.widthKnob(), &u.mixKnob(),
                            &u.inputKnob(), &u.outputKnob(), &u.freeTimeKnob() })
        {
            EXPECT_EQ (knob->decimals, 1);
            EXPECT_EQ (knob->mainSlider.wheelStep, 0.1);
            EXPECT_TRUE (knob->showSuggestions != nullptr && knob->hideSuggestions != nullptr);
        }

        EXPECT_TRUE (u.stutterKnob().showSuggestions == nullptr);
        EXPECT_TRUE (u.refreshKnob().showSuggestions == nullptr);
    }

    TEST_F (EditorTest, OpensTheStoredPageClampedAndShowsFreeTimeFromTheFirstFrameInFreeMode)
    {
        struct Case
        {
            juce::var stored;
            int page;
            const char* label;
        };

        // Pages run from 0 to 3 while the label counts from 1: a stored 7 is cut to 3 and reads
        // 4/4, -2 is raised to 0 and reads 1/4, and 2 passes unchanged as 3/4.
        for (const auto& c : { Case { {}, 0, "1/4" }, Case { 7, 3, "4/4" }, Case { -2, 0, "1/4" }, Case { 2, 2, "3/4" } })
        {
            SCOPED_TRACE (c.label);
            editor.reset();

            if (c.stored.isVoid())
                root().removeProperty ("effectPage", nullptr);
            else
                root().setProperty ("effectPage", c.stored, nullptr);

            open();
            EXPECT_EQ (ui().effectPage(), c.page);
            EXPECT_EQ (ui().pageLabel().getText(), c.label);
            // The clamped page must also replace the stored one, so a 7 in the tree is 3 after
            // opening.
            EXPECT_EQ (static_cast<int> (root()["effectPage"]), c.page);
        }

        editor.reset();
        // Mode 3 is free timing. It is set while no editor is open, so the checks below see the
        // state built at opening and not a reaction to a change.
        setPlain ("mode", 3.0f);
        open (0, 0);
        EXPECT_EQ (ui().modeCache(), 3);
        EXPECT_TRUE (ui().freeTimeKnob().isVisible());
        EXPECT_TRUE (ui().freeMsButton().getToggleState());
        // Visibility alone is not enough: a knob that was never laid out would have empty bounds
        // and show nothing.
        EXPECT_FALSE (boundsOf (ui().freeTimeKnob()).isEmpty());
    }
} // namespace
} // namespace ovrex::test

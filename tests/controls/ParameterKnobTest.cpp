/*
 * Drives ParameterKnob and WheelStepSlider through the input a user gives them: typed text, picked
 * suggestions, wheel steps, drags and outside clicks. The shared fixture owns a root component on
 * the desktop, the parameters, the knobs and the slider attachments that tie both together, and
 * its helpers build knobs that are already bound. Typed edits go through commitTyped, then the
 * tests compare the slider, the parameter and the label text. Opening or ending an edit leaves
 * steps on the message queue, so tests pump it before they read late results or let a knob go.
 */
#include "controls/ParameterKnob.h"
#include "controls/KnobTestParameters.h"
#include "controls/ValueSuggestionPopup.h"
#include "look/PropertyKeys.h"
#include "support/GuiEvents.h"
#include "support/LookTestSupport.h"

#include <gmock/gmock.h>

namespace ovrex
{
namespace
{

using ::testing::ElementsAreArray;

// How a typed edit ends: Enter puts the text into the label before the
// editor hides; a lost focus (a click elsewhere) hands it over as it hides.
enum class EditEnd
{
    enter,
    focusLost
};

// Opens the label's editor, types the text and ends the edit.
void commitTyped (juce::Label& label, const juce::String& text, EditEnd end = EditEnd::enter)
{
    label.showEditor();
    auto* editor = label.getCurrentTextEditor();
    // A failed ASSERT leaves just this helper; the calling test carries on with its own checks, so
    // one missing editor can cause several reported failures.
    ASSERT_NE (editor, nullptr);
    // Passing false sends no text change notice, which leaves the end of the edit as the one event
    // that hands the text over.
    editor->setText (text, false);

    // JUCE's text editor posts its Return notice instead of calling the label at once, so the
    // label still counts as being edited until the message loop has run.
    if (end == EditEnd::enter)
        editor->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    else
        label.hideEditor (false);

    // Two waits: the first lasts until the editor has closed, the second runs what closing it
    // posted, so nothing from this edit spills into the next table row.
    ASSERT_TRUE (test::pumpUntil ([&] { return ! label.isBeingEdited(); }));
    ASSERT_TRUE (test::pumpPosted());
}

// Owns everything a bound knob needs for one test. Helpers return references into this storage,
// valid until the test ends or clears the vectors itself.
class ParameterKnobTest : public test::GuiTest
{
protected:
    ParameterKnobTest()
    {
        root.setSize (400, 300);
        root.setVisible (true); // an editor takes the keyboard focus only on screen
        root.addToDesktop (0); // labels and sliders test clicks against a window
    }

    // Runs before the members are destroyed, so the window goes while root, its knobs and their
    // attachments still exist.
    ~ParameterKnobTest() override { root.removeFromDesktop(); }

    // Takes ownership and returns a reference that stays good when the vector grows, since the
    // knob itself lives on the heap. Knobs from earlier calls remain children of root, so a test
    // that calls this in a loop stacks them, the newest in front.
    ParameterKnob& add (std::unique_ptr<ParameterKnob> knob, juce::Rectangle<int> bounds)
    {
        knobs.push_back (std::move (knob));
        auto& k = *knobs.back();
        root.addAndMakeVisible (k);
        k.setBounds (bounds);
        return k;
    }

    // A " ms" knob with a pill bound to the 0..500 ms parameter, 1 decimal.
    ParameterKnob& timeKnob()
    {
        auto& k = add (std::make_unique<ParameterKnob> (test::knobOptions ("ATTACK", " ms", 20.0), KnobLayout::settingsRow), { 0, 0, 200, 60 });
        attachments.push_back (std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (
            parameters.state, test::KnobTestParameters::time, k.mainSlider));
        // The attachment gives the slider the parameter's range, value and text conversion, so the
        // decimals are set and the pill is refreshed after it.
        k.mainSlider.setNumDecimalPlacesToDisplay (1);
        k.refreshValueLabel();
        return k;
    }

    // A settings row whose slider value is a choice index and whose pill shows the choice's name,
    // for example 1 as "12 dB/oct". Repeated calls with one id bind more sliders to the same
    // parameter; the earlier ones stay attached and follow it.
    ParameterKnob& choiceKnob (const char* id)
    {
        auto& k = add (std::make_unique<ParameterKnob> (test::knobOptions ("CHOICE", "", 0.0), KnobLayout::settingsRow), { 0, 0, 200, 60 });
        k.mainSlider.getProperties().set (PropertyKeys::choiceValueDisplay, true);
        attachments.push_back (
            std::make_unique<juce::AudioProcessorValueTreeState::SliderAttachment> (parameters.state, id, k.mainSlider));
        k.refreshValueLabel();
        return k;
    }

    // Declaration order matters: members go in reverse, so attachments are destroyed first, while
    // the sliders and the parameter state they refer to are still alive. Moving attachments above
    // knobs or parameters would break that.
    test::KnobTestParameters parameters;
    juce::Component root;
    std::vector<std::unique_ptr<ParameterKnob>> knobs;
    std::vector<std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>> attachments;
};

//==============================================================================
TEST_F (ParameterKnobTest, ConstructionBuildsTheChildrenColoursTooltipsAndProperties)
{
    // One row for each kind of knob. A row with mix must also set pill, because the layout choice
    // below looks at mix only when pill is true.
    struct Case
    {
        const char* caption;
        bool pill;
        bool mix;
        bool black; // the option for the division dials' and MIX's black caption
        juce::uint32 captionColour;
    };

    // The black option wins over the layout: MIX has a pill and still gets 0xFF000000. Without the
    // option, a knob with a pill gets 0xFF171817 and a plain one 0xFF6F6A64.
    const Case cases[] = {
        { "STUTTER", false, false, true, 0xFF000000 }, { "REFRESH", false, false, true, 0xFF000000 },
        { "MIX", true, false, true, 0xFF000000 },      { "GATE", true, true, false, 0xFF171817 },
        { "ATTACK", true, false, false, 0xFF171817 },  { "DEPTH", false, false, false, 0xFF6F6A64 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.caption);
        auto options = test::knobOptions (c.caption, "%", 50.0, c.mix);
        options.blackCaption = c.black;
        ParameterKnob k (options,
                         c.pill ? (c.mix ? KnobLayout::effectKnob : KnobLayout::settingsRow) : KnobLayout::plainKnob);

        // The matcher compares the pointers in order and in number, so this list fixes the knob's
        // child order too. A child added to the knob needs an entry here at the same place.
        std::vector<juce::Component*> expected { &k.captionLabel, &k.mainSlider, &k.advancedButton,
                                                 &k.followSettingsButton, &k.autoToggle };
        if (c.pill)
            expected.push_back (&k.valueLabel);
        if (c.mix)
            expected.insert (expected.end(), { &k.localMixCaption, &k.localMixSlider, &k.localMixValueLabel });

        const std::vector<juce::Component*> children (k.getChildren().begin(), k.getChildren().end());
        EXPECT_THAT (children, ElementsAreArray (expected));
        EXPECT_EQ (k.captionLabel.findColour (juce::Label::textColourId), juce::Colour (c.captionColour));
        EXPECT_EQ (k.captionLabel.getText(), c.caption);
        // The three buttons are children of every layout in the table but start hidden.
        EXPECT_FALSE (k.advancedButton.isVisible());
        EXPECT_FALSE (k.followSettingsButton.isVisible());
        EXPECT_FALSE (k.autoToggle.isVisible());
        EXPECT_EQ (k.advancedButton.getName(), "Advanced settings");
        EXPECT_EQ (k.followSettingsButton.getButtonText(), "FOLLOW");
        EXPECT_EQ (k.autoToggle.getButtonText(), "AUTO");
        EXPECT_EQ (k.followSettingsButton.getTooltip(), "Open Follow settings: move an effect with Stutter or Refresh.");
        EXPECT_EQ (k.autoToggle.getTooltip(), "Enable or disable automatic Stutter changes at DAW bar boundaries.");
        // A property that was never set reads as a void var, which converts to false, so plain
        // knobs need not store the flag.
        EXPECT_EQ (static_cast<bool> (k.mainSlider.getProperties()[PropertyKeys::externalValueLabel]), c.pill);
        EXPECT_EQ (k.mainSlider.getDoubleClickReturnValue(), 50.0);

        if (c.pill)
        {
            // Having a value label is not enough for this flag: ATTACK has one and expects false,
            // while GATE with its mix part expects true.
            EXPECT_EQ (static_cast<bool> (k.valueLabel.getProperties()[PropertyKeys::valuePill]), c.mix);
            EXPECT_EQ (k.valueLabel.getTooltip(), "Click to type an exact value, then press Enter.");
            EXPECT_EQ (k.valueLabel.findColour (juce::Label::textColourId), juce::Colour (0xFFBE4F19));
        }
        else
        {
            // The marker text would be overwritten if a refresh wrote to the label of a knob that
            // has no pill.
            k.valueLabel.setText ("untouched", juce::dontSendNotification);
            k.refreshValueLabel();
            EXPECT_EQ (k.valueLabel.getText(), "untouched");
        }

        if (c.mix)
        {
            // No attachment has run here, so these are the values the knob's own construction
            // gives the mix slider.
            EXPECT_EQ (k.localMixValueLabel.getText(), "100.0%");
            EXPECT_EQ (k.localMixValueLabel.getTooltip(), "Click to type an exact Mix value, then press Enter.");
            EXPECT_EQ (k.localMixSlider.getDoubleClickReturnValue(), 100.0);
            EXPECT_EQ (k.localMixSlider.wheelStep, 0.1);
            EXPECT_TRUE (static_cast<bool> (k.localMixSlider.getProperties()[PropertyKeys::localMixKnob]));
        }
    }
}

TEST_F (ParameterKnobTest, ValueTextRoundsNegativeZeroAwayAndUsesTheSuffix)
{
    ParameterKnob k (test::knobOptions ("GATE", " ms", 0.0), KnobLayout::settingsRow);
    // The range reaches below zero so that small negative values are legal and have to be rounded:
    // -0.04 at one decimal would print as "-0.0", and -0.4 at none as "-0". Both must lose the
    // sign.
    k.mainSlider.setRange (-10.0, 10.0, 0.01);
    EXPECT_EQ (k.formattedValueText (-0.04), "0.0 ms");
    EXPECT_EQ (k.formattedValueText (1.26), "1.3 ms");
    k.decimals = 0;
    EXPECT_EQ (k.formattedValueText (-0.4), "0 ms");
    EXPECT_EQ (k.formattedValueText (7.0), "7 ms");
}

TEST_F (ParameterKnobTest, TypedValuesReachTheParameterAndTheDisplayIsRestoredOnNonsense)
{
    auto& k = timeKnob();
    auto& time = parameters.parameter (test::KnobTestParameters::time);

    struct Case
    {
        const char* typed;
        double value;
        const char* shown;
    };

    // From a start of 1.5: a comma counts as the decimal point, "abc" leaves 1.5 in place, 9999 is
    // limited to 500 and -20 to 0. "250 ms" shows that the unit may be typed along, and "-0" must
    // be shown without its sign.
    const Case cases[] = {
        { "1,5", 1.5, "1.5 ms" },     { "abc", 1.5, "1.5 ms" },  { "9999", 500.0, "500.0 ms" },
        { "250 ms", 250.0, "250.0 ms" }, { "-0", 0.0, "0.0 ms" }, { "-20", 0.0, "0.0 ms" },
    };

    for (const auto end : { EditEnd::enter, EditEnd::focusLost })
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.typed) + (end == EditEnd::enter ? " Enter" : " focus lost"));
            // Each row starts from 1.5 again; otherwise "abc" would fall back to whatever the row
            // before it had left.
            k.mainSlider.setValue (1.5, juce::sendNotificationSync);
            commitTyped (k.valueLabel, c.typed, end);
            EXPECT_NEAR (k.mainSlider.getValue(), c.value, 1e-6);
            // The parameter keeps a normalised float, so converting it back loses more precision
            // than the slider's double and needs the wider tolerance.
            EXPECT_NEAR (time.convertFrom0to1 (time.getValue()), c.value, 1e-3);
            EXPECT_EQ (k.valueLabel.getText(), c.shown);
        }
}

TEST_F (ParameterKnobTest, TypedMixValuesReachTheMixSliderWhicheverWayTheEditEnds)
{
    auto& k = add (std::make_unique<ParameterKnob> (test::knobOptions ("GATE", "%", 50.0, true), KnobLayout::effectKnob), { 0, 0, 180, 130 });
    k.localMixSlider.setRange (0.0, 100.0); // as its parameter's attachment sets it

    for (const auto end : { EditEnd::enter, EditEnd::focusLost })
    {
        SCOPED_TRACE (end == EditEnd::enter ? "Enter" : "focus lost");
        // Back to 100 before each pass. Left at 25 by the Enter pass, the slider would satisfy the
        // focus lost pass even if that edit had no effect.
        k.localMixSlider.setValue (100.0, juce::sendNotificationSync);
        commitTyped (k.localMixValueLabel, "25", end);
        EXPECT_EQ (k.localMixSlider.getValue(), 25.0);
        EXPECT_EQ (k.localMixValueLabel.getText(), "25.0%");
    }
}

TEST_F (ParameterKnobTest, OpeningTheEditorOverAFollowValueStartsFromTheKnobsOwnValue)
{
    auto& k = timeKnob();
    // This property changes what the pill shows and not the slider: the label reads 250.0 ms while
    // the value is still 20.
    k.mainSlider.getProperties().set (PropertyKeys::followDisplayValue, 250.0);
    k.refreshValueLabel();
    EXPECT_EQ (k.valueLabel.getText(), "250.0 ms");

    k.valueLabel.showEditor();
    ASSERT_NE (k.valueLabel.getCurrentTextEditor(), nullptr);
    EXPECT_EQ (k.valueLabel.getCurrentTextEditor()->getText(), "20.0 ms");
    // Opening the editor removes the property, so the shown text and the slider agree from the
    // first keystroke on.
    EXPECT_FALSE (k.mainSlider.getProperties().contains (PropertyKeys::followDisplayValue));

    // Typing is never overwritten by a refresh.
    k.mainSlider.setValue (40.0, juce::sendNotificationSync);
    EXPECT_EQ (k.valueLabel.getCurrentTextEditor()->getText(), "20.0 ms");

    // A drag discards the typed text and shows the knob's own value again.
    k.mainSlider.getProperties().set (PropertyKeys::followDisplayValue, 300.0);
    // Calls the slider's drag callback directly, with the property set again, to check that the
    // start of a drag both ends the edit and drops the follow value. The pill then shows 40, the
    // value set while the editor was open.
    k.mainSlider.onDragStart();
    EXPECT_FALSE (k.valueLabel.isBeingEdited());
    EXPECT_FALSE (k.mainSlider.getProperties().contains (PropertyKeys::followDisplayValue));
    EXPECT_EQ (k.valueLabel.getText(), "40.0 ms");
    ASSERT_TRUE (test::pumpPosted());
}

// A typed number on a choice row picks the choice that begins with it; the
// parameter's own text conversion would clamp an unknown text to the first.
TEST_F (ParameterKnobTest, TypedNumbersOnChoiceRowsPickTheChoiceThatBeginsWithThem)
{
    struct Case
    {
        const char* id;
        int before;
        const char* typed;
        int index;
        const char* shown;
    };

    // The typed number must equal the whole leading number of a choice. "1" from index 2 stays at
    // "18 dB/oct" and does not jump to "12 dB/oct"; "5" matches no stage and keeps index 3; "2,0"
    // is read as 2 and picks index 0.
    const Case cases[] = {
        { test::KnobTestParameters::slope, 0, "12", 1, "12 dB/oct" },
        { test::KnobTestParameters::slope, 0, "24", 3, "24 dB/oct" },
        { test::KnobTestParameters::slope, 2, "18 dB/oct", 2, "18 dB/oct" },
        { test::KnobTestParameters::slope, 3, "6", 0, "6 dB/oct" },
        { test::KnobTestParameters::slope, 2, "1", 2, "18 dB/oct" },
        { test::KnobTestParameters::slope, 2, "abc", 2, "18 dB/oct" },
        { test::KnobTestParameters::stages, 1, "6", 2, "6" },
        { test::KnobTestParameters::stages, 3, "5", 3, "8" },
        { test::KnobTestParameters::stages, 1, "2,0", 0, "2" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " " + c.typed);
        auto& k = choiceKnob (c.id);
        // The parameter still holds the result of the previous row with this id, so the starting
        // index is set explicitly.
        k.mainSlider.setValue (c.before, juce::sendNotificationSync);
        commitTyped (k.valueLabel, c.typed);
        EXPECT_EQ (k.mainSlider.getValue(), c.index);
        EXPECT_EQ (k.valueLabel.getText(), c.shown);
        auto& p = parameters.parameter (c.id);
        EXPECT_EQ (juce::roundToInt (p.convertFrom0to1 (p.getValue())), c.index);
    }
}

TEST_F (ParameterKnobTest, SuggestionsForEachUnitReachTheHookWhileTheEditorIsOpen)
{
    struct Case
    {
        const char* unit;
        double min, max;
        std::vector<double> values;
    };

    // Range ends that fall off the regular steps are still offered: -100 dB comes before -96.
    // Percent lists leave out 0. The 0 to 500 ms list stops at 300, its twentieth value, and no
    // list in this table is longer than twenty.
    const std::vector<Case> cases = {
        { "%", 0, 100, { 10, 20, 30, 40, 50, 60, 70, 80, 90, 100 } },
        { " dB", -24, 24, { -24, -18, -12, -6, 0, 6, 12, 18, 24 } },
        { " dB", -12, 12, { -12, -9, -6, -3, 0, 3, 6, 9, 12 } },
        { " ms", 20, 2000, { 20, 25, 30, 40, 50, 75, 100, 125, 150, 200, 250, 300, 400, 500, 750, 1000, 2000 } },
        { " ms", 0, 500, { 0, 0.1, 0.5, 1, 2, 5, 10, 15, 20, 25, 30, 40, 50, 75, 100, 125, 150, 200, 250, 300 } },
        { " Hz", 0.1, 20, { 0.1, 0.5, 1, 2, 3, 4, 5, 6, 7.5, 8, 10, 12, 20 } },
        { "", 0, 1, { 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1.0 } },
        { "%", -100, 100, { -100, -90, -80, -70, -60, -50, -40, -30, -20, -10, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100 } },
        { " dB", -100, 0, { -100, -96, -90, -84, -78, -72, -66, -60, -54, -48, -42, -36, -30, -24, -18, -12, -6, 0 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.unit) + " " + juce::String (c.min) + ".." + juce::String (c.max));
        auto& k = add (std::make_unique<ParameterKnob> (test::knobOptions ("ROW", c.unit, c.min), KnobLayout::settingsRow), { 0, 0, 200, 60 });
        // An interval of 0 makes the slider continuous, so the expected values owe nothing to
        // snapping.
        k.mainSlider.setRange (c.min, c.max, 0.0);

        std::vector<double> shown;
        juce::String unit;
        juce::Component* anchor = nullptr;
        // Records the call in variables of this pass and ignores the pick callback. The knob
        // outlives the pass in the fixture, which is why the editor is closed at the end of the
        // loop body.
        k.showSuggestions = [&] (juce::Component& a, const std::vector<double>& values, const juce::String& u,
                                 ParameterKnob::SuggestionCallback) {
            anchor = &a;
            shown = values;
            unit = u;
        };

        k.valueLabel.showEditor();
        // The hook is called from a posted step, not from showEditor itself, so the loop must run
        // before anchor is set.
        ASSERT_TRUE (test::pumpUntil ([&] { return anchor != nullptr; }));
        EXPECT_EQ (anchor, &k.valueLabel);
        EXPECT_EQ (unit, c.unit);
        // Must stop the test on a mismatch, because the loop below indexes both vectors by the
        // size of one.
        ASSERT_EQ (shown.size(), c.values.size());

        for (size_t i = 0; i < shown.size(); ++i)
            EXPECT_NEAR (shown[i], c.values[i], 1e-9) << "at " << i;

        k.valueLabel.hideEditor (true);
    }
}

TEST_F (ParameterKnobTest, APickedSuggestionSetsTheValueAndClosesTheEditorAndClosingHidesTheSuggestions)
{
    auto& k = timeKnob();
    ValueSuggestionPopup popup;
    root.addChildComponent (popup);
    int hides = 0;
    // Joins the knob to a real popup, handing the pick callback on by move. Both hooks refer to
    // locals of this test, and the knob holding them is destroyed before the test body ends.
    k.showSuggestions = [&] (juce::Component& anchor, const std::vector<double>& values, const juce::String& unit,
                             ParameterKnob::SuggestionCallback pick) { popup.showFor (anchor, values, unit, std::move (pick)); };
    k.hideSuggestions = [&] {
        ++hides;
        popup.hide();
    };

    k.valueLabel.showEditor();
    ASSERT_TRUE (test::pumpUntil ([&] { return popup.isVisible(); }));
    // A JUCE label goes modal when it opens its editor, which would keep clicks from components
    // outside it.
    EXPECT_FALSE (k.valueLabel.isCurrentlyModal()); // a click on the popup reaches it

    // Counted from zero in the 0 to 500 ms suggestions: 0, 0.1, 0.5, 1, 2, 5, 10, 15, 20, 25, 30,
    // 40, 50, 75 and 100 come first.
    auto& button = popup.buttons[15]; // 125 ms
    EXPECT_EQ (button.getButtonText(), "125 ms");
    test::click (button, { 5.0f, 5.0f });

    EXPECT_FALSE (popup.isVisible());
    EXPECT_FALSE (k.valueLabel.isBeingEdited());
    EXPECT_EQ (k.mainSlider.getValue(), 125.0);
    EXPECT_EQ (k.valueLabel.getText(), "125.0 ms");
    // Picking closes the editor, and the whole sequence must call the hide hook exactly once.
    EXPECT_EQ (hides, 1);

    // A knob gone before its posted step leaves nothing behind.
    k.valueLabel.showEditor();
    attachments.clear(); // attachments go before their sliders
    // The step posted by showEditor is still waiting here, so the pump below runs it after its
    // knob has gone. From this point k must not be used.
    knobs.clear();
    ASSERT_TRUE (test::pumpPosted());
    EXPECT_FALSE (popup.isVisible());
}

TEST_F (ParameterKnobTest, AClickOutsideCommitsTheTypedTextAndAClickInsideLeavesItOpen)
{
    auto& k = timeKnob();
    juce::Component elsewhere;

    k.valueLabel.showEditor();
    auto* editor = k.valueLabel.getCurrentTextEditor();
    ASSERT_NE (editor, nullptr);
    editor->setText ("42", false);

    // Both the label and the editor inside it count as inside; a click that places the caret must
    // not end the edit.
    for (const juce::Component* inside : { static_cast<juce::Component*> (&k.valueLabel), static_cast<juce::Component*> (editor) })
    {
        k.dismissValueEditorsForOutsideClick (inside);
        EXPECT_TRUE (k.valueLabel.isBeingEdited());
    }

    // The value is checked before any pumping, so the commit has to happen within this call.
    k.dismissValueEditorsForOutsideClick (&elsewhere);
    EXPECT_FALSE (k.valueLabel.isBeingEdited());
    EXPECT_EQ (k.mainSlider.getValue(), 42.0);
    ASSERT_TRUE (test::pumpPosted());
}

TEST_F (ParameterKnobTest, TheWheelOverThePillStepsTheMainSliderAndNeverReachesTheParent)
{
    // JUCE passes an unhandled wheel event up to the parent, so this count reveals events that the
    // knob let through.
    struct WheelCounter : juce::Component
    {
        void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override { ++wheels; }
        int wheels = 0;
    };

    WheelCounter parent;
    root.addAndMakeVisible (parent);
    parent.setBounds (0, 0, 300, 200);
    ParameterKnob k (test::knobOptions ("GATE", " ms", 0.0, true, 50.0), KnobLayout::effectKnob);
    parent.addAndMakeVisible (k);
    k.setBounds (0, 0, 180, 170);
    k.mainSlider.setRange (0.0, 500.0, 0.1);
    k.mainSlider.setValue (499.8);
    k.mainSlider.wheelStep = 0.1;
    const juce::Point<float> inside { 5.0f, 5.0f };

    // From 499.8 each event adds one wheelStep of 0.1, whatever its delta of 0.25: 499.9, then
    // 500.0, then the upper limit holds. Even the event that changes nothing must not reach the
    // parent.
    const double expected[] { 499.9, 500.0, 500.0 };
    for (auto v : expected)
    {
        test::wheel (k.valueLabel, inside, 0.25f);
        EXPECT_NEAR (k.mainSlider.getValue(), v, 1e-9);
    }

    test::wheel (k.valueLabel, inside, -0.25f);
    EXPECT_NEAR (k.mainSlider.getValue(), 499.9, 1e-9);
    EXPECT_EQ (parent.wheels, 0);

    // The MIX value label steps the MIX knob.
    k.localMixSlider.setRange (0.0, 100.0, 0.0);
    k.localMixSlider.setValue (50.0);
    // wheelStep is left as the knob built it, 0.1 for the mix slider, hence 50.0 to 50.1.
    test::wheel (k.localMixValueLabel, inside, 0.25f);
    EXPECT_NEAR (k.localMixSlider.getValue(), 50.1, 1e-6); // no interval to snap to

    // Nothing while the pill is being typed into.
    k.valueLabel.showEditor();
    test::wheel (k.valueLabel, inside, 0.25f);
    EXPECT_NEAR (k.mainSlider.getValue(), 499.9, 1e-9);
    k.valueLabel.hideEditor (true);

    // A display-only row drops the wheel: no value change, no parent.
    k.wheelOverValueLabel = false;
    test::wheel (k.valueLabel, inside, -0.25f);
    EXPECT_NEAR (k.mainSlider.getValue(), 499.9, 1e-9);
    EXPECT_EQ (parent.wheels, 0);

    // Anywhere else the wheel goes on to the parent as usual.
    test::wheel (k.captionLabel, inside, 0.25f);
    EXPECT_EQ (parent.wheels, 1);
    ASSERT_TRUE (test::pumpPosted());
}

TEST_F (ParameterKnobTest, EffectKnobsAreHitOnlyInsideTheirRoundFace)
{
    WheelStepSlider slider;
    slider.setBounds (0, 0, 60, 60);

    struct Case
    {
        int x, y;
        bool effectKnob, hit;
    };

    // The centre of the 60 by 60 slider is at 30,30. Points 27 pixels away, 30,3 and 57,30, are
    // hit, and those 28 away are not. With the property off, the corner at 2,2 counts as well.
    const Case cases[] = { { 30, 3, true, true },   { 30, 2, true, false }, { 2, 2, true, false },
                           { 57, 30, true, true },  { 58, 30, true, false }, { 2, 2, false, true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.x) + "," + juce::String (c.y));
        slider.getProperties().set (PropertyKeys::effectControlKnob, c.effectKnob);
        EXPECT_EQ (slider.hitTest (c.x, c.y), c.hit);
    }
}

TEST_F (ParameterKnobTest, WheelStepMovesBySkewedRangesExactly)
{
    WheelStepSlider slider;
    slider.setRange (20.0, 2000.0, 0.1);
    // With 200 at the middle of 20 to 2000, equal distances along the slider are unequal in value.
    // The step must therefore be added to the value itself: 100 to 100.1, then two steps down to
    // 99.9.
    slider.setSkewFactorFromMidPoint (200.0);
    slider.setValue (100.0);
    slider.wheelStep = 0.1;

    test::wheel (slider, { 5.0f, 5.0f }, 0.25f);
    EXPECT_NEAR (slider.getValue(), 100.1, 1e-9);
    test::wheel (slider, { 5.0f, 5.0f }, -0.25f);
    test::wheel (slider, { 5.0f, 5.0f }, -0.25f);
    EXPECT_NEAR (slider.getValue(), 99.9, 1e-9);
}

} // namespace
} // namespace ovrex

/*
 * Runs the editor's display refresh by hand and checks what the controls show afterwards. A test
 * writes parameters, live metering values or preset state on the processor, calls tick(), and
 * reads back slider properties, label texts, toggles and bounds. The tick carries processor state
 * to the controls, so a check made before it would still see the old picture. The fixture opens
 * the window before each test; the later tests also put it on the desktop, open popups over it, or
 * destroy it while popups are still open.
 */
#include "EditorTestFixture.h"

#include "look/PropertyKeys.h"
#include "support/GuiEvents.h"

// The 33 ms display refresh: live Follow values on the knobs, the Auto
// Stutter step on STUTTER and the timing buttons, FREE TIME following
// "mode", the preset box and its star following the preset manager, and the
// housekeeping of popups, outside clicks and teardown.

namespace ovrex::test
{
namespace
{
    namespace Keys = PropertyKeys;

    class EditorRefresh : public EditorTest
    {
    protected:
        void SetUp() override { open(); }

        // Plays the part of the metering that feeds the display: it fills the target's slot, and
        // the editor reads that slot at its next tick. Nothing on screen changes until then.
        void setLive (FollowEffect target, float value)
        {
            processor->meteringData.followDisplay[(size_t) target].store (value);
        }

        // Returns the raw property instead of a number, because a void value means "no live value
        // shown" and must stay distinct from a live value of 0.
        static juce::var displayed (juce::Slider& slider) { return slider.getProperties()[Keys::followDisplayValue]; }

        juce::var stutterProperty (const juce::Identifier& key)
        {
            return ui().stutterKnob().mainSlider.getProperties()[key];
        }
    };

    // Each block changes one condition and restores a usable live value where needed, so a void
    // property can be traced to a single cause: Follow off, a NaN value, or power off.
    TEST_F (EditorRefresh, ShowsLiveFollowValuesOnlyWhileFollowAndPowerAreOn)
    {
        auto u = ui();
        auto& gate = u.gateKnob();
        // The live value is in place before Follow is on, so the void result below comes from the
        // switch and not from a missing value.
        setLive (FollowEffect::gate, 42.0f);

        u.tick();
        EXPECT_TRUE (displayed (gate.mainSlider).isVoid()) << "Follow off";

        setPlain ("gateFollowEnabled", 1.0f);
        u.tick();
        EXPECT_DOUBLE_EQ (static_cast<double> (displayed (gate.mainSlider)), 42.0);
        // The label shows the live value and not the parameter; the parameter's own 100.0% comes
        // back further down, once power is off.
        EXPECT_EQ (gate.valueLabel.getText(), "42.0%");
        EXPECT_TRUE (gate.followSettingsButton.getToggleState());

        // A value beyond the range shows at its end (GATE runs 5..100).
        setLive (FollowEffect::gate, 250.0f);
        u.tick();
        EXPECT_DOUBLE_EQ (static_cast<double> (displayed (gate.mainSlider)), 100.0);

        // NaN is the marker for "no live value". The previous tick left 100 in the property, so
        // this tick has to take it away and not merely skip the update.
        setLive (FollowEffect::gate, std::numeric_limits<float>::quiet_NaN());
        u.tick();
        EXPECT_TRUE (displayed (gate.mainSlider).isVoid()) << "no live value";

        // A valid number replaces the NaN first; otherwise the property would be void whether
        // power was on or off.
        setLive (FollowEffect::gate, 42.0f);
        setPlain ("power", 0.0f);
        u.tick();
        EXPECT_TRUE (displayed (gate.mainSlider).isVoid()) << "power off";
        EXPECT_EQ (gate.valueLabel.getText(), "100.0%");

        setPlain ("gateFollowEnabled", 0.0f);
        u.tick();
        EXPECT_FALSE (gate.followSettingsButton.getToggleState());
    }

    // FLANGER shows its live value on the local mix slider and leaves the main slider alone, while
    // VIBRATO shows it on neither and only lights its Follow button. Both have Follow on and a
    // live value stored, so the difference comes from the kind of target.
    TEST_F (EditorRefresh, MixTargetsShowTheLiveMixAndDepthTargetsOnlyTheirButton)
    {
        auto u = ui();
        // Both pointers are dereferenced just below, so a missing knob has to end the test here.
        ASSERT_NE (u.effectKnob (8), nullptr);
        ASSERT_NE (u.effectKnob (6), nullptr);
        auto& flanger = *u.effectKnob (8);
        auto& vibrato = *u.effectKnob (6);
        setPlain ("flangerFollowEnabled", 1.0f);
        setPlain ("vibratoFollowEnabled", 1.0f);
        setLive (FollowEffect::flanger, 35.0f);
        setLive (FollowEffect::vibrato, 80.0f);

        u.tick();
        EXPECT_DOUBLE_EQ (static_cast<double> (displayed (flanger.localMixSlider)), 35.0);
        EXPECT_EQ (flanger.localMixValueLabel.getText(), "35.0%");
        EXPECT_TRUE (displayed (flanger.mainSlider).isVoid());

        EXPECT_TRUE (displayed (vibrato.mainSlider).isVoid());
        EXPECT_TRUE (displayed (vibrato.localMixSlider).isVoid());
        EXPECT_TRUE (vibrato.followSettingsButton.getToggleState());

        setPlain ("flangerFollowEnabled", 0.0f);
        u.tick();
        EXPECT_TRUE (displayed (flanger.localMixSlider).isVoid());
        // The expected text is built from the parameter itself, so the check holds whatever the
        // default flanger mix is.
        EXPECT_EQ (flanger.localMixValueLabel.getText(), juce::String (plain ("flangerMix"), 1) + "%");
    }

    TEST_F (EditorRefresh, ShowsTheAutoStutterStepAndTimingOnStutterAndTheTimingButtons)
    {
        auto u = ui();

        struct Case
        {
            const char* what;
            bool autoOn;
            int mode;
            bool tripletSwitch;
            // Goes into autoStutterDisplayIndex; -1 means that no step is showing.
            int step;
            // Expected display rate, with -1 for a property that is not set. Step 9 gives rate 3
            // with suffix T, and step 14 gives rate 2 with suffix D.
            int rate;
            const char* suffix;
            const char* caption;
            bool triplet, dotted, freeMs;
        };

        // The rows share one window, and each sets all four inputs so that nothing carries over.
        // Row two keeps step 9 with auto off: the step is ignored and mode 2 supplies the D. Row
        // four has the same mode with auto on: the D stays, but the dotted button is dark, because
        // the lights then no longer come from that mode. In the last row the step supplies AUTO
        // and D while Free keeps FREE MS lit.
        const Case cases[] = {
            { "auto off, straight", false, 0, false, -1, -1, "", "LENGTH", false, false, false },
            { "auto off, dotted mode", false, 2, false, 9, -1, "D", "LENGTH", false, true, false },
            { "auto on, step 9: 1/16 triplet", true, 0, true, 9, 3, "T", "AUTO", true, false, false },
            { "auto on, no step: suffix from mode", true, 2, false, -1, -1, "D", "LENGTH", false, false, false },
            { "auto on, triplet timing, no step", true, 0, true, -1, -1, "", "LENGTH", true, false, false },
            { "auto on in Free: FREE MS stays lit", true, 3, false, -1, -1, "", "LENGTH", false, false, true },
            { "auto on in Free, dotted step", true, 3, false, 14, 2, "D", "AUTO", false, false, true },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.what);
            setPlain ("autoStutterEnabled", c.autoOn ? 1.0f : 0.0f);
            setPlain ("mode", static_cast<float> (c.mode));
            setPlain ("autoStutterTriplet", c.tripletSwitch ? 1.0f : 0.0f);
            processor->autoStutterDisplayIndex = c.step;
            u.tick();

            // The default of -1 matters: a missing property read as a plain int would give 0,
            // which could pass for a real rate.
            EXPECT_EQ (static_cast<int> (ui().stutterKnob().mainSlider.getProperties().getWithDefault (
                           Keys::autoStutterDisplayRate, -1)),
                       c.rate);
            EXPECT_EQ (stutterProperty (Keys::timingModeSuffix).toString(), c.suffix);
            EXPECT_EQ (stutterProperty (Keys::divisionCaption).toString(), c.caption);
            EXPECT_EQ (u.tripletButton().getToggleState(), c.triplet);
            EXPECT_EQ (u.dottedButton().getToggleState(), c.dotted);
            EXPECT_EQ (u.freeMsButton().getToggleState(), c.freeMs);
            EXPECT_EQ (u.stutterKnob().advancedButton.getToggleState(), c.autoOn);
            // The tooltips depend on auto alone, not on the mode or step of the row.
            EXPECT_EQ (u.tripletButton().getTooltip(),
                       c.autoOn ? "Auto: use Triplet for every step. Click again for Straight." : "Select triplet timing");
            EXPECT_EQ (u.dottedButton().getTooltip(),
                       c.autoOn ? "Auto: use Dotted for every step. Click again for Straight." : "Select dotted timing");
        }
    }

    TEST_F (EditorRefresh, AHostWriteOfFreeModeShowsFreeTimeWithinOneTick)
    {
        auto u = ui();
        setPlain ("mode", 3.0f);
        u.tick();
        EXPECT_TRUE (u.freeTimeKnob().isVisible());
        EXPECT_EQ (boundsOf (u.freeTimeKnob()), juce::Rectangle<int> (667, 128, 162, 38));
        EXPECT_EQ (u.modeCache(), 3);

        setPlain ("mode", 1.0f);
        u.tick();
        EXPECT_FALSE (u.freeTimeKnob().isVisible());
        // Hiding is not enough: the knob must also give up its area in the layout.
        EXPECT_TRUE (u.freeTimeKnob().getBounds().isEmpty());

        // And through the real timer.
        u.startRefreshTimer();
        // Mode is 1 and the knob is hidden at this point, and no tick() follows, so only the
        // running timer can make it visible.
        setPlain ("mode", 3.0f);
        EXPECT_TRUE (pumpUntil ([&u] { return u.freeTimeKnob().isVisible(); }));
    }

    // The box and the manager can each change first. The one that moved is copied to the other,
    // and lastComboIndex records the index they last agreed on, which is why it is checked after
    // each move.
    TEST_F (EditorRefresh, ThePresetBoxFollowsTheManagerAndAppliesAPickOnce)
    {
        auto u = ui();
        auto& box = u.presetBox();
        auto& presets = processor->presetManager;

        // The manager's selection moves (a restored state): the box follows, nothing is applied.
        presets.applyPreset (7);
        u.tick();
        EXPECT_EQ (box.getSelectedItemIndex(), 7);
        EXPECT_EQ (u.lastComboIndex(), 7);

        // 33 is a marker: applying a preset would load that preset's gate over it. The selection
        // is then moved by writing the property directly, which changes no parameter.
        setPlain ("gate", 33.0f);
        root().setProperty ("selectedPreset", 12, nullptr);
        u.tick();
        EXPECT_EQ (box.getSelectedItemIndex(), 12);
        EXPECT_EQ (u.lastComboIndex(), 12);
        EXPECT_FLOAT_EQ (plain ("gate"), 33.0f) << "following the manager applies nothing";

        // The box shows a preset the manager has not got yet: applied, once.
        box.setSelectedItemIndex (20, juce::dontSendNotification);
        u.tick();
        EXPECT_EQ (presets.getSelectedPreset(), 20);
        EXPECT_EQ (u.lastComboIndex(), 20);
        // The marker is set again after the preset was applied, so a second application on the
        // next tick would show up.
        setPlain ("gate", 33.0f);
        u.tick();
        EXPECT_FLOAT_EQ (plain ("gate"), 33.0f);

        // A user's pick in the box applies it through the change hook, once.
        box.setSelectedItemIndex (30, juce::sendNotificationSync);
        EXPECT_EQ (presets.getSelectedPreset(), 30);
        EXPECT_EQ (u.lastComboIndex(), 30);
        setPlain ("gate", 33.0f);
        u.tick();
        EXPECT_FLOAT_EQ (plain ("gate"), 33.0f);

        // Clean: the star is disabled and off; another preset: enabled, showing the favourite.
        presets.applyPreset (50);
        u.tick();
        EXPECT_FALSE (u.favouriteButton().isEnabled());
        EXPECT_FALSE (u.favouriteButton().getToggleState());

        // The favourite is marked before the preset is selected, so a single tick has to both
        // enable the star and light it.
        presets.setFavourite (4, true);
        presets.applyPreset (4);
        u.tick();
        EXPECT_TRUE (u.favouriteButton().isEnabled());
        EXPECT_TRUE (u.favouriteButton().getToggleState());

        presets.clearSelectedPreset();
        u.tick();
        EXPECT_EQ (box.getSelectedItemIndex(), -1);
        EXPECT_EQ (u.lastComboIndex(), -1);
        EXPECT_FALSE (u.favouriteButton().isEnabled());
    }

    TEST_F (EditorRefresh, AUserPresetWhoseFileIsGoneClearsTheSelection)
    {
        // The fixture has already opened a window. It is closed so that the stale selection is in
        // place before the next one is built.
        editor.reset();
        const auto missingId = juce::Uuid().toString();
        ASSERT_FALSE (processor->presetManager.fileForUserPreset (missingId).exists());
        root().setProperty ("selectedPreset", -1, nullptr);
        root().setProperty ("selectedUserPreset", missingId, nullptr);

        open();
        EXPECT_EQ (processor->presetManager.getSelectedUserPresetId(), "");
        EXPECT_EQ (processor->presetManager.getSelectedPreset(), -1);
        EXPECT_EQ (ui().presetBox().getSelectedId(), 0);
        EXPECT_EQ (ui().presetBox().getText(), "");
        EXPECT_EQ (ui().lastUserId(), "");
        EXPECT_FALSE (ui().favouriteButton().isEnabled());
    }

    // Only the settings popups: a preset dialog goes when it tells the editor
    // it has finished (EditorPresets).
    TEST_F (EditorRefresh, DropsClosedPopups)
    {
        showOnDesktop();
        auto u = ui();
        auto content = std::make_unique<juce::Component>();
        content->setSize (100, 60);
        auto& box = editor->launchSettingsPopup (std::move (content), { 100, 100, 20, 20 });
        u.tick();
        EXPECT_EQ (u.openCallOuts(), 1u) << "an open popup stays";

        // This closes the box but does not remove it: it stays in the editor's list until the next
        // tick, so the reference is not used after that.
        box.exitModalState (0);
        box.setVisible (false);
        u.tick();
        EXPECT_EQ (u.openCallOuts(), 0u);
    }

    TEST_F (EditorRefresh, AnOutsidePressHidesTheSuggestionsAndAPressInsideKeepsThem)
    {
        editor->addToDesktop (0);
        auto u = ui();
        auto& popup = u.suggestionPopup();
        auto show = [&] { editor->showEffectPageSelector(); ASSERT_TRUE (popup.isVisible()); };
        // The event is made on the target and then translated to the editor. It still carries the
        // component that was pressed first, which lets the editor tell a press inside the popup
        // from one outside.
        auto press = [&] (juce::Component& target, juce::ModifierKeys mods)
        {
            Click c { target.getLocalBounds().getCentre().toFloat(), mods };
            editor->mouseDown (mouseEvent (target, c).getEventRelativeTo (editor.get()));
        };

        show();
        press (popup.buttons[0], juce::ModifierKeys::leftButtonModifier);
        EXPECT_TRUE (popup.isVisible());

        press (u.titleLabel(), juce::ModifierKeys::rightButtonModifier);
        EXPECT_TRUE (popup.isVisible());

        press (u.titleLabel(), juce::ModifierKeys::leftButtonModifier);
        EXPECT_FALSE (popup.isVisible());
        // Hiding also drops the pick callback, so one left from this use cannot run the next time
        // the popup is shown.
        EXPECT_TRUE (popup.onPick == nullptr);
    }

    TEST_F (EditorRefresh, ClosesWithPopupsOpenAndTheTimerRunning)
    {
        ui().startRefreshTimer();
        showOnDesktop();
        auto content = std::make_unique<juce::Component>();
        content->setSize (100, 60);
        editor->launchSettingsPopup (std::move (content), { 100, 100, 20, 20 });
        EXPECT_TRUE (ui().timerRunning());
        // The alert goes into the editor's own list. The false below only declines keyboard focus;
        // deletion on dismissal is off by default, so the list remains the owner.
        ui().presetAlerts().push_back (std::make_unique<juce::AlertWindow> ("a", "", juce::MessageBoxIconType::NoIcon));
        ui().presetAlerts().back()->enterModalState (false);

        // The preset browser opens as a call-out inside the editor.
        const int childrenBefore = editor->getNumChildComponents();
        ui().presetBox().showPopup();
        EXPECT_EQ (editor->getNumChildComponents(), childrenBefore + 1);

        // Destroys the window with the timer, a settings popup, a modal alert and the preset
        // browser all alive. Pumping afterwards delivers messages they had posted, and the modal
        // count confirms that nothing is left to block later tests.
        editor.reset();
        ASSERT_TRUE (pumpPosted());
        EXPECT_EQ (juce::Component::getNumCurrentlyModalComponents(), 0);
    }
} // namespace
} // namespace ovrex::test

/*
 * Compares two ways of reaching the same picture: a state loaded into a window that is already
 * open, and a window opened on that state. SetUp records two state blobs, and popups() lists what
 * can be open, each entry with its own way to open and close. The main test snapshots the window
 * as text lines for each popup after the load, then repeats the popups in a fresh window and
 * compares line by line. A second test covers value pills whose text editors are open during the
 * load.
 */
#include "controls/OwnedCallOut.h"
#include "controls/PresetPopupContent.h"
#include "editor/AdvancedSettingsOverlay.h"
#include "editor/AdvancedSettingsPanel.h"
#include "editor/EditorTestFixture.h"
#include "editor/ScratchFolders.h"
#include "support/GuiEvents.h"
#include "support/LayoutDump.h"
#include "support/ModalWindows.h"
#include "support/StateBlobs.h"

#include <functional>
#include <utility>
#include <vector>

// A host saves and restores the plug-in's state while the window is open,
// whichever popup or dialog the user has open at that moment. After one
// display refresh the window shows the restored state as a window opened on
// that state shows it: every control's text, value, toggle, visibility,
// bounds and display properties, inside the popups too.

namespace ovrex::test
{
namespace
{
    // One line per component below the root, depth first: what the layout
    // dump tells of it, and a slider's value or a button's toggle state.
    juce::StringArray whatItShows (juce::Component& root)
    {
        // Entry i of the layout dump is paired with order[i] below, so this walk must visit
        // components in the same order as the dump: a parent first, then its children.
        std::vector<juce::Component*> order;
        // A std::function, because the lambda has to call itself by name.
        std::function<void (juce::Component&)> collect = [&] (juce::Component& parent)
        {
            for (auto* child : parent.getChildren())
            {
                order.push_back (child);
                collect (*child);
            }
        };
        collect (root);

        const auto description = LayoutDump::describe (root);
        // Points into the array held by description, which therefore has to stay alive through the
        // loop.
        const auto* entries = description["components"].getArray();
        juce::StringArray lines;

        for (size_t i = 0; i < order.size(); ++i)
        {
            auto line = juce::JSON::toString ((*entries)[(int) i], true);

            if (auto* slider = dynamic_cast<juce::Slider*> (order[i]))
                line << " value " << juce::String (slider->getValue(), 6);
            if (auto* button = dynamic_cast<juce::Button*> (order[i]))
                line << " toggled " << (button->getToggleState() ? "yes" : "no");
            if (auto* box = dynamic_cast<juce::ComboBox*> (order[i]))
                line << " item " << box->getSelectedId();

            lines.add (line);
        }

        return lines;
    }

    ::testing::AssertionResult showTheSame (const juce::StringArray& seen, const juce::StringArray& expected)
    {
        if (seen == expected)
            return ::testing::AssertionSuccess();

        auto failure = ::testing::AssertionFailure();
        failure << seen.size() << " components shown, " << expected.size() << " expected";

        // Reports at most five differences to keep the message readable. Reading a StringArray
        // past its end gives an empty string, so with 3 lines seen and 5 expected, indexes 3 and 4
        // are reported as differences too.
        for (int i = 0, reported = 0; i < juce::jmax (seen.size(), expected.size()) && reported < 5; ++i)
            if (seen[i] != expected[i])
            {
                failure << "\n  at " << i << ":\n    shown    " << seen[i] << "\n    expected " << expected[i];
                ++reported;
            }

        return failure;
    }

    // The order of the bases matters: ScratchFolders is constructed before EditorTest and
    // destroyed after it, so it is there for as long as the processor is.
    class EditorStateRestore : protected ScratchFolders, public EditorTest
    {
    protected:
        // Bound while the fixture is constructed, so the processor has to exist by then and must
        // not be replaced during a test.
        PresetManager& presets = processor->presetManager;
        juce::String userPresetId;
        juce::MemoryBlock before, restored;

        // What opens a popup in a window and what closes it again.
        struct Popup
        {
            juce::String name;
            std::function<void (EditorStateRestore&)> open;
            std::function<void (EditorStateRestore&)> close;
        };

        // Records both states and leaves the processor on the first one. It opens no window; the
        // tests do that themselves once the states are ready.
        void SetUp() override
        {
            // Under Xvfb the application never counts as active by itself.
            OwnedCallOut::setApplicationActiveCheck ([] { return true; });

            // Checked before the first save, so a wrong folder ends the set-up before a preset is
            // written into it.
            ASSERT_TRUE (presets.getUserPresetFolder().isAChildOf (home)) << "not a scratch preset folder";
            ASSERT_TRUE (presets.saveUserPreset ("Kept", userPresetId).wasOk());
            before = stateOf (*processor);

            // Another preset, other favourites and other values of every
            // kind of control the popups and the window show.
            presets.applyPreset (12);
            presets.setFavourite (3, true);
            presets.setFavourite (12, true);

            // The typing test expects mix 25 and gateMix 60 literally. INPUT and HP RESO are
            // absent on purpose: popups open text editors on them, and their text has to be the
            // same in both states.
            const std::pair<const char*, float> values[] = {
                { "gateAttack", 120.0f },        { "gateRelease", 80.0f },       { "fadeCurve", -40.0f },
                { "lowPassResonance", 35.0f },   { "lowPassSlope", 2.0f },       { "distortTone", 70.0f },
                { "vibrato", 6.0f },             { "vibratoDepth", 150.0f },     { "tremoloDepth", 40.0f },
                { "flangerFeedback", 60.0f },    { "phaserStages", 3.0f },       { "delayFeedback", 70.0f },
                { "delayPingPong", 1.0f },       { "reverbPreDelay", 45.0f },    { "reverbDiffusion", 20.0f },
                { "autoStutterEnabled", 1.0f },  { "autoStutterFrom", 0.0f },    { "autoStutterTo", 5.0f },
                { "autoStutterMovement", 0.0f }, { "autoStutterGridSync", 0.0f }, { "gateFollowEnabled", 1.0f },
                { "gateFollowFrom", 70.0f },     { "filterFollowSource", 0.0f }, { "delayFollowEnabled", 1.0f },
                { "delayFollowMotion", 1.0f },   { "delayFollowTo", 80.0f },     { "mode", 3.0f },
                { "mix", 25.0f },                { "gateMix", 60.0f },           { "reverse", 1.0f },
            };

            // Runs after applyPreset, which would otherwise overwrite these values with those of
            // preset 12.
            for (const auto& [id, value] : values)
                setPlain (id, value);

            restored = stateOf (*processor);
            load (*processor, before);
        }

        // Modal windows go first, while the editor still exists, then the editor. The activity
        // check is removed last because it is static and would otherwise carry over into later
        // tests.
        void TearDown() override
        {
            dismissModalWindows();
            editor.reset();
            OwnedCallOut::setApplicationActiveCheck ({});
        }

        // Finds the first visible call-out among the editor's direct children. A box that has
        // closed but has not been dropped yet is invisible and so does not count; the result is
        // null when none is open.
        juce::CallOutBox* openBox() const
        {
            for (auto* child : editor->getChildren())
                if (auto* box = dynamic_cast<juce::CallOutBox*> (child); box != nullptr && box->isVisible())
                    return box;

            return nullptr;
        }

        // The preset browser's window, while it is open.
        PresetPopupContent* browser() const
        {
            // The content is the box's first child. The cast gives null for other popups, so this
            // also tells whether the open box is the browser at all.
            if (auto* box = openBox())
                return dynamic_cast<PresetPopupContent*> (box->getChildComponent (0));

            return nullptr;
        }

        // Dismissing a call-out takes effect through the message loop, so this pumps until the box
        // is gone. The tick then lets the editor drop its closed popup before the next one opens.
        static void closeBox (EditorStateRestore& t)
        {
            if (auto* box = t.openBox())
                box->dismiss();

            ASSERT_TRUE (pumpUntil ([&t] { return t.openBox() == nullptr; })) << "the popup did not close";
            t.ui().tick();
        }

        // The dialogs are modal windows and not call-outs inside the editor, so openBox() would
        // not find them.
        static void closeDialogs (EditorStateRestore& t)
        {
            dismissModalWindows();
            t.ui().tick();
        }

        // Types into a value pill until its suggestions show.
        static void typeInto (ParameterKnob& knob, const juce::Component& suggestions)
        {
            knob.valueLabel.showEditor();
            ASSERT_TRUE (pumpUntil ([&suggestions] { return suggestions.isVisible(); })) << "no suggestions shown";
        }

        // Keeps the function that finds the knob, not the knob itself. The lookup happens at
        // opening time, so one entry works in both windows.
        static Popup gearCard (const juce::String& caption, std::function<ParameterKnob&(EditorTestAccess)> knob)
        {
            return { caption + " card", [knob] (EditorStateRestore& t) { knob (t.ui()).advancedButton.onClick(); },
                     closeBox };
        }

        static Popup followPanel (int target)
        {
            return { juce::String (followDescriptors[target].label) + " Follow panel",
                     [target] (EditorStateRestore& t) { t.ui().followKnob (target)->followSettingsButton.onClick(); },
                     closeBox };
        }

        std::vector<Popup> popups()
        {
            std::vector<Popup> list {
                gearCard ("GATE", [] (EditorTestAccess u) -> ParameterKnob& { return u.gateKnob(); }),
                gearCard ("FILTER", [] (EditorTestAccess u) -> ParameterKnob& { return u.filterKnob(); }),
            };

            // The number is the knob's index for effectKnob(). The capture copies slot into a
            // variable of its own, as a structured binding cannot be captured by plain name in
            // C++17.
            for (const auto& [caption, slot] : { std::pair { "FADE", 0 }, { "DISTORT", 2 }, { "VIBRATO", 6 },
                                                 { "TREMOLO", 7 }, { "FLANGER", 8 }, { "PHASER", 9 },
                                                 { "DELAY", 10 }, { "REVERB", 11 } })
                list.push_back (gearCard (caption, [slot = slot] (EditorTestAccess u) -> ParameterKnob&
                                          { return *u.effectKnob (slot); }));

            for (int target = 0; target < followTargetCount; ++target)
                if (! isRetiredFollowTarget (target))
                    list.push_back (followPanel (target));

            list.push_back ({ "Auto Stutter panel", [] (EditorStateRestore& t)
                              { t.ui().stutterKnob().advancedButton.onClick(); }, closeBox });

            list.push_back ({ "a card row's suggestions",
                              [] (EditorStateRestore& t)
                              {
                                  // The card has to be open before its row can be reached: the
                                  // call-out's first child is the overlay, and the overlay's
                                  // content is the panel that holds the rows.
                                  t.ui().filterKnob().advancedButton.onClick();
                                  auto* overlay = dynamic_cast<AdvancedSettingsOverlay*> (
                                      t.openBox()->getChildComponent (0));
                                  auto& card = dynamic_cast<AdvancedSettingsPanel&> (*overlay->content);
                                  // HP RESO: a value both states share, so the open editor's text is the same.
                                  typeInto (*card.rowKnobs[2], card.rowSuggestionPopup);
                              },
                              closeBox });

            list.push_back ({ "the preset browser", [] (EditorStateRestore& t) { t.ui().presetBox().showPopup(); },
                              [] (EditorStateRestore& t)
                              {
                                  t.ui().presetBox().closeBrowser();
                                  t.ui().tick();
                              } });

            list.push_back ({ "the save dialog", [] (EditorStateRestore& t) { t.ui().saveButton().onClick(); },
                              closeDialogs });

            // Calls the delete hook directly, so the browser need not be open. The hook takes the
            // preset's id with a "U" in front.
            list.push_back ({ "the delete dialog",
                              [] (EditorStateRestore& t)
                              { t.ui().presetBox().onDeleteUserPreset ("U" + t.userPresetId); },
                              closeDialogs });

            // INPUT: a value both states share, as above.
            list.push_back ({ "a pill's value suggestions",
                              [] (EditorStateRestore& t) { typeInto (t.ui().inputKnob(), t.ui().suggestionPopup()); },
                              [] (EditorStateRestore& t) { t.ui().inputKnob().valueLabel.hideEditor (true); } });

            list.push_back ({ "the page chooser", [] (EditorStateRestore& t) { t.editor->showEffectPageSelector(); },
                              [] (EditorStateRestore& t) { t.ui().suggestionPopup().hide(); } });

            return list;
        }

        // The popup's own refresh, where it has one: the browser re-reads its lists every 100 ms.
        void refreshPopup()
        {
            // Called directly so that the snapshot does not depend on when the browser's own timer
            // fires. With another popup open, browser() is null and nothing happens.
            if (auto* content = browser())
                content->refreshEntriesFromProviders (false);
        }

        // Repeats the main test's steps of opening, pumping, ticking and refreshing, so both
        // snapshots are taken at the same stage. The snapshot comes before closing, which would
        // take the popup out of the tree.
        juce::StringArray showWith (const Popup& popup)
        {
            popup.open (*this);
            pumpPosted();
            ui().tick();
            refreshPopup();
            auto seen = whatItShows (*editor);
            popup.close (*this);
            return seen;
        }
    };

    //==============================================================================
    TEST_F (EditorStateRestore, WithAnyPopupOpenTheWindowShowsARestoredStateAfterOneTick)
    {
        // Built before a window exists. That works because the entries look up their controls only
        // when they are run.
        const auto list = popups();
        std::vector<juce::StringArray> seen;

        // Each popup open in a window on the first state, then the other restored.
        open();

        for (const auto& popup : list)
        {
            SCOPED_TRACE (popup.name);
            // The previous round left the other state loaded, so each round goes back to the first
            // one and shows it before its popup opens.
            load (*processor, before);
            ui().tick();

            popup.open (*this);
            pumpPosted();
            ui().tick();

            // The popup is already open here. The single tick that follows is all the window gets
            // to catch up.
            load (*processor, restored);
            ui().tick();
            refreshPopup();
            seen.push_back (whatItShows (*editor));
            popup.close (*this);
        }

        // The processor still holds the restored state from the last round, so the next window
        // opens on it without another load.
        editor.reset();

        // The same popups in a window opened on the restored state.
        open();

        for (size_t i = 0; i < list.size(); ++i)
        {
            SCOPED_TRACE (list[i].name);
            EXPECT_TRUE (showTheSame (seen[i], showWith (list[i])));
        }
    }

    TEST_F (EditorStateRestore, AValueBeingTypedKeepsItsTextAndThePillShowsTheRestoredValueOnceTypingEnds)
    {
        open();
        auto& mix = ui().mixKnob();
        auto& gateMix = ui().gateKnob();

        // Typing cancelled with Escape, and typing committed with Enter.
        const std::pair<bool, const char*> endings[] = { { true, "25.0%" }, { false, "33.0%" } };

        // Both rounds start from the first state. Cancelling must show the restored 25.0%, while
        // committing puts the typed 33 over it and shows 33.0%.
        for (const auto& [discard, shown] : endings)
        {
            SCOPED_TRACE (discard ? "cancelled" : "committed");
            load (*processor, before);
            ui().tick();

            typeInto (mix, ui().suggestionPopup());
            mix.valueLabel.getCurrentTextEditor()->setText ("33", false);
            // This second editor is opened but left untouched, and it is discarded in both rounds,
            // so its pill must end at the restored 60.0% either way.
            gateMix.localMixValueLabel.showEditor();
            pumpPosted();

            load (*processor, restored);
            ui().tick();

            EXPECT_EQ (mix.valueLabel.getCurrentTextEditor()->getText(), "33") << "typing is never overwritten";
            // Only the text is held back while a pill is being edited; the sliders beneath take
            // the restored values at once.
            EXPECT_EQ (mix.mainSlider.getValue(), 25.0);
            EXPECT_EQ (gateMix.localMixSlider.getValue(), 60.0);

            mix.valueLabel.hideEditor (discard);
            gateMix.localMixValueLabel.hideEditor (true);
            // The labels are checked after one more tick, the first to run with both editors
            // closed.
            ui().tick();

            EXPECT_EQ (mix.valueLabel.getText(), shown);
            EXPECT_EQ (gateMix.localMixValueLabel.getText(), "60.0%");
            EXPECT_FALSE (ui().suggestionPopup().isVisible());
        }
    }
} // namespace
} // namespace ovrex::test

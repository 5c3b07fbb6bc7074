/*
 * Drives the editor through its buttons' click handlers and the page chooser, then compares what
 * the editor shows with what the processor and its state hold. The page tests follow the page
 * number, the label, the state property and the visible knobs together. The mode test is a table:
 * for each row the old editor is closed, the parameters are set, a new editor is opened and a
 * recorder is attached before one button is pressed. That order keeps the preparation out of the
 * counted writes.
 */
#include "EditorTestFixture.h"

#include "support/GuiEvents.h"

#include <map>

// The four effect pages (arrows that wrap, the page chooser, the knobs each
// page shows) and the timing-mode buttons, with and without Auto Stutter,
// counted write by write as a host would see them.

namespace ovrex::test
{
namespace
{
    // Counts the host-notifying writes and gestures of each parameter.
    struct HostRecorder : juce::AudioProcessorListener
    {
        // Keyed by parameter ID. Looking up a missing ID inserts 0, so an expectation of no writes
        // needs no entry made beforehand.
        std::map<juce::String, int> writes, gestures;
        juce::AudioProcessor& processor;

        // Registered for exactly its own lifetime, so the processor must outlive the recorder.
        explicit HostRecorder (juce::AudioProcessor& p) : processor (p) { processor.addListener (this); }
        ~HostRecorder() override { processor.removeListener (this); }

        juce::String idOf (int index) const
        {
            // An index out of range yields a null pointer and a parameter of another type fails
            // the cast; both end up under the empty string.
            auto* p = dynamic_cast<juce::RangedAudioParameter*> (processor.getParameters()[index]);
            return p != nullptr ? p->getParameterID() : juce::String();
        }

        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { ++writes[idOf (index)]; }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
        {
            ++gestures[idOf (index)];
        }
    };

    // Joins the four named knobs and the slot knobs, passing over hidden ones and slots without a
    // knob. Sorting makes the result independent of slot order, so expected captions must be
    // written in alphabetical order.
    juce::StringArray visiblePageKnobCaptions (EditorTestAccess& u)
    {
        juce::StringArray captions;

        for (auto* knob : { &u.gateKnob(), &u.smoothKnob(), &u.filterKnob(), &u.widthKnob() })
            if (knob->isVisible())
                captions.add (knob->captionLabel.getText());

        for (int slot = 0; slot < effectSlotCount; ++slot)
            if (auto* knob = u.effectKnob (slot); knob != nullptr && knob->isVisible())
                captions.add (knob->captionLabel.getText());

        captions.sort (false);
        return captions;
    }

    TEST_F (EditorTest, EachPageShowsItsKnobsAndTheArrowsWrap)
    {
        open();
        auto u = ui();

        const char* const pages[] = { "FADE FILTER GATE SMOOTH", "DISTORT LO-FI PHONE WIDTH",
                                      "FLANGER PHASER TREMOLO VIBRATO", "DELAY REVERB" };

        for (int page = 0; page < 4; ++page)
        {
            SCOPED_TRACE (page);
            EXPECT_EQ (u.effectPage(), page);
            EXPECT_EQ (u.pageLabel().getText(), juce::String (page + 1) + "/4");
            EXPECT_EQ (static_cast<int> (root()["effectPage"]), page);
            EXPECT_EQ (visiblePageKnobCaptions (u).joinIntoString (" "), pages[page]);
            // Moves on to the page the next pass checks. The fourth click leaves page 3 and must
            // wrap to 0.
            u.nextPageButton().onClick();
        }

        EXPECT_EQ (u.effectPage(), 0) << "right of the fourth page is the first";
        u.previousPageButton().onClick();
        EXPECT_EQ (u.effectPage(), 3) << "left of the first page is the fourth";
    }

    TEST_F (EditorTest, ThePageChooserOffersTheFourPagesAndShowsThePick)
    {
        open();
        editor->addToDesktop (0);
        auto u = ui();
        auto& popup = u.suggestionPopup();

        click (u.pageLabel(), u.pageLabel().getLocalBounds().getCentre().toFloat());
        ASSERT_TRUE (popup.isVisible());
        EXPECT_EQ (popup.valueCount, 4);
        // Buttons count from 0 and labels from 1, so button 2 reads 3/4 and leads to page 2.
        EXPECT_EQ (popup.buttons[2].getButtonText(), "3/4");

        popup.buttons[2].onClick();
        EXPECT_FALSE (popup.isVisible());
        EXPECT_EQ (u.effectPage(), 2);
        EXPECT_EQ (u.pageLabel().getText(), "3/4");
        EXPECT_EQ (static_cast<int> (root()["effectPage"]), 2);
        EXPECT_EQ (visiblePageKnobCaptions (u).joinIntoString (" "), "FLANGER PHASER TREMOLO VIBRATO");
    }

    struct ModeCase
    {
        const char* what;
        bool autoOn;
        int mode;
        bool triplet, dotted; // the Auto Stutter switches before
        int button;           // 1 TRIPLET, 2 DOTTED, 3 FREE MS
        int expectedMode;
        bool expectedTriplet, expectedDotted;
        // These numbers serve for the gestures as well, since each write must come with one
        // gesture of its own.
        int modeWrites, tripletWrites, dottedWrites;
    };

    // Modes are 0 straight, 1 triplet, 2 dotted, 3 free. With Auto on and triplet set, DOTTED
    // clears one switch and sets the other, one write each, while mode stays 0. The row that
    // starts at mode 2 shows that a nonzero mode is left alone too.
    const ModeCase modeCases[] = {
        { "straight, TRIPLET: triplet", false, 0, false, false, 1, 1, false, false, 1, 0, 0 },
        { "triplet, TRIPLET: straight", false, 1, false, false, 1, 0, false, false, 1, 0, 0 },
        { "triplet, DOTTED: dotted at once", false, 1, false, false, 2, 2, false, false, 1, 0, 0 },
        { "free, FREE MS: straight", false, 3, false, false, 3, 0, false, false, 1, 0, 0 },
        { "auto, none, TRIPLET: only the triplet switch", true, 0, false, false, 1, 0, true, false, 0, 1, 0 },
        { "auto, triplet, DOTTED: both switches", true, 0, true, false, 2, 0, false, true, 0, 1, 1 },
        { "auto, dotted, DOTTED: cleared", true, 0, false, true, 2, 0, false, false, 0, 0, 1 },
        { "auto, triplet, TRIPLET: cleared", true, 2, true, false, 1, 2, false, false, 0, 1, 0 },
        { "auto, FREE MS still acts on mode", true, 0, false, false, 3, 3, false, false, 1, 0, 0 },
    };

    TEST_F (EditorTest, TimingButtonsSwitchModeOrTheAutoStutterTimingWithOneGesturePerWrite)
    {
        for (const auto& c : modeCases)
        {
            SCOPED_TRACE (c.what);
            // The previous row's editor goes first, so it cannot react to the values set below,
            // and the new one has to read them on opening.
            editor.reset();
            setPlain ("autoStutterEnabled", c.autoOn ? 1.0f : 0.0f);
            setPlain ("mode", static_cast<float> (c.mode));
            setPlain ("autoStutterTriplet", c.triplet ? 1.0f : 0.0f);
            setPlain ("autoStutterDotted", c.dotted ? 1.0f : 0.0f);
            open();
            auto u = ui();

            HostRecorder host (*processor);
            // The null entry at 0 lets the table's button numbers 1 to 3 index the array directly.
            juce::Button* buttons[] = { nullptr, &u.tripletButton(), &u.dottedButton(), &u.freeMsButton() };
            buttons[c.button]->onClick();

            EXPECT_EQ (static_cast<int> (plain ("mode")), c.expectedMode);
            EXPECT_EQ (plain ("autoStutterTriplet") >= 0.5f, c.expectedTriplet);
            EXPECT_EQ (plain ("autoStutterDotted") >= 0.5f, c.expectedDotted);
            EXPECT_EQ (host.writes["mode"], c.modeWrites);
            EXPECT_EQ (host.writes["autoStutterTriplet"], c.tripletWrites);
            EXPECT_EQ (host.writes["autoStutterDotted"], c.dottedWrites);
            EXPECT_EQ (host.gestures["mode"], c.modeWrites);
            EXPECT_EQ (host.gestures["autoStutterTriplet"], c.tripletWrites);
            EXPECT_EQ (host.gestures["autoStutterDotted"], c.dottedWrites);

            // The buttons show the change at once, without waiting for the timer.
            const int shown = c.autoOn ? processor->autoStutterTimingMode.getMode() : c.expectedMode;
            // With Auto on, TRIPLET and DOTTED must match the processor's Auto Stutter timing and
            // not the mode parameter; FREE MS and its knob follow the mode in both cases.
            EXPECT_EQ (u.tripletButton().getToggleState(), shown == 1);
            EXPECT_EQ (u.dottedButton().getToggleState(), shown == 2);
            EXPECT_EQ (u.freeMsButton().getToggleState(), c.expectedMode == 3);
            EXPECT_EQ (u.freeTimeKnob().isVisible(), c.expectedMode == 3);
        }
    }
} // namespace
} // namespace ovrex::test

#include "EditorTestFixture.h"

#include "look/PropertyKeys.h"
#include "support/LayoutDump.h"

// The layout from the 930 x 601 design: every control on its design
// rectangle at the design size, and the worked examples of the scaling rules
// at the default, smallest and largest sizes.

namespace ovrex::test
{
namespace
{
    namespace Keys = PropertyKeys;
    using R = juce::Rectangle<int>;

    // A control in a layout dump of the window: the entry with the component
    // ID, or the child of that entry with the name (or text).
    juce::var dumped (const juce::var& description, const juce::String& id, const juce::String& childName = {})
    {
        const auto* components = description["components"].getArray();
        int parent = -1;

        for (int i = 0; components != nullptr && i < components->size(); ++i)
        {
            const auto& c = components->getReference (i);

            if (parent < 0 && c["id"].toString() == id)
            {
                if (childName.isEmpty())
                    return c;

                parent = i;
            }
            else if (parent >= 0 && static_cast<int> (c["parent"]) == parent
                     && (c["name"].toString() == childName || c["text"].toString() == childName))
            {
                return c;
            }
        }

        return {};
    }

    struct Placed
    {
        const char* id;
        const char* child; // a child's name, or empty for the control itself
        R bounds;          // in the editor's coordinates
        bool visible = true;
    };

    const Placed designRectangles[] = {
        { "previousPresetButton", "", { 223, 13, 36, 36 } },
        { "presetBox", "", { 276, 13, 318, 36 } },
        { "nextPresetButton", "", { 611, 13, 36, 36 } },
        { "favouriteButton", "", { 664, 13, 36, 36 } },
        { "saveButton", "", { 717, 13, 36, 36 } },
        { "powerButton", "", { 801, 13, 112, 36 } },
        { "titleLabel", "", { 293, 78, 344, 34 } },
        { "inputKnob", "", { 65, 79, 136, 46 } },
        { "outputKnob", "", { 731, 79, 136, 46 } },
        { "mixKnob", "", { 316, 143, 298, 49 } },
        { "stutterKnob", "", { 93, 164, 181, 233 } },
        { "refreshKnob", "", { 657, 164, 181, 233 } },
        { "stutterKnob", "Advanced settings", { 102, 370, 24, 24 } },
        { "stutterKnob", "AUTO", { 132, 370, 55, 24 } },
        { "extendLoopButton", "", { 699, 370, 96, 24 } },
        { "processedView", "", { 303, 217, 320, 57 } },
        { "waveformView", "", { 294, 276, 338, 47 } },
        { "reverseButton", "", { 261, 342, 77, 33 } },
        { "tripletButton", "", { 343, 342, 77, 33 } },
        { "dottedButton", "", { 425, 342, 77, 33 } },
        { "freeMsButton", "", { 507, 342, 77, 33 } },
        { "freezeButton", "", { 589, 342, 77, 33 } },
        { "freeTimeKnob", "", { 0, 0, 0, 0 }, false },
        { "pageLabel", "", { 868, 409, 43, 19 } },
        { "previousPageButton", "", { 11, 462, 32, 42 } },
        { "nextPageButton", "", { 887, 462, 32, 42 } },
        { "gateKnob", "", { 51, 414, 182, 135 } },
        { "smoothKnob", "", { 266, 414, 182, 135 } },
        { "fadeKnob", "", { 481, 414, 182, 135 } },
        { "filterKnob", "", { 696, 414, 183, 135 } },
        { "gateKnob", "FOLLOW", { 85, 526, 60, 21 } },
        { "gateKnob", "Advanced settings", { 209, 525, 24, 24 } },
        { "smoothKnob", "Advanced settings", { 0, 0, 0, 0 }, false },
        { "fadeKnob", "FOLLOW", { 0, 0, 0, 0 }, false },
        { "fadeKnob", "Advanced settings", { 639, 525, 24, 24 } },
        { "filterKnob", "FOLLOW", { 731, 526, 60, 21 } },
        { "filterKnob", "Advanced settings", { 855, 525, 24, 24 } },
    };

    TEST_F (EditorTest, EveryControlSitsOnItsDesignRectangleAtTheDesignSize)
    {
        open (930, 601);
        auto u = ui();
        const auto description = LayoutDump::describe (*editor);

        for (const auto& p : designRectangles)
        {
            SCOPED_TRACE (juce::String (p.id) + " " + p.child);
            const auto entry = dumped (description, p.id, p.child);
            ASSERT_TRUE (entry.isObject());
            EXPECT_EQ (static_cast<bool> (entry["visible"]), p.visible);

            // A hidden child keeps whatever bounds it had; a hidden control of
            // the editor's own (FREE TIME) has none.
            if (p.visible || p.child[0] == 0)
            {
                EXPECT_EQ (LayoutDump::boundsOf (entry), p.bounds);
            }
        }

        // The local MIX knob and its value label of GATE (both unnamed).
        EXPECT_EQ (boundsOf (u.gateKnob().localMixSlider), R (194, 461, 32, 32));
        EXPECT_EQ (boundsOf (u.gateKnob().localMixValueLabel), R (181, 493, 59, 18));

        EXPECT_EQ (u.headerArea(), R (0, 0, 930, 75));
        EXPECT_EQ (u.bodyArea(), R (0, 59, 930, 542));
        EXPECT_EQ (u.effectsPanelArea(), R (11, 401, 908, 161));
        EXPECT_EQ (u.waveformPanelArea(), R (288, 206, 350, 123));
        EXPECT_EQ (u.inputMeterArea(), R (23, 132, 42, 259));
        EXPECT_EQ (u.outputMeterArea(), R (865, 132, 42, 259));

        const R cells[] = { { 42, 411, 200, 141 }, { 257, 411, 200, 141 }, { 472, 411, 200, 141 },
                            { 687, 411, 201, 141 } };

        for (int i = 0; i < 8; ++i)
            EXPECT_EQ (u.effectCell (i), i < 4 ? cells[i] : R()) << i;

        // The layout scale is 1 on the editor, every knob and the scaled
        // buttons; every knob of the window is one of the table's.
        std::vector<juce::Component*> scaled { editor.get() };

        for (size_t row = 0; row < editorKnobs().size(); ++row)
        {
            EXPECT_EQ (u.knob (row).getParentComponent(), editor.get()) << row;
            scaled.push_back (&u.knob (row));
        }

        int knobChildren = 0;
        for (auto* child : editor->getChildren())
            knobChildren += dynamic_cast<ParameterKnob*> (child) != nullptr ? 1 : 0;

        EXPECT_EQ (knobChildren, static_cast<int> (editorKnobs().size()));

        for (juce::Component* c : { static_cast<juce::Component*> (&u.previousPresetButton()),
                                    static_cast<juce::Component*> (&u.presetBox()),
                                    static_cast<juce::Component*> (&u.pageLabel()),
                                    static_cast<juce::Component*> (&u.freezeButton()),
                                    static_cast<juce::Component*> (&u.extendLoopButton()) })
            scaled.push_back (c);

        for (auto* c : scaled)
            EXPECT_EQ (static_cast<double> (c->getProperties()[Keys::ovrexLayoutScale]), 1.0) << c->getName();

        EXPECT_EQ (static_cast<int> (root()["editorWidth"]), 930);
        EXPECT_EQ (static_cast<int> (root()["editorHeight"]), 601);
    }

    TEST_F (EditorTest, ScalesByTheWorkedExamples)
    {
        open (950, 630);
        auto u = ui();
        EXPECT_EQ (boundsOf (u.previousPresetButton()), R (228, 14, 37, 37));
        EXPECT_EQ (boundsOf (u.presetBox()), R (282, 14, 325, 37));
        EXPECT_EQ (u.headerArea().getHeight(), 79);
        EXPECT_EQ (u.bodyArea(), R (0, 62, 950, 568));
        EXPECT_EQ (static_cast<int> (root()["editorWidth"]), 950);
        EXPECT_EQ (static_cast<int> (root()["editorHeight"]), 630);

        // Smallest: geometry shrinks, text does not.
        editor->setSize (775, 525);
        EXPECT_EQ (boundsOf (u.previousPresetButton()), R (186, 12, 30, 30));
        EXPECT_EQ (boundsOf (u.stutterKnob()), R (77, 143, 151, 203));
        EXPECT_EQ (static_cast<double> (editor->getProperties()[Keys::ovrexLayoutScale]), 1.0);
        EXPECT_FLOAT_EQ (u.pageLabel().getFont().getHeight(), 12.0f);
        EXPECT_FLOAT_EQ (u.titleLabel().getFont().getHeight(), 26.0f);

        // Largest: the panel term no longer decides STUTTER's top; the title stops at 40.
        editor->setSize (1375, 950);
        EXPECT_EQ (boundsOf (u.stutterKnob()), R (137, 267, 268, 345));
        EXPECT_FLOAT_EQ (u.titleLabel().getFont().getHeight(), 40.0f);
        EXPECT_NEAR (static_cast<double> (editor->getProperties()[Keys::ovrexLayoutScale]), 1375.0 / 930.0, 1e-6);
        EXPECT_NEAR (static_cast<double> (u.gateKnob().getProperties()[Keys::ovrexLayoutScale]), 1375.0 / 930.0, 1e-6);
        EXPECT_FLOAT_EQ (u.pageLabel().getFont().getHeight(), 12.0f * (1375.0f / 930.0f));
    }

    TEST_F (EditorTest, AWideWindowKeepsProportionsAndSpreadsTheCentresAndStretchedAreas)
    {
        open (1375, 601);
        auto u = ui();
        const float sx = 1375.0f / 930.0f;

        // Controls keep the design's scale (s = sy = 1) and their centres move.
        const auto box = boundsOf (u.presetBox());
        EXPECT_EQ (box.getWidth(), 318);
        EXPECT_EQ (box.getHeight(), 36);
        EXPECT_NEAR (box.getCentreX(), (276.0f + 159.0f) * sx, 1.0f);

        EXPECT_EQ (u.effectsPanelArea(), R (juce::roundToInt (11.0f * sx), 401, juce::roundToInt (908.0f * sx), 161));
        EXPECT_EQ (u.waveformPanelArea().getWidth(), juce::roundToInt (350.0f * sx));
        EXPECT_EQ (u.headerArea().getWidth(), 1375);
    }

    TEST_F (EditorTest, PagesOfFewerKnobsKeepAFullPagesCellWidthAndAreCentred)
    {
        root().setProperty ("effectPage", 3, nullptr);
        open (930, 601);
        auto u = ui();

        EXPECT_EQ (u.effectCell (0), R (257, 411, 200, 141));
        EXPECT_EQ (u.effectCell (1), R (472, 411, 200, 141));

        for (int i = 2; i < 8; ++i)
            EXPECT_EQ (u.effectCell (i), R()) << i;

        ASSERT_NE (u.effectKnob (10), nullptr);
        ASSERT_NE (u.effectKnob (11), nullptr);
        EXPECT_EQ (boundsOf (*u.effectKnob (10)), R (266, 414, 182, 135));
        EXPECT_EQ (boundsOf (*u.effectKnob (11)), R (481, 414, 182, 135));
    }

    // A window closed at its smallest size opens at that size as one resized
    // there does; the resize limits give the editor that size before its
    // controls are set up.
    TEST_F (EditorTest, AnEditorReopenedAtTheSmallestSizeIsLaidOutAsOneResizedThere)
    {
        open (930, 601);
        editor->setSize (OvrexAudioProcessorEditor::minimumWidth, OvrexAudioProcessorEditor::minimumHeight);
        const auto resizedThere = LayoutDump::toJson (*editor);
        editor.reset();

        open (0, 0);
        ASSERT_EQ (editor->getBounds(), R (0, 0, OvrexAudioProcessorEditor::minimumWidth,
                                           OvrexAudioProcessorEditor::minimumHeight));
        EXPECT_TRUE (LayoutDump::toJson (*editor) == resizedThere) << "the layouts differ";
        EXPECT_EQ (boundsOf (ui().mixKnob().valueLabel), R (438, 126, 72, 17));
    }

    // The preset box, its arrows, the star, save and POWER are one component
    // spanning them; a click between them reaches the editor as before.
    TEST_F (EditorTest, ThePresetHeaderSpansItsControlsAndLeavesTheGapsToTheEditor)
    {
        open (930, 601);
        auto u = ui();
        auto& header = u.presetHeader();

        EXPECT_EQ (header.getParentComponent(), editor.get());
        EXPECT_EQ (boundsOf (header), R (223, 13, 690, 36));

        for (juce::Component* c : { static_cast<juce::Component*> (&u.previousPresetButton()),
                                    static_cast<juce::Component*> (&u.presetBox()),
                                    static_cast<juce::Component*> (&u.nextPresetButton()),
                                    static_cast<juce::Component*> (&u.favouriteButton()),
                                    static_cast<juce::Component*> (&u.saveButton()),
                                    static_cast<juce::Component*> (&u.powerButton()) })
            EXPECT_EQ (c->getParentComponent(), &header) << c->getComponentID();

        // Between the left arrow (223..259) and the box (276..), and between
        // save and POWER (hit testing looks only at shown components).
        editor->setVisible (true);

        for (const auto gap : { juce::Point<int> (267, 30), juce::Point<int> (777, 30) })
            EXPECT_EQ (editor->getComponentAt (gap), editor.get()) << gap.toString();

        EXPECT_EQ (editor->getComponentAt (juce::Point<int> (240, 30)), &u.previousPresetButton());
    }

    TEST_F (EditorTest, ACompactKnobIsLaidOutNormallyAgainEvenWhenItsBoundsStay)
    {
        open (930, 601);
        auto& gate = ui().gateKnob();
        const auto normalGear = gate.advancedButton.getBounds();

        gate.setLayout (KnobLayout::compactSettingsRow);
        ASSERT_NE (gate.advancedButton.getBounds(), normalGear);

        editor->resized();
        EXPECT_EQ (gate.getLayout(), KnobLayout::effectKnob);
        EXPECT_EQ (gate.advancedButton.getBounds(), normalGear);
    }
} // namespace
} // namespace ovrex::test

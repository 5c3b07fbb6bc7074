/*
 * Each test builds a fresh panel over the fixture's parameters and reads the panel's child
 * components directly. Values are checked both ways: a parameter is written with setPlain and the
 * control read back, or a control is operated and the parameter read with plain. A parameter set
 * before makePanel tests the state the panel opens in; one set afterwards tests that an open panel
 * follows. The last tests compare label styles, child bounds at three panel sizes, and pixels of
 * the painted background.
 */
#include "editor/AutoStutterSettingsPanel.h"
#include "editor/SettingsChoiceLookAndFeel.h"
#include "editor/SettingsPopupFixture.h"
#include "look/PropertyKeys.h"
#include "support/LookTestSupport.h"

// The Auto Stutter popup: its four controls bound to their parameters, the
// grid-sync status, its texts and its layout.

namespace ovrex::test
{
namespace
{
    class AutoStutterSettingsPanelTest : public SettingsPopupTest
    {
    protected:
        // Built on request rather than with the fixture, so that a test can set parameters first.
        // The test owns the panel, which as a local goes before the fixture and the parameters it
        // refers to.
        std::unique_ptr<AutoStutterSettingsPanel> makePanel()
        {
            return std::make_unique<AutoStutterSettingsPanel> (parameters());
        }
    };

    const char* const followBars = "Follow DAW bar position";
    const char* const startAtFrom = "Start at FROM; pause in silence";

    //==============================================================================
    TEST_F (AutoStutterSettingsPanelTest, WithTheDefaultsItOpensOnAQuarterToASixteenthAndBackInSync)
    {
        auto panel = makePanel();

        EXPECT_EQ (panel->getBounds(), juce::Rectangle<int> (0, 0, 326, 206));
        EXPECT_EQ (panel->fromChoice.getText(), "1/4");
        EXPECT_EQ (panel->toChoice.getText(), "1/16");
        EXPECT_EQ (panel->movementChoice.getText(), "FROM -> TO -> FROM");
        EXPECT_TRUE (panel->gridSyncButton.getToggleState());
        EXPECT_EQ (panel->gridSyncButton.getButtonText(), "GRID SYNC");
        EXPECT_EQ (panel->gridSyncStatus.getText(), followBars);
    }

    TEST_F (AutoStutterSettingsPanelTest, TheGridSyncStatusFollowsTheSwitchWhoeverMovesIt)
    {
        // Switched off before the panel exists, so the first two checks cover what it reads on
        // opening, not a change it is told of.
        setPlain ("autoStutterGridSync", 0.0f);
        auto panel = makePanel();
        auto& button = panel->gridSyncButton;

        EXPECT_FALSE (button.getToggleState());
        EXPECT_EQ (panel->gridSyncStatus.getText(), startAtFrom);

        // triggerClick only posts a message, so the toggle changes once the message loop runs.
        // Without the pump the checks below would still see the old state.
        button.triggerClick();
        ASSERT_TRUE (pumpUntil ([&] { return button.getToggleState(); }));
        EXPECT_EQ (panel->gridSyncStatus.getText(), followBars);
        EXPECT_FLOAT_EQ (plain ("autoStutterGridSync"), 1.0f);
        EXPECT_EQ (button.getButtonText(), "GRID SYNC");

        setPlain ("autoStutterGridSync", 0.0f); // the host
        // Read straight after setPlain with no pump in the test, so button and status must both
        // have followed by the time it returns.
        EXPECT_FALSE (button.getToggleState());
        EXPECT_EQ (panel->gridSyncStatus.getText(), startAtFrom);
        EXPECT_EQ (button.getButtonText(), "GRID SYNC");
    }

    TEST_F (AutoStutterSettingsPanelTest, TheBoxesWriteTheirParametersInAnyOrder)
    {
        auto panel = makePanel();

        // FROM may be shorter than TO, longer or the same.
        const std::pair<int, int> pairs[] = { { 5, 0 }, { 0, 5 }, { 3, 3 } };
        // The numbers index the length list, 0 being 1/2 and 5 being 1/64, so { 5, 0 } runs from
        // the shortest to the longest. Both parameters are read after both boxes are set, so a TO
        // that pushed FROM aside would fail.
        for (const auto& [from, to] : pairs)
        {
            // The synchronous notification runs the box's change callbacks inside this call, which
            // lets the parameter be read without pumping messages.
            panel->fromChoice.setSelectedItemIndex (from, juce::sendNotificationSync);
            panel->toChoice.setSelectedItemIndex (to, juce::sendNotificationSync);
            EXPECT_FLOAT_EQ (plain ("autoStutterFrom"), static_cast<float> (from));
            EXPECT_FLOAT_EQ (plain ("autoStutterTo"), static_cast<float> (to));
        }

        // The panel opens on index 1, so choosing 0 is a real change; a box given the selection it
        // already has would notify nobody.
        panel->movementChoice.setSelectedItemIndex (0, juce::sendNotificationSync);
        EXPECT_FLOAT_EQ (plain ("autoStutterMovement"), 0.0f);

        // The other direction: the loop left FROM at 3, which is 1/16, so the text has to move to
        // the fifth entry.
        setPlain ("autoStutterFrom", 4.0f);
        EXPECT_EQ (panel->fromChoice.getText(), "1/32");
    }

    TEST_F (AutoStutterSettingsPanelTest, ItemsTooltipsAndTheSettingsLook)
    {
        auto panel = makePanel();
        const juce::StringArray lengths { "1/2", "1/4", "1/8", "1/16", "1/32", "1/64" };

        for (auto* box : { &panel->fromChoice, &panel->toChoice })
        {
            ASSERT_EQ (box->getNumItems(), lengths.size());
            for (int i = 0; i < lengths.size(); ++i)
            {
                EXPECT_EQ (box->getItemText (i), lengths[i]);
                // JUCE keeps item id 0 for "nothing selected", so ids run one ahead of the index:
                // 1/8 has index 2, the parameter's value, and id 3.
                EXPECT_EQ (box->getItemId (i), i + 1);
            }
        }

        EXPECT_EQ (panel->movementChoice.getItemText (0), "FROM -> TO");
        EXPECT_EQ (panel->movementChoice.getItemText (1), "FROM -> TO -> FROM");
        EXPECT_EQ (panel->movementChoice.getComponentID(), "autoStutterMovement");

        EXPECT_EQ (panel->fromChoice.getTooltip(), "First Stutter length in the Auto sequence.");
        EXPECT_EQ (panel->toChoice.getTooltip(), "Last Stutter length before Auto restarts or turns back.");
        EXPECT_TRUE (panel->movementChoice.getTooltip().startsWith ("FROM -> TO: restart at FROM after TO."));
        EXPECT_TRUE (panel->gridSyncButton.getTooltip().startsWith ("On: follow DAW bar position. Off: start at FROM"));

        for (auto* box : { &panel->fromChoice, &panel->toChoice, &panel->movementChoice })
        {
            // Addresses are compared, so the boxes must use the one shared instance and not merely
            // a look of the same class.
            EXPECT_EQ (&box->getLookAndFeel(), &settingsChoiceLookAndFeel());
            EXPECT_FALSE (box->getProperties().contains (PropertyKeys::followChoice));
            EXPECT_TRUE (box->isVisible());

            // Without the Follow popup's property, the base combo-box font.
            OvrexLookAndFeel base;
            EXPECT_FLOAT_EQ (settingsChoiceLookAndFeel().getComboBoxFont (*box).getExtraKerningFactor(),
                             base.getComboBoxFont (*box).getExtraKerningFactor());
        }

        // A property that was never set reads as a void var, which converts to false, so this
        // fails for a missing flag as well as a false one.
        EXPECT_TRUE (static_cast<bool> (panel->gridSyncButton.getProperties()[PropertyKeys::timingModeButton]));
        EXPECT_TRUE (panel->gridSyncButton.getClickingTogglesState());
    }

    TEST_F (AutoStutterSettingsPanelTest, LabelsAreInkCentredLeftInTheirSizes)
    {
        auto panel = makePanel();

        struct Expected
        {
            // Borrowed from the panel, so the table must not outlive it.
            juce::Label* label;
            const char* text;
            float height;
            const char* style;
        };

        const Expected expected[] = {
            { &panel->titleLabel, "AUTO STUTTER", 16.8f, "Bold" },
            { &panel->subtitleLabel, "One length step per bar", 13.2f, "Regular" },
            { &panel->fromCaption, "FROM", 12.0f, "Bold" },
            { &panel->toCaption, "TO", 12.0f, "Bold" },
            { &panel->movementCaption, "MOVEMENT", 12.0f, "Bold" },
            { &panel->gridSyncStatus, followBars, 12.0f, "Regular" },
        };

        for (const auto& e : expected)
        {
            EXPECT_EQ (e.label->getText(), e.text);
            // The tolerance absorbs float rounding yet still tells 12.0 from 13.2.
            EXPECT_NEAR (e.label->getFont().getHeight(), e.height, 1.0e-4) << e.text;
            EXPECT_EQ (e.label->getFont().getTypefaceStyle(), e.style) << e.text;
            EXPECT_EQ (e.label->findColour (juce::Label::textColourId).getARGB(), 0xff171817u);
            EXPECT_EQ (e.label->getJustificationType(), juce::Justification (juce::Justification::centredLeft));
            EXPECT_TRUE (e.label->isVisible());
        }
    }

    TEST_F (AutoStutterSettingsPanelTest, RowsAreCutFromTheTop)
    {
        auto panel = makePanel();

        // Bounds are relative to the panel. Margins of 13 leave 300 of the 326 pixels: two
        // captions of 150 side by side, or two boxes of 146 with a gap of 8, so the second box
        // starts at 13 + 146 + 8 = 167.
        const std::pair<juce::Component*, juce::Rectangle<int>> expected[] = {
            { &panel->titleLabel, { 13, 9, 300, 23 } },       { &panel->subtitleLabel, { 13, 32, 300, 19 } },
            { &panel->fromCaption, { 13, 58, 150, 15 } },     { &panel->toCaption, { 163, 58, 150, 15 } },
            { &panel->fromChoice, { 13, 74, 146, 27 } },      { &panel->toChoice, { 167, 74, 146, 27 } },
            { &panel->movementCaption, { 13, 110, 300, 15 } }, { &panel->movementChoice, { 13, 126, 300, 27 } },
            { &panel->gridSyncButton, { 13, 162, 105, 29 } }, { &panel->gridSyncStatus, { 127, 162, 186, 29 } },
        };

        for (const auto& [component, bounds] : expected)
            EXPECT_EQ (component->getBounds(), bounds);
        EXPECT_TRUE (childrenInsideAndApart (*panel));

        // Each cut takes at most what is left: too small a panel leaves the
        // later rows empty rather than spilling over the earlier ones or out.
        panel->setSize (60, 40);
        // The width is 60 - 2 * 13 = 34. The title wants 23 rows but gets 40 - 2 * 9 = 22, which
        // uses up the height.
        EXPECT_EQ (panel->titleLabel.getBounds(), juce::Rectangle<int> (13, 9, 34, 22));
        EXPECT_EQ (panel->gridSyncButton.getBounds().getHeight(), 0);
        EXPECT_TRUE (childrenInsideAndApart (*panel));

        // An odd width splits at its integer half.
        panel->setSize (327, 206);
        // 327 - 26 = 301 halves to 150, and the right-hand column takes the spare pixel: 151 for
        // the caption, 147 for the box.
        EXPECT_EQ (panel->toCaption.getBounds(), juce::Rectangle<int> (163, 58, 151, 15));
        EXPECT_EQ (panel->toChoice.getBounds(), juce::Rectangle<int> (167, 74, 147, 27));
        EXPECT_TRUE (childrenInsideAndApart (*panel));
    }

    TEST_F (AutoStutterSettingsPanelTest, ThePanelIsARoundedPaperCard)
    {
        auto panel = makePanel();
        const juce::Colour backdrop (0xff2040c0);
        // Calling paint directly draws the panel's own background without its children, so no
        // control can cover a sampled pixel.
        const auto image = render (326, 206, backdrop, [&] (juce::Graphics& g) { panel->paint (g); });

        EXPECT_TRUE (pixelNear (image, 160, 100, juce::Colour (0xfff4f0e8), 0));
        EXPECT_TRUE (pixelNear (image, 1, 100, juce::Colour (0xfff4f0e8), 1));
        // Opposite corner pixels must keep the exact backdrop, which shows that the rounding
        // leaves them unpainted; a square card would cover them.
        EXPECT_TRUE (pixelNear (image, 0, 0, backdrop, 0));
        EXPECT_TRUE (pixelNear (image, 325, 205, backdrop, 0));
    }

} // namespace
} // namespace ovrex::test

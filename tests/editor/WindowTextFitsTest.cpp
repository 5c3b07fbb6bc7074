#include "controls/PresetMenuRow.h"
#include "controls/PresetPopupContent.h"
#include "editor/EditorTestFixture.h"
#include "editor/PresetDialogs.h"
#include "editor/ScratchFolders.h"
#include "look/FittedText.h"
#include "look/FontCompat.h"
#include "look/Theme.h"
#include "support/DrawnTexts.h"
#include "support/GuiEvents.h"
#include "support/LayoutDump.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <vector>

// Every word whole: every text the window draws, in the editor and in every
// popup, at the smallest, the design, the opening and the largest sizes and a
// wide one, on every page and in FREE MS mode, fits the area it is drawn in.
// What is measured is what paint draws: every drawing path fits and draws
// its text through FittedText, which tells an observer of each text with the
// font and horizontal scale it is drawn in; the clip it is drawn into is the
// component's visible area. A user preset with a name of the 64 characters
// the save dialog takes is in the list: in the header and the browser it is
// one line, squeezed to the least and ellipsised, at the box's text height;
// in the Delete dialog whole.

namespace ovrex::test
{
namespace
{
    struct Size
    {
        int width, height;
    };

    juce::String describe (const juce::Font& font)
    {
        return font.getTypefaceName() + " " + font.getTypefaceStyle() + " " + juce::String (font.getHeight(), 2)
             + " x" + juce::String (font.getHorizontalScale(), 2);
    }

    juce::String drawnCharacters (const juce::GlyphArrangement& glyphs)
    {
        juce::String drawn;

        for (const auto& glyph : glyphs)
            drawn += glyph.getCharacter();

        return drawn;
    }

    // What is wrong with a name drawn as a preset name too long for its
    // area: anything but one line at the height asked for, squeezed to the
    // least, its first characters and an ellipsis inside the area.
    std::optional<juce::String> ellipsisFaultOf (const FittedText& text)
    {
        const auto& glyphs = text.getGlyphs();
        const auto lines = linesOf (glyphs);
        const auto name = "\"" + text.getText() + "\"";

        if (lines.size() != 1)
            return name + " on " + juce::String (lines.size()) + " lines";

        const auto& drawn = lines.front();
        const auto kept = drawn.dropLastCharacters (3);

        if (! drawn.endsWith ("...") || ! text.getText().startsWith (kept))
            return name + " drawn as \"" + drawn + "\"";

        const auto box = glyphs.getBoundingBox (0, -1, false);

        if (box.getX() < text.getArea().getX() - 1.0f || box.getRight() > text.getArea().getRight() + 1.0f)
            return name + " drawn past its area: " + box.toString() + " in " + text.getArea().toString();

        for (const auto& glyph : glyphs)
            if (std::abs (glyph.getBounds().getHeight() - text.getFont().getHeight()) > 0.01f)
                return name + " made smaller: " + juce::String (glyph.getBounds().getHeight(), 2) + " px";

        // The kept characters' span against their width unsqueezed.
        const int keptGlyphs = glyphs.getNumGlyphs() - 3;
        const auto span = glyphs.getBoundingBox (0, keptGlyphs, true).getWidth();
        const auto squeeze = span / text.getFont().getStringWidthFloat (text.getText().substring (0, keptGlyphs));

        if (std::abs (squeeze - Theme::minimumHorizontalScale) > 0.01f)
            return name + " squeezed to " + juce::String (squeeze, 3) + " before the ellipsis";

        return std::nullopt;
    }

    // What is wrong with a drawn text, if anything. A name may be ellipsised
    // as a preset name is.
    std::optional<juce::String> cutOf (const DrawnTexts::Entry& entry, const juce::StringArray& names)
    {
        const auto& text = entry.text;
        const auto& glyphs = text.getGlyphs();
        const auto in = " in " + describe (text.getFont());

        if (! text.isWhole() && names.contains (text.getText()))
            return ellipsisFaultOf (text);

        if (! text.isWhole())
            return "\"" + text.getText() + "\" drawn as \"" + drawnCharacters (glyphs) + "\": needs "
                 + juce::String (text.getFont().getStringWidthFloat (text.getText()), 1) + " px" + in + ", has "
                 + juce::String (text.getArea().getWidth(), 1);

        // Whole in its area, but the area may reach past the component (or
        // one of its parents), whose edge then cuts the ink. A glyph's
        // outline may reach a hair past its origin (a "T" does): less than
        // half a pixel of edge shading lost is no visible cut. (The outlines
        // are looked at only where the glyphs' boxes reach the edge.)
        const auto clip = entry.clip.toFloat();
        const auto boxes = glyphs.getBoundingBox (0, -1, false);

        if (boxes.getX() >= clip.getX() && boxes.getRight() <= clip.getRight())
            return std::nullopt;

        const auto ink = text.getInkExtent();
        constexpr float invisible = 0.5f;

        if (ink.getStart() < static_cast<float> (entry.clip.getX()) - invisible
            || ink.getEnd() > static_cast<float> (entry.clip.getRight()) + invisible)
            return "\"" + text.getText() + "\" clipped: ink from " + juce::String (ink.getStart(), 2) + " to "
                 + juce::String (ink.getEnd(), 1) + in + ", shows " + juce::String (entry.clip.getX()) + " to "
                 + juce::String (entry.clip.getRight());

        return std::nullopt;
    }

    // Whether a component and its parents up to the root are visible: the
    // window is painted off the desktop, where nothing counts as showing.
    bool showsIn (const juce::Component& component, const juce::Component& root)
    {
        for (auto* c = &component; c != nullptr; c = c->getParentComponent())
        {
            if (c == &root)
                return true;

            if (! c->isVisible())
                return false;
        }

        return false;
    }

    // The text a component shows, when the look and feel draws it as text.
    std::optional<juce::String> shownText (juce::Component& component, const juce::Component& root)
    {
        if (! showsIn (component, root) || component.getWidth() <= 0 || component.getHeight() <= 0)
            return std::nullopt;

        if (auto* label = dynamic_cast<juce::Label*> (&component))
            return label->isBeingEdited() || label->getText().isEmpty() ? std::nullopt
                                                                        : std::optional<juce::String> (label->getText());

        const auto& properties = component.getProperties();
        const bool icon = properties.getWithDefault ("savePresetButton", false)
                       || static_cast<int> (properties.getWithDefault ("navigationArrow", 0)) != 0
                       || properties.getWithDefault ("favouriteStarButton", false);

        if (icon)
            return std::nullopt;

        if (properties.getWithDefault ("snowflakeButton", false))
            return juce::String ("FREEZE");

        if (auto* button = dynamic_cast<juce::Button*> (&component);
            button != nullptr && (dynamic_cast<juce::TextButton*> (button) != nullptr
                                  || dynamic_cast<juce::ToggleButton*> (button) != nullptr))
            return button->getButtonText().isEmpty() ? std::nullopt
                                                     : std::optional<juce::String> (button->getButtonText());

        return std::nullopt;
    }

    void collectShownTexts (juce::Component& component, const juce::Component& root, juce::StringArray& texts)
    {
        if (auto text = shownText (component, root))
            texts.add (*text);

        for (auto* child : component.getChildren())
            collectShownTexts (*child, root, texts);
    }

    void collectComboBoxes (juce::Component& component, const juce::Component& root,
                            std::vector<juce::ComboBox*>& boxes)
    {
        if (auto* box = dynamic_cast<juce::ComboBox*> (&component); box != nullptr && showsIn (*box, root))
            boxes.push_back (box);

        for (auto* child : component.getChildren())
            collectComboBoxes (*child, root, boxes);
    }

    // Paints the root as the window does and lists the cuts of every text
    // drawn, and every text a showing component holds that was not drawn.
    class CutList
    {
    public:
        // The root as it shows, and every combo box in it with each of its
        // choices (shown without telling anyone, so no parameter moves).
        void check (juce::Component& root, const juce::String& where)
        {
            checkAsShown (root, where);

            std::vector<juce::ComboBox*> boxes;
            collectComboBoxes (root, root, boxes);

            for (auto* box : boxes)
            {
                const auto selected = box->getSelectedId();

                for (int i = 0; i < box->getNumItems(); ++i)
                    if (box->getItemId (i) != selected)
                    {
                        box->setSelectedId (box->getItemId (i), juce::dontSendNotification);
                        checkAsShown (*box, where);
                    }

                box->setSelectedId (selected, juce::dontSendNotification);
            }
        }

        void checkAsShown (juce::Component& root, const juce::String& where)
        {
            DrawnTexts drawn;
            LayoutDump::render (root);

            for (const auto& entry : drawn.entries)
                if (auto cut = cutOf (entry, names))
                    add (where, *cut);

            juce::StringArray shown;
            collectShownTexts (root, root, shown);

            for (const auto& text : shown)
                if (! drawn.contains (text))
                    add (where, "\"" + text + "\" not drawn");
        }

        void add (const juce::String& where, const juce::String& cut)
        {
            auto& places = cuts[cut];

            if (! places.contains (where))
                places.add (where);
        }

        // One line per cut, with the places it shows in.
        juce::String report() const
        {
            juce::String text;

            for (const auto& [cut, places] : cuts)
                text << "  " << cut << "  [" << places.joinIntoString (", ") << "]\n";

            return text;
        }

        bool empty() const { return cuts.empty(); }

        // Texts that may be ellipsised as preset names are.
        juce::StringArray names;

    private:
        std::map<juce::String, juce::StringArray> cuts;
    };

    const juce::String pageNames[] = { "page 1", "page 2", "page 3", "page 4" };

    // 64 characters, as many as the save dialog takes.
    const juce::String longName ("Long Evening Session Stutter With Reverse Tails And Slow Filters");

    class WindowTextFits : protected ScratchFolders, public EditorTest, public ::testing::WithParamInterface<Size>
    {
    protected:
        // On the desktop: a value editor keeps the keyboard focus, and so
        // stays open while it is typed into, only on screen.
        void SetUp() override
        {
            ASSERT_EQ (longName.length(), PresetAlertWindow::maximumNameLength);
            ASSERT_TRUE (processor->presetManager.getUserPresetFolder().isAChildOf (home));
            ASSERT_TRUE (processor->presetManager.saveUserPreset (longName, longNameId).wasOk());
            cuts.names.add (longName);

            open (GetParam().width, GetParam().height);
            showOnDesktop();
        }

        void TearDown() override { editor->removeFromDesktop(); }

        juce::String sizeName() const
        {
            return juce::String (GetParam().width) + "x" + juce::String (GetParam().height);
        }

        std::vector<ParameterKnob*> showingKnobs()
        {
            std::vector<ParameterKnob*> knobs;

            for (auto* child : editor->getChildren())
                if (auto* knob = dynamic_cast<ParameterKnob*> (child); knob != nullptr && showsIn (*knob, *editor))
                    knobs.push_back (knob);

            return knobs;
        }

        // The settings call-out opened last.
        juce::CallOutBox* newestBox()
        {
            juce::CallOutBox* newest = nullptr;

            for (auto* child : editor->getChildren())
                if (auto* box = dynamic_cast<juce::CallOutBox*> (child); box != nullptr && box->isVisible())
                    newest = box;

            return newest;
        }

        // Opens a popup by its control's own handler, checks it and puts it aside.
        void checkPopup (const std::function<void()>& openIt, const juce::String& where)
        {
            const auto* before = newestBox();
            openIt();
            auto* box = newestBox();

            if (box == nullptr || box == before)
            {
                ADD_FAILURE() << where << ": no popup opened";
                return;
            }

            cuts.check (*box, where);
            box->setVisible (false);
        }

        void checkSuggestions (ParameterKnob& knob, bool forLocalMix, const juce::String& where)
        {
            auto& popup = ui().suggestionPopup();
            knob.showValueSuggestions (forLocalMix);

            if (! popup.isVisible())
            {
                ADD_FAILURE() << where << ": no suggestions opened";
                return;
            }

            cuts.check (popup, where);
            popup.hide();
        }

        // The room the value editor leaves its text: its width less its
        // border, its indent and the framework's space for the caret.
        static int roomIn (const juce::TextEditor& textEditor)
        {
            return textEditor.getWidth() - textEditor.getBorder().getLeftAndRight() - textEditor.getLeftIndent() - 2;
        }

        static float widthIn (const juce::TextEditor& textEditor)
        {
            return compat::getStringBounds (textEditor.getFont(), textEditor.getText()).getWidth();
        }

        void checkEditorText (const juce::TextEditor& textEditor, const juce::String& where)
        {
            if (widthIn (textEditor) > static_cast<float> (roomIn (textEditor)) + 0.01f)
                cuts.add (where, "value editor \"" + textEditor.getText() + "\" needs "
                                     + juce::String (widthIn (textEditor), 1) + " px in "
                                     + describe (textEditor.getFont()) + ", has " + juce::String (roomIn (textEditor)));
        }

        // The value editor shows its text whole as it opens, and what is
        // typed into it (the longest text it takes) as the typing goes on.
        void checkValueEditor (juce::Label& label, const juce::String& where)
        {
            label.showEditor();
            auto* textEditor = label.getCurrentTextEditor();

            if (textEditor == nullptr)
            {
                ADD_FAILURE() << where << ": no value editor";
                return;
            }

            checkEditorText (*textEditor, where);

            juce::Component::SafePointer<juce::TextEditor> typedInto (textEditor);
            textEditor->insertTextAtCaret ("-12345.67891");
            EXPECT_TRUE (pumpUntil ([typedInto] {
                return typedInto == nullptr || widthIn (*typedInto) <= static_cast<float> (roomIn (*typedInto));
            })) << where << ": the typed value never came to fit";

            if (typedInto == nullptr)
            {
                ADD_FAILURE() << where << ": the value editor closed while typed into";
                return;
            }

            checkEditorText (*textEditor, where + " typing");

            label.hideEditor (true);
        }

        enum class Part
        {
            window,
            popups
        };

        // The page as it shows, with its values at either end of their
        // ranges and its value editors open; or the popups of its knobs.
        void checkPage (int page, Part part)
        {
            editor->setEffectPage (page);
            ui().tick();
            const auto where = sizeName() + " " + pageNames[page];

            if (part == Part::window)
                checkWindow (where);
            else
                checkPopups (where);
        }

        void checkWindow (const juce::String& where)
        {
            cuts.check (*editor, where);

            // Every value at either end of its range too, where the widest
            // texts are ("2000.0 ms", "-100.0%").
            for (const bool maximum : { true, false })
            {
                for (auto* knob : showingKnobs())
                    for (auto* slider : { &knob->mainSlider, &knob->localMixSlider })
                        slider->setValue (maximum ? slider->getMaximum() : slider->getMinimum());

                ui().tick();
                cuts.check (*editor, where + (maximum ? " values at their maximum" : " values at their minimum"));
            }

            for (auto* knob : showingKnobs())
            {
                const auto name = where + " " + knob->captionLabel.getText();

                if (showsIn (knob->valueLabel, *editor))
                    checkValueEditor (knob->valueLabel, name);

                if (showsIn (knob->localMixValueLabel, *editor))
                    checkValueEditor (knob->localMixValueLabel, name + " MIX");
            }
        }

        void checkPopups (const juce::String& where)
        {
            for (auto* knob : showingKnobs())
            {
                const auto name = where + " " + knob->captionLabel.getText();

                if (knob->advancedButton.isVisible() && knob->advancedButton.onClick != nullptr)
                    checkPopup (knob->advancedButton.onClick, name + " settings");

                if (knob->followSettingsButton.isVisible() && knob->followSettingsButton.onClick != nullptr)
                    checkPopup (knob->followSettingsButton.onClick, name + " Follow");

                if (showsIn (knob->valueLabel, *editor))
                    checkSuggestions (*knob, false, name + " value suggestions");

                if (showsIn (knob->localMixValueLabel, *editor))
                    checkSuggestions (*knob, true, name + " MIX suggestions");
            }
        }

        // Every page, and the first in FREE MS mode, where FREE TIME shows.
        void checkEveryPage (Part part)
        {
            for (int page = 0; page < 4; ++page)
                checkPage (page, part);

            editor->setMode (TempoDivisionCalculator::freeMode);
            ASSERT_EQ (plain ("mode"), 3.0f);
            ASSERT_TRUE (showsIn (ui().freeTimeKnob(), *editor));
            checkPage (0, part);
        }

        CutList cuts;
        juce::String longNameId;
    };

    TEST_P (WindowTextFits, EveryTextOfTheEditorAndItsValueEditorsFitsItsArea)
    {
        checkEveryPage (Part::window);

        EXPECT_TRUE (cuts.empty()) << "Texts cut at " << sizeName() << ":\n" << cuts.report();
    }

    TEST_P (WindowTextFits, EveryTextOfEveryPopupFitsItsArea)
    {
        checkEveryPage (Part::popups);

        editor->showEffectPageSelector();
        ASSERT_TRUE (ui().suggestionPopup().isVisible());
        cuts.check (ui().suggestionPopup(), sizeName() + " page chooser");
        ui().suggestionPopup().hide();

        auto& presetBox = ui().presetBox();
        presetBox.showPopup();
        auto* browser = newestBox();
        ASSERT_NE (browser, nullptr);
        cuts.check (*browser, sizeName() + " preset browser");

        // Every row, also those scrolled out of view.
        auto* content = dynamic_cast<PresetPopupContent*> (browser->getChildComponent (0));
        ASSERT_NE (content, nullptr);
        ASSERT_GE (content->getRows().size(), 101u);

        for (const auto& row : content->getRows())
            cuts.check (*row, sizeName() + " preset browser rows");

        // My presets: the long name's row.
        content->getHeader().onClick();
        ASSERT_TRUE (content->isShowingUserPresets());
        ASSERT_EQ (content->getRows().size(), 1u);
        auto& userRow = *content->getRows().front();
        {
            DrawnTexts drawn;
            LayoutDump::render (userRow);
            const auto names = drawn.drawing (longName);
            ASSERT_EQ (names.size(), 1u);

            if (const auto fault = ellipsisFaultOf (names.front().text))
                ADD_FAILURE() << *fault << " in the browser at " << sizeName();
        }
        cuts.check (userRow, sizeName() + " preset browser My presets");

        presetBox.closeBrowser();

        // The preset dialogs keep their size whatever the window's.
        auto save = PresetDialogs::createSaveDialog ("50. Endless Transition Edit");
        auto remove = PresetDialogs::createDeleteDialog (
            PresetDialogs::deleteMessage (processor->presetManager, "no-such-preset"));
        auto removeLongName = PresetDialogs::createDeleteDialog (
            PresetDialogs::deleteMessage (processor->presetManager, longNameId));
        ASSERT_TRUE (removeLongName->getProperties()["ovrexDialogMessage"].toString().contains (longName));
        cuts.check (*save, "save dialog");
        cuts.check (*remove, "delete dialog");
        cuts.check (*removeLongName, "delete dialog, long name");

        EXPECT_TRUE (cuts.empty()) << "Texts cut at " << sizeName() << ":\n" << cuts.report();
    }

    // The long name in the header: one line at the box's own text height,
    // squeezed to the least and ellipsised, as the browser draws it; the
    // rest of the window whole around it.
    TEST_P (WindowTextFits, ALongUserPresetNameIsOneLineAtTheBoxsTextHeight)
    {
        auto& presetBox = ui().presetBox();
        presetBox.onSelectEntry (PresetManager::userPresetKey (longNameId));
        ui().tick();
        ASSERT_EQ (presetBox.getText(), longName);

        juce::Label* label = nullptr;

        for (auto* child : presetBox.getChildren())
            if (auto* found = dynamic_cast<juce::Label*> (child))
                label = found;

        ASSERT_NE (label, nullptr);
        const auto boxFont = label->getLookAndFeel().getLabelFont (*label);

        DrawnTexts drawn;
        LayoutDump::render (*editor);
        const auto names = drawn.drawing (longName);
        ASSERT_EQ (names.size(), 1u);
        const auto& name = names.front().text;

        // Too long for the box even squeezed to the least: ellipsised.
        ASSERT_GT (boxFont.getStringWidthFloat (longName) * Theme::minimumHorizontalScale, name.getArea().getWidth());
        EXPECT_EQ (linesOf (name.getGlyphs()).size(), 1u);
        EXPECT_FLOAT_EQ (name.getFont().getHeight(), boxFont.getHeight());

        if (const auto fault = ellipsisFaultOf (name))
            ADD_FAILURE() << *fault << " at " << sizeName();

        cuts.check (*editor, sizeName() + " with the long name");
        EXPECT_TRUE (cuts.empty()) << "Texts cut at " << sizeName() << ":\n" << cuts.report();
    }

    INSTANTIATE_TEST_SUITE_P (Sizes, WindowTextFits,
                              ::testing::Values (Size { 775, 525 }, Size { 930, 601 }, Size { 950, 630 },
                                                 Size { 1375, 950 }, Size { 1375, 525 }),
                              [] (const auto& size)
                              {
                                  return std::to_string (size.param.width) + "x" + std::to_string (size.param.height);
                              });

} // namespace
} // namespace ovrex::test

#include "editor/AdvancedSettingsOverlay.h"
#include "editor/AutoStutterSettingsPanel.h"
#include "editor/FollowSettingsPanel.h"
#include "editor/SettingsChoiceLookAndFeel.h"
#include "editor/SettingsPopupFixture.h"
#include "sheets/SheetFile.h"
#include "support/LookTestSupport.h"

// Every settings popup drawn as it opens, and an open settings menu, saved
// as one picture (settings-popups.png beside the sheets tool) for
// looking the design over.

namespace ovrex::test
{
namespace
{
    class SettingsPopupSheetTest : public SettingsPopupTest
    {
    protected:
        // The popup as its overlay draws it inside the editor: its shadow,
        // body and children, with a margin around it.
        juce::Image snapshotOf (std::unique_ptr<juce::Component> card)
        {
            const auto bounds = card->getLocalBounds().withPosition (20, 20);
            AdvancedSettingsOverlay overlay (std::move (card), bounds, { 0, 0, bounds.getRight() + 20, bounds.getBottom() + 20 });
            host->addAndMakeVisible (overlay);
            return overlay.createComponentSnapshot (overlay.getLocalBounds(), true, 2.0f);
        }

        // The Auto Stutter popup in the plain call-out box that hosts it,
        // drawn by the editor's look and feel.
        juce::Image inCallOut (std::unique_ptr<juce::Component> panel)
        {
            juce::CallOutBox box (*panel, { 400, 20, 24, 24 }, host.get());
            box.setArrowSize (0.0f);
            box.updatePosition ({ 400, 20, 24, 24 }, host->getLocalBounds());
            const auto snapshot = box.createComponentSnapshot (box.getLocalBounds(), true, 2.0f);
            auto image = makeImage (snapshot.getWidth() + 40, snapshot.getHeight() + 40);
            juce::Graphics (image).drawImageAt (snapshot, 20, 20);
            return image;
        }

        // An open settings menu of three rows, the middle one under the
        // mouse and the first one chosen and disabled.
        static juce::Image menu()
        {
            auto& look = settingsChoiceLookAndFeel();
            const int w = 170, rowHeight = 26, border = 4;
            const juce::StringArray texts { "STUTTER", "REFRESH", juce::String::fromUTF8 ("FROM \xe2\x86\x92 TO") };
            const int h = texts.size() * rowHeight + 2 * border;

            return render (w + 40, h + 40, juce::Colours::transparentBlack, [&] (juce::Graphics& g) {
                g.setOrigin (20, 20);
                look.drawPopupMenuBackground (g, w, h);

                for (int i = 0; i < texts.size(); ++i)
                {
                    juce::PopupMenu::Item item (texts[i]);
                    item.isTicked = i == 0;
                    item.isEnabled = i != 0;
                    look.drawPopupMenuItemWithOptions (g, { border, border + i * rowHeight, w - 2 * border, rowHeight },
                                                       i == 1, item, juce::PopupMenu::Options());
                }
            }, 2.0f);
        }
    };

    TEST_F (SettingsPopupSheetTest, EveryPopupIsSavedForViewing)
    {
        setPlain ("lowPassSlope", 2.0f);
        setPlain ("delayFollowEnabled", 1.0f);

        std::vector<juce::Image> cells;
        for (const char* caption : { "GATE", "FADE", "FILTER", "VIBRATO", "DELAY", "REVERB" })
            cells.push_back (snapshotOf (makeCard (caption)));
        cells.push_back (snapshotOf (std::make_unique<FollowSettingsPanel> (parameters(), FollowEffect::gate)));
        cells.push_back (snapshotOf (std::make_unique<FollowSettingsPanel> (parameters(), FollowEffect::delay)));
        cells.push_back (inCallOut (std::make_unique<AutoStutterSettingsPanel> (parameters())));
        cells.push_back (menu());

        const int width = 2 * 1300;
        int x = 0, y = 0, rowHeight = 0;
        std::vector<juce::Point<int>> places;

        for (const auto& cell : cells)
        {
            if (x + cell.getWidth() > width)
            {
                x = 0;
                y += rowHeight;
                rowHeight = 0;
            }

            places.emplace_back (x, y);
            x += cell.getWidth();
            rowHeight = std::max (rowHeight, cell.getHeight());
        }

        auto sheet = makeImage (width, y + rowHeight, juce::Colour (0xffd8d2c8));
        {
            juce::Graphics g (sheet);
            for (std::size_t i = 0; i < cells.size(); ++i)
                g.drawImageAt (cells[i], places[i].x, places[i].y);
        }

        saveSheet (sheet, "settings-popups.png");
    }

} // namespace
} // namespace ovrex::test

/*
 * Checks the dump against one fixed component tree that the fixture builds in its constructor,
 * with plain, nested, hidden and scaled parts. The same tree is read through describe, through
 * JSON text, as a rendered picture and as files on disk, and the later forms are compared with the
 * earlier ones. Expected bounds and pixels are worked out from the numbers in the constructor, so
 * moving a component there means changing the tables and sample points too.
 */
#include "support/LayoutDump.h"

#include "presets/PresetTestHelpers.h"
#include "support/LookTestSupport.h"

#include <optional>

// The layout dump over a small tree of known components: bounds in the
// root's coordinates through nesting and transforms, visibility below hidden
// parents, the texts and tooltips widgets show, every property with its
// value, JSON that reads back as the description, and the picture.

namespace ovrex::test
{
namespace
{
    // Two clearly different opaque colours, so that a sampled pixel tells whether a swatch or the
    // root was painted there.
    const juce::Colour background (0xff202020), swatchColour (0xffed7540);

    class Panel : public juce::Component
    {
    public:
        void paint (juce::Graphics& g) override { g.fillAll (background); }
    };

    class Swatch : public juce::Component
    {
    public:
        void paint (juce::Graphics& g) override { g.fillAll (swatchColour); }
    };

    class LayoutDumpTest : public GuiTest
    {
    protected:
        Panel root;
        juce::Label title { "title", "GATE" };
        juce::Component group { "group" };
        juce::TextButton save { "SAVE" };
        juce::ComboBox box { "box" };
        juce::Component hidden { "hidden" };
        juce::TextEditor amount { "amount" };
        juce::Component scaled { "scaled" };
        Swatch swatch, hiddenSwatch, scaledSwatch;

        // The order of the add calls matters: the first test expects scaledSwatch to be the last
        // entry, so new components belong before the scaled group.
        LayoutDumpTest()
        {
            root.setSize (300, 200);
            add (root, title, { 10, 10, 80, 20 });
            title.setComponentID ("titleLabel");

            add (root, group, { 100, 50, 150, 100 });
            add (group, save, { 5, 6, 40, 20 });
            // Replaces the name SAVE given at construction, which also set the button's text. The
            // text stays SAVE, so name and text can be told apart in the dump.
            save.setName ("save");
            save.setTooltip ("Save the preset");
            add (group, box, { 50, 6, 80, 20 });
            box.addItemList ({ "1/4", "1/16" }, 1);
            // Ids were numbered from 1 above, so id 2 is the second item, 1/16.
            box.setSelectedId (2, juce::dontSendNotification);
            add (group, swatch, { 10, 40, 20, 20 });

            add (root, hidden, { 0, 150, 50, 50 });
            // Has to come after add, which makes the component visible. Its children keep their
            // own visible flag.
            hidden.setVisible (false);
            add (hidden, amount, { 2, 3, 40, 20 });
            amount.setText ("25");
            add (hidden, hiddenSwatch, { 0, 0, 50, 50 });

            add (root, scaled, { 10, 60, 20, 10 });
            // The transform applies about the parent's origin, so it scales the position as well
            // as the size: (10, 60, 20, 10) becomes (20, 120, 40, 20) in the root. For the child
            // below, x is 2 * (10 + 1) = 22 and y is 2 * (60 + 2) = 124, with a size of 6 by 8.
            scaled.setTransform (juce::AffineTransform::scale (2.0f));
            add (scaled, scaledSwatch, { 1, 2, 3, 4 });
        }

        static void add (juce::Component& parent, juce::Component& child, juce::Rectangle<int> bounds)
        {
            parent.addAndMakeVisible (child);
            child.setBounds (bounds);
        }
    };

    TEST_F (LayoutDumpTest, DescribesEveryDescendantInRootCoordinates)
    {
        // For text and tooltip, an empty optional means the entry must not have the property at
        // all, while an empty string means that it has one with nothing in it.
        struct Row
        {
            const char* nameOrId;
            const char* className;
            const char* parent; // "" for the root
            int depth;
            juce::Rectangle<int> bounds;
            bool visible, showing;
            std::optional<juce::String> text, tooltip;
        };

        // Nested bounds add up the parents' offsets: save is at (100 + 5, 50 + 6) = (105, 56), and
        // amount at (0 + 2, 150 + 3) = (2, 153). The label is looked up by its component ID, since
        // its name is only title.
        const Row rows[] = {
            { "titleLabel", "juce::Label", "", 1, { 10, 10, 80, 20 }, true, true, "GATE", juce::String() },
            { "group", "juce::Component", "", 1, { 100, 50, 150, 100 }, true, true, {}, {} },
            { "save", "juce::TextButton", "group", 2, { 105, 56, 40, 20 }, true, true, "SAVE", "Save the preset" },
            { "box", "juce::ComboBox", "group", 2, { 150, 56, 80, 20 }, true, true, "1/16", juce::String() },
            { "hidden", "juce::Component", "", 1, { 0, 150, 50, 50 }, false, false, {}, {} },
            // Visible itself, but not showing below a hidden parent.
            { "amount", "juce::TextEditor", "hidden", 2, { 2, 153, 40, 20 }, true, false, "25", juce::String() },
            // A transform moves and scales a component and everything in it.
            { "scaled", "juce::Component", "", 1, { 20, 120, 40, 20 }, true, true, {}, {} },
        };

        const auto description = LayoutDump::describe (root);

        for (const auto& row : rows)
        {
            SCOPED_TRACE (row.nameOrId);
            const auto entry = LayoutDump::find (description, row.nameOrId);
            // Fatal only for this function's run, so a missing component also stops the rows after
            // it; the trace names the row.
            ASSERT_TRUE (entry.isObject());
            EXPECT_EQ (entry["class"].toString(), row.className);
            EXPECT_EQ ((int) entry["depth"], row.depth);
            // The parent is an index into the flat components array, negative for a child of the
            // root, which has no entry there itself.
            const int parent = entry["parent"];
            EXPECT_EQ (parent < 0 ? juce::String() : description["components"][parent]["name"].toString(), row.parent);
            EXPECT_EQ (LayoutDump::boundsOf (entry), row.bounds);
            EXPECT_EQ ((bool) entry["visible"], row.visible);
            EXPECT_EQ ((bool) entry["showing"], row.showing);
            EXPECT_EQ (entry.hasProperty ("text"), row.text.has_value());
            EXPECT_EQ (entry["text"].toString(), row.text.value_or (""));
            EXPECT_EQ (entry.hasProperty ("tooltip"), row.tooltip.has_value());
            EXPECT_EQ (entry["tooltip"].toString(), row.tooltip.value_or (""));
        }

        // The scaled component's child, in the root's coordinates.
        const auto* components = description["components"].getArray();
        ASSERT_NE (components, nullptr);
        // The entries run depth first in the order children were added, so the last one is the
        // scaled swatch. It has no name or ID to find it by.
        const auto last = components->getLast();
        EXPECT_EQ (last["class"].toString(), "ovrex::test::(anonymous namespace)::Swatch");
        EXPECT_EQ (LayoutDump::boundsOf (last), juce::Rectangle<int> (22, 124, 6, 8));

        // Every descendant is there once, widgets' own children included.
        int count = 0;
        // A std::function because the lambda calls itself, which one held in a plain auto variable
        // could not do.
        std::function<void (juce::Component&)> countBelow = [&] (juce::Component& c) {
            for (auto* child : c.getChildren())
            {
                ++count;
                countBelow (*child);
            }
        };
        countBelow (root);
        // Counted from the live tree rather than written as a number, since widgets such as the
        // combo box create children of their own.
        EXPECT_EQ (components->size(), count);

        // The root is described by the top-level fields, not by an entry in the array.
        EXPECT_EQ (description["class"].toString(), "ovrex::test::(anonymous namespace)::Panel");
        EXPECT_EQ ((int) description["width"], 300);
        EXPECT_EQ ((int) description["height"], 200);
    }

    TEST_F (LayoutDumpTest, PropertiesKeepTheirValuesThroughJson)
    {
        auto& properties = save.getProperties();
        // A value with many digits, compared exactly below, so any rounding in the JSON text would
        // show.
        properties.set ("ovrexLayoutScale", 1.100000023841858);
        properties.set ("timingModeButton", true);
        properties.set ("slot", 3);
        properties.set ("caption", "1/16");
        properties.set ("steps", juce::Array<juce::var> { 1, 2.5 });
        // Values JSON cannot hold are described instead of stopping the dump.
        properties.set ("blob", juce::var (juce::MemoryBlock ("abc", 3)));
        properties.set ("handler", juce::var (juce::var::NativeFunction ([] (const juce::var::NativeFunctionArgs&) {
                            return juce::var();
                        })));
        root.getProperties().set ("ovrexLayoutScale", 1.0);

        const auto parsed = juce::JSON::parse (LayoutDump::toJson (root));
        ASSERT_TRUE (parsed.isObject());

        const auto saved = LayoutDump::find (parsed, "save")["properties"];
        EXPECT_EQ ((double) saved["ovrexLayoutScale"], 1.100000023841858);
        // Checks the type as well, because a boolean written as 1 would still convert to true.
        EXPECT_TRUE (saved["timingModeButton"].isBool());
        EXPECT_TRUE ((bool) saved["timingModeButton"]);
        EXPECT_EQ ((int) saved["slot"], 3);
        EXPECT_EQ (saved["caption"].toString(), "1/16");
        EXPECT_EQ (saved["steps"].size(), 2);
        EXPECT_EQ ((double) saved["steps"][1], 2.5);
        EXPECT_EQ (saved["blob"].toString(), "<binary data, 3 bytes>");
        EXPECT_EQ (saved["handler"].toString(), "<method>");

        EXPECT_EQ ((double) parsed["properties"]["ovrexLayoutScale"], 1.0);
        // A component without properties still gets an empty object, so readers need not handle a
        // missing one.
        EXPECT_EQ (LayoutDump::find (parsed, "box")["properties"].getDynamicObject()->getProperties().size(), 0);

        // The whole description reads back as itself.
        EXPECT_EQ (juce::JSON::toString (parsed), LayoutDump::toJson (root));
    }

    TEST_F (LayoutDumpTest, RendersWhatShowsThroughTheComponentsOwnPaint)
    {
        const auto image = LayoutDump::render (root);
        // Fatal, since the sample points below assume an image of the root's size.
        ASSERT_EQ (image.getBounds(), root.getLocalBounds());

        // The swatch in the group at (110, 90), the scaled one at (22, 124)
        // twice its size; the hidden one paints nothing.
        EXPECT_TRUE (pixelNear (image, 120, 100, swatchColour, 0));
        // The last pixel inside the scaled swatch, which covers x 22 to 27 and y 124 to 131. At
        // its unscaled size of 3 by 4 it would not reach this far, and the next check lies just
        // past its right edge.
        EXPECT_TRUE (pixelNear (image, 27, 131, swatchColour, 0));
        EXPECT_TRUE (pixelNear (image, 29, 131, background, 0));
        // Inside the hidden swatch's area, x 0 to 49 and y 150 to 199, so the background here
        // shows that hidden parents are skipped.
        EXPECT_TRUE (pixelNear (image, 25, 175, background, 0));
        EXPECT_TRUE (pixelNear (image, 295, 195, background, 0));
    }

    TEST_F (LayoutDumpTest, WritesTheLayoutAndThePicture)
    {
        const ScratchFolder scratch;
        // The test only names this subfolder and never creates it, so write has to.
        const auto folder = scratch.folder.getChildFile ("dump");

        ASSERT_TRUE (LayoutDump::write (root, folder).wasOk());

        const auto json = juce::JSON::parse (folder.getChildFile ("layout.json"));
        EXPECT_EQ (juce::JSON::toString (json), LayoutDump::toJson (root));

        const auto png = juce::ImageFileFormat::loadFrom (folder.getChildFile ("window.png"));
        ASSERT_TRUE (png.isValid());
        // A loaded PNG may come back in another pixel format, so it is converted before the two
        // images are compared.
        EXPECT_TRUE (sameImages (png.convertedToFormat (juce::Image::ARGB), LayoutDump::render (root)));

        // A second dump replaces the first.
        root.setSize (120, 80);
        ASSERT_TRUE (LayoutDump::write (root, folder).wasOk());
        // The width of 120 can only come from the second dump; a picture left from the first would
        // be 300 wide.
        EXPECT_EQ (juce::ImageFileFormat::loadFrom (folder.getChildFile ("window.png")).getWidth(), 120);
    }
} // namespace
} // namespace ovrex::test

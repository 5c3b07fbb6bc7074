/*
 * Turns a component tree into a JSON-ready description and a picture, and can save both to a
 * folder. The description is built by a depth-first walk that appends every descendant to one flat
 * array, with parent indices preserving the tree. Property values pass through a converter first,
 * so the JSON writer meets only types it can write. Lookups work on the finished description, not
 * on live components.
 */
#include "support/LayoutDump.h"

#include "editor/WindowTextReport.h"

#include <memory>

namespace ovrex::test
{
namespace
{
    // JSON holds no functions, binary blocks or objects other than
    // DynamicObjects (the writer would stop at them): those are described.
    juce::var jsonSafe (const juce::var& value)
    {
        // An undefined value becomes a void one, which JSON writes as null.
        if (value.isUndefined())
            return {};
        if (value.isMethod())
            return "<method>";
        if (value.isBinaryData())
            return "<binary data, " + juce::String ((int) value.getBinaryData()->getSize()) + " bytes>";

        // Containers are rebuilt item by item, so a value JSON cannot hold is replaced at whatever
        // depth it sits, and the component's own array stays unchanged.
        if (auto* array = value.getArray())
        {
            juce::Array<juce::var> copy;
            for (const auto& item : *array)
                copy.add (jsonSafe (item));
            return copy;
        }

        if (value.isObject())
        {
            auto* object = value.getDynamicObject();
            // The value holds some other reference-counted object, whose contents cannot be listed
            // as properties.
            if (object == nullptr)
                return "<object>";

            auto copy = std::make_unique<juce::DynamicObject>();
            for (const auto& entry : object->getProperties())
                copy->setProperty (entry.name, jsonSafe (entry.value));
            // The var takes over the released pointer and keeps the object alive by reference
            // counting.
            return copy.release();
        }

        return value;
    }

    juce::var propertiesOf (juce::Component& component)
    {
        auto properties = std::make_unique<juce::DynamicObject>();
        for (const auto& entry : component.getProperties())
            properties->setProperty (entry.name, jsonSafe (entry.value));
        return properties.release();
    }

    bool showingWithin (const juce::Component& root, const juce::Component& component)
    {
        // The walk stops before the root, so the root's own visibility does not count: children of
        // an editor that was never put on screen can still be showing.
        for (auto* c = &component; c != nullptr && c != &root; c = c->getParentComponent())
            if (! c->isVisible())
                return false;
        return true;
    }

    juce::var boundsVar (juce::Rectangle<int> r)
    {
        return juce::Array<juce::var> { r.getX(), r.getY(), r.getWidth(), r.getHeight() };
    }

    void describeChildren (juce::Component& root, juce::Component& parent, int parentIndex, int depth,
                           juce::Array<juce::var>& entries)
    {
        for (auto* child : parent.getChildren())
        {
            auto entry = std::make_unique<juce::DynamicObject>();
            entry->setProperty ("class", WindowTextReport::classNameOf (*child));
            entry->setProperty ("name", child->getName());
            entry->setProperty ("id", child->getComponentID());
            entry->setProperty ("depth", depth);
            entry->setProperty ("parent", parentIndex);
            // Through the child's own transform as well as its ancestors'.
            entry->setProperty ("bounds", boundsVar (root.getLocalArea (child, child->getLocalBounds())));
            entry->setProperty ("visible", child->isVisible());
            entry->setProperty ("showing", showingWithin (root, *child));

            // The key is left out when the component has no text to report, which keeps that case
            // distinct from an empty text.
            if (const auto text = WindowTextReport::textOf (*child))
                entry->setProperty ("text", *text);
            if (auto* client = dynamic_cast<juce::TooltipClient*> (child))
                entry->setProperty ("tooltip", client->getTooltip());

            entry->setProperty ("properties", propertiesOf (*child));

            // The size before the add is the index this child will get, and its own children
            // record it as their parent. If the root holds A and C, and A holds B, the order is A
            // 0, B 1, C 2, with parents -1, 0 and -1.
            const int index = entries.size();
            entries.add (entry.release());
            describeChildren (root, *child, index, depth + 1, entries);
        }
    }
} // namespace

juce::var LayoutDump::describe (juce::Component& root)
{
    juce::Array<juce::var> components;
    // The root is not in the array itself; its children get parent -1 and depth 1.
    describeChildren (root, root, -1, 1, components);

    auto description = std::make_unique<juce::DynamicObject>();
    description->setProperty ("class", WindowTextReport::classNameOf (root));
    description->setProperty ("name", root.getName());
    description->setProperty ("id", root.getComponentID());
    description->setProperty ("width", root.getWidth());
    description->setProperty ("height", root.getHeight());
    description->setProperty ("properties", propertiesOf (root));
    description->setProperty ("components", components);
    return description.release();
}

juce::String LayoutDump::toJson (juce::Component& root) { return juce::JSON::toString (describe (root)); }

juce::Image LayoutDump::render (juce::Component& root)
{
    // A root without a size still gets an image of at least one pixel each way, since an image
    // with no area would be invalid. The software type keeps the pixels in ordinary memory
    // whatever the platform's native image type is.
    juce::Image image (juce::Image::ARGB, juce::jmax (1, root.getWidth()), juce::jmax (1, root.getHeight()), true,
                       juce::SoftwareImageType());
    juce::Graphics g (image);
    // The flag ignores the root's own alpha level, so a faded root is still drawn at full
    // strength.
    root.paintEntireComponent (g, true);
    return image;
}

juce::Result LayoutDump::write (juce::Component& root, const juce::File& folder)
{
    // A folder that already exists counts as success here.
    if (const auto made = folder.createDirectory(); made.failed())
        return made;

    const auto json = folder.getChildFile ("layout.json");
    if (! json.replaceWithText (toJson (root) + "\n"))
        return juce::Result::fail ("cannot write " + json.getFullPathName());

    const auto png = folder.getChildFile ("window.png");
    // An output stream opens an existing file at its end, so without this the new picture would be
    // appended to the old one.
    png.deleteFile();
    juce::FileOutputStream stream (png);
    // Rendering happens only once the stream is open, and a failed encode is reported like a
    // failed open. The layout file is already written by then and stays in place.
    if (! stream.openedOk() || ! juce::PNGImageFormat().writeImageToStream (render (root), stream))
        return juce::Result::fail ("cannot write " + png.getFullPathName());

    return juce::Result::ok();
}

juce::var LayoutDump::find (const juce::var& description, const juce::String& nameOrId)
{
    // Takes the first match in depth-first order, so a duplicate name resolves to the earliest
    // component. The root's own name and ID are not searched.
    if (auto* components = description["components"].getArray())
        for (const auto& entry : *components)
            if (entry["name"].toString() == nameOrId || entry["id"].toString() == nameOrId)
                return entry;

    return {};
}

juce::Rectangle<int> LayoutDump::boundsOf (const juce::var& entry)
{
    // Needs an entry with a four-number array, so callers must rule out a void result from find()
    // first. The root's description does not qualify: it carries width and height instead.
    const auto& b = entry["bounds"];
    return { (int) b[0], (int) b[1], (int) b[2], (int) b[3] };
}

} // namespace ovrex::test

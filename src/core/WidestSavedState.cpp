#include "core/WidestSavedState.h"

#include "presets/PresetManager.h"

namespace ovrex
{

namespace
{
    // The longest text the app writes for a number (a double as JUCE writes
    // it takes at most 24 characters), for an int ("-2147483648"), and for
    // the id of a user preset it selects: a file name of at most 255 bytes,
    // hexadecimal digits and '-', which need no escaping.
    constexpr int numberCharacters = 32;
    constexpr int intCharacters = 11;
    constexpr int idCharacters = 255;

    struct WrittenProperty
    {
        const char* name;
        int characters;
    };

    // The root's properties the app sets after a load: the editor's size,
    // its size version and page, and the selected preset.
    constexpr WrittenProperty rootProperties[] = {
        { "editorWidth", intCharacters },    { "editorHeight", intCharacters },   { "editorSizeVersion", intCharacters },
        { "effectPage", intCharacters },     { "selectedPreset", intCharacters }, { "selectedUserPreset", idCharacters },
    };

    const juce::Identifier idProperty { "id" };
    const juce::Identifier valueProperty { "value" };

    // The bytes JUCE's writer takes for the text as an attribute's value,
    // escapes included.
    int writtenLength (const juce::String& text)
    {
        const auto written = [] (const juce::String& value)
        {
            juce::XmlElement element ("a");
            element.setAttribute ("v", value);
            return (int) element.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()).getNumBytesAsUTF8();
        };

        return written (text) - written ({});
    }
} // namespace

juce::ValueTree WidestSavedState::of (const juce::ValueTree& state)
{
    auto widest = state.createCopy();

    for (const auto& property : rootProperties)
        widen (widest, property.name, property.characters);

    // The parameter tree writes its value into the first child with the
    // parameter's id, whatever the child's type: every child with an id counts.
    for (auto child : widest)
        if (child.hasProperty (idProperty))
            widen (child, valueProperty, numberCharacters);

    PresetManager::widenFavourites (widest);
    return widest;
}

void WidestSavedState::widen (juce::ValueTree& tree, const juce::Identifier& property, int characters)
{
    if (! tree.hasProperty (property) || writtenLength (tree[property].toString()) < characters)
        tree.setProperty (property, juce::String::repeatedString ("0", characters), nullptr);
}

} // namespace ovrex

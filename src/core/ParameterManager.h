#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace ovrex
{

// IDs of effect parameters that are gone from the sound but stay in the
// layout so that old sessions still find them. Never saved.
constexpr int retiredEffectParameterCount = 9;
extern const char* const retiredEffectParameterIds[retiredEffectParameterCount];

// IDs of features removed before the current layout; older states may still
// carry them, and loading drops them.
constexpr int discontinuedParameterCount = 24;
extern const char* const discontinuedParameterIds[discontinuedParameterCount];

// Stateless service: builds the parameter layout and migrates state trees
// (saved states and user presets: trees of PARAM children with "id" and
// "value"). The migrations look only at direct children, never touch the
// root's properties and use no undo manager.
class ParameterManager
{
public:
    ParameterManager() = delete;

    // The 150 host parameters in their fixed order.
    static juce::AudioProcessorValueTreeState::ParameterLayout createLayout();

    // Drops the retired effect parameters and every parameter of the retired
    // Follow targets.
    static void removeRetiredEffectState (juce::ValueTree& state);

    // Appends, with their defaults, the Follow parameters the tree lacks
    // (all fifteen targets, retired ones included).
    static void initialiseMissingFollowState (juce::ValueTree& state);

    // Appends "autoStutterMovement" at 1 ("FROM -> TO -> FROM") when missing.
    static void initialiseMissingAutoMovementState (juce::ValueTree& state);

    // Drops the parameters of discontinued features (used when loading a
    // saved state).
    static void removeDiscontinuedState (juce::ValueTree& state);

    // Drops a "value" that reads as no number (NaN), which would otherwise
    // reach the parameter as NaN; the parameter then takes its default, as
    // for an entry without a value.
    static void removeValuesThatAreNotNumbers (juce::ValueTree& state);

    // Whether a direct child has this "id" (exact, case-sensitive).
    static bool hasParameterChild (const juce::ValueTree& state, const juce::String& id);

    // Appends a PARAM child with this "id" and "value".
    static void appendParameterChild (juce::ValueTree& state, const juce::String& id, double value);

    // Writes a plain value to the parameter with this id through the
    // host-notifying setter, without a change gesture (how presets are
    // applied). Writes nothing for an id that names no parameter, a value
    // that is not a number, or one whose normalised form is not finite: a
    // preset file's damaged value must not reach the audio thread.
    static void writePlainValue (juce::AudioProcessorValueTreeState& state, const juce::String& id, float plainValue);

    // Drops from the XML of a state or preset what a state tree cannot hold
    // or write back: text (and CDATA), which JUCE would drop after failing
    // an assertion, and attributes and elements whose names JUCE's parser
    // takes but its writer rejects (a name that begins with a digit, '-' or
    // '.'), which would fail JUCE's checks at every later save.
    static void removeWhatATreeCannotWrite (juce::XmlElement& xml);

    // The XML as a state tree, after removeWhatATreeCannotWrite.
    static juce::ValueTree treeFromXml (juce::XmlElement& xml);
};

} // namespace ovrex

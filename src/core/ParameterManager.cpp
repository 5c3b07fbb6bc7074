/*
 * Builds the plug-in's parameter layout and repairs saved state trees. The layout reads the shared
 * tables and keeps retired parameters in place, closed to automation. The repair methods work on
 * the tree they are given: they strip what a tree cannot write, drop children of withdrawn ids,
 * remove values that are not numbers and add Follow and Auto Stutter children that are absent.
 * They are separate steps, and their order matters where one removes children that another would
 * add.
 */
#include "core/ParameterManager.h"

#include "core/ParameterIDs.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace ovrex
{

// Ids the layout still registers, under "Legacy" names and without automation. Every id here must
// keep its parameter in createLayout.
const char* const retiredEffectParameterIds[retiredEffectParameterCount] = {
    "saturate", "saturateMix", "saturateWarmth", "tapeSim", "tapeSimMix",
    "bitcrush", "bitcrushMix", "tapeWow", "tapeFlutter"
};

// Unlike the retired ids, these have no parameter in createLayout at all; only older states can
// still carry them.
const char* const discontinuedParameterIds[discontinuedParameterCount] = {
    "autoGap", "autoGapSensitivity", "sidechain", "sidechainMix", "deEss", "deEssMix",
    "deEssThreshold", "compressor", "compressorMix", "compressorRatio", "compressorAttack",
    "compressorRelease", "limiter", "limiterMix", "limiterRelease", "excite", "exciteMix",
    "exciterAmount", "vinyl", "vinylMix", "chorus", "chorusMix", "chorusRate", "chorusDepth"
};

namespace
{
    using Parameters = std::vector<std::unique_ptr<juce::RangedAudioParameter>>;
    using Range = juce::NormalisableRange<float>;

    // Shared by all parameters. JUCE's Audio Unit wrapper takes it into account when ordering
    // parameters, so a changed hint can reorder them there.
    constexpr int versionHint = 1;

    juce::AudioParameterFloatAttributes unit (const char* suffix)
    {
        return juce::AudioParameterFloatAttributes().withLabel (suffix);
    }

    // Values snap to steps of 0.1 counted from the start of the range.
    Range stepRange (float start, float end) { return { start, end, 0.1f }; }
    // An interval of 0 leaves the value continuous. A skew below 1 gives low values more of the
    // knob's travel: free time, 20 to 2000 ms with skew 0.32197878, reaches about 250 ms at the
    // halfway point, since 20 + 1980 * 0.5^(1 / 0.32197878) is about 250.
    Range skewRange (float start, float end, float skew) { return { start, end, 0.0f, skew }; }

    // The array arrives as a bare pointer without its length, so the count must not exceed the
    // number of entries.
    juce::StringArray choiceList (const char* const* entries, int count)
    {
        return juce::StringArray (entries, count);
    }

    // The list owns the new parameter, and its place in the list becomes its place in the layout.
    // With automatable false the parameter still exists and can hold a value.
    void addFloat (Parameters& params, const char* id, const juce::String& name, Range range,
                   float defaultValue, const char* suffix, bool automatable = true)
    {
        params.push_back (std::make_unique<juce::AudioParameterFloat> (
            juce::ParameterID { id, versionHint }, name, range, defaultValue,
            unit (suffix).withAutomatable (automatable)));
    }

    void addBool (Parameters& params, const char* id, const juce::String& name, bool defaultValue,
                  bool automatable = true)
    {
        auto attributes = juce::AudioParameterBoolAttributes();
        if (! automatable)
            attributes = attributes.withAutomatable (false);

        params.push_back (std::make_unique<juce::AudioParameterBool> (
            juce::ParameterID { id, versionHint }, name, defaultValue, attributes));
    }

    void addChoice (Parameters& params, const char* id, const juce::String& name,
                    const juce::StringArray& choices, int defaultIndex, bool automatable = true)
    {
        auto attributes = juce::AudioParameterChoiceAttributes();
        if (! automatable)
            attributes = attributes.withAutomatable (false);

        params.push_back (std::make_unique<juce::AudioParameterChoice> (
            juce::ParameterID { id, versionHint }, name, choices, defaultIndex, attributes));
    }

    // Adds the five parameters of one target in FollowColumn order. A retired target gets all five
    // as well, named for example "Legacy WIDTH Follow Enabled" and closed to automation, so the
    // targets after it keep their positions.
    void addFollowTarget (Parameters& params, int target)
    {
        const auto& descriptor = followDescriptors[target];
        const auto* const* ids = followParameterIds[target];
        const bool retired = isRetiredFollowTarget (target);
        const juce::String prefix = juce::String (retired ? "Legacy " : "") + descriptor.label + " Follow ";
        const Range fromToRange = stepRange (descriptor.minimum, descriptor.maximum);

        addBool (params, ids[followEnabled], prefix + "Enabled", false, ! retired);
        // Index 1 is "Refresh". Source alone is also closed to automation for targets held per
        // repeat, GATE and FADE.
        addChoice (params, ids[followSource], prefix + "Source", choiceList (followSourceChoices, 2), 1,
                   ! retired && ! descriptor.heldPerRepeat);
        addFloat (params, ids[followFrom], prefix + "From", fromToRange, descriptor.defaultFrom, "%", ! retired);
        addFloat (params, ids[followTo], prefix + "To", fromToRange, descriptor.defaultTo, "%", ! retired);
        addChoice (params, ids[followMotion], prefix + "Motion", choiceList (followMotionChoices, 2), 0, ! retired);
    }

    // Compares the text of the ids, not their pointers. An id absent from the table stops a debug
    // build at the assertion and gives 0 in a release build.
    float advancedDefault (const char* id)
    {
        for (const auto& entry : ParameterIDs::advancedDefaults)
            if (juce::String (entry.id) == id)
                return entry.defaultValue;

        jassertfalse;
        return 0.0f;
    }

    // The names JUCE's AudioProcessorValueTreeState uses for its parameter children; other
    // spellings would not be matched with parameters.
    const juce::Identifier idProperty ("id");
    const juce::Identifier valueProperty ("value");
    const juce::Identifier parameterType ("PARAM");

    // A child without an "id" reads as the empty string, which matches no
    // parameter and so always stays.
    juce::String childId (const juce::ValueTree& child) { return child.getProperty (idProperty).toString(); }

    bool isListed (const juce::String& id, const char* const* ids, int count)
    {
        return std::any_of (ids, ids + count, [&id] (const char* listed) { return id == listed; });
    }

    // Covers the nine ids listed above and the five Follow ids of each of the four retired
    // targets, 29 in all. "widthFollowTo" is retired, "width" is not.
    bool isRetiredId (const juce::String& id)
    {
        if (isListed (id, retiredEffectParameterIds, retiredEffectParameterCount))
            return true;

        for (int target = 0; target < followTargetCount; ++target)
            if (isRetiredFollowTarget (target) && isListed (id, followParameterIds[target], followColumnCount))
                return true;

        return false;
    }

    template <typename Predicate>
    void removeChildrenWhere (juce::ValueTree& state, Predicate shouldRemove)
    {
        // Runs from the last child to the first, because removing one shifts those after it. A
        // forward loop would skip the child following each removal.
        for (int i = state.getNumChildren(); --i >= 0;)
            if (shouldRemove (childId (state.getChild (i))))
                state.removeChild (i, nullptr);
    }

    // These must agree with the defaults addFollowTarget registers, or a state without the child
    // would load differently from a new instance. Source 1 is the index of "Refresh".
    double followColumnDefault (int target, int column)
    {
        switch (column)
        {
            case followSource: return 1.0;
            case followFrom: return followDescriptors[target].defaultFrom;
            case followTo: return followDescriptors[target].defaultTo;
            default: return 0.0; // Enabled off, Motion "From to To"
        }
    }
} // namespace

// Looks at direct children only and compares the "id" property, whatever the child's type or
// value. A child whose value was removed still counts as present.
bool ParameterManager::hasParameterChild (const juce::ValueTree& state, const juce::String& id)
{
    for (const auto& child : state)
        if (childId (child) == id)
            return true;

    return false;
}

// Does not look for an existing child, so callers check hasParameterChild first to avoid two
// children with one id. The null undo manager keeps the change out of the undo history.
void ParameterManager::appendParameterChild (juce::ValueTree& state, const juce::String& id, double value)
{
    juce::ValueTree child (parameterType);
    child.setProperty (idProperty, id, nullptr);
    child.setProperty (valueProperty, value, nullptr);
    state.appendChild (child, nullptr);
}

// Takes the value in the parameter's own unit and sends the host its 0 to 1 form: 52.5 for gate,
// whose range is 5 to 100, becomes (52.5 - 5) / 95 = 0.5. An unknown id is ignored.
void ParameterManager::writePlainValue (juce::AudioProcessorValueTreeState& state, const juce::String& id,
                                        float plainValue)
{
    // Checked on both sides: a choice's range turns NaN into its first entry.
    if (auto* parameter = state.getParameter (id); parameter != nullptr && ! std::isnan (plainValue))
        if (const float normalised = parameter->convertTo0to1 (plainValue); std::isfinite (normalised))
            parameter->setValueNotifyingHost (normalised);
}

// Removes only the value and keeps the child. JUCE's parameter state uses the default for a child
// without a value. The cast also covers values read from XML, which arrive as text.
void ParameterManager::removeValuesThatAreNotNumbers (juce::ValueTree& state)
{
    // The copied ValueTree refers to the same node, so the removal reaches the state itself.
    for (auto child : state)
        if (const auto* value = child.getPropertyPointer (valueProperty); value != nullptr && std::isnan ((float) *value))
            child.removeProperty (valueProperty, nullptr);
}

// Cleans an element and everything below it so that the tree made from it can be written as XML
// again. A child with a valid tag is cleaned in turn; one without is dropped with its whole
// subtree.
void ParameterManager::removeWhatATreeCannotWrite (juce::XmlElement& element)
{
    element.deleteAllTextElements();

    // Names are gathered first and removed afterwards, since removing an attribute shifts the
    // indices the loop is using.
    juce::StringArray unwritable;
    for (int i = 0; i < element.getNumAttributes(); ++i)
        if (! juce::XmlElement::isValidXmlName (element.getAttributeName (i)))
            unwritable.add (element.getAttributeName (i));

    // Once for each time a name was given.
    for (const auto& name : unwritable)
        element.removeAttribute (name);

    // Collected for the same reason: taking a child out during the loop would break the iterator's
    // chain of siblings.
    std::vector<juce::XmlElement*> unwritableChildren;
    for (auto* child : element.getChildIterator())
    {
        if (juce::XmlElement::isValidXmlName (child->getTagName()))
            removeWhatATreeCannotWrite (*child);
        else
            unwritableChildren.push_back (child);
    }

    // The true deletes the child as well as detaching it, so the pointers must not be used after
    // this loop.
    for (auto* child : unwritableChildren)
        element.removeChildElement (child, true);
}

// Cleans the caller's element in place before converting it, so whatever was removed is missing
// from the XML afterwards too.
juce::ValueTree ParameterManager::treeFromXml (juce::XmlElement& xml)
{
    removeWhatATreeCannotWrite (xml);
    return juce::ValueTree::fromXml (xml);
}

// Drops saved values of parameters that still exist in the layout. It also takes out the Follow
// children of retired targets, which initialiseMissingFollowState can add back at their defaults;
// in the opposite order they would end up absent.
void ParameterManager::removeRetiredEffectState (juce::ValueTree& state)
{
    removeChildrenWhere (state, isRetiredId);
}

void ParameterManager::removeDiscontinuedState (juce::ValueTree& state)
{
    removeChildrenWhere (state, [] (const juce::String& id)
                         { return isListed (id, discontinuedParameterIds, discontinuedParameterCount); });
}

// Fills gaps in all 15 targets, retired ones included, up to 75 children. A child already there is
// left as it is, so a second run adds nothing.
void ParameterManager::initialiseMissingFollowState (juce::ValueTree& state)
{
    for (int target = 0; target < followTargetCount; ++target)
        for (int column = 0; column < followColumnCount; ++column)
            if (! hasParameterChild (state, followParameterIds[target][column]))
                appendParameterChild (state, followParameterIds[target][column], followColumnDefault (target, column));
}

// Index 1 is "FROM -> TO -> FROM", the same default the layout gives this parameter.
void ParameterManager::initialiseMissingAutoMovementState (juce::ValueTree& state)
{
    if (! hasParameterChild (state, "autoStutterMovement"))
        appendParameterChild (state, "autoStutterMovement", 1.0);
}

// The order of the calls is the order of the parameters in the layout. Hosts may address
// parameters by position, so the legacy ones are registered where they stand and not skipped.
juce::AudioProcessorValueTreeState::ParameterLayout ParameterManager::createLayout()
{
    Parameters params;
    // Matches the present total: 74 parameters before the Follow loop, 15 * 5 = 75 in it and one
    // after. It only saves reallocation and is no limit.
    params.reserve (150);

    const auto rates = choiceList (rateChoices, rateChoiceCount);
    const auto slopes = choiceList (slopeChoices, slopeChoiceCount);

    addBool (params, "power", "Power", true);
    // Choice defaults are indices: 3 is "1/16" here, and 1 is "1/4" for Refresh below.
    addChoice (params, "rate", "Rate", rates, 3);
    addChoice (params, "refresh", "Refresh", choiceList (refreshChoices, refreshChoiceCount), 1);
    addChoice (params, "mode", "Mode", choiceList (modeChoices, modeChoiceCount), 0);
    addFloat (params, "freeTime", "Free Time", skewRange (20.0f, 2000.0f, 0.32197878f), 250.0f, "ms");
    addFloat (params, "gate", "Gate", stepRange (5.0f, 100.0f), 100.0f, "%");
    addFloat (params, "gateMix", "Gate Mix", stepRange (0.0f, 100.0f), 100.0f, "%");
    addFloat (params, "smooth", "Smooth", skewRange (0.1f, 50.0f, 0.42853358f), 10.0f, "ms");
    addFloat (params, "smoothMix", "Smooth Mix", stepRange (0.0f, 100.0f), 100.0f, "%");
    addFloat (params, "filter", "Filter", stepRange (-100.0f, 100.0f), 0.0f, "%");
    addFloat (params, "filterMix", "Filter Mix", stepRange (0.0f, 100.0f), 100.0f, "%");
    addFloat (params, "width", "Width", stepRange (0.0f, 200.0f), 100.0f, "%");
    addFloat (params, "widthMix", "Width Mix", stepRange (0.0f, 100.0f), 100.0f, "%");
    addFloat (params, "mix", "Mix", stepRange (0.0f, 100.0f), 50.0f, "%");
    addFloat (params, "input", "Input", stepRange (-18.0f, 18.0f), 0.0f, "dB");
    addFloat (params, "output", "Output", stepRange (-24.0f, 6.0f), -1.0f, "dB");
    addFloat (params, "sliceFadeIn", "Slice Fade In", stepRange (0.0f, 50.0f), 0.0f, "ms");
    addFloat (params, "sliceFadeOut", "Slice Fade Out", stepRange (0.0f, 50.0f), 0.0f, "ms");

    // Registers a slot's amount and its mix. The retired slots 3 and 4 keep their ids, but their
    // names change, as in "Legacy Tape Sim (unused)", and neither parameter can be automated. The
    // mix starts at 0 for each slot.
    const auto addEffectSlotParameters = [&params] (int slot, const char* name, Range range, const char* suffix)
    {
        const bool retired = isRetiredEffectSlot (slot);
        const juce::String amountName = retired ? "Legacy " + juce::String (name) + " (unused)" : juce::String (name);

        addFloat (params, ParameterIDs::effectAmount[slot], amountName, range,
                  ParameterIDs::effectDefaults[slot], suffix, ! retired);
        addFloat (params, ParameterIDs::effectMix[slot], amountName + " Mix", stepRange (0.0f, 100.0f), 0.0f, "%",
                  ! retired);
    };

    const auto addLegacyPercentParameter = [&params] (const char* id, const char* name, float defaultValue)
    {
        addFloat (params, id, name, stepRange (0.0f, 100.0f), defaultValue, "%", false);
    };

    const auto percent = stepRange (0.0f, 100.0f);

    addEffectSlotParameters (0, "Fade", percent, "%");
    addEffectSlotParameters (1, "Phone", percent, "%");
    // Saturate has no effect slot, so its two parameters are added by hand between slots 1 and 2.
    addLegacyPercentParameter ("saturate", "Legacy Saturate (unused)", 35.0f);
    addLegacyPercentParameter ("saturateMix", "Legacy Saturate Mix (unused)", 0.0f);
    addEffectSlotParameters (2, "Distort", percent, "%");
    addEffectSlotParameters (3, "Tape Sim", percent, "%");
    addEffectSlotParameters (4, "Bitcrush", percent, "%");
    addEffectSlotParameters (5, "Lo-Fi", percent, "%");
    addEffectSlotParameters (6, "Vibrato", stepRange (0.1f, 10.0f), "Hz");
    addEffectSlotParameters (7, "Tremolo", stepRange (0.1f, 12.0f), "Hz");
    addEffectSlotParameters (8, "Flanger", percent, "%");
    addEffectSlotParameters (9, "Phaser", percent, "%");
    addEffectSlotParameters (10, "Delay", stepRange (20.0f, 1000.0f), "ms");
    addEffectSlotParameters (11, "Reverb", percent, "%");

    addBool (params, "freeze", "Freeze", false);
    addBool (params, "reverse", "Reverse", false);
    addFloat (params, "gateAttack", "Gate Attack", skewRange (0.0f, 100.0f, 0.30102998f), advancedDefault ("gateAttack"), "ms");
    addFloat (params, "gateRelease", "Gate Release", skewRange (0.0f, 150.0f, 0.30102998f), advancedDefault ("gateRelease"), "ms");
    addFloat (params, "fadeCurve", "Fade Curve", stepRange (-100.0f, 100.0f), advancedDefault ("fadeCurve"), "%");
    addFloat (params, "lowPassResonance", "Low-Pass Resonance", percent, advancedDefault ("lowPassResonance"), "%");
    // The table stores floats, so the cast turns the default into a choice index; 0 is "6 dB/oct".
    addChoice (params, "lowPassSlope", "Low-Pass Slope", slopes, (int) advancedDefault ("lowPassSlope"));
    addFloat (params, "highPassResonance", "High-Pass Resonance", percent, advancedDefault ("highPassResonance"), "%");
    addChoice (params, "highPassSlope", "High-Pass Slope", slopes, (int) advancedDefault ("highPassSlope"));
    addLegacyPercentParameter ("saturateWarmth", "Legacy Saturate Warmth (unused)", 0.0f);
    addFloat (params, "distortTone", "Distort Tone", percent, advancedDefault ("distortTone"), "%");
    addFloat (params, "vibratoDepth", "Vibrato Depth", stepRange (0.0f, 200.0f), advancedDefault ("vibratoDepth"), "%");
    addFloat (params, "tremoloDepth", "Tremolo Depth", percent, advancedDefault ("tremoloDepth"), "%");
    addFloat (params, "tapeWow", "Legacy Tape Wow (unused)", stepRange (0.0f, 200.0f), 100.0f, "%", false);
    addFloat (params, "tapeFlutter", "Legacy Tape Flutter (unused)", percent, 0.0f, "%", false);
    addFloat (params, "flangerRate", "Flanger Rate", stepRange (25.0f, 400.0f), advancedDefault ("flangerRate"), "%");
    addFloat (params, "flangerFeedback", "Flanger Feedback", stepRange (0.0f, 150.0f), advancedDefault ("flangerFeedback"), "%");
    addFloat (params, "phaserRate", "Phaser Rate", stepRange (25.0f, 400.0f), advancedDefault ("phaserRate"), "%");
    addChoice (params, "phaserStages", "Phaser Stages", choiceList (phaserStageChoices, phaserStageChoiceCount),
               (int) advancedDefault ("phaserStages"));
    addFloat (params, "delayFeedback", "Delay Feedback", stepRange (0.0f, 90.0f), advancedDefault ("delayFeedback"), "%");
    // The table's 0 or 1 is read as a switch with 0.5 as the threshold.
    addBool (params, "delayPingPong", "Delay Ping-Pong", advancedDefault ("delayPingPong") >= 0.5f);
    addFloat (params, "reverbPreDelay", "Reverb Pre-Delay", skewRange (0.0f, 250.0f, 0.32691556f), advancedDefault ("reverbPreDelay"), "ms");
    addFloat (params, "reverbDiffusion", "Reverb Diffusion", percent, advancedDefault ("reverbDiffusion"), "%");
    addBool (params, "autoStutterEnabled", "Auto Stutter", false);
    addChoice (params, "autoStutterFrom", "Auto Stutter From", rates, 1);
    addChoice (params, "autoStutterTo", "Auto Stutter To", rates, 3);
    addBool (params, "autoStutterTriplet", "Auto Stutter Triplet", false);
    addBool (params, "autoStutterDotted", "Auto Stutter Dotted", false);
    addBool (params, "autoStutterGridSync", "Auto Stutter Grid Sync", true);
    addBool (params, "extendLoop", "Extend Loop", false);

    for (int target = 0; target < followTargetCount; ++target)
        addFollowTarget (params, target);

    // Stands after the Follow parameters, so it does not shift their positions.
    addChoice (params, "autoStutterMovement", "Auto Stutter Movement", choiceList (movementChoices, 2), 1);

    // The layout takes the parameters over by moving the pointers out of the list, which is left
    // with null entries.
    return { params.begin(), params.end() };
}

} // namespace ovrex

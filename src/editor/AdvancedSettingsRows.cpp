/*
 * Holds the fixed table of gear cards and looks a card up by its caption. card() spreads rows
 * written as single entries over the parallel lists, so the same index means the same row in each.
 * The table is built on the first call of gearSettingsRows() and lives until the program ends, so
 * the pointers that findGearSettingsRows() returns stay valid.
 */
#include "editor/AdvancedSettingsRows.h"

#include <algorithm>

namespace ovrex
{

namespace
{
    struct Row
    {
        const char* label;
        const char* parameterId;
        const char* suffix;
        double defaultValue;
        int decimals;
        // Rows without choices leave this out in the table and get an empty list.
        juce::StringArray choices {};
    };

    AdvancedSettingsRows card (const juce::String& caption, const std::vector<Row>& rows)
    {
        AdvancedSettingsRows card { caption, {}, {}, {}, {}, {}, {} };
        const bool hasChoiceRows = std::any_of (rows.begin(), rows.end(),
                                                [] (const Row& row) { return ! row.choices.isEmpty(); });

        for (const auto& row : rows)
        {
            // Stores just the pointer, which stays valid because the table uses string literals.
            card.parameterIds.push_back (row.parameterId);
            card.labels.emplace_back (row.label);
            card.suffixes.emplace_back (row.suffix);
            card.defaults.push_back (row.defaultValue);
            card.decimals.push_back (row.decimals);

            // One choice row makes the other rows add an entry too, so that indices keep matching.
            // FILTER gets an empty list, the slopes, an empty list and the slopes again; GATE gets
            // no entries.
            if (hasChoiceRows)
                card.choices.push_back (row.choices);
        }

        return card;
    }
} // namespace

const std::vector<AdvancedSettingsRows>& gearSettingsRows()
{
    static const juce::StringArray slopes { "6 dB", "12 dB", "18 dB", "24 dB" };

    // On a choice row the default is an index: the 1.0 of STAGES means "4". An ID that the
    // parameter tree does not know leaves its knob unbound.
    static const std::vector<AdvancedSettingsRows> cards {
        card ("GATE",
              { { "ATTACK", "gateAttack", " ms", 0.0, 1 }, { "RELEASE", "gateRelease", " ms", 0.0, 1 } }),
        card ("FADE", { { "CURVE", "fadeCurve", "%", 0.0, 1 } }),
        card ("FILTER",
              { { "LP RESO", "lowPassResonance", "%", 0.0, 1 },
                { "LP SLOPE", "lowPassSlope", "", 0.0, 0, slopes },
                { "HP RESO", "highPassResonance", "%", 0.0, 1 },
                { "HP SLOPE", "highPassSlope", "", 0.0, 0, slopes } }),
        card ("DISTORT", { { "TONE", "distortTone", "%", 50.0, 1 } }),
        card ("VIBRATO",
              { { "RATE", "vibrato", " Hz", 4.0, 1 }, { "DEPTH", "vibratoDepth", "%", 100.0, 1 } }),
        card ("TREMOLO",
              { { "RATE", "tremolo", " Hz", 4.0, 1 }, { "DEPTH", "tremoloDepth", "%", 100.0, 1 } }),
        card ("FLANGER",
              { { "RATE", "flangerRate", "%", 100.0, 1 }, { "FEEDBACK", "flangerFeedback", "%", 100.0, 1 } }),
        card ("PHASER",
              { { "RATE", "phaserRate", "%", 100.0, 1 },
                { "STAGES", "phaserStages", "", 1.0, 0, { "2", "4", "6", "8" } } }),
        card ("DELAY",
              { { "FEEDBACK", "delayFeedback", "%", 33.0, 1 },
                { "PING-PONG", "delayPingPong", "", 0.0, 0, { "OFF", "ON" } } }),
        card ("REVERB",
              { { "PRE-DELAY", "reverbPreDelay", " ms", 0.0, 1 }, { "DIFFUSION", "reverbDiffusion", "%", 50.0, 1 } }),
    };

    return cards;
}

const AdvancedSettingsRows* findGearSettingsRows (const juce::String& caption)
{
    // The comparison is exact, so "Gate" does not find "GATE".
    for (const auto& rows : gearSettingsRows())
        if (rows.caption == caption)
            return &rows;

    return nullptr;
}

} // namespace ovrex

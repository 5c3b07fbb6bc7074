/*
 * Compares each parameter the processor exposes with a hand-written table, so a changed id, name,
 * range, default, unit, automation flag or position makes a test fail. expectedLayout builds the
 * table from fixed rows, then five generated rows for each follow effect, then one closing row.
 * The first test walks that table and the processor's own list in step, and the other two look
 * parameters up by id to check choice texts and skew factors. The fixture gives each test its own
 * processor, so the defaults are read before anything has moved them.
 */
#include "core/OvrexAudioProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

namespace ovrex
{
namespace
{
    // Selects which checks a row gets and how its maximum and defaultValue are read: a plain range
    // for F, an on/off value for B, a count and an index for C.
    enum class Kind { F, B, C };

    // Filled as an aggregate, so the field order is part of how the helpers and the follow rows
    // below are written. A field inserted in the middle shifts the values of every braced list
    // that follows this order.
    struct Expected
    {
        juce::String id;
        juce::String name;
        Kind kind;
        float minimum;      // F: range start; C: unused
        float maximum;      // F: range end; C: choice count
        float defaultValue; // F: plain value; B: 0/1; C: index
        juce::String unit;
        bool automatable;
        // Rows that leave this out keep -1, which marks a linear float. The test branches on
        // centre >= 0, so a skewed parameter needs a centre that isn't negative.
        float centre = -1.0f; // skewed floats: plain value at normalised 0.5
    };

    // A linear float. The centre stays at -1, so the test will also demand a step of 0.1 and a
    // skew of 1.
    Expected f (const char* id, const char* name, float lo, float hi, float def, const char* u, bool automatable = true)
    {
        return { id, name, Kind::F, lo, hi, def, u, automatable };
    }

    // A float with a curved range. It is always expected to be automatable, since the flag has to
    // be given here to reach the centre that comes after it.
    Expected skewed (const char* id, const char* name, float lo, float hi, float def, const char* u, float centre)
    {
        return { id, name, Kind::F, lo, hi, def, u, true, centre };
    }

    Expected b (const char* id, const char* name, bool def) { return { id, name, Kind::B, 0, 1, def ? 1.0f : 0.0f, "", true }; }

    // The count travels in maximum and the default is a zero-based index: 6 and 3 for "rate" mean
    // six choices with the fourth, "1/16", as the default.
    Expected c (const char* id, const char* name, int count, int def, bool automatable = true)
    {
        return { id, name, Kind::C, 0, (float) count, (float) def, "", automatable };
    }

    // The place of a row is itself an expectation, because row i is compared with the processor's
    // parameter i. A row added in the middle moves all later ones, so the processor's layout has
    // to change in the same place.
    std::vector<Expected> expectedLayout()
    {
        // In these fixed rows, the names that start with "Legacy" are the ones expected not to be
        // automatable. Names are compared in full, so the place of "(unused)" matters: it ends
        // "Legacy Saturate Mix (unused)" but comes before "Mix" in "Legacy Tape Sim (unused) Mix".
        std::vector<Expected> rows {
            b ("power", "Power", true),
            c ("rate", "Rate", 6, 3),
            c ("refresh", "Refresh", 5, 1),
            c ("mode", "Mode", 4, 0),
            skewed ("freeTime", "Free Time", 20, 2000, 250, "ms", 250),
            f ("gate", "Gate", 5, 100, 100, "%"),
            f ("gateMix", "Gate Mix", 0, 100, 100, "%"),
            skewed ("smooth", "Smooth", 0.1f, 50, 10, "ms", 10),
            f ("smoothMix", "Smooth Mix", 0, 100, 100, "%"),
            f ("filter", "Filter", -100, 100, 0, "%"),
            f ("filterMix", "Filter Mix", 0, 100, 100, "%"),
            f ("width", "Width", 0, 200, 100, "%"),
            f ("widthMix", "Width Mix", 0, 100, 100, "%"),
            f ("mix", "Mix", 0, 100, 50, "%"),
            f ("input", "Input", -18, 18, 0, "dB"),
            f ("output", "Output", -24, 6, -1, "dB"),
            f ("sliceFadeIn", "Slice Fade In", 0, 50, 0, "ms"),
            f ("sliceFadeOut", "Slice Fade Out", 0, 50, 0, "ms"),
            f ("fade", "Fade", 0, 100, 65, "%"),
            f ("fadeMix", "Fade Mix", 0, 100, 0, "%"),
            f ("phone", "Phone", 0, 100, 50, "%"),
            f ("phoneMix", "Phone Mix", 0, 100, 0, "%"),
            f ("saturate", "Legacy Saturate (unused)", 0, 100, 35, "%", false),
            f ("saturateMix", "Legacy Saturate Mix (unused)", 0, 100, 0, "%", false),
            f ("distort", "Distort", 0, 100, 30, "%"),
            f ("distortMix", "Distort Mix", 0, 100, 0, "%"),
            f ("tapeSim", "Legacy Tape Sim (unused)", 0, 100, 40, "%", false),
            f ("tapeSimMix", "Legacy Tape Sim (unused) Mix", 0, 100, 0, "%", false),
            f ("bitcrush", "Legacy Bitcrush (unused)", 0, 100, 35, "%", false),
            f ("bitcrushMix", "Legacy Bitcrush (unused) Mix", 0, 100, 0, "%", false),
            f ("loFi", "Lo-Fi", 0, 100, 40, "%"),
            f ("loFiMix", "Lo-Fi Mix", 0, 100, 0, "%"),
            f ("vibrato", "Vibrato", 0.1f, 10, 4, "Hz"),
            f ("vibratoMix", "Vibrato Mix", 0, 100, 0, "%"),
            f ("tremolo", "Tremolo", 0.1f, 12, 4, "Hz"),
            f ("tremoloMix", "Tremolo Mix", 0, 100, 0, "%"),
            f ("flanger", "Flanger", 0, 100, 40, "%"),
            f ("flangerMix", "Flanger Mix", 0, 100, 0, "%"),
            f ("phaser", "Phaser", 0, 100, 45, "%"),
            f ("phaserMix", "Phaser Mix", 0, 100, 0, "%"),
            f ("delay", "Delay", 20, 1000, 250, "ms"),
            f ("delayMix", "Delay Mix", 0, 100, 0, "%"),
            f ("reverb", "Reverb", 0, 100, 45, "%"),
            f ("reverbMix", "Reverb Mix", 0, 100, 0, "%"),
            b ("freeze", "Freeze", false),
            b ("reverse", "Reverse", false),
            skewed ("gateAttack", "Gate Attack", 0, 100, 0, "ms", 10),
            skewed ("gateRelease", "Gate Release", 0, 150, 0, "ms", 15),
            f ("fadeCurve", "Fade Curve", -100, 100, 0, "%"),
            f ("lowPassResonance", "Low-Pass Resonance", 0, 100, 0, "%"),
            c ("lowPassSlope", "Low-Pass Slope", 4, 0),
            f ("highPassResonance", "High-Pass Resonance", 0, 100, 0, "%"),
            c ("highPassSlope", "High-Pass Slope", 4, 0),
            f ("saturateWarmth", "Legacy Saturate Warmth (unused)", 0, 100, 0, "%", false),
            f ("distortTone", "Distort Tone", 0, 100, 50, "%"),
            f ("vibratoDepth", "Vibrato Depth", 0, 200, 100, "%"),
            f ("tremoloDepth", "Tremolo Depth", 0, 100, 100, "%"),
            f ("tapeWow", "Legacy Tape Wow (unused)", 0, 200, 100, "%", false),
            f ("tapeFlutter", "Legacy Tape Flutter (unused)", 0, 100, 0, "%", false),
            f ("flangerRate", "Flanger Rate", 25, 400, 100, "%"),
            f ("flangerFeedback", "Flanger Feedback", 0, 150, 100, "%"),
            f ("phaserRate", "Phaser Rate", 25, 400, 100, "%"),
            c ("phaserStages", "Phaser Stages", 4, 1),
            f ("delayFeedback", "Delay Feedback", 0, 90, 33, "%"),
            b ("delayPingPong", "Delay Ping-Pong", false),
            skewed ("reverbPreDelay", "Reverb Pre-Delay", 0, 250, 0, "ms", 30),
            f ("reverbDiffusion", "Reverb Diffusion", 0, 100, 50, "%"),
            b ("autoStutterEnabled", "Auto Stutter", false),
            c ("autoStutterFrom", "Auto Stutter From", 6, 1),
            c ("autoStutterTo", "Auto Stutter To", 6, 3),
            b ("autoStutterTriplet", "Auto Stutter Triplet", false),
            b ("autoStutterDotted", "Auto Stutter Dotted", false),
            b ("autoStutterGridSync", "Auto Stutter Grid Sync", true),
            b ("extendLoop", "Extend Loop", false),
        };

        // What differs between the follow effects. The lo and hi range serves both the From and
        // the To parameter, while from and to are their separate defaults. retired takes
        // automation from all five parameters of the effect, held only from its Source.
        struct FollowRow
        {
            const char* stem;
            const char* label;
            float lo, hi, from, to;
            bool retired, held;
        };

        // The order here sets the order of the generated blocks. An effect can be retired for
        // following while its own knob is live: "width" is automatable in the rows above, yet its
        // follow parameters are not.
        const FollowRow follow[] = {
            { "gate", "GATE", 5, 100, 100, 50, false, true },
            { "filter", "FILTER", -100, 100, -80, 0, false, false },
            { "width", "WIDTH", 0, 200, 100, 150, true, false },
            { "fade", "FADE", 0, 100, 0, 65, true, true },
            { "phone", "PHONE", 0, 100, 0, 50, false, false },
            { "distort", "DISTORT", 0, 100, 0, 30, false, false },
            { "tapeSim", "TAPE SIM", 0, 100, 0, 40, true, false },
            { "bitcrush", "BITCRUSH", 0, 100, 0, 35, true, false },
            { "loFi", "LO-FI", 0, 100, 0, 40, false, false },
            { "vibrato", "VIBRATO", 0, 200, 0, 100, false, false },
            { "tremolo", "TREMOLO", 0, 100, 0, 100, false, false },
            { "flanger", "FLANGER", 0, 100, 0, 50, false, false },
            { "phaser", "PHASER", 0, 100, 0, 50, false, false },
            { "delay", "DELAY", 0, 100, 0, 35, false, false },
            { "reverb", "REVERB", 0, 100, 0, 35, false, false },
        };

        // Appends 15 blocks of five, in the order Enabled, Source, From, To, Motion. The "gate"
        // row gives the id "gateFollowEnabled" with the name "GATE Follow Enabled"; the retired
        // "width" row gives "widthFollowEnabled" with "Legacy WIDTH Follow Enabled".
        for (const auto& row : follow)
        {
            const juce::String stem (row.stem);
            const juce::String prefix = juce::String (row.retired ? "Legacy " : "") + row.label + " Follow ";
            const bool live = ! row.retired;
            rows.push_back ({ stem + "FollowEnabled", prefix + "Enabled", Kind::B, 0, 1, 0, "", live });
            // Index 1 is the default, the second of the two sources. Of the gate's five parameters
            // only this one isn't automatable, as the gate is held but not retired; for "fade",
            // which is both, none of them is.
            rows.push_back ({ stem + "FollowSource", prefix + "Source", Kind::C, 0, 2, 1, "", live && ! row.held });
            // From and To are in percent whatever the unit of the effect's own knob: "vibrato" is
            // in Hz above, but its follow range is 0 to 200 %.
            rows.push_back ({ stem + "FollowFrom", prefix + "From", Kind::F, row.lo, row.hi, row.from, "%", live });
            rows.push_back ({ stem + "FollowTo", prefix + "To", Kind::F, row.lo, row.hi, row.to, "%", live });
            rows.push_back ({ stem + "FollowMotion", prefix + "Motion", Kind::C, 0, 2, 0, "", live });
        }

        // Comes after the generated rows rather than beside the other Auto Stutter rows, as it has
        // to be the last parameter, number 150.
        rows.push_back (c ("autoStutterMovement", "Auto Stutter Movement", 2, 1));
        return rows;
    }

    // The JUCE initialiser is declared before the processor so that it is constructed first and
    // destroyed last; the processor then lives entirely while JUCE is initialised.
    class ParameterLayoutTest : public ::testing::Test
    {
    protected:
        juce::ScopedJuceInitialiser_GUI juce;
        OvrexAudioProcessor processor;
    };

    TEST_F (ParameterLayoutTest, EveryParameterMatchesTheTableInOrder)
    {
        const auto expected = expectedLayout();
        const auto& parameters = processor.getParameters();
        // 74 fixed rows, 15 times 5 follow rows and the closing one make 150. Both sizes are
        // asserted, not just expected, because the loop uses one index for both lists.
        ASSERT_EQ (expected.size(), 150u);
        ASSERT_EQ (parameters.size(), 150);

        std::set<juce::String> seen;

        for (size_t i = 0; i < expected.size(); ++i)
        {
            const auto& e = expected[i];
            // Puts the row's number, counted from 1, and its id into each failure message below,
            // so the first row reads "#1 power".
            SCOPED_TRACE (("#" + juce::String ((int) i + 1) + " " + e.id).toStdString());

            // Range, id and version hint belong to the ranged type, so a parameter of another type
            // ends the test here instead of being dereferenced as null.
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameters[(int) i]);
            ASSERT_NE (ranged, nullptr);
            EXPECT_EQ (ranged->getParameterID(), e.id);
            EXPECT_EQ (ranged->getVersionHint(), 1);
            // 100 is the longest name asked for. It exceeds every name in the table, so nothing is
            // cut short before the comparison.
            EXPECT_EQ (ranged->getName (100), e.name);
            EXPECT_EQ (ranged->isAutomatable(), e.automatable);
            EXPECT_EQ (ranged->getLabel(), e.unit);
            EXPECT_FALSE (ranged->isMetaParameter());
            // insert reports false for an id already in the set, which catches a row pasted twice
            // into the table.
            EXPECT_TRUE (seen.insert (e.id).second) << "duplicate ID";

            const auto& range = ranged->getNormalisableRange();
            // getDefaultValue gives the normalised 0 to 1 value, while the table holds plain ones,
            // so it is converted through the parameter's own range: "rate" goes from 0.6 back to
            // index 3.
            const float plainDefault = range.convertFrom0to1 (ranged->getDefaultValue());

            switch (e.kind)
            {
                case Kind::F:
                {
                    ASSERT_NE (dynamic_cast<juce::AudioParameterFloat*> (ranged), nullptr);
                    EXPECT_FLOAT_EQ (range.start, e.minimum);
                    EXPECT_FLOAT_EQ (range.end, e.maximum);
                    // The default has been normalised and converted back, through a power curve if
                    // the range is skewed, so a small rounding error is allowed.
                    EXPECT_NEAR (plainDefault, e.defaultValue, 1.0e-3f);

                    if (e.centre >= 0.0f)
                    {
                        // A skewed range is expected to have no step at all, unlike the linear
                        // ones with their step of 0.1.
                        EXPECT_EQ (range.interval, 0.0f);
                        // The tolerance is a thousandth of the centre, so it scales with the
                        // range: 0.25 ms around 250 for "freeTime", 0.01 ms around 10 for
                        // "smooth".
                        EXPECT_NEAR (range.convertFrom0to1 (0.5f), e.centre, 1.0e-3f * e.centre);
                    }
                    else
                    {
                        EXPECT_FLOAT_EQ (range.interval, 0.1f);
                        EXPECT_EQ (range.skew, 1.0f);
                    }
                    EXPECT_FALSE (range.symmetricSkew);
                    break;
                }
                case Kind::B:
                    ASSERT_NE (dynamic_cast<juce::AudioParameterBool*> (ranged), nullptr);
                    EXPECT_EQ (plainDefault, e.defaultValue);
                    break;
                case Kind::C:
                {
                    auto* choice = dynamic_cast<juce::AudioParameterChoice*> (ranged);
                    ASSERT_NE (choice, nullptr);
                    // Only the number of choices is compared here; ChoiceTexts checks the wording
                    // and the order.
                    EXPECT_EQ (choice->choices.size(), (int) e.maximum);
                    EXPECT_EQ (plainDefault, e.defaultValue);
                    break;
                }
            }
        }
    }

    // Values are indices into these lists, so the order matters as much as the text: index 1 of
    // "phaserStages" means "4", not one stage.
    TEST_F (ParameterLayoutTest, ChoiceTexts)
    {
        const auto choicesOf = [this] (const char* id)
        {
            // The id has to name a choice parameter, since the result of the cast is used
            // directly.
            return dynamic_cast<juce::AudioParameterChoice*> (processor.parameterState.getParameter (id))->choices;
        };

        const juce::StringArray rates { "1/2", "1/4", "1/8", "1/16", "1/32", "1/64" };
        EXPECT_EQ (choicesOf ("rate"), rates);
        EXPECT_EQ (choicesOf ("autoStutterFrom"), rates);
        EXPECT_EQ (choicesOf ("autoStutterTo"), rates);
        EXPECT_EQ (choicesOf ("refresh"), juce::StringArray ({ "1/2", "1/4", "1/8", "1/16", "1/32" }));
        EXPECT_EQ (choicesOf ("mode"), juce::StringArray ({ "Straight", "Triplet", "Dotted", "Free" }));
        EXPECT_EQ (choicesOf ("lowPassSlope"), juce::StringArray ({ "6 dB/oct", "12 dB/oct", "18 dB/oct", "24 dB/oct" }));
        EXPECT_EQ (choicesOf ("highPassSlope"), choicesOf ("lowPassSlope"));
        EXPECT_EQ (choicesOf ("phaserStages"), juce::StringArray ({ "2", "4", "6", "8" }));
        // One Source and one Motion list stand for all the follow effects here; the table test
        // checks that each of the others has two choices as well.
        EXPECT_EQ (choicesOf ("loFiFollowSource"), juce::StringArray ({ "Stutter", "Refresh" }));
        EXPECT_EQ (choicesOf ("gateFollowMotion"), juce::StringArray ({ "From to To", "From to To to From" }));
        EXPECT_EQ (choicesOf ("autoStutterMovement"), juce::StringArray ({ "FROM -> TO", "FROM -> TO -> FROM" }));
    }

    // Covers the five skewed rows of the table. The factor follows from the centre as log(0.5) /
    // log((centre - start) / (end - start)): for "gateAttack", 10 in 0 to 100 gives log(0.5) /
    // log(0.1), about 0.30103, and "gateRelease" has the same ratio with 15 in 150. The comparison
    // is exact where the midpoint check allows a thousandth, because a slightly different skew
    // maps the same normalised value to another plain one.
    TEST_F (ParameterLayoutTest, SkewFactorsAreTheExactSinglePrecisionValues)
    {
        const struct { const char* id; float skew; } skews[] = {
            { "freeTime", 0.32197878f }, { "smooth", 0.42853358f }, { "gateAttack", 0.30102998f },
            { "gateRelease", 0.30102998f }, { "reverbPreDelay", 0.32691556f },
        };

        for (const auto& s : skews)
            EXPECT_EQ (processor.parameterState.getParameter (s.id)->getNormalisableRange().skew, s.skew) << s.id;
    }
} // namespace
} // namespace ovrex

/*
 * Describes the editor's knobs as one constant table and answers look-ups in it by parameter id
 * and by page. Small helpers build a row's options by value, each passing its result on to the
 * next, and makeTable puts the finished rows in order. The table is built on the first call of
 * editorKnobs and kept from then on. Both look-ups return row indices, and EditorLayout keeps its
 * knob rectangles under the same indices, so the row order is shared between the two.
 */
#include "editor/EditorKnobTable.h"

#include "core/ParameterIDs.h"

#include <algorithm>

namespace ovrex
{

namespace
{
    using Place = KnobPlace;
    using Style = SettingsCard::Style;

    // Sets the three fields that the knobs have in common and leaves the rest of KnobOptions at
    // its defaults. The suffix brings its own leading space where one is wanted, as " ms" and "
    // dB" do and "%" does not.
    KnobOptions plain (const char* caption, const char* suffix, double defaultValue)
    {
        KnobOptions o;
        o.caption = caption;
        o.suffix = suffix;
        o.defaultValue = defaultValue;
        return o;
    }

    // A page knob's dial, with its own MIX knob.
    KnobOptions effect (const char* caption, const char* suffix, double defaultValue, double defaultMix)
    {
        // The two numbers are easy to swap, since both are plain doubles: the main value's default
        // comes first, the MIX default second. effect ("FADE", "%", 65.0, 0.0) starts at 65% with
        // its MIX at 0.
        auto o = plain (caption, suffix, defaultValue);
        o.localMix = true;
        o.defaultLocalMix = defaultMix;
        o.effectDial = true;
        return o;
    }

    // Takes the options by value and returns the changed copy, so that such helpers nest: mixTrack
    // (blackCaption (plain ("MIX", "%", 50.0))) ends with both flags set and the caption, suffix
    // and default untouched.
    KnobOptions blackCaption (KnobOptions o)
    {
        o.blackCaption = true;
        return o;
    }

    KnobOptions mixTrack (KnobOptions o)
    {
        o.mixTrack = true;
        return o;
    }

    // Turns a finished row into one whose gear opens a settings card. The style and the width
    // apply to the whole card; FILTER asks for compact rows and FLANGER for a width of 144 instead
    // of 122.
    EditorKnob withGear (EditorKnob knob, std::vector<SettingsRow> rows, Style style = Style::rows, int rowWidth = 122)
    {
        // The gear kind and the card are set together, since a card is opened only by a
        // settingsCard gear. The card takes its caption from the knob's options, so the two cannot
        // differ; the options must therefore be filled in before this call.
        knob.gear = KnobGear::settingsCard;
        knob.card = { knob.options.caption, std::move (rows), style, rowWidth };
        return knob;
    }

    // Shared by the LP SLOPE and HP SLOPE rows, so a change here reaches both. It is constructed
    // with this file's other namespace-scope objects, which means that editorKnobs must not be
    // called from the initializer of a static object in another file: makeTable could then copy
    // the list before it exists.
    const juce::StringArray slopes { "6 dB", "12 dB", "18 dB", "24 dB" };
    // The Follow target of a FOLLOW button or of a row's live value.
    constexpr int follows (FollowEffect target) { return static_cast<int> (target); }

    // Rows are filled by position, in the order EditorKnob declares its fields, so a field added
    // in the middle of that struct shifts the values here. Fields left out at the end keep their
    // defaults: no FOLLOW target, no gear, no AUTO. A row that needs a FOLLOW target but no MIX
    // tooltip of its own writes nullptr between them, as PHONE does.
    std::vector<EditorKnob> makeTable()
    {
        const auto effectKnob = KnobLayout::effectKnob;
        const auto slider = KnobLayout::horizontalSlider;

        // STUTTER, REFRESH and FREE TIME are built as named objects because they set fields far
        // down the struct, which by position would mean spelling out everything before them.
        // EditorLayout looks up "rate" and "refresh" by id and uses the results unchecked, so both
        // rows must stay in the table under these ids.
        EditorKnob stutter { "stutterKnob", "rate", blackCaption (plain ("STUTTER", "", 3.0)), KnobLayout::plainKnob,
                             Place::division (183.0f), "Length of the repeated audio slice." };
        // This gear opens a popup and not a card, so withGear is not used and the card stays
        // empty. Setting autoParameterId is enough to bring up the AUTO toggle, because
        // knobOptions derives that button from it.
        stutter.gear = KnobGear::autoStutter;
        stutter.autoParameterId = "autoStutterEnabled";
        stutter.divisionCaption = "LENGTH";

        EditorKnob refresh { "refreshKnob", "refresh", blackCaption (plain ("REFRESH", "", 1.0)), KnobLayout::plainKnob,
                             Place::division (747.0f),
                             "How often a new slice is captured: 1/4 refreshes four times per 4/4 bar." };
        // Neither a gear nor an AUTO parameter is set, so this dial gets none of the extra buttons
        // that STUTTER has.
        refresh.divisionCaption = "RATE";

        EditorKnob freeTime { "freeTimeKnob", "freeTime", plain ("FREE TIME", " ms", 250.0), slider,
                              Place::onDesign ({ 667, 128, 162, 38 }), "Repeat duration when Mode is Free." };
        // Without this flag the slider would be laid out in every timing mode. With it,
        // EditorLayout gives the knob an empty rectangle unless its state asks for the free mode
        // knobs.
        freeTime.freeModeOnly = true;

        // Page and slot numbers count from 0, so the rows under "Page 1" use onPage (0, ...). The
        // place, not the position in this list, decides where a knob goes. Inserting a row moves
        // the index of each row after it, so code elsewhere should find rows by id and not by a
        // fixed number.
        return {
            stutter,
            refresh,
            { "inputKnob", "input", plain ("INPUT", " dB", 0.0), slider, Place::onDesign ({ 65, 79, 136, 46 }),
              "Input trim before stutter capture." },
            { "outputKnob", "output", plain ("OUTPUT", " dB", -1.0), slider, Place::onDesign ({ 731, 79, 136, 46 }),
              "Final output trim with soft clipping protection." },
            { "mixKnob", "mix", mixTrack (blackCaption (plain ("MIX", "%", 50.0))), slider,
              Place::onDesign ({ 316, 143, 298, 49 }),
              "Equal-power dry/wet balance while repeating." },
            freeTime,

            // Page 1.
            withGear ({ "gateKnob", "gate", effect ("GATE", "%", 100.0, 100.0), effectKnob, Place::onPage (0, 0),
                        "Audible portion of every repeated slice.", "gateMix",
                        "Blend the Gate shaping with the un-gated repeat.", follows (FollowEffect::gate) },
                      { { "gateAttack", "ATTACK", " ms", 0.0, 1, {},
                          "Fade-in time at the start of each gated repeat. 0 ms uses the current Smooth time." },
                        { "gateRelease", "RELEASE", " ms", 0.0, 1, {},
                          "Fade-out time before the gate closes. 0 ms uses the current Smooth time." } }),
            { "smoothKnob", "smooth", effect ("SMOOTH", " ms", 10.0, 100.0), effectKnob, Place::onPage (0, 1),
              "Crossfade time at entry, gate, and loop boundaries.", "smoothMix",
              "Blend from minimum safety smoothing to the selected Smooth time." },
            withGear ({ "fadeKnob", "fade", effect ("FADE", "%", 65.0, 0.0), effectKnob, Place::onPage (0, 2),
                        "Fade the end of each repeated slice.", "fadeMix" },
                      { { "fadeCurve", "CURVE", "%", 0.0, 1, {},
                          "Shape the slice fade-out. Negative values keep it louder for longer; positive values fade "
                          "earlier." } }),
            withGear ({ "filterKnob", "filter", effect ("FILTER", "%", 0.0, 100.0), effectKnob, Place::onPage (0, 3),
                        "Left: low-pass. Centre: neutral. Right: high-pass.", "filterMix",
                        "Blend the unfiltered and filtered repeat.", follows (FollowEffect::filter) },
                      { { "lowPassResonance", "LP RESO", "%", 0.0, 1, {},
                          "Emphasise frequencies near the low-pass cutoff for a more resonant filter sound." },
                        { "lowPassSlope", "LP SLOPE", "", 0.0, 0, slopes,
                          "Low-pass cutoff steepness in dB per octave. Higher values remove high frequencies more "
                          "sharply." },
                        { "highPassResonance", "HP RESO", "%", 0.0, 1, {},
                          "Emphasise frequencies near the high-pass cutoff for a more resonant filter sound." },
                        { "highPassSlope", "HP SLOPE", "", 0.0, 0, slopes,
                          "High-pass cutoff steepness in dB per octave. Higher values remove low frequencies more "
                          "sharply." } },
                      Style::compactRows),

            // Page 2.
            { "widthKnob", "width", effect ("WIDTH", "%", 100.0, 100.0), effectKnob, Place::onPage (1, 0),
              "Stereo width from mono to enhanced stereo.", "widthMix",
              "Blend normal stereo width with the selected Width." },
            { "phoneKnob", "phone", effect ("PHONE", "%", 50.0, 0.0), effectKnob, Place::onPage (1, 1),
              "Narrow band-pass telephone colour.", "phoneMix", nullptr, follows (FollowEffect::phone) },
            withGear ({ "distortKnob", "distort", effect ("DISTORT", "%", 30.0, 0.0), effectKnob, Place::onPage (1, 2),
                        "Harder clipping and drive.", "distortMix", nullptr, follows (FollowEffect::distort) },
                      { { "distortTone", "TONE", "%", 50.0, 1, {},
                          "Set distortion brightness. Below 50% is darker, above 50% is brighter; 50% is neutral." } }),
            { "loFiKnob", "loFi", effect ("LO-FI", "%", 40.0, 0.0), effectKnob, Place::onPage (1, 3),
              "Sample-rate reduction and dark filtering.", "loFiMix", nullptr, follows (FollowEffect::loFi) },

            // Page 3. The DEPTH rows show the live Follow value of their effect.
            withGear ({ "vibratoKnob", "vibrato", effect ("VIBRATO", " Hz", 4.0, 0.0), effectKnob, Place::onPage (2, 0),
                        "Modulated pitch movement rate.", "vibratoMix", nullptr, follows (FollowEffect::vibrato) },
                      { { "vibrato", "RATE", " Hz", 4.0, 1, {},
                          "Set the speed of the Vibrato pitch modulation in Hz." },
                        { "vibratoDepth", "DEPTH", "%", 100.0, 1, {},
                          "Set how far Vibrato bends the pitch. Higher values produce a wider pitch movement.",
                          follows (FollowEffect::vibrato) } }),
            withGear ({ "tremoloKnob", "tremolo", effect ("TREMOLO", " Hz", 4.0, 0.0), effectKnob, Place::onPage (2, 1),
                        "Rhythmic amplitude modulation rate.", "tremoloMix", nullptr, follows (FollowEffect::tremolo) },
                      { { "tremolo", "RATE", " Hz", 4.0, 1, {},
                          "Set the speed of the Tremolo volume modulation in Hz." },
                        { "tremoloDepth", "DEPTH", "%", 100.0, 1, {},
                          "Set the strength of Tremolo volume changes. 0% removes the volume modulation.",
                          follows (FollowEffect::tremolo) } }),
            withGear ({ "flangerKnob", "flanger", effect ("FLANGER", "%", 40.0, 0.0), effectKnob, Place::onPage (2, 2),
                        "Short modulated delay with feedback.", "flangerMix", nullptr, follows (FollowEffect::flanger) },
                      { { "flangerRate", "RATE", "%", 100.0, 1, {},
                          "Scale the Flanger sweep speed. 100% keeps the speed set by the main Flanger control." },
                        { "flangerFeedback", "FEEDBACK", "%", 100.0, 1, {},
                          "Scale the signal fed back into the Flanger delay. Higher values increase resonance; 100% "
                          "keeps the main control's feedback level." } },
                      Style::rows, 144),
            withGear ({ "phaserKnob", "phaser", effect ("PHASER", "%", 45.0, 0.0), effectKnob, Place::onPage (2, 3),
                        "Sweeping multi-stage phase colour.", "phaserMix", nullptr, follows (FollowEffect::phaser) },
                      { { "phaserRate", "RATE", "%", 100.0, 1, {},
                          "Scale the Phaser sweep speed. 100% keeps the speed set by the main Phaser control." },
                        { "phaserStages", "STAGES", "", 1.0, 0, { "2", "4", "6", "8" },
                          "Choose 2, 4, 6 or 8 phase-shifting stages. More stages create a more complex notched "
                          "sound." } }),

            // Page 4. PING-PONG is a switch: its knob turns it.
            withGear ({ "delayKnob", "delay", effect ("DELAY", " ms", 250.0, 0.0), effectKnob, Place::onPage (3, 0),
                        "Feedback delay time.", "delayMix", nullptr, follows (FollowEffect::delay) },
                      { { "delayFeedback", "FEEDBACK", "%", 33.0, 1, {},
                          "Set how much delayed signal feeds back into the delay. Higher values make the echoes last "
                          "longer." },
                        { "delayPingPong", "PING-PONG", "", 0.0, 0, { "OFF", "ON" },
                          "Alternate delay echoes between the left and right channels. Turn the knob to enable or "
                          "disable Ping-Pong.",
                          -1, true } }),
            withGear ({ "reverbKnob", "reverb", effect ("REVERB", "%", 45.0, 0.0), effectKnob, Place::onPage (3, 1),
                        "Room size and decay macro.", "reverbMix", nullptr, follows (FollowEffect::reverb) },
                      { { "reverbPreDelay", "PRE-DELAY", " ms", 0.0, 1, {},
                          "Set the time before the reverb begins, separating the original attack from the reverb "
                          "tail." },
                        { "reverbDiffusion", "DIFFUSION", "%", 50.0, 1, {},
                          "Set how strongly the reverb delay paths feed into each other across stereo channels, "
                          "changing the tail's density and spread." } }),
        };
    }
} // namespace

// The buttons are worked out from the row's other fields, so a row cannot show a button with
// nothing behind it. STUTTER has a gear and an AUTO parameter but a follow target of -1, which
// gives gear and AUTO and no FOLLOW; SMOOTH has none of the three and gets no button.
KnobOptions EditorKnob::knobOptions() const
{
    // Works on a copy, since the row belongs to the shared constant table. The three flags are
    // overwritten here, so setting them in makeTable has no effect.
    auto o = options;
    o.gearButton = gear != KnobGear::none;
    o.autoButton = autoParameterId != nullptr;
    o.followButton = followTarget >= 0;
    return o;
}

// The reference and the addresses of the rows stay valid until the program ends its static
// objects, because the vector is constant and never grows.
const std::vector<EditorKnob>& editorKnobs()
{
    // A local static is initialized once, on the first call, even when several threads arrive
    // together.
    static const auto table = makeTable();
    return table;
}

// Compares with the main slider's parameter only. "gate" finds its row, while "gateMix" and
// "gateAttack", which belong to the MIX knob and the settings card, give -1.
int editorKnobIndex (const juce::String& parameterId)
{
    const auto& table = editorKnobs();

    for (size_t i = 0; i < table.size(); ++i)
        if (parameterId == table[i].parameterId)
            return static_cast<int> (i);

    // Callers must test for -1 before they use the result as an index, unless the id is known to
    // be in the table.
    return -1;
}

// Pages count from 0. A page without knobs gives an empty vector, which EditorLayout handles by
// placing no page knobs.
std::vector<int> editorKnobsOfPage (int page)
{
    std::vector<int> rows;
    const auto& table = editorKnobs();

    // The kind has to be tested as well as the page: division and design rows carry the default
    // page of -1 and would otherwise all match a request for page -1.
    for (size_t i = 0; i < table.size(); ++i)
        if (table[i].place.kind == KnobPlace::Kind::page && table[i].place.page == page)
            rows.push_back (static_cast<int> (i));

    // Sorting by slot frees the table from listing a page's knobs from left to right. The sort
    // does not keep the order of equal elements, so the slots within one page must differ.
    std::sort (rows.begin(), rows.end(),
               [&table] (int a, int b) { return table[(size_t) a].place.slot < table[(size_t) b].place.slot; });
    return rows;
}

} // namespace ovrex

/*
 * Checks what applying a preset by index does to the processor's parameters and to the root of its
 * state tree. One listener logs the parameter writes in order, and the tests compare that log with
 * a sequence spelled out by hand, so ids, order and number are pinned together. A second listener
 * logs which root properties really change. Both hear only what happens after their construction,
 * so the starting values a test sets beforehand stay out of the logs.
 */
#include "PresetTestHelpers.h"

#include <vector>

namespace ovrex::test
{
namespace
{
    struct Write
    {
        juce::String id;
        float normalised;
    };

    // Records what a host would see: every parameter change and every gesture.
    struct HostRecorder : juce::AudioProcessorListener
    {
        explicit HostRecorder (juce::AudioProcessor& p) : processor (p) { processor.addListener (this); }
        ~HostRecorder() override { processor.removeListener (this); }

        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float newValue) override
        {
            // JUCE passes only an index, so the id is taken from the parameter itself. The cast
            // result is used unchecked, which requires the processor's parameters to derive from
            // AudioProcessorParameterWithID.
            auto* p = dynamic_cast<juce::AudioProcessorParameterWithID*> (processor.getParameters()[index]);
            writes.push_back ({ p->paramID, newValue });

            // Asked after each write, because the final values would not show a moment with both
            // timings on. Dotted going on one write before triplet goes off is enough to set the
            // flag for good.
            if (tripletOn() && dottedOn())
                timingsBothOn = true;
        }

        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        // Begin and end share one counter, so a complete gesture counts as two. The tests only ask
        // whether it stayed at 0.
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++gestures; }
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { ++gestures; }

        // Judged by the writes logged so far, not by the processor's present values: a switch that
        // this recorder has not seen written counts as off.
        bool tripletOn() const { return lastValue ("autoStutterTriplet") >= 0.5f; }
        bool dottedOn() const { return lastValue ("autoStutterDotted") >= 0.5f; }

        // Searches from the newest write back, because a preset writes some ids twice.
        // autoStutterEnabled, for one, is written as 0 at the start and again at the very end, and
        // the later value counts.
        float lastValue (const juce::String& id) const
        {
            for (auto it = writes.rbegin(); it != writes.rend(); ++it)
                if (it->id == id)
                    return it->normalised;

            return 0.0f;
        }

        std::vector<juce::String> ids() const
        {
            std::vector<juce::String> result;
            for (const auto& w : writes)
                result.push_back (w.id);
            return result;
        }

        juce::AudioProcessor& processor;
        std::vector<Write> writes;
        int gestures = 0;
        bool timingsBothOn = false;
    };

    // Counts property changes on the state tree's root.
    struct PropertyCounter : juce::ValueTree::Listener
    {
        // JUCE registers a listener on one ValueTree object, not on the data that several such
        // objects share. The tree is therefore kept as a member for as long as the listener is
        // needed.
        explicit PropertyCounter (juce::ValueTree t) : tree (std::move (t)) { tree.addListener (this); }
        ~PropertyCounter() override { tree.removeListener (this); }

        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier& property) override
        {
            // JUCE calls this only when a value really changes; setting a property to what it
            // already holds adds nothing here.
            changed.push_back (property.toString());
        }

        juce::ValueTree tree;
        std::vector<juce::String> changed;
    };

    // The order in which a preset is written, spelled out. timingWrite is
    // the extra "on" of a preset with a triplet or dotted Auto Stutter.
    std::vector<juce::String> expectedOrder (const juce::String& timingWrite)
    {
        // tapeSim and bitcrush are Follow stems although their own ids are missing from the long
        // list below: their Follow settings are written, the effects' own parameters are not.
        const char* const follow[] = { "gate", "filter", "width", "fade", "phone", "distort", "tapeSim", "bitcrush",
                                       "loFi", "vibrato", "tremolo", "flanger", "phaser", "delay", "reverb" };
        std::vector<juce::String> order { "autoStutterEnabled" };

        for (auto* stem : follow)
            order.push_back (juce::String (stem) + "FollowEnabled");

        // These nine take positions 16 to 24, with the two timing switches last. The optional
        // timing write follows at 25, after both switches have had their own write.
        for (auto* id : { "power", "rate", "refresh", "extendLoop", "mode", "autoStutterFrom", "autoStutterTo",
                          "autoStutterTriplet", "autoStutterDotted" })
            order.push_back (id);

        if (timingWrite.isNotEmpty())
            order.push_back (timingWrite);

        for (auto* id : { "autoStutterGridSync", "autoStutterMovement", "freeTime", "gate", "gateMix", "smooth",
                          "smoothMix", "filter", "filterMix", "width", "widthMix", "mix", "input", "output",
                          "sliceFadeIn", "sliceFadeOut", "fade", "fadeMix", "phone", "phoneMix", "distort",
                          "distortMix", "loFi", "loFiMix", "vibrato", "vibratoMix", "tremolo", "tremoloMix",
                          "flanger", "flangerMix", "phaser", "phaserMix", "delay", "delayMix", "reverb", "reverbMix",
                          "gateAttack", "gateRelease", "fadeCurve", "lowPassResonance", "lowPassSlope",
                          "highPassResonance", "highPassSlope", "distortTone", "vibratoDepth", "tremoloDepth",
                          "flangerRate", "flangerFeedback", "phaserRate", "phaserStages", "delayFeedback",
                          "delayPingPong", "reverbPreDelay", "reverbDiffusion" })
            order.push_back (id);

        // Grouped by stem, 15 times 5 makes 75 writes. "Enabled" closes each group, so a Follow
        // goes on only after its source, range and motion are set.
        for (auto* stem : follow)
            for (auto* column : { "Source", "From", "To", "Motion", "Enabled" })
                order.push_back (juce::String (stem) + "Follow" + column);

        for (auto* id : { "freeze", "reverse", "autoStutterEnabled" })
            order.push_back (id);

        return order;
    }

    class ApplyPreset : public ProcessorTest
    {
    protected:
        PresetManager& presets() { return processor->presetManager; }
    };

    TEST_F (ApplyPreset, WritesEveryParameterOnceInTheFixedOrderWithoutGestures)
    {
        // The cases share one processor, so each preset replaces the one before it. The step from
        // 29 to 57 goes from dotted to triplet, where a wrong order could leave both on for a
        // moment.
        const std::pair<int, juce::String> cases[] = {
            { 0, "" },                    // Auto Stutter off
            { 4, "" },                    // Triplet mode, Auto Stutter off: no timing switch
            { 5, "" },                    // Auto Stutter straight
            { 29, "autoStutterDotted" },  // Auto Stutter dotted
            { 57, "autoStutterTriplet" }, // Auto Stutter triplet
            { 50, "" },
        };

        for (const auto& [index, timingWrite] : cases)
        {
            HostRecorder host (*processor);
            presets().applyPreset (index);

            const auto expected = expectedOrder (timingWrite);
            // 16 switches written at the start, 9 main settings, 54 further ids, 75 Follow columns
            // and 3 closing writes make 157. A timing write adds one.
            EXPECT_EQ (host.writes.size(), timingWrite.isEmpty() ? 157u : 158u) << index;
            EXPECT_EQ (host.ids(), expected) << index;
            EXPECT_EQ (host.gestures, 0) << index;
            EXPECT_FALSE (host.timingsBothOn) << index;
        }
    }

    TEST_F (ApplyPreset, SwitchesAutoStutterAndFollowOffFirstAndOnLast)
    {
        HostRecorder host (*processor);
        presets().applyPreset (99); // Auto Stutter on, triplet, Follow on filter and reverb

        // Fatal on a mismatch, because the fixed positions used below would otherwise index past
        // the end of a shorter log.
        ASSERT_EQ (host.writes.size(), 158u);
        EXPECT_EQ (host.writes.front().id, "autoStutterEnabled");
        EXPECT_EQ (host.writes.front().normalised, 0.0f);

        // Positions 1 to 15 are the FollowEnabled switches. Filter and reverb are among them and
        // must start at 0 too, although this preset turns both on later.
        for (size_t i = 1; i <= 15; ++i)
            EXPECT_EQ (host.writes[i].normalised, 0.0f) << host.writes[i].id;

        EXPECT_EQ (host.writes[23].id, "autoStutterTriplet");
        EXPECT_EQ (host.writes[23].normalised, 0.0f);
        EXPECT_EQ (host.writes[24].id, "autoStutterDotted");
        EXPECT_EQ (host.writes[24].normalised, 0.0f);
        EXPECT_EQ (host.writes[25].id, "autoStutterTriplet");
        EXPECT_EQ (host.writes[25].normalised, 1.0f);

        EXPECT_EQ (host.writes.back().id, "autoStutterEnabled");
        EXPECT_EQ (host.writes.back().normalised, 1.0f);
        EXPECT_EQ (host.lastValue ("filterFollowEnabled"), 1.0f);
        EXPECT_EQ (host.lastValue ("reverbFollowEnabled"), 1.0f);
    }

    TEST_F (ApplyPreset, LeavesTheRetiredEffectParametersAlone)
    {
        const juce::StringArray retired { "saturate", "saturateMix", "saturateWarmth", "tapeWow", "tapeFlutter",
                                          "tapeSim", "tapeSimMix", "bitcrush", "bitcrushMix" };

        for (const auto& id : retired)
            setPlain (id, 12.0f);

        HostRecorder host (*processor);
        presets().applyPreset (100);

        for (const auto& id : retired)
        {
            EXPECT_NEAR (plain (id), 12.0f, 0.01f) << id;

            // Ids are compared whole, so "tapeSimFollowEnabled", which a preset does write, does
            // not count as a write to "tapeSim".
            for (const auto& write : host.writes)
                EXPECT_NE (write.id, id);
        }
    }

    TEST_F (ApplyPreset, RecordsTheSelectionAndNotifiesOnlyChanges)
    {
        // Set before the counter exists, so that this write is not counted and applyPreset has a
        // user selection to clear.
        root().setProperty ("selectedUserPreset", "0123abcd", nullptr);

        PropertyCounter counter (root());
        presets().applyPreset (42);

        EXPECT_EQ (counter.changed, (std::vector<juce::String> { "selectedPreset", "selectedUserPreset" }));
        // The type is checked separately, since the cast below would also turn the text "42" into
        // 42.
        EXPECT_TRUE (root()["selectedPreset"].isInt());
        EXPECT_EQ (static_cast<int> (root()["selectedPreset"]), 42);
        EXPECT_EQ (root()["selectedUserPreset"].toString(), "");
        EXPECT_EQ (presets().getSelectedPreset(), 42);

        counter.changed.clear();
        HostRecorder host (*processor);
        // Applying the same preset again still writes its 157 parameters, but neither root
        // property changes, so no notification is sent.
        presets().applyPreset (42);

        EXPECT_EQ (host.writes.size(), 157u);
        EXPECT_TRUE (counter.changed.empty());
    }

    TEST_F (ApplyPreset, AnIndexOutsideTheTableOnlyClearsTheSelection)
    {
        // Index 100 is applied in another test, so -1 and 101 sit directly outside the table. The
        // two extremes would expose arithmetic on the index that overflows.
        for (const int index : { -1, 101, std::numeric_limits<int>::min(), std::numeric_limits<int>::max() })
        {
            // Set anew for each index, because the previous round left -1 and an empty string, and
            // the checks would then pass without applyPreset doing anything.
            root().setProperty ("selectedPreset", 7, nullptr);
            root().setProperty ("selectedUserPreset", "abc", nullptr);

            HostRecorder host (*processor);
            presets().applyPreset (index);

            EXPECT_TRUE (host.writes.empty()) << index;
            EXPECT_EQ (static_cast<int> (root()["selectedPreset"]), -1) << index;
            EXPECT_EQ (root()["selectedUserPreset"].toString(), "") << index;
        }
    }
} // namespace
} // namespace ovrex::test

#include "../support/RenderHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace ovrex
{
namespace
{
    using test::RenderHarness;

    // 120 BPM at 48 kHz in blocks of 512: a quarter note lasts 24000
    // samples, eight quarter notes 375 blocks.
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;

    // A sustained three-note chord (A minor: A3, C4, E4), the right channel a
    // little out of phase: the kind of material on which a click is heard.
    float chordAt (int channel, int64_t sample)
    {
        constexpr double frequencies[] = { 220.0, 261.63, 329.63 };
        const double t = (double) sample / sampleRate;
        double sum = 0.0;

        for (const double f : frequencies)
            sum += 0.15 * std::sin (2.0 * juce::MathConstants<double>::pi * f * t + 0.3 * channel);

        return (float) sum;
    }

    // |x[n] - 2x[n-1] + x[n-2]|: a step in a signal shows as a second
    // difference as large as the step, where a smooth signal's stays small.
    float secondDifference (const juce::AudioBuffer<float>& x, int channel, int n)
    {
        return std::abs (x.getSample (channel, n) - 2.0f * x.getSample (channel, n - 1) + x.getSample (channel, n - 2));
    }

    // The largest second difference the output can have without a click:
    // what the input itself has, grown by the gains of the path (up to
    // about +2 dB with the crossfades' level match and the filter) with room
    // for two signals crossfaded; plus the corners of the designed gain
    // ramps, the steepest of which takes the full level over 2 ms (a gate
    // edge or the edge window at the shortest Smooth) and so turns by the
    // level over its length; plus a declick's start, which continues from
    // the output before its event: for one sample the repeats stand still,
    // a corner as large as their step between samples, at most the input's.
    float clickLimit (const juce::AudioBuffer<float>& input)
    {
        float bend = 0.0f, step = 0.0f, peak = 0.0f;

        for (int c = 0; c < input.getNumChannels(); ++c)
            for (int n = 2; n < input.getNumSamples(); ++n)
            {
                bend = std::max (bend, secondDifference (input, c, n));
                step = std::max (step, std::abs (input.getSample (c, n) - input.getSample (c, n - 1)));
                peak = std::max (peak, std::abs (input.getSample (c, n)));
            }

        return 4.0f * bend + 2.0f * peak / (float) std::lround (0.002 * sampleRate) + step;
    }

    // One block's changes, by name, for the report.
    struct BlockLog
    {
        int64_t first;
        std::string changes;
    };

    // A session on the chord: parameters moving every block and a move or a
    // transport event now and then, each written into the log of the block
    // it takes effect in.
    class Session
    {
    public:
        Session()
        {
            h.set ("output", 0.0f);
            h.set ("rate", 3.0f);    // 1/16
            h.set ("refresh", 1.0f); // 1/4
            h.set ("mix", 100.0f);
        }

        // At the first block that starts at or after a sample.
        void at (int64_t sample, std::string what, std::function<void (RenderHarness&)> apply)
        {
            moves.push_back ({ sample, std::move (what), std::move (apply) });
        }

        // A parameter set at every block from a sample on, until another
        // automation of it; the log names it only where the gate moves.
        void automate (int64_t from, const char* id, std::function<float (double seconds)> value)
        {
            automations.push_back ({ from, id, std::move (value) });
        }

        juce::AudioBuffer<float> render (int64_t length)
        {
            juce::AudioBuffer<float> out (2, (int) length);
            float gate = 100.0f;

            for (int64_t first = 0; first < length; first += blockSize)
            {
                std::string changes;

                for (auto& move : moves)
                    if (! move.done && move.at <= first)
                    {
                        move.apply (h);
                        move.done = true;
                        changes += move.what + "; ";
                    }

                for (size_t i = 0; i < automations.size(); ++i)
                {
                    const auto& a = automations[i];
                    bool latest = a.from <= first;

                    for (size_t j = i + 1; j < automations.size() && latest; ++j)
                        latest = ! (automations[j].from <= first && std::string (automations[j].id) == a.id);

                    if (! latest)
                        continue;

                    const float value = a.value ((double) first / sampleRate);
                    h.set (a.id, value);

                    if (std::string (a.id) == "gate" && value != gate)
                    {
                        changes += "gate " + juce::String (gate, 1).toStdString() + " -> "
                                   + juce::String (value, 1).toStdString() + " %; ";
                        gate = value;
                    }
                }

                const int before = h.processor().stutterEngine.getCaptureCount();
                const int length512 = (int) std::min<int64_t> (blockSize, length - first);
                const auto block = h.render (length512, chordAt, RenderHarness::blocksOf (blockSize));

                // The engine's own events: a reset (a jump or a wrap) and
                // the first capture after it.
                const int after = h.processor().stutterEngine.getCaptureCount();

                if (after < before)
                    changes += "engine reset; ";

                if (after == 1 && before != 1)
                    changes += "first capture; ";

                log.push_back ({ first, changes });

                for (int c = 0; c < 2; ++c)
                    out.copyFrom (c, (int) first, block, c, 0, length512);
            }

            return out;
        }

        // What changed in the block a sample falls in, or, when nothing did,
        // the last move before it.
        std::string causeOf (int64_t sample) const
        {
            std::string last;

            for (const auto& entry : log)
            {
                if (entry.first > sample)
                    break;

                if (! entry.changes.empty())
                    last = entry.changes + "(at " + std::to_string (entry.first) + ")";
            }

            return last;
        }

        RenderHarness h;

    private:
        struct Move
        {
            int64_t at;
            std::string what;
            std::function<void (RenderHarness&)> apply;
            bool done = false;
        };

        struct Automation
        {
            int64_t from;
            const char* id;
            std::function<float (double)> value;
        };

        std::vector<Move> moves;
        std::vector<Automation> automations;
        std::vector<BlockLog> log;
    };

    double sweep (double seconds, double period) { return std::sin (2.0 * juce::MathConstants<double>::pi * seconds / period); }

    // 100 -> 5 -> 100 % over four seconds from a start.
    float gateSweep (double seconds, double start)
    {
        const double x = std::fmod ((seconds - start) / 4.0, 1.0);
        return (float) (100.0 - 95.0 * (1.0 - std::abs (2.0 * x - 1.0)) * 1.0);
    }

    TEST (ClickRender, AGateMovedWhileTheSliceRepeatsGlides)
    {
        // The chord's first 1/16 slice (captured at the onset, 6000 samples
        // in) frozen and reversed, fully wet, the filter mixed out; the gate
        // moves from 8 to 92 % at 15000, half way through a repeat, where
        // the 8 % gate is closed and the 92 % one open. Compared with the
        // same render at 92 % throughout.
        const auto renderWith = [] (bool moved)
        {
            RenderHarness h;
            h.set ("mix", 100.0f);
            h.set ("output", 0.0f);
            h.set ("filterMix", 0.0f);
            h.set ("freeze", 1.0f);
            h.set ("reverse", 1.0f);
            h.set ("gate", moved ? 8.0f : 92.0f);
            auto out = h.renderUntil (15000, chordAt, RenderHarness::blocksOf (500));
            out.setSize (2, 30000, true);
            h.set ("gate", 92.0f);
            const auto after = h.renderUntil (30000, chordAt, RenderHarness::blocksOf (500));

            for (int c = 0; c < 2; ++c)
                out.copyFrom (c, 15000, after, c, 0, 15000);

            return out;
        };

        const auto moved = renderWith (true);
        const auto reference = renderWith (false);

        // Before, the gain jumped from 0 to 1 in one sample: the output
        // stepped by 0.17 here. Now it glides up as GATE Follow's
        // changes do, over the attack's T = 480 samples (0 ms: the Smooth
        // time, 10 ms): at most 1.25 / T per sample, reached and left over
        // T / 4 samples each, so the whole swing takes 0.8 T + T / 4 = 504
        // samples. It steps no more than the open gate's own repeats do.
        int glide = 0;

        while (glide < 15000 && moved.getSample (0, 15000 + glide) != reference.getSample (0, 15000 + glide))
            ++glide;

        EXPECT_NEAR (glide, 504, 8);
        EXPECT_LE (RenderHarness::largestStep (moved, 0, 15000, 30000),
                   RenderHarness::largestStep (reference, 0, 15000, 30000));

        // Then it is the 92 % gate's, to the bit.
        for (int c = 0; c < 2; ++c)
            for (int n = 15000 + glide; n < 30000; ++n)
                ASSERT_EQ (moved.getSample (c, n), reference.getSample (c, n)) << c << " " << n;
    }

    TEST (ClickRender, NothingClicksWhenParametersAndTheTransportMove)
    {
        Session s;
        constexpr int64_t automation = 48000, jumps = 240000, transport = 336000, length = 760000;

        // The first beat: 1/16 slices, then 1/4 before the ring holds one.
        s.at (12288, "rate 1/16 -> 1/4 in the first beat", [] (RenderHarness& h) { h.set ("rate", 1.0f); });

        // Every block from then on: mix, filter, gate mix and the gate.
        s.automate (automation, "mix", [] (double t) { return (float) (45.0 + 30.0 * sweep (t, 2.3)); });
        s.automate (automation, "filter", [] (double t) { return (float) (60.0 * sweep (t, 3.1)); });
        s.automate (automation, "gateMix", [] (double t) { return (float) (70.0 + 30.0 * sweep (t, 1.7)); });
        s.automate (automation, "gate", [] (double t) { return gateSweep (t, 1.0); });

        // Rate and refresh now and then.
        const float rates[] = { 2.0f, 4.0f, 3.0f, 2.0f, 3.0f, 4.0f, 3.0f, 2.0f };
        const float refreshes[] = { 2.0f, 1.0f, 0.0f, 1.0f, 2.0f };

        for (int i = 0; i < 8; ++i)
            s.at (automation + 12000 + i * 24000, "rate " + std::to_string ((int) rates[i]),
                  [r = rates[i]] (RenderHarness& h) { h.set ("rate", r); });

        for (int i = 0; i < 5; ++i)
            s.at (automation + 30000 + i * 36000, "refresh " + std::to_string ((int) refreshes[i]),
                  [r = refreshes[i]] (RenderHarness& h) { h.set ("refresh", r); });

        // Reverse and Freeze now and then, and the gate moved in jumps.
        s.at (80000, "reverse on", [] (RenderHarness& h) { h.set ("reverse", 1.0f); });
        s.at (120000, "freeze on", [] (RenderHarness& h) { h.set ("freeze", 1.0f); });
        s.at (150000, "freeze off", [] (RenderHarness& h) { h.set ("freeze", 0.0f); });
        s.at (200000, "reverse off", [] (RenderHarness& h) { h.set ("reverse", 0.0f); });
        s.automate (jumps, "gate", [] (double t)
                    {
                        // Each jump lands mid-way through a 1/8 repeat.
                        const double x = t - 5.0;
                        return x < 0.625 ? 8.0f : x < 1.0 ? 92.0f : x < 1.575 ? 55.0f : 8.0f;
                    });
        s.at (jumps + 6000, "freeze on", [] (RenderHarness& h) { h.set ("freeze", 1.0f); });
        s.at (jumps + 12000, "reverse on", [] (RenderHarness& h) { h.set ("reverse", 1.0f); });
        s.at (jumps + 40000, "freeze off", [] (RenderHarness& h) { h.set ("freeze", 0.0f); });
        s.at (jumps + 80000, "reverse off", [] (RenderHarness& h) { h.set ("reverse", 0.0f); });

        // The transport: a stop, a start, a locate to quarter note 16 on a
        // block boundary, then a loop of eight quarter notes from there
        // (wrapping on a block boundary) and one of two and a half (inside
        // a block).
        s.automate (transport, "gate", [] (double) { return 60.0f; });
        s.automate (transport, "mix", [] (double t) { return (float) (50.0 + 20.0 * sweep (t, 2.3)); });
        s.at (360448, "stop", [] (RenderHarness& h) { h.transport().stopAt (h.position()); });
        s.at (384000, "start", [] (RenderHarness& h) { h.transport().startAt (h.position()); });
        s.at (432128, "locate", [] (RenderHarness& h) { h.transport().locateAt (h.position(), 16.0); });
        s.at (440000, "loop 16 .. 24", [] (RenderHarness& h) { h.transport().loop (16.0, 24.0); });
        s.at (630000, "loop 16 .. 18.5", [] (RenderHarness& h) { h.transport().loop (16.0, 18.5); });

        const auto out = s.render (length);
        const auto input = RenderHarness::sampled (chordAt, 2, 0, length);
        const float limit = clickLimit (input);

        // Each click once: samples over the limit within 100 samples of
        // each other count as one.
        std::ostringstream clicks;
        int count = 0;
        int64_t lastClick = -1000;

        for (int n = 2; n < out.getNumSamples(); ++n)
        {
            const float d = std::max (secondDifference (out, 0, n), secondDifference (out, 1, n));

            if (d <= limit)
                continue;

            if (n - lastClick > 100)
            {
                ++count;
                clicks << "  sample " << n << ": " << d / limit << " x the limit, after " << s.causeOf (n) << "\n";
            }

            lastClick = n;
        }

        EXPECT_EQ (count, 0) << "limit " << limit << "\n" << clicks.str();
    }
} // namespace
} // namespace ovrex

/*
 * Drives an OvrexAudioProcessor through scripted sessions, with a test signal going in block by
 * block. A scenario is a bundle of callbacks: one prepares the processor, one works out the play
 * head position of each block, and one changes parameters between blocks. ScenarioRunner::run
 * calls them in that order and hands each processed block to an optional check. The callbacks draw
 * from one random generator, seeded from the scenario's name, so the order and number of draws are
 * part of a script. The runner never puts parameters back, so a second scenario on the same
 * processor starts from what the first left behind.
 */
#include "RenderScenarios.h"

#include <cmath>
#include <memory>

namespace ovrex::test
{

using Position = ScriptedPlayHead::Position;

// A setup of 44100 Hz with varying blocks of 512 and two channels reads "44.1 kHz, up to
// 512-sample blocks, stereo". Any channel count other than 1 is called stereo, which matches the
// layout that run() chooses.
juce::String RenderConfig::describe() const
{
    return juce::String (sampleRate / 1000.0, 1) + " kHz, " + (varyingBlocks ? "up to " : "") + juce::String (blockSize)
           + "-sample blocks, " + (numChannels == 1 ? "mono" : "stereo");
}

// Three rates, two channel counts and four block patterns give 24 configurations. The values are
// filled in by position: rate, block size, varying, channels.
std::vector<RenderConfig> standardRenderConfigs()
{
    std::vector<RenderConfig> configs;
    for (double rate : { 44100.0, 48000.0, 96000.0 })
        for (int channels : { 1, 2 })
        {
            // 32 and 441 are fixed lengths, 512 is the upper limit of varying lengths, and 2048 is
            // again fixed.
            configs.push_back ({ rate, 32, false, channels });
            configs.push_back ({ rate, 441, false, channels });
            configs.push_back ({ rate, 512, true, channels });
            configs.push_back ({ rate, 2048, false, channels });
        }
    return configs;
}

void setPlainValue (OvrexAudioProcessor& processor, const char* id, float plainValue)
{
    // The ID must exist: the assertion only stops debug builds, and the pointer is used straight
    // after it.
    auto* parameter = processor.parameterState.getParameter (id);
    jassert (parameter != nullptr);
    // The host-facing setter takes 0 to 1, so the plain value first goes through the parameter's
    // own range.
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
}

namespace
{
    // Takes a value that is already between 0 and 1, which suits switches (0 or 1) and random
    // values meant to cover a parameter's whole range whatever its units.
    void setNormalised (OvrexAudioProcessor& processor, const char* id, float value)
    {
        processor.parameterState.getParameter (id)->setValueNotifyingHost (value);
    }

    // Every `period` seconds, true on the block in which that moment falls.
    bool every (const ScenarioBlock& b, double period)
    {
        // With a period of 0.05 s at 48 kHz this is 2400 samples. A block of 512 from sample 2048
        // ends at 2560, so the quotients are 0 and 1 and the result is true. A block that spans
        // several periods still gives a single true. The first block also counts, so each script
        // makes its first change at once.
        const auto periodSamples = (int64_t) (period * b.sampleRate);
        return b.firstSample / periodSamples != (b.firstSample + b.numSamples) / periodSamples || b.index == 0;
    }

    // Position in quarter notes at the start of the block for a constant tempo: 2 seconds at 120
    // BPM give 4 quarters. It is derived from the sample count, so no error builds up from block
    // to block.
    double quarters (const ScenarioBlock& b, double bpm) { return b.seconds() * bpm / 60.0; }

    RenderScenario stoppedScenario()
    {
        // The position stays at 3 quarters for the whole run, as with a host that is stopped but
        // still calls the processor.
        return { "stopped", 1.0, {}, [] (const ScenarioBlock&) { return Position::stopped (120.0, 3.0); }, {} };
    }

    RenderScenario noPositionScenario()
    {
        // Alternates between no position at all and a position without a tempo.
        return { "no position", 1.0, {},
                 [] (const ScenarioBlock& b)
                 {
                     // Blocks 0, 3, 6 and so on have no position at all. The others are playing
                     // with a position in quarters but no tempo, so both kinds of gap follow each
                     // other directly.
                     if (b.index % 3 == 0)
                         return Position::none();
                     auto p = Position::playingAt (120.0, quarters (b, 120.0));
                     p.bpm.reset();
                     return p;
                 },
                 {} };
    }

    RenderScenario startStopScenario()
    {
        return { "start and stop", 1.5, {},
                 [] (const ScenarioBlock& b)
                 {
                     const double ppq = quarters (b, 128.0);
                     // Each 0.35 s holds 0.25 s of playing and 0.1 s of stop. The position in
                     // quarters runs on through the stop, so playback resumes further along and
                     // not where it halted.
                     const bool playing = std::fmod (b.seconds(), 0.35) < 0.25;
                     return playing ? Position::playingAt (128.0, ppq) : Position::stopped (128.0, ppq);
                 },
                 {} };
    }

    RenderScenario locateScenario()
    {
        // The offset has to survive from one block to the next, and a lambda's own copies are
        // const in its call, so it lives behind a shared pointer. Copies of the scenario share it
        // too. The draw on block 0 overwrites whatever an earlier run left there.
        auto offset = std::make_shared<double> (0.0);
        return { "locate", 1.5, {},
                 [offset] (const ScenarioBlock& b)
                 {
                     // A new offset lies between -8 and just under 56 quarters. The time since the
                     // start of the run is still added to it, so the position moves on steadily
                     // between jumps.
                     if (every (b, 0.17))
                         *offset = b.random->nextDouble() * 64.0 - 8.0; // also before zero
                     return Position::playingAt (100.0, *offset + quarters (b, 100.0)).withBarStart (0.0);
                 },
                 {} };
    }

    RenderScenario loopScenario()
    {
        // A one-beat loop wraps every 0.44 s, mostly inside a block; now and
        // then the host gives no loop points.
        return { "loop wraps", 1.5, {},
                 [] (const ScenarioBlock& b)
                 {
                     // The fraction of the running quarter count keeps the position from 4 up to
                     // just below 5. Only block starts are reported, so a wrap appears as a step
                     // back from one block to the next.
                     const double ppq = 4.0 + std::fmod (quarters (b, 137.0), 1.0);
                     auto p = Position::playingAt (137.0, ppq).withBarStart (4.0).withLoop (4.0, 5.0);
                     // Only the points are dropped; the looping flag stays set. The reversed
                     // points are assigned afterwards and win where both conditions hold, as on
                     // block 38.
                     if (b.index % 7 == 3)
                         p.loopPoints.reset();
                     if (b.index % 11 == 5)
                         p.loopPoints = juce::AudioPlayHead::LoopPoints { 5.0, 4.0 }; // reversed
                     return p;
                 },
                 {} };
    }

    RenderScenario tempoScenario()
    {
        // Tempo changes on every block, so the position cannot be computed from the time alone and
        // is summed up block by block in shared state.
        auto ppq = std::make_shared<double> (0.0);
        return { "tempo and metre changes", 1.5, {},
                 [ppq] (const ScenarioBlock& b)
                 {
                     static const double jumps[] = { 5.0, 1000.0, 20.0, 400.0, 0.0, -30.0 };
                     // The sine sweeps the tempo between 40 and 300 BPM. Every 17th block,
                     // starting with block 8, takes a value from the table instead: block 8 gets
                     // 5, block 25 gets 1000, and a long enough run also reaches 0 and -30.
                     double bpm = 40.0 + 260.0 * (0.5 + 0.5 * std::sin (b.seconds() * 9.0));
                     if (b.index % 17 == 8)
                         bpm = jumps[(b.index / 17) % 6];
                     // The shared position outlives a run, so it starts again from zero when the
                     // same scenario is run once more.
                     if (b.index == 0)
                         *ppq = 0.0;
                     // The block reports the position at its start; only then does the sum move
                     // on. At 48 kHz, 480 samples at 120 BPM add 0.02 quarters. The lower limit of
                     // 1 BPM keeps the position moving forward while the reported tempo is zero or
                     // negative.
                     auto p = Position::playingAt (bpm, *ppq);
                     *ppq += b.numSamples * std::max (bpm, 1.0) / (b.sampleRate * 60.0);
                     static const int metres[][2] = { { 4, 4 }, { 7, 8 }, { 3, 4 }, { 0, 0 }, { 13, 16 }, { 1, 1 } };
                     // The metre changes every five blocks, and the table includes a 0/0 that no
                     // real bar could have.
                     const auto& m = metres[(b.index / 5) % 6];
                     return p.withTimeSignature (m[0], m[1]).withBarStart (std::floor (*ppq / 4.0) * 4.0);
                 },
                 {} };
    }

    RenderScenario rateScenario()
    {
        return { "rate, refresh and mode changes", 1.5, {}, {},
                 [] (OvrexAudioProcessor& p, const ScenarioBlock& b)
                 {
                     if (! every (b, 0.05))
                         return;
                     auto& r = *b.random;
                     // nextInt excludes its argument, so the draws run from 0 to the last choice.
                     setPlainValue (p, "rate", (float) r.nextInt (rateChoiceCount));
                     setPlainValue (p, "refresh", (float) r.nextInt (refreshChoiceCount));
                     setPlainValue (p, "mode", (float) r.nextInt (modeChoiceCount));
                     setPlainValue (p, "freeTime", 20.0f + 1980.0f * r.nextFloat());
                     setNormalised (p, "autoStutterTriplet", r.nextBool() ? 1.0f : 0.0f);
                 } };
    }

    RenderScenario freezeReverseScenario()
    {
        return { "freeze, reverse and extend", 1.5, {}, {},
                 [] (OvrexAudioProcessor& p, const ScenarioBlock& b)
                 {
                     if (! every (b, 0.07))
                         return;
                     auto& r = *b.random;
                     // Each switch is drawn on its own, so every combination of the three can come
                     // up, including all on together.
                     for (const char* id : { "freeze", "reverse", "extendLoop" })
                         setNormalised (p, id, r.nextBool() ? 1.0f : 0.0f);
                     setPlainValue (p, "sliceFadeIn", 50.0f * r.nextFloat());
                     setPlainValue (p, "sliceFadeOut", 50.0f * r.nextFloat());
                 } };
    }

    RenderScenario autoStutterScenario()
    {
        return { "Auto Stutter", 2.0,
                 [] (OvrexAudioProcessor& p) { setNormalised (p, "autoStutterEnabled", 1.0f); },
                 [] (const ScenarioBlock& b)
                 {
                     // Playing, with a stop and a locate now and then.
                     const double ppq = quarters (b, 174.0);
                     // The last 0.1 s of every 0.9 s is stopped, while the position keeps
                     // counting.
                     if (std::fmod (b.seconds(), 0.9) > 0.8)
                         return Position::stopped (174.0, ppq);
                     return Position::playingAt (174.0, ppq).withBarStart (std::floor (ppq / 4.0) * 4.0);
                 },
                 [] (OvrexAudioProcessor& p, const ScenarioBlock& b)
                 {
                     if (! every (b, 0.23))
                         return;
                     auto& r = *b.random;
                     setPlainValue (p, "autoStutterFrom", (float) r.nextInt (6));
                     setPlainValue (p, "autoStutterTo", (float) r.nextInt (6));
                     setPlainValue (p, "autoStutterMovement", (float) r.nextInt (3));
                     for (const char* id : { "autoStutterGridSync", "autoStutterTriplet", "autoStutterDotted" })
                         setNormalised (p, id, r.nextBool() ? 1.0f : 0.0f);
                     // One change in five draws the main switch again, on or off with equal
                     // chance. It therefore stays as it is over most changes, and once off it
                     // remains off until a later draw turns it on.
                     if (r.nextInt (5) == 0)
                         setNormalised (p, "autoStutterEnabled", r.nextBool() ? 1.0f : 0.0f);
                 } };
    }

    RenderScenario followScenario()
    {
        return { "Follow on every target", 1.5,
                 [] (OvrexAudioProcessor& p)
                 {
                     // Everything is switched on before the first block, so the random changes
                     // below meet all targets running at once.
                     for (int target = 0; target < followTargetCount; ++target)
                         setNormalised (p, followParameterIds[target][followEnabled], 1.0f);
                     for (int slot = 0; slot < effectSlotCount; ++slot)
                         setNormalised (p, ParameterIDs::effectMix[slot], 1.0f);
                 },
                 {},
                 [] (OvrexAudioProcessor& p, const ScenarioBlock& b)
                 {
                     if (! every (b, 0.11))
                         return;
                     auto& r = *b.random;
                     const int target = r.nextInt (followTargetCount);
                     // Column 0 is left out of the random changes. The rest of one target's row is
                     // redrawn together, as normalised values, so the from and to ends may come in
                     // either order.
                     for (int column = 1; column < followColumnCount; ++column)
                         setNormalised (p, followParameterIds[target][column], r.nextFloat());
                 } };
    }

    RenderScenario powerAndLevelsScenario()
    {
        return { "power, mix and levels", 1.5, {}, {},
                 [] (OvrexAudioProcessor& p, const ScenarioBlock& b)
                 {
                     if (! every (b, 0.09))
                         return;
                     auto& r = *b.random;
                     // Power is off after about one change in three.
                     setNormalised (p, "power", r.nextInt (3) == 0 ? 0.0f : 1.0f);
                     // Half of the draws land exactly on 0 or 1, which a continuous random value
                     // would hardly ever hit; the others fall in between.
                     setNormalised (p, "mix", r.nextBool() ? (float) r.nextInt (2) : r.nextFloat());
                     setNormalised (p, "input", r.nextFloat());
                     setNormalised (p, "output", r.nextFloat());
                 } };
    }

    RenderScenario automationScenario()
    {
        return { "every parameter automated every block", 1.0, {},
                 [] (const ScenarioBlock& b)
                 {
                     const double ppq = quarters (b, 120.0);
                     // Eight quarters at 120 BPM take 4 s, so in this one-second run the position
                     // climbs from 8 to just under 10 and does not wrap.
                     return Position::playingAt (120.0, 8.0 + std::fmod (ppq, 8.0)).withLoop (8.0, 16.0);
                 },
                 [] (OvrexAudioProcessor& p, const ScenarioBlock& b)
                 {
                     for (auto* parameter : p.getParameters())
                         parameter->setValueNotifyingHost (b.random->nextFloat());
                 } };
    }
} // namespace

// Each call builds new scenarios, so the shared positions inside them are not carried over from an
// earlier list.
std::vector<RenderScenario> transportAndParameterScenarios()
{
    return { stoppedScenario(),     noPositionScenario(),    startStopScenario(),      locateScenario(),
             loopScenario(),        tempoScenario(),         rateScenario(),           freezeReverseScenario(),
             autoStutterScenario(), followScenario(),        powerAndLevelsScenario(), automationScenario() };
}

std::vector<RenderScenario> factoryPresetScenarios()
{
    std::vector<RenderScenario> scenarios;
    // A temporary processor is built just to ask for the number of presets and is gone after this
    // statement.
    const int count = OvrexAudioProcessor().presetManager.getNumPresets();

    for (int index = 0; index < count; ++index)
    {
        // The index is captured by value because the callback runs long after the loop variable
        // has gone.
        scenarios.push_back ({ "factory preset " + juce::String (index), 0.75,
                               [index] (OvrexAudioProcessor& p) { p.presetManager.applyPreset (index); },
                               [] (const ScenarioBlock& b)
                               {
                                   const double ppq = quarters (b, 120.0);
                                   return Position::playingAt (120.0, std::fmod (ppq, 2.0))
                                       .withLoop (0.0, 2.0)
                                       .withBarStart (0.0);
                               },
                               {} });
    }
    return scenarios;
}

// The processor is held by reference and must outlive the runner, while the configuration is
// copied.
ScenarioRunner::ScenarioRunner (OvrexAudioProcessor& p, const RenderConfig& c) : processor (p), config (c) {}

// The hooks are kept here and handed to the driver that each run creates, so they apply from the
// next run on.
void ScenarioRunner::setProcessHooks (std::function<void()> before, std::function<void()> after)
{
    beforeProcess = std::move (before);
    afterProcess = std::move (after);
}

// Each 0.6 s cycle opens with 0.05 s of loud noise over the tone, goes on with quiet noise until
// 0.5 s and ends in silence. The value depends only on index, channel and rate, so cutting the
// timeline into other blocks feeds the same signal. Peaks can pass full scale during a burst, up
// to about 1.1. For index 0 on channel 0 the hash is 0, the noise -1 and the tone 0, which gives
// -0.5.
float ScenarioRunner::inputSample (int64_t i, int channel, double sampleRate) noexcept
{
    const double t = (double) i / sampleRate;
    const double cycle = std::fmod (t, 0.6);
    if (cycle > 0.5)
        return 0.0f; // a short silence, so that the next sound is an onset

    // A cheap hash as noise, so that the signal depends on the index alone.
    auto h = (uint32_t) (i * 2654435761u) ^ ((uint32_t) channel * 0x9e3779b9u);
    h ^= h >> 15;
    h *= 0x2c1b3c6du;
    h ^= h >> 12;
    // The low 16 bits map to a range from -1 to just below 1.
    const float noise = (float) (h & 0xffff) / 32768.0f - 1.0f;
    const float burst = cycle < 0.05 ? 0.5f : 0.05f;
    // The tone is 220 Hz on channel 0 and 330 Hz on channel 1, so swapped or merged channels show
    // in the output.
    return 0.6f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * (220.0 + 110.0 * channel) * t)
           + burst * noise;
}

int64_t ScenarioRunner::run (const RenderScenario& scenario, const OutputCheck& check)
{
    // The bus layout is settled before the driver exists, because JUCE wants layouts changed only
    // while the processor is not processing.
    const auto set = config.numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    const bool layoutSet = processor.setBusesLayout (layout);
    jassert (layoutSet);
    juce::ignoreUnused (layoutSet);

    if (scenario.setUp)
        scenario.setUp (processor);

    // The same name gives the same sequence on every run; renaming a scenario changes its random
    // script.
    juce::Random random (0x0e1e + scenario.name.hashCode());
    ProcessorDriver driver (processor, config.sampleRate, config.blockSize);
    driver.setProcessHooks (beforeProcess, afterProcess);

    // Allocated once at the largest block length and reused for all blocks.
    juce::AudioBuffer<float> storage (config.numChannels, config.blockSize);
    const auto total = (int64_t) (scenario.seconds * config.sampleRate);
    int64_t blocks = 0;

    // Whole blocks are run until the total is reached, so a run may go past it: one second at 48
    // kHz in blocks of 2048 takes 24 blocks, or 49152 samples.
    for (int64_t first = 0; first < total; ++blocks)
    {
        // The length is between 1 and the block size, never 0, so the loop always moves on.
        // Varying lengths draw from the script's generator, so the script then sees other random
        // values than with fixed blocks.
        const int length = config.varyingBlocks ? 1 + random.nextInt (config.blockSize) : config.blockSize;
        ScenarioBlock block { (int) blocks, first, length, config.sampleRate, &random };

        if (scenario.beforeBlock)
            scenario.beforeBlock (processor, block);

        // A view of the first samples of the storage, so a shorter block needs no allocation of
        // its own.
        juce::AudioBuffer<float> audio (storage.getArrayOfWritePointers(), config.numChannels, length);
        // Processing happens in place, so the input has to be written afresh for every block over
        // the previous output.
        for (int ch = 0; ch < config.numChannels; ++ch)
            for (int i = 0; i < length; ++i)
                audio.setSample (ch, i, inputSample (first + i, ch, config.sampleRate));

        const auto position = scenario.transport ? scenario.transport (block)
                                                 : Position::playingAt (120.0, quarters (block, 120.0));
        driver.runBlock (audio, position);

        // The check sees the processed samples in the shared storage, which the next block
        // overwrites; a check that needs them later must copy them.
        if (check)
            check (audio, block);

        first += length;
    }

    return blocks;
}

} // namespace ovrex::test

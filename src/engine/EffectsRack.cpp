#include "engine/EffectsRack.h"

#include "core/JuceCompat.h"

#include <algorithm>
#include <cmath>

namespace ovrex
{

namespace
{
    struct RampSetup
    {
        float seconds;
        float initial;
    };

    // Ramp lengths and starting values per slot: amounts keep their
    // parameters' units, so delay (ms) and reverb (%) start at their defaults.
    constexpr RampSetup amountSetups[effectSlotCount] = {
        { 0.018f, 0.0f }, { 0.018f, 0.0f }, { 0.018f, 0.0f }, { 0.018f, 0.0f },
        { 0.018f, 0.0f }, { 0.018f, 0.0f }, { 0.030f, 0.0f }, { 0.018f, 0.0f },
        { 0.030f, 0.0f }, { 0.030f, 0.0f }, { 0.040f, 250.0f }, { 0.040f, 45.0f },
    };

    constexpr float mixSeconds (int slot) noexcept { return slot >= 10 ? 0.030f : 0.015f; }

    constexpr float mixActive = 1.0e-5f;

    float percentFraction (float percent) noexcept { return std::clamp (percent * 0.01f, 0.0f, 1.0f); }

    void prepareRamp (Ramp& ramp, double sampleRate, float seconds, float initial) noexcept
    {
        ramp.reset (sampleRate, seconds);
        ramp.setCurrentAndTargetValue (initial);
    }

    constexpr int row (FollowEffect target) noexcept { return (int) target; }

    // The clock phase of a sample, worked out the first time a timed effect
    // asks for it: most samples run none.
    class LazyPhase
    {
    public:
        LazyPhase (const EffectClock& c, int index) noexcept : clock (c), sampleIndex (index) {}

        double get() noexcept
        {
            if (! known)
            {
                value = clock.phaseAt (sampleIndex);
                known = true;
            }
            return value;
        }

    private:
        const EffectClock& clock;
        const int sampleIndex;
        bool known = false;
        double value = 0.0;
    };
} // namespace

void EffectsRack::prepare (double hostSampleRate)
{
    sampleRate = std::max (hostSampleRate, 1.0);

    for (int slot = 0; slot < effectSlotCount; ++slot)
    {
        prepareRamp (amounts[(size_t) slot], sampleRate, amountSetups[slot].seconds, amountSetups[slot].initial);
        prepareRamp (mixes[(size_t) slot], sampleRate, mixSeconds (slot), 0.0f);
    }

    prepareRamp (fadeCurve, sampleRate, 0.025f, 0.0f);
    prepareRamp (distortTone, sampleRate, 0.025f, 50.0f);
    prepareRamp (vibratoDepth, sampleRate, 0.035f, 100.0f);
    prepareRamp (tremoloDepth, sampleRate, 0.035f, 100.0f);
    prepareRamp (flangerRate, sampleRate, 0.035f, 100.0f);
    prepareRamp (flangerFeedback, sampleRate, 0.035f, 100.0f);
    prepareRamp (phaserRate, sampleRate, 0.035f, 100.0f);
    prepareRamp (phaserStages, sampleRate, 0.025f, 4.0f);
    prepareRamp (delayFeedback, sampleRate, 0.040f, 33.0f);
    prepareRamp (delayPingPong, sampleRate, 0.030f, 0.0f);
    prepareRamp (reverbPreDelay, sampleRate, 0.040f, 0.0f);
    prepareRamp (reverbDiffusion, sampleRate, 0.040f, 50.0f);
    tailGate.reset (sampleRate, 0.012);

    clock.prepare (sampleRate);
    fade.prepare (sampleRate);
    phone.prepare (sampleRate);
    distort.prepare (sampleRate);
    loFi.prepare (sampleRate);
    vibrato.prepare (sampleRate);
    tremolo.prepare (sampleRate);
    flanger.prepare (sampleRate);
    phaser.prepare (sampleRate);
    delay.prepare (sampleRate);
    reverb.prepare (sampleRate);

    followDisplay.fill (std::numeric_limits<float>::quiet_NaN());
    reset();
}

void EffectsRack::reset() noexcept
{
    fade.reset();
    phone.reset();
    distort.reset();
    loFi.reset();
    vibrato.reset();
    tremolo.reset();
    flanger.reset();
    phaser.reset();
    delay.reset (amounts[delaySlot].getCurrentValue());
    reverb.reset (percentFraction (amounts[reverbSlot].getCurrentValue()));
    clock.reset();

    tailGate.setCurrentAndTargetValue (0.0f);
    tailGate.setTargetValue (1.0f);
    rampsSettled = false;
    targetsApplied = false; // the tail gate's target moved: the next settings apply in full
}

void EffectsRack::setTargets (const EffectsRackSettings& settings, bool forceTail, bool sameAsLastCall) noexcept
{
    // The same settings again would leave every target where it is (a target
    // set is within tolerance of its setting), and settled ramps would step
    // to the values they hold: nothing to do. The last call's settings were
    // either applied or the same as the applied ones, so settings that equal
    // them to the bit (without NaN) are the same as the applied ones too.
    if (targetsApplied && forceTail == appliedForceTail
        && (sameAsLastCall || sameSettings (settings, appliedSettings)))
        return;

    for (int slot = 0; slot < effectSlotCount; ++slot)
    {
        const bool retired = isRetiredEffectSlot (slot);
        setRampTarget (amounts[(size_t) slot], retired ? 0.0f : settings.amounts[(size_t) slot]);
        setRampTarget (mixes[(size_t) slot], retired ? 0.0f : std::clamp (settings.mixes[(size_t) slot], 0.0f, 1.0f));
    }

    setRampTarget (fadeCurve, settings.fadeCurve);
    setRampTarget (distortTone, settings.distortTone);
    setRampTarget (vibratoDepth, settings.vibratoDepth);
    setRampTarget (tremoloDepth, settings.tremoloDepth);
    setRampTarget (flangerRate, settings.flangerRate);
    setRampTarget (flangerFeedback, settings.flangerFeedback);
    setRampTarget (phaserRate, settings.phaserRate);
    setRampTarget (phaserStages, (float) settings.phaserStages);
    setRampTarget (delayFeedback, settings.delayFeedback);
    setRampTarget (delayPingPong, settings.delayPingPong ? 1.0f : 0.0f);
    setRampTarget (reverbPreDelay, settings.reverbPreDelay);
    setRampTarget (reverbDiffusion, settings.reverbDiffusion);

    // The mixes unclamped: any trace of a tail mix keeps the lines fed.
    const bool tailInUse = std::max (settings.mixes[delaySlot], settings.mixes[reverbSlot]) > 1.0e-4f;
    setRampTarget (tailGate, forceTail || tailInUse ? 1.0f : 0.0f);

    // The next sample steps the ramps and finds out whether they settled.
    rampsSettled = false;

    appliedSettings = settings;
    appliedForceTail = forceTail;
    targetsApplied = true;
}

bool EffectsRack::sameSettings (const EffectsRackSettings& a, const EffectsRackSettings& b) noexcept
{
    // Equal floats (even +0 and -0) give the ramps equal targets; a NaN is never the same.
    return a.amounts == b.amounts && a.mixes == b.mixes && a.fadeCurve == b.fadeCurve
        && a.distortTone == b.distortTone && a.vibratoDepth == b.vibratoDepth && a.tremoloDepth == b.tremoloDepth
        && a.flangerRate == b.flangerRate && a.flangerFeedback == b.flangerFeedback && a.phaserRate == b.phaserRate
        && a.phaserStages == b.phaserStages && a.delayFeedback == b.delayFeedback
        && a.delayPingPong == b.delayPingPong && a.reverbPreDelay == b.reverbPreDelay
        && a.reverbDiffusion == b.reverbDiffusion;
}

void EffectsRack::startBlock (const TransportSnapshot& transport, int rateLengthSamples, int numSamples) noexcept
{
    clock.startBlock (transport, rateLengthSamples, numSamples);
}

bool EffectsRack::anyRampMoving() const noexcept
{
    const Ramp* const advancedRamps[] = { &fadeCurve, &distortTone, &vibratoDepth, &tremoloDepth,
                                          &flangerRate, &flangerFeedback, &phaserRate, &phaserStages,
                                          &delayFeedback, &delayPingPong, &reverbPreDelay, &reverbDiffusion,
                                          &tailGate };

    for (const auto* ramp : advancedRamps)
        if (ramp->isSmoothing())
            return true;

    for (int slot = 0; slot < effectSlotCount; ++slot)
        if (amounts[(size_t) slot].isSmoothing() || mixes[(size_t) slot].isSmoothing())
            return true;

    return false;
}

const EffectsRack::Values& EffectsRack::nextValues() noexcept
{
    if (rampsSettled)
        return values;

    values.tail = tailGate.getNextValue();
    values.advanced = nextAdvanced();

    for (int slot = 0; slot < effectSlotCount; ++slot)
    {
        values.amounts[(size_t) slot] = amounts[(size_t) slot].getNextValue();
        values.mixes[(size_t) slot] = mixes[(size_t) slot].getNextValue();
    }

    rampsSettled = ! anyRampMoving();
    return values;
}

EffectsRack::Advanced EffectsRack::nextAdvanced() noexcept
{
    Advanced a;
    a.fadeCurve = fadeCurve.getNextValue();
    a.distortTone = distortTone.getNextValue();
    a.vibratoDepth = vibratoDepth.getNextValue();
    a.tremoloDepth = tremoloDepth.getNextValue();
    a.flangerRate = flangerRate.getNextValue();
    a.flangerFeedback = flangerFeedback.getNextValue();
    a.phaserRate = phaserRate.getNextValue();
    a.phaserStages = phaserStages.getNextValue();
    a.delayFeedback = delayFeedback.getNextValue();
    a.delayPingPong = delayPingPong.getNextValue();
    a.reverbPreDelay = reverbPreDelay.getNextValue();
    a.reverbDiffusion = reverbDiffusion.getNextValue();
    return a;
}

float EffectsRack::followed (float base, FollowEffect target, const SampleContext& context) noexcept
{
    const int i = row (target);
    const float weight = context.followWeights[(size_t) i];
    const float value = context.followValues[(size_t) i];
    if (! (weight > 0.0f) || ! std::isfinite (value))
    {
        followDisplay[(size_t) i] = std::numeric_limits<float>::quiet_NaN();
        return base;
    }
    const float result = base + (value - base) * weight;
    followDisplay[(size_t) i] = result;
    return result;
}

float EffectsRack::followedMix (float mix, FollowEffect target, const SampleContext& context) noexcept
{
    const int i = row (target);
    const float weight = context.followWeights[(size_t) i];
    const float value = context.followValues[(size_t) i];
    if (! (weight > 0.0f) || ! std::isfinite (value))
    {
        followDisplay[(size_t) i] = std::numeric_limits<float>::quiet_NaN();
        return mix;
    }
    const float percent = mix * 100.0f;
    const float result = percent + (value - percent) * weight;
    followDisplay[(size_t) i] = result;
    return result * 0.01f;
}

void EffectsRack::processSample (float& left, float& right, const SampleContext& context) noexcept
{
    const Values& v = nextValues();
    const float tail = v.tail;
    const Advanced& adv = v.advanced;
    LazyPhase phase (clock, context.sampleIndex);

    {
        const float amount = v.amounts[fadeSlot];
        const float mix = v.mixes[fadeSlot];
        fade.process (left, right, context.slicePhase, percentFraction (amount), adv.fadeCurve, mix);
    }
    {
        const float amount = followed (v.amounts[phoneSlot], FollowEffect::phone, context);
        const float mix = v.mixes[phoneSlot];
        if (mix > mixActive)
            phone.process (left, right, percentFraction (amount), mix);
    }
    {
        const float amount = followed (v.amounts[distortSlot], FollowEffect::distort, context);
        const float mix = v.mixes[distortSlot];
        distort.process (left, right, percentFraction (amount), adv.distortTone, mix);
    }
    {
        const float amount = followed (v.amounts[loFiSlot], FollowEffect::loFi, context);
        const float mix = v.mixes[loFiSlot];
        if (mix > mixActive)
            loFi.process (left, right, percentFraction (amount), mix, clock, phase.get());
    }
    {
        const float rate = v.amounts[vibratoSlot];
        const float mix = v.mixes[vibratoSlot];
        const float depth = std::clamp (followed (adv.vibratoDepth, FollowEffect::vibrato, context) * 0.01f, 0.0f, 2.0f);
        if (mix > mixActive)
            vibrato.process (left, right, rate, depth, mix, clock, phase.get());
    }
    {
        const float rate = v.amounts[tremoloSlot];
        const float mix = v.mixes[tremoloSlot];
        const float depth = std::clamp (followed (adv.tremoloDepth, FollowEffect::tremolo, context) * 0.01f, 0.0f, 1.0f);
        if (mix > mixActive)
            tremolo.process (left, right, rate, depth, mix, clock, phase.get());
    }
    {
        const float amount = v.amounts[flangerSlot];
        const float mix = followedMix (v.mixes[flangerSlot], FollowEffect::flanger, context);
        if (mix > mixActive)
            flanger.process (left, right, percentFraction (amount), adv.flangerRate, adv.flangerFeedback, mix, clock, phase.get());
    }
    {
        const float amount = v.amounts[phaserSlot];
        const float mix = followedMix (v.mixes[phaserSlot], FollowEffect::phaser, context);
        if (mix > mixActive)
            phaser.process (left, right, percentFraction (amount), adv.phaserRate, adv.phaserStages, mix, clock, phase.get());
    }
    {
        const float time = v.amounts[delaySlot];
        const float mix = followedMix (v.mixes[delaySlot], FollowEffect::delay, context);
        delay.process (left, right, time, mix, adv.delayFeedback, adv.delayPingPong, tail);
    }
    {
        const float amount = v.amounts[reverbSlot];
        const float mix = followedMix (v.mixes[reverbSlot], FollowEffect::reverb, context);
        reverb.process (left, right, percentFraction (amount), mix, adv.reverbPreDelay, adv.reverbDiffusion, tail);
    }
}

float EffectsRack::getFollowDisplayValue (FollowEffect target) const noexcept
{
    return followDisplay[(size_t) row (target)];
}

int EffectsRack::getDelayLineLength (int line) const noexcept
{
    switch (line)
    {
        case 1: return vibrato.getLine().getLength();
        case 2: return flanger.getLine().getLength();
        case 3: return delay.getLine().getLength();
        case 4: return reverb.getFirstLine().getLength();
        case 5: return reverb.getSecondLine().getLength();
        case 6: return reverb.getPreDelayLine().getLength();
        default: return 0;
    }
}

} // namespace ovrex

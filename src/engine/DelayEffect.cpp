#include "engine/DelayEffect.h"

#include "engine/EngineMath.h"
#include "engine/LaneMath.h"
#include "engine/SimdPath.h"
#include "engine/TailLanes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace ovrex
{

void DelayEffect::prepare (double rate)
{
    sampleRate = rate;
    line.prepare (sampleRate, 1.05);
    currentTap = targetTap = {};
    lowPassCoefficient = onePoleCoefficient (std::min (0.45f * (float) sampleRate, 7500.0f), sampleRate);
    blockerPole = std::exp (-2.0f * juce::MathConstants<float>::pi * 45.0f / (float) sampleRate);
    quietLength = std::max (1, (int) nearest (0.002 * sampleRate));
    duckLength = std::max (1, (int) nearest (0.0008 * sampleRate));
    crossfadeLength = std::max (1, (int) nearest (0.02 * sampleRate));
    steadyTime = std::numeric_limits<float>::quiet_NaN();
    currentRead = readPosition (currentTime);
    targetRead = readPosition (targetTime);
    restingQuiet = restingQuietness();
}

void DelayEffect::reset (float timeMs) noexcept
{
    line.clear();
    filters = {};
    guards[0] = guards[1] = {};
    restingQuiet = restingQuietness();
    currentTime = targetTime = std::clamp (timeMs, 20.0f, 1000.0f) * 0.001f * (float) sampleRate;
    currentRead = targetRead = readPosition (currentTime);
    crossfadeLength = std::max (1, (int) nearest (0.02 * sampleRate));
    crossfadeCountdown = 0;
    silent = false;
    steadyTime = std::numeric_limits<float>::quiet_NaN();
}

// Inline: it runs on every sample of the tail.
inline DelayLine::Pair DelayEffect::readTaps (DelayLine::Tap& tap, float position) const noexcept
{
    if (line.getLength() < 2)
        return { 0.0f, 0.0f };
    return line.tapBoth (tap, position);
}

float DelayEffect::readPosition (float time) const noexcept
{
    return line.getLength() < 2 ? time : std::clamp (time, 1.0f, (float) (line.getLength() - 2));
}

bool DelayEffect::isSilent() const noexcept
{
    if (! line.isSilent())
        return false;

    // The guard's quiet count must have settled too, or it would still move.
    for (int c = 0; c < 2; ++c)
        if (filters.lowPass[c] != 0.0f || filters.blockerInput[c] != 0.0f || filters.blockerOutput[c] != 0.0f
            || guards[c].quietCount != quietLength || guards[c].duckCountdown > 0)
            return false;

    return true;
}

// Inline: it runs for both channels on every sample of the tail.
inline float DelayEffect::guard (GuardState& state, float h) const noexcept
{
    if (std::abs (h) < 0.0015f)
    {
        state.quietCount = std::min (state.quietCount + 1, quietLength);
    }
    else
    {
        if (state.quietCount == quietLength && state.duckCountdown <= 0)
            state.duckCountdown = duckLength;
        state.quietCount = 0;
    }

    if (state.duckCountdown > 0)
    {
        const float t = std::clamp (1.0f - (float) state.duckCountdown / (float) duckLength, 0.0f, 1.0f);
        h *= 0.65f + 0.35f * smoothstep (t);
        --state.duckCountdown;
    }
    return h;
}

int DelayEffect::restingQuietness() const noexcept
{
    int mask = 0;
    for (int c = 0; c < 2; ++c)
    {
        const GuardState& state = guards[c];
        if (state.duckCountdown > 0 || (state.quietCount != 0 && state.quietCount != quietLength))
            return -1;
        if (state.quietCount == quietLength)
            mask |= 1 << c;
    }
    return mask;
}

void DelayEffect::startCrossfadeIfMoved (float timeMs) noexcept
{
    const float wanted = std::clamp (timeMs * 0.001f * (float) sampleRate, 1.0f, (float) (line.getLength() - 2));
    if (std::abs (wanted - currentTime) > 8.0f)
    {
        targetTime = wanted;
        targetRead = readPosition (targetTime);
        crossfadeCountdown = crossfadeLength;
        silent = false;
    }
    else
    {
        steadyTime = timeMs;
    }
}

#if OVREX_USE_SSE2()
namespace
{
__m128 loadPair (const float* pair) noexcept
{
    return _mm_castsi128_ps (_mm_loadl_epi64 (reinterpret_cast<const __m128i*> (pair)));
}

void storePair (float* pair, __m128 v) noexcept
{
    _mm_storel_epi64 (reinterpret_cast<__m128i*> (pair), _mm_castps_si128 (v));
}

float laneOne (__m128 v) noexcept
{
    return _mm_cvtss_f32 (_mm_shuffle_ps (v, v, _MM_SHUFFLE (1, 1, 1, 1)));
}
} // namespace
#endif

#if OVREX_USE_SSE2()
DelayEffect::LoopLanes DelayEffect::loadLoop() const noexcept
{
    return { loadPair (filters.blockerInput), loadPair (filters.blockerOutput), loadPair (filters.lowPass) };
}

void DelayEffect::storeLoop (const LoopLanes& lanes) noexcept
{
    storePair (filters.blockerInput, lanes.blockerInput);
    storePair (filters.blockerOutput, lanes.blockerOutput);
    storePair (filters.lowPass, lanes.lowPass);
}

DelayEffect::LoopTerms DelayEffect::loopTerms() const noexcept
{
    return { _mm_set1_ps (blockerPole), _mm_set1_ps (lowPassCoefficient), _mm_set1_ps (feedback), _mm_set1_ps (pingPongAmount) };
}

// Left and right as the two low lanes of one vector: each lane runs the
// scalar form's single-precision operations in its order, and tanh and the
// guard still run lane by lane. Forced inline: it runs on every sample of
// the tail, and a run keeps the lanes in registers.
forcedinline bool DelayEffect::loopFrame (LoopLanes& lanes, const LoopTerms& terms, __m128 y, __m128 input, float* frame) noexcept
{
    const __m128 magnitude = _mm_andnot_ps (_mm_set1_ps (-0.0f), y);
    if ((_mm_movemask_ps (_mm_cmpgt_ps (magnitude, _mm_set1_ps (1.0f))) & 3) != 0)
    {
        float pair[2];
        storePair (pair, y);
        for (float& x : pair)
            x = std::abs (x) > 1.0f ? std::tanh (x) : x;
        y = loadPair (pair);
    }

    const __m128 h = _mm_add_ps (_mm_sub_ps (y, lanes.blockerInput), _mm_mul_ps (terms.pole, lanes.blockerOutput));
    lanes.blockerInput = y;
    lanes.blockerOutput = h;

    // Both guards at rest for the quietness they see pass h on and stay
    // as they are: only a change of either's quietness runs them.
    __m128 guarded = h;
    const int quiet = _mm_movemask_ps (_mm_cmplt_ps (_mm_andnot_ps (_mm_set1_ps (-0.0f), h), _mm_set1_ps (0.0015f))) & 3;
    if (quiet != restingQuiet)
    {
        guarded = _mm_unpacklo_ps (_mm_set_ss (guard (guards[0], _mm_cvtss_f32 (h))),
                                   _mm_set_ss (guard (guards[1], laneOne (h))));
        restingQuiet = restingQuietness();
    }
    lanes.lowPass = _mm_add_ps (lanes.lowPass, _mm_mul_ps (terms.lowPass, _mm_sub_ps (guarded, lanes.lowPass)));

    // Left: fw_L + p (fw_R - fw_L); right: fw_R + p (h_L - fw_R), fw being
    // the feedback times the wet signal; then each channel's input.
    const __m128 fed = _mm_mul_ps (terms.feedback, lanes.lowPass);
    const __m128 other = _mm_unpacklo_ps (_mm_shuffle_ps (fed, fed, _MM_SHUFFLE (1, 1, 1, 1)), h);
    const __m128 loop = _mm_add_ps (fed, _mm_mul_ps (terms.pingPong, _mm_sub_ps (other, fed)));
    const __m128 written = softKneeLanes (_mm_add_ps (loop, input), 3);
    storePair (frame, written);
    return (_mm_movemask_ps (_mm_castsi128_ps (_mm_cmpeq_epi32 (_mm_castps_si128 (written), _mm_setzero_si128()))) & 3) == 3;
}

namespace
{
__m128 interpolatePair (const float* first, const float* second, __m128 frac) noexcept
{
    const __m128 a = loadPair (first);
    return _mm_add_ps (a, _mm_mul_ps (frac, _mm_sub_ps (loadPair (second), a)));
}
} // namespace
#endif

// Inline: it runs on every sample of the tail.
inline void DelayEffect::runLoop (float position, const float (&input)[2], float (&wet)[2]) noexcept
{
   #if OVREX_USE_SSE2()
    __m128 y = _mm_setzero_ps();
    if (line.getLength() >= 2)
    {
        const auto interpolate = [] (const DelayLine::Frames& f) { return interpolatePair (f.first, f.second, _mm_set1_ps (f.frac)); };
        y = interpolate (line.framesFor (currentTap, currentRead));
        if (crossfadeCountdown > 0)
            y = _mm_add_ps (y, _mm_mul_ps (_mm_sub_ps (interpolate (line.framesFor (targetTap, targetRead)), y), _mm_set1_ps (position)));
    }

    LoopLanes lanes = loadLoop();
    const bool silentFrame = loopFrame (lanes, loopTerms(), y, loadPair (input), line.frameToWrite());
    storeLoop (lanes);
    storePair (wet, lanes.lowPass);
    line.advanceAfterFrame (silentFrame);
   #else
    auto taps = readTaps (currentTap, currentRead);
    if (crossfadeCountdown > 0)
    {
        const auto next = readTaps (targetTap, targetRead);
        taps.left += (next.left - taps.left) * position;
        taps.right += (next.right - taps.right) * position;
    }

    const float tapped[2] = { taps.left, taps.right };
    float blocked[2];
    for (int c = 0; c < 2; ++c)
    {
        float y = tapped[c];
        if (std::abs (y) > 1.0f)
            y = std::tanh (y);

        const float h = y - filters.blockerInput[c] + blockerPole * filters.blockerOutput[c];
        filters.blockerInput[c] = y;
        filters.blockerOutput[c] = h;
        blocked[c] = h;

        filters.lowPass[c] += lowPassCoefficient * (guard (guards[c], h) - filters.lowPass[c]);
        wet[c] = filters.lowPass[c];
    }

    const float p = pingPongAmount;
    line.write (0, softKnee ((feedback * wet[0] + p * (feedback * wet[1] - feedback * wet[0])) + input[0]));
    line.write (1, softKnee ((feedback * wet[1] + p * (blocked[0] - feedback * wet[1])) + input[1]));
    line.advanceCountingSilence();
   #endif
}

void DelayEffect::updateTerms (float feedbackPercent, float pingPong) noexcept
{
    // The terms change only with the settings.
    if (! (feedbackPercent == termsFeedbackPercent && pingPong == termsPingPong))
    {
        feedback = std::clamp (feedbackPercent * 0.01f, 0.0f, 0.9f);
        pingPongAmount = std::clamp (pingPong, 0.0f, 1.0f);
        straightAmount = 1.0f - pingPongAmount;
        termsFeedbackPercent = feedbackPercent;
        termsPingPong = pingPong;
    }
}

inline void DelayEffect::loopInput (float left, float right, float tailGate, float (&input)[2]) const noexcept
{
    const float p = pingPongAmount;
    const float inLeft = tailGate * left;
    const float inRight = tailGate * right;
    input[0] = inLeft + p * (0.5f * (inLeft + inRight) - inLeft);
    input[1] = straightAmount * inRight;
}

void DelayEffect::processTail (float& left, float& right, float mix, float feedbackPercent,
                               float pingPong, float tailGate) noexcept
{
    float position = 0.0f;
    silent = false;

    if (crossfadeCountdown > 0)
        position = (float) (crossfadeLength - crossfadeCountdown + 1) / (float) crossfadeLength;

    updateTerms (feedbackPercent, pingPong);
    float input[2];
    loopInput (left, right, tailGate, input);
    float wet[2];
    runLoop (position, input, wet);

    if (crossfadeCountdown > 0 && --crossfadeCountdown == 0)
    {
        currentTime = targetTime;
        currentRead = targetRead;
        steadyTime = std::numeric_limits<float>::quiet_NaN();
    }

    const float weight = std::clamp (mix, 0.0f, 1.0f);
    left += weight * (wet[0] - left);
    right += weight * (wet[1] - right);
}

void DelayEffect::processRun (float* left, float* right, int count, const Settings& settings, const float* mixes) noexcept
{
    for (int i = 0; i < count;)
    {
        // As process() finds it, a silent delay stays silent for the whole
        // run: passSilently on every sample, the mix-down four at a time.
        if (silent && settings.tailGate == 0.0f && settings.timeMs == steadyTime)
        {
            line.passSilent();
            tailLanes::mixSilence<false> (left + i, right + i, mixes + i, count - i);
            return;
        }

       #if OVREX_USE_SSE2()
        if (runsSteadily (settings))
        {
            updateTerms (settings.feedbackPercent, settings.pingPong);
            i += processSteadily (left + i, right + i, count - i, settings.tailGate, mixes + i);
            continue;
        }
       #endif

        Settings sample = settings;
        sample.mix = mixes[i];
        process (left[i], right[i], sample);
        ++i;
    }
}

#if OVREX_USE_SSE2()
// With the gate open process() goes straight to processTail, and with the
// time steady outside a crossfade that reads the one kept tap.
bool DelayEffect::runsSteadily (const Settings& settings) const noexcept
{
    return crossfadeCountdown <= 0 && settings.timeMs == steadyTime && ! (settings.tailGate == 0.0f) && line.getLength() >= 2;
}

// processSteadily's loop in passes, each sample's lanes with loopFrame's
// single-precision operations in its order. The taps run two frames to a
// vector; tanh reruns over them only where a tap's magnitude passes 1, as
// below that the taps pass unchanged. The DC blockers and the low-passes run
// frame by frame with the guards passing every frame on; the stretch's
// quietness then shows whether a guard ducks (where one does, the low-passes
// rerun with the guards frame by frame) and where the quiet counts end. The
// frames written then run two to a vector.
void DelayEffect::runPasses (LoopLanes& lanes, const LoopTerms& terms, const DelayLine::Frames& read, int frames,
                             const float* input, float* wet, float* frame) noexcept
{
    alignas (16) float taps[2 * maxStretch];
    alignas (16) float blocked[2 * maxStretch + 8];

    // Frame i reads between read.first + 2i and the frame after it: adjacent
    // for every pair but where the read's second frame is the line's first,
    // which is a stretch's last frame (see framesBeforeWrap).
    const __m128 frac = _mm_set1_ps (read.frac);
    const __m128 sign = _mm_set1_ps (-0.0f);
    __m128 above = _mm_setzero_ps();
    const auto tapTwo = [&] (int n)
    {
        const __m128 a = _mm_loadu_ps (read.first + 2 * n), b = _mm_loadu_ps (read.first + 2 * n + 2);
        const __m128 y = _mm_add_ps (a, _mm_mul_ps (frac, _mm_sub_ps (b, a)));
        above = _mm_or_ps (above, _mm_cmpgt_ps (_mm_andnot_ps (sign, y), _mm_set1_ps (1.0f)));
        _mm_store_ps (taps + 2 * n, y);
    };
    int i = tailLanes::inPairs<2> (frames, tapTwo);
    if (i < frames)
    {
        const __m128 y = interpolatePair (read.first + 2 * i, read.second + 2 * i, frac);
        above = _mm_or_ps (above, _mm_cmpgt_ps (_mm_andnot_ps (sign, y), _mm_set1_ps (1.0f)));
        storePair (taps + 2 * i, y);
    }
    if (_mm_movemask_ps (above) != 0)
        for (int n = 0; n < 2 * frames; ++n)
            taps[n] = std::abs (taps[n]) > 1.0f ? std::tanh (taps[n]) : taps[n];

    const __m128 startLowPass = lanes.lowPass;
    __m128 blockerInput = lanes.blockerInput, blockerOutput = lanes.blockerOutput, lowPass = lanes.lowPass;
    const __m128 pole = terms.pole, lowPassCoefficients = terms.lowPass;
    const auto filter = [&] (int n)
    {
        const __m128 y = loadPair (taps + 2 * n);
        const __m128 h = _mm_add_ps (_mm_sub_ps (y, blockerInput), _mm_mul_ps (pole, blockerOutput));
        blockerInput = y;
        blockerOutput = h;
        storePair (blocked + 2 * n, h);
        lowPass = _mm_add_ps (lowPass, _mm_mul_ps (lowPassCoefficients, _mm_sub_ps (h, lowPass)));
        storePair (wet + 2 * n, lowPass);
    };
    tailLanes::inPairs<1> (frames, filter);
    lanes.blockerInput = blockerInput;
    lanes.blockerOutput = blockerOutput;

    // Each channel's quietness frame by frame (bit i: frame i below the
    // guard's threshold), four frames at a time, the frames past the last
    // padded with silence and left out. Mostly no frame is quiet, which one
    // look over the stretch shows first.
    for (i = frames; (i & 3) != 0; ++i)
        storePair (blocked + 2 * i, _mm_setzero_ps());
    const __m128 threshold = _mm_set1_ps (0.0015f);
    __m128 anyQuiet = _mm_setzero_ps();
    for (i = 0; i + 4 <= frames; i += 4)
    {
        anyQuiet = _mm_or_ps (anyQuiet, _mm_cmplt_ps (_mm_andnot_ps (sign, _mm_load_ps (blocked + 2 * i)), threshold));
        anyQuiet = _mm_or_ps (anyQuiet, _mm_cmplt_ps (_mm_andnot_ps (sign, _mm_load_ps (blocked + 2 * i + 4)), threshold));
    }
    std::uint64_t quietBits[2] = { 0, 0 };
    if (_mm_movemask_ps (anyQuiet) != 0 || i < frames)
    {
        for (i = 0; i < frames; i += 4)
        {
            const __m128 a = _mm_andnot_ps (sign, _mm_load_ps (blocked + 2 * i));
            const __m128 b = _mm_andnot_ps (sign, _mm_load_ps (blocked + 2 * i + 4));
            quietBits[0] |= (std::uint64_t) _mm_movemask_ps (_mm_cmplt_ps (_mm_shuffle_ps (a, b, _MM_SHUFFLE (2, 0, 2, 0)), threshold)) << i;
            quietBits[1] |= (std::uint64_t) _mm_movemask_ps (_mm_cmplt_ps (_mm_shuffle_ps (a, b, _MM_SHUFFLE (3, 1, 3, 1)), threshold)) << i;
        }
    }

    // A guard not ducking that starts no duck in the stretch passes every
    // frame on unchanged, its quiet count moving with the quietness alone:
    // a loud frame clears it, a quiet one counts up to the full length. A
    // duck starts at a loud frame after a full count: at the first loud
    // frame where the count carried in plus the quiet frames before it
    // reach the full length, at a later one only after a quiet run between
    // loud frames as long, which a stretch longer than the full length may
    // hold (such a stretch with quiet frames after a loud one is taken as
    // ducking). Where a guard ducks the stretch's low-passes rerun frame by
    // frame with the guards.
    const std::uint64_t used = frames == 64 ? ~std::uint64_t { 0 } : (std::uint64_t { 1 } << frames) - 1;
    int counts[2];
    bool resting = true;
    for (int c = 0; c < 2 && resting; ++c)
    {
        const std::uint64_t loud = ~quietBits[c] & used;
        const int count = guards[c].quietCount;
        if (guards[c].duckCountdown > 0)
            resting = false;
        else if (loud == 0)
            counts[c] = std::min (count + frames, quietLength);
        else
        {
            const int firstLoud = __builtin_ctzll (loud);
            const int lastLoud = 63 - __builtin_clzll (loud);
            const bool quietAfterLoud = (quietBits[c] & used & ~((std::uint64_t { 2 } << firstLoud) - 1)) != 0;
            resting = count + firstLoud < quietLength && ! (quietLength < frames && quietAfterLoud);
            counts[c] = std::min (frames - 1 - lastLoud, quietLength);
        }
    }

    if (resting)
    {
        guards[0].quietCount = counts[0];
        guards[1].quietCount = counts[1];
        restingQuiet = restingQuietness();
    }
    else
    {
        lowPass = startLowPass;
        for (i = 0; i < frames; ++i)
        {
            const __m128 h = loadPair (blocked + 2 * i);
            __m128 guarded = h;
            const int quiet = _mm_movemask_ps (_mm_cmplt_ps (_mm_andnot_ps (sign, h), threshold)) & 3;
            if (quiet != restingQuiet)
            {
                guarded = _mm_unpacklo_ps (_mm_set_ss (guard (guards[0], _mm_cvtss_f32 (h))),
                                           _mm_set_ss (guard (guards[1], laneOne (h))));
                restingQuiet = restingQuietness();
            }
            lowPass = _mm_add_ps (lowPass, _mm_mul_ps (terms.lowPass, _mm_sub_ps (guarded, lowPass)));
            storePair (wet + 2 * i, lowPass);
        }
    }
    lanes.lowPass = lowPass;

    // Left: fw_L + p (fw_R - fw_L); right: fw_R + p (h_L - fw_R), as in
    // loopFrame, for frames i (low lanes) and i + 1 (high lanes); then the
    // knee over the written frames only where a magnitude passes it (below
    // that softKnee passes the frames unchanged).
    const __m128 knee = _mm_set1_ps (softKneeThreshold);
    __m128 overKnee = _mm_setzero_ps();
    const auto writeTwo = [&] (int n)
    {
        const __m128 fed = _mm_mul_ps (terms.feedback, _mm_load_ps (wet + 2 * n));
        const __m128 gathered = _mm_shuffle_ps (fed, _mm_load_ps (blocked + 2 * n), _MM_SHUFFLE (2, 0, 3, 1));
        const __m128 other = _mm_shuffle_ps (gathered, gathered, _MM_SHUFFLE (3, 1, 2, 0));
        const __m128 loop = _mm_add_ps (fed, _mm_mul_ps (terms.pingPong, _mm_sub_ps (other, fed)));
        const __m128 written = _mm_add_ps (loop, _mm_load_ps (input + 2 * n));
        overKnee = _mm_or_ps (overKnee, _mm_cmpnle_ps (_mm_andnot_ps (sign, written), knee));
        _mm_storeu_ps (frame + 2 * n, written);
    };
    i = tailLanes::inPairs<2> (frames, writeTwo);
    if (i < frames)
    {
        const __m128 fed = _mm_mul_ps (terms.feedback, loadPair (wet + 2 * i));
        const __m128 other = _mm_unpacklo_ps (_mm_shuffle_ps (fed, fed, _MM_SHUFFLE (1, 1, 1, 1)), loadPair (blocked + 2 * i));
        const __m128 loop = _mm_add_ps (fed, _mm_mul_ps (terms.pingPong, _mm_sub_ps (other, fed)));
        storePair (frame + 2 * i, softKneeLanes (_mm_add_ps (loop, loadPair (input + 2 * i)), 3));
    }
    if (_mm_movemask_ps (overKnee) != 0)
        for (i = 0; i + 2 <= frames; i += 2)
            _mm_storeu_ps (frame + 2 * i, softKneeLanes (_mm_loadu_ps (frame + 2 * i), 15));
}

// processTail's operations sample by sample, the read and write frames
// moving on one at a time up to the line's next wrap. The inputs and the
// mix, which the loop's state does not reach, run four samples at a time
// before and after it, each lane with the scalar form's operations.
int DelayEffect::processSteadily (float* left, float* right, int count, float tailGate, const float* mixes) noexcept
{
    silent = false;
    const DelayLine::Frames read = line.framesFor (currentTap, currentRead);
    int frames = line.framesBeforeWrap (read, std::min (count, maxStretch));
    float* frame = line.frameToWrite();

    // The loop runs in passes (all taps, then the filters, then the writes)
    // where no tap of the stretch reads a frame the stretch writes. A line
    // too short for even one such frame runs frame by frame.
    const int clear = line.framesClearOfWrites (read);
    const bool inPasses = clear >= 1;
    if (inPasses)
        frames = std::min (frames, clear);
    alignas (16) float input[2 * maxStretch];
    alignas (16) float wet[2 * maxStretch];

    int i = 0;
    {
        const __m128 gate = _mm_set1_ps (tailGate), p = _mm_set1_ps (pingPongAmount), straight = _mm_set1_ps (straightAmount);
        for (; i + 4 <= frames; i += 4)
        {
            const __m128 inLeft = _mm_mul_ps (gate, _mm_loadu_ps (left + i));
            const __m128 inRight = _mm_mul_ps (gate, _mm_loadu_ps (right + i));
            const __m128 toLeft = _mm_add_ps (inLeft, _mm_mul_ps (p, _mm_sub_ps (_mm_mul_ps (_mm_set1_ps (0.5f), _mm_add_ps (inLeft, inRight)), inLeft)));
            const __m128 toRight = _mm_mul_ps (straight, inRight);
            _mm_store_ps (input + 2 * i, _mm_unpacklo_ps (toLeft, toRight));
            _mm_store_ps (input + 2 * i + 4, _mm_unpackhi_ps (toLeft, toRight));
        }
    }
    for (; i < frames; ++i)
    {
        float pair[2];
        loopInput (left[i], right[i], tailGate, pair);
        input[2 * i] = pair[0];
        input[2 * i + 1] = pair[1];
    }

    LoopLanes lanes = loadLoop();
    const LoopTerms terms = loopTerms();
    if (inPasses)
    {
        runPasses (lanes, terms, read, frames, input, wet, frame);
    }
    else
    {
        const float* first = read.first;
        const float* second = read.second;
        const __m128 frac = _mm_set1_ps (read.frac);
        for (i = 0; i < frames; ++i)
        {
            loopFrame (lanes, terms, interpolatePair (first, second, frac), loadPair (input + 2 * i), frame + 2 * i);
            storePair (wet + 2 * i, lanes.lowPass);
            first += 2;
            second += 2;
        }
    }

    // max (0, x) then min (1, x) pick as std::clamp does.
    for (i = 0; i + 4 <= frames; i += 4)
    {
        const __m128 weight = _mm_min_ps (_mm_set1_ps (1.0f), _mm_max_ps (_mm_setzero_ps(), _mm_loadu_ps (mixes + i)));
        const __m128 a = _mm_load_ps (wet + 2 * i), b = _mm_load_ps (wet + 2 * i + 4);
        const __m128 dryLeft = _mm_loadu_ps (left + i), dryRight = _mm_loadu_ps (right + i);
        _mm_storeu_ps (left + i, _mm_add_ps (dryLeft, _mm_mul_ps (weight, _mm_sub_ps (_mm_shuffle_ps (a, b, _MM_SHUFFLE (2, 0, 2, 0)), dryLeft))));
        _mm_storeu_ps (right + i, _mm_add_ps (dryRight, _mm_mul_ps (weight, _mm_sub_ps (_mm_shuffle_ps (a, b, _MM_SHUFFLE (3, 1, 3, 1)), dryRight))));
    }
    for (; i < frames; ++i)
    {
        const float weight = std::clamp (mixes[i], 0.0f, 1.0f);
        left[i] += weight * (wet[2 * i] - left[i]);
        right[i] += weight * (wet[2 * i + 1] - right[i]);
    }

    storeLoop (lanes);
    line.advanceAfterFrames (frames);
    return frames;
}
#endif

} // namespace ovrex

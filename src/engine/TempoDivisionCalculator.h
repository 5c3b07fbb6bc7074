#pragma once

namespace ovrex
{

// Turns a musical division into samples. Rate indices run from 0 (1/2) to
// 5 (1/64); timing modes are 0 straight, 1 triplet, 2 dotted and 3 free.
// The grid is anchored at position 0 of the host's timeline. Stateless and
// allocation-free, so it can be asked from inside the sample loop.
class TempoDivisionCalculator
{
public:
    TempoDivisionCalculator() = delete;

    // Rate indices (StutterSettings::rate and ::refresh): a half note to a
    // sixty-fourth. noRate stands for "none yet" where a rate is remembered;
    // the calculator is never asked with it.
    enum Rate : int
    {
        noRate = -1,
        half = 0,
        quarter = 1,
        eighth = 2,
        sixteenth = 3,
        thirtySecond = 4,
        sixtyFourth = 5
    };

    // Timing modes (StutterSettings::mode).
    enum Mode : int
    {
        noMode = -1, // "none yet", as noRate
        straightMode = 0,
        tripletMode = 1,
        dottedMode = 2,
        freeMode = 3
    };

    // Quarter notes of a rate index; indices outside 0..5 read the nearest end.
    static double quarterNotesForRate (int rate) noexcept;

    // Quarter notes of a division with the triplet or dotted factor applied.
    static double divisionQuarterNotes (int rate, int mode) noexcept;

    // Seconds of one division: the clamped free time in free mode, otherwise
    // the division at the tempo clamped to 20..400 BPM.
    static double divisionSeconds (double bpm, int rate, int mode, double freeMs) noexcept;

    // Where a host position lies within the division, 0..1 (0 in free mode
    // and for a position that is not a number).
    static double gridPhase (double ppq, int rate, int mode) noexcept;

    // One division in whole samples, 1..maxSamples (halves round away from zero).
    static int durationSamples (double bpm, double sampleRate, int rate, int mode, double freeMs, int maxSamples) noexcept;

    // Whole samples from a position to the next grid line of the division.
    static int samplesUntilNextGrid (double ppq, double bpm, double sampleRate, int rate, int mode, double freeMs,
                                     int maxSamples) noexcept;

    // The same distance without rounding.
    static double exactSamplesUntilNextGrid (double ppq, double bpm, double sampleRate, int rate, int mode,
                                             double freeMs, int maxSamples) noexcept;
};

} // namespace ovrex

/*
 * Holds the expected contents of the factory presets as plain data, with no parsing or checking of
 * its own. The table test walks the array row by row, starts each preset from the parameter
 * defaults plus the base mix of 65 and output of -1.5, and lays the row's text over them. It then
 * applies the preset with the row's index and compares the result with every expected value. A row
 * therefore states only what differs, and a cell left out still claims that the parameter stands
 * at its base value. Nothing here changes at run time, so tests can read it in whatever order they
 * like.
 */
#pragma once

// The factory presets as their sheet lists them: index, name, and the values
// in which each differs from the base preset. Kept as text and read by the
// tests with their own parser, so the compiled table is checked against an
// independent reading of every cell.
//
// Keys: frz rev ext auto aFrom aTo aTri aDot aGrid rate ref mode free gate
// gMix sm flt fMix wid wMix mix out fIn fOut, effect amounts and mixes
// (fade, phone, dist, lofi, vib, trem, flng, phas, dly, rvb, each with an
// "M" variant for the mix), tone vDep pre diff (advanced), and
// follow.<target>=<from>:<to> with ",s0" (slice source) and ",m1"
// (from -> to -> from).

namespace ovrex::test
{

// Rows are filled by position, so the member order must match the braces in the array below:
// index, then name, then differences. Both texts are const char*, which means that swapping them,
// in the struct or in a row, still compiles and only shows when the tests run. The pointers refer
// to string literals, which live for the whole program, so nobody owns or frees them, and copying
// a row copies just the pointers. Keeping to an int and two pointers also lets the whole array be
// constexpr and keeps this header free of includes.
struct FactoryPresetSheetRow
{
    // Zero-based number handed to getPresetName and applyPreset; the tests use this field, not the
    // row's place in the array. It is not always the number shown in the name: up to index 49 the
    // name is one ahead (index 12 is "13. Frozen Texture"), index 50 is "Clean" with no number,
    // and from 51 on the two agree (index 51 is "51. Auto Neon Roll"). Use this value, not the one
    // in the name, when adding an index to a test. Each index from 0 to 100 must appear once,
    // since the tests reach the presets through these rows.
    int index;
    // Compared as a whole with the name the preset manager returns, so the number, the dot, the
    // spaces, the capitals and the hyphens all count. Names must differ from one another: the test
    // gathers them in a set and expects 101 entries, so a repeated name makes the set too small.
    // Keep to plain ASCII, because the test builds a juce::String from this pointer and that
    // constructor is meant for ASCII text. The name also labels failure messages, which is how a
    // wrong cell is traced back to its row.
    const char* name;
    // Tokens of the form key=value, parted by exactly one space. A second space yields an empty
    // token, which is reported as an unknown key, and spaces around "=" break the pair apart.
    // Values are in the parameter's own units, not normalised to 0..1, and may be negative or
    // fractional, as in "out=-2.5". Order does not matter unless a key is repeated, in which case
    // the later value replaces the earlier one without a report. Keys are case-sensitive:
    // "flng=58" sets the flanger amount and "flngM=22" its mix.
    const char* differences;
};

// As an example, row 57 has "follow.gate=62:38" with no suffix, so its gate follow is on, runs
// from 62 down to 38, and expects source 1 and motion 0. It leaves out aFrom and aTo, which
// therefore stay at their defaults, 1 and 3 in the spot checks. A new row also means changing the
// counts of 101 and the out-of-range landmark in the table test, and a row with auto=1 must join
// the list of auto stutter presets there. No row may set both aTri and aDot, as the test rejects
// the pair.
inline constexpr FactoryPresetSheetRow factoryPresetSheet[] = {
    { 0, "1. Gentle Repeat", "rate=2 ref=0 gate=90 sm=14 wid=110 mix=45" },
    { 1, "2. Tight 1/16", "gate=72 sm=5 mix=72 out=-2" },
    { 2, "3. Rapid 1/32", "rate=4 ref=2 gate=58 sm=3.5 flt=12 mix=68" },
    { 3, "4. Dotted Bounce", "rate=2 mode=2 gate=78 sm=9 mix=66 dly=225 dlyM=14" },
    { 4, "5. Triplet Roll", "mode=1 gate=67 sm=6 wid=118 mix=74" },
    { 5, "6. Auto Drum Fill", "ext=1 auto=1 aFrom=2 aTo=4 ref=0 gate=63 sm=4.5 wid=112 mix=76 out=-2 dist=14 distM=14 tone=42" },
    { 6, "7. Clap Cutter", "rate=4 gate=44 sm=3 flt=9 mix=73 dist=12 distM=12 tone=58" },
    { 7, "8. Hi-Hat Machine", "rate=4 ref=2 gate=34 sm=2.5 flt=28 wid=138 mix=69" },
    { 8, "9. Vocal Chop", "gate=69 sm=9.5 flt=-12 wid=115 mix=64 phone=62 phoneM=10" },
    { 9, "10. Vocal Triplets", "rate=2 ref=0 mode=1 gate=74 sm=11 mix=68 rvb=32 rvbM=12" },
    { 10, "11. Reverse Drop", "rev=1 rate=2 ref=0 gate=94 sm=18 mix=78 rvb=48 rvbM=18" },
    { 11, "12. Reverse Flicker", "rev=1 rate=4 ref=2 gate=52 sm=5.5 flt=18 mix=72" },
    { 12, "13. Frozen Texture", "frz=1 rate=2 ref=0 gate=96 sm=22 wid=145 mix=70 out=-2.5 flng=58 flngM=22 rvb=54 rvbM=20 follow.flanger=12:28,s0,m1" },
    { 13, "14. Echo Fill", "ext=1 gate=82 sm=14 mix=82 dly=280 dlyM=20" },
    { 14, "15. Vocal Space", "ext=1 rate=2 ref=0 gate=88 sm=16 flt=-15 mix=78 rvb=38 rvbM=14" },
    { 15, "16. Warm Repeat", "ext=1 rate=2 gate=92 sm=13 flt=-10 mix=58 dist=12 distM=24 tone=28" },
    { 16, "17. Telephone Glitch", "ref=2 gate=61 sm=6.5 mix=76 out=-2.5 phone=82 phoneM=72 dist=18 distM=9 tone=42" },
    { 17, "18. Auto Chopped Beat", "ext=1 auto=1 aFrom=2 aTo=5 rate=4 gate=55 sm=4 flt=-8 mix=67 out=-3 dist=22 distM=16 lofi=54 lofiM=38 tone=48" },
    { 18, "19. Lo-Fi Stutter", "rate=2 ref=0 gate=84 sm=12 flt=-22 wid=82 mix=62 dist=10 distM=9 lofi=62 lofiM=42 tone=30" },
    { 19, "20. Lo-Fi Skip", "ref=0 gate=76 sm=8 flt=-16 wid=90 mix=60 lofi=68 lofiM=38 vib=1.7 vibM=16 vDep=18 follow.vibrato=8:22,m1" },
    { 20, "21. Tremolo Repeat", "rate=2 mode=1 gate=95 sm=12 trem=6 tremM=42" },
    { 21, "22. Flanger Spread", "rate=1 ref=0 gate=98 sm=18 wid=152 mix=55 flng=64 flngM=38" },
    { 22, "23. Flanged Cuts", "gate=64 sm=7 flt=10 wid=125 mix=69 flng=57 flngM=34" },
    { 23, "24. Phaser Pulse", "rate=2 ref=0 mode=2 gate=81 sm=11 wid=120 mix=63 trem=6 tremM=14 phas=60 phasM=36" },
    { 24, "25. Transition Wash", "ext=1 rate=1 ref=0 sm=26 flt=-20 wid=148 mix=72 out=-3 fade=66 fadeM=38 dly=420 dlyM=16 rvb=65 rvbM=24 follow.filter=-45:12,m1" },
    { 25, "26. Shimmered 1/64", "rate=5 ref=2 gate=54 sm=4 wid=150 mix=68 out=-2.5 flng=70 flngM=28 rvb=55 rvbM=16" },
    { 26, "27. Micro Flanger", "rate=5 ref=3 gate=46 sm=2.8 flt=15 wid=132 mix=72 flng=68 flngM=42" },
    { 27, "28. Phaser Triplets", "rate=4 ref=2 mode=1 gate=63 sm=5 wid=126 mix=70 trem=4.5 tremM=16 phas=65 phasM=40" },
    { 28, "29. Vibrato Chops", "gate=70 sm=7 wid=120 mix=66 vib=5.2 vibM=38 flng=44 flngM=12" },
    { 29, "30. Auto Tremolo Grid", "ext=1 auto=1 aDot=1 rate=2 mode=2 gate=93 mix=62 trem=7.5 tremM=50 follow.tremolo=35:80,m1" },
    { 30, "31. Rhythmic Flanger", "rate=4 ref=2 gate=57 sm=4.5 flt=-8 wid=142 mix=67 out=-3 lofi=46 lofiM=22 flng=60 flngM=28 follow.flanger=14:36,s0,m1" },
    { 31, "32. Lo-Fi Echo", "ext=1 ref=0 gate=79 sm=9 flt=-18 wid=92 mix=64 out=-2.5 lofi=55 lofiM=32 dly=240 dlyM=16" },
    { 32, "33. Lo-Fi Echo II", "ext=1 rate=2 ref=0 gate=86 sm=12 flt=-14 wid=96 mix=60 lofi=62 lofiM=28 dly=360 dlyM=18" },
    { 33, "34. Dark Hall Repeat", "ext=1 rate=1 ref=0 gate=96 sm=20 flt=-35 wid=138 mix=58 out=-3 dist=8 distM=8 rvb=70 rvbM=28 tone=25 diff=64" },
    { 34, "35. Wide Hall Stutter", "rate=2 gate=88 sm=16 wid=164 mix=63 out=-3 flng=52 flngM=20 rvb=60 rvbM=24" },
    { 35, "36. Short Room Cuts", "rate=4 gate=50 sm=4 wid=116 mix=74 trem=9 tremM=12 rvb=25 rvbM=16" },
    { 36, "37. Slap Repeat", "gate=72 sm=7.5 wid=128 mix=68 out=-2.5 flng=36 flngM=10 dly=95 dlyM=26" },
    { 37, "38. Dub Pulse", "ext=1 rate=2 ref=0 gate=81 sm=13 flt=-18 wid=108 out=-3 trem=6 tremM=14 dly=480 dlyM=22" },
    { 38, "39. Modulated Echo", "rate=2 mode=1 gate=84 sm=12 wid=145 mix=61 out=-3 vib=3.4 vibM=20 flng=58 flngM=22 dly=310 dlyM=20 follow.vibrato=25:65,m1" },
    { 39, "40. Flanged Echo", "ext=1 gate=68 sm=8 wid=134 mix=66 out=-3 flng=55 flngM=30 dly=190 dlyM=18" },
    { 40, "41. Phaser Echo", "ext=1 rate=2 ref=0 mode=2 gate=77 sm=11 wid=130 mix=64 out=-3 phas=62 phasM=32 dly=330 dlyM=16" },
    { 41, "42. Reverse Hall", "rev=1 ext=1 rate=1 ref=0 gate=98 sm=22 flt=-12 wid=150 mix=74 out=-3 flng=42 flngM=12 rvb=72 rvbM=30" },
    { 42, "43. Reverse Flanger", "rev=1 rate=2 gate=90 sm=16 wid=158 mix=70 vib=2.2 vibM=12 flng=72 flngM=38" },
    { 43, "44. Frozen Vibrato", "frz=1 ref=0 gate=95 sm=18 wid=126 mix=72 vibM=44 flng=48 flngM=16" },
    { 44, "45. Frozen Reverb", "frz=1 rate=2 ref=0 sm=25 flt=-20 wid=155 mix=68 out=-3.5 trem=1.8 tremM=10 rvb=78 rvbM=32" },
    { 45, "46. Phaser Delay", "ext=1 gate=78 sm=14 wid=122 mix=82 out=-3 phas=38 phasM=10 dly=260 dlyM=24" },
    { 46, "47. Wide Space", "ext=1 rate=2 ref=0 gate=92 sm=20 wid=160 mix=80 out=-3.5 flng=55 flngM=18 rvb=68 rvbM=28" },
    { 47, "48. Digital Dust 1/64", "rate=5 ref=2 gate=38 sm=2.5 flt=18 wid=118 mix=66 out=-3.5 dist=28 distM=16 lofi=70 lofiM=46 phas=32 phasM=8 tone=58 follow.loFi=42:78,m1" },
    { 48, "49. Phase Spark 1/64", "rate=5 ref=3 mode=1 gate=43 sm=3.2 flt=24 wid=148 mix=69 out=-3 dist=12 distM=10 flng=46 flngM=16 phas=72 phasM=38 tone=54" },
    { 49, "50. Endless Transition", "ext=1 rate=1 ref=0 mode=2 sm=30 flt=-26 wid=168 mix=74 out=-4 fade=58 fadeM=24 flng=60 flngM=20 dly=520 dlyM=18 rvb=75 rvbM=30 follow.filter=-40:15,m1 follow.reverb=20:36,m1" },
    { 50, "Clean", "mix=50 out=-1" },
    { 51, "51. Auto Neon Roll", "ext=1 auto=1 aFrom=3 aTo=5 rate=4 ref=3 gate=47 sm=3.8 flt=32 wid=142 mix=73 fIn=1.5 fOut=2.5 dist=10 distM=8 phas=54 phasM=18 tone=58" },
    { 52, "52. Triplet Kick Gate", "mode=1 gate=38 gMix=92 sm=2.8 flt=-8 mix=79 out=-2.5 dist=14 distM=14 tone=32" },
    { 53, "53. Dotted Snare Relay", "rate=2 mode=2 gate=59 sm=6.8 flt=14 wid=124 mix=71 dly=145 dlyM=17 rvb=24 rvbM=8" },
    { 54, "54. Micro Percussion", "rate=5 ref=4 gate=29 sm=1.6 flt=41 wid=132 mix=76 fIn=0.8 fOut=1.2 lofi=26 lofiM=14" },
    { 55, "55. Syncopated Slice", "ref=2 mode=2 gate=64 sm=5.2 flt=6 wid=118 mix=75 trem=5.5 tremM=19" },
    { 56, "56. Tight Stereo Roll", "rate=4 ref=2 gate=52 sm=3.2 wid=176 wMix=88 mix=72 out=-2.8 flng=31 flngM=11" },
    { 57, "57. Auto Broken Beat", "ext=1 auto=1 aTri=1 aGrid=0 rate=2 ref=0 mode=1 gate=45 sm=4.8 flt=-11 mix=81 out=-2.2 dist=17 distM=12 dly=205 dlyM=12 tone=36 follow.gate=62:38" },
    { 58, "58. Half-Time Chopper", "ext=1 rate=1 ref=0 gate=61 sm=12.5 flt=-18 wid=108 mix=77 fIn=7 fOut=9 dist=12 distM=18 tone=28" },
    { 59, "59. Free 90 ms", "ref=2 mode=3 free=90 gate=57 sm=4.2 flt=18 wid=128 mix=74 lofi=36 lofiM=11" },
    { 60, "60. Free 175 ms", "mode=3 free=175 gate=76 sm=8.5 flt=-9 wid=136 mix=68 dly=350 dlyM=14" },
    { 61, "61. Airy Vocal Repeat", "rate=2 ref=0 gate=86 sm=17 flt=8 wid=146 mix=61 fIn=12 fOut=15 rvb=42 rvbM=18" },
    { 62, "62. Formant Telephone", "gate=71 sm=7.5 flt=22 fMix=82 wid=74 mix=70 out=-2.4 phone=78 phoneM=58 dist=14 distM=11 tone=44 follow.phone=55:82,m1" },
    { 63, "63. Reverse Vocal Bloom", "rev=1 rate=1 ref=0 gate=97 sm=24 flt=-7 wid=158 mix=72 out=-3.2 fIn=18 fOut=22 rvb=66 rvbM=27" },
    { 64, "64. Triplet Vocal Delay", "ext=1 rate=2 mode=1 gate=79 sm=13 flt=-5 wid=132 mix=69 out=-2.5 dly=285 dlyM=22 rvb=28 rvbM=9 follow.delay=10:28" },
    { 65, "65. Dotted Phrase Echo", "ext=1 rate=1 ref=0 mode=2 gate=91 sm=19 flt=-16 wid=140 mix=64 out=-3 dly=465 dlyM=24" },
    { 66, "66. Whisper Freeze", "frz=1 ref=0 gate=88 sm=21 flt=26 wid=154 mix=57 out=-3.5 vib=2.6 vibM=16 rvb=58 rvbM=21" },
    { 67, "67. Wide Vocal Drift", "rate=2 ref=0 gate=93 sm=18.5 wid=184 wMix=94 mix=59 out=-3 vib=1.8 vibM=21 flng=28 flngM=10 follow.vibrato=14:40,m1" },
    { 68, "68. Radio Phrase Cut", "ref=0 gate=62 sm=6 flt=34 fMix=90 wid=58 mix=76 out=-2.8 phone=88 phoneM=70 lofi=52 lofiM=18" },
    { 69, "69. Reverse Delay Voice", "rev=1 ext=1 rate=2 ref=0 gate=89 sm=16.5 flt=-21 wid=116 mix=71 out=-3 dist=10 distM=12 vib=1.4 vibM=12 dly=390 dlyM=15 tone=30 vDep=12 follow.vibrato=6:18,m1" },
    { 70, "70. Free Vocal Scatter", "ref=2 mode=3 free=235 gate=49 sm=5.6 flt=12 wid=151 mix=73 fIn=3 fOut=4.5 phas=43 phasM=12 dly=118 dlyM=15" },
    { 71, "71. Lo-Fi Pulse", "rate=2 gate=83 sm=11.5 flt=-24 wid=88 mix=63 out=-2.6 dist=8 distM=10 lofi=44 lofiM=28 vib=1.9 vibM=18 tone=28 vDep=20 follow.loFi=30:60,s0,m1" },
    { 72, "72. Vinyl Micro Loop", "rate=5 ref=3 gate=36 sm=2.2 flt=-13 wid=92 mix=69 out=-3.1 lofi=74 lofiM=46 vib=2.3 vibM=8 vDep=14" },
    { 73, "73. Warm Roll", "rate=4 gate=66 sm=5.8 flt=-10 wid=112 mix=75 out=-3.4 dist=18 distM=26 tone=32" },
    { 74, "74. Dark Distorted Gate", "ref=2 gate=42 gMix=95 sm=3.5 flt=-42 fMix=86 mix=78 out=-4.5 dist=48 distM=34 tone=22 follow.distort=20:48" },
    { 75, "75. Auto Digital Triplets", "ext=1 auto=1 aFrom=2 aTo=5 aTri=1 rate=4 ref=2 mode=1 gate=51 sm=3 flt=20 wid=122 mix=74 out=-3.8 dist=22 distM=14 lofi=58 lofiM=36 tone=60" },
    { 76, "76. Lo-Fi Reverse", "rev=1 rate=2 gate=82 sm=12.8 flt=-28 wid=84 mix=70 out=-3.2 lofi=69 lofiM=43 rvb=36 rvbM=11" },
    { 77, "77. Vibrato Chop", "mode=2 gate=68 sm=7.2 flt=-17 wid=104 mix=72 dist=9 distM=10 vib=3.1 vibM=30 tone=32 vDep=30 follow.vibrato=10:35,s0,m1" },
    { 78, "78. Broken Speaker", "rate=4 ref=0 gate=55 sm=4.1 flt=37 wid=62 mix=77 out=-4.8 phone=72 phoneM=38 dist=62 distM=30 tone=62" },
    { 79, "79. Half-Time Delay", "ext=1 rate=1 ref=0 gate=73 sm=14.5 flt=-31 wid=98 mix=67 out=-4 dist=16 distM=12 lofi=51 lofiM=27 dly=540 dlyM=12 tone=35" },
    { 80, "80. Analog Dust", "rate=2 ref=0 gate=87 sm=15 flt=-19 wid=106 mix=56 out=-2.7 dist=12 distM=19 lofi=31 lofiM=16 vib=1.2 vibM=10 tone=25 vDep=10" },
    { 81, "81. Stereo Tremolo Slice", "gate=75 sm=8 wid=171 wMix=91 mix=69 out=-2.8 trem=8.3 tremM=47 follow.tremolo=30:75,s0,m1" },
    { 82, "82. Wide Vibrato Loop", "rate=2 ref=0 gate=92 sm=17.5 wid=188 mix=62 out=-3.2 fIn=10 fOut=14 vib=4.7 vibM=39" },
    { 83, "83. Flanger Carousel", "rate=1 ref=0 gate=96 sm=23 flt=-6 wid=166 mix=58 out=-3.5 flng=83 flngM=54 rvb=33 rvbM=10 follow.flanger=20:55,m1" },
    { 84, "84. Phaser Steps", "rate=4 ref=2 gate=58 sm=4.6 flt=16 wid=137 mix=73 trem=3.8 tremM=10 phas=79 phasM=46 follow.phaser=15:48,s0,m1" },
    { 85, "85. Auto Modulated Triplet", "ext=1 auto=1 aFrom=2 aTo=4 aTri=1 mode=1 gate=69 sm=7.7 wid=149 mix=71 out=-3 vib=5.8 vibM=24 phas=57 phasM=22 follow.phaser=12:30,m1" },
    { 86, "86. Dotted Stereo Sweep", "rate=2 ref=0 mode=2 gate=85 sm=14 flt=11 wid=179 out=-3 flng=67 flngM=29 phas=49 phasM=17" },
    { 87, "87. Micro Mod Dust", "rate=5 ref=4 mode=1 gate=33 sm=1.9 flt=29 wid=144 mix=72 out=-3.5 lofi=31 lofiM=15 vib=7.2 vibM=18 flng=39 flngM=21 follow.loFi=18:48" },
    { 88, "88. Pulsing Width", "rate=2 gate=90 sm=12.2 wid=198 mix=60 out=-3.6 trem=2.7 tremM=35 flng=45 flngM=15 follow.tremolo=35:80,m1" },
    { 89, "89. Frozen Mod Cloud", "frz=1 rate=1 ref=0 gate=99 sm=28 flt=-14 wid=181 mix=66 out=-4 vib=1.3 vibM=26 phas=64 phasM=25 rvb=71 rvbM=29 follow.phaser=16:32,s0,m1" },
    { 90, "90. Reverse Phase Arc", "rev=1 rate=2 ref=0 mode=2 gate=94 sm=20 flt=5 wid=162 mix=73 out=-3.5 phas=76 phasM=40 dly=430 dlyM=14 follow.phaser=20:44,m1" },
    { 91, "91. Ambient Freeze", "frz=1 rate=2 ref=0 sm=31 flt=-27 wid=172 mix=64 out=-4.2 dist=8 distM=10 vib=0.8 vibM=12 rvb=82 rvbM=34 tone=24 vDep=10 pre=14 diff=68 follow.vibrato=5:14,s0,m1" },
    { 92, "92. Cathedral Repeat", "ext=1 rate=1 ref=0 gate=98 sm=27 flt=-23 wid=192 mix=59 out=-4.5 fIn=22 fOut=28 dly=610 dlyM=16 rvb=91 rvbM=41 follow.reverb=28:44,m1" },
    { 93, "93. Dub Space Triplets", "ext=1 rate=2 ref=0 mode=1 gate=80 sm=13.5 flt=-20 wid=135 mix=68 out=-3.8 dly=720 dlyM=28 rvb=52 rvbM=17 follow.delay=16:34,m1" },
    { 94, "94. Endless Dotted Hall", "ext=1 rate=1 ref=0 mode=2 sm=35 flt=-33 wid=186 mix=63 out=-4.8 dly=840 dlyM=21 rvb=88 rvbM=39 follow.filter=-50:-15,m1" },
    { 95, "95. Reverse Delay Bloom", "rev=1 ext=1 rate=1 ref=0 gate=96 sm=29 flt=-12 wid=174 mix=75 out=-4 fIn=25 fOut=30 dly=575 dlyM=26 rvb=74 rvbM=30 follow.delay=16:30,m1" },
    { 96, "96. Glitch Reverb Tail", "ext=1 rate=5 ref=2 gate=40 sm=2.6 flt=25 wid=156 mix=74 out=-4 dist=20 distM=11 dly=168 dlyM=13 rvb=63 rvbM=25 tone=52 follow.gate=75:40" },
    { 97, "97. Slow Motion Wash", "ext=1 rate=0 ref=0 sm=42 flt=-38 fMix=93 wid=168 mix=55 out=-4.2 fade=82 fadeM=43 rvb=79 rvbM=32 follow.filter=-55:-25" },
    { 98, "98. Crystal Micro Space", "rate=5 ref=3 gate=44 sm=3.4 flt=48 wid=196 mix=67 out=-3.7 phas=52 phasM=18 dly=96 dlyM=16 rvb=47 rvbM=14" },
    { 99, "99. Auto Cinematic Stutter", "ext=1 auto=1 aTo=4 aTri=1 aGrid=0 rate=2 ref=0 mode=1 gate=84 sm=22 flt=-18 wid=177 mix=76 out=-4.3 fIn=14 fOut=18 dist=10 distM=10 flng=56 flngM=19 dly=510 dlyM=20 rvb=69 rvbM=31 tone=30 diff=64 follow.filter=-35:5,m1 follow.reverb=20:38,m1" },
    { 100, "100. Final Horizon", "rev=1 ext=1 rate=1 ref=0 mode=2 gate=99 sm=38 flt=-29 wid=190 mix=78 out=-5 fIn=30 fOut=36 fade=71 fadeM=29 dist=9 distM=9 flng=62 flngM=22 dly=760 dlyM=24 rvb=93 rvbM=42 tone=24 diff=72 follow.filter=-45:-18,m1 follow.reverb=26:44,m1" },
};

} // namespace ovrex::test

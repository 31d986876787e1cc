#pragma once
// The engine's key: root, scale and tuning, as the rows scale_root, scale_type
// and tuning_type select them. Scale masks are 12-bit sets of pitch classes
// relative to the root (bit k = k semitones above it); tunings shift each
// interval above the root by a fixed number of cents.
//
// scaleDegreeOf and the degree arithmetic serve chords (a third is two scale
// degrees up), the voice's osc2_degree transposition and the script's queries.
#include <cstdint>

namespace lumo::dsp {

inline constexpr int kScaleCount = 11;
inline constexpr int kTuningCount = 4;

// Index = scale_type: chromatic, major, natural minor, harmonic minor, dorian,
// phrygian, lydian, mixolydian, pentatonic major, pentatonic minor, blues.
inline constexpr std::uint16_t kScaleMasks[kScaleCount] = {4095, 2741, 1453, 2477, 1709, 1451,
                                                            2773, 1717, 661,  1193, 1257};

// Cents per interval above the root, index = tuning_type: equal, just,
// Pythagorean, quarter-comma meantone.
inline constexpr float kTuningCents[kTuningCount][12] = {
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0, 11.73f, 3.91f, 15.64f, -13.69f, -1.96f, -9.78f, 1.96f, 13.69f, -15.64f, -3.91f, -11.73f},
    {0, -9.78f, 3.91f, -5.87f, 7.82f, -1.96f, 11.73f, 1.96f, -7.82f, 5.87f, -3.91f, 9.78f},
    {0, -23.95f, -6.84f, 10.27f, -13.69f, 3.42f, -20.53f, -3.42f, -27.38f, -10.26f, 6.84f, -17.11f},
};

// Non-negative remainder: the engine's "mod" for scale degrees and pitch classes.
constexpr int floorMod(int a, int m) {
    const int r = a % m;
    return r < 0 ? r + m : r;
}
// Division rounded down, the partner of floorMod.
constexpr int floorDiv(int a, int m) { return (a - floorMod(a, m)) / m; }

struct ScaleState {
    std::int32_t root = 0;     // 0..11
    std::int32_t scale = 0;    // 0..10
    std::int32_t tuning = 0;   // 0..3
    std::uint16_t mask = 4095;
    std::int32_t degrees[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    std::int32_t degreeCount = 12;
    float cents[12] = {};

    // Mask, degrees and cents from scale and tuning (out-of-range values read as
    // chromatic and equal).
    void rebuild() {
        const int s = scale >= 0 && scale < kScaleCount ? scale : 0;
        mask = kScaleMasks[s];
        degreeCount = 0;
        for (int pc = 0; pc < 12; ++pc)
            if (mask & (1u << pc)) degrees[degreeCount++] = pc;
        const int t = tuning >= 1 && tuning < kTuningCount ? tuning : 0;
        for (int i = 0; i < 12; ++i) cents[i] = kTuningCents[t][i];
    }

    bool contains(int key) const { return (mask >> floorMod(key - root, 12)) & 1u; }

    // Tuning offset in cents of a key's pitch class relative to the root.
    float centsFor(int key) const { return cents[floorMod(key - root, 12)]; }
};

// Index in degrees of the key's pitch class, or of the nearest pitch class of
// the scale when the key lies outside it (ties go downwards); 0 when there is
// no degree or nothing matches.
inline std::int32_t scaleDegreeOf(const ScaleState& s, int key) {
    if (s.degreeCount <= 0) return 0;
    int used = key;
    if (!s.contains(key)) {
        bool found = false;
        for (int d = 1; d <= 6 && !found; ++d) {
            if (s.contains(key - d)) {
                used = key - d;
                found = true;
            } else if (s.contains(key + d)) {
                used = key + d;
                found = true;
            }
        }
        if (!found) return 0;
    }
    const int pc = floorMod(used - s.root, 12);
    for (int i = 0; i < s.degreeCount; ++i)
        if (s.degrees[i] == pc) return i;
    return 0;
}

// Semitones from the key's degree to the degree `steps` scale steps above it
// (negative steps go down): the degree arithmetic of chords and osc2_degree.
inline std::int32_t scaleDegreeShift(const ScaleState& s, int key, int steps) {
    const int c = s.degreeCount;
    if (c <= 0) return 0;
    const int d = scaleDegreeOf(s, key);
    const int t = d + steps;
    return (floorDiv(t, c) * 12 + s.degrees[floorMod(t, c)]) - (floorDiv(d, c) * 12 + s.degrees[floorMod(d, c)]);
}

// Semitones from the key to n scale thirds above it: 1 the third, 2 the fifth,
// 3 the seventh. The chromatic scale uses the major triad with its major
// seventh (0, 4, 7, 11; n clamped to 0..3).
inline std::int32_t scaleStepOffset(const ScaleState& s, int key, int n) {
    if (s.scale == 0) {
        static constexpr std::int32_t chromatic[4] = {0, 4, 7, 11};
        return chromatic[n < 0 ? 0 : (n > 3 ? 3 : n)];
    }
    return scaleDegreeShift(s, key, 2 * n);
}

} // namespace lumo::dsp

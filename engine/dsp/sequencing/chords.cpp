/*
 * Turns one played key into a sorted set of notes and counts how many keys sound each note, so
 * overlapping chords share a note without restarting it or cutting it short. noteOn stores the
 * built chord per key, and releaseKey works from that stored list, so a scale or setting changed
 * while the key sounds still releases the notes that were started. keyUp emits nothing; notes end
 * through the release methods. chordComplexity stands apart and rates a pitch-class mask from 0 to
 * 1.
 */
#include "engine/dsp/sequencing/chords.h"

#include <algorithm>

namespace lumo::dsp {

// Returns at least one note. With chords off or an unknown type the key passes through unclamped,
// so noteOn checks its range first.
int buildChord(int key, const ScaleState& scale, const ChordSettings& s, std::int32_t out[kMaxChordNotes]) {
    if (!s.enabled || s.type < 1 || s.type > 8) {
        out[0] = key;
        return 1;
    }
    std::int32_t iv[4] = {};
    int n = 0;
    switch (s.type) {
    case 1: iv[0] = 0; iv[1] = 7; n = 2; break;
    case 2: iv[0] = 0; iv[1] = 12; n = 2; break;
    case 3:
        iv[0] = 0; iv[1] = scaleStepOffset(scale, key, 1); iv[2] = scaleStepOffset(scale, key, 2); n = 3;
        break;
    case 4:
        iv[0] = 0; iv[1] = scaleStepOffset(scale, key, 1); iv[2] = scaleStepOffset(scale, key, 2);
        iv[3] = scaleStepOffset(scale, key, 3); n = 4;
        break;
    case 5: iv[0] = 0; iv[1] = 2; iv[2] = 7; n = 3; break;
    case 6: iv[0] = 0; iv[1] = 5; iv[2] = 7; n = 3; break;
    case 7: iv[0] = 0; iv[1] = 5; iv[2] = 10; n = 3; break;
    default: iv[0] = 0; iv[1] = 7; iv[2] = 14; n = 3; break;
    }
    if (s.voicing == 1) {
        // Open: every interval at an odd position goes up an octave.
        for (int i = 1; i < n; i += 2) iv[i] += 12;
    } else if (s.voicing == 2 && n >= 2) {
        // Drop-2: the second-highest interval goes down an octave (the first
        // highest is set aside; on equal values the earlier one counts).
        int highest = 0;
        for (int i = 1; i < n; ++i)
            if (iv[i] > iv[highest]) highest = i;
        int second = -1;
        for (int i = 0; i < n; ++i)
            if (i != highest && (second < 0 || iv[i] > iv[second])) second = i;
        // Intervals 0, 2, 7 become 0, -10, 7: key 60 gives 50, 60, 67 once sorted.
        iv[second] -= 12;
    }
    const int octaves = std::clamp(s.octaves, 1, 3);
    int count = 0;
    for (int o = 0; o < octaves; ++o)
        for (int i = 0; i < n; ++i) {
            const int note = key + iv[i] + 12 * o;
            // Notes outside 0..127 are left out, not folded back by an octave.
            if (note >= 0 && note <= 127 && count < kMaxChordNotes) out[count++] = note;
        }
    // unique removes only neighbouring duplicates, hence the sort: intervals 0, 12 over two
    // octaves give 0, 12, 12, 24 and leave three notes.
    std::sort(out, out + count);
    count = static_cast<int>(std::unique(out, out + count) - out);
    if (count == 0) {
        out[0] = std::clamp(key, 0, 127);
        count = 1;
    }
    return count;
}

void ChordState::releaseKey(int key, ChordEvents& out) {
    if (key < 0 || key > 127) return;
    for (int i = 0; i < noteCount[key]; ++i) {
        const int note = notes[key][i];
        // The note-off goes out only when the last key sounding this note lets go.
        if (refCount[note] > 0 && --refCount[note] == 0) out.push({note, 0.0f, false});
    }
    noteCount[key] = 0;
    active[key] = 0;
}

void ChordState::releaseAll(ChordEvents& out) {
    for (int k = 0; k < 128; ++k)
        if (active[k]) releaseKey(k, out);
}

// Ends chords that still sound though their key is up, as after a latch.
void ChordState::releaseUnheld(ChordEvents& out) {
    for (int k = 0; k < 128; ++k)
        if (active[k] && !held[k]) releaseKey(k, out);
}

void ChordState::noteOn(int key, float velocity, const ScaleState& scale, const ChordSettings& settings,
                        ChordEvents& out) {
    // The first key after all were lifted replaces the latched chord; this must run before
    // heldCount rises below.
    if (settings.latch && heldCount == 0) releaseAll(out);
    if (key < 0 || key > 127) return;
    // A repeated key gives back its old counts before its note list is overwritten; otherwise
    // those notes would never reach zero.
    if (active[key]) releaseKey(key, out);
    std::int32_t chord[kMaxChordNotes];
    const int count = buildChord(key, scale, settings, chord);
    if (!held[key]) {
        held[key] = 1;
        heldCount += 1;
    }
    active[key] = 1;
    noteCount[key] = static_cast<std::uint8_t>(count);
    for (int i = 0; i < count; ++i) {
        const int note = chord[i];
        notes[key][i] = static_cast<std::uint8_t>(note);
        if (refCount[note]++ == 0) out.push({note, velocity, true});
    }
}

bool ChordState::keyUp(int key) {
    if (key < 0 || key > 127 || !held[key]) return false;
    held[key] = 0;
    if (heldCount > 0) heldCount -= 1;
    return true;
}

// Emits no note-offs. The stored notes may stay, as a zero noteCount keeps them from being read.
void ChordState::reset() {
    std::fill(std::begin(active), std::end(active), std::uint8_t{0});
    std::fill(std::begin(held), std::end(held), std::uint8_t{0});
    heldCount = 0;
    std::fill(std::begin(noteCount), std::end(noteCount), std::uint8_t{0});
    std::fill(std::begin(refCount), std::end(refCount), 0);
}

float chordComplexity(std::uint16_t mask) {
    // Weight by interval class (1..6 semitones, the smaller of an interval and
    // its complement to the octave).
    static constexpr float weight[7] = {0.0f, 1.0f, 0.8f, 0.3f, 0.2f, 0.1f, 0.9f};
    // Fewer than two pitch classes have no complexity (an engine asks every span).
    if ((mask & (mask - 1u)) == 0) return 0.0f;
    int pcs[12];
    int n = 0;
    for (int pc = 0; pc < 12; ++pc)
        if (mask & (1u << pc)) pcs[n++] = pc;
    // Mask bits above 11 pass the earlier test but are not collected, so this still guards the
    // division by pairs.
    if (n < 2) return 0.0f;
    float sum = 0.0f;
    int pairs = 0;
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j) {
            const int d = pcs[j] - pcs[i];
            sum += weight[std::min(d, 12 - d)];
            ++pairs;
        }
    // Pitch classes 0, 4, 7 average (0.2 + 0.1 + 0.3) / 3 = 0.2, plus 0.03 for the third class:
    // 0.23.
    const float v = sum / static_cast<float>(pairs) + 0.3f * std::min(0.1f * static_cast<float>(n - 2), 1.0f);
    return std::clamp(v, 0.0f, 1.0f);
}

} // namespace lumo::dsp

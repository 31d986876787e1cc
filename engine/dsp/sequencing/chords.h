#pragma once
// The chord generator: one held key becomes a chord built in the engine's scale
// while chord_enabled is on. ChordState keeps, per key, the chord notes it
// registered and, per note, how many registered chords contain it, so a note
// shared by two chords sounds once and stops only when both keys let go.
//
// Event buffers are sized for every distinct note (128 releases) plus the eight
// notes of a new chord, so replacing latched chords or switching chords off can
// never lose a note-off. Audio thread (inside the engine's note paths and
// render); nothing allocates.
#include "engine/dsp/common/fixed_list.h"
#include "engine/dsp/sequencing/note_event.h"
#include "engine/dsp/sequencing/scale.h"

#include <cstdint>

namespace lumo::dsp {

inline constexpr int kMaxChordNotes = 8;
// Every distinct note released once, then a full chord started.
inline constexpr std::size_t kChordEventCapacity = 128 + kMaxChordNotes;
using ChordEvents = FixedList<ArpEvent, kChordEventCapacity>;

// The chord rows as read at a note-on.
struct ChordSettings {
    bool enabled = false;     // chord_enabled > 0.5
    std::uint32_t type = 0;   // chord_type: 0 off, 1 power .. 8 fifths
    std::uint32_t voicing = 0;// chord_voicing: 0 close, 1 open, 2 drop-2
    std::int32_t octaves = 1; // chord_octaves
    bool latch = false;       // chord_latch > 0.5
};

// The sorted, distinct notes (0..127, at most 8) of the chord on a key; a key
// without a chord (or whose notes all fall outside 0..127) gives the key alone,
// clamped to 0..127.
int buildChord(int key, const ScaleState& scale, const ChordSettings& settings, std::int32_t out[kMaxChordNotes]);

struct ChordState {
    std::uint8_t active[128] = {};   // the key has a chord registered
    std::uint8_t held[128] = {};     // the key is physically down
    std::int32_t heldCount = 0;
    std::uint8_t notes[128][kMaxChordNotes] = {};
    std::uint8_t noteCount[128] = {};
    std::int32_t refCount[128] = {}; // per note: registered chords containing it

    // Registers the chord of a key and appends its events: releases first (the
    // latched chords a new chord replaces when no key is held, and the key's own
    // previous chord), then note-ons for chord notes that were not sounding.
    // A key struck again while it holds a chord counts once as held.
    void noteOn(int key, float velocity, const ScaleState& scale, const ChordSettings& settings, ChordEvents& out);
    // Releases the chord of one key: every note whose reference count reaches 0.
    void releaseKey(int key, ChordEvents& out);
    // Releases the chords of every key that has one.
    void releaseAll(ChordEvents& out);
    // Releases the chords of keys that have one but are no longer held.
    void releaseUnheld(ChordEvents& out);
    // Marks the key released (held flag and count); true when it was held.
    bool keyUp(int key);
    void reset();

    bool isActive(int key) const { return key >= 0 && key < 128 && active[key] != 0; }
    bool isHeld(int key) const { return key >= 0 && key < 128 && held[key] != 0; }
    bool noteSounding(int note) const { return note >= 0 && note < 128 && refCount[note] > 0; }
};

// Dissonance of a set of pitch classes (bit k = pitch class k), 0..1: the mean
// interval-class weight over all pairs plus 0.3 x min(0.1 x (n - 2), 1).
// C-G 0.1, C-E-G 0.23, C-C# 1.0, all twelve about 0.818.
float chordComplexity(std::uint16_t pitchClassMask);

} // namespace lumo::dsp

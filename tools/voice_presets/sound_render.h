#pragma once
// Plays a preset offline through the engine: its audition phrase, single
// notes, or chords at full velocity, rendered at 48 kHz in 64-frame spans as
// a host would feed it. Also the true peak of what came out (four times
// oversampled), the one measure that needs no loudness library, so the
// headroom sweep runs wherever the engine builds, the windows build included.
#include "engine/audition_motif.h"
#include "engine/patch.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvanta::sound {

constexpr double kRate = 48000.0;
constexpr double kTempo = 120.0;  // the audition plays at 120 BPM

struct Audio {
    std::vector<float> left;
    std::vector<float> right;
    std::size_t firstNoteOn = 0;  // frame of the first note-on
    std::size_t firstNoteOff = 0; // frame of the first note-off
    std::size_t lastNoteOff = 0;  // frame of the last note-off
    double tailSeconds = 0.0;     // the engine's reported tail after the last note
};

// A whole patch to render: a section preset is heard on top of "Init".
struct Sound {
    lumo::instrument::Patch patch;  // complete scope
    std::optional<lumo::instrument::Patch> section;
};

// Reads an instance document's bytes (factory rules: section scopes allowed).
std::optional<lumo::instrument::Patch> readPreset(std::string_view text);
Sound soundOf(lumo::instrument::Patch patch);

// The phrase a preset without its own audition is heard with, by category.
lumo::instrument::AuditionMotif defaultPhrase(std::string_view category);
// The preset's own phrase, else the default for its category.
lumo::instrument::AuditionMotif auditionOf(const lumo::instrument::Patch& patch);
// Five-note chords from low to high on the keyboard, open and close, one
// after another, each held for a second: where a sound played hard peaks.
lumo::instrument::AuditionMotif chordPhrase();

// The headroom sweep: five-note chords on every other root from C1 to C5
// (keys 24 to 72), each in three voicings, so the top notes reach G6.
using Chord = std::array<int, 5>;
std::vector<Chord> sweepChords();
std::string chordText(const Chord& chord);  // "70-77-82-86-89"
// How long a sweep chord is held and heard after its release. The loud
// chords peak as they start (holding them 10 s instead of 1 s changes no
// worst peak); the hold outlasts the slowest factory attack (1.5 s).
constexpr double kSweepHoldSeconds = 1.5;
constexpr double kSweepAfterSeconds = 0.5;
// The random seed a chord of the sweep is played with in a round: it decides
// the unison voices' start phases and every other draw, as a session's seed
// does in a host, so each chord and round meets other phases.
std::uint64_t sweepSeed(std::size_t chord, int round);
// One chord on a fresh engine at velocity 1, held and released as above; a
// seed of 0 keeps the engine's own.
Audio renderChord(const Sound& sound, const Chord& chord, std::uint64_t seed = 0);

// Plays the phrase once (forcedVelocity above 0 replaces its velocities) and
// renders until the reported tail and afterTail seconds more have passed after
// the last note-off; with stopAfter 0 or more, stopAfter seconds after the
// last note-off instead (enough for peaks, not for the tail).
Audio render(const Sound& sound, const lumo::instrument::AuditionMotif& phrase, double afterTail = 0.25,
             float forcedVelocity = 0.0f, double stopAfter = -1.0);
// One key held for holdSeconds, then released, rendered for renderSeconds.
Audio renderNote(const Sound& sound, int key, float velocity, double holdSeconds, double renderSeconds);
// "Init", the engine's default patch.
Sound initSound();

// The larger of the two channels' true peaks in dBFS: each channel is
// interpolated four times (a 49-tap Hann-windowed sinc split into four
// phases, as libebur128 does at 48 kHz) and the largest magnitude of the
// interpolated and the original samples is taken.
double truePeakDb(const Audio& audio);
double truePeakDb(std::span<const float> samples);

double toDb(double amplitude);
bool writeWav(const std::string& path, const Audio& audio);

} // namespace orvanta::sound

#pragma once
// Renders a preset's audition phrase offline through the engine and measures
// what a listener would judge first: loudness (EBU R 128 integrated, through
// libebur128), sample and true peak, DC, the long-term spectrum in third-octave
// bands, its centroid, the share of energy below 300 Hz, how quickly the sound
// rises and falls, and what is left after the engine's reported tail.
//
// Shared by the preset authoring tool and the factory sound tests, so the
// numbers a designer sees are the numbers the tests hold the presets to.
#include "engine/audition_motif.h"
#include "engine/patch.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvanta::sound {

constexpr double kRate = 48000.0;
constexpr double kTempo = 120.0;  // the audition plays at 120 BPM

// Third-octave bands with centres 31.5 Hz .. 16 kHz.
constexpr std::size_t kBandCount = 28;
double bandCentre(std::size_t band);

struct Audio {
    std::vector<float> left;
    std::vector<float> right;
    std::size_t firstNoteOn = 0;  // frame of the first note-on
    std::size_t firstNoteOff = 0; // frame of the first note-off
    std::size_t lastNoteOff = 0;  // frame of the last note-off
    double tailSeconds = 0.0;     // the engine's reported tail after the last note
};

struct Measurements {
    double loudnessLufs = -200.0;   // integrated, whole render
    double samplePeakDb = -200.0;   // dBFS
    double truePeakDb = -200.0;     // dBFS, four times oversampled
    double dcDb = -200.0;           // the larger channel mean, dBFS
    double centroidHz = 0.0;        // of the long-term spectrum
    double lowShare = 0.0;          // energy below 300 Hz / all energy
    double attackMs = 0.0;          // first note-on to 3 dB below the first notes' maximum
    double residualDb = -200.0;     // peak after the reported tail, dBFS
    double tailSeconds = 0.0;
    double sideToMidDb = -200.0;    // side energy relative to mid energy
    bool finite = true;
    std::array<double, kBandCount> bandsDb{};  // band energy / all energy, dB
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

// Plays the phrase once (forcedVelocity above 0 replaces its velocities) and
// renders until the reported tail and afterTail seconds more have passed after
// the last note-off; with stopAfter 0 or more, stopAfter seconds after the
// last note-off instead (enough for peaks, not for the tail).
Audio render(const Sound& sound, const lumo::instrument::AuditionMotif& phrase, double afterTail = 0.25,
             float forcedVelocity = 0.0f, double stopAfter = -1.0);
// One key held for holdSeconds, then released, rendered for renderSeconds.
// "Init", the engine's default patch.
Sound initSound();
Audio renderNote(const Sound& sound, int key, float velocity, double holdSeconds, double renderSeconds);

Measurements measure(const Audio& audio);

// Short-term level (RMS over windowMs, mid signal) in dB, one value per window.
std::vector<double> levelCurve(const Audio& audio, double windowMs);
// Level fall after the loudest moment: dB below the peak level, afterSeconds later.
double fallAfterPeakDb(const Audio& audio, double afterSeconds);
// Spectral centroid of a stretch of frames (mid signal).
double centroidHz(const Audio& audio, std::size_t from, std::size_t to);
bool writeWav(const std::string& path, const Audio& audio);

} // namespace orvanta::sound

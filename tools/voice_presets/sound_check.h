#pragma once
// Measures what a listener would judge first in a render (sound_render.h):
// loudness (EBU R 128 integrated, through libebur128), sample and true peak,
// DC, the long-term spectrum in third-octave bands, its centroid, the shares of
// energy below 300 and 250 Hz, how quickly the sound rises and falls, and what
// is left after the engine's reported tail.
//
// Shared by the preset authoring tool and the factory sound tests, so the
// numbers a designer sees are the numbers the tests hold the presets to.
#include "tools/voice_presets/sound_render.h"

#include <array>
#include <cstddef>
#include <vector>

namespace orvanta::sound {

// Third-octave bands with centres 31.5 Hz .. 16 kHz.
constexpr std::size_t kBandCount = 28;
double bandCentre(std::size_t band);

struct Measurements {
    double loudnessLufs = -200.0;   // integrated, whole render
    double samplePeakDb = -200.0;   // dBFS
    double truePeakDb = -200.0;     // dBFS, four times oversampled
    double dcDb = -200.0;           // the larger channel mean, dBFS
    double centroidHz = 0.0;        // of the long-term spectrum
    double lowShare = 0.0;          // energy below 300 Hz / all energy
    double bassShare = 0.0;         // energy below 250 Hz / all energy
    double attackMs = 0.0;          // first note-on to 3 dB below the first notes' maximum
    double residualDb = -200.0;     // peak after the reported tail, dBFS
    double tailSeconds = 0.0;
    double sideToMidDb = -200.0;    // side energy relative to mid energy
    bool finite = true;
    std::array<double, kBandCount> bandsDb{};  // band energy / all energy, dB
};

Measurements measure(const Audio& audio);

// Short-term level (RMS over windowMs, mid signal) in dB, one value per window.
std::vector<double> levelCurve(const Audio& audio, double windowMs);
// Level fall after the loudest moment: dB below the peak level, afterSeconds later.
double fallAfterPeakDb(const Audio& audio, double afterSeconds);
// How far a note held at full velocity falls in the 2 s after its peak: a
// pluck's or a struck sound's decay, against a held tone's near 0 dB.
double heldNoteFall2sDb(const Sound& sound);
// Spectral centroid of a stretch of frames (mid signal).
double centroidHz(const Audio& audio, std::size_t from, std::size_t to);

} // namespace orvanta::sound

#pragma once
// Models behind the effect cards' graphs: what the delay, reverb, distortion,
// equaliser, swept filters and stutter will do with the current settings,
// computed from plain values without rendering audio. Where the engine has the
// formula (equaliser coefficients, swept-filter responses, tempo divisions) it
// is called, so a graph and the sound cannot drift apart.
//
// Main thread only; nothing here touches the live engine.
#include <array>
#include <cstdint>
#include <vector>

#include "engine/dsp/effects/effect_table.h"

namespace lumo::instrument {
class ParamStore;
}

namespace lumo::editor {

// Graphs that need a rate take the engine's and use this while it reports none.
inline constexpr double kFallbackGraphRate = 48000.0;
// The engine's rate, or the fallback when it is not a positive finite number.
double graphSampleRate(double engineRate);

// One echo of the delay graph.
struct DelayEcho {
    float time = 0.0f;  // seconds, or beats when the delay is synced
    float level = 0.0f; // linear
    bool left = true;   // first side (drawn upwards) or second (downwards)
};

// Two ping-pong passes, the first starting on side A, the second on side B:
// each echo adds the time of its side, then the level falls by the feedback
// and the side flips; a pass stops once the level is not above 0.015 or after
// 14 echoes. Pass A's echoes come first (at most 28 in all).
std::vector<DelayEcho> delayEchoes(float timeA, float timeB, float feedback, float level);

// Seconds until the reverb's loop has fallen by 60 dB: the number of passes
// through a loop of gain g, times the loop length at 44.1 kHz.
float reverbDecaySeconds(float size, bool longMode);

struct DistortionState {
    std::uint32_t mode = 0; // 0 soft clip, 1 hard clip, 2 fold back, 3 bit crush, 4 decimate
    float drive = 0.0f;     // 0..1
    float mix = 1.0f;       // 0..1
    bool bypassed = false;
};

// The transfer curve y(x) of the distortion at its drive and mix. Decimate
// works in time, not on the value: it draws x (1 - mix). An unknown mode and a
// drive below 0.001 leave the diagonal.
float distortionTransfer(const DistortionState& state, float x);

// The 200 graph frequencies, 20 Hz to 20 kHz evenly on a log scale, built once.
const std::vector<float>& graphFrequencies();

// |H| in dB of one biquad section at one frequency, given cos w, cos 2w, sin w
// and sin 2w of it (w = 2 pi f / rate): floored at 1e-9 (-180 dB); a
// denominator at or below 1e-20 counts as a ratio of 1.
float biquadMagnitudeDb(const float* cosW, const float* cos2W, const float* sinW, const float* sin2W, float b0,
                        float b1, float b2, float a1, float a2);

// The three-band equaliser's response in dB at the graph frequencies, from the
// engine's own coefficients at the engine's rate, clamped to -15..15 dB.
std::vector<float> eqResponseDb(double engineRate, float lowDb, float midDb, float highDb);

// Effect kinds with a swept-filter graph.
inline constexpr auto kSweptAutoFilter = static_cast<std::uint32_t>(lumo::dsp::EffectKind::AutoFilter);
inline constexpr auto kSweptPhaser = static_cast<std::uint32_t>(lumo::dsp::EffectKind::Phaser);
inline constexpr auto kSweptFlanger = static_cast<std::uint32_t>(lumo::dsp::EffectKind::Flanger);

// The swept-filter graphs' curves (dB at the graph frequencies, -48..6), kept
// until one of the eight key values changes: the kind's parameter values padded
// with zeros to seven, then the sample rate.
struct SweptResponseCache {
    std::array<float, 8> key{};
    std::uint32_t kind = 0;
    std::vector<float> curve;
    std::vector<float> low;  // the sweep's two ends, valid with hasRange
    std::vector<float> high;
    bool hasRange = false;
};

// The key of a kind from parameter values read by row; false for a kind
// without a swept graph.
bool sweptResponseKey(std::uint32_t kind, const lumo::instrument::ParamStore& store, double engineRate,
                      std::array<float, 8>& key);

// Fills the cache for a kind from the store's values at the engine's rate,
// unless the kind and key are those of the curve it already holds. Returns
// true when it recomputed. A kind without a swept graph leaves it untouched.
bool sweptResponse(SweptResponseCache& cache, std::uint32_t kind, const lumo::instrument::ParamStore& store,
                   double engineRate);

// Slice length in beats of a stutter_grid value, through the engine's division
// table (an index outside it, or a value that is not finite, gives 0.5).
double stutterSliceBeats(float gridValue);

// Start of slice n in beats from the stutter window's start, with slices of d
// beats shrinking by (1 - ramp) each until a sixteenth of d (ramp clamped to
// 0..0.75). Double precision; n below 0 starts at 0.
double stutterSliceStart(std::int64_t n, double sliceBeats, float ramp);

} // namespace lumo::editor

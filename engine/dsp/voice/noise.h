#pragma once
// Noise source of the voice: white noise through a one-pole colour filter, at
// noise_level, plus the pick attack, a noise burst at note start that rises
// over about 1 ms and then decays with a time constant of pick_attack x 500 ms
// (at least 1 ms). Mono, added equally to both sides.
//
// Colour filter: the RC low-pass by backward Euler,
// a = (1 / rate) / (1 / (2 pi cutoff) + 1 / rate); per sample, x white in -1..1:
//   y1 += (x - y1) a        low-pass  out = y1            (-6 dB/octave above cutoff)
//                           high-pass out = x - y1        (+6 dB/octave below cutoff)
//   y2 += (y1 - y2) a       band-pass out = y1 - y2       (+6 below, -6 above)
#include <cstdint>

namespace lumo::dsp {

// The voice's noise state: the two filter states and the xorshift32 generator
// (42 until a note draws a fresh state).
struct NoiseState {
    float low = 0.0f;   // y1
    float band = 0.0f;  // y2
    std::uint32_t random = 42;
};

// Pick-attack level of the voice; its level is constant within a block.
struct PickNoise {
    float pickLevel = 0.0f;
    bool pickRising = false;
    std::int32_t pickRampSamples = 0;

    // Note start: rising from 0 over max(trunc(rate x 0.001), 1) samples.
    void start(double rate);
};

// The noise rows' working values, as read.
struct NoiseSettings {
    float level = 0.0f;       // noise_level 0..1
    float cutoff = 5000.0f;   // noise_cutoff 20..20000 Hz
    float filterMode = 0.0f;  // noise_filter_mode: 0 lp, 1 hp, 2 bp (rounded)
    float pickAttack = 0.0f;  // pick_attack 0..1
};

// Writes n samples of filtered noise; mode 0 lp, 1 hp, 2 bp (others act as 2).
// The cutoff is held to 20..20000 Hz so the filter stays stable for any input.
// Audio thread.
void renderColouredNoise(NoiseState& state, float* out, int n, float cutoff, double rate,
                         std::uint32_t mode);

// Adds the noise and the pick burst into outLeft/outRight, using scratch (n
// samples) for the noise. Nothing happens, and the generator does not advance,
// while the level, the pick level and the pick attack are all negligible.
// Audio thread.
void renderNoise(NoiseState& state, PickNoise& pick, float* outLeft, float* outRight,
                 float* scratch, int n, const NoiseSettings& settings, double rate);

} // namespace lumo::dsp

#pragma once
// One voice oscillator in wavetable or SuperSaw mode: up to 16 unison voices,
// each with its own phase, detune, stereo position and slow pitch drift, read
// from a band-limited wavetable (with an optional warp of the read phase) or
// generated as PolyBLEP sawtooth waves.
//
// Per unison voice k and sample i (phases in cycles, 0..1):
//   inc_k    = 2^((drift_k + detune_k) / 1200) x frequency / rate
//   q        = frac(phase_k + o(i))            read phase; o is the variant's offset
//   y        = table(level, pos(i), warp(q))   or the PolyBLEP saw 2q - 1
//   out      = sum_k y x amp_k x (cos a_k, sin a_k) / sqrt(count),  a_k = (pan_k + 1) pi / 4
//   phase_k  = frac(phase_k + r(i) x inc_k)    r: audio-rate pitch ratio, 1 without
// The SuperSaw's centre voice is scaled by 1 - 0.55 x mix and its sum passes a
// one-pole DC high-pass near 80 Hz (c = 502.65485 / (rate + 502.65485)).
// Drift moves every 64 samples: driftCents_k = sin(2 pi driftPhase_k) x amount.
//
// The state is laid out as arrays across the unison voices and the plain and
// phase-modulated kernels run voice by voice over the block, so the per-sample
// work of one unison voice is a straight loop the compiler vectorises (with
// SSE2 the plain kernel steps four voices side by side, four samples at a
// time, with the reads in the same loop; with AVX2 its table reads step up to
// eight voices side by side and read eight samples at a time, and the
// voices' increments and drift sines go four to a double vector); the feedback
// kernels need each sample's output before the next and run sample by
// sample. Every variant, warp mode and the SuperSaw are chosen once per block.
// Audio thread; nothing allocates.
#include "engine/dsp/common/hot_call.h"
#include "engine/dsp/common/simd_level.h"
#include "engine/dsp/voice/wavetable.h"

#include <cstdint>

namespace lumo::dsp {

inline constexpr int kMaxUnison = 16;

namespace unison {
struct UnisonKernels;
const UnisonKernels& unisonKernels(SimdLevel level);
} // namespace unison

// Frequency factor for the mip level under a warp: bend and pwm compress the
// cycle up to 50-fold, sync multiplies it by up to 4, wavefold adds harmonics up
// to about 6-fold.
float warpMipRatio(std::int32_t mode, float amount);

// What one render call reads besides its buffers.
struct UnisonSettings {
    float frequency = 440.0f;      // Hz, of the oscillator
    float position = 0.0f;         // wavetable frame position 0..1
    const Wavetable* table = nullptr;
    double rate = 44100.0;
    std::int32_t unison = 1;       // clamped to 1..16
    float detune = 0.0f;           // cents of the outermost voices
    float driftAmount = 0.0f;      // cents
    float driftRate = 0.0f;        // Hz
    float width = 0.0f;            // pan of the outermost voices, 0..1
    bool supersaw = false;
    float mix = 0.0f;              // SuperSaw centre-voice cut
    std::int32_t warpMode = 0;     // 0 off, 1 bend, 2 pwm, 3 sync, 4 wavefold
    float warpAmount = 0.0f;
    float curve = 0.5f;            // unison spread curve
    const float* ratios = nullptr; // per-sample pitch ratios, or null
};

struct UnisonOscillator {
    // Per unison voice, one array each (structure of arrays).
    float phase[kMaxUnison] = {};       // cycles 0..1
    float detuneCents[kMaxUnison] = {};
    float pan[kMaxUnison] = {};         // -1..1
    float driftPhase[kMaxUnison] = {};  // cycles 0..1
    float driftCents[kMaxUnison] = {};

    // Layout cache keys: the layout is recomputed only when one changed.
    std::int32_t layoutCount = 0;
    float layoutDetune = -1.0f;
    float layoutWidth = -1.0f;
    float prevPosition = 0.0f;   // wavetable position at the end of the previous block
    float prevWarp = 0.0f;       // warp amount at the end of the previous block
    bool firstBlock = true;      // the next block takes position and warp without a ramp
    std::int32_t driftCountdown = 64;
    float highPassLeft = 0.0f;   // SuperSaw DC filter states
    float highPassRight = 0.0f;
    std::uint32_t layoutSupersaw = 0;
    float layoutMix = -1.0f;
    float layoutCurve = -1.0f;
    // The voices' pan gains (cos a_k, sin a_k), set with the layout.
    float panGainLeft[kMaxUnison] = {};
    float panGainRight[kMaxUnison] = {};
    // The mip level the last block chose and the frequency and rate (as bits)
    // it came from: a block at the same pitch takes it again.
    std::uint32_t mipFrequencyBits = 0;
    std::uint32_t mipRateBits = 0;
    std::int32_t mipLevel = 0;
    bool mipKnown = false;
    // 1 / sqrt(count) for the voice count of the last block (0: none yet).
    std::int32_t normCount = 0;
    float norm = 1.0f;

    // At note on: phases, detunes, pans and drift cents 0, each drift phase a
    // fresh uniform draw of the caller's xorshift32 state (voice 0 first).
    void startNote(std::uint32_t* randomState);
    // At note on, after startNote of all three oscillators: every phase a draw.
    void randomizePhases(std::uint32_t* randomState);
    // Detune and pan of the voices: y = sign(x) |x|^e over x = -1..1,
    // e = 4^(1 - 2 clamp(curve, 0, 1)); detune = y x detune, pan = y x width.
    LUMO_HOT_CALL void layout(std::int32_t count, float detune, float width, std::uint32_t supersaw, float mix, float curve);
    // Largest minus smallest detune of the voices in use, and the largest drift
    // magnitude, in cents (for the note trace).
    float unisonSpreadCents() const;
    float largestDriftCents() const;

    // Writes n stereo samples (overwrites). The variants add o(i) to the read
    // phase only: depth x modulator[i]; modulator[i] x depth[i] plus self
    // feedback (h1 + h2) x 0.5 x feedback; or the feedback alone. The feedback
    // histories h1 (newest) and h2 take (left + right) / 2 of each output.
    void render(float* left, float* right, std::int32_t n, const UnisonSettings& s);
    // render, with the samples added into addLeft/addRight at the gains
    // (add[i] += gain x sample[i]) instead of handed out; left and right are
    // scratch for n samples, their contents unspecified afterwards. A block
    // that is not finite leaves NaN in add[0].
    void renderAdded(float* addLeft, float* addRight, float gainL, float gainR, float* left, float* right,
                     std::int32_t n, const UnisonSettings& s);
    void renderPhaseModulated(float* left, float* right, std::int32_t n, const UnisonSettings& s,
                              const float* modulator, float depth);
    void renderPhaseModulatedFeedback(float* left, float* right, std::int32_t n, const UnisonSettings& s,
                                      const float* modulator, const float* depth, float feedback, float* h1,
                                      float* h2);
    void renderFeedback(float* left, float* right, std::int32_t n, const UnisonSettings& s, float feedback,
                        float* h1, float* h2);

    // The SIMD level the plain kernel's table reads run at (simd_level.h):
    // four lanes (SSE2), eight (AVX2), or with AVX-512 eight and, for blocks
    // without per-sample pitch ratios, sixteen samples of a voice at a time;
    // the same bits at every level. Capped at what the processor runs; takes
    // effect from the next render call.
    void setSimdLevel(SimdLevel level) {
        simd_ = runnableSimdLevel(level);
        kernels_ = &unison::unisonKernels(simd_);
    }
    SimdLevel simdLevel() const { return simd_; }
    // The kernels of that level (unison_kernels.h).
    const unison::UnisonKernels& kernels() const { return *kernels_; }

private:
    SimdLevel simd_ = engineSimdLevel();
    const unison::UnisonKernels* kernels_ = &unison::unisonKernels(simd_);
};

} // namespace lumo::dsp

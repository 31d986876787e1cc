#pragma once
// The voice filter: one mono filter with nine types, run per sample on the
// audio thread and, with fresh objects, by the editor's response curves.
//
//   t 0..5  trapezoidal state-variable filter (bilinear transform of
//           H(s) = {1, s, s^2} / (s^2 + k s + 1), prewarped so that the corner
//           lands exactly on the cutoff): LP12, LP24 (two in series), HP12,
//           HP24, BP and notch (low + high). k = 2 (1 - resonance); the input is
//           scaled by sqrt(k / 2) so that the resonant peak grows gently.
//   t 6     feedback comb, y = x +- fb LP(y[n - D]), fb = 0.95 resonance, its
//           fundamental on the cutoff (closed: negative feedback at half the
//           delay, odd partials only).
//   t 7     three band-passes at the formants of a vowel.
//   t 8     four-stage ladder low-pass with tanh feedback, k = 4 resonance.
//
// Below a damping of 0.05 (resonance above 0.975) the input is no longer
// scaled, 1e-5 is added to it to start the oscillation, and the resonator is
// no longer linear: its damping follows the ringing level A (band^2 + low^2 of
// the last sample), k_eff = k - m + m A^2 / 0.25 with m = 0.05 - k. Below
// k 0.025 it rings up to a steady level (A = 0.5 at resonance 1), and loud
// input is damped harder, as an analog filter saturates, instead of growing
// without bound on an undamped pole. At k 0.05 and above it is linear.
//
// Settings change once per block; coefficients (tan, the formant table, the
// comb's delay compensation) are computed once per `process` call. States below
// 1e-15 in magnitude are flushed to 0: after every sample in the comb, ladder,
// formant and level-bounded filters, at the end of each `process` call in the
// linear state-variable filters (their recurrence stays free of the test; a
// state below the floor lives at most one block longer and adds less than
// 1e-12 to the output).
#include "engine/dsp/common/avx2.h"
#include "engine/dsp/common/denormal.h"
#include "engine/dsp/common/exp_run.h"
#include "engine/dsp/common/simd_level.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace lumo::dsp {

// Closed combs feed back inverted at half the delay: odd partials only.
enum class CombMode : std::uint32_t { Open = 0, Closed = 1 };

// The side-by-side chains at each SIMD level (multimode_filter.cpp).
struct FilterKernels;
const FilterKernels& filterKernels(SimdLevel level);

struct MultimodeFilter : KernelsByLevel<FilterKernels, filterKernels> {
    // The filter's own type number: the filter-type choice minus 1.
    enum Type : std::uint32_t { Lp12 = 0, Lp24, Hp12, Hp24, Bp, Notch, Comb, Formant, Ladder };

    // The comb's longest line; its delay never exceeds kCombLength - 1.
    static constexpr int kCombLength = 4096;
    // Damping below which the state-variable types take the level-bounded
    // resonator, and the steady ringing level at resonance 1.
    static constexpr float kBoundedDamping = 0.05f;
    static constexpr float kRingLevel = 0.5f;

    struct SvfState {
        float s1 = 0.0f; // first integrator (band)
        float s2 = 0.0f; // second integrator (low)
    };
    struct SvfOut {
        float low;
        float band;
        float high;
    };
    // Formant frequencies F1..F3 and bandwidths B1..B3 in Hz.
    struct Formants {
        float freq[3];
        float bandwidth[3];
    };

    std::vector<float> combLine;     // comb delay line, combLengthFor(rate) samples
    std::int32_t combWrite = 0;
    // Whether setSampleRate sizes the comb line (else it stays empty and the
    // comb type passes its input on; see module_buffers.h).
    bool combLineHeld = true;
    std::uint32_t combMode = 0;      // CombMode
    float combDamp = 0.0f;           // 0..1
    float combLp = 0.0f;             // loop low-pass state
    float combDelay = 0.0f;          // tuned delay in samples (cached)
    float combKeyCutoff = -1.0f;     // settings combDelay was computed for; -1 forces a new computation
    float combKeyDamp = -1.0f;
    bool combKeyClosed = false;
    float ladder[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    double rate = 44100.0;
    std::uint32_t type = Lp24;
    float cutoff = 1000.0f;          // Hz
    float resonance = 0.0f;          // 0..1 (clamped inside process)
    float drive = 0.0f;              // 0..1
    float vowel = 0.5f;              // 0..1
    bool bypass = false;             // pass the input unchanged
    SvfState svf[3];                 // first, second, third
    // Ringing level (band^2 + low^2 of the last sample) of each state-variable
    // stage, read only by the level-bounded resonator.
    float svfEnergy[3] = {0.0f, 0.0f, 0.0f};
    // The state-variable integrator gain (the prewarped tan) of the last
    // cutoff and rate, as bits, a block was set up for: a block at the same
    // cutoff and rate takes it again.
    struct GainMemo {
        std::uint32_t cutoffBits = 0;
        std::uint64_t rateBits = 0;
        float g = 0.0f;
        bool known = false;
    };
    mutable GainMemo gainMemo;

    // The comb line's length at a rate: the longest delay the comb reaches
    // there (a 20 Hz cycle) and a margin for its read neighbourhood, at most
    // kCombLength. Below 44.1 kHz, where the highest cutoffs near or pass
    // Nyquist, always kCombLength.
    static int combLengthFor(double sampleRate);

    // Sets the rate and clears every state. Sizes the comb line for the rate
    // (the only allocation this filter ever makes), so only the first call and
    // calls at a rate that changes the line's length allocate: a voice calls
    // it at its own rate at each note start of a free voice, on the audio
    // thread. A filter never given a rate passes the comb type's input on.
    void setSampleRate(double sampleRate);
    // Clears every state, keeping the rate and settings. Audio thread.
    void reset();

    // Filters n samples in place. Audio thread.
    void process(float* buffer, int n);
    // a.process(bufferA, n) and b.process(bufferB, n) with the same results;
    // two state-variable filters of one type (a stereo pair) run in one loop.
    static void processPair(MultimodeFilter& a, float* bufferA, MultimodeFilter& b, float* bufferB, int n);
    // One processPair call of a batch.
    struct PairJob {
        MultimodeFilter* a;
        float* bufferA;
        MultimodeFilter* b;
        float* bufferB;
    };
    // processPair on each of `count` jobs (no two of them share a filter or a
    // buffer), with the same results. Pairs of linear state-variable filters
    // without drive, pairs of ladders and pairs of formant filters run up to
    // eight side by side, one filter per lane, so that their recurrences
    // overlap: a voice's filter alone is bound by the latency of its own
    // recurrence. processPair runs one pair of ladders or formant filters in
    // lanes the same way.
    static void processSideBySide(const PairJob* jobs, int count, int n);
    // processSideBySide(&first, 1, n), then processSideBySide(&second, 1, n),
    // with the same results: a voice's filter 1 and its filter 2 in series.
    // Where filter 2 is a linear 12 dB high-pass on filter 1's buffers and
    // filter 1 a linear state-variable filter (neither driven), both run in
    // one pass, so that their recurrences overlap. second.a null: filter 1
    // alone.
    static void processSeries(const PairJob& first, const PairJob& second, int n);

    // F1..F3 and B1..B3 of a vowel position 0..1, interpolated linearly
    // between the five vowels of the table.
    static Formants vowelFormants(float vowelPosition);
    // One trapezoidal state-variable step with gain g = tan(pi fc / fs) and
    // damping k; flushes the states. The reciprocal depends on g and k only,
    // so a loop with fixed settings computes it once.
    static SvfOut svfTick(SvfState& s, float x, float g, float k) {
        const SvfOut o = svfStep(s, x, g, k);
        flushState(s);
        return o;
    }
    // The same step without the flush: the linear filters run a block of these
    // and flush once at its end (flushState).
    //
    // band = (g (x - s2) + s1) a1, low = g band + s2, s1 = 2 band - s1 and
    // s2 = 2 low - s2, with low and s2 taken straight from t = g (x - s2) + s1:
    // low = g a1 t + s2 and s2 = 2 g a1 t + s2. The same filter with fewer
    // roundings, and the path from one step's s2 to the next, which bounds a
    // filter's speed, is five operations instead of eight.
    static SvfOut svfStep(SvfState& s, float x, float g, float k) {
        const float a1 = 1.0f / (1.0f + g * (g + k));
        const float t = g * (x - s.s2) + s.s1;
        const float band = t * a1;
        const float ga1 = g * a1;
        const float low = t * ga1 + s.s2;
        s.s1 = 2.0f * band - s.s1;
        s.s2 = t * (ga1 + ga1) + s.s2;
        return {low, band, x - k * band - low};
    }
    static void flushState(SvfState& s) {
        s.s1 = flushTiny(s.s1);
        s.s2 = flushTiny(s.s2);
    }

    // One ladder step with stage gain G = g / (1 + g) and feedback k 0..4;
    // returns the fourth stage. Each stage is the trapezoidal one-pole
    // y = G u + (1 - G) s; the feedback saturates the predicted output of the
    // whole cascade, (S + G^4 x) / (1 + k G^4), solved without delay.
    float ladderTick(float x, float G, float k) {
        const float A = 1.0f - G;
        const float G2 = G * G;
        const float G4 = G2 * G2;
        const float inv = 1.0f / (1.0f + k * G4);
        const float S = (G2 * G * ladder[0] + G2 * ladder[1] + G * ladder[2] + ladder[3]) * A;
        const float u = x - k * tanhOf((S + G4 * x) * inv);
        const float y1 = u * G + ladder[0] * A;
        ladder[0] = flushTiny(2.0f * y1 - ladder[0]);
        const float y2 = y1 * G + ladder[1] * A;
        ladder[1] = flushTiny(2.0f * y2 - ladder[1]);
        const float y3 = y2 * G + ladder[2] * A;
        ladder[2] = flushTiny(2.0f * y3 - ladder[2]);
        const float y4 = y3 * G + ladder[3] * A;
        ladder[3] = flushTiny(2.0f * y4 - ladder[3]);
        return y4;
    }

    // The three-formant mix of one input sample through svf[0..2]:
    // (band1 + 0.85 band2 + 0.45 band3) x 0.6.
    float formantTick(float x, float g1, float k1, float g2, float k2, float g3, float k3) {
        const float b1 = svfTick(svf[0], x, g1, k1).band;
        const float b2 = svfTick(svf[1], x, g2, k2).band;
        const float b3 = svfTick(svf[2], x, g3, k3).band;
        return (b1 + 0.85f * b2 + 0.45f * b3) * 0.6f;
    }
    // One comb sample at the current cutoff, resonance, damping and mode.
    float combTick(float x);

    // The SIMD level (simd_level.h, KernelsByLevel) a lone pair in
    // processSideBySide, with this filter first, runs its state-variable
    // chain at: compiled for SSE2, for AVX2 (three-operand instructions), or
    // for AVX-512 (two pairs' states in its 32 registers); the same floats at
    // every level.

private:
    void updateCombDelay(float a);
    float combTickOpen(float x, float delay, float fb);
    float combTickTuned(float x, int whole, float frac, float a, float fb);
};

// The vowel table: F1, F2, F3, B1, B2, B3 in Hz for vowels 0..4.
inline constexpr float kVowelFormantTable[5][6] = {
    {300.0f, 870.0f, 2240.0f, 60.0f, 80.0f, 120.0f},
    {570.0f, 840.0f, 2410.0f, 60.0f, 80.0f, 120.0f},
    {730.0f, 1090.0f, 2440.0f, 90.0f, 110.0f, 170.0f},
    {530.0f, 1840.0f, 2480.0f, 60.0f, 90.0f, 120.0f},
    {270.0f, 2290.0f, 3010.0f, 60.0f, 90.0f, 100.0f},
};

} // namespace lumo::dsp

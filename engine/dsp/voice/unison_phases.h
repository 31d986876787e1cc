#pragma once
// The unison oscillator's per-block set-up and phases: the block's constants
// (increments, gains, the reader), the drift's moves, and the phase steps of
// several unison voices side by side, each lane exactly the scalar step.
// Audio thread; nothing allocates.
#include "engine/dsp/voice/unison_kernels.h"
#include "engine/dsp/voice/unison_oscillator.h"
#include "engine/dsp/voice/unison_reads.h"

namespace lumo::dsp::unison {

// The per-block constants of one render call. Only the voices below the
// count are set; the increments are zero from there on (the vector loads
// take whole groups of them).
struct Block {
    std::int32_t count = 1;
    float norm = 1.0f;
    float inc[kMaxUnison] = {};
    const float* gainL = nullptr;  // the oscillator's pan gains
    const float* gainR = nullptr;
    float amp[kMaxUnison];
    Reader reader;
    bool silent = false;  // no table to read
    // The oscillator's kernels: with `eight` set the plain table reads take
    // eight lanes (AVX2), with `sixteen` where they can sixteen (AVX-512).
    const UnisonKernels* kernels = nullptr;
    // Every sample of the block goes through the eight-lane reads: their
    // first group of voices writes the sums (from zero) and their last
    // scales them by the norm, so nothing clears or scales the buffers.
    bool direct = false;
    // renderAdded's destination: in a direct block the last group of voices
    // adds its samples times the gains there instead of storing them.
    float* addLeft = nullptr;
    float* addRight = nullptr;
    float addGainL = 0.0f;
    float addGainR = 0.0f;
    Shape shape = Shape::Table;
    Frames frames = Frames::Single;
};

// Sets up the block: layout, mip level, ramps, increments, gains.
LUMO_HOT_CALL Block setUpBlock(UnisonOscillator& o, std::int32_t n, const UnisonSettings& s);

// Every 64 samples the drift moves: new drift cents and increments. A move
// at the end of a block needs no increments (the next block sets them up).
LUMO_HOT_CALL void updateDrift(UnisonOscillator& o, Block& b, const UnisonSettings& s, bool increments = true);

namespace {

// The floor of wrapForward on a group's lanes 0 .. lanes - 1: a phase still
// at or past 1 after the subtraction of 1 (a step of a cycle or more).
inline void wrapWholeCycles(float* rp, int lanes) {
    for (int l = 0; l < lanes; ++l)
        if (rp[l] >= 1.0f) rp[l] -= std::floor(rp[l]);
}

// A group's phases (lane l: voice k0 + l) back into the oscillator, voices
// k0 .. k0 + lanes - 1.
inline void storePhases(UnisonOscillator& o, int k0, int lanes, const float* rp) {
    for (int l = 0; l < lanes; ++l) o.phase[k0 + l] = rp[l];
}

// wrapForward on four lanes: one subtraction of 1 at or past 1; a lane still
// at or past 1 (a step of a cycle or more) takes the floor. Lanes from
// `lanes` on are left as they are.
inline Lanes<4> wrapForward4(Lanes<4> p, const Lanes<4>& one, int lanes, int active) {
    p = p - select(p >= one, one, Lanes<4>(0.0f));
    if ((static_cast<int>(maskBits(p >= one)) & active) != 0) {
        alignas(16) float rp[4];
        p.store(rp);
        wrapWholeCycles(rp, lanes);
        p = Lanes<4>::load(rp);
    }
    return p;
}

// The most samples advancePhases takes: the unmodulated variants run whole
// groups of four samples in the group kernels and leave it only the few
// after the last of them.
inline constexpr std::int32_t kTailSamples = 4;

// The phase pass of the unmodulated variants for samples c0 .. c0 + len - 1
// (len below kTailSamples), four unison voices side by side: per voice and
// sample exactly the scalar pass (read phase through safePhase, step,
// wrapForward), so the phases are the same bits. Voices past the count are
// neither read nor stored.
template <bool Ratios>
void advancePhases(UnisonOscillator& o, const Block& b, const float* ratios, std::int32_t c0, std::int32_t len,
                   float (*qAll)[kTailSamples], float (*dtAll)[kTailSamples], bool& bad) {
    using L = Lanes<4>;
    const L one(1.0f);
    const L zero(0.0f);
    for (int k0 = 0; k0 < b.count; k0 += 4) {
        const int lanes = std::min(4, b.count - k0);
        const int active = (1 << lanes) - 1;
        L p = L::load(o.phase + k0);
        const L inc = L::load(b.inc + k0);
        int unsafe = 0;
        for (std::int32_t j = 0; j < len; ++j) {
            // safePhase: 0 <= p <= 1 reads p, anything else reads 0.
            const auto ok = (p >= zero) & (p <= one);
            unsafe |= ~static_cast<int>(maskBits(ok)) & active;
            const L read = select(ok, p, zero);
            const L step = Ratios ? L(ratios[c0 + j]) * inc : inc;
            alignas(16) float rq[4];
            alignas(16) float rs[4];
            read.store(rq);
            step.store(rs);
            for (int l = 0; l < lanes; ++l) {
                qAll[k0 + l][j] = rq[l];
                dtAll[k0 + l][j] = rs[l];
            }
            p = wrapForward4(p + step, one, lanes, active);
        }
        alignas(16) float rp[4];
        p.store(rp);
        storePhases(o, k0, lanes, rp);
        if (unsafe != 0) bad = true;
    }
}

// Whether the phase tests of voices k0 .. k0 + lanes - 1 cannot fail: with
// no per-sample ratios, every voice of the group at a phase in [0, 1) and an
// increment in [0, 1) stays in [0, 1) after each step. The sum is at most
// (1 - 2^-24) x 2 = 2 - 2^-23, a float, so it rounds to no more than that;
// from 1 on, less 1 (exact) leaves it below 1, so the floor of wrapForward
// is never needed either.
template <bool Ratios>
bool phasesStayInRange(const UnisonOscillator& o, const Block& b, int k0, int lanes) {
    bool inRange = !Ratios;
    for (int l = 0; l < lanes && inRange; ++l) {
        const float p = o.phase[k0 + l];
        const float inc = b.inc[k0 + l];
        inRange = p >= 0.0f && p < 1.0f && inc >= 0.0f && inc < 1.0f;
    }
    return inRange;
}

} // namespace

} // namespace lumo::dsp::unison

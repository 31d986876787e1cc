#pragma once
// The unison oscillator's group kernel for the unmodulated variants, written
// once over the lanes: G voices of a group side by side in Lanes<G> for the
// phase steps, W samples of a voice in Lanes<W> for the reads. Two sizes are
// built from it:
//   G = 4, W = 4: every shape, in the baseline (SSE2) code (unison_groups.h);
//     the warps and the saw read through shapeBlock, the saw times its amp;
//   G = 8, W = 8 or 16: the plain table reads, each width in its own file
//     under its target (unison_wide_group.h).
// Per voice and sample the arithmetic is the voice-by-voice loop's, in the
// same order, so every size gives the same bits.
//
// Windows does not align the stack to 32 bytes, so an eight-lane group keeps
// no wide value in a stack object of its own: its rows go through plain float
// arrays with unaligned loads and stores, and no wide vector is passed to a
// function that is not inlined. Four-lane rows stay in registers.
// Audio thread; nothing allocates.
#include "engine/dsp/common/lane_groups.h"
#include "engine/dsp/common/lanes.h"
#include "engine/dsp/voice/unison_wide.h"

#include <algorithm>
#include <cstdint>

namespace lumo::dsp::unison {

namespace {

// The lanes of p at or past 1 less 1, the others as they are.
template <int G>
LUMO_INLINE Lanes<G> lessOneFromOne(const Lanes<G>& p, const Lanes<G>& one) {
    return select(p >= one, p - one, p);
}

// wrapForward of sums that lie in [0, 2): p - 1 from 1 on, picked by the
// sign of p - 1 (a shorter serial chain than a comparison).
template <int G>
LUMO_INLINE Lanes<G> wrapSumsBelowTwo(const Lanes<G>& p, const Lanes<G>& one) {
    const Lanes<G> less = p - one;
    return selectBySign(less, p, less);
}

// Four rows of four lanes, held in registers: a row per sample (a lane per
// voice) or a row per voice (a lane per sample); the saw's rows of steps
// beside its read phases.
template <bool Steps>
struct FourRows {
    Lanes<4> q[4];
    Lanes<4> dt[4];
    LUMO_INLINE void put(int i, const Lanes<4>& phase, const Lanes<4>& step) {
        q[i] = phase;
        if constexpr (Steps) dt[i] = step;
    }
    LUMO_INLINE Lanes<4> phases(int i) const { return q[i]; }
    LUMO_INLINE Lanes<4> steps(int i) const { return dt[i]; }
    // Row i's read phases as floats, through `spill`.
    LUMO_INLINE const float* phaseFloats(int i, float* spill) const {
        q[i].store(spill);
        return spill;
    }
};

// A step's rows as the phase steps write them: a row per sample, a lane per
// voice of the group.
template <int G, int W, bool Steps>
struct SampleRows;

template <bool Steps>
struct SampleRows<4, 4, Steps> : FourRows<Steps> {};

template <int W>
struct SampleRows<8, W, false> {
    alignas(16) float q[W][8];
    LUMO_INLINE void put(int t, const Lanes<8>& phase, const Lanes<8>&) { phase.store(q[t]); }
    LUMO_INLINE Lanes<8> phases(int t) const { return Lanes<8>::load(q[t]); }
};

// The same rows transposed for the reads: a row per voice, a lane per
// sample.
template <int G, int W, bool Steps>
struct VoiceRows;

template <bool Steps>
struct VoiceRows<4, 4, Steps> : FourRows<Steps> {
    static constexpr bool kSplit = false;
};

// Eight lanes also keep each read phase's table index and fraction (the
// reads' first steps, made as the rows are written), so that the reads take
// their indices from memory, one scalar load each, not out of a vector lane
// by lane.
template <int W>
struct VoiceRows<8, W, false> {
    static constexpr bool kSplit = true;
    alignas(16) float q[8][W];
    alignas(16) std::int32_t index[8][W];
    alignas(16) float fraction[8][W];
    // Row l's samples from h: the phases, and with Split their indices and
    // fractions as readFramesOf splits them.
    template <bool Split>
    LUMO_INLINE void put(int l, int h, const Lanes<8>& phase) {
        phase.store(q[l] + h);
        if constexpr (!Split) return;
        const Lanes<8> s = Lanes<8>(static_cast<float>(Wavetable::kFrameSize)) * phase;
        const IntLanes<8> i = truncateInRange<8>(s);
        i.store(index[l] + h);
        (s - toFloats<8>(i)).store(fraction[l] + h);
    }
    LUMO_INLINE const std::int32_t* indices(int l) const { return index[l]; }
    LUMO_INLINE Lanes<W> fractions(int l) const {
        if constexpr (W == 8)
            return Lanes<8>::load(fraction[l]);
        else
            return joinLanes<8>(Lanes<8>::load(fraction[l]), Lanes<8>::load(fraction[l] + 8));
    }
    LUMO_INLINE Lanes<W> phases(int l) const {
        if constexpr (W == 8)
            return Lanes<8>::load(q[l]);
        else  // the halves as the transposition stored them, so that each
              // load takes its values straight from its store
            return joinLanes<8>(Lanes<8>::load(q[l]), Lanes<8>::load(q[l] + 8));
    }
    LUMO_INLINE const float* phaseFloats(int l, float*) const { return q[l]; }
};

// W phase steps of the voices of a group (lanes of them) into the rows, one
// per sample, from the phases p; with Ratios, samples from .. from + W - 1 of
// ratios scale the steps. Checked: each read phase outside 0..1 reads 0 and
// sets its voice's bit in unsafe, and the step wraps as wrapForward (a phase
// that passes 1 by whole cycles takes the floor); unchecked, every sum lies
// in [0, 2) (phasesStayInRange).
template <int G, int W, bool Ratios, bool Checked, class Rows>
LUMO_INLINE void stepPhases(Lanes<G>& p, const Lanes<G>& inc, const float* ratios, std::int32_t from, int lanes,
                            Rows& rows, int& unsafe) {
    const Lanes<G> one(1.0f);
    const Lanes<G> zero(0.0f);
    const int active = (1 << lanes) - 1;
#pragma GCC unroll 16
    for (int t = 0; t < W; ++t) {
        const Lanes<G> step = Ratios ? Lanes<G>(ratios[from + t]) * inc : inc;
        if constexpr (Checked) {
            const auto ok = (p >= zero) & (p <= one);
            unsafe |= ~static_cast<int>(maskBits(ok)) & active;
            rows.put(t, select(ok, p, zero), step);
        } else {
            rows.put(t, p, step);
        }
        p = p + step;
        if constexpr (!Checked) {
            p = wrapSumsBelowTwo<G>(p, one);
            continue;
        }
        p = lessOneFromOne<G>(p, one);
        if ((maskBits(p >= one) & active) != 0) [[unlikely]] {
            alignas(16) float rp[G];
            p.store(rp);
            wrapWholeCycles(rp, lanes);
            p = Lanes<G>::load(rp);
        }
    }
}

// The rows per sample transposed into rows per voice, four samples at a
// time (transposeFours: group g of row k then holds voice 4g + k); eight
// voices' pieces of four samples joined in pairs into rows of eight. With
// `all` false voices 4 .. 7 are left out. Split: the eight-lane rows keep
// the reads' indices and fractions too.
template <bool Split, int G, int W, bool Steps>
LUMO_INLINE void transposeRows(const SampleRows<G, W, Steps>& in, VoiceRows<G, W, Steps>& out, bool all) {
    if constexpr (G == 4) {
        const Lanes<4> q[4] = {in.phases(0), in.phases(1), in.phases(2), in.phases(3)};
        transposeFours<4>(q, out.q);
        if constexpr (Steps) {
            const Lanes<4> dt[4] = {in.steps(0), in.steps(1), in.steps(2), in.steps(3)};
            transposeFours<4>(dt, out.dt);
        }
    } else {
        for (int h = 0; h < W; h += 8) {
            const Lanes<8> early[4] = {in.phases(h), in.phases(h + 1), in.phases(h + 2), in.phases(h + 3)};
            const Lanes<8> late[4] = {in.phases(h + 4), in.phases(h + 5), in.phases(h + 6), in.phases(h + 7)};
            Lanes<8> a[4];
            Lanes<8> b[4];
            transposeFours<8>(early, a);
            transposeFours<8>(late, b);
            for (int k = 0; k < 4; ++k) out.template put<Split>(k, h, halvesJoined<0>(a[k], b[k]));
            if (all)
                for (int k = 0; k < 4; ++k) out.template put<Split>(k + 4, h, halvesJoined<1>(a[k], b[k]));
        }
    }
}

// Whether every read phase of the voices (the active lanes of the rows)
// lies away from the frame's ends, once for all of them: tapsInside's test
// 1 <= trunc(s) <= size - 3 on s = size x q (exact) is
// 1 / size <= q < (size - 2) / size.
template <int G, int W, bool Steps>
LUMO_INLINE bool awayFromEnds(const SampleRows<G, W, Steps>& rows, int active) {
    constexpr float size = static_cast<float>(Wavetable::kFrameSize);
    Lanes<G> lo = rows.phases(0);
    Lanes<G> hi = lo;
    for (int t = 1; t < W; ++t) {
        lo = min(lo, rows.phases(t));
        hi = max(hi, rows.phases(t));
    }
    const auto away = (lo >= Lanes<G>(1.0f / size)) & (hi < Lanes<G>((size - 2.0f) / size));
    return (static_cast<int>(maskBits(away)) & active) == active;
}

// The voices' amps and pan gains as the reads take them: on four lanes
// broadcast once and held in registers (lanes past the count repeat voice
// k0's), wider ones broadcast where they are used.
template <int W>
struct VoiceGains {
    const Block& b;
    int k0;
    LUMO_INLINE VoiceGains(const Block& block, int first, int) : b(block), k0(first) {}
    LUMO_INLINE Lanes<W> amp(int l) const { return Lanes<W>(b.amp[k0 + l]); }
    LUMO_INLINE Lanes<W> left(int l) const { return Lanes<W>(b.gainL[k0 + l]); }
    LUMO_INLINE Lanes<W> right(int l) const { return Lanes<W>(b.gainR[k0 + l]); }
};

template <>
struct VoiceGains<4> {
    Lanes<4> amps[4];
    Lanes<4> lefts[4];
    Lanes<4> rights[4];
    LUMO_INLINE VoiceGains(const Block& b, int k0, int lanes) {
        for (int l = 0; l < 4; ++l) {
            const int k = l < lanes ? k0 + l : k0;
            amps[l] = Lanes<4>(b.amp[k]);
            lefts[l] = Lanes<4>(b.gainL[k]);
            rights[l] = Lanes<4>(b.gainR[k]);
        }
    }
    LUMO_INLINE Lanes<4> amp(int l) const { return amps[l]; }
    LUMO_INLINE Lanes<4> left(int l) const { return lefts[l]; }
    LUMO_INLINE Lanes<4> right(int l) const { return rights[l]; }
};

// Whether the W samples from `frame` share one frame pair.
template <int W>
LUMO_INLINE bool framesShared(const std::int32_t* frame) {
    return all(equal(IntLanes<W>::load(frame), IntLanes<W>(frame[0])));
}

// What a step's reads take: the frames (the reader's, or while the position
// moves sample j's pair), the mixes towards the second, and whether the W
// samples share the pair (a moving position's almost always do).
template <int W>
struct StepFrames {
    FramePair frames;
    Lanes<W> mix;
    bool shared;
};

template <int W, Shape S, Frames F>
LUMO_INLINE StepFrames<W> stepFrames(const Block& b, const RampStretch& ramp, std::int32_t j) {
    if constexpr (S == Shape::Table && F == Frames::Ramp)
        return {groupFrames<F>(b, ramp, j), Lanes<W>::load(ramp.mix + j), framesShared<W>(ramp.frame + j)};
    else
        return {groupFrames<Frames::Single>(b, ramp, j), Lanes<W>(b.reader.mixB), true};
}

// W reads of a frame or a cross-faded pair (N 1 or 2) at phases q; Window:
// the window reads first (sixteen lanes).
template <int W, int N, bool AllInside, bool Window>
LUMO_INLINE Lanes<W> readFrames(const float* const (&frames)[N], const Lanes<W>& q, const Lanes<W>& mix) {
    if constexpr (Window)
        return readFramesWindowFirst16<N>(frames, q, mix);
    else
        return readFramesOf<W, N>(frames, q, mix, AllInside);
}

// Voice l's W samples of the step at sample j of the stretch from c0: the
// table reads of a frame or of the shared pair (every phase away from the
// frame's ends where AllInside; the window reads first where Window), of
// each sample's own pair where they differ, or shapeBlock's for the warps
// and the saw (four lanes).
template <int W, Shape S, Frames F, bool AllInside, bool PairShared, bool Window, class Voices>
LUMO_INLINE Lanes<W> readVoice(const Block& b, const RampStretch& ramp, const Voices& voices, int l,
                               std::int32_t c0, std::int32_t j, const StepFrames<W>& at) {
    alignas(16) float spill[W];
    alignas(16) float y[W];
    if constexpr (S != Shape::Table) {
        static_assert(W == 4);
        alignas(16) float dt[4];
        if constexpr (S == Shape::Saw) voices.steps(l).store(dt);
        shapeBlock<S, F>(b.reader, voices.phaseFloats(l, spill), dt, c0 + j, 4, y);
        return Lanes<4>::load(y);
    } else if constexpr (F != Frames::Single && !PairShared) {
        readRampSplit(b.reader, ramp, j, W, voices.phaseFloats(l, spill), y);
        return Lanes<W>::load(y);
    } else if constexpr (Voices::kSplit && !Window) {
        if constexpr (F == Frames::Single)
            return readFramesSplit<W, 1>({at.frames.a}, voices.indices(l), voices.fractions(l), at.mix, AllInside);
        else
            return readFramesSplit<W, 2>({at.frames.a, at.frames.b}, voices.indices(l), voices.fractions(l), at.mix,
                                         AllInside);
    } else if constexpr (F == Frames::Single) {
        return readFrames<W, 1, AllInside, Window>({at.frames.a}, voices.phases(l), at.mix);
    } else {
        return readFrames<W, 2, AllInside, Window>({at.frames.a, at.frames.b}, voices.phases(l), at.mix);
    }
}

// Each voice's W samples of the step read and added into the sums, in voice
// order (the saw's times its amp; only its centre voice has one other than
// 1, and y x 1 is y). One copy of the loop per case, so no voice tests them.
template <int W, Shape S, Frames F, bool AllInside, bool PairShared, bool Window, class Voices>
LUMO_INLINE void addVoices(const Block& b, const RampStretch& ramp, const Voices& voices,
                           const VoiceGains<W>& gains, int lanes, std::int32_t c0, std::int32_t j,
                           const StepFrames<W>& at, Lanes<W>& accL, Lanes<W>& accR) {
    for (int l = 0; l < lanes; ++l) {
        Lanes<W> y = readVoice<W, S, F, AllInside, PairShared, Window>(b, ramp, voices, l, c0, j, at);
        if constexpr (S == Shape::Saw) y = y * gains.amp(l);
        accL = accL + y * gains.left(l);
        accR = accR + y * gains.right(l);
    }
}

// Stores a group's sums of W samples from sample i: as they are, or in the
// block's last group scaled by the norm, and then added into the caller's
// buffers at their gains where the block renders added (add[i] += gain x
// sample[i], as renderAdded's own loop).
template <int W>
LUMO_INLINE void storeSums(const Block& b, Lanes<W> accL, Lanes<W> accR, bool last, std::int32_t i, float* outL,
                           float* outR) {
    if (last) {
        accL = accL * Lanes<W>(b.norm);
        accR = accR * Lanes<W>(b.norm);
        if (b.addLeft != nullptr) {
            float* al = b.addLeft + i;
            float* ar = b.addRight + i;
            (Lanes<W>::load(al) + Lanes<W>(b.addGainL) * accL).store(al);
            (Lanes<W>::load(ar) + Lanes<W>(b.addGainR) * accR).store(ar);
            return;
        }
    }
    accL.store(outL);
    accR.store(outR);
}

// Samples c0 .. c0 + whole - 1 (whole a multiple of W) of the unison voices
// k0 .. k0 + G - 1 (those below the count), unmodulated: W samples at a
// time, the group's phase steps side by side (advancePhases' arithmetic) one
// step ahead of the reads, so that the reads of a step overlap the serial
// phase chain of the next; then each voice's W samples read and added into
// the sums in voice order.
//
// Without `checked` every phase of the group is known to stay within 0..1
// (phasesStayInRange), so the read phase is the phase itself and nothing can
// be unsafe; the tests are left out. With `alone` the block is direct and
// these are all of its voices, so the sums start from zero and are scaled
// here (the four-voice groups never run in a direct block). With `window`
// the voices' reads try the window reads first (sixteen lanes).
template <int G, int W, Shape S, Frames F, GroupOptions O>
LUMO_INLINE void runGroup(UnisonOscillator& o, const Block& b, const float* ratios, int k0, std::int32_t c0,
                          std::int32_t whole, float* sumL, float* sumR, bool& bad, const RampStretch& ramp) {
    static_assert((G == 4 && W == 4) || (G == 8 && (W == 8 || W == 16) && S == Shape::Table));
    constexpr bool Ratios = O.ratios;
    constexpr bool Checked = O.checked;
    constexpr bool Window = O.window;
    constexpr bool kSteps = S == Shape::Saw;
    // One test of the step's read phases against the frame's ends for all of
    // the group's table reads, in place of each read's own (the window reads
    // test as they go; the warps and the saw read through shapeBlock).
    constexpr bool kEndTest = S == Shape::Table && !Window;
    const int lanes = std::min(G, b.count - k0);
    const int active = (1 << lanes) - 1;
    // The arrays run to kMaxUnison, so G lanes from k0 (a multiple of G) stay inside.
    Lanes<G> p = Lanes<G>::load(o.phase + k0);
    const Lanes<G> inc = Lanes<G>::load(b.inc + k0);
    const VoiceGains<W> gains(b, k0, lanes);
    const GroupRole role = G == 4 ? GroupRole{false, false} : groupRole<O.alone>(b, k0);
    int unsafe = 0;
    SampleRows<G, W, kSteps> rows;
    VoiceRows<G, W, kSteps> voices;
    stepPhases<G, W, Ratios, Checked>(p, inc, ratios, c0, lanes, rows, unsafe);
    for (std::int32_t j = 0; j < whole; j += W) {
        // With the window reads `inside` is not worked out: a read that does
        // not fit the window takes the reads with the end tests.
        bool inside = false;
        if constexpr (kEndTest) inside = awayFromEnds(rows, active);
        transposeRows<!Window>(rows, voices, lanes > 4);
        if (j + W < whole) stepPhases<G, W, Ratios, Checked>(p, inc, ratios, c0 + j + W, lanes, rows, unsafe);
        float* outL = sumL + c0 + j;
        float* outR = sumR + c0 + j;
        Lanes<W> accL = Lanes<W>(0.0f);
        Lanes<W> accR = Lanes<W>(0.0f);
        if (!role.first) {
            accL = Lanes<W>::load(outL);
            accR = Lanes<W>::load(outR);
        }
        const StepFrames<W> at = stepFrames<W, S, F>(b, ramp, j);
        if (!at.shared) [[unlikely]]
            addVoices<W, S, F, false, false, false>(b, ramp, voices, gains, lanes, c0, j, at, accL, accR);
        else if constexpr (Window)
            addVoices<W, S, F, false, true, true>(b, ramp, voices, gains, lanes, c0, j, at, accL, accR);
        else if (inside) [[likely]]
            addVoices<W, S, F, true, true, false>(b, ramp, voices, gains, lanes, c0, j, at, accL, accR);
        else
            addVoices<W, S, F, false, true, false>(b, ramp, voices, gains, lanes, c0, j, at, accL, accR);
        storeSums<W>(b, accL, accR, role.last, c0 + j, outL, outR);
    }
    alignas(16) float rp[G];
    p.store(rp);
    storePhases(o, k0, lanes, rp);
    if (unsafe != 0) bad = true;
}

} // namespace

} // namespace lumo::dsp::unison

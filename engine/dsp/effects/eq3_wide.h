#pragma once
// The equaliser's pipeline (Eq3::process) over Lanes<W>, W = 4 or 8, written
// once and compiled per width: here so that a loop of another unit compiled
// for AVX2 can run its steps beside its own work, as the tape's direct chunks
// do when the equaliser runs just before it (processEqThenTape in tape.cpp).
//
// Each channel has a group of four lanes: lane 0 the low shelf, 1 the peak,
// 2 the high shelf; lane 3 has zero coefficients and carries nothing anyone
// reads. At eight lanes one register holds the left group in its lower half
// and the right in its upper; at four each channel has a register of its
// own. At step j the low shelf takes frame j, the peak frame j - 1 and the
// high shelf frame j - 2: each section's input is the section before it's
// output of the step before, a move by one lane within the group (no lane
// crosses groups, which would lengthen the path from one step's output to
// the next step's input). Each lane does one channel's ticks of one section
// in the order of the one-value cascade, so every width gives its bits.
//
// The lane moves are the compiler's generic shuffles: like the operators of
// Lanes, they take the instructions of the function they are inlined into.
#include "engine/dsp/common/biquad.h"
#include "engine/dsp/common/denormal.h"
#include "engine/dsp/effects/eq3.h"

#include <algorithm>

namespace lumo::dsp::eq3wide {

template <int W>
struct Pipeline {
    static_assert(W == 4 || W == 8);
    using L = Lanes<W>;
    // Registers a step runs: one for both channels at eight lanes, one per
    // channel at four.
    static constexpr int kRegisters = 8 / W;

    BiquadLaneCoefficients<W> sections;
    L s1[kRegisters], s2[kRegisters];
    // The outputs of the step before.
    L y[kRegisters];
    // With unflushed steps, the smallest size a state took.
    L least[kRegisters];

    // The three sections' coefficients and states from eq; no step before.
    LUMO_LANES_INLINE explicit Pipeline(const Eq3& eq) {
        sections = {groups(eq, &Biquad::Coefficients::b0), groups(eq, &Biquad::Coefficients::b1),
                    groups(eq, &Biquad::Coefficients::b2), groups(eq, &Biquad::Coefficients::a1),
                    groups(eq, &Biquad::Coefficients::a2)};
        alignas(32) float first[8], second[8];
        for (int ch = 0; ch < 2; ++ch) {
            for (int k = 0; k < 3; ++k) {
                first[4 * ch + k] = eq.states[ch][k].s1;
                second[4 * ch + k] = eq.states[ch][k].s2;
            }
            first[4 * ch + 3] = second[4 * ch + 3] = 0.0f;
        }
        for (int r = 0; r < kRegisters; ++r) {
            s1[r] = L::load(first + W * r);
            s2[r] = L::load(second + W * r);
            y[r] = L(0.0f);
        }
        resetLeast();
    }

    LUMO_LANES_INLINE void resetLeast() {
        for (L& l : least) l = L(kDenormalFloor);
    }

    // The states back into eq.
    LUMO_LANES_INLINE void store(Eq3& eq) const {
        alignas(32) float first[8], second[8];
        for (int r = 0; r < kRegisters; ++r) {
            s1[r].store(first + W * r);
            s2[r].store(second + W * r);
        }
        for (int ch = 0; ch < 2; ++ch)
            for (int k = 0; k < 3; ++k) eq.states[ch][k] = {first[4 * ch + k], second[4 * ch + k]};
    }

    // Whether unflushed steps left some state below the floor, where the
    // flush would have changed it (0 included: only the flush turns -0 into
    // +0; a NaN, which the flush keeps, does not count). Lane 3 of each
    // group holds no section.
    LUMO_LANES_INLINE bool belowFloor() const {
        alignas(32) float sizes[8];
        for (int r = 0; r < kRegisters; ++r) least[r].store(sizes + W * r);
        for (int ch = 0; ch < 2; ++ch)
            for (int k = 0; k < 3; ++k)
                if (sizes[4 * ch + k] < kDenormalFloor) return true;
        return false;
    }

    // The pipeline's step j where some section has no frame (the first two
    // and the last two steps): those sections keep their states.
    LUMO_LANES_INLINE void endStep(float* left, float* right, int frames, int j) {
        const float low = j < frames ? -1.0f : 0.0f;
        const float mid = j >= 1 && j <= frames ? -1.0f : 0.0f;
        const float high = j >= 2 ? -1.0f : 0.0f;
        alignas(32) const float keepFlags[8] = {low, mid, high, 0.0f, low, mid, high, 0.0f};
        const auto keep = lessThan(L::load(keepFlags), L(0.0f));
        const L in[2] = {L(j < frames ? left[j] : 0.0f), L(j < frames ? right[j] : 0.0f)};
        for (int r = 0; r < kRegisters; ++r) {
            L n1 = s1[r], n2 = s2[r];
            y[r] = biquadTick<W>(sections, n1, n2, behind(r, in));
            s1[r] = select(keep, n1, s1[r]);
            s2[r] = select(keep, n2, s2[r]);
        }
        if (j >= 2) storeHighShelf(left, right, j - 2);
    }

    // Four steps: frames j .. j + 3 in (read before frames j - 2 .. j + 1
    // are written over them), j - 2 .. j + 1 out. Without Flush the states
    // go unflushed and lower `least`.
    template <bool Flush>
    LUMO_LANES_INLINE void fourSteps(float* left, float* right, int j) {
        // Each register's input frames, step k's in lane k of its group(s).
        L in[kRegisters];
        for (int r = 0; r < kRegisters; ++r) in[r] = framesOf(left, right, j, r);
        L out[4][kRegisters];
        for (int k = 0; k < 4; ++k) {
            for (int r = 0; r < kRegisters; ++r) {
                y[r] = tick<Flush>(r, behindOne(y[r], frameLane(in[r], k)));
                out[k][r] = y[r];
            }
        }
        for (int r = 0; r < kRegisters; ++r)
            storeHighShelves(out[0][r], out[1][r], out[2][r], out[3][r], left, right, j - 2, r);
    }

    // The steps from j (past the last group of four) to the end: single
    // steps while frames come in, then the end steps; frames j - 2 ..
    // frames - 1 out.
    LUMO_LANES_INLINE void lastSteps(float* left, float* right, int frames, int j) {
        for (; j < frames; ++j) {
            const L in[2] = {L(left[j]), L(right[j])};
            for (int r = 0; r < kRegisters; ++r) y[r] = biquadTick<W>(sections, s1[r], s2[r], behind(r, in));
            storeHighShelf(left, right, j - 2);
        }
        for (int k = std::max(2, frames); k < frames + 2; ++k) endStep(left, right, frames, k);
    }

private:
    // One coefficient of the three sections, on the same lanes in each group.
    static LUMO_LANES_INLINE L groups(const Eq3& eq, float Biquad::Coefficients::*k) {
        const float low = eq.lowShelf.*k, mid = eq.peak.*k, high = eq.highShelf.*k;
        alignas(32) const float v[8] = {low, mid, high, 0.0f, low, mid, high, 0.0f};
        return L::load(v);
    }

    // biquadTick on register r, or without Flush the same tick with its
    // states unflushed and `least` lowered to the smallest size either state
    // took (a NaN, which the flush keeps, is passed over: min returns its
    // second operand).
    template <bool Flush>
    LUMO_LANES_INLINE L tick(int r, const L& x) {
        if constexpr (Flush) {
            return biquadTick<W>(sections, s1[r], s2[r], x);
        } else {
            const BiquadLaneCoefficients<W>& c = sections;
            const L out = c.b0 * x + s1[r];
            s1[r] = c.b1 * x - c.a1 * out + s2[r];
            s2[r] = c.b2 * x - c.a2 * out;
            least[r] = min(magnitude(s1[r]), least[r]);
            least[r] = min(magnitude(s2[r]), least[r]);
            return out;
        }
    }

    static LUMO_LANES_INLINE L magnitude(const L& v) { return L::fromBits(bits(v) & 0x7fffffffu); }

    // y's lanes moved up by one within each group (lane 3 of each drops
    // out), lane 0 of each group of `in` in front.
    static LUMO_LANES_INLINE L behindOne(const L& y, const L& in) {
        if constexpr (W == 4)
            return L(__builtin_shufflevector(y.v, in.v, 4, 0, 1, 2));
        else
            return L(__builtin_shufflevector(y.v, in.v, 8, 0, 1, 2, 12, 4, 5, 6));
    }
    // behindOne for register r with one frame's left and right in every lane
    // of in[0] and in[1].
    LUMO_LANES_INLINE L behind(int r, const L (&in)[2]) const {
        if constexpr (W == 4)
            return behindOne(y[r], in[r]);
        else
            return behindOne(y[r], L(__builtin_shufflevector(in[0].v, in[1].v, 0, 1, 2, 3, 12, 13, 14, 15)));
    }
    // Frames j .. j + 3 of register r's channel(s), left in the first group.
    static LUMO_LANES_INLINE L framesOf(const float* left, const float* right, int j, int r) {
        if constexpr (W == 4) {
            return L::load((r == 0 ? left : right) + j);
        } else {
            const Lanes<4> l = Lanes<4>::load(left + j), rt = Lanes<4>::load(right + j);
            return L(__builtin_shufflevector(l.v, rt.v, 0, 1, 2, 3, 4, 5, 6, 7));
        }
    }
    // Lane k of each group of in, in the group's lane 0.
    static LUMO_LANES_INLINE L frameLane(const L& in, int k) {
        if constexpr (W == 4) {
            switch (k) {
            case 0: return in;
            case 1: return L(__builtin_shufflevector(in.v, in.v, 1, 1, 1, 1));
            case 2: return L(__builtin_shufflevector(in.v, in.v, 2, 2, 2, 2));
            default: return L(__builtin_shufflevector(in.v, in.v, 3, 3, 3, 3));
            }
        } else {
            switch (k) {
            case 0: return in;
            case 1: return L(__builtin_shufflevector(in.v, in.v, 1, 1, 1, 1, 5, 5, 5, 5));
            case 2: return L(__builtin_shufflevector(in.v, in.v, 2, 2, 2, 2, 6, 6, 6, 6));
            default: return L(__builtin_shufflevector(in.v, in.v, 3, 3, 3, 3, 7, 7, 7, 7));
            }
        }
    }
    // The high shelf's outputs (lane 2 of each group) into left[at], right[at].
    LUMO_LANES_INLINE void storeHighShelf(float* left, float* right, int at) const {
        alignas(32) float v[8];
        for (int r = 0; r < kRegisters; ++r) y[r].store(v + W * r);
        left[at] = v[2];
        right[at] = v[6];
    }
    // The high shelf's outputs of four steps, y0 .. y3 of register r, into
    // frames at .. at + 3 of its channel(s).
    static LUMO_LANES_INLINE void storeHighShelves(const L& y0, const L& y1, const L& y2, const L& y3, float* left,
                                                   float* right, int at, int r) {
        if constexpr (W == 4) {
            const auto first = __builtin_shufflevector(y0.v, y1.v, 2, 6, 3, 7);
            const auto second = __builtin_shufflevector(y2.v, y3.v, 2, 6, 3, 7);
            L(__builtin_shufflevector(first, second, 0, 1, 4, 5)).store((r == 0 ? left : right) + at);
        } else {
            const auto first = __builtin_shufflevector(y0.v, y1.v, 2, 10, 3, 11, 6, 14, 7, 15);
            const auto second = __builtin_shufflevector(y2.v, y3.v, 2, 10, 3, 11, 6, 14, 7, 15);
            Lanes<4>(__builtin_shufflevector(first, second, 0, 1, 8, 9)).store(left + at);
            Lanes<4>(__builtin_shufflevector(first, second, 4, 5, 12, 13)).store(right + at);
        }
    }
};

// The pipeline over frames 0 .. frames - 1 of left and right, in place, the
// states kept in eq after. Runs of whole groups of four steps go first
// without the states' flush, which sits on every section's recurrence. The
// flush changes nothing unless some state comes below the floor; if one
// did, the run's inputs, states and pipeline are put back and the run goes
// again with the flush.
template <int W>
LUMO_LANES_INLINE void runPipeline(Eq3& eq, float* left, float* right, int frames) {
    Pipeline<W> p(eq);
    p.endStep(left, right, frames, 0);
    p.endStep(left, right, frames, 1);
    int j = 2;
    constexpr int kRun = 64;
    while (j + 4 <= frames) {
        const int run = std::min(frames - j, kRun) & ~3;
        alignas(32) float heldLeft[kRun], heldRight[kRun];
        std::copy_n(left + j, run, heldLeft);
        std::copy_n(right + j, run, heldRight);
        const Pipeline<W> start = p;
        for (int k = j; k < j + run; k += 4) p.template fourSteps<false>(left, right, k);
        if (p.belowFloor()) {
            std::copy_n(heldLeft, run, left + j);
            std::copy_n(heldRight, run, right + j);
            p = start;
            for (int k = j; k < j + run; k += 4) p.template fourSteps<true>(left, right, k);
        }
        p.resetLeast();
        j += run;
    }
    p.lastSteps(left, right, frames, j);
    p.store(eq);
}

} // namespace lumo::dsp::eq3wide

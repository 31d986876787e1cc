#pragma once
// The equaliser's three sections as a pipeline over Lanes<W>, written once
// and compiled at two lane layouts (Eq3::process): ChannelHalves on eight
// lanes from AVX2 on, SectionPairs on two four-lane registers below. Here so
// that a loop of another unit compiled for AVX2 can run its steps beside its
// own work, as the tape's direct chunks do when the equaliser runs just
// before it (processEqThenTape in tape.cpp).
//
// At step j the low shelf takes frame j, the peak frame j - 1 and the high
// shelf frame j - 2: each section's input is the section before it's output
// of the step before. Each lane does one channel's ticks of one section in
// the order of the one-value cascade, so the bits are the cascade's. A
// layout says where each channel's section sits, how one step's outputs
// move to the next step's inputs and whether runs of steps first go
// unflushed; the recurrences, the coefficients, the stage order and the
// runs are the pipeline's, the same at both widths.
//
// Everything here is always inlined and carries no instruction set of its
// own: ChannelHalves becomes AVX2 code inside the function compiled for
// AVX2 that runs it, SectionPairs SSE2 code in an ordinary one.
#include "engine/dsp/common/biquad.h"
#include "engine/dsp/common/denormal.h"
#include "engine/dsp/common/sse2.h"
#include "engine/dsp/effects/eq3.h"

#include <algorithm>
#include <cstdint>

// Wide vectors passed by value outside their target change the calling
// convention; every function here is always inlined, so no call is made.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace lumo::dsp::eq3wide {

// A value for each section (low shelf, peak, high shelf) of each channel.
struct Sections {
    float left[3], right[3];
};

// One register of eight lanes: the left channel in the lower half, the right
// in the upper, the same lanes in each: lane 0 the low shelf, 1 the peak, 2
// the high shelf; lane 3 has zero coefficients and carries nothing anyone
// reads. A step's outputs move up by one lane within each half (no lane
// crosses halves, which would lengthen the path from one step's output to
// the next step's input).
struct ChannelHalves {
    static constexpr int kWidth = 8;
    static constexpr int kRegisters = 1;
    using L = Lanes<8>;
    using V = L::Float;

    // Channel c's section k at lane kLane[c][k] of the registers laid end to
    // end; kSections the lanes holding a section, a bit a lane, a register
    // a word.
    static constexpr int kLane[2][3] = {{0, 1, 2}, {4, 5, 6}};
    static constexpr std::uint32_t kSections[kRegisters] = {0x77};
    // The sections each register holds, bit k section k.
    static constexpr int kSectionsOf[kRegisters] = {0b111};
    // Runs of steps first go unflushed (runPipeline): on one register the
    // flush costs more than holding each run's input and checking the
    // states.
    static constexpr bool kUnflushedRuns = true;

    // Each value of v at its section's lane; zeros in lanes 3 and 7.
    static LUMO_LANES_INLINE void place(const Sections& v, L (&out)[1]) {
        out[0] = L(V{v.left[0], v.left[1], v.left[2], 0.0f, v.right[0], v.right[1], v.right[2], 0.0f});
    }

    // Each section's input from the outputs y of the step before: the
    // outputs moved up by one lane within each half (lanes 3 and 7 drop
    // out), lanes 0 and 4 of `in` (the frame's left and right) in front.
    static LUMO_LANES_INLINE void behind(const L (&y)[1], const L& in, L (&x)[1]) {
        x[0] = L(__builtin_shufflevector(y[0].v, in.v, 8, 0, 1, 2, 12, 4, 5, 6));
    }
    // Frame j's left in lane 0, its right in lane 4.
    static LUMO_LANES_INLINE L frame(const float* left, const float* right, int j) {
        return L(V{left[j], 0.0f, 0.0f, 0.0f, right[j], 0.0f, 0.0f, 0.0f});
    }
    // Frames 0 .. 3 of left and right, frame k's in lanes 0 and 4 of in[k].
    static LUMO_LANES_INLINE void fourFrames(const float* left, const float* right, L (&in)[4]) {
        const V both = joinLanes<4>(Lanes<4>::load(left), Lanes<4>::load(right)).v;
        in[0] = L(both);
        in[1] = L(__builtin_shufflevector(both, both, 1, 0, 0, 0, 5, 4, 4, 4));
        in[2] = L(__builtin_shufflevector(both, both, 2, 0, 0, 0, 6, 4, 4, 4));
        in[3] = L(__builtin_shufflevector(both, both, 3, 0, 0, 0, 7, 4, 4, 4));
    }
    // The register with the high shelf's outputs.
    static LUMO_LANES_INLINE const L& highShelf(const L (&y)[1]) { return y[0]; }
    // The high shelf's outputs (lanes 2 and 6) of four steps into left[0 ..
    // 3] and right[0 .. 3].
    static LUMO_LANES_INLINE void storeFour(float* left, float* right, const L (&out)[4]) {
        const V first = __builtin_shufflevector(out[0].v, out[1].v, 2, 10, 3, 11, 6, 14, 7, 15);
        const V second = __builtin_shufflevector(out[2].v, out[3].v, 2, 10, 3, 11, 6, 14, 7, 15);
        const V both = __builtin_shufflevector(first, second, 0, 1, 8, 9, 4, 5, 12, 13);
        lowHalf(L(both)).store(left);
        highHalf(L(both)).store(right);
    }
    // The high shelf's outputs of one step into left[0] and right[0].
    static LUMO_LANES_INLINE void storeOne(float* left, float* right, const L& out) {
        left[0] = out.v[2];
        right[0] = out.v[6];
    }
};

// Two registers of four lanes: the first holds the low shelf (lanes 0 and
// 1: left and right) and the peak (lanes 2 and 3), the second the high shelf
// (lanes 0 and 1; lanes 2 and 3 carry nothing anyone reads). A step's
// outputs move by one movlhps and one movhlps.
struct SectionPairs {
    static constexpr int kWidth = 4;
    static constexpr int kRegisters = 2;
    using L = Lanes<4>;

    static constexpr int kLane[2][3] = {{0, 2, 4}, {1, 3, 5}};
    static constexpr std::uint32_t kSections[kRegisters] = {0xF, 0x3};
    static constexpr int kSectionsOf[kRegisters] = {0b011, 0b100};
    // Every step flushes: on two registers, holding each run's input to go
    // back to and checking the states costs as much as the flush saves.
    static constexpr bool kUnflushedRuns = false;

    static LUMO_LANES_INLINE void place(const Sections& v, L (&out)[2]) {
        out[0] = L(L::Float{v.left[0], v.right[0], v.left[1], v.right[1]});
        out[1] = L(L::Float{v.left[2], v.right[2], 0.0f, 0.0f});
    }

    // The frame (lanes 0 and 1 of `in`) and the low shelf's outputs into
    // the first register, the peak's outputs into the second's lanes 0 and 1.
    static LUMO_LANES_INLINE void behind(const L (&y)[2], const L& in, L (&x)[2]) {
        x[0] = pickInFours<0, 1, 4, 5>(in, y[0]);
        x[1] = pickInFours<2, 3, 6, 7>(y[0], y[0]);
    }
    // Frame j's left in lane 0, its right in lane 1.
    static LUMO_LANES_INLINE L frame(const float* left, const float* right, int j) {
        return L(L::Float{left[j], right[j], 0.0f, 0.0f});
    }
    static LUMO_LANES_INLINE void fourFrames(const float* left, const float* right, L (&in)[4]) {
        framePairs(left, right, in);
    }
    static LUMO_LANES_INLINE const L& highShelf(const L (&y)[2]) { return y[1]; }
    // The high shelf's outputs (lanes 0 and 1) of four steps.
    static LUMO_LANES_INLINE void storeFour(float* left, float* right, const L (&out)[4]) {
        storeFramePairs(left, right, out);
    }
    static LUMO_LANES_INLINE void storeOne(float* left, float* right, const L& out) {
        left[0] = out.v[0];
        right[0] = out.v[1];
    }
};

template <class Layout>
class LanePipeline {
public:
    static constexpr int W = Layout::kWidth;
    static constexpr int R = Layout::kRegisters;
    using L = Lanes<W>;

    // The three sections' coefficients and states from eq; no step before.
    LUMO_LANES_INLINE explicit LanePipeline(const Eq3& eq) {
        const Biquad::Coefficients* c[3] = {&eq.lowShelf, &eq.peak, &eq.highShelf};
        L b0[R], b1[R], b2[R], a1[R], a2[R];
        placeCoefficient(c, &Biquad::Coefficients::b0, b0);
        placeCoefficient(c, &Biquad::Coefficients::b1, b1);
        placeCoefficient(c, &Biquad::Coefficients::b2, b2);
        placeCoefficient(c, &Biquad::Coefficients::a1, a1);
        placeCoefficient(c, &Biquad::Coefficients::a2, a2);
        for (int r = 0; r < R; ++r) sections[r] = {b0[r], b1[r], b2[r], a1[r], a2[r]};
        const Biquad::State(&st)[2][3] = eq.states;
        Layout::place({{st[0][0].s1, st[0][1].s1, st[0][2].s1}, {st[1][0].s1, st[1][1].s1, st[1][2].s1}}, s1);
        Layout::place({{st[0][0].s2, st[0][1].s2, st[0][2].s2}, {st[1][0].s2, st[1][1].s2, st[1][2].s2}}, s2);
        for (int r = 0; r < R; ++r) y[r] = L(0.0f);
        resetLeast();
    }

    // The states back into eq.
    LUMO_LANES_INLINE void store(Eq3& eq) const {
        alignas(64) float first[R * W], second[R * W];
        for (int r = 0; r < R; ++r) {
            s1[r].store(first + r * W);
            s2[r].store(second + r * W);
        }
        for (int ch = 0; ch < 2; ++ch)
            for (int k = 0; k < 3; ++k)
                eq.states[ch][k] = {first[Layout::kLane[ch][k]], second[Layout::kLane[ch][k]]};
    }

    LUMO_LANES_INLINE void resetLeast() {
        for (int r = 0; r < R; ++r) least[r] = L(kDenormalFloor);
    }

    // The states and the outputs of the step before, to go back to.
    struct Held {
        L s1[R], s2[R], y[R];
    };
    LUMO_LANES_INLINE Held held() const {
        Held h;
        for (int r = 0; r < R; ++r) {
            h.s1[r] = s1[r];
            h.s2[r] = s2[r];
            h.y[r] = y[r];
        }
        return h;
    }
    LUMO_LANES_INLINE void putBack(const Held& h) {
        for (int r = 0; r < R; ++r) {
            s1[r] = h.s1[r];
            s2[r] = h.s2[r];
            y[r] = h.y[r];
        }
    }

    // Whether unflushed steps left some state below the floor, where the
    // flush would have changed it (0 included: only the flush turns -0 into
    // +0; a NaN, which the flush keeps, does not count). Lanes without a
    // section do not count. Where `least` is at or above the floor, the
    // smaller of the two is the floor itself.
    LUMO_LANES_INLINE bool belowFloor() const {
        const L floor(kDenormalFloor);
        std::uint32_t below = 0;
        for (int r = 0; r < R; ++r) below |= ~sameBitsMask(min(least[r], floor), floor) & Layout::kSections[r];
        return below != 0;
    }

    // The pipeline's step j where some section has no frame (the first two
    // and the last two steps): those sections keep their states.
    LUMO_LANES_INLINE void endStep(float* left, float* right, int frames, int j) {
        const bool low = j < frames, mid = j >= 1 && j <= frames, high = j >= 2;
        const float on[3] = {low ? -1.0f : 0.0f, mid ? -1.0f : 0.0f, high ? -1.0f : 0.0f};
        L keep[R];
        Layout::place({{on[0], on[1], on[2]}, {on[0], on[1], on[2]}}, keep);
        const int taking = (low ? 1 : 0) | (mid ? 2 : 0) | (high ? 4 : 0);
        L x[R];
        Layout::behind(y, low ? Layout::frame(left, right, j) : L(0.0f), x);
        for (int r = 0; r < R; ++r) {
            // With more than one register, one whose sections all take a
            // frame ticks as in the middle, one whose sections all take
            // none keeps everything (its outputs only reach sections that
            // take none either at the next step). A single register always
            // holds sections of both kinds here.
            const int held = Layout::kSectionsOf[r];
            if (R > 1 && (taking & held) == held) {
                y[r] = biquadTick<W>(sections[r], s1[r], s2[r], x[r]);
            } else if (R == 1 || (taking & held) != 0) {
                L n1 = s1[r], n2 = s2[r];
                y[r] = biquadTick<W>(sections[r], n1, n2, x[r]);
                const auto kept = lessThan(keep[r], L(0.0f));
                s1[r] = select(kept, n1, s1[r]);
                s2[r] = select(kept, n2, s2[r]);
            }
        }
        if (high) Layout::storeOne(left + j - 2, right + j - 2, Layout::highShelf(y));
    }

    // Four steps: frames j .. j + 3 in (read before frames j - 2 .. j + 1
    // are written over them), j - 2 .. j + 1 out. Without Flush the states
    // go unflushed and lower `least`.
    template <bool Flush>
    LUMO_LANES_INLINE void fourSteps(float* left, float* right, int j) {
        L in[4], out[4];
        Layout::fourFrames(left + j, right + j, in);
        for (int k = 0; k < 4; ++k) out[k] = step<Flush>(in[k]);
        Layout::storeFour(left + j - 2, right + j - 2, out);
    }

    // The steps from j (past the last group of four) to the end: single
    // steps while frames come in, then the end steps; frames j - 2 ..
    // frames - 1 out.
    LUMO_LANES_INLINE void lastSteps(float* left, float* right, int frames, int j) {
        for (; j < frames; ++j) Layout::storeOne(left + j - 2, right + j - 2, step<true>(Layout::frame(left, right, j)));
        for (int k = std::max(2, frames); k < frames + 2; ++k) endStep(left, right, frames, k);
    }

private:
    BiquadLaneCoefficients<W> sections[R];
    L s1[R], s2[R];
    // The outputs of the step before.
    L y[R];
    // With unflushed steps, the smallest size a state took.
    L least[R];


    // One coefficient of the three sections, the same for both channels.
    static LUMO_LANES_INLINE void placeCoefficient(const Biquad::Coefficients* const (&c)[3],
                                                   float Biquad::Coefficients::*k, L (&out)[R]) {
        Layout::place({{c[0]->*k, c[1]->*k, c[2]->*k}, {c[0]->*k, c[1]->*k, c[2]->*k}}, out);
    }

    // One step with every section on a frame (the frame in `in` as the
    // layout holds it); returns the register with the high shelf's outputs,
    // frame j - 2's.
    template <bool Flush>
    LUMO_LANES_INLINE L step(const L& in) {
        L x[R];
        Layout::behind(y, in, x);
        for (int r = 0; r < R; ++r) y[r] = tick<Flush>(r, x[r]);
        return Layout::highShelf(y);
    }

    // biquadTick on register r, or without Flush the same tick with its
    // states unflushed and `least` lowered to the smallest size either state
    // took (a NaN, which the flush keeps, is passed over: min returns its
    // second operand).
    template <bool Flush>
    LUMO_LANES_INLINE L tick(int r, const L& x) {
        if constexpr (Flush) {
            return biquadTick<W>(sections[r], s1[r], s2[r], x);
        } else {
            const BiquadLaneCoefficients<W>& c = sections[r];
            const L out = c.b0 * x + s1[r];
            s1[r] = c.b1 * x - c.a1 * out + s2[r];
            s2[r] = c.b2 * x - c.a2 * out;
            least[r] = min(magnitude(s1[r]), least[r]);
            least[r] = min(magnitude(s2[r]), least[r]);
            return out;
        }
    }
    static LUMO_LANES_INLINE L magnitude(const L& v) { return L::fromBits(bits(v) & 0x7fffffffu); }
};

// The eight-lane pipeline, which the tape's direct chunks run beside their
// own steps.
using Pipeline = LanePipeline<ChannelHalves>;

// The pipeline over frames 0 .. frames - 1 of left and right, in place, the
// states kept in eq after. Where the layout asks for it (kUnflushedRuns),
// runs of whole groups of four steps go first without the states' flush,
// which sits on every section's recurrence. The flush changes nothing unless
// some state comes below the floor; if one did, the run's inputs, states
// and pipeline are put back and the run goes again with the flush.
template <class Layout>
LUMO_LANES_INLINE void runPipeline(Eq3& eq, float* left, float* right, int frames) {
    LanePipeline<Layout> p(eq);
    p.endStep(left, right, frames, 0);
    p.endStep(left, right, frames, 1);
    int j = 2;
    constexpr int kRun = 64;
    if constexpr (!Layout::kUnflushedRuns)
        for (; j + 4 <= frames; j += 4) p.template fourSteps<true>(left, right, j);
    while (j + 4 <= frames) {
        const int run = std::min(frames - j, kRun) & ~3;
        alignas(32) float heldLeft[kRun], heldRight[kRun];
        std::copy_n(left + j, run, heldLeft);
        std::copy_n(right + j, run, heldRight);
        const typename LanePipeline<Layout>::Held start = p.held();
        for (int k = j; k < j + run; k += 4) p.template fourSteps<false>(left, right, k);
        if (p.belowFloor()) {
            std::copy_n(heldLeft, run, left + j);
            std::copy_n(heldRight, run, right + j);
            p.putBack(start);
            for (int k = j; k < j + run; k += 4) p.template fourSteps<true>(left, right, k);
        }
        p.resetLeast();
        j += run;
    }
    p.lastSteps(left, right, frames, j);
    p.store(eq);
}

} // namespace lumo::dsp::eq3wide

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#pragma once
// The tape's stages on lanes (tape_kernels.h): the pairs of both channels
// that carry its recursions, the pre-emphasis, the saturation on W lanes,
// the DC blocker with the de-emphasis, and the tone and the mix. Written once
// over the width; each level's file compiles the widths it runs in functions
// of its own target. Internal linkage: no form compiled for one width stands
// in for another.
#include "engine/dsp/common/biquad.h"
#include "engine/dsp/common/denormal.h"
#include "engine/dsp/common/interpolate.h"
#include "engine/dsp/common/lanes.h"
#include "engine/dsp/common/sse2.h"
#include "engine/dsp/common/tanh_single.h"
#include "engine/dsp/effects/tape.h"
#include "engine/dsp/effects/tape_kernels.h"

#include <immintrin.h>

namespace lumo::dsp::tape_stages {
namespace {

// The most frames one chunk takes.
constexpr int kChunk = TapeWobble::kMaxSteps;

// The recursive parts of the tape with the left channel in lane 0 and the
// right in lane 1: each lane does the one-frame preEmphasis, DC blocker,
// deEmphasis and tone operations in the same order. Lanes 2 and 3 carry
// zeros or other frames' samples along unused.
using Pair = Lanes<4>;
LUMO_LANES_INLINE Pair pairOf(float a, float b) { return Pair(Pair::Float{a, b, 0.0f, 0.0f}); }
LUMO_LANES_INLINE Pair pairOf(const float* pair) { return pairOf(pair[0], pair[1]); }
// The pairs' loads and stores, each the one instruction (movsd, movlps,
// movhps, movss).
LUMO_LANES_INLINE Pair loadPair(const float* pair) {
    return Pair(_mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(pair))));
}
LUMO_LANES_INLINE void storePair(float* pair, const Pair& v) { _mm_storel_pi(reinterpret_cast<__m64*>(pair), v.v); }
// Lanes 2 and 3 into pair.
LUMO_LANES_INLINE void storeHighPair(float* pair, const Pair& v) {
    _mm_storeh_pi(reinterpret_cast<__m64*>(pair), v.v);
}
// Lanes 0 and 1 of a pair into left and right.
LUMO_LANES_INLINE void storePair(float* left, float* right, const Pair& v) {
    _mm_store_ss(left, v.v);
    _mm_store_ss(right, _mm_shuffle_ps(v.v, v.v, 1));
}
// Lane K of x in every lane.
template <int K>
LUMO_LANES_INLINE Pair laneOf(const Pair& x) { return Pair(__builtin_shufflevector(x.v, x.v, K, K, K, K)); }
// Lanes 0 and 1 of a, then lanes 0 and 1 of b.
LUMO_LANES_INLINE Pair lowPairs(const Pair& a, const Pair& b) {
    return Pair(__builtin_shufflevector(a.v, b.v, 0, 1, 4, 5));
}
// The lanes' sizes.
LUMO_LANES_INLINE Pair magnitude(const Pair& x) { return Pair::fromBits(bits(x) & 0x7fffffffu); }

// Pre-emphasis, one frame's pair a step: s = s + (x - s)(1 - f), flushed,
// and the lift x + 0.7 (x - s).
struct PreEmphasisLanes {
    Pair rest, lift, state;
    LUMO_LANES_INLINE explicit PreEmphasisLanes(const Tape& tape)
        : rest(tape.emphasisTerms[0]), lift(0.7f), state(pairOf(tape.preEmphasisStates)) {}
    // The state after the pair x, or without Flush the same step with the
    // state unflushed.
    template <bool Flush = true>
    LUMO_LANES_INLINE Pair advance(const Pair& x) {
        state = state + (x - state) * rest;
        if constexpr (Flush) state = flushTiny(state);
        return state;
    }
    // The lifted pair.
    LUMO_LANES_INLINE Pair operator()(const Pair& x) {
        advance(x);
        return x + lift * (x - state);
    }
    // Frames 0 .. 3 of left and right: the states a pair at a time, the lift
    // four frames of a channel at a time (its operations per lane the same).
    LUMO_LANES_INLINE void fourFrames(const float* left, const float* right, float* outLeft, float* outRight) {
        Pair unused(0.0f);
        fourFrames<true>(left, right, outLeft, outRight, unused);
    }
    // fourFrames, or without Flush the same frames with the states unflushed
    // and `least` lowered to the smallest size a channel's state took (a NaN,
    // which the flush keeps, is passed over), once for the four frames.
    template <bool Flush>
    LUMO_LANES_INLINE void fourFrames(const float* left, const float* right, float* outLeft, float* outRight,
                                      Pair& least) {
        const sse2::FramePairs x = sse2::pairsOf(left, right);
        const Pair s0 = advance<Flush>(x.frame[0]);
        const Pair s1 = advance<Flush>(x.frame[1]);
        const Pair s2 = advance<Flush>(x.frame[2]);
        const Pair s3 = advance<Flush>(x.frame[3]);
        const Pair l = Pair::load(left), r = Pair::load(right);
        const Pair a = lowPairs(s0, s1), b = lowPairs(s2, s3);
        if constexpr (!Flush) {
            least = min(magnitude(a), least);
            least = min(magnitude(b), least);
        }
        const Pair sLeft(__builtin_shufflevector(a.v, b.v, 0, 2, 4, 6));
        const Pair sRight(__builtin_shufflevector(a.v, b.v, 1, 3, 5, 7));
        (l + lift * (l - sLeft)).store(outLeft);
        (r + lift * (r - sRight)).store(outRight);
    }
};

// Frames i .. frames - 1 through the pre-emphasis, its state kept after. The
// lanes come by value: a copy of their own stays in registers through the
// loop, where stores through the output pointers could otherwise reach them.
LUMO_TAPE_STAGE void preEmphasise(Tape& tape, PreEmphasisLanes tick, const float* left, const float* right,
                                  float* outLeft, float* outRight, int i, int frames) {
    for (; i + 4 <= frames; i += 4) tick.fourFrames(left + i, right + i, outLeft + i, outRight + i);
    for (; i < frames; ++i) storePair(outLeft + i, outRight + i, tick(pairOf(left[i], right[i])));
    storePair(tape.preEmphasisStates, tick.state);
}

// Saturate on W lanes: tanh(read drive + bias) makeUp of the cubic read of
// taps y[0] .. y[3] at fraction t, each lane the one-frame operations. The
// gains are broadcast once, where the loop that uses them starts.
template <int W>
struct SaturationLanes {
    using L = Lanes<W>;
    L drive, bias, makeUp;

    LUMO_LANES_INLINE explicit SaturationLanes(const Tape& tape)
        : drive(tape.driveGain), bias(tape.bias), makeUp(tape.makeUpGain) {}

    LUMO_LANES_INLINE L operator()(const L (&y)[4], const L& t) const {
        const L read = cubicInterpolate<L>(y[0], y[1], y[2], y[3], t);
        return tanhSingle(read * drive + bias) * makeUp;
    }
    // One channel's frames i .. i + W - 1, its taps read from y[0] .. y[3].
    LUMO_LANES_INLINE void frames(const float* const (&y)[4], const float* fractions, float* out, int i) const {
        const L taps[4] = {L::load(y[0] + i), L::load(y[1] + i), L::load(y[2] + i), L::load(y[3] + i)};
        (*this)(taps, L::load(fractions + i)).store(out + i);
    }
    // The same where the taps are four successive runs, y[k] = run + k: one
    // pointer for the four loads.
    LUMO_LANES_INLINE void framesOfRun(const float* run, const float* fractions, float* out, int i) const {
        const float* y = run + i;
        const L taps[4] = {L::load(y), L::load(y + 1), L::load(y + 2), L::load(y + 3)};
        (*this)(taps, L::load(fractions + i)).store(out + i);
    }
};

// One channel's saturation of frames i .. count - 1 (count - i a multiple of
// four), W frames at a time, the last four on four lanes.
template <int W>
LUMO_LANES_INLINE void saturateChannel(const Tape& tape, const float* const (&y)[4], const float* fractions,
                                       float* out, int i, int count) {
    const SaturationLanes<W> lanes(tape);
    for (; i + W <= count; i += W) lanes.frames(y, fractions, out, i);
    if constexpr (W > 4) {
        if (i < count) SaturationLanes<4>(tape).frames(y, fractions, out, i);
    }
}

// The DC blocker and the de-emphasis of the saturated pairs. Both filters
// have the form y = flush(((x - c1 xPrev) + c2 yPrev) r), r = 1 / h, the DC
// blocker with c1 = r = 1 (exact: its operations unchanged), so one register
// runs both a frame apart: lanes 0 and 1 block frame n's DC while lanes 2 and
// 3 de-emphasise frame n - 1, whose blocked pair the lanes 0 and 1 gave one
// step before. The de-emphasised pairs go out interleaved (frame n's left at
// 2 n, its right at 2 n + 1); one more step at the end de-emphasises the last
// frame.
struct BlockAndDeEmphasisLanes {
    Pair inScale, outScale, reciprocal;
    // The input and output of the step before: the DC blocker's in lanes 0
    // and 1, the de-emphasis's in lanes 2 and 3.
    Pair input, output;

    BlockAndDeEmphasisLanes() = default;
    // Frame 0, whose lanes 2 and 3 would de-emphasise the frame before, done
    // already: they take that frame's input and output instead.
    LUMO_LANES_INLINE BlockAndDeEmphasisLanes(const Tape& tape, const Pair& first)
        : inScale(Pair::Float{1.0f, 1.0f, tape.emphasis, tape.emphasis}),
          outScale(Pair::Float{tape.dcCoefficient, tape.dcCoefficient, tape.emphasisTerms[2], tape.emphasisTerms[2]}),
          reciprocal(Pair::Float{1.0f, 1.0f, tape.deEmphasisScale(), tape.deEmphasisScale()}),
          input(pairOf(tape.dcInput)), output(pairOf(tape.dcOutput)) {
        step(first);
        input = lowPairs(input, pairOf(tape.deEmphasisInput));
        output = lowPairs(output, pairOf(tape.deEmphasisOutput));
    }
    // One step, or without Flush the same step with its outputs unflushed and
    // `least` lowered to the smallest size an output took (a NaN, which the
    // flush keeps, is passed over: the minimum returns its second operand).
    // The flush sits on both recursions' paths from one output to the next.
    template <bool Flush = true>
    LUMO_LANES_INLINE void step(const Pair& s, [[maybe_unused]] Pair* least = nullptr) {
        const Pair x = lowPairs(s, output);
        const Pair y = ((x - inScale * input) + outScale * output) * reciprocal;
        input = x;
        if constexpr (Flush) {
            output = flushTiny(y);
        } else {
            output = y;
            *least = min(magnitude(y), *least);
        }
    }
    // Lanes 2 and 3 of the output, the de-emphasised pair of the frame before.
    LUMO_LANES_INLINE void storeDeEmphasised(float* pair) const { storeHighPair(pair, output); }
    // Frames n .. n + 3 in, the de-emphasised pairs of n - 1 .. n + 2 out.
    template <bool Flush>
    LUMO_LANES_INLINE void fourFrames(const float* satLeft, const float* satRight, float* pairs, Pair& least) {
        const sse2::FramePairs s = sse2::pairsOf(satLeft, satRight);
        for (int j = 0; j < 4; ++j) {
            step<Flush>(s.frame[j], &least);
            storeDeEmphasised(pairs + 2 * j);
        }
    }
};

// Whether unflushed steps changed nothing the flush would have: no output
// came below the floor (0 included: only the flush turns -0 into +0).
LUMO_LANES_INLINE bool noneBelowFloor(const Pair& least) {
    return _mm_movemask_ps((__m128)lessThan(least, Pair(kDenormalFloor)).v) == 0;
}

// Where `least` says some output of unflushed steps came below the floor:
// the lanes back to `start` and groups of four frames from i again, with the
// flush.
LUMO_TAPE_STAGE void flushedAgainIfBelowFloor(BlockAndDeEmphasisLanes& lanes, const BlockAndDeEmphasisLanes& start,
                                              Pair least, const float* satLeft, const float* satRight, float* pairs,
                                              int i, int groups) {
    if (noneBelowFloor(least)) return;
    lanes = start;
    for (int g = 0; g < groups; ++g)
        lanes.fourFrames<true>(satLeft + i + 4 * g, satRight + i + 4 * g, pairs + 2 * (i - 1 + 4 * g), least);
}

// Frames i .. i + 4 groups - 1 through the lanes four at a time, first
// without the flush; if some output came below the floor, the lanes are put
// back and the frames go again with the flush. The de-emphasised pairs of
// frames i - 1 on go to pairs.
LUMO_TAPE_STAGE void blockFourFramesEach(BlockAndDeEmphasisLanes& lanes, const float* satLeft, const float* satRight,
                                         float* pairs, int i, int groups) {
    const BlockAndDeEmphasisLanes start = lanes;
    Pair least(kDenormalFloor);
    for (int g = 0; g < groups; ++g)
        lanes.fourFrames<false>(satLeft + i + 4 * g, satRight + i + 4 * g, pairs + 2 * (i - 1 + 4 * g), least);
    flushedAgainIfBelowFloor(lanes, start, least, satLeft, satRight, pairs, i, groups);
}

// Frames i .. frames - 1 (i at least 1) through the DC blocker and the
// de-emphasis, the states kept after the last; the lanes by value as above.
LUMO_TAPE_STAGE void blockAndDeEmphasise(Tape& tape, BlockAndDeEmphasisLanes lanes, const float* satLeft,
                                         const float* satRight, float* out, int i, int frames) {
    const int groups = (frames - i) / 4;
    blockFourFramesEach(lanes, satLeft, satRight, out, i, groups);
    for (i += 4 * groups; i < frames; ++i) {
        lanes.step(pairOf(satLeft[i], satRight[i]));
        lanes.storeDeEmphasised(out + 2 * (i - 1));
    }
    const Pair blocked = lanes.output;
    const Pair saturated = lanes.input;
    lanes.step(Pair(0.0f));
    lanes.storeDeEmphasised(out + 2 * (frames - 1));
    storePair(tape.dcInput, saturated);
    storePair(tape.dcOutput, blocked);
    storeHighPair(tape.deEmphasisInput, lanes.input);
    storeHighPair(tape.deEmphasisOutput, lanes.output);
}

// The saturation of both channels from frame i on: eight frames, or the last
// four before `end` (a multiple of four), each channel's taps the four
// successive runs from runs[channel] (a direct chunk's). Returns the frame
// after.
LUMO_LANES_INLINE int saturateAhead(const Tape& tape, const SaturationLanes<8>& lanes,
                                    const float* const (&runs)[2], const float* fractions, float* satLeft,
                                    float* satRight, int i, int end) {
    if (i + 8 <= end) {
        lanes.framesOfRun(runs[0], fractions, satLeft, i);
        lanes.framesOfRun(runs[1], fractions, satRight, i);
        return i + 8;
    }
    const SaturationLanes<4> four(tape);
    four.framesOfRun(runs[0], fractions, satLeft, i);
    four.framesOfRun(runs[1], fractions, satRight, i);
    return i + 4;
}

// Two channels' eight lanes side by side, a in lanes 0 .. 7, and back.
LUMO_LANES_INLINE Lanes<16> joined(const Lanes<8>& a, const Lanes<8>& b) {
    return Lanes<16>(__builtin_shufflevector(a.v, b.v, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
}
LUMO_LANES_INLINE Lanes<8> lowEight(const Lanes<16>& x) {
    return Lanes<8>(__builtin_shufflevector(x.v, x.v, 0, 1, 2, 3, 4, 5, 6, 7));
}
LUMO_LANES_INLINE Lanes<8> highEight(const Lanes<16>& x) {
    return Lanes<8>(__builtin_shufflevector(x.v, x.v, 8, 9, 10, 11, 12, 13, 14, 15));
}

// saturateAhead with both channels' eight frames on one sixteen-lane
// register, the left in lanes 0 .. 7 (for AVX-512).
LUMO_LANES_INLINE int saturateAheadSixteen(const Tape& tape, const SaturationLanes<16>& lanes,
                                           const float* const (&runs)[2], const float* fractions,
                                           float* satLeft, float* satRight, int i, int end) {
    if (i + 8 > end)
        return saturateAhead(tape, SaturationLanes<8>(tape), runs, fractions, satLeft, satRight, i, end);
    using L = Lanes<8>;
    const L t = L::load(fractions + i);
    const float* const y[2] = {runs[0] + i, runs[1] + i};
    Lanes<16> taps[4];
    for (int k = 0; k < 4; ++k) taps[k] = joined(L::load(y[0] + k), L::load(y[1] + k));
    const Lanes<16> out = lanes(taps, joined(t, t));
    lowEight(out).store(satLeft + i);
    highEight(out).store(satRight + i);
    return i + 8;
}

// The equaliser's pipeline steps beside a direct chunk's own (directStages
// with WithEq): at its step j frame j goes in and frame j - 2 comes out, so
// its group of four steps from e + 2 gives frames e .. e + 3. Its steps go
// unflushed as in its own runs (eq3wide::runPipeline); if a state came below

// The mix without a tone filter, W frames of each channel at a time from
// frame i, as many groups as the frames hold: the de-emphasised pairs split
// into their channels, then in + (d - in) m. Returns the frame after.
template <int W>
LUMO_LANES_INLINE int mixLanes(const float* deEmphasised, const float* mixes, float* left, float* right, int i,
                               int frames) {
    using L = Lanes<W>;
    for (; i + W <= frames; i += W) {
        const L a = L::load(deEmphasised + 2 * i), b = L::load(deEmphasised + 2 * i + W);
        L d[2];
        if constexpr (W == 4) {
            d[0] = L(__builtin_shufflevector(a.v, b.v, 0, 2, 4, 6));
            d[1] = L(__builtin_shufflevector(a.v, b.v, 1, 3, 5, 7));
        } else {
            // Each half to frames 0, 1, 4, 5 and 2, 3, 6, 7, then the pairs of
            // frames in order: two in-half shuffles and two of whole pairs.
            const auto left = __builtin_shufflevector(a.v, b.v, 0, 2, 8, 10, 4, 6, 12, 14);
            const auto right = __builtin_shufflevector(a.v, b.v, 1, 3, 9, 11, 5, 7, 13, 15);
            d[0] = L(__builtin_shufflevector(left, left, 0, 1, 4, 5, 2, 3, 6, 7));
            d[1] = L(__builtin_shufflevector(right, right, 0, 1, 4, 5, 2, 3, 6, 7));
        }
        const L m = L::load(mixes + i);
        float* const out[2] = {left + i, right + i};
        for (int c = 0; c < 2; ++c) {
            const L in = L::load(out[c]);
            (in + (d[c] - in) * m).store(out[c]);
        }
    }
    return i;
}

// The tone (ToneMode -1: low-pass, 1: shelf, 0: none) on the de-emphasised
// pairs and the mix, in place on left and right, from frame i on.
template <int ToneMode>
LUMO_TAPE_STAGE void toneAndMix(Tape& tape, const float* deEmphasised, const float* mixes, float* left, float* right,
                                int i, int frames) {
    // No recursion left: four frames of a channel at a time.
    if constexpr (ToneMode == 0) i = mixLanes<4>(deEmphasised, mixes, left, right, i, frames);
    const Pair lowPass(tape.toneLowPassCoefficient);
    const BiquadLaneCoefficients<4> shelf = Biquad::inLanes<4>(tape.toneShelf);
    Pair toneState = pairOf(tape.toneLowPassStates);
    Pair s1 = pairOf(tape.toneShelfStates[0].s1, tape.toneShelfStates[1].s1);
    Pair s2 = pairOf(tape.toneShelfStates[0].s2, tape.toneShelfStates[1].s2);
    // One frame: the de-emphasised pair d, the dry pair in, the mix m in every lane.
    auto tick = [&](Pair d, const Pair& in, const Pair& m) {
        if constexpr (ToneMode < 0) {
            toneState = flushTiny(toneState + (d - toneState) * lowPass);
            d = toneState;
        } else if constexpr (ToneMode > 0) {
            d = biquadTick<4>(shelf, s1, s2, d);
        }
        return in + (d - in) * m;
    };
    for (; i + 4 <= frames; i += 4) {
        const sse2::FramePairs in = sse2::pairsOf(left + i, right + i);
        const Pair m = Pair::load(mixes + i);
        const float* d = deEmphasised + 2 * i;
        const Pair out[4] = {tick(loadPair(d), in.frame[0], laneOf<0>(m)), tick(loadPair(d + 2), in.frame[1], laneOf<1>(m)),
                             tick(loadPair(d + 4), in.frame[2], laneOf<2>(m)),
                             tick(loadPair(d + 6), in.frame[3], laneOf<3>(m))};
        sse2::storePairs(left + i, right + i, out[0].v, out[1].v, out[2].v, out[3].v);
    }
    for (; i < frames; ++i)
        storePair(left + i, right + i, tick(loadPair(deEmphasised + 2 * i), pairOf(left[i], right[i]), Pair(mixes[i])));
    if constexpr (ToneMode < 0) storePair(tape.toneLowPassStates, toneState);
    if constexpr (ToneMode > 0) {
        float pair[2];
        storePair(pair, s1);
        tape.toneShelfStates[0].s1 = pair[0];
        tape.toneShelfStates[1].s1 = pair[1];
        storePair(pair, s2);
        tape.toneShelfStates[0].s2 = pair[0];
        tape.toneShelfStates[1].s2 = pair[1];
    }
}

} // namespace
} // namespace lumo::dsp::tape_stages

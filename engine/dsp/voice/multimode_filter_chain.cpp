// The state-variable chain of one pair of multimode filters (a voice's two
// sides in the lanes of one vector), alone or with a second pair after it in
// series, and its forms at each SIMD level.
#include "engine/dsp/voice/multimode_filter_lanes.h"

#include <type_traits>

namespace lumo::dsp {
namespace {

using namespace multimode_detail;
using L = Lanes<4>;

// One pair of type T (a voice's two sides, linear, no drive) in the lanes of
// one vector, lane 0 the left side and lane 1 the right. A type of two stages
// runs its second stage in lanes 2 and 3 StageLag (1 or 2) samples behind the
// first (kLag), so that one four-lane step advances both stages: the first
// stage's output of sample i is the second's input of sample i, as in
// runSvfLanes. Two samples rather than one keep the feed off the step's
// recurrence: the second stage takes an output the step before last made, so
// the next step waits only for the states (one sample behind, it also waits
// for the output and its shuffle); it takes one more register, and pays at
// every level, even with the 16 registers below AVX-512 (about a tenth off a
// low-pass 24 before the high-pass 12). A type of one stage keeps lanes 2
// and 3 at zero (its input scale is 0 there). Per side, exactly
// runSvfLanes' arithmetic and states.
template <std::uint32_t T, int StageLag>
struct PairLanes {
    static_assert(StageLag == 1 || StageLag == 2);
    static constexpr bool kTwoStages = T == MultimodeFilter::Lp24 || T == MultimodeFilter::Hp24;
    static constexpr int kLag = kTwoStages ? StageLag : 0;
    // The steps by which the second stage's lanes (2 and 3) lag the first's.
    static constexpr int kSecondLag = kTwoStages ? kLag : 1;
    L g, k, a1, scale, s1, s2;
    // The first stage's outputs (lanes 0 and 1) of the last step and of the
    // one before; the one StageLag steps back feeds the second stage.
    L feed = L(0.0f);
    L lastFeed = L(0.0f);

    PairLanes(MultimodeFilter* const* filt, const LaneBlock* blocks) {
        const float gl = blocks[0].g;
        const float gr = blocks[1].g;
        const float kl = blocks[0].k;
        const float kr = blocks[1].k;
        const float al = 1.0f / (1.0f + gl * (gl + kl));
        const float ar = 1.0f / (1.0f + gr * (gr + kr));
        // Lanes 2 and 3 of a one-stage type: gain 0 and damping 0 keep them
        // at zero, as runSvfLanes' idle lanes.
        const float hi = kTwoStages ? 1.0f : 0.0f;
        g = L(L::Float{gl, gr, hi * gl, hi * gr});
        k = L(L::Float{kl, kr, hi * kl, hi * kr});
        a1 = kTwoStages ? L(L::Float{al, ar, al, ar}) : L(L::Float{al, ar, 1.0f, 1.0f});
        scale = L(L::Float{blocks[0].scale, blocks[1].scale, 0.0f, 0.0f});
        s1 = L(L::Float{filt[0]->svf[0].s1, filt[1]->svf[0].s1, filt[0]->svf[1].s1, filt[1]->svf[1].s1});
        s2 = L(L::Float{filt[0]->svf[0].s2, filt[1]->svf[0].s2, filt[0]->svf[1].s2, filt[1]->svf[1].s2});
        if constexpr (!kTwoStages) {
            s1 = pickInFours<0, 1, 4, 5>(s1, L(0.0f));
            s2 = pickInFours<0, 1, 4, 5>(s2, L(0.0f));
        }
    }

    // The states back, flushed as runSvfLanes flushes them (a one-stage type
    // flushes its unused second stage too).
    void store(MultimodeFilter* const* filt) const {
        alignas(16) float st[2][4];
        s1.store(st[0]);
        s2.store(st[1]);
        for (int c = 0; c < 2; ++c) {
            filt[c]->svf[0].s1 = flushTiny(st[0][c]);
            filt[c]->svf[0].s2 = flushTiny(st[1][c]);
            filt[c]->svf[1].s1 = flushTiny(kTwoStages ? st[0][2 + c] : filt[c]->svf[1].s1);
            filt[c]->svf[1].s2 = flushTiny(kTwoStages ? st[1][2 + c] : filt[c]->svf[1].s2);
        }
    }

    // One step on the pair x (lanes 0 and 1; lanes 2 and 3 are not read):
    // returns the type's output pair in lanes 0 and 1, of this sample for a
    // one-stage type and of the one kLag samples back for a two-stage type.
    __attribute__((always_inline)) L step(const L& x) {
        using F = MultimodeFilter;
        const L xs = scale * x + L(0.0f);
        if constexpr (kTwoStages) {
            const L in = pickInFours<0, 1, 4, 5>(xs, StageLag == 2 ? lastFeed : feed);
            const SvfLaneOutputs<4> o = svfStep<4>(s1, s2, in, g, a1);
            const L y = T == F::Lp24 ? o.low : svfHigh<4>(in, k, o);
            if constexpr (StageLag == 2) lastFeed = feed;
            feed = y;
            return pickInFours<2, 3, 6, 7>(y, y);
        } else {
            const SvfLaneOutputs<4> o = svfStep<4>(s1, s2, xs, g, a1);
            if constexpr (T == F::Lp12) {
                return o.low;
            } else if constexpr (T == F::Hp12) {
                return svfHigh<4>(xs, k, o);
            } else if constexpr (T == F::Bp) {
                return o.band;
            } else {
                return o.low + svfHigh<4>(xs, k, o);
            }
        }
    }

    // step where the first stage, the second or both have no sample (before
    // the first sample reaches the second stage, after the last has left the
    // first): a stage without one keeps its states.
    L stepPartly(const L& x, bool first, bool second) {
        const L keep1 = s1;
        const L keep2 = s2;
        const L y = step(x);
        // Lanes 0 and 1 from a, lanes 2 and 3 from b.
        auto join = [](const L& a, const L& b) { return pickInFours<0, 1, 6, 7>(a, b); };
        if (!first) {
            s1 = join(keep1, s1);
            s2 = join(keep2, s2);
        }
        if (!second) {
            s1 = join(s1, keep1);
            s2 = join(s2, keep2);
        }
        return y;
    }
};

// Marks a chain of one pair.
constexpr std::uint32_t kNoFilter = 0xFFFFFFFFu;

// The missing second pair of such a chain: passes its input on.
struct NoLanes {
    static constexpr int kLag = 0;
    static constexpr int kSecondLag = 1;
    NoLanes(MultimodeFilter* const*, const LaneBlock*) {}
    L step(const L& x) { return x; }
    L stepPartly(const L& x, bool, bool) { return x; }
    void store(MultimodeFilter* const*) const {}
};

// A pair of type T1 and, when T2 is not kNoFilter, a pair of type T2 after
// it in series, on the same two buffers, in one pass over them: each sample
// goes through both pairs' PairLanes steps (the second pair's input is the
// first's output, as the buffer would carry it between two passes), so the
// two pairs' recurrences overlap. The output of frame i leaves kLag steps
// later, written back over frames already read. Inlined into a plain, an
// AVX2 and an AVX-512 function (the same operations), all with second stages
// two samples behind (StageLag).
template <std::uint32_t T1, std::uint32_t T2, int StageLag>
__attribute__((always_inline)) inline void svfChain(MultimodeFilter* const* filt, float* const* buffers,
                                                    const LaneBlock* blocks, int n) {
    using First = PairLanes<T1, StageLag>;
    using Second = std::conditional_t<T2 != kNoFilter, PairLanes<T2, StageLag>, NoLanes>;
    First one(filt, blocks);
    Second two(filt + 2, blocks + 2);
    constexpr int kFirstLag = First::kLag;
    constexpr int kLag = kFirstLag + Second::kLag;
    float* left = buffers[0];
    float* right = buffers[1];
    // Whether the stage that lags `lag` steps has a sample in step t.
    auto has = [n](int t, int lag) { return t >= lag && t - lag < n; };
    alignas(16) float out[4];
    // A step before every stage has a sample or after the first has none:
    // frame t in (or silence past the end), frame t - kLag out.
    auto stepPartly = [&](int t) __attribute__((always_inline)) {
        const L x = t < n ? L(L::Float{left[t], right[t], 0.0f, 0.0f}) : L(0.0f);
        const L y = two.stepPartly(one.stepPartly(x, has(t, 0), has(t, First::kSecondLag)), has(t, kFirstLag),
                                   has(t, kFirstLag + Second::kSecondLag));
        if (has(t, kLag)) {
            y.store(out);
            left[t - kLag] = out[0];
            right[t - kLag] = out[1];
        }
    };
    int t = 0;
    for (; t < kLag; ++t) stepPartly(t);
    // The full steps on copies of the pairs that nothing else refers to, so
    // that their states stay in registers through the loop (the pairs
    // themselves, which stepPartly refers to as well, are kept in memory).
    First oneHere = one;
    Second twoHere = two;
    // Frames t .. t + 3 in, frames t - kLag .. t + 3 - kLag out (all read).
    for (; t + 4 <= n; t += 4) {
        L frame[4];
        framePairs(left + t, right + t, frame);
        for (L& f : frame) f = twoHere.step(oneHere.step(f));
        storeFramePairs(left + t - kLag, right + t - kLag, frame);
    }
    for (; t < n; ++t) {
        twoHere.step(oneHere.step(L(L::Float{left[t], right[t], 0.0f, 0.0f}))).store(out);
        left[t - kLag] = out[0];
        right[t - kLag] = out[1];
    }
    one = oneHere;
    two = twoHere;
    for (; t < n + kLag; ++t) stepPartly(t);
    one.store(filt);
    two.store(filt + 2);
}

// The chain's forms: compiled for SSE2; for AVX2 (three-operand
// instructions); for AVX-512, whose 32 vector registers (its operations still
// on four lanes) hold two pairs' states, settings and frames in flight.
struct ChainSse2 {
    template <std::uint32_t T1, std::uint32_t T2>
    static void run(MultimodeFilter* const* filt, float* const* buffers, const LaneBlock* blocks, int n) {
        svfChain<T1, T2, 2>(filt, buffers, blocks, n);
    }
};
struct ChainAvx2 {
    template <std::uint32_t T1, std::uint32_t T2>
    __attribute__((target("avx2"))) static void run(MultimodeFilter* const* filt, float* const* buffers,
                                                    const LaneBlock* blocks, int n) {
        svfChain<T1, T2, 2>(filt, buffers, blocks, n);
    }
};
struct ChainAvx512 {
    template <std::uint32_t T1, std::uint32_t T2>
    __attribute__((LUMO_AVX512VL_TARGET)) static void run(MultimodeFilter* const* filt, float* const* buffers,
                                                          const LaneBlock* blocks, int n) {
        svfChain<T1, T2, 2>(filt, buffers, blocks, n);
    }
};

} // namespace

namespace {

template <class Form>
constexpr FilterKernels filterKernelsOf(bool eightLaneGroups) {
    using F = MultimodeFilter;
    return {{&Form::template run<F::Lp12, kNoFilter>, &Form::template run<F::Lp24, kNoFilter>,
             &Form::template run<F::Hp12, kNoFilter>, &Form::template run<F::Hp24, kNoFilter>,
             &Form::template run<F::Bp, kNoFilter>, &Form::template run<F::Notch, kNoFilter>},
            {&Form::template run<F::Lp12, F::Hp12>, &Form::template run<F::Lp24, F::Hp12>,
             &Form::template run<F::Hp12, F::Hp12>, &Form::template run<F::Hp24, F::Hp12>,
             &Form::template run<F::Bp, F::Hp12>, &Form::template run<F::Notch, F::Hp12>},
            eightLaneGroups};
}

} // namespace

const FilterKernels& filterKernels(SimdLevel level) {
    static constexpr FilterKernels sse2 = filterKernelsOf<ChainSse2>(false);
    static constexpr FilterKernels avx2 = filterKernelsOf<ChainAvx2>(true);
    static constexpr FilterKernels avx512 = filterKernelsOf<ChainAvx512>(true);
    return kernelsForLevel(level, sse2, avx2, avx512);
}

void multimode_detail::runSvfChain(std::uint32_t type, bool beforeHp12, MultimodeFilter* const* filt,
                                   float* const* buffers, const LaneBlock* blocks, int n) {
    const FilterKernels& k = filt[0]->kernels();
    const ChainRun* runs = beforeHp12 ? k.beforeHp12 : k.alone;
    runs[std::min<std::uint32_t>(type, MultimodeFilter::Notch)](filt, buffers, blocks, n);
}

} // namespace lumo::dsp

#pragma once
// The tape's flutter terms on lanes of its generator (tape_kernels.h): the
// scalar step's term, the generator's jumps, and the terms of several steps
// or whole chunks at once on W lanes, written once over the width. Each
// level's file (tape_kernels_<level>.cpp) includes this and compiles the
// width it runs in a function of its own target; everything here has
// internal linkage, so no form compiled for one width stands in for another.
#include "engine/dsp/common/lanes.h"
#include "engine/dsp/common/random.h"
#include "engine/dsp/effects/tape.h"

#include <cstdint>
#include <cstring>

namespace lumo::dsp::tape_stages {
namespace {

// The flutter phase's move for a generator state: the scalar step's uniform
// and term.
inline float flutterTerm(std::uint32_t state, float increment) {
    const float u = static_cast<float>(state) * 2.3283064365386963e-10f;
    return 0.002f * (2.0f * u - 1.0f) + increment;
}

// The generator a fixed number of steps on. xorshift32 is linear over the
// bits, so those steps of a state are the XOR of the same steps of each of its
// bytes, looked up in four tables of 256.
struct GeneratorJump {
    std::uint32_t bytes[4][256];
};
constexpr GeneratorJump makeJump(int steps) {
    GeneratorJump j{};
    for (int b = 0; b < 4; ++b)
        for (std::uint32_t v = 0; v < 256; ++v) {
            std::uint32_t x = v << (8 * b);
            for (int k = 0; k < steps; ++k) x = XorShift32::step(x);
            j.bytes[b][v] = x;
        }
    return j;
}
inline std::uint32_t jumpBy(const GeneratorJump& j, std::uint32_t x) {
    return j.bytes[0][x & 0xFF] ^ j.bytes[1][(x >> 8) & 0xFF] ^ j.bytes[2][(x >> 16) & 0xFF] ^ j.bytes[3][x >> 24];
}
template <int Steps>
constexpr GeneratorJump kJump = makeJump(Steps);

// xorshift32 on W lanes of states.
template <int W>
LUMO_LANES_INLINE typename Lanes<W>::Bits xorshiftLanes(const typename Lanes<W>::Bits& state) {
    using Bits = typename Lanes<W>::Bits;
    Bits x = state ^ (state << 13);
    x = x ^ Bits(x.v >> 17);
    return x ^ (x << 5);
}

// flutterTerm on W lanes of states: the state split in halves converts
// exactly, and the two halves' sum is the one rounding of the conversion, so
// the same floats. The halves come scaled by powers of two, exactly, so that
// their sum is 2 u at once: the rounding of a sum scaled by a power of two is
// the scaled rounding.
template <int W>
LUMO_LANES_INLINE Lanes<W> flutterTerms(const typename Lanes<W>::Bits& x, const Lanes<W>& increment) {
    using L = Lanes<W>;
    typedef std::int32_t Ints __attribute__((vector_size(4 * W)));
    const L high(__builtin_convertvector((Ints)(x.v >> 16), typename L::Float));
    const L low(__builtin_convertvector((Ints)(x.v & 0xFFFFu), typename L::Float));
    const L twiceU = high * L(0x1p-15f) + low * L(0x1p-31f);
    return L(0.002f) * (twiceU - L(1.0f)) + increment;
}

// Rows of terms, row i holding step i of each lane j (kSteps rows of W),
// into the order of the steps: lane j's steps are steps kSteps j .. on.
LUMO_LANES_INLINE void termsInOrder(const Lanes<4> (&rows)[16], float* terms) {
    for (int i = 0; i < 16; i += 4) {
        __m128 r0 = rows[i].v, r1 = rows[i + 1].v, r2 = rows[i + 2].v, r3 = rows[i + 3].v;
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        _mm_storeu_ps(terms + i, r0);
        _mm_storeu_ps(terms + 16 + i, r1);
        _mm_storeu_ps(terms + 32 + i, r2);
        _mm_storeu_ps(terms + 48 + i, r3);
    }
}
// Within each half, four lanes of four rows (unpcklps, unpckhps, shufps);
// then the halves (vperm2f128).
LUMO_LANES_INLINE void termsInOrder(const Lanes<8> (&rows)[8], float* terms) {
    using F = Lanes<8>::Float;
    F t[8], q[8];
    for (int k = 0; k < 4; ++k) {
        t[2 * k] = __builtin_shufflevector(rows[2 * k].v, rows[2 * k + 1].v, 0, 8, 1, 9, 4, 12, 5, 13);
        t[2 * k + 1] = __builtin_shufflevector(rows[2 * k].v, rows[2 * k + 1].v, 2, 10, 3, 11, 6, 14, 7, 15);
    }
    for (int h = 0; h < 2; ++h)
        for (int k = 0; k < 2; ++k) {
            const F& a = t[4 * h + k];
            const F& b = t[4 * h + k + 2];
            q[4 * h + 2 * k] = __builtin_shufflevector(a, b, 0, 1, 8, 9, 4, 5, 12, 13);
            q[4 * h + 2 * k + 1] = __builtin_shufflevector(a, b, 2, 3, 10, 11, 6, 7, 14, 15);
        }
    for (int k = 0; k < 4; ++k) {
        Lanes<8>(__builtin_shufflevector(q[k], q[k + 4], 0, 1, 2, 3, 8, 9, 10, 11)).store(terms + 8 * k);
        Lanes<8>(__builtin_shufflevector(q[k], q[k + 4], 4, 5, 6, 7, 12, 13, 14, 15)).store(terms + 32 + 8 * k);
    }
}

// W lanes of the generator, lane j from the state Steps j steps on.
template <int W, int Steps>
LUMO_LANES_INLINE typename Lanes<W>::Bits flutterLaneStarts(std::uint32_t generator) {
    typename Lanes<W>::BitsVector start{};
    start[0] = generator;
    for (int j = 1; j < W; ++j) start[j] = jumpBy(kJump<Steps>, start[j - 1]);
    return typename Lanes<W>::Bits(start);
}

// The kMaxSteps terms of flutterTermsAhead from W lanes of the generator,
// lane j from the state kSteps j steps on, each kSteps steps; returns the
// state after `frames` steps.
template <int W>
LUMO_LANES_INLINE std::uint32_t flutterTermsLanes(std::uint32_t generator, float increment, float* terms,
                                                  int frames) {
    constexpr int kSteps = TapeWobble::kMaxSteps / W;
    using L = Lanes<W>;
    typename L::Bits x = flutterLaneStarts<W, kSteps>(generator);
    const L step(increment);
    alignas(64) std::uint32_t states[TapeWobble::kMaxSteps];
    L rows[kSteps];
    for (int i = 0; i < kSteps; ++i) {
        x = xorshiftLanes<W>(x);
        std::memcpy(states + W * i, &x.v, sizeof x.v);
        rows[i] = flutterTerms<W>(x, step);
    }
    termsInOrder(rows, terms);
    const int last = frames - 1;
    return states[W * (last % kSteps) + last / kSteps];
}

// The terms of W chunks of TapeWobble::kMaxSteps steps, lane j making chunk
// j's, into the rest's look-ahead: step i of chunk j at terms[W i + j] (only
// WithTerms), the sum of its group g at groupSums[W g + j] (from -0, in the
// order of the steps: the sums a step at a time make), the generator at the
// start of chunk j at starts[j] and after the last chunk at starts[W].
template <int W, bool WithTerms>
LUMO_LANES_INLINE void flutterRestTermsLanes(TapeWobble::RestTerms& ahead, std::uint32_t generator,
                                             float increment) {
    constexpr int kSteps = TapeWobble::kMaxSteps;
    using L = Lanes<W>;
    // The lanes go in and out whole (no lane read on its own): the states
    // then stay in a register through the loop.
    typename L::Bits x = flutterLaneStarts<W, kSteps>(generator);
    static_assert(W <= TapeWobble::RestTerms::kMostChunks);
    std::memcpy(ahead.starts, &x.v, sizeof x.v);
    const L step(increment);
    constexpr int kGroup = TapeWobble::kGroup;
    for (int g = 0; g < kSteps / kGroup; ++g) {
        L sum(-0.0f);
        for (int i = kGroup * g; i < kGroup * (g + 1); ++i) {
            x = xorshiftLanes<W>(x);
            const L term = flutterTerms<W>(x, step);
            if constexpr (WithTerms) term.store(ahead.terms + W * i);
            sum = sum + term;
        }
        sum.store(ahead.groupSums + W * g);
    }
    std::uint32_t last[W];
    std::memcpy(last, &x.v, sizeof x.v);
    ahead.starts[W] = last[W - 1];
    ahead.chunks = W;
    ahead.next = 0;
    ahead.increment = increment;
    ahead.withTerms = WithTerms;
}

template <int W>
LUMO_LANES_INLINE void flutterRestTermsLanes(TapeWobble::RestTerms& ahead, std::uint32_t generator, float increment,
                                             bool withTerms) {
    if (withTerms) flutterRestTermsLanes<W, true>(ahead, generator, increment);
    else flutterRestTermsLanes<W, false>(ahead, generator, increment);
}

} // namespace
} // namespace lumo::dsp::tape_stages

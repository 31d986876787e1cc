#pragma once
// The unison oscillator's table reads: how a read phase becomes a sample
// (one frame, a fixed pair cross-faded, or a position that moves through the
// block; the warps and the PolyBLEP saw), on one lane and on four, eight and
// sixteen lanes. Each wider read does per lane exactly the operations of the
// scalar one in the same order, so every width gives the same bits.
// The helpers sit in unnamed namespaces, local to each file that includes
// them, so that the compiler may fold them into their callers.
// Audio thread; nothing allocates.
#include "engine/dsp/common/avx2.h"
#include "engine/dsp/common/hot_call.h"
#include "engine/dsp/common/interpolate.h"
#include "engine/dsp/common/lane_groups.h"
#include "engine/dsp/common/lanes.h"
#include "engine/dsp/common/sse2.h"
#include "engine/dsp/voice/wavetable.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

// Wide vectors passed by value outside their target change the calling
// convention; the functions over lanes here are always inlined, so no call
// is made.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace lumo::dsp::unison {

constexpr std::int32_t kFrameMask = Wavetable::kFrameSize - 1;
// The kernels work through a block in chunks of this many samples.
constexpr std::int32_t kChunk = 64;

namespace {
inline float frac(float x) { return x - std::floor(x); }

// A read phase as the table reads need it: 0..1. A phase that is not (only
// from a poisoned state: NaN or infinite increments or modulators) reads 0
// and is reported, so the caller can hand a non-finite block to the voice,
// which resets itself; no garbage is ever converted to a table index.
inline float safePhase(float q, bool& bad) {
    if (q >= 0.0f && q <= 1.0f) return q;
    bad = true;
    return 0.0f;
}

// frac for a phase that only moves forward (p >= 0): below 2 a subtraction of
// 1 gives exactly p - floor(p); only a step of a cycle or more needs floor.
inline float wrapForward(float p) {
    if (p >= 1.0f) {
        p -= 1.0f;
        if (p >= 1.0f) p -= std::floor(p);
    }
    return p;
}
} // namespace

// How the read phase becomes a sample.
enum class Shape { Table, Bend, Pwm, Sync, Fold, Saw };
// Where in the table: one frame, two fixed frames cross-faded, or a position
// that moves through the block.
enum class Frames { Single, Fixed, Ramp };

// Per-block table access, set up once per render call.
struct Reader {
    const float* frameA = nullptr;   // Single and Fixed
    const float* frameB = nullptr;   // Fixed
    float mixB = 0.0f;               // Fixed: weight of frame B
    const Wavetable::Level* level = nullptr;  // Ramp
    std::int32_t lastFrame = 0;      // Ramp: frames - 1
    float pos0 = 0.0f;               // position ramp: pos0 + i x posDiff / n
    float posDiff = 0.0f;
    float warp0 = 0.0f;              // warp ramp, likewise
    float warpDiff = 0.0f;
    float n = 1.0f;
};

#define LUMO_INLINE inline __attribute__((always_inline))

// A tap of two frames cross-faded at mix (0: a, 1: b): a + (b - a) x mix, on
// a float or on Lanes.
template <class L>
LUMO_INLINE L crossFade(const L& a, const L& b, const L& mix) {
    return a + (b - a) * mix;
}

// Whether every lane holds an index whose four taps i - 1 .. i + 2 lie
// inside the frame: 1 <= i <= size - 3.
template <int W>
LUMO_INLINE bool tapsInside(const IntLanes<W>& i) {
    constexpr std::int32_t size = Wavetable::kFrameSize;
    if constexpr (W == 1)
        return i.v > 0 && i.v < size - 2;
    else
        return all((i > IntLanes<W>(0)) & (i < IntLanes<W>(size - 2)));
}

// Block h of the result: the four floats from f + idx[4h] - 1 (idx's entries
// 0, 4, 8 ... are the blocks of one row, each at least 1; the one before
// goes into each load's address): a load, and each further block joined to
// it (an insert that loads its operand itself).
template <int W>
LUMO_INLINE Lanes<W> loadBlocks(const float* f, const std::uint32_t* idx) {
    if constexpr (W == 4)
        return Lanes<4>::load(f + idx[0] - 1);
    else
        return joinLanes<W / 2>(loadBlocks<W / 2>(f, idx), loadBlocks<W / 2>(f, idx + W / 2));
}

// Lane K of each block of four lanes of x in the whole block: in loadBlocks'
// row K, block h holds the taps of read 4 h + K, whose value x gives there.
template <int K, int W>
LUMO_INLINE Lanes<W> blockLane(const Lanes<W>& x) {
    if constexpr (W == 4)
        return Lanes<4>(__builtin_shufflevector(x.v, x.v, K, K, K, K));
    else if constexpr (W == 8)
        return Lanes<8>(__builtin_shufflevector(x.v, x.v, K, K, K, K, K + 4, K + 4, K + 4, K + 4));
    else
        return Lanes<16>(__builtin_shufflevector(x.v, x.v, K, K, K, K, K + 4, K + 4, K + 4, K + 4, K + 8, K + 8,
                                                 K + 8, K + 8, K + 12, K + 12, K + 12, K + 12));
}

// Tap k (0 .. 3) of the reads at indices idx, each wrapping at the frame's
// ends: frame[(idx[l] - 1 + k) & mask] in lane l.
template <int W>
LUMO_INLINE Lanes<W> wrappedTap(const float* frame, const std::int32_t* idx, int k) {
    if constexpr (W == 1)
        return Lanes<1>(frame[(idx[0] - 1 + k) & kFrameMask]);
    else if constexpr (W == 4)
        return Lanes<4>(Lanes<4>::Float{frame[(idx[0] - 1 + k) & kFrameMask], frame[(idx[1] - 1 + k) & kFrameMask],
                                        frame[(idx[2] - 1 + k) & kFrameMask], frame[(idx[3] - 1 + k) & kFrameMask]});
    else
        return joinLanes<W / 2>(wrappedTap<W / 2>(frame, idx, k), wrappedTap<W / 2>(frame, idx + W / 2, k));
}

// The four taps of W reads of a frame (N 1) or of two cross-faded at the
// lanes' mixes (N 2) at indices idx: each tap of a moved towards b's. Where
// `inside` (every index away from the frame's ends) each read's taps are one
// unaligned load (lanes l, l + 4 ... of a row side by side), the rows
// transposed into tap vectors; else each tap is read with the index wrapped.
// The indices come from memory, so each load takes its address from a plain
// scalar load.
template <int W, int N>
LUMO_INLINE void frameTapsAt(const float* const (&frames)[N], const std::int32_t* idx, bool inside,
                             const Lanes<W>& mix, Lanes<W> (&y)[4]) {
    if (W == 1 || !inside) [[unlikely]] {
        for (int k = 0; k < 4; ++k) {
            y[k] = wrappedTap<W>(frames[0], idx, k);
            if constexpr (N == 2) y[k] = crossFade(y[k], wrappedTap<W>(frames[1], idx, k), mix);
        }
        return;
    }
    if constexpr (W > 1) {
        // Each read's first tap i - 1 (loadBlocks' loads): 1 <= i <= size - 3
        // here, so as unsigned the indices need no sign extension.
        const auto* first = reinterpret_cast<const std::uint32_t*>(idx);
        Lanes<W> rows[N][4];
        for (int k = 0; k < 4; ++k)
            for (int n = 0; n < N; ++n) rows[n][k] = loadBlocks<W>(frames[n], first + k);
        if constexpr (N == 2) {
            // The rows cross-faded before the one transposition: each tap at
            // its own read's mix, the same operation on it as after.
            const Lanes<W> mixes[4] = {blockLane<0>(mix), blockLane<1>(mix), blockLane<2>(mix),
                                       blockLane<3>(mix)};
            for (int k = 0; k < 4; ++k) rows[0][k] = crossFade(rows[0][k], rows[1][k], mixes[k]);
        }
        transposeFours<W>(rows[0], y);
    }
}

// The same at the indices of i; `inside`: the caller knows every index lies
// away from the frame's ends, else they are tested here.
template <int W, int N>
LUMO_INLINE void frameTaps(const float* const (&frames)[N], const IntLanes<W>& i, bool inside,
                           const Lanes<W>& mix, Lanes<W> (&y)[4]) {
    alignas(16) std::int32_t idx[W];
    i.store(idx);
    frameTapsAt<W, N>(frames, idx, W > 1 && (inside || tapsInside<W>(i)), mix, y);
}

// W Catmull-Rom reads of a 2048-sample frame (N 1) or of two cross-faded at
// the lanes' mixes (N 2) at phases q, each 0..1 (wrapping): the taps, then
// one polynomial, which is linear in the taps (the same value as two reads
// cross-faded, with half the polynomials). Every width does per lane the
// operations of W = 1, so all read the same bits. The kernels hand it only
// phases in that range (see safePhase); `inside`: the caller knows every
// phase lies away from the frame's ends. Kept inline in the oscillator's
// loops, whose sums and phases would otherwise go through memory around
// every call.
template <int W, int N>
LUMO_INLINE Lanes<W> readFramesOf(const float* const (&frames)[N], const Lanes<W>& q, const Lanes<W>& mix,
                                  bool inside) {
    // q lies in 0..1, so s in 0..size: inside the integers.
    const Lanes<W> s = Lanes<W>(static_cast<float>(Wavetable::kFrameSize)) * q;
    const IntLanes<W> i = truncateInRange<W>(s);
    const Lanes<W> t = s - toFloats<W>(i);
    Lanes<W> y[4];
    frameTaps<W, N>(frames, i, inside, mix, y);
    return cubicInterpolate(y[0], y[1], y[2], y[3], t);
}

// readFramesOf's reads with the split of s = size x q already made: the
// indices trunc(s) in idx (each 0..size) and the fractions s - trunc(s) in t.
// `inside` as readFramesOf's.
template <int W, int N>
LUMO_INLINE Lanes<W> readFramesSplit(const float* const (&frames)[N], const std::int32_t* idx, const Lanes<W>& t,
                                     const Lanes<W>& mix, bool inside) {
    Lanes<W> y[4];
    frameTapsAt<W, N>(frames, idx, inside || tapsInside<W>(IntLanes<W>::load(idx)), mix, y);
    return cubicInterpolate(y[0], y[1], y[2], y[3], t);
}

LUMO_INLINE float readFrame(const float* frame, float q) { return readFramesOf<1, 1>({frame}, q, 0.0f, false).v; }
LUMO_INLINE float readFramePair(const float* a, const float* b, float mix, float q) {
    return readFramesOf<1, 2>({a, b}, q, mix, false).v;
}
LUMO_INLINE Lanes<4> readFrame4(const float* frame, const Lanes<4>& q) {
    return readFramesOf<4, 1>({frame}, q, q, false);
}
LUMO_INLINE Lanes<4> readFramePair4(const float* a, const float* b, const Lanes<4>& q, const Lanes<4>& mix) {
    return readFramesOf<4, 2>({a, b}, q, mix, false);
}

// The frames a moving position's frame f cross-fades: f and the next (the
// last frame with itself).
struct FramePair {
    const float* a;
    const float* b;
};

namespace {
inline FramePair framePair(const Reader& r, std::int32_t f) {
    return {r.level->frames[static_cast<std::size_t>(f)].data(),
            r.level->frames[static_cast<std::size_t>(std::min(r.lastFrame, f + 1))].data()};
}

template <Frames F>
inline float readTable(const Reader& r, float q, std::int32_t i) {
    if constexpr (F == Frames::Single) {
        return readFrame(r.frameA, q);
    } else if constexpr (F == Frames::Fixed) {
        return readFramePair(r.frameA, r.frameB, r.mixB, q);
    } else {
        // Frames cross-faded linearly at the sample's position.
        const float pos = r.pos0 + static_cast<float>(i) * r.posDiff / r.n;
        const float p = static_cast<float>(r.lastFrame) * pos;
        const float whole = std::trunc(p);
        const FramePair pair = framePair(r, std::clamp(static_cast<std::int32_t>(whole), 0, r.lastFrame));
        return readFramePair(pair.a, pair.b, p - whole, q);
    }
}

// The PolyBLEP sawtooth at phase q with phase increment dt: 2q - 1 with the
// two-sample polynomial correction around the wrap, written without branches
// (both corrections are computed; only the one that applies is used).
inline float sawSample(float q, float dt) {
    const float t1 = q / dt;
    const float t2 = (q - 1.0f) / dt;
    const float early = 2.0f * t1 - t1 * t1 - 1.0f;
    const float late = t2 * t2 + 2.0f * t2 + 1.0f;
    // Bitwise ands keep the conditions free of branches.
    const bool isEarly = (dt > 0.0f) & (q < dt);
    const bool isLate = (q > 1.0f - dt) & !isEarly;
    const float correction = isEarly ? early : (isLate ? late : 0.0f);
    return (2.0f * q - 1.0f) - correction;
}

// The warp amount of sample i (ramped over the block).
inline float warpAt(const Reader& r, std::int32_t i) { return r.warp0 + static_cast<float>(i) * r.warpDiff / r.n; }

// Where a warp reads the table for phase q: bend and pwm move the cycle's
// midpoint to a knee, sync multiplies the phase; the others read q itself.
template <Shape S>
inline float warpedPhase(float q, float w) {
    if constexpr (S == Shape::Bend || S == Shape::Pwm) {
        const float knee = S == Shape::Bend ? 0.5f - 0.49f * w : 0.5f + 0.49f * w;
        return q < knee ? q * 0.5f / knee : (q - knee) * 0.5f / (1.0f - knee) + 0.5f;
    } else if constexpr (S == Shape::Sync) {
        return frac(q * (3.0f * w + 1.0f));
    } else {
        return q;
    }
}

// Wavefold: the sample driven by 5w + 1 and folded back into -1..1.
inline float fold(float y0, float w) {
    const float g = 5.0f * w + 1.0f;
    const float z = g * y0 - 1.0f;
    return std::fabs(z - 4.0f * std::floor(z / 4.0f) - 2.0f) - 1.0f;
}

// One unison voice's sample at read phase q (sample index i of the block,
// dt = this sample's phase increment, for the saw's PolyBLEP). The feedback
// kernels use it sample by sample; readBlock computes the same values a
// block at a time.
template <Shape S, Frames F>
inline float shapeSample(const Reader& r, float q, float dt, std::int32_t i) {
    if constexpr (S == Shape::Saw) {
        return sawSample(q, dt);
    } else if constexpr (S == Shape::Fold) {
        return fold(readTable<F>(r, q, i), warpAt(r, i));
    } else if constexpr (S == Shape::Table) {
        return readTable<F>(r, q, i);
    } else {
        return readTable<F>(r, warpedPhase<S>(q, warpAt(r, i)), i);
    }
}

// 0, 1 .. W - 1.
template <int W, std::size_t... J>
LUMO_INLINE IntLanes<W> laneNumbers(std::index_sequence<J...>) {
    if constexpr (W == 1)
        return IntLanes<1>(0);
    else
        return IntLanes<W>(typename IntLanes<W>::Vector{static_cast<std::int32_t>(J)...});
}

// While the position moves: the frame (the first of the pair) and the mix
// towards the next frame of samples i0 + j .. i0 + j + W - 1 (each lane
// rampFrames' arithmetic; a p that is not a number or beyond the integers
// converts to 0x80000000 on every width, which the clamp takes to 0).
template <int W>
LUMO_INLINE void rampFramesAt(const Reader& r, std::int32_t i0, std::int32_t j, std::int32_t* frame, float* mix) {
    IntLanes<W> index = laneNumbers<W>(std::make_index_sequence<W>{});
    index.v += i0 + j;
    const Lanes<W> i = toFloats<W>(index);
    const Lanes<W> p = Lanes<W>(static_cast<float>(r.lastFrame)) * (Lanes<W>(r.pos0) + i * Lanes<W>(r.posDiff) / Lanes<W>(r.n));
    const Lanes<W> whole = truncateLanes<W>(p);
    IntLanes<W> f = truncateToInts<W>(whole);
    using Ints = decltype(f.v);
    f.v = f.v < 0 ? Ints{} : f.v;
    f.v = f.v > r.lastFrame ? Ints{} + r.lastFrame : f.v;
    f.store(frame + j);
    (p - whole).store(mix + j);
}

// The frames and mixes of samples i0 .. i0 + len - 1, W at a time and the
// rest one by one. The same for every unison voice.
template <int W>
LUMO_INLINE void rampFramesOf(const Reader& r, std::int32_t i0, std::int32_t len, std::int32_t* frame, float* mix) {
    std::int32_t j = 0;
    for (; j + W <= len; j += W) rampFramesAt<W>(r, i0, j, frame, mix);
    for (; j < len; ++j) rampFramesAt<1>(r, i0, j, frame, mix);
}

inline void rampFrames(const Reader& r, std::int32_t i0, std::int32_t len, std::int32_t* frame, float* mix) {
    rampFramesOf<4>(r, i0, len, frame, mix);
}

// Table reads of samples i0 .. i0 + len - 1 at read phases q into out. Each
// loop is straight-line code over the chunk (the frame reads are a gather).
template <Frames F>
inline void readBlock(const Reader& r, const float* q, std::int32_t i0, std::int32_t len, float* out) {
    if constexpr (F == Frames::Single) {
        const float* a = r.frameA;
        std::int32_t j = 0;
        for (; j + 4 <= len; j += 4)
            readFrame4(a, Lanes<4>::load(q + j)).store(out + j);
        for (; j < len; ++j) out[j] = readFrame(a, q[j]);
    } else if constexpr (F == Frames::Fixed) {
        const float* a = r.frameA;
        const float* b = r.frameB;
        const float mix = r.mixB;
        std::int32_t j = 0;
        const Lanes<4> m(mix);
        for (; j + 4 <= len; j += 4) readFramePair4(a, b, Lanes<4>::load(q + j), m).store(out + j);
        for (; j < len; ++j) out[j] = readFramePair(a, b, mix, q[j]);
    } else {
        // The position moves: each sample has its frame pair and mix, but the
        // pair changes only a few times in a block, so the reads run in
        // stretches of one pair.
        std::int32_t frame[kChunk];
        float mix[kChunk];
        rampFrames(r, i0, len, frame, mix);
        for (std::int32_t j0 = 0; j0 < len;) {
            std::int32_t j1 = j0 + 1;
            while (j1 < len && frame[j1] == frame[j0]) ++j1;
            const auto [a, b] = framePair(r, frame[j0]);
            std::int32_t j = j0;
            for (; j + 4 <= j1; j += 4) {
                readFramePair4(a, b, Lanes<4>::load(q + j), Lanes<4>::load(mix + j)).store(out + j);
            }
            for (; j < j1; ++j) out[j] = readFramePair(a, b, mix[j], q[j]);
            j0 = j1;
        }
    }
}

// Samples of one unison voice for a chunk: read phases q (and increments dt)
// in, y out (before the voice's amp).
template <Shape S, Frames F>
inline void shapeBlock(const Reader& r, const float* q, const float* dt, std::int32_t i0, std::int32_t len, float* y) {
    if constexpr (S == Shape::Saw) {
        for (std::int32_t j = 0; j < len; ++j) y[j] = sawSample(q[j], dt[j]);
    } else if constexpr (S == Shape::Table) {
        readBlock<F>(r, q, i0, len, y);
    } else if constexpr (S == Shape::Fold) {
        readBlock<F>(r, q, i0, len, y);
        for (std::int32_t j = 0; j < len; ++j) y[j] = fold(y[j], warpAt(r, i0 + j));
    } else {
        float qq[kChunk];
        for (std::int32_t j = 0; j < len; ++j) qq[j] = warpedPhase<S>(q[j], warpAt(r, i0 + j));
        readBlock<F>(r, qq, i0, len, y);
    }
}
} // namespace

// The frames and mixes of a stretch of samples while the position moves,
// worked out once for all unison voices (rampFrames).
struct RampStretch {
    std::int32_t frame[kChunk];
    float mix[kChunk];
};

namespace {
// Reads at read phases q of samples j .. j + count - 1 of a stretch whose
// frame pair changes among them, into y: each sample its own pair,
// readBlock's arithmetic. Out of line: the group kernels meet it rarely.
__attribute__((noinline)) inline void readRampSplit(const Reader& r, const RampStretch& ramp, std::int32_t j, int count, const float* q,
                          float* y) {
    for (int t = 0; t < count; ++t) {
        const auto [a, b] = framePair(r, ramp.frame[j + t]);
        y[t] = readFramePair(a, b, ramp.mix[j + t], q[t]);
    }
}

} // namespace

#define LUMO_AVX512_INLINE inline __attribute__((target("avx2,avx512f"), always_inline))
// GCC 12's AVX-512 intrinsics pass an undefined vector as the unused merge
// source, which its uninitialised-value warning mistakes for a fault.
#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#pragma GCC diagnostic ignored "-Wuninitialized"

// The stretch of frame samples a window read covers: four vectors.
constexpr std::int32_t kReadWindow = 64;

// Sixteen reads of a frame or a cross-faded pair (N 1 or 2, as readFramesOf)
// whose taps all lie in one stretch of kReadWindow samples (a voice's
// sixteen samples at a low pitch) into y: the stretch's four vectors loaded
// once per frame and each tap vector picked from them by two-register
// permutes, in place of sixteen loads and the transposition. The taps are
// the same values, so the reads are the same bits. Reads nothing and returns
// false where the taps do not fit.
template <int N>
LUMO_AVX512_INLINE bool readFramesWindow16(const float* const (&frames)[N], __m512i i, __m512 t, __m512 mix,
                                           __m512& y) {
    constexpr std::int32_t size = Wavetable::kFrameSize;
    // The stretch starts at the first lane's tap i - 1, kept inside the frame.
    const std::int32_t base = std::clamp(_mm_cvtsi128_si32(_mm512_castsi512_si128(i)) - 1, 0, size - kReadWindow);
    // Tap k of a lane sits at d + k in the stretch; all four fit for d in
    // 0 .. kReadWindow - 4 (a lane before the stretch wraps to a large d).
    const __m512i d = _mm512_sub_epi32(i, _mm512_set1_epi32(base + 1));
    if (_mm512_cmplt_epu32_mask(d, _mm512_set1_epi32(kReadWindow - 3)) != 0xFFFF) [[unlikely]]
        return false;
    __m512 window[N][4];
    for (int n = 0; n < N; ++n)
        for (int v = 0; v < 4; ++v) window[n][v] = _mm512_loadu_ps(frames[n] + base + 16 * v);
    Lanes<16> taps[4];
    for (int k = 0; k < 4; ++k) {
        // Positions 0 .. 31 come from the first two vectors, 32 .. 63 from
        // the last two (the permutes use a position's low five bits).
        const __m512i at = _mm512_add_epi32(d, _mm512_set1_epi32(k));
        const __mmask16 upper = _mm512_test_epi32_mask(at, _mm512_set1_epi32(32));
        __m512 tap[N];
        for (int n = 0; n < N; ++n)
            tap[n] = _mm512_mask_blend_ps(upper, _mm512_permutex2var_ps(window[n][0], at, window[n][1]),
                                          _mm512_permutex2var_ps(window[n][2], at, window[n][3]));
        taps[k] = N == 1 ? Lanes<16>(tap[0]) : crossFade<Lanes<16>>(tap[0], tap[N - 1], mix);
    }
    y = cubicInterpolate<Lanes<16>>(taps[0], taps[1], taps[2], taps[3], t).v;
    return true;
}

// Sixteen reads of a frame or a cross-faded pair (N 1 or 2) at phases q
// whose taps the caller expects to fit readFramesWindow16's stretch (a
// voice's sixteen samples at a low pitch): the window reads, or where the
// taps do not fit, readFramesOf.
template <int N>
LUMO_AVX512_INLINE Lanes<16> readFramesWindowFirst16(const float* const (&frames)[N], const Lanes<16>& q,
                                                     const Lanes<16>& mix) {
    const Lanes<16> s = Lanes<16>(static_cast<float>(Wavetable::kFrameSize)) * q;
    const IntLanes<16> i = truncateInRange<16>(s);
    __m512 y;
    if (readFramesWindow16<N>(frames, (__m512i)i.v, (s - toFloats<16>(i)).v, mix.v, y)) [[likely]]
        return Lanes<16>(y);
    return readFramesOf<16, N>(frames, q, mix, false);
}

#pragma GCC diagnostic pop

} // namespace lumo::dsp::unison

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

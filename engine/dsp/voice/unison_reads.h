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
#include "engine/dsp/common/lanes.h"
#include "engine/dsp/common/sse2.h"
#include "engine/dsp/voice/wavetable.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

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

#if defined(__GNUC__)
#define LUMO_INLINE inline __attribute__((always_inline))
#else
#define LUMO_INLINE inline
#endif

// A tap of two frames cross-faded at mix (0: a, 1: b): a + (b - a) x mix, on
// a float or on Lanes.
template <class L>
LUMO_INLINE L crossFade(const L& a, const L& b, const L& mix) {
    return a + (b - a) * mix;
}

// One Catmull-Rom read of a 2048-sample frame (N 1) or of two cross-faded at
// mix (N 2) at phase q, 0..1 (wrapping): each tap of a moved towards b's,
// then one polynomial, which is linear in the taps (the same value as two
// reads cross-faded, with half the polynomials). The kernels hand it only
// phases in that range (see safePhase).
template <int N>
LUMO_INLINE float readFramesAt(const float* const (&frames)[N], float q, float mix) {
    const float s = static_cast<float>(Wavetable::kFrameSize) * q;
    const auto i = static_cast<std::int32_t>(s);
    const float t = s - static_cast<float>(i);
    float y[4];
    for (int k = 0; k < 4; ++k) {
        y[k] = frames[0][(i - 1 + k) & kFrameMask];
        if constexpr (N == 2) y[k] = crossFade(y[k], frames[1][(i - 1 + k) & kFrameMask], mix);
    }
    return cubicInterpolate(y[0], y[1], y[2], y[3], t);
}

LUMO_INLINE float readFrame(const float* frame, float q) { return readFramesAt<1>({frame}, q, 0.0f); }
LUMO_INLINE float readFramePair(const float* a, const float* b, float mix, float q) {
    return readFramesAt<2>({a, b}, q, mix);
}

// The four taps of reads of a frame at phases q (0..1): i - 1 .. i + 2 of
// s = size x q, i = trunc(s), wrapping at the frame's ends, and t = s - i.
// Away from the ends each read's taps are one unaligned load, the four
// loads transposed into tap vectors.
LUMO_INLINE void frameTaps4(const float* frame, const std::int32_t (&idx)[4], bool inside, __m128 (&y)[4]) {
    if (inside) [[likely]] {
        y[0] = _mm_loadu_ps(frame + idx[0] - 1);
        y[1] = _mm_loadu_ps(frame + idx[1] - 1);
        y[2] = _mm_loadu_ps(frame + idx[2] - 1);
        y[3] = _mm_loadu_ps(frame + idx[3] - 1);
        _MM_TRANSPOSE4_PS(y[0], y[1], y[2], y[3]);
    } else {
        for (int k = 0; k < 4; ++k)
            y[k] = _mm_setr_ps(frame[(idx[0] - 1 + k) & kFrameMask], frame[(idx[1] - 1 + k) & kFrameMask],
                               frame[(idx[2] - 1 + k) & kFrameMask], frame[(idx[3] - 1 + k) & kFrameMask]);
    }
}

// Four reads of a frame (N 1) or of two cross-faded at the lanes' mixes
// (N 2, as readFramePair) at phases q, each 0..1: readFrame's and
// readFramePair's arithmetic per lane. Kept inline in the oscillator's loops,
// whose sums and phases would otherwise go through memory around every call.
template <int N>
LUMO_INLINE __m128 readFrames4(const float* const (&frames)[N], __m128 q, __m128 mix) {
    constexpr std::int32_t size = Wavetable::kFrameSize;
    const __m128 s = _mm_mul_ps(_mm_set1_ps(static_cast<float>(size)), q);
    const __m128i i = _mm_cvttps_epi32(s);
    const __m128 t = _mm_sub_ps(s, _mm_cvtepi32_ps(i));
    alignas(16) std::int32_t idx[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(idx), i);
    // Every tap inside the frame: 1 <= i <= size - 3.
    const bool inside = _mm_movemask_epi8(_mm_and_si128(_mm_cmpgt_epi32(i, _mm_setzero_si128()),
                                                        _mm_cmplt_epi32(i, _mm_set1_epi32(size - 2)))) == 0xFFFF;
    __m128 y[4];
    frameTaps4(frames[0], idx, inside, y);
    if constexpr (N == 2) {
        __m128 yb[4];
        frameTaps4(frames[1], idx, inside, yb);
        for (int k = 0; k < 4; ++k) y[k] = crossFade<Lanes<4>>(y[k], yb[k], mix).v;
    }
    return sse2::cubic4(y[0], y[1], y[2], y[3], t);
}

LUMO_INLINE __m128 readFrame4(const float* frame, __m128 q) { return readFrames4<1>({frame}, q, q); }
LUMO_INLINE __m128 readFramePair4(const float* a, const float* b, __m128 q, __m128 mix) {
    return readFrames4<2>({a, b}, q, mix);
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

// While the position moves: the frame (the first of the pair) and the mix
// towards the next frame of each sample i0 .. i0 + len - 1. The same for
// every unison voice.
inline void rampFrames(const Reader& r, std::int32_t i0, std::int32_t len, std::int32_t* frame, float* mix) {
    std::int32_t j = 0;
    // Four samples at a time, each lane the loop below. trunc is the
    // conversion to an integer and back, with p's sign, below 2^23 in
    // magnitude (every float from there on is whole, and so are infinities;
    // NaN stays NaN); a p that is not a number or beyond the integers
    // converts to the same 0x80000000 as the scalar conversion does.
    const __m128 pos0 = _mm_set1_ps(r.pos0);
    const __m128 diff = _mm_set1_ps(r.posDiff);
    const __m128 n = _mm_set1_ps(r.n);
    const __m128 last = _mm_set1_ps(static_cast<float>(r.lastFrame));
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    const __m128 integral = _mm_set1_ps(8388608.0f);
    const __m128i lastInt = _mm_set1_epi32(r.lastFrame);
    for (; j + 4 <= len; j += 4) {
        const __m128 i = _mm_cvtepi32_ps(_mm_add_epi32(_mm_set1_epi32(i0 + j), _mm_setr_epi32(0, 1, 2, 3)));
        const __m128 pos = _mm_add_ps(pos0, _mm_div_ps(_mm_mul_ps(i, diff), n));
        const __m128 p = _mm_mul_ps(last, pos);
        const __m128 small = _mm_cmplt_ps(_mm_and_ps(p, magnitude), integral);
        const __m128 cut = _mm_or_ps(_mm_cvtepi32_ps(_mm_cvttps_epi32(p)), _mm_andnot_ps(magnitude, p));
        const __m128 whole = _mm_or_ps(_mm_and_ps(small, cut), _mm_andnot_ps(small, p));
        __m128i f = _mm_cvttps_epi32(whole);
        f = _mm_and_si128(f, _mm_cmpgt_epi32(f, _mm_setzero_si128()));
        const __m128i over = _mm_cmpgt_epi32(f, lastInt);
        f = _mm_or_si128(_mm_and_si128(over, lastInt), _mm_andnot_si128(over, f));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(frame + j), f);
        _mm_storeu_ps(mix + j, _mm_sub_ps(p, whole));
    }
    for (; j < len; ++j) {
        const float pos = r.pos0 + static_cast<float>(i0 + j) * r.posDiff / r.n;
        const float p = static_cast<float>(r.lastFrame) * pos;
        const float whole = std::trunc(p);
        const auto f = static_cast<std::int32_t>(whole);
        frame[j] = f < 0 ? 0 : (f > r.lastFrame ? r.lastFrame : f);
        mix[j] = p - whole;
    }
}

// Table reads of samples i0 .. i0 + len - 1 at read phases q into out. Each
// loop is straight-line code over the chunk (the frame reads are a gather).
template <Frames F>
inline void readBlock(const Reader& r, const float* q, std::int32_t i0, std::int32_t len, float* out) {
    if constexpr (F == Frames::Single) {
        const float* a = r.frameA;
        std::int32_t j = 0;
        for (; j + 4 <= len; j += 4)
            _mm_storeu_ps(out + j, readFrame4(a, _mm_loadu_ps(q + j)));
        for (; j < len; ++j) out[j] = readFrame(a, q[j]);
    } else if constexpr (F == Frames::Fixed) {
        const float* a = r.frameA;
        const float* b = r.frameB;
        const float mix = r.mixB;
        std::int32_t j = 0;
        const __m128 m = _mm_set1_ps(mix);
        for (; j + 4 <= len; j += 4) {
            _mm_storeu_ps(out + j, readFramePair4(a, b, _mm_loadu_ps(q + j), m));
        }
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
                _mm_storeu_ps(out + j, readFramePair4(a, b, _mm_loadu_ps(q + j), _mm_loadu_ps(mix + j)));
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

// The frame pair of samples j .. j + 3 of a stretch while the position
// moves, worked out once for all unison voices of a group: when the four
// samples share one pair (as they almost always do), its frames and the four
// mixes.
struct RampQuad {
    const float* a = nullptr;
    const float* b = nullptr;
    __m128 mix = _mm_setzero_ps();
    bool shared = false;
};

namespace {
inline RampQuad rampQuad(const Reader& r, const RampStretch& ramp, std::int32_t j) {
    RampQuad quad;
    const std::int32_t* frame = ramp.frame + j;
    quad.shared = frame[1] == frame[0] && frame[2] == frame[0] && frame[3] == frame[0];
    if (quad.shared) {
        const FramePair pair = framePair(r, frame[0]);
        quad.a = pair.a;
        quad.b = pair.b;
        quad.mix = _mm_loadu_ps(ramp.mix + j);
    }
    return quad;
}

// Four reads at read phases q of samples j .. j + 3 whose frame pair changes
// among them: each sample its own pair, readBlock's arithmetic.
#if defined(__GNUC__)
__attribute__((noinline))
#endif
inline __m128 readRampSplit4(const Reader& r, const RampStretch& ramp, std::int32_t j, __m128 q) {
    alignas(16) float ql[4];
    alignas(16) float yl[4];
    _mm_store_ps(ql, q);
    for (int t = 0; t < 4; ++t) {
        const auto [a, b] = framePair(r, ramp.frame[j + t]);
        yl[t] = readFramePair(a, b, ramp.mix[j + t], ql[t]);
    }
    return _mm_load_ps(yl);
}

// Four reads of a moving position at read phases q, samples j .. j + 3 of a
// stretch: readBlock's arithmetic, with the quad's pair when they share it.
LUMO_INLINE __m128 readRamp4(const Reader& r, const RampStretch& ramp, const RampQuad& quad, std::int32_t j,
                             __m128 q) {
    if (quad.shared) [[likely]] {
        return readFramePair4(quad.a, quad.b, q, quad.mix);
    }
    return readRampSplit4(r, ramp, j, q);
}
} // namespace

#if defined(LUMO_AVX2)
// rampFrames eight samples at a time: the same values. The rounding toward
// zero is std::trunc itself (for every float, infinities and NaN included),
// and the clamp of the converted frame to 0 .. last takes max and min.
__attribute__((target("avx2"))) LUMO_HOT_CALL void rampFrames8(const Reader& r, std::int32_t i0, std::int32_t len,
                                                 std::int32_t* frame, float* mix);

// Eight reads of a frame (N 1) or of two cross-faded at the lanes' mixes
// (N 2) at phases q: readFrames4's arithmetic. Away from the frame's ends
// each read's four taps are one unaligned load, lanes l and l + 4 paired in
// one register and the pairs transposed into tap vectors; near an end the
// two halves take readFrames4's wrapping reads. `inside`: the caller knows
// every phase lies away from the ends.
template <int N>
LUMO_AVX2_INLINE __m256 readFrames8(const float* const (&frames)[N], __m256 q, __m256 mix, bool inside) {
    constexpr std::int32_t size = Wavetable::kFrameSize;
    const __m256 s = _mm256_mul_ps(_mm256_set1_ps(static_cast<float>(size)), q);
    const __m256i i = _mm256_cvttps_epi32(s);
    const __m256 t = _mm256_sub_ps(s, _mm256_cvtepi32_ps(i));
    if (!inside && _mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpgt_epi32(i, _mm256_setzero_si256()),
                                                         _mm256_cmpgt_epi32(_mm256_set1_epi32(size - 2), i))) != -1)
        [[unlikely]] {
        const __m128 lo = readFrames4<N>(frames, _mm256_castps256_ps128(q), _mm256_castps256_ps128(mix));
        const __m128 hi = readFrames4<N>(frames, _mm256_extractf128_ps(q, 1), _mm256_extractf128_ps(mix, 1));
        return _mm256_insertf128_ps(_mm256_castps128_ps256(lo), hi, 1);
    }
    // 1 <= i <= size - 3 here: as unsigned the indices need no sign extension.
    alignas(16) std::uint32_t idx[8];
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(idx), i);
    __m256 y[4][N];
    for (int n = 0; n < N; ++n) {
        const float* f = frames[n] - 1;
        const __m256 r0 = avx2::loadPair(f + idx[0], f + idx[4]);
        const __m256 r1 = avx2::loadPair(f + idx[1], f + idx[5]);
        const __m256 r2 = avx2::loadPair(f + idx[2], f + idx[6]);
        const __m256 r3 = avx2::loadPair(f + idx[3], f + idx[7]);
        const __m256 t0 = _mm256_unpacklo_ps(r0, r1);
        const __m256 t1 = _mm256_unpackhi_ps(r0, r1);
        const __m256 t2 = _mm256_unpacklo_ps(r2, r3);
        const __m256 t3 = _mm256_unpackhi_ps(r2, r3);
        y[0][n] = _mm256_shuffle_ps(t0, t2, 0x44);
        y[1][n] = _mm256_shuffle_ps(t0, t2, 0xEE);
        y[2][n] = _mm256_shuffle_ps(t1, t3, 0x44);
        y[3][n] = _mm256_shuffle_ps(t1, t3, 0xEE);
    }
    if constexpr (N == 2)
        for (int k = 0; k < 4; ++k)
            y[k][0] = crossFade<Lanes<8>>(y[k][0], y[k][1], mix).v;
    return avx2::cubic8(y[0][0], y[1][0], y[2][0], y[3][0], t);
}

LUMO_AVX2_INLINE __m256 readFrame8(const float* frame, __m256 q, bool inside) {
    return readFrames8<1>({frame}, q, q, inside);
}
LUMO_AVX2_INLINE __m256 readFramePair8(const float* a, const float* b, __m256 q, __m256 mix, bool inside) {
    return readFrames8<2>({a, b}, q, mix, inside);
}

namespace {

// Reads of samples j .. j + 7 of a stretch whose frame pair changes among
// them, into y: each sample its own pair, readBlock's arithmetic.
#if defined(__GNUC__)
__attribute__((noinline))
#endif
inline void readRampSplit8(const Reader& r, const RampStretch& ramp, std::int32_t j, const float* q, float* y) {
    for (int t = 0; t < 8; ++t) {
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

// A tap of one frame, or of a pair cross-faded at mix: a + (b - a) x mix
// (readFramePair).
template <int N>
LUMO_AVX512_INLINE __m512 mixTaps16(const __m512 (&tap)[N], __m512 mix) {
    if constexpr (N == 1)
        return tap[0];
    else
        return crossFade<Lanes<16>>(tap[0], tap[1], mix).v;
}

// The stretch of frame samples a window read covers: four vectors.
constexpr std::int32_t kReadWindow = 64;

// Sixteen reads of a frame or a cross-faded pair (N 1 or 2, as readFrames8)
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
    __m512 taps[4];
    for (int k = 0; k < 4; ++k) {
        // Positions 0 .. 31 come from the first two vectors, 32 .. 63 from
        // the last two (the permutes use a position's low five bits).
        const __m512i at = _mm512_add_epi32(d, _mm512_set1_epi32(k));
        const __mmask16 upper = _mm512_test_epi32_mask(at, _mm512_set1_epi32(32));
        __m512 tap[N];
        for (int n = 0; n < N; ++n)
            tap[n] = _mm512_mask_blend_ps(upper, _mm512_permutex2var_ps(window[n][0], at, window[n][1]),
                                          _mm512_permutex2var_ps(window[n][2], at, window[n][3]));
        taps[k] = mixTaps16<N>(tap, mix);
    }
    y = avx2::cubic16(taps[0], taps[1], taps[2], taps[3], t);
    return true;
}

// Sixteen reads of a frame or a cross-faded pair (N 1 or 2) at phases q:
// readFrames8's arithmetic, the four taps of lanes l, l + 4, l + 8 and l + 12
// in one register before the transposition, every frame's taps at an index
// loaded together (so few indices are held at once); near the frame's ends
// the two halves take readFrames8. Window: the caller expects the taps of the
// sixteen reads to fit readFramesWindow16's stretch, so that is tried first.
template <int N, bool Window = false>
LUMO_AVX512_INLINE __m512 readFrames16(const float* const (&frames)[N], __m512 q, bool inside, __m512 mix) {
    constexpr std::int32_t size = Wavetable::kFrameSize;
    const __m512 s = _mm512_mul_ps(_mm512_set1_ps(static_cast<float>(size)), q);
    const __m512i i = _mm512_cvttps_epi32(s);
    const __m512 t = _mm512_sub_ps(s, _mm512_cvtepi32_ps(i));
    if constexpr (Window) {
        __m512 y;
        if (readFramesWindow16<N>(frames, i, t, mix, y)) [[likely]]
            return y;
    }
    if (!inside && (_mm512_cmpgt_epi32_mask(i, _mm512_setzero_si512()) &
                    _mm512_cmpgt_epi32_mask(_mm512_set1_epi32(size - 2), i)) != 0xFFFF) [[unlikely]] {
        const __m256 qlo = _mm512_castps512_ps256(q);
        const __m256 qhi = _mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(q), 1));
        const __m256 mlo = _mm512_castps512_ps256(mix);
        const __m256 mhi = _mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(mix), 1));
        return avx2::joinEights(readFrames8<N>(frames, qlo, mlo, false), readFrames8<N>(frames, qhi, mhi, false));
    }
    // 1 <= i <= size - 3 here.
    alignas(16) std::uint32_t idx[16];
    _mm512_storeu_si512(idx, i);
    __m512 rows[N][4];
    for (int k = 0; k < 4; ++k) {
        const std::uint32_t a = idx[k];
        const std::uint32_t b = idx[k + 4];
        const std::uint32_t c = idx[k + 8];
        const std::uint32_t d = idx[k + 12];
        for (int n = 0; n < N; ++n) {
            const float* f = frames[n] - 1;
            __m512 r = _mm512_castps128_ps512(_mm_loadu_ps(f + a));
            r = _mm512_insertf32x4(r, _mm_loadu_ps(f + b), 1);
            r = _mm512_insertf32x4(r, _mm_loadu_ps(f + c), 2);
            rows[n][k] = _mm512_insertf32x4(r, _mm_loadu_ps(f + d), 3);
        }
    }
    __m512 taps[4][N];
    for (int n = 0; n < N; ++n) {
        const __m512 t0 = _mm512_unpacklo_ps(rows[n][0], rows[n][1]);
        const __m512 t1 = _mm512_unpackhi_ps(rows[n][0], rows[n][1]);
        const __m512 t2 = _mm512_unpacklo_ps(rows[n][2], rows[n][3]);
        const __m512 t3 = _mm512_unpackhi_ps(rows[n][2], rows[n][3]);
        taps[0][n] = _mm512_shuffle_ps(t0, t2, 0x44);
        taps[1][n] = _mm512_shuffle_ps(t0, t2, 0xEE);
        taps[2][n] = _mm512_shuffle_ps(t1, t3, 0x44);
        taps[3][n] = _mm512_shuffle_ps(t1, t3, 0xEE);
    }
    return avx2::cubic16(mixTaps16<N>(taps[0], mix), mixTaps16<N>(taps[1], mix), mixTaps16<N>(taps[2], mix),
                        mixTaps16<N>(taps[3], mix), t);
}

#pragma GCC diagnostic pop
#endif

} // namespace lumo::dsp::unison

#include "engine/dsp/voice/unison_oscillator.h"
#include "engine/dsp/common/float_functions.h"

#include "engine/dsp/common/interpolate.h"
#include "engine/dsp/common/random.h"
#include "engine/dsp/common/avx2.h"
#include "engine/dsp/common/sse2.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <type_traits>

namespace lumo::dsp {

namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kQuarterPi = 0.7853982f;
constexpr std::int32_t kFrameMask = Wavetable::kFrameSize - 1;
// The kernels work through a block in chunks of this many samples.
constexpr std::int32_t kChunk = 64;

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

// One Catmull-Rom read of a 2048-sample frame at phase q, 0..1 (wrapping).
// The kernels hand it only phases in that range (see safePhase).
LUMO_INLINE float readFrame(const float* frame, float q) {
    const float s = static_cast<float>(Wavetable::kFrameSize) * q;
    const auto i = static_cast<std::int32_t>(s);
    const float t = s - static_cast<float>(i);
    return cubicInterpolate(frame[(i - 1) & kFrameMask], frame[i & kFrameMask], frame[(i + 1) & kFrameMask],
                            frame[(i + 2) & kFrameMask], t);
}

// A read of two frames cross-faded at mix (0: a, 1: b): each tap of a moved
// towards b's, a + (b - a) x mix, then one polynomial, which is linear in the
// taps (the same value as two reads cross-faded, with half the polynomials).
LUMO_INLINE float readFramePair(const float* a, const float* b, float mix, float q) {
    const float s = static_cast<float>(Wavetable::kFrameSize) * q;
    const auto i = static_cast<std::int32_t>(s);
    const float t = s - static_cast<float>(i);
    float y[4];
    for (int k = 0; k < 4; ++k) {
        const float ya = a[(i - 1 + k) & kFrameMask];
        y[k] = ya + (b[(i - 1 + k) & kFrameMask] - ya) * mix;
    }
    return cubicInterpolate(y[0], y[1], y[2], y[3], t);
}

#if defined(LUMO_SSE2)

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
        for (int k = 0; k < 4; ++k) y[k] = _mm_add_ps(y[k], _mm_mul_ps(_mm_sub_ps(yb[k], y[k]), mix));
    }
    return sse2::cubic4(y[0], y[1], y[2], y[3], t);
}

LUMO_INLINE __m128 readFrame4(const float* frame, __m128 q) { return readFrames4<1>({frame}, q, q); }
LUMO_INLINE __m128 readFramePair4(const float* a, const float* b, __m128 q, __m128 mix) {
    return readFrames4<2>({a, b}, q, mix);
}
#endif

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
        const std::int32_t fi = std::clamp(static_cast<std::int32_t>(whole), 0, r.lastFrame);
        const std::int32_t fj = std::min(r.lastFrame, fi + 1);
        return readFramePair(r.level->frames[static_cast<std::size_t>(fi)].data(),
                             r.level->frames[static_cast<std::size_t>(fj)].data(), p - whole, q);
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
// kernels use it sample by sample; readBlock below computes the same values a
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
#if defined(LUMO_SSE2)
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
#endif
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
#if defined(LUMO_SSE2)
        for (; j + 4 <= len; j += 4)
            _mm_storeu_ps(out + j, readFrame4(a, _mm_loadu_ps(q + j)));
#endif
        for (; j < len; ++j) out[j] = readFrame(a, q[j]);
    } else if constexpr (F == Frames::Fixed) {
        const float* a = r.frameA;
        const float* b = r.frameB;
        const float mix = r.mixB;
        std::int32_t j = 0;
#if defined(LUMO_SSE2)
        const __m128 m = _mm_set1_ps(mix);
        for (; j + 4 <= len; j += 4) {
            _mm_storeu_ps(out + j, readFramePair4(a, b, _mm_loadu_ps(q + j), m));
        }
#endif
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
            const float* a = r.level->frames[static_cast<std::size_t>(frame[j0])].data();
            const float* b = r.level->frames[static_cast<std::size_t>(std::min(r.lastFrame, frame[j0] + 1))].data();
            std::int32_t j = j0;
#if defined(LUMO_SSE2)
            for (; j + 4 <= j1; j += 4) {
                _mm_storeu_ps(out + j, readFramePair4(a, b, _mm_loadu_ps(q + j), _mm_loadu_ps(mix + j)));
            }
#endif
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
    bool wide = false;    // the plain table reads take eight lanes (AVX2)
    bool sixteen = false; // and, where they can, sixteen (AVX-512)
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

enum class Variant { Plain, Modulated, ModulatedFeedback, Feedback };

// Phase offsets of the variants for one sample.
struct Offsets {
    const float* modulator = nullptr;
    float depth = 0.0f;               // Modulated
    const float* depthBuffer = nullptr; // ModulatedFeedback
    float feedback = 0.0f;
    float* h1 = nullptr;
    float* h2 = nullptr;
};

} // namespace

float warpMipRatio(std::int32_t mode, float a) {
    switch (mode) {
    case 1:
    case 2: return 0.5f / (0.5f - 0.49f * a);
    case 3: return 3.0f * a + 1.0f;
    case 4: return 5.0f * a + 1.0f;
    default: return 1.0f;
    }
}

void UnisonOscillator::startNote(std::uint32_t* randomState) {
    for (int k = 0; k < kMaxUnison; ++k) {
        phase[k] = 0.0f;
        detuneCents[k] = 0.0f;
        pan[k] = 0.0f;
        driftCents[k] = 0.0f;
        driftPhase[k] = xorshiftUniform(*randomState);
    }
    layoutCount = 0;
    firstBlock = true;
    driftCountdown = 64;
}

void UnisonOscillator::randomizePhases(std::uint32_t* randomState) {
    for (float& p : phase) p = xorshiftUniform(*randomState);
}

void UnisonOscillator::layout(std::int32_t count, float detune, float width, std::uint32_t supersaw, float mix,
                              float curve) {
    if (count == layoutCount && detune == layoutDetune && width == layoutWidth && supersaw == layoutSupersaw &&
        mix == layoutMix && curve == layoutCurve)
        return;
    layoutCount = count;
    layoutDetune = detune;
    layoutWidth = width;
    layoutSupersaw = supersaw;
    layoutMix = mix;
    layoutCurve = curve;
    if (count <= 1) {
        detuneCents[0] = 0.0f;
        pan[0] = 0.0f;
    } else {
        const float s = std::clamp(curve, 0.0f, 1.0f);
        const float e = std::pow(4.0f, 1.0f - 2.0f * s);
        for (int k = 0; k < count; ++k) {
            const float x = 2.0f * static_cast<float>(k) / static_cast<float>(count - 1) - 1.0f;
            const float y = std::copysign(std::pow(std::fabs(x), e), x);
            detuneCents[k] = y * detune;
            pan[k] = y * width;
        }
    }
    for (int k = 0; k < std::max(count, 1); ++k) {
        const float a = (pan[k] + 1.0f) * kQuarterPi;
        panGainLeft[k] = cosFloat(a);
        panGainRight[k] = sinFloat(a);
    }
}

float UnisonOscillator::unisonSpreadCents() const {
    if (layoutCount <= 1) return 0.0f;
    float lo = detuneCents[0];
    float hi = detuneCents[0];
    for (int k = 1; k < layoutCount; ++k) {
        lo = std::min(lo, detuneCents[k]);
        hi = std::max(hi, detuneCents[k]);
    }
    return hi - lo;
}

float UnisonOscillator::largestDriftCents() const {
    float m = 0.0f;
    for (int k = 0; k < std::max(1, layoutCount); ++k) m = std::max(m, std::fabs(driftCents[k]));
    return m;
}

namespace {

// A voice's phase increment: its drift and detune in cents on the frequency.
inline float incrementOf(float driftCents, float detuneCents, float frequency, double rate) {
    return static_cast<float>(exp2Float((driftCents + detuneCents) / 1200.0f) * frequency / rate);
}

// A drift phase moved by one step, and its drift in cents.
inline void moveDrift(float& phase, float& cents, float step, float amount) {
    float p = phase + step;
    if (p >= 1.0f) p -= std::floor(p);
    phase = p;
    cents = sinFloat(kTwoPi * p) * amount;
}

#if defined(LUMO_AVX2)
// The per-voice set-up four voices at a time on four-double vectors, where
// the eight-lane reads run: exp2Float and sinFloat with their operations in
// the same order on every lane (no fused multiply-adds), so the same bits.
// Voices past the count are worked out but never stored.

// exp2Float of four values below 128 in magnitude.
LUMO_AVX2_INLINE __m128 exp2Float4(__m128 xf) {
    using namespace float_functions_detail;
    const __m256d x = _mm256_cvtps_pd(xf);
    const __m256d shift = _mm256_set1_pd(0x1.8p+52 / 32);
    const __m256d t = _mm256_add_pd(x, shift);
    const __m256d r = _mm256_sub_pd(x, _mm256_sub_pd(t, shift));
    const __m256i ki = _mm256_castpd_si256(t);
    const __m256i entry = _mm256_i64gather_epi64(reinterpret_cast<const long long*>(kExp2Table),
                                                 _mm256_and_si256(ki, _mm256_set1_epi64x(31)), 8);
    const __m256d scale = _mm256_castsi256_pd(_mm256_add_epi64(entry, _mm256_slli_epi64(ki, 47)));
    const __m256d z = _mm256_add_pd(_mm256_mul_pd(_mm256_set1_pd(kExp2C0), r), _mm256_set1_pd(kExp2C1));
    const __m256d r2 = _mm256_mul_pd(r, r);
    __m256d y = _mm256_add_pd(_mm256_mul_pd(_mm256_set1_pd(kExp2C2), r), _mm256_set1_pd(1.0));
    y = _mm256_add_pd(_mm256_mul_pd(z, r2), y);
    return _mm256_cvtpd_ps(_mm256_mul_pd(y, scale));
}

// sinFloat of four values below 120 in magnitude: the quarter-turn
// reduction (below 0.75 it leaves the value as it is, as sinFloat's shortcut
// does), the sine or cosine polynomial by the quadrant's parity with the
// cosine terms negated for odd half turns, and the value itself below 2^-12.
LUMO_AVX2_INLINE __m128 sinFloat4(__m128 yf) {
    using namespace float_functions_detail;
    const SinCosTable& p = kSinCos[0];
    const SinCosTable& q = kSinCos[1];
    const __m256d y = _mm256_cvtps_pd(yf);
    const __m128i n = _mm_srai_epi32(
        _mm_add_epi32(_mm256_cvttpd_epi32(_mm256_mul_pd(y, _mm256_set1_pd(p.hpiInv))), _mm_set1_epi32(0x800000)), 24);
    const __m256d x = _mm256_sub_pd(y, _mm256_mul_pd(_mm256_cvtepi32_pd(n), _mm256_set1_pd(p.hpi)));
    // Quadrants 1 and 2 take the sign -1; 2 and 3 the negated cosine terms.
    const __m128i two = _mm_set1_epi32(2);
    const __m256d negative = _mm256_castsi256_pd(_mm256_cvtepi32_epi64(
        _mm_cmpeq_epi32(_mm_and_si128(_mm_add_epi32(n, _mm_set1_epi32(1)), two), two)));
    const __m256d second = _mm256_castsi256_pd(_mm256_cvtepi32_epi64(_mm_cmpeq_epi32(_mm_and_si128(n, two), two)));
    const __m256d xs = _mm256_mul_pd(x, _mm256_blendv_pd(_mm256_set1_pd(1.0), _mm256_set1_pd(-1.0), negative));
    const __m256d x2 = _mm256_mul_pd(x, x);
    // Sine: x + x^3 s1 + x^7 (s2 + x^2 s3).
    const __m256d x3 = _mm256_mul_pd(xs, x2);
    const __m256d s1 = _mm256_add_pd(_mm256_set1_pd(p.s2), _mm256_mul_pd(x2, _mm256_set1_pd(p.s3)));
    const __m256d x7 = _mm256_mul_pd(x3, x2);
    const __m256d sine = _mm256_add_pd(_mm256_add_pd(xs, _mm256_mul_pd(x3, _mm256_set1_pd(p.s1))),
                                       _mm256_mul_pd(x7, s1));
    // Cosine: c0 + x^2 c1 + x^4 c2 + x^6 (c3 + x^2 c4), terms of the quadrant's set.
    auto term = [second](double a, double b) __attribute__((target("avx2"), always_inline)) {
        return _mm256_blendv_pd(_mm256_set1_pd(a), _mm256_set1_pd(b), second);
    };
    const __m256d x4 = _mm256_mul_pd(x2, x2);
    const __m256d c2 = _mm256_add_pd(term(p.c3, q.c3), _mm256_mul_pd(x2, term(p.c4, q.c4)));
    const __m256d c1 = _mm256_add_pd(term(p.c0, q.c0), _mm256_mul_pd(x2, term(p.c1, q.c1)));
    const __m256d x6 = _mm256_mul_pd(x4, x2);
    const __m256d c = _mm256_add_pd(c1, _mm256_mul_pd(x4, term(p.c2, q.c2)));
    const __m256d cosine = _mm256_add_pd(c, _mm256_mul_pd(x6, c2));
    const __m128 odd = _mm_castsi128_ps(_mm_cmpeq_epi32(_mm_and_si128(n, _mm_set1_epi32(1)), _mm_set1_epi32(1)));
    const __m128 v = _mm_blendv_ps(_mm256_cvtpd_ps(sine), _mm256_cvtpd_ps(cosine), odd);
    const __m128 magnitude = _mm_andnot_ps(_mm_set1_ps(-0.0f), yf);
    return _mm_blendv_ps(v, yf, _mm_cmplt_ps(magnitude, _mm_set1_ps(0x1p-12f)));
}

// Lanes 0 .. lanes - 1 of four, as a movemask bit set.
inline int laneMask(int lanes) { return (1 << std::min(lanes, 4)) - 1; }

// The increments of voices 0 .. count - 1 (incrementOf).
__attribute__((target("avx2"))) void incrementsWide(const UnisonOscillator& o, std::int32_t count, float frequency,
                                                    double rate, float* inc) {
    for (int k0 = 0; k0 < count; k0 += 4) {
        const int active = laneMask(count - k0);
        const __m128 x = _mm_div_ps(_mm_add_ps(_mm_loadu_ps(o.driftCents + k0), _mm_loadu_ps(o.detuneCents + k0)),
                                    _mm_set1_ps(1200.0f));
        const __m128 magnitude = _mm_andnot_ps(_mm_set1_ps(-0.0f), x);
        alignas(16) float v[4];
        if ((_mm_movemask_ps(_mm_cmplt_ps(magnitude, _mm_set1_ps(128.0f))) & active) == active) [[likely]] {
            const __m128 scaled = _mm_mul_ps(exp2Float4(x), _mm_set1_ps(frequency));
            _mm_store_ps(v, _mm256_cvtpd_ps(_mm256_div_pd(_mm256_cvtps_pd(scaled), _mm256_set1_pd(rate))));
        } else {
            for (int l = 0; l < 4 && k0 + l < count; ++l)
                v[l] = incrementOf(o.driftCents[k0 + l], o.detuneCents[k0 + l], frequency, rate);
        }
        for (int l = 0; l < 4 && k0 + l < count; ++l) inc[k0 + l] = v[l];
    }
}

// moveDrift for voices 0 .. count - 1.
__attribute__((target("avx2"))) void driftWide(UnisonOscillator& o, std::int32_t count, float step, float amount) {
    for (int k0 = 0; k0 < count; k0 += 4) {
        const int active = laneMask(count - k0);
        __m128 p = _mm_add_ps(_mm_loadu_ps(o.driftPhase + k0), _mm_set1_ps(step));
        // p - floor(p) from 1 on (the rounding toward minus infinity is floor).
        p = _mm_blendv_ps(p, _mm_sub_ps(p, _mm_round_ps(p, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC)),
                          _mm_cmpge_ps(p, _mm_set1_ps(1.0f)));
        const __m128 y = _mm_mul_ps(_mm_set1_ps(kTwoPi), p);
        const __m128 magnitude = _mm_andnot_ps(_mm_set1_ps(-0.0f), y);
        alignas(16) float phases[4];
        alignas(16) float cents[4];
        _mm_store_ps(phases, p);
        if ((_mm_movemask_ps(_mm_cmplt_ps(magnitude, _mm_set1_ps(120.0f))) & active) == active) [[likely]] {
            _mm_store_ps(cents, _mm_mul_ps(sinFloat4(y), _mm_set1_ps(amount)));
        } else {
            for (int l = 0; l < 4; ++l) cents[l] = sinFloat(kTwoPi * phases[l]) * amount;
        }
        for (int l = 0; l < 4 && k0 + l < count; ++l) {
            o.driftPhase[k0 + l] = phases[l];
            o.driftCents[k0 + l] = cents[l];
        }
    }
}
#endif

// The increments of the block's voices.
void setIncrements(const UnisonOscillator& o, Block& b, const UnisonSettings& s) {
#if defined(LUMO_AVX2)
    if (b.wide) {
        incrementsWide(o, b.count, s.frequency, s.rate, b.inc);
        return;
    }
#endif
    for (int k = 0; k < b.count; ++k) b.inc[k] = incrementOf(o.driftCents[k], o.detuneCents[k], s.frequency, s.rate);
}

// Sets up the block: layout, mip level, ramps, increments, gains.
Block setUpBlock(UnisonOscillator& o, std::int32_t n, const UnisonSettings& s) {
    Block b;
    b.wide = o.simdLevel() >= SimdLevel::Avx2;
    b.sixteen = o.simdLevel() == SimdLevel::Avx512;
    b.count = std::clamp(s.unison, 1, kMaxUnison);
    o.layout(b.count, s.detune, s.width, s.supersaw ? 1u : 0u, s.mix, s.curve);
    const float warp = std::clamp(s.warpAmount, 0.0f, 1.0f);
    const std::int32_t mode = std::clamp(s.warpMode, 0, 4);
    if (b.count != o.normCount) {
        o.normCount = b.count;
        o.norm = 1.0f / std::sqrt(static_cast<float>(b.count));
    }
    b.norm = o.norm;

    if (o.firstBlock) {
        o.prevPosition = s.position;
        o.prevWarp = warp;
        o.firstBlock = false;
    }
    Reader& r = b.reader;
    r.n = static_cast<float>(std::max(n, 1));
    r.pos0 = o.prevPosition;
    r.posDiff = s.position - o.prevPosition;
    r.warp0 = o.prevWarp;
    r.warpDiff = warp - o.prevWarp;
    o.prevPosition = s.position;
    o.prevWarp = warp;

    if (s.supersaw) {
        b.shape = Shape::Saw;
    } else {
        static constexpr Shape shapes[5] = {Shape::Table, Shape::Bend, Shape::Pwm, Shape::Sync, Shape::Fold};
        b.shape = shapes[mode];
        const Wavetable* t = s.table;
        if (t == nullptr || t->levels.empty()) {
            b.silent = true;
        } else {
            // The level is chosen once per block from the oscillator frequency.
            const float f = mode == 0 ? s.frequency : warpMipRatio(mode, warp) * s.frequency;
            const auto rate = static_cast<float>(s.rate);
            if (!o.mipKnown || std::bit_cast<std::uint32_t>(f) != o.mipFrequencyBits ||
                std::bit_cast<std::uint32_t>(rate) != o.mipRateBits) {
                o.mipFrequencyBits = std::bit_cast<std::uint32_t>(f);
                o.mipRateBits = std::bit_cast<std::uint32_t>(rate);
                o.mipLevel = Wavetable::mipLevelFor(f, rate);
                o.mipKnown = true;
            }
            const std::int32_t level = std::clamp(o.mipLevel, 0, static_cast<std::int32_t>(t->levels.size()) - 1);
            const Wavetable::Level& lv = t->levels[static_cast<std::size_t>(level)];
            const auto frameCount = static_cast<std::int32_t>(lv.frames.size());
            if (frameCount == 0) {
                b.silent = true;
            } else if (frameCount == 1) {
                b.frames = Frames::Single;
                r.frameA = lv.frames[0].data();
            } else if (r.posDiff == 0.0f) {
                const std::int32_t last = frameCount - 1;
                const float p = static_cast<float>(last) * s.position;
                const float whole = std::trunc(p);
                const std::int32_t fi = std::clamp(static_cast<std::int32_t>(whole), 0, last);
                const std::int32_t fj = std::min(last, fi + 1);
                r.frameA = lv.frames[static_cast<std::size_t>(fi)].data();
                r.frameB = lv.frames[static_cast<std::size_t>(fj)].data();
                r.mixB = p - whole;
                // a + (b - a) x 0 is a itself: one frame read is enough.
                b.frames = r.mixB == 0.0f ? Frames::Single : Frames::Fixed;
            } else {
                b.frames = Frames::Ramp;
                r.level = &lv;
                r.lastFrame = frameCount - 1;
            }
        }
    }
    setIncrements(o, b, s);
    b.gainL = o.panGainLeft;
    b.gainR = o.panGainRight;
    for (int k = 0; k < b.count; ++k) b.amp[k] = 1.0f;
    if (s.supersaw) b.amp[b.count / 2] = 1.0f - 0.55f * s.mix;
    return b;
}

// Every 64 samples the drift moves: new drift cents and increments. A move
// at the end of a block needs no increments (the next block sets them up).
void updateDrift(UnisonOscillator& o, Block& b, const UnisonSettings& s, bool increments = true) {
    const float step = static_cast<float>(static_cast<double>(s.driftRate) * 64.0 / s.rate);
#if defined(LUMO_AVX2)
    if (b.wide)
        driftWide(o, b.count, step, s.driftAmount);
    else
#endif
        for (int k = 0; k < b.count; ++k) moveDrift(o.driftPhase[k], o.driftCents[k], step, s.driftAmount);
    if (increments) setIncrements(o, b, s);
}

#if defined(LUMO_SSE2)
// wrapForward on four lanes: one subtraction of 1 at or past 1; a lane still
// at or past 1 (a step of a cycle or more) takes the floor. Lanes from
// `lanes` on are left as they are.
inline __m128 wrapForward4(__m128 p, __m128 one, int lanes, int active) {
    p = _mm_sub_ps(p, _mm_and_ps(_mm_cmpge_ps(p, one), one));
    if ((_mm_movemask_ps(_mm_cmpge_ps(p, one)) & active) != 0) {
        alignas(16) float rp[4];
        _mm_store_ps(rp, p);
        for (int l = 0; l < lanes; ++l)
            if (rp[l] >= 1.0f) rp[l] -= std::floor(rp[l]);
        p = _mm_load_ps(rp);
    }
    return p;
}

// The phase pass of the unmodulated variants for samples c0 .. c0 + len - 1,
// four unison voices side by side: per voice and sample exactly the scalar
// pass (read phase through safePhase, step, wrapForward), so the phases are
// the same bits. Voices past the count are neither read nor stored.
template <bool Ratios>
void advancePhases(UnisonOscillator& o, const Block& b, const float* ratios, std::int32_t c0, std::int32_t len,
                   float (*qAll)[kChunk], float (*dtAll)[kChunk], bool& bad) {
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 zero = _mm_setzero_ps();
    for (int k0 = 0; k0 < b.count; k0 += 4) {
        const int lanes = std::min(4, b.count - k0);
        const int active = (1 << lanes) - 1;
        __m128 p = _mm_loadu_ps(o.phase + k0);
        const __m128 inc = _mm_loadu_ps(b.inc + k0);
        int unsafe = 0;
        for (std::int32_t j = 0; j < len; ++j) {
            // safePhase: 0 <= p <= 1 reads p, anything else reads 0.
            const __m128 ok = _mm_and_ps(_mm_cmpge_ps(p, zero), _mm_cmple_ps(p, one));
            unsafe |= ~_mm_movemask_ps(ok) & active;
            const __m128 read = _mm_and_ps(ok, p);
            const __m128 step = Ratios ? _mm_mul_ps(_mm_set1_ps(ratios[c0 + j]), inc) : inc;
            alignas(16) float rq[4];
            alignas(16) float rs[4];
            _mm_store_ps(rq, read);
            _mm_store_ps(rs, step);
            for (int l = 0; l < lanes; ++l) {
                qAll[k0 + l][j] = rq[l];
                dtAll[k0 + l][j] = rs[l];
            }
            p = wrapForward4(_mm_add_ps(p, step), one, lanes, active);
        }
        alignas(16) float rp[4];
        _mm_store_ps(rp, p);
        for (int l = 0; l < lanes; ++l) o.phase[k0 + l] = rp[l];
        if (unsafe != 0) bad = true;
    }
}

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

inline RampQuad rampQuad(const Reader& r, const RampStretch& ramp, std::int32_t j) {
    RampQuad quad;
    const std::int32_t* frame = ramp.frame + j;
    quad.shared = frame[1] == frame[0] && frame[2] == frame[0] && frame[3] == frame[0];
    if (quad.shared) {
        quad.a = r.level->frames[static_cast<std::size_t>(frame[0])].data();
        quad.b = r.level->frames[static_cast<std::size_t>(std::min(r.lastFrame, frame[0] + 1))].data();
        quad.mix = _mm_loadu_ps(ramp.mix + j);
    }
    return quad;
}

// Four reads at read phases q of samples j .. j + 3 whose frame pair changes
// among them: each sample its own pair, readBlock's arithmetic.
#if defined(__GNUC__)
__attribute__((noinline))
#endif
__m128 readRampSplit4(const Reader& r, const RampStretch& ramp, std::int32_t j, __m128 q) {
    alignas(16) float ql[4];
    alignas(16) float yl[4];
    _mm_store_ps(ql, q);
    for (int t = 0; t < 4; ++t) {
        const std::int32_t f = ramp.frame[j + t];
        const float* a = r.level->frames[static_cast<std::size_t>(f)].data();
        const float* b = r.level->frames[static_cast<std::size_t>(std::min(r.lastFrame, f + 1))].data();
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

// Samples c0 .. c0 + whole - 1 (whole a multiple of 4) of the unison voices
// k0 .. k0 + 3 (those below the count), unmodulated: four samples at a time,
// the four voices' phase steps side by side (as advancePhases), then each
// voice's four samples read and added into the sums in voice order. With the
// reads in the same loop as the phase steps, the processor overlaps the
// serial phase chain with the reads of the samples before. Per voice and
// sample the arithmetic is the chunk loop's, so the bits are the same.
//
// Checked = false: every phase of the group is known to stay within 0..1
// (see runFused below), so the read phase is the phase itself and nothing
// can be unsafe; the tests are left out.
template <Shape S, Frames F, bool Ratios, bool Checked>
void runFusedGroup(UnisonOscillator& o, const Block& b, const float* ratios, int k0, std::int32_t c0,
                   std::int32_t whole, float* sumL, float* sumR, bool& bad, const RampStretch& ramp) {
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 zero = _mm_setzero_ps();
    const int lanes = std::min(4, b.count - k0);
    const int active = (1 << lanes) - 1;
    __m128 p = _mm_loadu_ps(o.phase + k0);
    const __m128 inc = _mm_loadu_ps(b.inc + k0);
    __m128 amp[4];
    __m128 gainL[4];
    __m128 gainR[4];
    for (int l = 0; l < 4; ++l) {
        const int k = l < lanes ? k0 + l : k0;
        amp[l] = _mm_set1_ps(b.amp[k]);
        gainL[l] = _mm_set1_ps(b.gainL[k]);
        gainR[l] = _mm_set1_ps(b.gainR[k]);
    }
    int unsafe = 0;
    // Four phase steps of the four voices from sample c0 + j: read phases
    // and steps per voice (rows per sample transposed into rows per voice).
    auto steps = [&](std::int32_t j, __m128* q, __m128* dt) {
        for (int t = 0; t < 4; ++t) {
            if constexpr (Checked) {
                const __m128 ok = _mm_and_ps(_mm_cmpge_ps(p, zero), _mm_cmple_ps(p, one));
                unsafe |= ~_mm_movemask_ps(ok) & active;
                q[t] = _mm_and_ps(ok, p);
            } else {
                q[t] = p;
            }
            const __m128 step = Ratios ? _mm_mul_ps(_mm_set1_ps(ratios[c0 + j + t]), inc) : inc;
            dt[t] = step;
            if constexpr (Checked) {
                p = wrapForward4(_mm_add_ps(p, step), one, lanes, active);
            } else {
                // wrapForward4's subtraction; its floor is never needed here.
                p = _mm_add_ps(p, step);
                p = _mm_sub_ps(p, _mm_and_ps(_mm_cmpge_ps(p, one), one));
            }
        }
        _MM_TRANSPOSE4_PS(q[0], q[1], q[2], q[3]);
        if constexpr (S == Shape::Saw) _MM_TRANSPOSE4_PS(dt[0], dt[1], dt[2], dt[3]);
    };
    // The phases run one group of four samples ahead of the reads, so that
    // the reads never wait for the serial phase chain.
    __m128 q[4];
    __m128 dt[4];
    steps(0, q, dt);
    for (std::int32_t j = 0; j < whole; j += 4) {
        __m128 qNext[4] = {q[0], q[1], q[2], q[3]};
        __m128 dtNext[4] = {dt[0], dt[1], dt[2], dt[3]};
        if (j + 4 < whole) steps(j + 4, qNext, dtNext);
        float* outL = sumL + c0 + j;
        float* outR = sumR + c0 + j;
        __m128 accL = _mm_loadu_ps(outL);
        __m128 accR = _mm_loadu_ps(outR);
        RampQuad quad;
        if constexpr (S == Shape::Table && F == Frames::Ramp) quad = rampQuad(b.reader, ramp, j);
        for (int l = 0; l < lanes; ++l) {
            __m128 y;
            if constexpr (S == Shape::Table && F == Frames::Single) {
                y = readFrame4(b.reader.frameA, q[l]);
            } else if constexpr (S == Shape::Table && F == Frames::Fixed) {
                y = readFramePair4(b.reader.frameA, b.reader.frameB, q[l], _mm_set1_ps(b.reader.mixB));
            } else if constexpr (S == Shape::Table && F == Frames::Ramp) {
                y = readRamp4(b.reader, ramp, quad, j, q[l]);
            } else {
                alignas(16) float ql[4];
                alignas(16) float dtl[4];
                alignas(16) float yl[4];
                _mm_store_ps(ql, q[l]);
                _mm_store_ps(dtl, dt[l]);
                shapeBlock<S, F>(b.reader, ql, dtl, c0 + j, 4, yl);
                y = _mm_load_ps(yl);
            }
            // Only the SuperSaw has an amp other than 1 (its centre voice),
            // and y x 1 is y.
            if constexpr (S == Shape::Saw) y = _mm_mul_ps(y, amp[l]);
            accL = _mm_add_ps(accL, _mm_mul_ps(y, gainL[l]));
            accR = _mm_add_ps(accR, _mm_mul_ps(y, gainR[l]));
        }
        _mm_storeu_ps(outL, accL);
        _mm_storeu_ps(outR, accR);
        for (int t = 0; t < 4; ++t) {
            q[t] = qNext[t];
            dt[t] = dtNext[t];
        }
    }
    alignas(16) float rp[4];
    _mm_store_ps(rp, p);
    for (int l = 0; l < lanes; ++l) o.phase[k0 + l] = rp[l];
    if (unsafe != 0) bad = true;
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

// runFusedGroup, without the phase tests where they cannot fail.
template <Shape S, Frames F, bool Ratios>
void runFused(UnisonOscillator& o, const Block& b, const float* ratios, int k0, std::int32_t c0, std::int32_t whole,
              float* sumL, float* sumR, bool& bad, const RampStretch& ramp) {
    if (phasesStayInRange<Ratios>(o, b, k0, std::min(4, b.count - k0)))
        runFusedGroup<S, F, Ratios, false>(o, b, ratios, k0, c0, whole, sumL, sumR, bad, ramp);
    else
        runFusedGroup<S, F, Ratios, true>(o, b, ratios, k0, c0, whole, sumL, sumR, bad, ramp);
}

#if defined(LUMO_AVX2)
// The plain table reads on eight lanes (an oscillator at SimdLevel::Avx2 and
// above): eight
// samples of a unison voice per read, the phases of up to eight voices
// stepped side by side. Per lane exactly the operations of the four-lane code
// in the same order, with no fused multiply-adds (the target does not enable
// them), so every sample is the same bits.
//
// Windows does not align the stack to 32 bytes, so nothing here keeps a
// 256-bit value in a stack object of its own: vectors go through plain float
// arrays with unaligned loads and stores (and the build encodes any spill as
// an unaligned move).

// rampFrames eight samples at a time: the same values. The rounding toward
// zero is std::trunc itself (for every float, infinities and NaN included),
// and the clamp of the converted frame to 0 .. last takes max and min.
__attribute__((target("avx2"))) void rampFrames8(const Reader& r, std::int32_t i0, std::int32_t len,
                                                 std::int32_t* frame, float* mix) {
    const __m256 pos0 = _mm256_set1_ps(r.pos0);
    const __m256 diff = _mm256_set1_ps(r.posDiff);
    const __m256 n = _mm256_set1_ps(r.n);
    const __m256 last = _mm256_set1_ps(static_cast<float>(r.lastFrame));
    const __m256i lastInt = _mm256_set1_epi32(r.lastFrame);
    std::int32_t j = 0;
    for (; j + 8 <= len; j += 8) {
        const __m256 i =
            _mm256_cvtepi32_ps(_mm256_add_epi32(_mm256_set1_epi32(i0 + j), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)));
        const __m256 p = _mm256_mul_ps(last, _mm256_add_ps(pos0, _mm256_div_ps(_mm256_mul_ps(i, diff), n)));
        const __m256 whole = _mm256_round_ps(p, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
        const __m256i f = _mm256_min_epi32(_mm256_max_epi32(_mm256_cvttps_epi32(whole), _mm256_setzero_si256()), lastInt);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(frame + j), f);
        _mm256_storeu_ps(mix + j, _mm256_sub_ps(p, whole));
    }
    if (j < len) rampFrames(r, i0 + j, len - j, frame + j, mix + j);
}

// wrapForward of sums that lie in [0, 2), on eight lanes: p - 1 where that
// is not negative, p itself where it is (a blend on its sign). The bits of
// p - floor(p), on a shorter serial chain than a floor and a subtraction.
LUMO_AVX2_INLINE __m256 wrapSumsBelowTwo8(__m256 p, __m256 one) {
    const __m256 less = _mm256_sub_ps(p, one);
    return _mm256_blendv_ps(less, p, less);
}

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
            y[k][0] = _mm256_add_ps(y[k][0], _mm256_mul_ps(_mm256_sub_ps(y[k][1], y[k][0]), mix));
    return avx2::cubic8(y[0][0], y[1][0], y[2][0], y[3][0], t);
}

LUMO_AVX2_INLINE __m256 readFrame8(const float* frame, __m256 q, bool inside) {
    return readFrames8<1>({frame}, q, q, inside);
}
LUMO_AVX2_INLINE __m256 readFramePair8(const float* a, const float* b, __m256 q, __m256 mix, bool inside) {
    return readFrames8<2>({a, b}, q, mix, inside);
}

// Whether every read phase of the voices (the active lanes of `count` rows
// of eight, a row per sample) lies away from the frame's ends, once for all
// of them: readFrame8's test 1 <= trunc(s) <= size - 3 on s = size x q
// (exact) is 1 / size <= q < (size - 2) / size.
LUMO_AVX2_INLINE bool awayFromEnds(const float (*rows)[8], int count, int active) {
    constexpr float size = static_cast<float>(Wavetable::kFrameSize);
    __m256 lo = _mm256_loadu_ps(rows[0]);
    __m256 hi = lo;
    for (int t = 1; t < count; ++t) {
        lo = _mm256_min_ps(lo, _mm256_loadu_ps(rows[t]));
        hi = _mm256_max_ps(hi, _mm256_loadu_ps(rows[t]));
    }
    const __m256 away = _mm256_and_ps(_mm256_cmp_ps(lo, _mm256_set1_ps(1.0f / size), _CMP_GE_OQ),
                                      _mm256_cmp_ps(hi, _mm256_set1_ps((size - 2.0f) / size), _CMP_LT_OQ));
    return (_mm256_movemask_ps(away) & active) == active;
}

// Rows of eight floats (a row per sample, a lane per voice) transposed
// into a row per voice: cols[l x stride + t] = rows[t][l], for voices 0 .. 3
// and, with `all`, 4 .. 7.
LUMO_AVX2_INLINE void transposeRows8(const float (*rows)[8], float* cols, std::int32_t stride, bool all) {
    const __m256 t0 = _mm256_unpacklo_ps(_mm256_loadu_ps(rows[0]), _mm256_loadu_ps(rows[1]));
    const __m256 t1 = _mm256_unpackhi_ps(_mm256_loadu_ps(rows[0]), _mm256_loadu_ps(rows[1]));
    const __m256 t2 = _mm256_unpacklo_ps(_mm256_loadu_ps(rows[2]), _mm256_loadu_ps(rows[3]));
    const __m256 t3 = _mm256_unpackhi_ps(_mm256_loadu_ps(rows[2]), _mm256_loadu_ps(rows[3]));
    const __m256 t4 = _mm256_unpacklo_ps(_mm256_loadu_ps(rows[4]), _mm256_loadu_ps(rows[5]));
    const __m256 t5 = _mm256_unpackhi_ps(_mm256_loadu_ps(rows[4]), _mm256_loadu_ps(rows[5]));
    const __m256 t6 = _mm256_unpacklo_ps(_mm256_loadu_ps(rows[6]), _mm256_loadu_ps(rows[7]));
    const __m256 t7 = _mm256_unpackhi_ps(_mm256_loadu_ps(rows[6]), _mm256_loadu_ps(rows[7]));
    const __m256 u0 = _mm256_shuffle_ps(t0, t2, 0x44);
    const __m256 u1 = _mm256_shuffle_ps(t0, t2, 0xEE);
    const __m256 u2 = _mm256_shuffle_ps(t1, t3, 0x44);
    const __m256 u3 = _mm256_shuffle_ps(t1, t3, 0xEE);
    const __m256 u4 = _mm256_shuffle_ps(t4, t6, 0x44);
    const __m256 u5 = _mm256_shuffle_ps(t4, t6, 0xEE);
    const __m256 u6 = _mm256_shuffle_ps(t5, t7, 0x44);
    const __m256 u7 = _mm256_shuffle_ps(t5, t7, 0xEE);
    _mm256_storeu_ps(cols + 0 * stride, _mm256_permute2f128_ps(u0, u4, 0x20));
    _mm256_storeu_ps(cols + 1 * stride, _mm256_permute2f128_ps(u1, u5, 0x20));
    _mm256_storeu_ps(cols + 2 * stride, _mm256_permute2f128_ps(u2, u6, 0x20));
    _mm256_storeu_ps(cols + 3 * stride, _mm256_permute2f128_ps(u3, u7, 0x20));
    if (all) {
        _mm256_storeu_ps(cols + 4 * stride, _mm256_permute2f128_ps(u0, u4, 0x31));
        _mm256_storeu_ps(cols + 5 * stride, _mm256_permute2f128_ps(u1, u5, 0x31));
        _mm256_storeu_ps(cols + 6 * stride, _mm256_permute2f128_ps(u2, u6, 0x31));
        _mm256_storeu_ps(cols + 7 * stride, _mm256_permute2f128_ps(u3, u7, 0x31));
    }
}

// Reads of samples j .. j + 7 of a stretch whose frame pair changes among
// them, into y: each sample its own pair, readBlock's arithmetic.
#if defined(__GNUC__)
__attribute__((noinline))
#endif
void readRampSplit8(const Reader& r, const RampStretch& ramp, std::int32_t j, const float* q, float* y) {
    for (int t = 0; t < 8; ++t) {
        const std::int32_t f = ramp.frame[j + t];
        const float* a = r.level->frames[static_cast<std::size_t>(f)].data();
        const float* b = r.level->frames[static_cast<std::size_t>(std::min(r.lastFrame, f + 1))].data();
        y[t] = readFramePair(a, b, ramp.mix[j + t], q[t]);
    }
}

// The plain table reads of samples c0 .. c0 + whole - 1 (whole a multiple
// of 8) of unison voices k0 .. k0 + 7 (those below the count): per sample the
// voices' phase steps side by side (advancePhases' arithmetic), then per
// voice its eight samples read and added into the sums in voice order.
// Checked as in runFusedGroup. Alone: the block is direct and these are all
// of its voices, so the sums start from zero and are scaled here.
template <Frames F, bool Ratios, bool Checked, bool Alone>
__attribute__((target("avx2"), noinline)) void runWideGroup(UnisonOscillator& o, const Block& b,
                                                              const float* ratios, int k0, std::int32_t c0,
                                                              std::int32_t whole, float* sumL, float* sumR,
                                                              bool& bad, const RampStretch& ramp) {
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 zero = _mm256_setzero_ps();
    const int lanes = std::min(8, b.count - k0);
    const int active = (1 << lanes) - 1;
    // The arrays run to kMaxUnison, so eight lanes from k0 (0 or 8) stay inside.
    __m256 p = _mm256_loadu_ps(o.phase + k0);
    const __m256 inc = _mm256_loadu_ps(b.inc + k0);
    int unsafe = 0;
    // In a direct block the first group of voices starts the sums from zero
    // (0 + x, as after clearing) and the last scales them.
    const bool first = Alone || (b.direct && k0 == 0);
    const bool last = Alone || (b.direct && k0 + 8 >= b.count);
    // Read phases of the eight samples: rows per sample (qs), then
    // transposed into rows per voice (qv).
    alignas(16) float qs[8][8];
    alignas(16) float qv[8][8];
    alignas(16) float yv[8];
    // Eight phase steps of the voices from sample c0 + j into qs. They run
    // one group of eight samples ahead of the reads, so that the reads of a
    // group overlap the serial phase chain of the next.
    auto stepPhases = [&](std::int32_t j) __attribute__((target("avx2"), always_inline)) {
#pragma GCC unroll 8
        for (int t = 0; t < 8; ++t) {
            if constexpr (Checked) {
                const __m256 ok = _mm256_and_ps(_mm256_cmp_ps(p, zero, _CMP_GE_OQ), _mm256_cmp_ps(p, one, _CMP_LE_OQ));
                unsafe |= ~_mm256_movemask_ps(ok) & active;
                _mm256_storeu_ps(qs[t], _mm256_and_ps(ok, p));
            } else {
                _mm256_storeu_ps(qs[t], p);
            }
            const __m256 step = Ratios ? _mm256_mul_ps(_mm256_set1_ps(ratios[c0 + j + t]), inc) : inc;
            p = _mm256_add_ps(p, step);
            if constexpr (!Checked) {
                // The sum lies in [0, 2) (phasesStayInRange).
                p = wrapSumsBelowTwo8(p, one);
                continue;
            }
            // wrapForward: p - 1 at or past 1 (p - 0 is p itself, so a blend
            // gives the bits of the subtraction of 0 or 1).
            p = _mm256_blendv_ps(p, _mm256_sub_ps(p, one), _mm256_cmp_ps(p, one, _CMP_GE_OQ));
            if ((_mm256_movemask_ps(_mm256_cmp_ps(p, one, _CMP_GE_OQ)) & active) != 0) [[unlikely]] {
                alignas(16) float rp[8];
                _mm256_storeu_ps(rp, p);
                for (int l = 0; l < lanes; ++l)
                    if (rp[l] >= 1.0f) rp[l] -= std::floor(rp[l]);
                p = _mm256_loadu_ps(rp);
            }
        }
    };
    stepPhases(0);
    for (std::int32_t j = 0; j < whole; j += 8) {
        const bool inside = awayFromEnds(qs, 8, active);
        transposeRows8(qs, qv[0], 8, lanes > 4);
        if (j + 8 < whole) stepPhases(j + 8);
        float* outL = sumL + c0 + j;
        float* outR = sumR + c0 + j;
        __m256 accL = _mm256_setzero_ps();
        __m256 accR = _mm256_setzero_ps();
        if (!first) {
            accL = _mm256_loadu_ps(outL);
            accR = _mm256_loadu_ps(outR);
        }
        const float* fa = b.reader.frameA;
        const float* fb = b.reader.frameB;
        __m256 mix = _mm256_set1_ps(b.reader.mixB);
        bool shared = true;
        if constexpr (F == Frames::Ramp) {
            // The eight samples almost always share one frame pair.
            const std::int32_t* frame = ramp.frame + j;
            const __m256i f = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(frame));
            shared = _mm256_movemask_epi8(_mm256_cmpeq_epi32(f, _mm256_set1_epi32(frame[0]))) == -1;
            fa = b.reader.level->frames[static_cast<std::size_t>(frame[0])].data();
            fb = b.reader.level->frames[static_cast<std::size_t>(std::min(b.reader.lastFrame, frame[0] + 1))].data();
            mix = _mm256_loadu_ps(ramp.mix + j);
        }
        // Each voice's eight samples read and added into the sums, in voice
        // order; one copy of the loop per case, so no voice tests them.
        auto addVoices = [&](auto insideTag, auto sharedTag) __attribute__((target("avx2"), always_inline)) {
            constexpr bool allInside = decltype(insideTag)::value;
            constexpr bool pairShared = decltype(sharedTag)::value;
            for (int l = 0; l < lanes; ++l) {
                const __m256 ql = _mm256_loadu_ps(qv[l]);
                __m256 y;
                if constexpr (F == Frames::Single) {
                    y = readFrame8(fa, ql, allInside);
                } else if constexpr (pairShared) {
                    y = readFramePair8(fa, fb, ql, mix, allInside);
                } else {
                    readRampSplit8(b.reader, ramp, j, qv[l], yv);
                    y = _mm256_loadu_ps(yv);
                }
                accL = _mm256_add_ps(accL, _mm256_mul_ps(y, _mm256_broadcast_ss(b.gainL + k0 + l)));
                accR = _mm256_add_ps(accR, _mm256_mul_ps(y, _mm256_broadcast_ss(b.gainR + k0 + l)));
            }
        };
        if (!shared) [[unlikely]]
            addVoices(std::false_type{}, std::false_type{});
        else if (inside) [[likely]]
            addVoices(std::true_type{}, std::true_type{});
        else
            addVoices(std::false_type{}, std::true_type{});
        if (last) {
            accL = _mm256_mul_ps(accL, _mm256_set1_ps(b.norm));
            accR = _mm256_mul_ps(accR, _mm256_set1_ps(b.norm));
            if (b.addLeft != nullptr) {
                // add[i] += gain x sample[i], as renderAdded's own loop.
                float* al = b.addLeft + c0 + j;
                float* ar = b.addRight + c0 + j;
                _mm256_storeu_ps(al, _mm256_add_ps(_mm256_loadu_ps(al),
                                                   _mm256_mul_ps(_mm256_set1_ps(b.addGainL), accL)));
                _mm256_storeu_ps(ar, _mm256_add_ps(_mm256_loadu_ps(ar),
                                                   _mm256_mul_ps(_mm256_set1_ps(b.addGainR), accR)));
                continue;
            }
        }
        _mm256_storeu_ps(outL, accL);
        _mm256_storeu_ps(outR, accR);
    }
    alignas(16) float rp[8];
    _mm256_storeu_ps(rp, p);
    for (int l = 0; l < lanes; ++l) o.phase[k0 + l] = rp[l];
    if (unsafe != 0) bad = true;
}

// The sixteen-lane (AVX-512) form of the plain reads, for groups of voices
// whose phase tests cannot fail: sixteen samples of a voice per read, per
// lane exactly readFrames8's operations (so the same bits). Compiled per
// function, run at SimdLevel::Avx512; as with the eight lanes, buffers are
// plain float arrays with unaligned loads and stores, and the Windows build
// encodes any spill as an unaligned move.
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
        return _mm512_add_ps(tap[0], _mm512_mul_ps(_mm512_sub_ps(tap[1], tap[0]), mix));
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

// runWideGroup without ratios and phase tests for voices k0 .. k0 + 7
// (those below the count), sixteen samples at a time (whole a multiple of
// 16): the phase steps of the eight-lane form, then each voice's sixteen
// samples read and added into the sums in voice order. Alone and the direct
// block's first and last group as there. Window: the voices' reads try the
// window reads first (see windowReadsFit).
template <Frames F, bool Alone, bool Window>
__attribute__((target("avx2,avx512f"), noinline)) void runWideGroup16(UnisonOscillator& o, const Block& b, int k0,
                                                                      std::int32_t c0, std::int32_t whole,
                                                                      float* sumL, float* sumR,
                                                                      const RampStretch& ramp) {
    const int lanes = std::min(8, b.count - k0);
    const int active = (1 << lanes) - 1;
    __m256 p = _mm256_loadu_ps(o.phase + k0);
    const __m256 inc = _mm256_loadu_ps(b.inc + k0);
    const __m256 one = _mm256_set1_ps(1.0f);
    const bool first = Alone || (b.direct && k0 == 0);
    const bool last = Alone || (b.direct && k0 + 8 >= b.count);
    alignas(16) float qs[16][8];
    alignas(16) float qv[8][16];
    alignas(16) float yv[16];
    // Sixteen phase steps into qs, a group ahead of the reads as there.
    auto stepPhases = [&]() __attribute__((target("avx2,avx512f"), always_inline)) {
#pragma GCC unroll 16
        for (int t = 0; t < 16; ++t) {
            _mm256_storeu_ps(qs[t], p);
            p = _mm256_add_ps(p, inc);
            // The sum lies in [0, 2) (phasesStayInRange).
            p = wrapSumsBelowTwo8(p, one);
        }
    };
    stepPhases();
    for (std::int32_t j = 0; j < whole; j += 16) {
        const bool inside = !Window && awayFromEnds(qs, 16, active);
        transposeRows8(qs, qv[0], 16, lanes > 4);
        transposeRows8(qs + 8, qv[0] + 8, 16, lanes > 4);
        if (j + 16 < whole) stepPhases();
        float* outL = sumL + c0 + j;
        float* outR = sumR + c0 + j;
        __m512 accL = _mm512_setzero_ps();
        __m512 accR = _mm512_setzero_ps();
        if (!first) {
            accL = _mm512_loadu_ps(outL);
            accR = _mm512_loadu_ps(outR);
        }
        const float* fa = b.reader.frameA;
        const float* fb = b.reader.frameB;
        __m512 mix = _mm512_set1_ps(b.reader.mixB);
        bool shared = true;
        if constexpr (F == Frames::Ramp) {
            const std::int32_t* frame = ramp.frame + j;
            shared = _mm512_cmpeq_epi32_mask(_mm512_loadu_si512(frame), _mm512_set1_epi32(frame[0])) == 0xFFFF;
            fa = b.reader.level->frames[static_cast<std::size_t>(frame[0])].data();
            fb = b.reader.level->frames[static_cast<std::size_t>(std::min(b.reader.lastFrame, frame[0] + 1))].data();
            mix = _mm512_loadu_ps(ramp.mix + j);
        }
        auto addVoices = [&](auto insideTag, auto sharedTag, auto windowTag)
                             __attribute__((target("avx2,avx512f"), always_inline)) {
            constexpr bool allInside = decltype(insideTag)::value;
            constexpr bool pairShared = decltype(sharedTag)::value;
            constexpr bool window = decltype(windowTag)::value;
            for (int l = 0; l < lanes; ++l) {
                // The halves as the transposition stored them, so that each
                // load takes its values straight from its store.
                const __m512 ql = _mm512_castpd_ps(_mm512_insertf64x4(
                    _mm512_castpd256_pd512(_mm256_castps_pd(_mm256_loadu_ps(qv[l]))),
                    _mm256_castps_pd(_mm256_loadu_ps(qv[l] + 8)), 1));
                __m512 y;
                if constexpr (F == Frames::Single) {
                    y = readFrames16<1, window>({fa}, ql, allInside, mix);
                } else if constexpr (pairShared) {
                    y = readFrames16<2, window>({fa, fb}, ql, allInside, mix);
                } else {
                    readRampSplit8(b.reader, ramp, j, qv[l], yv);
                    readRampSplit8(b.reader, ramp, j + 8, qv[l] + 8, yv + 8);
                    y = _mm512_loadu_ps(yv);
                }
                accL = _mm512_add_ps(accL, _mm512_mul_ps(y, _mm512_set1_ps(b.gainL[k0 + l])));
                accR = _mm512_add_ps(accR, _mm512_mul_ps(y, _mm512_set1_ps(b.gainR[k0 + l])));
            }
        };
        // With the window reads `inside` is not worked out: a read that
        // does not fit the window takes the reads with the end tests.
        if (!shared) [[unlikely]]
            addVoices(std::false_type{}, std::false_type{}, std::false_type{});
        else if constexpr (Window)
            addVoices(std::false_type{}, std::true_type{}, std::true_type{});
        else if (inside) [[likely]]
            addVoices(std::true_type{}, std::true_type{}, std::false_type{});
        else
            addVoices(std::false_type{}, std::true_type{}, std::false_type{});
        if (last) {
            accL = _mm512_mul_ps(accL, _mm512_set1_ps(b.norm));
            accR = _mm512_mul_ps(accR, _mm512_set1_ps(b.norm));
            if (b.addLeft != nullptr) {
                float* al = b.addLeft + c0 + j;
                float* ar = b.addRight + c0 + j;
                _mm512_storeu_ps(al, _mm512_add_ps(_mm512_loadu_ps(al), _mm512_mul_ps(_mm512_set1_ps(b.addGainL), accL)));
                _mm512_storeu_ps(ar, _mm512_add_ps(_mm512_loadu_ps(ar), _mm512_mul_ps(_mm512_set1_ps(b.addGainR), accR)));
                continue;
            }
        }
        _mm512_storeu_ps(outL, accL);
        _mm512_storeu_ps(outR, accR);
    }
    alignas(16) float rp[8];
    _mm256_storeu_ps(rp, p);
    for (int l = 0; l < lanes; ++l) o.phase[k0 + l] = rp[l];
}

#pragma GCC diagnostic pop

// Whether voices k0 .. k0 + lanes - 1 are low enough for the window reads:
// every voice's sixteen reads then span 15 steps of at most 2048 x inc, the
// four taps and a sample for the rounding at each end (the reads still check
// that theirs fit).
inline bool windowReadsFit(const Block& b, int k0, int lanes) {
    float largest = 0.0f;
    for (int l = 0; l < lanes; ++l) largest = std::max(largest, b.inc[k0 + l]);
    return static_cast<float>(Wavetable::kFrameSize) * 15.0f * largest + 6.0f <= static_cast<float>(kReadWindow);
}

// runWideGroup, without the phase tests where they cannot fail.
template <Frames F, bool Ratios>
void runWide(UnisonOscillator& o, const Block& b, const float* ratios, int k0, std::int32_t c0, std::int32_t whole,
             float* sumL, float* sumR, bool& bad, const RampStretch& ramp) {
    const bool alone = b.direct && b.count <= 8;
    const int lanes = std::min(8, b.count - k0);
    if (phasesStayInRange<Ratios>(o, b, k0, lanes)) {
        if (b.sixteen && whole % 16 == 0) {
            const bool window = windowReadsFit(b, k0, lanes);
            if (alone && window)
                runWideGroup16<F, true, true>(o, b, k0, c0, whole, sumL, sumR, ramp);
            else if (alone)
                runWideGroup16<F, true, false>(o, b, k0, c0, whole, sumL, sumR, ramp);
            else if (window)
                runWideGroup16<F, false, true>(o, b, k0, c0, whole, sumL, sumR, ramp);
            else
                runWideGroup16<F, false, false>(o, b, k0, c0, whole, sumL, sumR, ramp);
            return;
        }
        if (alone)
            runWideGroup<F, Ratios, false, true>(o, b, ratios, k0, c0, whole, sumL, sumR, bad, ramp);
        else
            runWideGroup<F, Ratios, false, false>(o, b, ratios, k0, c0, whole, sumL, sumR, bad, ramp);
    } else {
        runWideGroup<F, Ratios, true, false>(o, b, ratios, k0, c0, whole, sumL, sumR, bad, ramp);
    }
}
#endif
#endif

// Samples [i0, i1) of the plain and modulated variants, one unison voice at a
// time: a serial pass advances the phase and stores the read phases, then a
// straight loop reads and accumulates (vectorised by the compiler). With SSE2
// the plain variant instead takes runFused for whole groups of four samples
// and this loop only for a chunk's last few. The sums add the voices in the
// same order as a sample-by-sample loop would.
template <Shape S, Frames F, bool Modulated, bool Ratios>
void runVoiceMajor(UnisonOscillator& o, const Block& b, const UnisonSettings& s, const Offsets& off,
                   std::int32_t i0, std::int32_t i1, float* sumL, float* sumR, bool& bad) {
    alignas(64) float q[kChunk];
    alignas(64) float dt[kChunk];
    alignas(64) float y[kChunk];
#if defined(LUMO_SSE2)
    // Unmodulated phases: four voices at a time, side by side.
    alignas(64) float qAll[kMaxUnison][kChunk];
    alignas(64) float dtAll[kMaxUnison][kChunk];
#endif
    for (std::int32_t chunk = i0; chunk < i1; chunk += kChunk) {
        // The stretch [c0, c0 + len) still to do in this chunk.
        std::int32_t c0 = chunk;
        std::int32_t len = std::min(kChunk, i1 - chunk);
#if defined(LUMO_SSE2)
        if constexpr (!Modulated) {
#if defined(LUMO_AVX2)
            // Plain table reads: whole groups of eight samples on eight lanes
            // at AVX2 and above, the rest as without.
            if constexpr (S == Shape::Table) {
                if (b.wide) {
                    const std::int32_t whole = len & ~7;
                    if (whole > 0) {
                        RampStretch ramp;
                        if constexpr (F == Frames::Ramp) rampFrames8(b.reader, c0, whole, ramp.frame, ramp.mix);
                        for (int k0 = 0; k0 < b.count; k0 += 8)
                            runWide<F, Ratios>(o, b, s.ratios, k0, c0, whole, sumL, sumR, bad, ramp);
                    }
                    c0 += whole;
                    len -= whole;
                }
            }
#endif
            // Whole groups of four samples with the reads beside the phase
            // steps; the last few samples of the chunk the way below.
            const std::int32_t whole = len & ~3;
            if (whole > 0) {
                RampStretch ramp;
                if constexpr (S == Shape::Table && F == Frames::Ramp) rampFrames(b.reader, c0, whole, ramp.frame, ramp.mix);
                for (int k0 = 0; k0 < b.count; k0 += 4)
                    runFused<S, F, Ratios>(o, b, s.ratios, k0, c0, whole, sumL, sumR, bad, ramp);
            }
            c0 += whole;
            len -= whole;
            if (len == 0) continue;
            advancePhases<Ratios>(o, b, s.ratios, c0, len, qAll, dtAll, bad);
        }
#endif
        for (int k = 0; k < b.count; ++k) {
#if defined(LUMO_SSE2)
            const float* qk = q;
            const float* dtk = dt;
            if constexpr (!Modulated) {
                qk = qAll[k];
                dtk = dtAll[k];
            } else
#else
            const float* qk = q;
            const float* dtk = dt;
#endif
            {
                float p = o.phase[k];
                const float inc = b.inc[k];
                for (std::int32_t j = 0; j < len; ++j) {
                    const std::int32_t i = c0 + j;
                    float read = p;
                    if constexpr (Modulated) read = frac(p + off.depth * off.modulator[i]);
                    q[j] = safePhase(read, bad);
                    const float step = Ratios ? s.ratios[i] * inc : inc;
                    dt[j] = step;
                    p = wrapForward(p + step);
                }
                o.phase[k] = p;
            }
            // Reading into a local array keeps the table reads (a gather) apart
            // from the stores into the sums, so both loops vectorise.
            const float amp = b.amp[k];
            shapeBlock<S, F>(b.reader, qk, dtk, c0, len, y);
            for (std::int32_t j = 0; j < len; ++j) y[j] *= amp;
            const float gl = b.gainL[k];
            const float gr = b.gainR[k];
            float* outL = sumL + c0;
            float* outR = sumR + c0;
            for (std::int32_t j = 0; j < len; ++j) {
                outL[j] += y[j] * gl;
                outR[j] += y[j] * gr;
            }
        }
    }
}

template <Shape S, Frames F, bool Modulated>
void dispatchRatios(UnisonOscillator& o, const Block& b, const UnisonSettings& s, const Offsets& off,
                    std::int32_t i0, std::int32_t i1, float* sumL, float* sumR, bool& bad) {
    if (s.ratios != nullptr)
        runVoiceMajor<S, F, Modulated, true>(o, b, s, off, i0, i1, sumL, sumR, bad);
    else
        runVoiceMajor<S, F, Modulated, false>(o, b, s, off, i0, i1, sumL, sumR, bad);
}

template <bool Modulated>
void dispatchVoiceMajor(UnisonOscillator& o, const Block& b, const UnisonSettings& s, const Offsets& off,
                        std::int32_t i0, std::int32_t i1, float* sumL, float* sumR, bool& bad) {
#define LUMO_FRAMES(SHAPE)                                                                                   \
    switch (b.frames) {                                                                                      \
    case Frames::Single: dispatchRatios<SHAPE, Frames::Single, Modulated>(o, b, s, off, i0, i1, sumL, sumR, bad); break; \
    case Frames::Fixed: dispatchRatios<SHAPE, Frames::Fixed, Modulated>(o, b, s, off, i0, i1, sumL, sumR, bad); break;   \
    case Frames::Ramp: dispatchRatios<SHAPE, Frames::Ramp, Modulated>(o, b, s, off, i0, i1, sumL, sumR, bad); break;     \
    }
    switch (b.shape) {
    case Shape::Saw: dispatchRatios<Shape::Saw, Frames::Single, Modulated>(o, b, s, off, i0, i1, sumL, sumR, bad); break;
    case Shape::Table: LUMO_FRAMES(Shape::Table) break;
    case Shape::Bend: LUMO_FRAMES(Shape::Bend) break;
    case Shape::Pwm: LUMO_FRAMES(Shape::Pwm) break;
    case Shape::Sync: LUMO_FRAMES(Shape::Sync) break;
    case Shape::Fold: LUMO_FRAMES(Shape::Fold) break;
    }
#undef LUMO_FRAMES
}

// The SuperSaw's one-pole DC high-pass on one side, in place.
inline float highPass(float x, float& lp, float c) {
    lp += (x - lp) * c;
    return x - lp;
}

#if defined(LUMO_AVX2)
// Both sides times the norm, eight samples at a time; returns how many it did.
__attribute__((target("avx2"))) std::int32_t scaleWide(float* left, float* right, std::int32_t n, float norm) {
    const __m256 g = _mm256_set1_ps(norm);
    std::int32_t i = 0;
    for (; i + 8 <= n; i += 8) {
        _mm256_storeu_ps(left + i, _mm256_mul_ps(_mm256_loadu_ps(left + i), g));
        _mm256_storeu_ps(right + i, _mm256_mul_ps(_mm256_loadu_ps(right + i), g));
    }
    return i;
}
#endif

// Where renderAdded adds the samples, at which gains.
struct Destination {
    float* left = nullptr;
    float* right = nullptr;
    float gainL = 0.0f;
    float gainR = 0.0f;
};

// add[i] += gain x sample[i] on both sides.
void addScaled(const Destination& to, const float* left, const float* right, std::int32_t n) {
    for (std::int32_t i = 0; i < n; ++i) {
        to.left[i] += to.gainL * left[i];
        to.right[i] += to.gainR * right[i];
    }
}

void renderVoiceMajor(UnisonOscillator& o, float* left, float* right, std::int32_t n, const UnisonSettings& s,
                      const Offsets& off, bool modulated, const Destination* to = nullptr) {
    if (n <= 0) return;
    Block b = setUpBlock(o, n, s);
    // Plain table reads of whole groups of eight samples between the drift's
    // moves (every 64 samples from a multiple of eight on) run entirely on
    // the eight lanes.
    b.direct = b.wide && !modulated && !b.silent && b.shape == Shape::Table && n % 8 == 0 &&
               o.driftCountdown > 0 && o.driftCountdown % 8 == 0;
    if (!b.direct)
        for (std::int32_t i = 0; i < n; ++i) left[i] = right[i] = 0.0f;
    if (b.silent) {
        if (to != nullptr) addScaled(*to, left, right, n);
        return;
    }
    if (to != nullptr && b.direct) {
        b.addLeft = to->left;
        b.addRight = to->right;
        b.addGainL = to->gainL;
        b.addGainR = to->gainR;
    }
    bool bad = false;
    // Split at the samples where the drift moves (every 64 samples).
    std::int32_t i0 = 0;
    while (i0 < n) {
        const std::int32_t untilDrift = std::max(o.driftCountdown, 1);
        const std::int32_t i1 = std::min(n, i0 + untilDrift);
        if (modulated)
            dispatchVoiceMajor<true>(o, b, s, off, i0, i1, left, right, bad);
        else
            dispatchVoiceMajor<false>(o, b, s, off, i0, i1, left, right, bad);
        o.driftCountdown -= i1 - i0;
        if (o.driftCountdown <= 0) {
            o.driftCountdown = 64;
            updateDrift(o, b, s, i1 < n);
        }
        i0 = i1;
    }
    const float norm = b.norm;
    std::int32_t i = b.direct ? n : 0;
#if defined(LUMO_AVX2)
    if (b.wide && !b.direct) i = scaleWide(left, right, n, norm);
#endif
    for (; i < n; ++i) {
        left[i] *= norm;
        right[i] *= norm;
    }
    if (s.supersaw) {
        const float c = static_cast<float>(502.65485 / (s.rate + 502.65485));
        for (std::int32_t i = 0; i < n; ++i) {
            left[i] = highPass(left[i], o.highPassLeft, c);
            right[i] = highPass(right[i], o.highPassRight, c);
        }
    }
    if (bad) left[0] = right[0] = std::numeric_limits<float>::quiet_NaN();
    if (to == nullptr) return;
    if (!b.direct) {
        addScaled(*to, left, right, n);
    } else if (bad) {
        to->left[0] = to->right[0] = std::numeric_limits<float>::quiet_NaN();
    }
}

// The feedback variants: each sample's phase offset needs the previous
// sample's output, so they run sample by sample across the unison voices.
template <Shape S, Frames F>
void runFeedback(UnisonOscillator& o, Block& b, const UnisonSettings& s, const Offsets& off, bool modulated,
                 float* left, float* right, std::int32_t n) {
    const float c = static_cast<float>(502.65485 / (s.rate + 502.65485));
    float h1 = *off.h1;
    float h2 = *off.h2;
    bool bad = false;
    for (std::int32_t i = 0; i < n; ++i) {
        float offset = (h1 + h2) * 0.5f * off.feedback;
        if (modulated) offset = off.modulator[i] * off.depthBuffer[i] + offset;
        const float r = s.ratios != nullptr ? s.ratios[i] : 1.0f;
        float sumL = 0.0f;
        float sumR = 0.0f;
        for (int k = 0; k < b.count; ++k) {
            const float q = safePhase(frac(o.phase[k] + offset), bad);
            const float step = r * b.inc[k];
            const float y = shapeSample<S, F>(b.reader, q, step, i) * b.amp[k];
            sumL += y * b.gainL[k];
            sumR += y * b.gainR[k];
            o.phase[k] = frac(o.phase[k] + step);
        }
        sumL *= b.norm;
        sumR *= b.norm;
        if constexpr (S == Shape::Saw) {
            sumL = highPass(sumL, o.highPassLeft, c);
            sumR = highPass(sumR, o.highPassRight, c);
        }
        left[i] = sumL;
        right[i] = sumR;
        h2 = h1;
        h1 = (sumL + sumR) * 0.5f;
        if (--o.driftCountdown <= 0) {
            o.driftCountdown = 64;
            updateDrift(o, b, s);
        }
    }
    *off.h1 = h1;
    *off.h2 = h2;
    if (bad) left[0] = right[0] = std::numeric_limits<float>::quiet_NaN();
}

void renderSampleMajor(UnisonOscillator& o, float* left, float* right, std::int32_t n, const UnisonSettings& s,
                       const Offsets& off, bool modulated) {
    for (std::int32_t i = 0; i < n; ++i) left[i] = right[i] = 0.0f;
    if (n <= 0) return;
    Block b = setUpBlock(o, n, s);
    if (b.silent) return;
#define LUMO_FRAMES(SHAPE)                                                                             \
    switch (b.frames) {                                                                                \
    case Frames::Single: runFeedback<SHAPE, Frames::Single>(o, b, s, off, modulated, left, right, n); break; \
    case Frames::Fixed: runFeedback<SHAPE, Frames::Fixed>(o, b, s, off, modulated, left, right, n); break;   \
    case Frames::Ramp: runFeedback<SHAPE, Frames::Ramp>(o, b, s, off, modulated, left, right, n); break;     \
    }
    switch (b.shape) {
    case Shape::Saw: runFeedback<Shape::Saw, Frames::Single>(o, b, s, off, modulated, left, right, n); break;
    case Shape::Table: LUMO_FRAMES(Shape::Table) break;
    case Shape::Bend: LUMO_FRAMES(Shape::Bend) break;
    case Shape::Pwm: LUMO_FRAMES(Shape::Pwm) break;
    case Shape::Sync: LUMO_FRAMES(Shape::Sync) break;
    case Shape::Fold: LUMO_FRAMES(Shape::Fold) break;
    }
#undef LUMO_FRAMES
}

} // namespace

void UnisonOscillator::render(float* left, float* right, std::int32_t n, const UnisonSettings& s) {
    renderVoiceMajor(*this, left, right, n, s, Offsets{}, false);
}

void UnisonOscillator::renderAdded(float* addLeft, float* addRight, float gainL, float gainR, float* left,
                                   float* right, std::int32_t n, const UnisonSettings& s) {
    const Destination to{addLeft, addRight, gainL, gainR};
    renderVoiceMajor(*this, left, right, n, s, Offsets{}, false, &to);
}

void UnisonOscillator::renderPhaseModulated(float* left, float* right, std::int32_t n, const UnisonSettings& s,
                                            const float* modulator, float depth) {
    Offsets off;
    off.modulator = modulator;
    off.depth = depth;
    renderVoiceMajor(*this, left, right, n, s, off, true);
}

void UnisonOscillator::renderPhaseModulatedFeedback(float* left, float* right, std::int32_t n,
                                                    const UnisonSettings& s, const float* modulator,
                                                    const float* depth, float feedback, float* h1, float* h2) {
    Offsets off;
    off.modulator = modulator;
    off.depthBuffer = depth;
    off.feedback = feedback;
    off.h1 = h1;
    off.h2 = h2;
    renderSampleMajor(*this, left, right, n, s, off, true);
}

void UnisonOscillator::renderFeedback(float* left, float* right, std::int32_t n, const UnisonSettings& s,
                                      float feedback, float* h1, float* h2) {
    Offsets off;
    off.feedback = feedback;
    off.h1 = h1;
    off.h2 = h2;
    renderSampleMajor(*this, left, right, n, s, off, false);
}

} // namespace lumo::dsp

#include "engine/dsp/voice/unison_phases.h"
#include "engine/dsp/common/float_functions.h"

#include <bit>

namespace lumo::dsp::unison {

namespace {

constexpr float kTwoPi = 6.2831855f;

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
__attribute__((target("avx2"))) LUMO_HOT_CALL void incrementsWide(const UnisonOscillator& o, std::int32_t count, float frequency,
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
__attribute__((target("avx2"))) LUMO_HOT_CALL void driftWide(UnisonOscillator& o, std::int32_t count, float step, float amount) {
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
LUMO_HOT_CALL void setIncrements(const UnisonOscillator& o, Block& b, const UnisonSettings& s) {
#if defined(LUMO_AVX2)
    if (b.wide) {
        incrementsWide(o, b.count, s.frequency, s.rate, b.inc);
        return;
    }
#endif
    for (int k = 0; k < b.count; ++k) b.inc[k] = incrementOf(o.driftCents[k], o.detuneCents[k], s.frequency, s.rate);
}

} // namespace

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

void updateDrift(UnisonOscillator& o, Block& b, const UnisonSettings& s, bool increments) {
    const float step = static_cast<float>(static_cast<double>(s.driftRate) * 64.0 / s.rate);
#if defined(LUMO_AVX2)
    if (b.wide)
        driftWide(o, b.count, step, s.driftAmount);
    else
#endif
        for (int k = 0; k < b.count; ++k) moveDrift(o.driftPhase[k], o.driftCents[k], step, s.driftAmount);
    if (increments) setIncrements(o, b, s);
}

} // namespace lumo::dsp::unison

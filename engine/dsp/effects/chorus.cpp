#include "engine/dsp/effects/chorus.h"

#include "engine/dsp/common/avx2.h"
#include "engine/dsp/common/interpolate.h"
#include "engine/dsp/common/sine_run.h"
#include "engine/dsp/common/sse2.h"
#include "engine/dsp/effects/silent_advance.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <numbers>

namespace lumo::dsp {

namespace {

constexpr float kInitialClassic[4] = {0.0f, 0.25f, 0.5f, 0.75f};
constexpr float kInitialEnsemble[3] = {0.0f, 1.0471976f, 0.4487989f};
constexpr float kEnsembleHz[3] = {0.5f, 0.31f, 0.19f};
constexpr float kEnsembleLeft[3] = {0.7f, 0.5f, 0.3f};
constexpr float kEnsembleRight[3] = {0.3f, 0.5f, 0.7f};
constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;

// The library's double sine and cosine rounded to float (the reference).
float exactSineOf(float x) { return static_cast<float>(std::sin(static_cast<double>(x))); }
float exactCosineOf(float x) { return static_cast<float>(std::cos(static_cast<double>(x))); }

// Catmull-Rom at delay d (2 .. n - 2) behind w, the index just written, in
// a ring whose samples also lie a whole ring before it (see Chorus::lineLeft):
// t = 0 is the sample i behind w, t = 1 the one before it.
float readLine(const float* ring, int w, float d) {
    const int i = static_cast<int>(d);
    const float t = d - static_cast<float>(i);
    return cubicInterpolate(ring[w - i + 1], ring[w - i], ring[w - i - 1], ring[w - i - 2], t);
}

} // namespace

void Chorus::prepare(double newRate) {
    sampleRate = newRate;
    // 21 ms plus the 1.5 ms sweep must fit with the 4-point read's margin.
    lineLength = std::max(kMinLineLength, static_cast<std::int32_t>(std::ceil(0.0225 * newRate)) + 8);
    lineLeft.assign(static_cast<std::size_t>(2 * lineLength + kLineTail), 0.0f);
    lineRight.assign(static_cast<std::size_t>(2 * lineLength + kLineTail), 0.0f);
    writeIndex = 0;
    std::copy(std::begin(kInitialClassic), std::end(kInitialClassic), classicPhases);
    std::copy(std::begin(kInitialEnsemble), std::end(kInitialEnsemble), ensemblePhases);
    mode = 0;
    previousMode = 0;
    blend.jump(0.0f);
    mix.prepare(newRate);
}

void Chorus::reset() {
    std::fill(lineLeft.begin(), lineLeft.end(), 0.0f);
    std::fill(lineRight.begin(), lineRight.end(), 0.0f);
    writeIndex = 0;
    std::copy(std::begin(kInitialClassic), std::end(kInitialClassic), classicPhases);
    std::copy(std::begin(kInitialEnsemble), std::end(kInitialEnsemble), ensemblePhases);
}

bool Chorus::beginCall(int frames) {
    mix.begin();
    if (inactive || lineLeft.empty() || frames <= 0) return false;
    if (mode != previousMode) {
        previousMode = mode;
        blend.setTarget(mode == 1 ? 1.0f : 0.0f,
                        std::max(1, static_cast<std::int32_t>(std::trunc(0.01 * sampleRate))));
    }
    return true;
}

Chorus::Sweep Chorus::sweep() const {
    Sweep s;
    const float rateF = static_cast<float>(sampleRate);
    s.d1 = static_cast<float>(0.007 * sampleRate);
    s.delays[0] = s.d1;
    s.delays[1] = static_cast<float>(0.013 * sampleRate);
    s.delays[2] = static_cast<float>(0.021 * sampleRate);
    s.classicSweep = static_cast<float>(depth * 0.005 * sampleRate);
    s.ensembleSweep = static_cast<float>(0.0015 * sampleRate);
    s.classicInc = static_cast<float>(rate / sampleRate);
    for (int v = 0; v < 3; ++v) s.ensembleInc[v] = kTwoPi * kEnsembleHz[v] / rateF;
    s.runClassic = blend.current < 1.0f || blend.moving();
    s.runEnsemble = blend.current > 0.0f || blend.moving();
    s.hi = static_cast<float>(lineLength - 2);
    return s;
}

void Chorus::process(float* left, float* right, int frames) {
    if (!beginCall(frames)) return;
    const int n = lineLength;
    const Sweep s = sweep();
    const float lo = s.lo, hi = s.hi;

    const float* lines[2] = {lineLeft.data() + n, lineRight.data() + n};
    // In chunks, the inputs are written ahead of the reads: fine while no read
    // reaches back to a position the chunk writes later (every read is at
    // least one sample old and at most `reach` + 2).
    float reach = lo;
    if (s.runClassic) reach = std::max(reach, s.d1 + std::fabs(s.classicSweep));
    if (s.runEnsemble) reach = std::max(reach, s.delays[2] + s.ensembleSweep);
    reach = std::min(reach, hi);
    const int chunk = reach >= lo ? std::min(kChunk, n - static_cast<int>(reach) - 4) : 0;
    if (chunk >= 4) {
        processChunks(left, right, frames, chunk, s);
        return;
    }
    for (int i = 0; i < frames; ++i) {
        const float inL = left[i], inR = right[i];
        const int w = writeIndex;
        writeSample(w, inL, inR);
        const float b = blend.next();

        float wetL = 0.0f, wetR = 0.0f;
        if (s.runClassic) {
            float sum[2] = {0.0f, 0.0f};
            for (int v = 0; v < 4; ++v) {
                const int ch = v / 2; // voices 0, 1 left; 2, 3 right
                const float x = kTwoPi * classicPhases[v];
                const float d = std::clamp(s.d1 + s.classicSweep * (exactSine ? exactSineOf(x) : sineOf(x)), lo, hi);
                sum[ch] += readLine(lines[ch], w, d);
                classicPhases[v] += s.classicInc;
                if (classicPhases[v] >= 1.0f) classicPhases[v] -= 1.0f;
            }
            wetL += sum[0] * 0.5f * (1.0f - b);
            wetR += sum[1] * 0.5f * (1.0f - b);
        }
        if (s.runEnsemble) {
            float sumL = 0.0f, sumR = 0.0f;
            for (int v = 0; v < 3; ++v) {
                const float x = ensemblePhases[v];
                const float sine = exactSine ? (v < 2 ? exactSineOf(x) : exactCosineOf(x)) : (v < 2 ? sineOf(x) : cosineOf(x));
                const float d = std::clamp(s.delays[v] + s.ensembleSweep * sine, lo, hi);
                sumL += readLine(lines[0], w, d) * kEnsembleLeft[v];
                sumR += readLine(lines[1], w, d) * kEnsembleRight[v];
                ensemblePhases[v] += s.ensembleInc[v];
                if (ensemblePhases[v] >= kTwoPi) ensemblePhases[v] -= kTwoPi;
            }
            wetL += sumL / 3.0f * b;
            wetR += sumR / 3.0f * b;
        }
        const float m = mix.next();
        left[i] = (1.0f - m) * inL + m * wetL;
        right[i] = (1.0f - m) * inR + m * wetR;
        writeIndex = w + 1 == n ? 0 : w + 1;
    }
}

namespace {

#if defined(LUMO_AVX2)
// sineRun for the ensemble's phases, within [0, 2 pi): four to a vector
// (AVX2), sixteen side by side, by sinesOfTurn4, the same bits there.
__attribute__((target("avx2"))) void turnSinesWide(const float* x, float* out, int len) {
    int i = 0;
    for (; i + 16 <= len; i += 16) {
        __m128 v[4];
        for (int k = 0; k < 4; ++k) v[k] = _mm_loadu_ps(x + i + 4 * k);
        avx2::sinesOfTurn4(v);
        for (int k = 0; k < 4; ++k) _mm_storeu_ps(out + i + 4 * k, v[k]);
    }
    for (; i + 4 <= len; i += 4) _mm_storeu_ps(out + i, avx2::sineOfTurn4(_mm_loadu_ps(x + i)));
    for (; i < len; ++i) out[i] = sineOf(x[i]);
}
#endif

// out[i] = the sine (or cosine) of x[i], i < len, for x[i] within [0, 2 pi);
// wide: sines four to a vector (AVX2).
void sinesOf(const float* x, float* out, int len, bool cosine, bool exact, [[maybe_unused]] bool wide) {
    if (exact) {
        for (int i = 0; i < len; ++i) out[i] = cosine ? exactCosineOf(x[i]) : exactSineOf(x[i]);
    } else if (cosine) {
        cosineRun(x, out, len);
    } else {
#if defined(LUMO_AVX2)
        if (wide) {
            turnSinesWide(x, out, len);
            return;
        }
#endif
        sineRun(x, out, len);
    }
}

LUMO_LANES_INLINE __m128 cubicFrom(const float* from, __m128 t) {
    return sse2::cubic4(_mm_loadu_ps(from + 3), _mm_loadu_ps(from + 2), _mm_loadu_ps(from + 1), _mm_loadu_ps(from),
                        t);
}

// Four successive reads of a ring (see Chorus::lineLeft) at delays d behind
// the positions w, the first of them w0; whole = trunc(d). Delays with one
// whole part behind four successive positions read taps that lie side by side
// for each of the four places of the Catmull-Rom read: four loads from the
// oldest tap on, counted from w0 without a wrap (the positions after it may
// have wrapped; the ring's copies hold the same taps). Otherwise each read's
// four taps are one load, transposed.
LUMO_LANES_INLINE __m128 readFour(const float* ring, __m128i w, int w0, __m128 d, __m128i whole) {
    const __m128 t = _mm_sub_ps(d, _mm_cvtepi32_ps(whole));
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(whole, _mm_shuffle_epi32(whole, 0))) == 0xFFFF)
        return cubicFrom(ring + (w0 - _mm_cvtsi128_si32(whole) - 2), t);
    alignas(16) std::int32_t oldest[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(oldest), _mm_sub_epi32(_mm_sub_epi32(w, whole), _mm_set1_epi32(2)));
    __m128 r0 = _mm_loadu_ps(ring + oldest[0]);
    __m128 r1 = _mm_loadu_ps(ring + oldest[1]);
    __m128 r2 = _mm_loadu_ps(ring + oldest[2]);
    __m128 r3 = _mm_loadu_ps(ring + oldest[3]);
    // Now r0 holds every lane's oldest tap, r3 its newest.
    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
    return sse2::cubic4(r3, r2, r1, r0, t);
}

LUMO_LANES_INLINE __m128 readFour(const float* ring, const std::int32_t* written, __m128 d) {
    return readFour(ring, _mm_load_si128(reinterpret_cast<const __m128i*>(written)), written[0], d,
                    _mm_cvttps_epi32(d));
}

// sums[i] += the read of the ring at delay at[i] behind written[i].
void readAdd(const float* ring, const std::int32_t* written, const float* at, int len, float* sums) {
    int i = 0;
    for (; i + 4 <= len; i += 4)
        _mm_store_ps(sums + i, _mm_add_ps(_mm_load_ps(sums + i), readFour(ring, written + i, _mm_load_ps(at + i))));
    for (; i < len; ++i) sums[i] += readLine(ring, written[i], at[i]);
}

// out[i] = v, i < len: sixteen to a pass (the compiler's loop stores four).
void fillWith(float* out, int len, float v) {
    const __m128 four = _mm_set1_ps(v);
    int i = 0;
    for (; i + 16 <= len; i += 16) {
        _mm_storeu_ps(out + i, four);
        _mm_storeu_ps(out + i + 4, four);
        _mm_storeu_ps(out + i + 8, four);
        _mm_storeu_ps(out + i + 12, four);
    }
    for (; i < len; ++i) out[i] = v;
}

// out[i] = from + i, i < len, sixteen to a pass.
void countFrom(std::int32_t* out, int len, std::int32_t from) {
    __m128i four = _mm_setr_epi32(from, from + 1, from + 2, from + 3);
    const __m128i step = _mm_set1_epi32(4);
    int i = 0;
    for (; i + 16 <= len; i += 16) {
        for (int k = 0; k < 16; k += 4) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + k), four);
            four = _mm_add_epi32(four, step);
        }
    }
    for (; i < len; ++i) out[i] = from + i;
}

// out[i] = the ramp's next value, i < len; a ramp at rest gives its value on
// every step.
void rampRun(LinearRamp& ramp, float* out, int len) {
    if (ramp.moving()) {
        for (int i = 0; i < len; ++i) out[i] = ramp.next();
    } else {
        fillWith(out, len, ramp.current);
    }
}

// The classic voices' delays std::clamp(d1 + sweep x sine, lo, hi) from
// their sines on W lanes. max(low, v) is v < lo ? lo : v and min(high, v) is
// hi < v ? hi : v, as in std::clamp.
template <int W>
struct DelayClamp {
    using L = Lanes<W>;
    L centre, swing, low, high;
    LUMO_LANES_INLINE DelayClamp(float d1, float sweep, float lo, float hi)
        : centre(d1), swing(sweep), low(lo), high(hi) {}
    LUMO_LANES_INLINE L operator()(const L& sine) const { return min(high, max(low, centre + swing * sine)); }
};

// The four classic voices side by side, one per lane, sample by sample: the
// phases (each its own sequence of steps: p += inc, then p -= 1 where
// p >= 1), their sines and the delays (DelayClamp).
struct ClassicLanes {
    __m128 inc;
    float d1, sweep, lo, hi;
    DelayClamp<4> clamp;

    ClassicLanes(float classicInc, float centre, float swing, float low, float high)
        : inc(_mm_set1_ps(classicInc)), d1(centre), sweep(swing), lo(low), hi(high), clamp(centre, swing, low, high) {}

    // The sine arguments 2 pi p; the phases one step on.
    LUMO_LANES_INLINE __m128 argument(__m128& p) const {
        const __m128 one = _mm_set1_ps(1.0f);
        const __m128 x = _mm_mul_ps(_mm_set1_ps(kTwoPi), p);
        p = _mm_add_ps(p, inc);
        p = _mm_sub_ps(p, _mm_and_ps(_mm_cmpge_ps(p, one), one));
        return x;
    }

    LUMO_LANES_INLINE __m128 delay(__m128 sine) const { return clamp(sine).v; }
    // The clamp on W lanes, W / 4 samples' voices.
    template <int W>
    LUMO_LANES_INLINE DelayClamp<W> clampOn() const {
        return DelayClamp<W>(d1, sweep, lo, hi);
    }
};

// Four samples' delays, one vector per sample (lanes: voices), into
// d[voice][i ..]: transposed to four samples per voice.
LUMO_LANES_INLINE void storeFour(__m128 e0, __m128 e1, __m128 e2, __m128 e3, float* const* d, int i) {
    _MM_TRANSPOSE4_PS(e0, e1, e2, e3);
    _mm_store_ps(d[0] + i, e0);
    _mm_store_ps(d[1] + i, e1);
    _mm_store_ps(d[2] + i, e2);
    _mm_store_ps(d[3] + i, e3);
}

LUMO_LANES_INLINE void storeOne(__m128 e, float* const* d, int i) {
    alignas(16) float v[4];
    _mm_store_ps(v, e);
    for (int k = 0; k < 4; ++k) d[k][i] = v[k];
}

// The classic voices' delays for len samples from phases p into d[voice][i];
// returns the phases after them. Two sines on each of two two-double vectors
// (or the library's, exact).
__m128 classicDelays(const ClassicLanes& c, __m128 p, int len, float* const* d, bool exact) {
    auto step = [&] {
        const __m128 x = c.argument(p);
        if (!exact) return c.delay(sse2::sineOf4(x));
        alignas(16) float v[4];
        _mm_store_ps(v, x);
        for (float& e : v) e = exactSineOf(e);
        return c.delay(_mm_load_ps(v));
    };
    int i = 0;
    for (; i + 4 <= len; i += 4) {
        const __m128 e0 = step();
        const __m128 e1 = step();
        const __m128 e2 = step();
        const __m128 e3 = step();
        storeFour(e0, e1, e2, e3, d, i);
    }
    for (; i < len; ++i) storeOne(step(), d, i);
    return p;
}

#if defined(LUMO_AVX2)
// ClassicLanes::argument with the step back chosen by the sign of q - 1 for
// q = p + inc: +0 or more where q >= 1, below 0 elsewhere (q - 1 is no zero
// there), so the same phases come out of a chain one operation shorter.
LUMO_AVX2_INLINE __m128 turnArgument(const ClassicLanes& c, __m128& p) {
    const __m128 x = _mm_mul_ps(_mm_set1_ps(kTwoPi), p);
    const __m128 q = _mm_add_ps(p, c.inc);
    const __m128 back = _mm_sub_ps(q, _mm_set1_ps(1.0f));
    p = _mm_blendv_ps(back, q, back);
    return x;
}

// The sine arguments of the next eight samples into e and the phases on past
// them, as eight turnArguments give them. turnArgument keeps q = p + inc
// where q < 1, so where no phase comes to 1 within the eight steps (mostly)
// the additions alone give the same phases: a chain of eight additions
// instead of eight addition-subtraction-blend steps. Where one does (or some
// phase is no number), the eight turnArguments.
LUMO_AVX2_INLINE void eightArguments(const ClassicLanes& c, __m128& p, __m128 (&e)[8]) {
    const __m128 twoPi = _mm_set1_ps(kTwoPi), one = _mm_set1_ps(1.0f);
    __m128 q = p, wraps = _mm_setzero_ps();
    for (__m128& x : e) {
        x = _mm_mul_ps(twoPi, q);
        q = _mm_add_ps(q, c.inc);
        wraps = _mm_or_ps(wraps, _mm_cmp_ps(q, one, _CMP_NLT_UQ));
    }
    if (_mm_movemask_ps(wraps) == 0) {
        p = q;
        return;
    }
    for (__m128& x : e) x = turnArgument(c, p);
}

// classicDelays with the four sines on one four-double vector (AVX2, chosen
// at run time), eight samples' sines side by side. The phases stay within
// [0, 1), so the arguments within [0, 2 pi], where sinesOfTurn4 gives
// sineOf4's bits. The delays of samples k and k + 4 share a vector (lanes:
// voices, then the same voices four samples on), so one transposition gives
// each voice its eight delays. The phases step by eightArguments.
__attribute__((target("avx2"), noinline)) __m128 classicDelaysWide(const ClassicLanes& c, __m128 p, int len,
                                                                    float* const* d) {
    const DelayClamp<8> delay = c.clampOn<8>();
    int i = 0;
    for (; i + 8 <= len; i += 8) {
        __m128 e[8];
        eightArguments(c, p, e);
        avx2::sinesOfTurn4(e);
        __m256 r[4];
        for (int k = 0; k < 4; ++k) {
            const __m256 sine = _mm256_set_m128(e[k + 4], e[k]);
            r[k] = delay(sine).v;
        }
        const __m256 t0 = _mm256_unpacklo_ps(r[0], r[1]), t1 = _mm256_unpacklo_ps(r[2], r[3]);
        const __m256 t2 = _mm256_unpackhi_ps(r[0], r[1]), t3 = _mm256_unpackhi_ps(r[2], r[3]);
        _mm256_store_ps(d[0] + i, _mm256_shuffle_ps(t0, t1, 0x44));
        _mm256_store_ps(d[1] + i, _mm256_shuffle_ps(t0, t1, 0xEE));
        _mm256_store_ps(d[2] + i, _mm256_shuffle_ps(t2, t3, 0x44));
        _mm256_store_ps(d[3] + i, _mm256_shuffle_ps(t2, t3, 0xEE));
    }
    for (; i < len; ++i) storeOne(c.delay(avx2::sineOfTurn4(turnArgument(c, p))), d, i);
    return p;
}

// readFour on eight successive positions, written[0 .. 7], at delays
// at[0 .. 7] (AVX2): where all eight delays have one whole part, their taps
// lie side by side, counted from written[0], and the reads are four
// eight-lane loads. Where some have a whole part one more (or one less) than
// the first's, as where a sweep crosses a sample, their taps lie one place
// earlier (later): the next older (newer) tap's load, blended in. Otherwise
// two readFours. The same bits either way.
LUMO_AVX2_INLINE __m256 readEight(const float* ring, const std::int32_t* written, __m256 d) {
    const __m256i whole = _mm256_cvttps_epi32(d);
    const __m256i first = _mm256_broadcastd_epi32(_mm256_castsi256_si128(whole));
    const __m256i same = _mm256_cmpeq_epi32(whole, first);
    const __m256 t = _mm256_sub_ps(d, _mm256_cvtepi32_ps(whole));
    const float* from = ring + (written[0] - _mm256_cvtsi256_si32(whole) - 2);
    if (_mm256_movemask_epi8(same) == -1)
        return avx2::cubic8(_mm256_loadu_ps(from + 3), _mm256_loadu_ps(from + 2), _mm256_loadu_ps(from + 1),
                            _mm256_loadu_ps(from), t);
    const __m256i offset = _mm256_sub_epi32(whole, first);
    const __m256i older = _mm256_cmpeq_epi32(offset, _mm256_set1_epi32(1));
    if (_mm256_movemask_epi8(_mm256_or_si256(same, older)) == -1) {
        const __m256 m = _mm256_castsi256_ps(older);
        const __m256 y0 = _mm256_loadu_ps(from), y1 = _mm256_loadu_ps(from + 1), y2 = _mm256_loadu_ps(from + 2);
        return avx2::cubic8(_mm256_blendv_ps(_mm256_loadu_ps(from + 3), y2, m), _mm256_blendv_ps(y2, y1, m),
                            _mm256_blendv_ps(y1, y0, m), _mm256_blendv_ps(y0, _mm256_loadu_ps(from - 1), m), t);
    }
    const __m256i newer = _mm256_cmpeq_epi32(offset, _mm256_set1_epi32(-1));
    if (_mm256_movemask_epi8(_mm256_or_si256(same, newer)) == -1) {
        const __m256 m = _mm256_castsi256_ps(newer);
        const __m256 y1 = _mm256_loadu_ps(from + 1), y2 = _mm256_loadu_ps(from + 2), y3 = _mm256_loadu_ps(from + 3);
        return avx2::cubic8(_mm256_blendv_ps(y3, _mm256_loadu_ps(from + 4), m), _mm256_blendv_ps(y2, y3, m),
                            _mm256_blendv_ps(y1, y2, m), _mm256_blendv_ps(_mm256_loadu_ps(from), y1, m), t);
    }
    const __m128 low = readFour(ring, written, _mm256_castps256_ps128(d));
    const __m128 high = readFour(ring, written + 4, _mm256_extractf128_ps(d, 1));
    return _mm256_insertf128_ps(_mm256_castps128_ps256(low), high, 1);
}

LUMO_AVX2_INLINE __m256 readEight(const float* ring, const std::int32_t* written, const float* at) {
    return readEight(ring, written, _mm256_load_ps(at));
}

// The classic voices' wet sums on W samples from their reads y[0] .. y[3]
// and the blend's b, as in Chorus::addClassic: (0 + voice 0) + voice 1 on
// the left, (0 + voice 2) + voice 3 on the right, then wet = 0 + sum x 0.5 x
// (1 - b). With a mix m (not null) they go on into the outputs as in
// Chorus::processChunks, (1 - m) out + m wet; else into wetL and wetR.
template <int W>
LUMO_LANES_INLINE void finishWet(const Lanes<W> (&y)[4], const Lanes<W>& b, float* wetL, float* wetR,
                                 const Lanes<W>* m, float* outL, float* outR) {
    using L = Lanes<W>;
    const L dry = 1.0f - b;
    const L wet[2] = {0.0f + ((0.0f + y[0]) + y[1]) * 0.5f * dry, 0.0f + ((0.0f + y[2]) + y[3]) * 0.5f * dry};
    if (m) {
        const L keep = 1.0f - *m;
        (keep * L::load(outL) + *m * wet[0]).store(outL);
        (keep * L::load(outR) + *m * wet[1]).store(outR);
    } else {
        wet[0].store(wetL);
        wet[1].store(wetR);
    }
}

// The classic voices' reads and wet sums for the first len - len % 8 samples,
// eight at a time (AVX2): each sample's sums as in Chorus::addClassic,
// (0 + voice 0) + voice 1 on the left, (0 + voice 2) + voice 3 on the right,
// then wet = 0 + sum x 0.5 x (1 - b). With a mix m the wet sums go on into
// the outputs as in Chorus::processChunks. Returns how many samples it took.
__attribute__((target("avx2"))) int classicReadsWide(const float* left, const float* right,
                                                     const std::int32_t* written, const float* const* d,
                                                     const float* b, int len, float* wetL, float* wetR,
                                                     const float* mix, float* outL, float* outR) {
    int i = 0;
    for (; i + 8 <= len; i += 8) {
        const Lanes<8> y[4] = {readEight(left, written + i, d[0] + i), readEight(left, written + i, d[1] + i),
                               readEight(right, written + i, d[2] + i), readEight(right, written + i, d[3] + i)};
        const Lanes<8> m = mix ? Lanes<8>::load(mix + i) : Lanes<8>(0.0f);
        finishWet<8>(y, Lanes<8>::load(b + i), wetL + i, wetR + i, mix ? &m : nullptr, outL + i, outR + i);
    }
    return i;
}

// GCC 12's AVX-512 intrinsics pass an undefined vector as the unused merge
// source, which its uninitialised-value warning mistakes for a fault.
#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#pragma GCC diagnostic ignored "-Wuninitialized"

// readEight on sixteen successive positions, written[0 .. 15], at delays d
// (AVX-512): the same shortcuts where the taps lie side by side or one place
// apart (which needs the ring's start sixteen samples once more after it);
// otherwise two readEights. The same bits either way.
LUMO_AVX512VL_INLINE __m512 readSixteen(const float* ring, const std::int32_t* written, __m512 d) {
    const __m512i whole = _mm512_cvttps_epi32(d);
    const int firstWhole = _mm_cvtsi128_si32(_mm512_castsi512_si128(whole));
    const __m512i first = _mm512_set1_epi32(firstWhole);
    const __mmask16 same = _mm512_cmpeq_epi32_mask(whole, first);
    const __m512 t = _mm512_sub_ps(d, _mm512_cvtepi32_ps(whole));
    const float* from = ring + (written[0] - firstWhole - 2);
    if (same == 0xFFFF)
        return avx2::cubic16(_mm512_loadu_ps(from + 3), _mm512_loadu_ps(from + 2), _mm512_loadu_ps(from + 1),
                              _mm512_loadu_ps(from), t);
    const __m512i offset = _mm512_sub_epi32(whole, first);
    const __mmask16 older = _mm512_cmpeq_epi32_mask(offset, _mm512_set1_epi32(1));
    if ((same | older) == 0xFFFF) {
        const __m512 y0 = _mm512_loadu_ps(from), y1 = _mm512_loadu_ps(from + 1), y2 = _mm512_loadu_ps(from + 2);
        return avx2::cubic16(_mm512_mask_blend_ps(older, _mm512_loadu_ps(from + 3), y2),
                              _mm512_mask_blend_ps(older, y2, y1), _mm512_mask_blend_ps(older, y1, y0),
                              _mm512_mask_blend_ps(older, y0, _mm512_loadu_ps(from - 1)), t);
    }
    const __mmask16 newer = _mm512_cmpeq_epi32_mask(offset, _mm512_set1_epi32(-1));
    if ((same | newer) == 0xFFFF) {
        const __m512 y1 = _mm512_loadu_ps(from + 1), y2 = _mm512_loadu_ps(from + 2), y3 = _mm512_loadu_ps(from + 3);
        return avx2::cubic16(_mm512_mask_blend_ps(newer, y3, _mm512_loadu_ps(from + 4)),
                              _mm512_mask_blend_ps(newer, y2, y3), _mm512_mask_blend_ps(newer, y1, y2),
                              _mm512_mask_blend_ps(newer, _mm512_loadu_ps(from), y1), t);
    }
    const __m256 low = readEight(ring, written, _mm512_castps512_ps256(d));
    const __m256 high = readEight(ring, written + 8, _mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(d), 1)));
    return avx2::joinEights(low, high);
}

// classicDelaysWide and classicReadsWide in one pass (AVX-512 processors),
// sixteen samples at a time: their delays go from the sines straight to the
// reads, never through memory. The sines take eight-double vectors, one for
// two samples' four voices (sinesOfTurn8, sinesOfTurn4's bits), eight side
// by side; each voice's sixteen delays are clamped and read on one vector
// (readSixteen). The same operations per value as the two passes. The phases
// after the samples it took into phases; returns how many (len - len % 16).
// A ramp at rest comes as its one value (values null).
__attribute__((LUMO_AVX512VL_TARGET, noinline)) int classicFused(const ClassicLanes& c, __m128& phases,
                                                                  const float* left, const float* right,
                                                                  const std::int32_t* written, const float* b,
                                                                  float bRest, int len, float* wetL, float* wetR,
                                                                  bool finish, const float* mix, float mixRest,
                                                                  float* outL, float* outR) {
    const DelayClamp<16> delay = c.clampOn<16>();
    const __m512 blendAtRest = _mm512_set1_ps(bRest), mixAtRest = _mm512_set1_ps(mixRest);
    __m128 p = phases;
    int i = 0;
    for (; i + 16 <= len; i += 16) {
        __m128 e[2][8];
        eightArguments(c, p, e[0]);
        eightArguments(c, p, e[1]);
        // x[k] and x[k + 4]: samples k and k + 4, then k + 8 and k + 12 (lanes:
        // voices, then the same voices four samples on).
        __m512d x[8];
        for (int g = 0; g < 2; ++g)
            for (int k = 0; k < 4; ++k) x[4 * g + k] = _mm512_cvtps_pd(_mm256_set_m128(e[g][k + 4], e[g][k]));
        __m256 sine[8];
        avx2::sinesOfTurn8(x, sine);
        // Quarter q of r[k] holds sample 4 q + k's four voices, so one
        // transposition within the quarters gives each voice its sixteen sines
        // in order, then clamped into delays.
        __m512 r[4];
        for (int k = 0; k < 4; ++k) r[k] = avx2::joinEights(sine[k], sine[k + 4]);
        const __m512 t0 = _mm512_unpacklo_ps(r[0], r[1]), t1 = _mm512_unpacklo_ps(r[2], r[3]);
        const __m512 t2 = _mm512_unpackhi_ps(r[0], r[1]), t3 = _mm512_unpackhi_ps(r[2], r[3]);
        __m512 d[4] = {_mm512_shuffle_ps(t0, t1, 0x44), _mm512_shuffle_ps(t0, t1, 0xEE),
                       _mm512_shuffle_ps(t2, t3, 0x44), _mm512_shuffle_ps(t2, t3, 0xEE)};
        for (__m512& v : d) v = delay(v).v;
        const Lanes<16> y[4] = {readSixteen(left, written + i, d[0]), readSixteen(left, written + i, d[1]),
                                readSixteen(right, written + i, d[2]), readSixteen(right, written + i, d[3])};
        const Lanes<16> m = mix ? _mm512_loadu_ps(mix + i) : mixAtRest;
        finishWet<16>(y, b ? _mm512_loadu_ps(b + i) : blendAtRest, wetL + i, wetR + i, finish ? &m : nullptr,
                      outL + i, outR + i);
    }
    phases = p;
    return i;
}
#pragma GCC diagnostic pop
#endif

} // namespace

// process in chunks: the chunk's inputs written first, then each voice's
// delays for the chunk (its phase steps in the per-sample order), then four
// or eight reads at a time. Sums gather in the per-sample loop's order, so
// every output is the same bits.
void Chorus::processChunks(float* left, float* right, int frames, int chunk, const Sweep& s) {
    alignas(32) std::int32_t written[kChunk];
    alignas(32) float b[kChunk], m[kChunk], wetL[kChunk], wetR[kChunk];
    for (int start = 0; start < frames; start += chunk) {
        const int len = std::min(chunk, frames - start);
        float* outL = left + start;
        float* outR = right + start;
        writeChunk(outL, outR, len, written);
        ChunkRamp blendRun(blend, b, len);
        ChunkRamp mixRun(mix.ramp, m, len);
        // The wet sums start at 0; the classic voices set them (as 0 + their
        // sums) and, alone, may finish some outputs themselves.
        int finished = 0;
        if (s.runClassic) {
            finished = addClassic(s, written, blendRun, len, wetL, wetR, s.runEnsemble ? nullptr : &mixRun, outL, outR);
        } else {
            fillWith(wetL, len, 0.0f);
            fillWith(wetR, len, 0.0f);
        }
        if (s.runEnsemble) addEnsemble(s, written, blendRun.all(), len, wetL, wetR);
        if (finished == len) continue;
        const float* mv = mixRun.all();
        for (int i = finished; i < len; ++i) {
            outL[i] = (1.0f - mv[i]) * outL[i] + mv[i] * wetL[i];
            outR[i] = (1.0f - mv[i]) * outR[i] + mv[i] * wetR[i];
        }
    }
}

Chorus::ChunkRamp::ChunkRamp(LinearRamp& ramp, float* into, int length)
    : values(into), len(length), value(ramp.current), resting(!ramp.moving()) {
    if (!resting) {
        rampRun(ramp, values, len);
        filled = true;
    }
}

const float* Chorus::ChunkRamp::all() {
    if (!filled) {
        fillWith(values, len, value);
        filled = true;
    }
    return values;
}

void Chorus::writeChunk(const float* inL, const float* inR, int len, std::int32_t* written) {
    const int n = lineLength;
    // In at most two stretches, into both copies of the ring.
    const int first = std::min(len, n - writeIndex);
    for (float* line : {lineLeft.data(), lineRight.data()}) {
        const float* in = line == lineLeft.data() ? inL : inR;
        std::copy(in, in + first, line + writeIndex);
        std::copy(in, in + first, line + n + writeIndex);
        if (first < len) {
            std::copy(in + first, in + len, line);
            std::copy(in + first, in + len, line + n);
        }
        // The ring's start once more after it.
        if (writeIndex < kLineTail || first < len) std::copy(line, line + kLineTail, line + 2 * n);
    }
    countFrom(written, first, writeIndex);
    countFrom(written + first, len - first, 0);
    writeIndex = len < n - writeIndex ? writeIndex + len : len - first;
}

void Chorus::writeSample(std::int32_t j, float inL, float inR) {
    const std::int32_t n = lineLength;
    for (float* line : {lineLeft.data(), lineRight.data()}) {
        const float x = line == lineLeft.data() ? inL : inR;
        line[j] = x;
        line[n + j] = x;
        if (j < kLineTail) line[2 * n + j] = x;
    }
}

int Chorus::addClassic(const Sweep& s, const std::int32_t* written, ChunkRamp& blendRun, int len, float* wetL,
                       float* wetR, ChunkRamp* mixRun, float* outL, float* outR) {
    alignas(32) float d[4][kChunk], sumL[kChunk], sumR[kChunk];
    float* delays[4] = {d[0], d[1], d[2], d[3]};
    const int n = lineLength;
    const ClassicLanes lanes(s.classicInc, s.d1, s.classicSweep, s.lo, s.hi);
    __m128 p = _mm_loadu_ps(classicPhases);
    // Voices 0, 1 left; 2, 3 right.
    const float* lines[2] = {lineLeft.data() + n, lineRight.data() + n};
    int from = 0;
#if defined(LUMO_AVX2)
    if (simd_ == SimdLevel::Avx512 && !exactSine) {
        // Whole groups of sixteen in one pass; the rest below.
        from = classicFused(lanes, p, lines[0], lines[1], written, blendRun.resting ? nullptr : blendRun.values,
                            blendRun.value, len, wetL, wetR, mixRun != nullptr,
                            mixRun && !mixRun->resting ? mixRun->values : nullptr, mixRun ? mixRun->value : 0.0f,
                            outL, outR);
        for (int v = 0; v < 4; ++v) delays[v] += from;
    }
    if (from == len) {
        _mm_storeu_ps(classicPhases, p);
        return mixRun ? from : 0;
    }
#endif
    // The samples left read the ramps' values one by one.
    const float* b = blendRun.all();
    const float* m = mixRun ? mixRun->all() : nullptr;
#if defined(LUMO_AVX2)
    if (simd_ >= SimdLevel::Avx2 && !exactSine)
        p = classicDelaysWide(lanes, p, len - from, delays);
    else
#endif
        p = classicDelays(lanes, p, len, delays, exactSine);
    _mm_storeu_ps(classicPhases, p);
    // The reads of the samples the fused pass left in passes of their own,
    // voice by voice (with the four-double sines, inside their loop they ran
    // slower).
#if defined(LUMO_AVX2)
    // Eight samples at a time, the sums kept in registers; the rest below.
    if (simd_ >= SimdLevel::Avx2)
        from += classicReadsWide(lines[0], lines[1], written + from, delays, b + from, len - from, wetL + from,
                                 wetR + from, m ? m + from : nullptr, outL + from, outR + from);
#endif
    const int finished = m ? from : 0;
    const int rest = len - from;
    if (rest == 0) return finished;
    std::fill(sumL, sumL + rest, 0.0f);
    std::fill(sumR, sumR + rest, 0.0f);
    for (int v = 0; v < 4; ++v) readAdd(lines[v / 2], written + from, d[v] + from, rest, v < 2 ? sumL : sumR);
    for (int k = 0; k < rest; ++k) {
        wetL[from + k] = 0.0f + sumL[k] * 0.5f * (1.0f - b[from + k]);
        wetR[from + k] = 0.0f + sumR[k] * 0.5f * (1.0f - b[from + k]);
    }
    return finished;
}

void Chorus::addEnsemble(const Sweep& s, const std::int32_t* written, const float* b, int len, float* wetL,
                         float* wetR) {
    alignas(16) float arg[3][kChunk], d[3][kChunk];
    float p[3] = {ensemblePhases[0], ensemblePhases[1], ensemblePhases[2]};
    for (int i = 0; i < len; ++i)
        for (int v = 0; v < 3; ++v) {
            arg[v][i] = p[v];
            p[v] += s.ensembleInc[v];
            if (p[v] >= kTwoPi) p[v] -= kTwoPi;
        }
    std::copy(std::begin(p), std::end(p), ensemblePhases);
    for (int v = 0; v < 3; ++v) {
        sinesOf(arg[v], d[v], len, v == 2, exactSine, simd_ >= SimdLevel::Avx2);
        for (int i = 0; i < len; ++i) d[v][i] = std::clamp(s.delays[v] + s.ensembleSweep * d[v][i], s.lo, s.hi);
    }
    // Each voice read from both lines at once; the sums gather voice by
    // voice, as (0 + voice 0) + voice 1 + voice 2 with each read weighted.
    const float* left = lineLeft.data() + lineLength;
    const float* right = lineRight.data() + lineLength;
    const __m128 three = _mm_set1_ps(3.0f);
    int i = 0;
    for (; i + 4 <= len; i += 4) {
        const __m128i w = _mm_load_si128(reinterpret_cast<const __m128i*>(written + i));
        __m128 sumL = _mm_setzero_ps();
        __m128 sumR = _mm_setzero_ps();
        for (int v = 0; v < 3; ++v) {
            const __m128 at = _mm_load_ps(d[v] + i);
            const __m128i whole = _mm_cvttps_epi32(at);
            const __m128 yl = readFour(left, w, written[i], at, whole);
            const __m128 yr = readFour(right, w, written[i], at, whole);
            sumL = _mm_add_ps(sumL, _mm_mul_ps(yl, _mm_set1_ps(kEnsembleLeft[v])));
            sumR = _mm_add_ps(sumR, _mm_mul_ps(yr, _mm_set1_ps(kEnsembleRight[v])));
        }
        const __m128 blendNow = _mm_load_ps(b + i);
        _mm_store_ps(wetL + i, _mm_add_ps(_mm_load_ps(wetL + i), _mm_mul_ps(_mm_div_ps(sumL, three), blendNow)));
        _mm_store_ps(wetR + i, _mm_add_ps(_mm_load_ps(wetR + i), _mm_mul_ps(_mm_div_ps(sumR, three), blendNow)));
    }
    for (; i < len; ++i) {
        float sumL = 0.0f, sumR = 0.0f;
        for (int v = 0; v < 3; ++v) {
            sumL += readLine(left, written[i], d[v][i]) * kEnsembleLeft[v];
            sumR += readLine(right, written[i], d[v][i]) * kEnsembleRight[v];
        }
        wetL[i] += sumL / 3.0f * b[i];
        wetR[i] += sumR / 3.0f * b[i];
    }
}

void Chorus::advanceSilent(int frames) {
    if (!beginCall(frames)) return;
    const Sweep s = sweep();
    blend.advance(frames);
    mix.advance(frames);
    // Each phase follows its own sequence of additions.
    if (s.runClassic)
        for (float& p : classicPhases) advanceWrappedPhase(p, s.classicInc, 1.0f, frames);
    if (s.runEnsemble) {
        for (int v = 0; v < 3; ++v) advanceWrappedPhase(ensemblePhases[v], s.ensembleInc[v], kTwoPi, frames);
    }
    writeIndex = ringAdvance(writeIndex, frames, lineLength);
}

} // namespace lumo::dsp

#include "engine/dsp/voice/multimode_filter.h"

#include "engine/dsp/common/denormal.h"
#include "engine/dsp/common/hot_call.h"
#include "engine/dsp/common/interpolate.h"
#include "engine/dsp/common/sine_run.h"
#include "engine/dsp/common/avx2.h"
#include "engine/dsp/common/sse2.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>
#include <type_traits>

namespace lumo::dsp {
namespace {

// Clamp that maps NaN to the lower bound (settings may come from scripts).
inline float clampSafe(float x, float lo, float hi) { return x >= lo ? (x <= hi ? x : hi) : lo; }
inline double clampSafe(double x, double lo, double hi) { return x >= lo ? (x <= hi ? x : hi) : lo; }

// Integrator gain of the trapezoidal filters: tan(pi fc / fs), the cutoff kept
// between 20 Hz and 0.49 fs.
inline float prewarpedGain(float hz, double rate) {
    const double fc = clampSafe(static_cast<double>(hz), 20.0, 0.49 * rate);
    return static_cast<float>(tanBelowQuarterTurn(std::numbers::pi * fc / rate));
}

// The level-bounded resonator (damping below kBoundedDamping): the damping of
// this sample follows the ringing level of the last one.
constexpr float kInvRingLevelSq = 1.0f / (MultimodeFilter::kRingLevel * MultimodeFilter::kRingLevel);
// Caps the level term so that absurd input cannot overflow the damping.
constexpr float kMaxEnergy = 1.0e6f;

#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline MultimodeFilter::SvfOut boundedTick(MultimodeFilter::SvfState& state, float& energy, float x, float g,
                                           float k, float m) {
    const float kEff = k - m + m * energy * kInvRingLevelSq;
    const MultimodeFilter::SvfOut o = MultimodeFilter::svfTick(state, x, g, kEff);
    energy = flushTiny(std::min(o.band * o.band + o.low * o.low, kMaxEnergy));
    return o;
}

struct SvfBlock {
    float g;      // integrator gain
    float k;      // damping of the linear filter
    float m;      // bounded resonator: 0.05 - k
    float scale;  // input scale sqrt(k / 2), 1 when bounded
    float offset; // 1e-5 when bounded (starts the self-oscillation), else 0
    float drive;  // drive gain D
};

// One sample of a type-T state-variable filter with settings b on the
// states st (and, bounded, the ringing levels energy): the input scaled,
// offset and driven, one stage (two for the 24 dB types) and the type's
// output.
template <std::uint32_t T, bool kDrive, bool kBounded>
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline float svfSample(MultimodeFilter::SvfState* st, float* energy, const SvfBlock& b, float in) {
    using Out = MultimodeFilter::SvfOut;
    auto tick = [&](int stage, float x) -> Out {
        if constexpr (kBounded) {
            return boundedTick(st[stage], energy[stage], x, b.g, b.k, b.m);
        } else {
            (void)energy;
            return MultimodeFilter::svfStep(st[stage], x, b.g, b.k);
        }
    };
    float x = b.scale * in + b.offset;
    if constexpr (kDrive) x = tanhOf(x * b.drive);
    const Out o = tick(0, x);
    if constexpr (T == MultimodeFilter::Lp12) {
        return o.low;
    } else if constexpr (T == MultimodeFilter::Lp24) {
        return tick(1, o.low).low;
    } else if constexpr (T == MultimodeFilter::Hp12) {
        return o.high;
    } else if constexpr (T == MultimodeFilter::Hp24) {
        return tick(1, o.high).high;
    } else if constexpr (T == MultimodeFilter::Bp) {
        return o.band;
    } else {
        return o.low + o.high;
    }
}

// A block's states handed back to f: the linear filter's flushed once a
// block (the bounded one flushes its level every sample).
template <bool kBounded>
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline void storeSvf(MultimodeFilter& f, MultimodeFilter::SvfState* st, const float* energy) {
    if constexpr (!kBounded) {
        MultimodeFilter::flushState(st[0]);
        MultimodeFilter::flushState(st[1]);
    }
    f.svf[0] = st[0];
    f.svf[1] = st[1];
    f.svfEnergy[0] = energy[0];
    f.svfEnergy[1] = energy[1];
}

template <std::uint32_t T, bool kDrive, bool kBounded>
void runSvf(MultimodeFilter& f, float* buffer, int n, const SvfBlock& b) {
    // States in locals: the buffer may alias them as far as the compiler
    // knows, which would force a reload every sample.
    MultimodeFilter::SvfState st[2] = {f.svf[0], f.svf[1]};
    float energy[2] = {f.svfEnergy[0], f.svfEnergy[1]};
    for (int i = 0; i < n; ++i) buffer[i] = svfSample<T, kDrive, kBounded>(st, energy, b, buffer[i]);
    storeSvf<kBounded>(f, st, energy);
}

template <std::uint32_t T>
void dispatchSvf(MultimodeFilter& f, float* buffer, int n, const SvfBlock& b, bool drive, bool bounded) {
    if (drive) {
        if (bounded) runSvf<T, true, true>(f, buffer, n, b);
        else runSvf<T, true, false>(f, buffer, n, b);
    } else {
        if (bounded) runSvf<T, false, true>(f, buffer, n, b);
        else runSvf<T, false, false>(f, buffer, n, b);
    }
}

// Two state-variable filters of one type and the same drive and bounded
// flags, each on its own buffer with its own settings, in one loop: the two
// recurrences are independent, so the processor overlaps them. Each filter
// does exactly the arithmetic of runSvf.
template <std::uint32_t T, bool kDrive, bool kBounded>
void runSvfPair(MultimodeFilter& fa, float* bufA, const SvfBlock& settingsA, MultimodeFilter& fb, float* bufB,
                const SvfBlock& settingsB, int n) {
    const SvfBlock ba = settingsA;
    const SvfBlock bb = settingsB;
    MultimodeFilter::SvfState sa[2] = {fa.svf[0], fa.svf[1]};
    MultimodeFilter::SvfState sb[2] = {fb.svf[0], fb.svf[1]};
    float ea[2] = {fa.svfEnergy[0], fa.svfEnergy[1]};
    float eb[2] = {fb.svfEnergy[0], fb.svfEnergy[1]};
    for (int i = 0; i < n; ++i) {
        const float ya = svfSample<T, kDrive, kBounded>(sa, ea, ba, bufA[i]);
        const float yb = svfSample<T, kDrive, kBounded>(sb, eb, bb, bufB[i]);
        bufA[i] = ya;
        bufB[i] = yb;
    }
    storeSvf<kBounded>(fa, sa, ea);
    storeSvf<kBounded>(fb, sb, eb);
}

template <std::uint32_t T>
void dispatchSvfPair(MultimodeFilter& fa, float* bufA, const SvfBlock& ba, MultimodeFilter& fb, float* bufB,
                     const SvfBlock& bb, int n, bool drive, bool bounded) {
    if (drive) {
        if (bounded) runSvfPair<T, true, true>(fa, bufA, ba, fb, bufB, bb, n);
        else runSvfPair<T, true, false>(fa, bufA, ba, fb, bufB, bb, n);
    } else {
        if (bounded) runSvfPair<T, false, true>(fa, bufA, ba, fb, bufB, bb, n);
        else runSvfPair<T, false, false>(fa, bufA, ba, fb, bufB, bb, n);
    }
}

// Per-sample loop with the drive chosen once per block.
template <class Tick>
void runShaped(float* buffer, int n, bool drive, float gain, float offset, Tick&& tick) {
    if (drive) {
        for (int i = 0; i < n; ++i) buffer[i] = tick(tanhOf((buffer[i] + offset) * gain));
    } else {
        for (int i = 0; i < n; ++i) buffer[i] = tick(buffer[i] + offset);
    }
}

// The comb's frequency: the cutoff, at least 20 Hz (NaN counts as 20 Hz).
inline double combFrequency(float cutoff) { return clampSafe(static_cast<double>(cutoff), 20.0, 1.0e9); }

// Delay of the open, undamped comb: rate / cutoff samples, 1 .. L - 1.
inline float openCombDelay(float cutoff, double rate) {
    return static_cast<float>(
        clampSafe(rate / combFrequency(cutoff), 1.0, static_cast<double>(MultimodeFilter::kCombLength - 1)));
}

} // namespace

int MultimodeFilter::combLengthFor(double sampleRate) {
    // The comb's delay is at most rate / 20 Hz (the tuned comb's read position
    // lies within a third of a sample of it); reads reach one sample further.
    if (!(sampleRate >= 44100.0)) return kCombLength;
    return static_cast<int>(std::min(std::ceil(sampleRate / 20.0) + 8.0, static_cast<double>(kCombLength)));
}

void MultimodeFilter::setSampleRate(double sampleRate) {
    if (std::isfinite(sampleRate) && sampleRate > 0.0) rate = sampleRate;
    const auto length = combLineHeld ? static_cast<std::size_t>(combLengthFor(rate)) : std::size_t{0};
    // A new vector, so that a shorter line also frees the longer one's memory.
    if (combLine.size() != length) combLine = std::vector<float>(length, 0.0f);
    reset();
}

void MultimodeFilter::reset() {
    for (auto& s : svf) s = SvfState{};
    for (auto& e : svfEnergy) e = 0.0f;
    for (auto& s : ladder) s = 0.0f;
    std::fill(combLine.begin(), combLine.end(), 0.0f);
    combWrite = 0;
    combLp = 0.0f;
    combKeyCutoff = -1.0f;
}

MultimodeFilter::Formants MultimodeFilter::vowelFormants(float vowelPosition) {
    const float p = 4.0f * clampSafe(vowelPosition, 0.0f, 1.0f);
    const int i = static_cast<int>(p);
    const int j = std::min(i + 1, 4);
    const float f = p - static_cast<float>(i);
    float v[6];
    for (int c = 0; c < 6; ++c) {
        const float a = kVowelFormantTable[i][c];
        v[c] = a + (kVowelFormantTable[j][c] - a) * f;
    }
    return {{v[0], v[1], v[2]}, {v[3], v[4], v[5]}};
}

// The comb line position `back` samples behind the write position (0 .. L,
// where L, the line's length, is the slot about to be written).
namespace {

inline int combBehind(int write, int back, int length) {
    const int i = write - back;
    return i < 0 ? i + length : i;
}

inline int combNext(int i, int length) { return i + 1 == length ? 0 : i + 1; }

} // namespace

// Open comb without damping: a linearly interpolated delay of D samples.
float MultimodeFilter::combTickOpen(float x, float delay, float fb) {
    const int length = static_cast<int>(combLine.size());
    // The delay lies within the line at the rate it was sized for; the limit
    // only keeps the reads inside it.
    const int whole = std::min(static_cast<int>(delay), length - 1);
    const float frac = delay - static_cast<float>(static_cast<int>(delay));
    const float a = combLine[static_cast<std::size_t>(combBehind(combWrite, whole, length))];
    const float b = combLine[static_cast<std::size_t>(combBehind(combWrite, whole + 1, length))];
    const float y = flushTiny(x + fb * (a + (b - a) * frac));
    combLine[static_cast<std::size_t>(combWrite)] = y;
    combWrite = combNext(combWrite, length);
    return y;
}

// Tuned comb: Catmull-Rom read `whole - frac` samples back, loop low-pass with
// coefficient a, feedback fb (negative in closed mode).
float MultimodeFilter::combTickTuned(float x, int whole, float frac, float a, float fb) {
    const int length = static_cast<int>(combLine.size());
    const int back = std::min(whole, length - 1);
    const int i = combBehind(combWrite, back, length);
    const int before = i == 0 ? length - 1 : i - 1;
    const int after = combNext(i, length);
    const float v = cubicInterpolate(combLine[static_cast<std::size_t>(before)], combLine[static_cast<std::size_t>(i)],
                                     combLine[static_cast<std::size_t>(after)],
                                     combLine[static_cast<std::size_t>(combNext(after, length))], frac);
    combLp = flushTiny(a * v + (1.0f - a) * combLp);
    const float y = flushTiny(x + combLp * fb);
    combLine[static_cast<std::size_t>(combWrite)] = y;
    combWrite = combNext(combWrite, length);
    return y;
}

// The delay that puts the loop's phase at a whole number of cycles at the
// cutoff: the nominal delay less the phase delay of the loop low-pass
// a / (1 - (1 - a) z^-1), then solved (four fixed-point steps) for the read
// position whose Catmull-Rom interpolation has that phase delay.
void MultimodeFilter::updateCombDelay(float a) {
    const bool closed = combMode != 0;
    const float damp = clampSafe(combDamp, 0.0f, 1.0f);
    if (cutoff == combKeyCutoff && damp == combKeyDamp && closed == combKeyClosed) return;
    combKeyCutoff = cutoff;
    combKeyDamp = damp;
    combKeyClosed = closed;

    const double f = combFrequency(cutoff);
    double d0 = rate / f;
    if (closed) d0 *= 0.5;
    const double w = 2.0 * std::numbers::pi * f / rate;
    const double leak = 1.0 - static_cast<double>(a);
    const double d = d0 - std::atan2(std::sin(w) * leak, 1.0 - std::cos(w) * leak) / w;
    double x = d;
    for (int step = 0; step < 4; ++step) {
        const double c = std::ceil(x);
        const double t = c - x;
        const double wm1 = (1.0 - t / 2.0) * t * t - t / 2.0;
        const double w0 = (1.5 * t - 2.5) * t * t + 1.0;
        const double w1 = (2.0 - 1.5 * t) * t * t + t / 2.0;
        const double w2 = (t / 2.0 - 0.5) * t * t;
        const double phi = std::atan2(w1 * std::sin(w) - wm1 * std::sin(w) + w2 * std::sin(2.0 * w),
                                      w0 + (w1 + wm1) * std::cos(w) + w2 * std::cos(2.0 * w));
        x = x + d - (c - phi / w);
    }
    combDelay = static_cast<float>(x);
}

float MultimodeFilter::combTick(float x) {
    if (combLine.empty()) return x;
    const float fb = clampSafe(resonance, 0.0f, 1.0f) * 0.95f;
    if (combMode == 0 && !(combDamp > 0.0f)) return combTickOpen(x, openCombDelay(cutoff, rate), fb);
    const float a = 1.0f - 0.99f * clampSafe(combDamp, 0.0f, 1.0f);
    updateCombDelay(a);
    const float delay = clampSafe(combDelay, 2.0f, static_cast<float>(kCombLength - 3));
    const float whole = std::ceil(delay);
    return combTickTuned(x, static_cast<int>(whole), whole - delay, a, combMode != 0 ? -fb : fb);
}

namespace {

bool isSvfType(std::uint32_t type) {
    using F = MultimodeFilter;
    return type == F::Lp12 || type == F::Lp24 || type == F::Hp12 || type == F::Hp24 || type == F::Bp ||
           type == F::Notch;
}

float driveGain(float drv, bool driven) {
    return driven ? static_cast<float>(std::pow(10.0, static_cast<double>(drv) * 24.0 / 20.0)) : 1.0f;
}

// prewarpedGain of the filter's cutoff and rate, taken again from its memo
// when both are the bits it was last worked out for.
inline float filterGain(const MultimodeFilter& f) {
    MultimodeFilter::GainMemo& m = f.gainMemo;
    const auto cutoffBits = std::bit_cast<std::uint32_t>(f.cutoff);
    const auto rateBits = std::bit_cast<std::uint64_t>(f.rate);
    if (!m.known || cutoffBits != m.cutoffBits || rateBits != m.rateBits) {
        m.cutoffBits = cutoffBits;
        m.rateBits = rateBits;
        m.g = prewarpedGain(f.cutoff, f.rate);
        m.known = true;
    }
    return m.g;
}

// A state-variable filter's block settings from its integrator gain,
// resonance and drive gain; bounded tells the level-bounded resonator.
LUMO_HOT_CALL SvfBlock svfBlock(float g, float res, float D, bool& bounded) {
    SvfBlock b{};
    b.g = g;
    b.k = 2.0f * (1.0f - res);
    b.drive = D;
    bounded = b.k < MultimodeFilter::kBoundedDamping;
    if (bounded) {
        b.m = MultimodeFilter::kBoundedDamping - b.k;
        b.scale = 1.0f;
        b.offset = 1.0e-5f;
    } else {
        b.m = 0.0f;
        b.scale = std::sqrt(b.k / 2.0f);
        b.offset = 0.0f;
    }
    return b;
}

// The settings the state-variable lanes read of a linear filter's SvfBlock.
struct LaneBlock {
    float g;
    float k;
    float scale;
};

// A ladder's block settings.
struct LadderBlock {
    float G;      // stage gain g / (1 + g)
    float k;      // feedback 0..4
    float drive;  // drive gain D
    float offset; // 1e-5 near self-oscillation (starts it), else 0
    bool driven;
};

// A block with f's drive gain and flag set, the rest zero.
template <class Block>
Block drivenBlock(const MultimodeFilter& f) {
    const float drv = clampSafe(f.drive, 0.0f, 1.0f);
    Block b{};
    b.driven = drv > 0.001f;
    b.drive = driveGain(drv, b.driven);
    return b;
}

LadderBlock ladderBlock(const MultimodeFilter& f) {
    const float res = clampSafe(f.resonance, 0.0f, 1.0f);
    LadderBlock b = drivenBlock<LadderBlock>(f);
    const float g = prewarpedGain(f.cutoff, f.rate);
    b.G = g / (1.0f + g);
    b.k = 4.0f * res;
    b.offset = res > 0.99f ? 1.0e-5f : 0.0f;
    return b;
}

// A formant filter's block settings: the three band-passes' gains and
// dampings, and the output's divisor sqrt(q).
struct FormantBlock {
    float g[3];
    float k[3];
    float norm;
    float drive;  // drive gain D
    bool driven;
};

FormantBlock formantBlock(const MultimodeFilter& f) {
    const float res = clampSafe(f.resonance, 0.0f, 1.0f);
    FormantBlock b = drivenBlock<FormantBlock>(f);
    const MultimodeFilter::Formants fm = MultimodeFilter::vowelFormants(f.vowel);
    const float q = 4.0f * res + 1.0f;
    for (int i = 0; i < 3; ++i) {
        b.g[i] = prewarpedGain(fm.freq[i], f.rate);
        b.k[i] = std::max(0.001f, 1.0f / ((fm.freq[i] / std::max(1.0f, fm.bandwidth[i])) * q));
    }
    b.norm = std::sqrt(q);
    return b;
}

// Whether b's block settings are a's (the two filters of a stereo pair
// always are): then a's are not computed again for b.
[[maybe_unused]] bool sameSettings(const MultimodeFilter& a, const MultimodeFilter& b) {
    auto same = [](float x, float y) { return std::bit_cast<std::uint32_t>(x) == std::bit_cast<std::uint32_t>(y); };
    return a.rate == b.rate && same(a.cutoff, b.cutoff) && same(a.resonance, b.resonance) && same(a.drive, b.drive) &&
           same(a.vowel, b.vowel);
}

template <class Block>
Block secondBlock(const MultimodeFilter& a, const Block& blockA, const MultimodeFilter& b,
                  Block (*make)(const MultimodeFilter&)) {
    return sameSettings(a, b) ? blockA : make(b);
}

[[maybe_unused]] bool runsType(const MultimodeFilter& f, const float* buffer, std::uint32_t type) {
    return !f.bypass && f.type == type && buffer != nullptr;
}


// The side-by-side kernels transpose their buffers in chunks of
// laneChunk<NV> samples into lane-interleaved scratch (sample i of lane c at
// i L + c), so that a recurrence reads and writes one vector per four lanes
// and sample. Lanes whose buffer is `silence` (laneChunk<NV> zeros) read
// silence and are never written back. The scratch holds kLaneScratch floats
// at every width (64 samples of four lanes, 16 of sixteen), so that no
// kernel's frame reaches the 4 KB past which Windows builds probe the stack
// page by page on every call; the chunks change no arithmetic. The kernels
// stay out of line, so that those of the three widths never share a frame.
constexpr int kLaneScratch = 256;
template <int NV>
constexpr int laneChunk = kLaneScratch / (4 * NV);

// Samples start .. start + m of the buffers of 4 NV lanes into `lanes`.
template <int NV>
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline void gatherLanes(float* const* buf, const float* silence, int start, int m, float* lanes) {
    constexpr int L = 4 * NV;
    const int whole = m & ~3;
    if (NV == 1 && buf[0] != silence && buf[1] != silence && buf[2] == silence && buf[3] == silence) {
        // One pair (a voice's two sides): two lanes of sound, two of silence.
        const float* a = buf[0] + start;
        const float* b = buf[1] + start;
        const __m128 zero = _mm_setzero_ps();
        for (int i = 0; i < whole; i += 4) {
            const __m128 va = _mm_loadu_ps(a + i);
            const __m128 vb = _mm_loadu_ps(b + i);
            const __m128 lo = _mm_unpacklo_ps(va, vb);  // a0 b0 a1 b1
            const __m128 hi = _mm_unpackhi_ps(va, vb);  // a2 b2 a3 b3
            _mm_store_ps(lanes + (i + 0) * L, _mm_movelh_ps(lo, zero));
            _mm_store_ps(lanes + (i + 1) * L, _mm_movehl_ps(zero, lo));
            _mm_store_ps(lanes + (i + 2) * L, _mm_movelh_ps(hi, zero));
            _mm_store_ps(lanes + (i + 3) * L, _mm_movehl_ps(zero, hi));
        }
        for (int i = whole; i < m; ++i) _mm_store_ps(lanes + i * L, _mm_setr_ps(a[i], b[i], 0.0f, 0.0f));
        return;
    }
    for (int v = 0; v < NV; ++v) {
        float* const* b = buf + 4 * v;
        const int o = b[0] == silence ? 0 : start;
        const int o1 = b[1] == silence ? 0 : start;
        const int o2 = b[2] == silence ? 0 : start;
        const int o3 = b[3] == silence ? 0 : start;
        // Four samples of four lanes at a time.
        for (int i = 0; i < whole; i += 4) {
            __m128 r0 = _mm_loadu_ps(b[0] + o + i);
            __m128 r1 = _mm_loadu_ps(b[1] + o1 + i);
            __m128 r2 = _mm_loadu_ps(b[2] + o2 + i);
            __m128 r3 = _mm_loadu_ps(b[3] + o3 + i);
            _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
            _mm_store_ps(lanes + (i + 0) * L + 4 * v, r0);
            _mm_store_ps(lanes + (i + 1) * L + 4 * v, r1);
            _mm_store_ps(lanes + (i + 2) * L + 4 * v, r2);
            _mm_store_ps(lanes + (i + 3) * L + 4 * v, r3);
        }
        for (int i = whole; i < m; ++i)
            for (int c = 0; c < 4; ++c) lanes[i * L + 4 * v + c] = b[c][(b[c] == silence ? 0 : start) + i];
    }
}

// The first `used` lanes of `lanes` back into their buffers at start.
template <int NV>
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline void scatterLanes(float* const* buf, int used, int start, int m, const float* lanes) {
    constexpr int L = 4 * NV;
    const int whole = m & ~3;
    if (NV == 1 && used == 2) {
        float* a = buf[0] + start;
        float* b = buf[1] + start;
        for (int i = 0; i < whole; i += 4) {
            const __m128 r01 = _mm_unpacklo_ps(_mm_load_ps(lanes + (i + 0) * L), _mm_load_ps(lanes + (i + 1) * L));
            const __m128 r23 = _mm_unpacklo_ps(_mm_load_ps(lanes + (i + 2) * L), _mm_load_ps(lanes + (i + 3) * L));
            _mm_storeu_ps(a + i, _mm_movelh_ps(r01, r23));  // a0 a1 a2 a3
            _mm_storeu_ps(b + i, _mm_movehl_ps(r23, r01));  // b0 b1 b2 b3
        }
        for (int i = whole; i < m; ++i) {
            a[i] = lanes[i * L];
            b[i] = lanes[i * L + 1];
        }
        return;
    }
    for (int v = 0; v < NV; ++v) {
        float* const* b = buf + 4 * v;
        const int c0 = 4 * v;
        for (int i = 0; i < whole; i += 4) {
            __m128 r0 = _mm_load_ps(lanes + (i + 0) * L + c0);
            __m128 r1 = _mm_load_ps(lanes + (i + 1) * L + c0);
            __m128 r2 = _mm_load_ps(lanes + (i + 2) * L + c0);
            __m128 r3 = _mm_load_ps(lanes + (i + 3) * L + c0);
            _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
            if (c0 + 0 < used) _mm_storeu_ps(b[0] + start + i, r0);
            if (c0 + 1 < used) _mm_storeu_ps(b[1] + start + i, r1);
            if (c0 + 2 < used) _mm_storeu_ps(b[2] + start + i, r2);
            if (c0 + 3 < used) _mm_storeu_ps(b[3] + start + i, r3);
        }
        for (int i = whole; i < m; ++i)
            for (int c = 0; c < 4; ++c)
                if (c0 + c < used) b[c][start + i] = lanes[i * L + c0 + c];
    }
}

// Runs `perRow(row)` for every sample of n, row pointing at that sample's
// 4 NV lanes, with the buffers transposed in and out chunk by chunk.
template <int NV, class PerRow>
inline void forEachLaneRow(float* const* buf, const float* silence, int used, int n, PerRow&& perRow) {
    alignas(16) float lanes[laneChunk<NV> * 4 * NV];
    for (int start = 0; start < n; start += laneChunk<NV>) {
        const int m = std::min(laneChunk<NV>, n - start);
        gatherLanes<NV>(buf, silence, start, m, lanes);
        for (int i = 0; i < m; ++i) perRow(lanes + i * 4 * NV);
        scatterLanes<NV>(buf, used, start, m, lanes);
    }
}

// Up to 4 NV filters of type T (linear, no drive), one per lane, each on its
// own buffer of n samples with its own settings; lanes past `used` run on
// silence and are dropped. Per lane, exactly the arithmetic of runSvf.
template <std::uint32_t T, int NV>
__attribute__((noinline)) void runSvfLanes(MultimodeFilter* const* filt, float* const* buffers,
                                           const LaneBlock* blocks, int used, int n) {
    using F = MultimodeFilter;
    constexpr int L = 4 * NV;
    alignas(16) float g[L] = {};
    alignas(16) float k[L] = {};
    alignas(16) float a1[L];
    alignas(16) float scale[L] = {};
    alignas(16) float st[4][L] = {};
    alignas(16) float silence[laneChunk<NV>] = {};
    float* buf[L];
    for (int c = 0; c < L; ++c) {
        if (c < used) {
            g[c] = blocks[c].g;
            k[c] = blocks[c].k;
            scale[c] = blocks[c].scale;
            st[0][c] = filt[c]->svf[0].s1;
            st[1][c] = filt[c]->svf[0].s2;
            st[2][c] = filt[c]->svf[1].s1;
            st[3][c] = filt[c]->svf[1].s2;
            buf[c] = buffers[c];
        } else {
            buf[c] = silence;
        }
        a1[c] = 1.0f / (1.0f + g[c] * (g[c] + k[c]));
    }
    __m128 vg[NV], vk[NV], va1[NV], vscale[NV], s1a[NV], s2a[NV], s1b[NV], s2b[NV];
    for (int v = 0; v < NV; ++v) {
        vg[v] = _mm_load_ps(g + 4 * v);
        vk[v] = _mm_load_ps(k + 4 * v);
        va1[v] = _mm_load_ps(a1 + 4 * v);
        vscale[v] = _mm_load_ps(scale + 4 * v);
        s1a[v] = _mm_load_ps(st[0] + 4 * v);
        s2a[v] = _mm_load_ps(st[1] + 4 * v);
        s1b[v] = _mm_load_ps(st[2] + 4 * v);
        s2b[v] = _mm_load_ps(st[3] + 4 * v);
    }
    const __m128 zero = _mm_setzero_ps();
    forEachLaneRow<NV>(buf, silence, used, n, [&](float* row) {
        for (int v = 0; v < NV; ++v) {
            const __m128 x = _mm_add_ps(_mm_mul_ps(vscale[v], _mm_load_ps(row + 4 * v)), zero);
            const sse2::Svf4 o = sse2::svfStep4(s1a[v], s2a[v], x, vg[v], va1[v]);
            __m128 y;
            if constexpr (T == F::Lp12) {
                y = o.low;
            } else if constexpr (T == F::Lp24) {
                y = sse2::svfStep4(s1b[v], s2b[v], o.low, vg[v], va1[v]).low;
            } else if constexpr (T == F::Hp12) {
                y = sse2::svfHigh4(x, vk[v], o);
            } else if constexpr (T == F::Hp24) {
                const __m128 h = sse2::svfHigh4(x, vk[v], o);
                y = sse2::svfHigh4(h, vk[v], sse2::svfStep4(s1b[v], s2b[v], h, vg[v], va1[v]));
            } else if constexpr (T == F::Bp) {
                y = o.band;
            } else {
                y = _mm_add_ps(o.low, sse2::svfHigh4(x, vk[v], o));
            }
            _mm_store_ps(row + 4 * v, y);
        }
    });
    for (int v = 0; v < NV; ++v) {
        _mm_store_ps(st[0] + 4 * v, s1a[v]);
        _mm_store_ps(st[1] + 4 * v, s2a[v]);
        _mm_store_ps(st[2] + 4 * v, s1b[v]);
        _mm_store_ps(st[3] + 4 * v, s2b[v]);
    }
    for (int c = 0; c < used; ++c) {
        filt[c]->svf[0].s1 = flushTiny(st[0][c]);
        filt[c]->svf[0].s2 = flushTiny(st[1][c]);
        filt[c]->svf[1].s1 = flushTiny(st[2][c]);
        filt[c]->svf[1].s2 = flushTiny(st[3][c]);
    }
}

// One pair of type T (a voice's two sides, linear, no drive) in the lanes of
// one vector, lane 0 the left side and lane 1 the right. A type of two stages
// runs its second stage in lanes 2 and 3 StageLag (1 or 2) samples behind the
// first (kLag), so that one four-lane step advances both stages: the first
// stage's output of sample i is the second's input of sample i, as in
// runSvfLanes. Two samples rather than one keep the feed off the step's
// recurrence: the second stage takes an output the step before last made, so
// the next step waits only for the states (one sample behind, it also waits
// for the output and its shuffle); it takes one more register, which pays
// where AVX-512 gives 32. A type of one stage keeps lanes 2 and 3 at zero (its
// input scale is 0 there). Per side, exactly runSvfLanes' arithmetic and
// states.
template <std::uint32_t T, int StageLag>
struct PairLanes {
    static_assert(StageLag == 1 || StageLag == 2);
    static constexpr bool kTwoStages = T == MultimodeFilter::Lp24 || T == MultimodeFilter::Hp24;
    static constexpr int kLag = kTwoStages ? StageLag : 0;
    // The steps by which the second stage's lanes (2 and 3) lag the first's.
    static constexpr int kSecondLag = kTwoStages ? kLag : 1;
    __m128 g, k, a1, scale, s1, s2;
    // The first stage's outputs (lanes 0 and 1) of the last step and of the
    // one before; the one StageLag steps back feeds the second stage.
    __m128 feed = _mm_setzero_ps();
    __m128 lastFeed = _mm_setzero_ps();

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
        g = _mm_setr_ps(gl, gr, hi * gl, hi * gr);
        k = _mm_setr_ps(kl, kr, hi * kl, hi * kr);
        a1 = kTwoStages ? _mm_setr_ps(al, ar, al, ar) : _mm_setr_ps(al, ar, 1.0f, 1.0f);
        scale = _mm_setr_ps(blocks[0].scale, blocks[1].scale, 0.0f, 0.0f);
        s1 = _mm_setr_ps(filt[0]->svf[0].s1, filt[1]->svf[0].s1, filt[0]->svf[1].s1, filt[1]->svf[1].s1);
        s2 = _mm_setr_ps(filt[0]->svf[0].s2, filt[1]->svf[0].s2, filt[0]->svf[1].s2, filt[1]->svf[1].s2);
        if constexpr (!kTwoStages) {
            s1 = _mm_movelh_ps(s1, _mm_setzero_ps());
            s2 = _mm_movelh_ps(s2, _mm_setzero_ps());
        }
    }

    // The states back, flushed as runSvfLanes flushes them (a one-stage type
    // flushes its unused second stage too).
    void store(MultimodeFilter* const* filt) const {
        alignas(16) float st[2][4];
        _mm_store_ps(st[0], s1);
        _mm_store_ps(st[1], s2);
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
#if defined(__GNUC__)
    __attribute__((always_inline))
#endif
    __m128 step(__m128 x) {
        using F = MultimodeFilter;
        const __m128 xs = _mm_add_ps(_mm_mul_ps(scale, x), _mm_setzero_ps());
        if constexpr (kTwoStages) {
            const __m128 in = _mm_movelh_ps(xs, StageLag == 2 ? lastFeed : feed);
            const sse2::Svf4 o = sse2::svfStep4(s1, s2, in, g, a1);
            const __m128 y = T == F::Lp24 ? o.low : sse2::svfHigh4(in, k, o);
            if constexpr (StageLag == 2) lastFeed = feed;
            feed = y;
            return _mm_movehl_ps(y, y);
        } else {
            const sse2::Svf4 o = sse2::svfStep4(s1, s2, xs, g, a1);
            if constexpr (T == F::Lp12) {
                return o.low;
            } else if constexpr (T == F::Hp12) {
                return sse2::svfHigh4(xs, k, o);
            } else if constexpr (T == F::Bp) {
                return o.band;
            } else {
                return _mm_add_ps(o.low, sse2::svfHigh4(xs, k, o));
            }
        }
    }

    // step where the first stage, the second or both have no sample (before
    // the first sample reaches the second stage, after the last has left the
    // first): a stage without one keeps its states.
    __m128 stepPartly(__m128 x, bool first, bool second) {
        const __m128 keep1 = s1;
        const __m128 keep2 = s2;
        const __m128 y = step(x);
        // Lanes 0 and 1 from a, lanes 2 and 3 from b.
        auto join = [](__m128 a, __m128 b) { return _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 2, 1, 0)); };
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
    __m128 step(__m128 x) { return x; }
    __m128 stepPartly(__m128 x, bool, bool) { return x; }
    void store(MultimodeFilter* const*) const {}
};

// A pair of type T1 and, when T2 is not kNoFilter, a pair of type T2 after
// it in series, on the same two buffers, in one pass over them: each sample
// goes through both pairs' PairLanes steps (the second pair's input is the
// first's output, as the buffer would carry it between two passes), so the
// two pairs' recurrences overlap. The output of frame i leaves kLag steps
// later, written back over frames already read. Inlined into a plain and an
// AVX2 function (the same operations, without the register copies of
// two-operand instructions) with second stages one sample behind, and into an
// AVX-512 one with them two behind (StageLag).
template <std::uint32_t T1, std::uint32_t T2, int StageLag>
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline void svfChain(MultimodeFilter* const* filt, float* const* buffers, const LaneBlock* blocks, int n) {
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
        const __m128 x = t < n ? _mm_setr_ps(left[t], right[t], 0.0f, 0.0f) : _mm_setzero_ps();
        const __m128 y =
            two.stepPartly(one.stepPartly(x, has(t, 0), has(t, First::kSecondLag)), has(t, kFirstLag),
                           has(t, kFirstLag + Second::kSecondLag));
        if (has(t, kLag)) {
            _mm_store_ps(out, y);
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
        const __m128 l = _mm_loadu_ps(left + t);
        const __m128 r = _mm_loadu_ps(right + t);
        const __m128 lo = _mm_unpacklo_ps(l, r);
        const __m128 hi = _mm_unpackhi_ps(l, r);
        const __m128 y0 = twoHere.step(oneHere.step(lo));
        const __m128 y1 = twoHere.step(oneHere.step(_mm_movehl_ps(lo, lo)));
        const __m128 y2 = twoHere.step(oneHere.step(hi));
        const __m128 y3 = twoHere.step(oneHere.step(_mm_movehl_ps(hi, hi)));
        sse2::storePairs(left + t - kLag, right + t - kLag, y0, y1, y2, y3);
    }
    for (; t < n; ++t) {
        _mm_store_ps(out, twoHere.step(oneHere.step(_mm_setr_ps(left[t], right[t], 0.0f, 0.0f))));
        left[t - kLag] = out[0];
        right[t - kLag] = out[1];
    }
    one = oneHere;
    two = twoHere;
    for (; t < n + kLag; ++t) stepPartly(t);
    one.store(filt);
    two.store(filt + 2);
}

template <std::uint32_t T1, std::uint32_t T2>
void runSvfChain(MultimodeFilter* const* filt, float* const* buffers, const LaneBlock* blocks, int n) {
    svfChain<T1, T2, 1>(filt, buffers, blocks, n);
}

#if defined(LUMO_AVX2)
template <std::uint32_t T1, std::uint32_t T2>
__attribute__((target("avx2"))) void runSvfChainWide(MultimodeFilter* const* filt, float* const* buffers,
                                                     const LaneBlock* blocks, int n) {
    svfChain<T1, T2, 1>(filt, buffers, blocks, n);
}

// The same loop with AVX-512's 32 vector registers (its operations still on
// four lanes), where two pairs' states, settings and frames in flight fit
// with the second stages two samples behind.
template <std::uint32_t T1, std::uint32_t T2>
__attribute__((LUMO_AVX512VL_TARGET)) void runSvfChainAvx512(MultimodeFilter* const* filt, float* const* buffers,
                                                           const LaneBlock* blocks, int n) {
    svfChain<T1, T2, 2>(filt, buffers, blocks, n);
}
#endif

// runSvfChain of the pair(s) in filt (two filters per pair), in the form of
// the first filter's level: AVX-512's registers, AVX2's instructions or SSE2.
template <std::uint32_t T1, std::uint32_t T2>
void runChainAtWidth(MultimodeFilter* const* filt, float* const* buffers, const LaneBlock* blocks, int n) {
#if defined(LUMO_AVX2)
    switch (filt[0]->simdLevel()) {
    case SimdLevel::Avx512: runSvfChainAvx512<T1, T2>(filt, buffers, blocks, n); return;
    case SimdLevel::Avx2: runSvfChainWide<T1, T2>(filt, buffers, blocks, n); return;
    default: break;
    }
#endif
    runSvfChain<T1, T2>(filt, buffers, blocks, n);
}

// runChainAtWidth<type, T2> for a state-variable type chosen at run time.
template <std::uint32_t T2>
void runChain(std::uint32_t type, MultimodeFilter* const* filt, float* const* buffers, const LaneBlock* blocks,
              int n) {
    using F = MultimodeFilter;
    switch (type) {
    case F::Lp12: runChainAtWidth<F::Lp12, T2>(filt, buffers, blocks, n); break;
    case F::Lp24: runChainAtWidth<F::Lp24, T2>(filt, buffers, blocks, n); break;
    case F::Hp12: runChainAtWidth<F::Hp12, T2>(filt, buffers, blocks, n); break;
    case F::Hp24: runChainAtWidth<F::Hp24, T2>(filt, buffers, blocks, n); break;
    case F::Bp: runChainAtWidth<F::Bp, T2>(filt, buffers, blocks, n); break;
    default: runChainAtWidth<F::Notch, T2>(filt, buffers, blocks, n); break;
    }
}

// A filter's input, in place: tanhOf((x + offset) D) when driven, else
// x + offset, as runShaped shapes it.
void shapeInput(float* buffer, int n, bool driven, float drive, float offset) {
    if (!driven) {
        for (int i = 0; i < n; ++i) buffer[i] = buffer[i] + offset;
        return;
    }
    const __m128 vOffset = _mm_set1_ps(offset);
    const __m128 gain = _mm_set1_ps(drive);
    int i = 0;
    for (; i + 4 <= n; i += 4)
        _mm_storeu_ps(buffer + i, sse2::tanhOf4(_mm_mul_ps(_mm_add_ps(_mm_loadu_ps(buffer + i), vOffset), gain)));
    for (; i < n; ++i) buffer[i] = tanhOf((buffer[i] + offset) * drive);
}

// Up to 4 NV ladders, one per lane, each on its own buffer of n samples with
// its own settings, as runSvfLanes runs state-variable filters. The input
// shaping runs first over each whole buffer (it does not depend on the
// state); per lane, exactly the arithmetic of ladderTick. The feedback's tanh
// of four lanes costs little more than one lane's, and the lanes' recurrences
// overlap.
template <int NV>
__attribute__((noinline)) void runLadderLanes(MultimodeFilter* const* filt, float* const* buffers,
                                              const LadderBlock* blocks, int used, int n) {
    constexpr int L = 4 * NV;
    alignas(16) float c[7][L];
    alignas(16) float st[4][L] = {};
    alignas(16) float silence[laneChunk<NV>] = {};
    float* buf[L];
    for (int l = 0; l < L; ++l) {
        float G = 0.0f;
        float k = 0.0f;
        if (l < used) {
            shapeInput(buffers[l], n, blocks[l].driven, blocks[l].drive, blocks[l].offset);
            G = blocks[l].G;
            k = blocks[l].k;
            for (int s = 0; s < 4; ++s) st[s][l] = filt[l]->ladder[s];
            buf[l] = buffers[l];
        } else {
            buf[l] = silence;
        }
        // ladderTick's factors, computed as it computes them.
        const float G2 = G * G;
        const float G4 = G2 * G2;
        c[0][l] = G;
        c[1][l] = 1.0f - G;
        c[2][l] = G2;
        c[3][l] = G2 * G;
        c[4][l] = G4;
        c[5][l] = 1.0f / (1.0f + k * G4);
        c[6][l] = k;
    }
    __m128 vG[NV], vA[NV], vG2[NV], vG3[NV], vG4[NV], vInv[NV], vk[NV], s0[NV], s1[NV], s2[NV], s3[NV];
    for (int v = 0; v < NV; ++v) {
        vG[v] = _mm_load_ps(c[0] + 4 * v);
        vA[v] = _mm_load_ps(c[1] + 4 * v);
        vG2[v] = _mm_load_ps(c[2] + 4 * v);
        vG3[v] = _mm_load_ps(c[3] + 4 * v);
        vG4[v] = _mm_load_ps(c[4] + 4 * v);
        vInv[v] = _mm_load_ps(c[5] + 4 * v);
        vk[v] = _mm_load_ps(c[6] + 4 * v);
        s0[v] = _mm_load_ps(st[0] + 4 * v);
        s1[v] = _mm_load_ps(st[1] + 4 * v);
        s2[v] = _mm_load_ps(st[2] + 4 * v);
        s3[v] = _mm_load_ps(st[3] + 4 * v);
    }
    const __m128 two = _mm_set1_ps(2.0f);
    // y = u G + s A, s = flushTiny(2 y - s): one stage.
    auto stage = [two](__m128 u, __m128& s, __m128 G, __m128 A) {
        const __m128 y = _mm_add_ps(_mm_mul_ps(u, G), _mm_mul_ps(s, A));
        s = flushTiny<4>(_mm_sub_ps(_mm_mul_ps(two, y), s)).v;
        return y;
    };
    forEachLaneRow<NV>(buf, silence, used, n, [&](float* row) {
        for (int v = 0; v < NV; ++v) {
            const __m128 x = _mm_load_ps(row + 4 * v);
            const __m128 S = _mm_mul_ps(
                _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(vG3[v], s0[v]), _mm_mul_ps(vG2[v], s1[v])),
                                      _mm_mul_ps(vG[v], s2[v])),
                           s3[v]),
                vA[v]);
            const __m128 t = sse2::tanhOf4(_mm_mul_ps(_mm_add_ps(S, _mm_mul_ps(vG4[v], x)), vInv[v]));
            const __m128 u = _mm_sub_ps(x, _mm_mul_ps(vk[v], t));
            const __m128 y1 = stage(u, s0[v], vG[v], vA[v]);
            const __m128 y2 = stage(y1, s1[v], vG[v], vA[v]);
            const __m128 y3 = stage(y2, s2[v], vG[v], vA[v]);
            _mm_store_ps(row + 4 * v, stage(y3, s3[v], vG[v], vA[v]));
        }
    });
    for (int v = 0; v < NV; ++v) {
        _mm_store_ps(st[0] + 4 * v, s0[v]);
        _mm_store_ps(st[1] + 4 * v, s1[v]);
        _mm_store_ps(st[2] + 4 * v, s2[v]);
        _mm_store_ps(st[3] + 4 * v, s3[v]);
    }
    for (int l = 0; l < used; ++l)
        for (int s = 0; s < 4; ++s) filt[l]->ladder[s] = st[s][l];
}

// Up to 4 NV formant filters, one per lane, as runLadderLanes runs ladders:
// per lane, exactly the arithmetic of formantTick and the division by norm.
template <int NV>
__attribute__((noinline)) void runFormantLanes(MultimodeFilter* const* filt, float* const* buffers,
                                               const FormantBlock* blocks, int used, int n) {
    constexpr int L = 4 * NV;
    alignas(16) float g[3][L] = {};
    alignas(16) float a1[3][L];
    alignas(16) float norm[L];
    alignas(16) float st[6][L] = {};
    alignas(16) float silence[laneChunk<NV>] = {};
    float* buf[L];
    for (int l = 0; l < L; ++l) {
        float k[3] = {0.0f, 0.0f, 0.0f};
        norm[l] = 1.0f;
        if (l < used) {
            shapeInput(buffers[l], n, blocks[l].driven, blocks[l].drive, 0.0f);
            for (int b = 0; b < 3; ++b) {
                g[b][l] = blocks[l].g[b];
                k[b] = blocks[l].k[b];
                st[2 * b][l] = filt[l]->svf[b].s1;
                st[2 * b + 1][l] = filt[l]->svf[b].s2;
            }
            norm[l] = blocks[l].norm;
            buf[l] = buffers[l];
        } else {
            buf[l] = silence;
        }
        for (int b = 0; b < 3; ++b) a1[b][l] = 1.0f / (1.0f + g[b][l] * (g[b][l] + k[b]));
    }
    __m128 vg[3][NV], va1[3][NV], vNorm[NV], s1[3][NV], s2[3][NV];
    for (int v = 0; v < NV; ++v) {
        for (int b = 0; b < 3; ++b) {
            vg[b][v] = _mm_load_ps(g[b] + 4 * v);
            va1[b][v] = _mm_load_ps(a1[b] + 4 * v);
            s1[b][v] = _mm_load_ps(st[2 * b] + 4 * v);
            s2[b][v] = _mm_load_ps(st[2 * b + 1] + 4 * v);
        }
        vNorm[v] = _mm_load_ps(norm + 4 * v);
    }
    // svfTick's band output: the step, then both states flushed.
    auto band = [](__m128& a, __m128& b, __m128 x, __m128 gain, __m128 inv) {
        const sse2::Svf4 o = sse2::svfStep4(a, b, x, gain, inv);
        a = flushTiny<4>(a).v;
        b = flushTiny<4>(b).v;
        return o.band;
    };
    const __m128 w2 = _mm_set1_ps(0.85f);
    const __m128 w3 = _mm_set1_ps(0.45f);
    const __m128 mix = _mm_set1_ps(0.6f);
    forEachLaneRow<NV>(buf, silence, used, n, [&](float* row) {
        for (int v = 0; v < NV; ++v) {
            const __m128 x = _mm_load_ps(row + 4 * v);
            const __m128 b1 = band(s1[0][v], s2[0][v], x, vg[0][v], va1[0][v]);
            const __m128 b2 = band(s1[1][v], s2[1][v], x, vg[1][v], va1[1][v]);
            const __m128 b3 = band(s1[2][v], s2[2][v], x, vg[2][v], va1[2][v]);
            const __m128 y = _mm_mul_ps(_mm_add_ps(_mm_add_ps(b1, _mm_mul_ps(w2, b2)), _mm_mul_ps(w3, b3)), mix);
            _mm_store_ps(row + 4 * v, _mm_div_ps(y, vNorm[v]));
        }
    });
    for (int v = 0; v < NV; ++v) {
        for (int b = 0; b < 3; ++b) {
            _mm_store_ps(st[2 * b] + 4 * v, s1[b][v]);
            _mm_store_ps(st[2 * b + 1] + 4 * v, s2[b][v]);
        }
    }
    for (int l = 0; l < used; ++l) {
        for (int b = 0; b < 3; ++b) {
            filt[l]->svf[b].s1 = st[2 * b][l];
            filt[l]->svf[b].s2 = st[2 * b + 1][l];
        }
    }
}

// Filters gathered for one run side by side: the pairs' jobs (which outlive
// the group) and each lane's settings. processSideBySide holds eight groups
// in its frame, so a group keeps no more than these.
template <class Block>
struct LaneGroup {
    static constexpr int kMaxLanes = 16;
    const MultimodeFilter::PairJob* jobs[kMaxLanes / 2];
    Block blocks[kMaxLanes];
    int used = 0;

    // Adds a pair; true when the group is full.
    bool add(const MultimodeFilter::PairJob& job, const Block& blockA, const Block& blockB) {
        jobs[used / 2] = &job;
        blocks[used] = blockA;
        blocks[used + 1] = blockB;
        used += 2;
        return used == kMaxLanes;
    }
};
using SvfGroup = LaneGroup<LaneBlock>;
using LadderGroup = LaneGroup<LadderBlock>;
using FormantGroup = LaneGroup<FormantBlock>;

// A group's lanes as the kernels take them: filter a of each pair, then b.
struct LaneTargets {
    MultimodeFilter* filt[16];
    float* buffers[16];

    template <class Block>
    explicit LaneTargets(const LaneGroup<Block>& g) {
        for (int p = 0; p < g.used / 2; ++p) {
            const MultimodeFilter::PairJob& job = *g.jobs[p];
            filt[2 * p] = job.a;
            buffers[2 * p] = job.bufferA;
            filt[2 * p + 1] = job.b;
            buffers[2 * p + 1] = job.bufferB;
        }
    }
};

// Runs a group's kernel at the narrowest width that holds its lanes:
// run(std::integral_constant<int, NV>) for NV 1, 2 or 4, then empties it.
template <class Group, class Run>
void runNarrowest(Group& group, Run&& run) {
    if (group.used > 8)
        run(std::integral_constant<int, 4>{});
    else if (group.used > 4)
        run(std::integral_constant<int, 2>{});
    else
        run(std::integral_constant<int, 1>{});
    group.used = 0;
}

// The group runners keep their lane lists out of the frame of the caller that
// holds the groups.
__attribute__((noinline)) void runLadderGroup(LadderGroup& g, int n) {
    const LaneTargets t(g);
    runNarrowest(g, [&](auto nv) { runLadderLanes<nv()>(t.filt, t.buffers, g.blocks, g.used, n); });
}

__attribute__((noinline)) void runFormantGroup(FormantGroup& g, int n) {
    const LaneTargets t(g);
    runNarrowest(g, [&](auto nv) { runFormantLanes<nv()>(t.filt, t.buffers, g.blocks, g.used, n); });
}

template <std::uint32_t T>
void runLaneGroup(SvfGroup& g, int n) {
    const LaneTargets t(g);
    if (g.used == 2) {
        runChainAtWidth<T, kNoFilter>(t.filt, t.buffers, g.blocks, n);
        g.used = 0;
        return;
    }
    runNarrowest(g, [&](auto nv) { runSvfLanes<T, nv()>(t.filt, t.buffers, g.blocks, g.used, n); });
}

__attribute__((noinline)) void runLaneGroup(std::uint32_t type, SvfGroup& group, int n) {
    using F = MultimodeFilter;
    switch (type) {
    case F::Lp12: runLaneGroup<F::Lp12>(group, n); break;
    case F::Lp24: runLaneGroup<F::Lp24>(group, n); break;
    case F::Hp12: runLaneGroup<F::Hp12>(group, n); break;
    case F::Hp24: runLaneGroup<F::Hp24>(group, n); break;
    case F::Bp: runLaneGroup<F::Bp>(group, n); break;
    default: runLaneGroup<F::Notch>(group, n); break;
    }
}

// Whether a job's pair runs in the state-variable lanes (linear, without
// drive, both of one type, neither bypassed); then its block settings.
// Inlined: as a call, the settings go through memory for every pair.
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline bool linearBlocks(const MultimodeFilter::PairJob& job, LaneBlock& sa, LaneBlock& sb) {
    const MultimodeFilter& a = *job.a;
    const MultimodeFilter& b = *job.b;
    if (a.bypass || b.bypass || job.bufferA == nullptr || job.bufferB == nullptr || a.type != b.type ||
        !isSvfType(a.type) || clampSafe(a.drive, 0.0f, 1.0f) > 0.001f || clampSafe(b.drive, 0.0f, 1.0f) > 0.001f)
        return false;
    auto lanes = [](const SvfBlock& block) { return LaneBlock{block.g, block.k, block.scale}; };
    bool boundedA = true;
    bool boundedB = true;
    sa = lanes(svfBlock(filterGain(a), clampSafe(a.resonance, 0.0f, 1.0f), 1.0f, boundedA));
    if (sameSettings(a, b)) {
        sb = sa;
        boundedB = boundedA;
    } else {
        sb = lanes(svfBlock(filterGain(b), clampSafe(b.resonance, 0.0f, 1.0f), 1.0f, boundedB));
    }
    return !boundedA && !boundedB;
}

// One pair in lanes: the kernel of group type G with blocks from make.
template <class G, class Block>
void runPairInLanes(MultimodeFilter& a, float* bufferA, MultimodeFilter& b, float* bufferB, int n,
                    Block (*make)(const MultimodeFilter&), void (*run)(G&, int)) {
    G group;
    const MultimodeFilter::PairJob job{&a, bufferA, &b, bufferB};
    const Block blockA = make(a);
    group.add(job, blockA, secondBlock(a, blockA, b, make));
    run(group, n);
}

} // namespace

void MultimodeFilter::processPair(MultimodeFilter& a, float* bufferA, MultimodeFilter& b, float* bufferB, int n) {
    if (n > 0 && runsType(a, bufferA, Ladder) && runsType(b, bufferB, Ladder)) {
        runPairInLanes(a, bufferA, b, bufferB, n, ladderBlock, runLadderGroup);
        return;
    }
    if (n > 0 && runsType(a, bufferA, Formant) && runsType(b, bufferB, Formant)) {
        runPairInLanes(a, bufferA, b, bufferB, n, formantBlock, runFormantGroup);
        return;
    }
    if (a.bypass || b.bypass || bufferA == nullptr || bufferB == nullptr || n <= 0 || a.type != b.type ||
        !isSvfType(a.type)) {
        a.process(bufferA, n);
        b.process(bufferB, n);
        return;
    }
    const float drvA = clampSafe(a.drive, 0.0f, 1.0f);
    const float drvB = clampSafe(b.drive, 0.0f, 1.0f);
    const bool drivenA = drvA > 0.001f;
    const bool drivenB = drvB > 0.001f;
    bool boundedA = false;
    bool boundedB = false;
    const SvfBlock sa =
        svfBlock(filterGain(a), clampSafe(a.resonance, 0.0f, 1.0f), driveGain(drvA, drivenA), boundedA);
    const SvfBlock sb =
        svfBlock(filterGain(b), clampSafe(b.resonance, 0.0f, 1.0f), driveGain(drvB, drivenB), boundedB);
    if (drivenA != drivenB || boundedA != boundedB) {
        a.process(bufferA, n);
        b.process(bufferB, n);
        return;
    }
    switch (a.type) {
    case Lp12: dispatchSvfPair<Lp12>(a, bufferA, sa, b, bufferB, sb, n, drivenA, boundedA); break;
    case Lp24: dispatchSvfPair<Lp24>(a, bufferA, sa, b, bufferB, sb, n, drivenA, boundedA); break;
    case Hp12: dispatchSvfPair<Hp12>(a, bufferA, sa, b, bufferB, sb, n, drivenA, boundedA); break;
    case Hp24: dispatchSvfPair<Hp24>(a, bufferA, sa, b, bufferB, sb, n, drivenA, boundedA); break;
    case Bp: dispatchSvfPair<Bp>(a, bufferA, sa, b, bufferB, sb, n, drivenA, boundedA); break;
    default: dispatchSvfPair<Notch>(a, bufferA, sa, b, bufferB, sb, n, drivenA, boundedA); break;
    }
}

void MultimodeFilter::processSideBySide(const PairJob* jobs, int count, int n) {
    if (jobs == nullptr || count <= 0 || n <= 0) return;
    // One group per state-variable type; a group runs when it is full and at
    // the end. A group of one pair runs in lanes too (runSvfChain): its two
    // recurrences take no longer there, and the steps are fewer. Ladders
    // and formant filters gather in groups of their own.
    SvfGroup groups[6];
    LadderGroup ladders;
    FormantGroup formants;
    for (int j = 0; j < count; ++j) {
        const PairJob& job = jobs[j];
        MultimodeFilter& a = *job.a;
        MultimodeFilter& b = *job.b;
        if (runsType(a, job.bufferA, Ladder) && runsType(b, job.bufferB, Ladder)) {
            const LadderBlock blockA = ladderBlock(a);
            if (ladders.add(job, blockA, secondBlock(a, blockA, b, ladderBlock)))
                runLadderGroup(ladders, n);
            continue;
        }
        if (runsType(a, job.bufferA, Formant) && runsType(b, job.bufferB, Formant)) {
            const FormantBlock blockA = formantBlock(a);
            if (formants.add(job, blockA, secondBlock(a, blockA, b, formantBlock)))
                runFormantGroup(formants, n);
            continue;
        }
        LaneBlock sa;
        LaneBlock sb;
        if (!linearBlocks(job, sa, sb)) {
            processPair(a, job.bufferA, b, job.bufferB, n);
            continue;
        }
        if (groups[a.type].add(job, sa, sb)) runLaneGroup(a.type, groups[a.type], n);
    }
    for (std::uint32_t t = 0; t < 6; ++t) {
        SvfGroup& group = groups[t];
        if (group.used > 0) runLaneGroup(t, group, n);
    }
    if (ladders.used > 0) runLadderGroup(ladders, n);
    if (formants.used > 0) runFormantGroup(formants, n);
}

void MultimodeFilter::processSeries(const PairJob& first, const PairJob& second, int n) {
    if (second.a == nullptr) {
        processSideBySide(&first, 1, n);
        return;
    }
    LaneBlock blocks[4];
    if (second.bufferA == first.bufferA && second.bufferB == first.bufferB && second.a->type == Hp12 &&
        linearBlocks(first, blocks[0], blocks[1]) && linearBlocks(second, blocks[2], blocks[3])) {
        MultimodeFilter* filt[4] = {first.a, first.b, second.a, second.b};
        float* buffers[2] = {first.bufferA, first.bufferB};
        if (n > 0) runChain<Hp12>(first.a->type, filt, buffers, blocks, n);
        return;
    }
    processSideBySide(&first, 1, n);
    processSideBySide(&second, 1, n);
}

void MultimodeFilter::process(float* buffer, int n) {
    if (bypass || buffer == nullptr || n <= 0) return;
    const float res = clampSafe(resonance, 0.0f, 1.0f);
    const float drv = clampSafe(drive, 0.0f, 1.0f);
    const bool driven = drv > 0.001f;
    const float D = driveGain(drv, driven);

    switch (type) {
    case Lp12: case Lp24: case Hp12: case Hp24: case Bp: case Notch: {
        bool bounded = false;
        const SvfBlock b = svfBlock(filterGain(*this), res, D, bounded);
        switch (type) {
        case Lp12: dispatchSvf<Lp12>(*this, buffer, n, b, driven, bounded); break;
        case Lp24: dispatchSvf<Lp24>(*this, buffer, n, b, driven, bounded); break;
        case Hp12: dispatchSvf<Hp12>(*this, buffer, n, b, driven, bounded); break;
        case Hp24: dispatchSvf<Hp24>(*this, buffer, n, b, driven, bounded); break;
        case Bp: dispatchSvf<Bp>(*this, buffer, n, b, driven, bounded); break;
        default: dispatchSvf<Notch>(*this, buffer, n, b, driven, bounded); break;
        }
        break;
    }
    case Ladder: {
        const LadderBlock b = ladderBlock(*this);
        runShaped(buffer, n, b.driven, b.drive, b.offset, [&](float x) { return ladderTick(x, b.G, b.k); });
        break;
    }
    case Formant: {
        const FormantBlock b = formantBlock(*this);
        runShaped(buffer, n, b.driven, b.drive, 0.0f, [&](float x) {
            return formantTick(x, b.g[0], b.k[0], b.g[1], b.k[1], b.g[2], b.k[2]) / b.norm;
        });
        break;
    }
    case Comb: {
        if (combLine.empty()) break;
        const float fb = res * 0.95f;
        if (combMode == 0 && !(combDamp > 0.0f)) {
            const float d = openCombDelay(cutoff, rate);
            runShaped(buffer, n, driven, D, 0.0f, [&](float x) { return combTickOpen(x, d, fb); });
        } else {
            const float a = 1.0f - 0.99f * clampSafe(combDamp, 0.0f, 1.0f);
            updateCombDelay(a);
            const float delay = clampSafe(combDelay, 2.0f, static_cast<float>(kCombLength - 3));
            const float whole = std::ceil(delay);
            const int w = static_cast<int>(whole);
            const float frac = whole - delay;
            const float signedFb = combMode != 0 ? -fb : fb;
            runShaped(buffer, n, driven, D, 0.0f, [&](float x) { return combTickTuned(x, w, frac, a, signedFb); });
        }
        break;
    }
    default:
        break;
    }
}

} // namespace lumo::dsp

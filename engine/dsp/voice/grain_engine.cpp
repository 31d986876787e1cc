#include "engine/dsp/voice/grain_engine.h"
#include "engine/dsp/voice/zero_fill.h"

#include "engine/dsp/common/clamp_finite.h"
#include "engine/dsp/common/interpolate.h"
#include "engine/dsp/common/lane_groups.h"
#include "engine/dsp/common/lanes.h"
#include "engine/dsp/common/random.h"
#include "engine/dsp/common/avx2.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <utility>

namespace lumo::dsp {

namespace {

constexpr double kHalfPi = 1.5707963267948966;
// Longest grain; keeps the sample count of a grain far inside 32 bits.
constexpr double kMaxGrainSeconds = 10.0;
constexpr float kMaxJitterCents = 4800.0f;
// Positions and steps in source samples x 2^32.
constexpr int kFractionBits = 32;
constexpr double kFixedOne = 4294967296.0;
// Longest source read: positions below 2^62 leave room for a step of up to a
// source length without overflowing 64 bits.
constexpr std::int32_t kMaxSourceLength = std::int32_t{1} << 30;
// Longest source read through its coefficients: four floats a sample keep
// every group's offset inside 32 bits.
constexpr std::int32_t kMaxCoefficientsLength = std::int32_t{1} << 28;

// Wraps a finite or non-finite read position into 0 .. length.
double wrapPosition(double p, double length) {
    // fmod leaves a position already within one length as it is.
    if (!(std::fabs(p) < length)) p = std::fmod(p, length);
    if (p < 0.0) p += length;
    if (!(p < length)) p = 0.0;  // rounding up to length, or NaN
    return p;
}

// cos(pi u) ~ 1 + z (k1 + z (k2 + z (k3 + z k4))), z = u^2 <= 1/4: the quartic
// through cos(pi sqrt z) at the four Chebyshev nodes of 0..1/4. Squared and
// evaluated in float, the window is off by less than 2e-7.
constexpr float kCos1 = -4.934801441881591f;
constexpr float kCos2 = 4.058614960229058f;
constexpr float kCos3 = -1.3333132523128883f;
constexpr float kCos4 = 0.22275357584560512f;

// A grain's Hann window, w(age) = cos^2(pi (age - length / 2) / length).
struct GrainWindow {
    float half;   // length / 2
    float scale;  // 1 / length
};

GrainWindow windowOf(std::int32_t length) {
    return {0.5f * static_cast<float>(length), 1.0f / static_cast<float>(length)};
}

// The window at W ages (as floats).
template <int W>
LUMO_LANES_INLINE Lanes<W> hannOf(const Lanes<W>& age, GrainWindow win) {
    using L = Lanes<W>;
    const L u = (age - L(win.half)) * L(win.scale);
    const L z = u * u;
    const L c = (((L(kCos4) * z + L(kCos3)) * z + L(kCos2)) * z + L(kCos1)) * z + L(1.0f);
    return c * c;
}

inline float hannAt(std::int32_t age, GrainWindow win) { return hannOf<1>(static_cast<float>(age), win).v; }

// W reads v windowed by w and added into outLeft[0 .. W), outRight[0 .. W)
// with the grain's gains.
template <int W>
LUMO_LANES_INLINE void addWindowed(const Lanes<W>& v, const Lanes<W>& w, float gainLeft, float gainRight,
                                   float* outLeft, float* outRight) {
    using L = Lanes<W>;
    const L s = v * w;
    (L::load(outLeft) + s * L(gainLeft)).store(outLeft);
    (L::load(outRight) + s * L(gainRight)).store(outRight);
}

// The read's fraction: the top 24 of the position's 32 fraction bits.
inline float fractionOf(std::int64_t p) {
    const auto low = static_cast<std::uint32_t>(static_cast<std::uint64_t>(p));
    return static_cast<float>(static_cast<std::int32_t>(low >> 8)) * 0x1p-24f;
}

// How a grain reads its source: both channels' taps, one channel's taps, or
// the one channel's read coefficients.
enum class Read { Stereo, Mono, Coefficients };

struct GrainSpan {
    const float* left;
    const float* right;
    const float* coefficients;  // for Read::Coefficients
    std::int32_t length;
};

// The source at index i + t, the taps i - 1 .. i + 2 given as im1 .. i2
// (already wrapped by the caller).
template <Read R>
inline float readAt(const GrainSpan& src, std::int32_t im1, std::int32_t i, std::int32_t i1, std::int32_t i2,
                    float t) {
    if constexpr (R == Read::Coefficients) {
        const float* k = src.coefficients + std::ptrdiff_t{kGrainReadCoefficients} * i;
        return ((k[0] * t + k[1]) * t + k[2]) * t + k[3];
    } else {
        const float* L = src.left;
        const float* Rt = src.right;
        float v = cubicInterpolate(L[im1], L[i], L[i1], L[i2], t);
        if constexpr (R == Read::Stereo) v = (v + cubicInterpolate(Rt[im1], Rt[i], Rt[i1], Rt[i2], t)) * 0.5f;
        return v;
    }
}

// One output sample of a grain read at index i + t, added into *outLeft,
// *outRight.
template <Read R>
inline void addSample(const GrainSpan& src, std::int32_t im1, std::int32_t i, std::int32_t i1, std::int32_t i2,
                      float t, float w, float gainLeft, float gainRight, float* outLeft, float* outRight) {
    addWindowed<1>(readAt<R>(src, im1, i, i1, i2, t), w, gainLeft, gainRight, outLeft, outRight);
}

// Lane j of r[q] is x[at[j] + from + q], j < W (W = 4 or 8): a row of four
// at each index, transposed group by group.
template <int W>
LUMO_LANES_INLINE void gatherFours(const float* x, const std::int32_t* at, std::int32_t from, Lanes<W> (&r)[4]) {
    Lanes<W> rows[4];
    for (int i = 0; i < 4; ++i) {
        if constexpr (W == 4)
            rows[i] = Lanes<4>::load(x + at[i] + from);
        else
            rows[i] = joinLanes(Lanes<4>::load(x + at[i] + from), Lanes<4>::load(x + at[i + 4] + from));
    }
    transposeFours(rows, r);
}

// One channel's Catmull-Rom reads at the indices at[j] + t, taps inside x;
// with `run` the indices are at[0] .. at[0] + W - 1, and each tap of the W
// lanes is one load.
template <int W>
LUMO_LANES_INLINE Lanes<W> cubicLanes(const float* x, const std::int32_t* at, bool run, const Lanes<W>& t) {
    using L = Lanes<W>;
    L y[4];
    if (run)
        for (int q = 0; q < 4; ++q) y[q] = L::load(x + at[0] - 1 + q);
    else
        gatherFours<W>(x, at, -1, y);
    return cubicInterpolate<L>(y[0], y[1], y[2], y[3], t);
}

// W reads at fractions t, taps inside the source: at holds the indices, for
// Read::Coefficients the indices' groups of four (index x 4); `run` as for
// cubicLanes.
template <int W, Read R>
LUMO_LANES_INLINE Lanes<W> readLanes(const GrainSpan& src, const std::int32_t* at, bool run, const Lanes<W>& t) {
    using L = Lanes<W>;
    if constexpr (R == Read::Coefficients) {
        L k[4];
        gatherFours<W>(src.coefficients, at, 0, k);
        return ((k[0] * t + k[1]) * t + k[2]) * t + k[3];
    } else {
        L v = cubicLanes<W>(src.left, at, run, t);
        if constexpr (R == Read::Stereo) v = (v + cubicLanes<W>(src.right, at, run, t)) * L(0.5f);
        return v;
    }
}

// The grains' fixed-point read positions for W samples: W / 2 64-bit
// integers in the register of W floats.
template <int W>
using PositionLanes = Int64Lanes<W / 2>;

// Lane i: p + step x (4 (i / 2) + i % 2 + From), the positions of the
// first two (From 0) or the last two (From 2) of each group of four samples.
template <int W, int From, std::size_t... I>
LUMO_LANES_INLINE PositionLanes<W> positionPairs(std::int64_t p, std::int64_t step, std::index_sequence<I...>) {
    using Vector = typename PositionLanes<W>::Vector;
    return PositionLanes<W>(Vector{(p + static_cast<std::int64_t>(4 * (I / 2) + I % 2 + From) * step)...});
}

// W read positions (as fractionOf's, 64 bits each), every group of four
// samples' first two in a and last two in b (positionPairs): their indices,
// the high halves, in order; one shuffle within each 128 bits.
template <int W>
LUMO_LANES_INLINE typename Lanes<W>::Bits positionIndices(const PositionLanes<W>& a, const PositionLanes<W>& b) {
    return bits(pickInFours<1, 3, 5, 7>(floatsOf(a), floatsOf(b)));
}

// Their fractions, fractionOf of each.
template <int W>
LUMO_LANES_INLINE Lanes<W> positionFractions(const PositionLanes<W>& a, const PositionLanes<W>& b) {
    using L = Lanes<W>;
    using I = IntLanes<W>;
    const I low(typename I::Ints(bits(pickInFours<0, 2, 4, 6>(floatsOf(a), floatsOf(b))).v));
    return toFloats(shiftRightLogical(low, 8)) * L(0x1p-24f);
}

// What the W-lane loop of one grain's span takes.
struct SpanPlay {
    std::int64_t pos, step;
    std::int32_t age;
    GrainWindow win;
    float gainLeft, gainRight;
    float* outLeft;
    float* outRight;
    int count;
};

// The grain's samples k .. W at a time while W remain, each the scalar
// code's operations in the same order, so a sample's value does not depend
// on which width computes it; returns the first sample not played. With
// Runs (a step near one sample, taps read from the samples), W reads at
// consecutive indices, the usual case then, take their taps as runs.
template <int W, Read R, bool Runs>
LUMO_LANES_INLINE int playLanes(const GrainSpan& src, const SpanPlay& play, int k) {
    // A copy the output's stores cannot alias.
    const SpanPlay g = play;
    using L = Lanes<W>;
    using I64 = PositionLanes<W>;
    using I = IntLanes<W>;
    // The positions of every group of four samples' first two in `a`, of
    // its last two in `b`: one shuffle within each 128 bits then gives the
    // samples' halves in order.
    const std::int64_t p = g.pos + g.step * k;
    I64 a = positionPairs<W, 0>(p, g.step, std::make_index_sequence<W / 2>{});
    I64 b = positionPairs<W, 2>(p, g.step, std::make_index_sequence<W / 2>{});
    typename I::Ints firstAges;
    for (int i = 0; i < W; ++i) firstAges[i] = g.age + k + i;
    I ages(firstAges);
    const I64 stepW(g.step * W);
    for (; k + W <= g.count; k += W) {
        typename L::Bits indices = positionIndices<W>(a, b);
        // Read back from memory: W loads are cheaper than taking the lanes
        // out of the register one by one. An unaligned store: a 64-bit
        // Windows build cannot count on stack slots aligned to 32 bytes.
        std::int32_t at[W];
        if constexpr (R == Read::Coefficients) indices = indices << 2;
        L::fromBits(indices).store(reinterpret_cast<float*>(at));
#if defined(__GNUC__)
        asm("" : "+m"(at));
#endif
        const L t = positionFractions<W>(a, b);
        // With a positive step, indices W - 1 apart are W in a row.
        const L v = readLanes<W, R>(src, at, Runs && at[W - 1] - at[0] == W - 1, t);
        addWindowed<W>(v, hannOf<W>(toFloats(ages), g.win), g.gainLeft, g.gainRight, g.outLeft + k, g.outRight + k);
        a = a + stepW;
        b = b + stepW;
        ages = ages + I(W);
    }
    return k;
}

// The eight-lane loop, for processors with AVX2. The span's values come as
// arguments, which a call passes in registers, not through memory.
template <Read R, bool Runs>
__attribute__((target("avx2"))) int playEight(const GrainSpan& src, std::int64_t pos, std::int64_t step,
                                              std::int32_t age, GrainWindow win, float gainLeft, float gainRight,
                                              float* outLeft, float* outRight, int count) {
    const int k = playLanes<8, R, Runs>(src, {pos, step, age, win, gainLeft, gainRight, outLeft, outRight, count}, 0);
    // Leave the upper halves clean for the SSE code after it.
    _mm256_zeroupper();
    return k;
}

// Plays count samples of a grain whose every read lies at least one sample
// inside the source (taps i - 1 .. i + 2 without wrapping): eight at a time
// where Wide, then four at a time, then one.
template <Read R, bool Wide, bool Runs = false>
void playInside(const GrainSpan src, const SpanPlay& g) {
    int k = 0;
    if (Wide && g.count >= 8)
        k = playEight<R, Runs>(src, g.pos, g.step, g.age, g.win, g.gainLeft, g.gainRight, g.outLeft, g.outRight,
                               g.count);
    if (g.count - k >= 4) k = playLanes<4, R, Runs>(src, g, k);
    for (; k < g.count; ++k) {
        const std::int64_t p = g.pos + g.step * k;
        const auto i = static_cast<std::int32_t>(p >> kFractionBits);
        addSample<R>(src, i - 1, i, i + 1, i + 2, fractionOf(p), hannAt(g.age + k, g.win), g.gainLeft, g.gainRight,
                     g.outLeft + k, g.outRight + k);
    }
}

// Plays count samples of a grain that may cross the source's ends: the taps
// and the position wrap, one sample at a time. |step| is below the source
// length, so one correction brings a position back into it.
template <Read R>
std::int64_t playWrapping(const GrainSpan& src, std::int64_t pos, std::int64_t step, std::int32_t age,
                          GrainWindow win, float gainLeft, float gainRight, float* outLeft, float* outRight,
                          int count) {
    const std::int32_t len = src.length;
    const std::int64_t end = std::int64_t{len} << kFractionBits;
    for (int k = 0; k < count; ++k) {
        const auto i = static_cast<std::int32_t>(pos >> kFractionBits);
        const std::int32_t im1 = i == 0 ? len - 1 : i - 1;
        const std::int32_t i1 = i + 1 < len ? i + 1 : i + 1 - len;
        const std::int32_t i2 = i + 2 < len ? i + 2 : i + 2 - len;
        addSample<R>(src, im1, i, i1, i2, fractionOf(pos), hannAt(age + k, win), gainLeft, gainRight,
                     outLeft + k, outRight + k);
        pos += step;
        if (pos >= end) pos -= end;
        else if (pos < 0) pos += end;
    }
    return pos;
}

// Plays count samples of one grain, adding into outLeft/outRight, and returns
// the position after them.
template <Read R, bool Wide>
std::int64_t playGrainSpan(const GrainSpan& src, std::int64_t pos, std::int64_t step, std::int32_t age,
                           std::int32_t length, float gainLeft, float gainRight, float* outLeft, float* outRight,
                           int count) {
    const GrainWindow win = windowOf(length);
    // The span's first and last read, with a sample of margin for rounding:
    // when they keep two samples from either end no index or position wraps.
    const double first = static_cast<double>(pos) / kFixedOne;
    const double last = first + static_cast<double>(step) / kFixedOne * (count - 1);
    if (std::min(first, last) >= 2.0 && std::max(first, last) < static_cast<double>(src.length) - 4.0) {
        // Within 1/64 of a sample per sample, four reads in a row mostly are.
        const SpanPlay g{pos, step, age, win, gainLeft, gainRight, outLeft, outRight, count};
        if (R != Read::Coefficients && std::llabs(step - (std::int64_t{1} << kFractionBits)) < (std::int64_t{1} << 26))
            playInside<R, Wide, true>(src, g);
        else
            playInside<R, Wide>(src, g);
        // The position after the span, wrapped as the sample-by-sample walk
        // would wrap it.
        const std::int64_t end = std::int64_t{src.length} << kFractionBits;
        const std::int64_t next = pos + step * count;
        return next >= end ? next - end : (next < 0 ? next + end : next);
    }
    return playWrapping<R>(src, pos, step, age, win, gainLeft, gainRight, outLeft, outRight, count);
}

// Renders every active grain over output samples [from, to) in slot order,
// with one read kind for the whole loop; Wide: eight reads at a time (AVX2).
template <Read R, bool Wide>
void playGrains(GrainEngine& e, const GrainSpan& src, int from, int to, float* outLeft, float* outRight) {
    float* l = outLeft + from;
    float* r = outRight + from;
    for (int g = 0; g < GrainEngine::kGrainCount; ++g) {
        if (!e.active[g]) continue;
        const int count = std::min(to - from, e.length[g] - e.age[g]);
        e.position[g] = playGrainSpan<R, Wide>(src, e.position[g], e.step[g], e.age[g], e.length[g],
                                               e.gainLeft[g], e.gainRight[g], l, r, count);
        e.age[g] += count;
        if (e.age[g] >= e.length[g]) e.active[g] = false;
    }
}

// The source may be shorter than the one the live grains started on
// (another sample, or the table's rendering instead of the sample): their
// positions and steps are taken modulo its length before any read.
void wrapLiveGrains(GrainEngine& e, std::int64_t end) {
    for (int g = 0; g < GrainEngine::kGrainCount; ++g) {
        if (!e.active[g]) continue;
        if (e.position[g] >= end) e.position[g] %= end;
        if (e.step[g] >= end || e.step[g] <= -end) e.step[g] %= end;
    }
}

// What a grain starting in this block takes from the settings, clamped.
struct SpawnSettings {
    int grainLength;
    float spray;
    float reverse;
    float startPoint;
    float sprayScale;
    float jitter;
    double baseStep;  // source samples per output sample at the note's pitch
    double lenD;      // the source length
};

// The slot a new grain takes: the first idle one, else the grain furthest
// through its length (first of equals; age / length compared exactly by
// cross-multiplying).
int spawnSlot(const GrainEngine& e) {
    for (int g = 0; g < GrainEngine::kGrainCount; ++g)
        if (!e.active[g]) return g;
    int slot = 0;
    for (int g = 1; g < GrainEngine::kGrainCount; ++g) {
        const auto lhs = static_cast<std::int64_t>(e.age[g]) * e.length[slot];
        const auto rhs = static_cast<std::int64_t>(e.age[slot]) * e.length[g];
        if (lhs > rhs) slot = g;
    }
    return slot;
}

// Starts a grain: four draws give its start offset, pitch jitter, direction
// and pan, in that order.
void spawnGrain(GrainEngine& e, const SpawnSettings& s, std::uint32_t& randomState) {
    const int slot = spawnSlot(e);
    e.active[slot] = true;
    e.age[slot] = 0;
    e.length[slot] = s.grainLength;
    const float u1 = xorshiftUniform(randomState);
    double start = (static_cast<double>(s.startPoint) +
                    static_cast<double>((2.0f * u1 - 1.0f) * s.spray * s.sprayScale)) * s.lenD;
    const float u2 = xorshiftUniform(randomState);
    double st = std::exp2(static_cast<double>((2.0f * u2 - 1.0f) * s.jitter) / 1200.0) * s.baseStep;
    const float u3 = xorshiftUniform(randomState);
    if (u3 < s.reverse) {
        // Backwards from where the forward grain would have ended.
        start += s.grainLength * st;
        st = -st;
    }
    const float u4 = xorshiftUniform(randomState);
    const double a = (static_cast<double>((2.0f * u4 - 1.0f) * s.spray) + 1.0) * 0.5 * kHalfPi;
    // A step of a source length or more reads the same samples as its
    // remainder; below one length, one correction keeps a position inside.
    if (!(std::fabs(st) < s.lenD)) st = std::isfinite(st) ? std::fmod(st, s.lenD) : 0.0;
    e.position[slot] = static_cast<std::int64_t>(wrapPosition(start, s.lenD) * kFixedOne);
    e.step[slot] = static_cast<std::int64_t>(st * kFixedOne);
    e.gainLeft[slot] = static_cast<float>(std::cos(a));
    e.gainRight[slot] = static_cast<float>(std::sin(a));
}

} // namespace

void grainReadCoefficients(const float* x, std::int32_t length, float* out) {
    for (std::int32_t i = 0; i < length; ++i) {
        const float y0 = x[i == 0 ? length - 1 : i - 1];
        const float y1 = x[i];
        const float y2 = x[i + 1 < length ? i + 1 : i + 1 - length];
        const float y3 = x[i + 2 < length ? i + 2 : i + 2 - length];
        float* k = out + std::ptrdiff_t{kGrainReadCoefficients} * i;
        // cubicInterpolate's coefficients, operation by operation.
        const float c = 0.5f * (y2 - y0);
        const float a = 1.5f * (y1 - y2) + 0.5f * (y3 - y0);
        k[0] = a;
        k[1] = (c - (y1 - y0)) - a;
        k[2] = c;
        k[3] = y1;
    }
}

int advanceSpawnPhase(float& phase, double step, int i, int n) {
    float p = phase;
    while (i < n) {
        const double sum = static_cast<double>(p) + step;
        const float q = static_cast<float>(sum);
        if (q >= 1.0f) {
            phase = q;
            return i;
        }
        ++i;
        if (q == p) {
            // A step below half a unit leaves the phase where it is for good.
            phase = p;
            return n;
        }
        const auto pBits = std::bit_cast<std::uint32_t>(p);
        auto qBits = std::bit_cast<std::uint32_t>(q);
        // p and q positive, normal and of one exponent: later steps inside the
        // binade add the same units, unless this one was a tie.
        if (i < n && q > p && p >= std::numeric_limits<float>::min() && (pBits >> 23) == (qBits >> 23)) {
            const std::uint32_t units = qBits - pBits;
            const double delta = static_cast<double>(q) - static_cast<double>(p);  // exact
            const double halfUnit = delta / (2.0 * static_cast<double>(units));    // exact, a power of two
            const double off = (sum - static_cast<double>(p)) - delta;               // exact
            if (std::fabs(off) != halfUnit) {
                const std::uint32_t nextBinade = (pBits | 0x7FFFFFu) + 1u;
                const auto more = std::min((nextBinade - 1u - qBits) / units, static_cast<std::uint32_t>(n - i));
                qBits += more * units;
                i += static_cast<int>(more);
            }
        }
        p = std::bit_cast<float>(qBits);
    }
    phase = p;
    return n;
}

// The grains' loops at each SIMD level, by read kind (Read): four reads at
// a time, or eight from AVX2 on.
struct GrainKernels {
    void (*play[3])(GrainEngine& e, const GrainSpan& src, int from, int to, float* outLeft, float* outRight);
};

const GrainKernels& grainKernels(SimdLevel level) {
    static constexpr GrainKernels sse2{
        {&playGrains<Read::Stereo, false>, &playGrains<Read::Mono, false>, &playGrains<Read::Coefficients, false>}};
    static constexpr GrainKernels avx2{
        {&playGrains<Read::Stereo, true>, &playGrains<Read::Mono, true>, &playGrains<Read::Coefficients, true>}};
    return kernelsForLevel(level, sse2, avx2, avx2);
}

void GrainEngine::prepare(double sampleRate) {
    if (!(sampleRate >= 1000.0 && sampleRate <= 1.0e7)) sampleRate = 44100.0;
    rate = sampleRate;
    grainCount = kGrainCount;
    active.fill(false);
    position.fill(0);
    step.fill(0);
    age.fill(0);
    length.fill(1);
    gainLeft.fill(0.707f);
    gainRight.fill(0.707f);
    spawnPhase = 0.0f;
}

void GrainEngine::clear() {
    active.fill(false);
    spawnPhase = 0.0f;
}

int GrainEngine::activeCount() const {
    return static_cast<int>(std::count(active.begin(), active.end(), true));
}

void GrainEngine::render(float* outLeft, float* outRight, int n, const float* sourceLeft,
                         const float* sourceRight, int sourceLength, double sourceRate,
                         float frequency, const GrainSettings& settings,
                         std::uint32_t& randomState, const float* readCoefficients) {
    if (n <= 0) return;
    zeroBoth(outLeft, outRight, n);
    if (sourceLength <= 3 || !sourceLeft || !sourceRight || grainCount <= 0) return;
    if (!(sourceRate > 0.0 && std::isfinite(sourceRate))) return;
    if (sourceLeft != sourceRight || sourceLength > kMaxCoefficientsLength) readCoefficients = nullptr;
    sourceLength = std::min(sourceLength, kMaxSourceLength);

    // At most one grain starts per output sample, which also bounds the spawn
    // loop for any density a host or script may send.
    const double density = clampFinite(static_cast<double>(settings.density), 0.0, rate);
    const double sizeSeconds =
        clampFinite(static_cast<double>(settings.size) * 0.001, 0.001, kMaxGrainSeconds);
    const auto norm = static_cast<float>(1.0 / std::sqrt(std::max(1.0, density * sizeSeconds)));
    SpawnSettings spawn;
    spawn.grainLength = std::max(16, static_cast<int>(sizeSeconds * rate));
    spawn.spray = clampFinite(settings.spray, 0.0f, 1.0f);
    spawn.reverse = clampFinite(settings.reverse, 0.0f, 1.0f);
    spawn.startPoint = clampFinite(settings.position, 0.0f, 1.0f);
    spawn.sprayScale = clampFinite(settings.sprayScale, 0.0f, 1.0f);
    spawn.jitter = clampFinite(settings.pitchJitter, 0.0f, kMaxJitterCents);
    const double pitch = clampFinite(static_cast<double>(frequency), 0.0, 1.0e6);
    spawn.baseStep = (sourceRate / rate) * pitch / static_cast<double>(kGrainSourcePitch);
    spawn.lenD = sourceLength;
    const GrainSpan src{sourceLeft, sourceRight, readCoefficients, sourceLength};
    const Read read = readCoefficients ? Read::Coefficients : sourceLeft == sourceRight ? Read::Mono : Read::Stereo;
    wrapLiveGrains(*this, std::int64_t{sourceLength} << kFractionBits);

    // Renders every active grain over output samples [from, to).
    auto playSpan = [&](int from, int to) {
        if (to <= from) return;
        kernels().play[static_cast<int>(read)](*this, src, from, to, outLeft, outRight);
    };

    // The grain set changes only where a grain starts, so the grains are played
    // span by span between starts; each output sample still sums the grains in
    // slot order, as a sample-by-sample loop would.
    const double spawnStep = density / rate;
    int spanStart = 0;
    for (int i = advanceSpawnPhase(spawnPhase, spawnStep, 0, n); i < n;
         i = advanceSpawnPhase(spawnPhase, spawnStep, i + 1, n)) {
        playSpan(spanStart, i);
        spanStart = i;
        while (spawnPhase >= 1.0f) {  // once: the step is at most 1
            spawnPhase -= 1.0f;
            spawnGrain(*this, spawn, randomState);
        }
    }
    playSpan(spanStart, n);

    for (int i = 0; i < n; ++i) {
        outLeft[i] *= norm;
        outRight[i] *= norm;
    }
}

} // namespace lumo::dsp

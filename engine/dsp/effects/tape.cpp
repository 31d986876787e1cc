#include "engine/dsp/effects/tape.h"
#include "engine/dsp/effects/eq3_wide.h"
#include "engine/dsp/common/float_functions.h"

#include "engine/dsp/common/denormal.h"
#include "engine/dsp/common/interpolate.h"
#include "engine/dsp/common/random.h"
#include "engine/dsp/common/sine_run.h"
#include "engine/dsp/common/sse2.h"
#include "engine/dsp/common/tanh_single.h"
#include "engine/dsp/effects/silent_advance.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#if !defined(LUMO_AVX2)
#error "the tape's stages are written for x86-64 compiled by GCC or clang"
#endif

// The stages go inline into both copies of a chunk (see processStages), so
// the AVX2 copy runs them in VEX encodings too.
#define LUMO_TAPE_STAGE inline __attribute__((always_inline))

namespace lumo::dsp {

void TapeWobble::prepare(double rate) {
    sampleRate = rate;
    flutterIncrement = static_cast<float>(2.0 * std::numbers::pi * kFlutterHz / rate);
    secondsPerSample = 1.0 / rate;
    // The progress goes on from where it stands at the new pace.
    segmentStart = progress;
    segmentSteps = 0;
    perSample = secondsPerSample / duration;
    setDepths(wow, flutter);
}

void Tape::setSimdLevel(SimdLevel level) {
    simd_ = runnableSimdLevel(level);
    wobble.setSimdLevel(simd_);
}

void TapeWobble::setDepths(float wowAmount, float flutterAmount) {
    wow = wowAmount;
    flutter = flutterAmount;
    wowDepth = static_cast<float>(kWowSeconds * sampleRate) * wow;
    flutterDepth = static_cast<float>(kFlutterSeconds * sampleRate) * flutter;
}

void TapeWobble::seedGenerators(std::uint32_t newSeed) {
    seed = newSeed;
    flutterGenerator = seed == 0 ? 1u : seed;
    wowGenerator = seed == 0x9e3779b9u ? 1u : seed ^ 0x9e3779b9u;
    to = 0.0;
    nextSegment();
    progress = 0.0;
    segmentStart = 0.0;
    segmentSteps = 0;
    flutterBase = flutterPhase;
    flutterSum = -0.0f;
    flutterCount = 0;
}

void TapeWobble::nextSegment() {
    from = to;
    const double u1 = xorshiftUniform(wowGenerator);
    const double lo = std::max(0.0, from + 0.5); // length of -1 .. from - 0.5
    const double hi = std::max(0.0, 0.5 - from); // length of from + 0.5 .. 1
    const double v = (lo + hi) * u1;
    to = v < lo ? v - 1.0 : v - lo + from + 0.5;
    const double u2 = xorshiftUniform(wowGenerator);
    duration = std::fabs(to - from) / ((0.6 + 0.4 * u2) * kWowPace);
    perSample = secondsPerSample / duration;
}

void TapeWobble::advance() { advance(1); }

namespace {

// The flutter phase's move for a generator state: the scalar step's uniform
// and term.
float flutterTerm(std::uint32_t state, float increment) {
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
std::uint32_t jumpBy(const GeneratorJump& j, std::uint32_t x) {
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

__attribute__((target("avx2"))) std::uint32_t flutterTermsEight(std::uint32_t generator, float increment,
                                                                float* terms, int frames) {
    return flutterTermsLanes<8>(generator, increment, terms, frames);
}

// The flutter phase's next `frames` moves (at most TapeWobble::kMaxSteps),
// the generator stepped as many times. From 16 on, four lanes run the
// generator at once, lane j from the state 16 j steps on, each 16 steps (or
// eight lanes of 8 steps, with AVX2 where `wide`); the terms go out in the
// order of the steps. The same floats either way.
void flutterTermsAhead(std::uint32_t& generator, float increment, float* terms, int frames, bool wide) {
    if (frames < TapeWobble::kMaxSteps / 4) {
        for (int i = 0; i < frames; ++i) terms[i] = flutterTerm(xorshift32(generator), increment);
        return;
    }
    generator = wide ? flutterTermsEight(generator, increment, terms, frames)
                     : flutterTermsLanes<4>(generator, increment, terms, frames);
}

// Callbacks for an advance nothing watches.
struct NoSampleMoved {
    void operator()(int, float, double) const {}
};
struct NoSegmentEnds {
    void operator()(int) const {}
};

// The wobble's advance with its state held in registers, a chunk of at most
// TapeWobble::kMaxSteps samples at a time: its flutter terms come ahead
// (begin), then its samples in one or more runs (run), and the state goes
// back to the wobble at the end (finish). The callbacks: sampleMoved(i,
// phase, progress) once sample i has moved, segmentEnds(i) just before
// sample i draws the next segment.
//
// The phase after a step is its group's base plus the group's sum so far,
// wrapped (see TapeWobble::flutterBase). The progress after a step is one
// expression of the steps since the segment started (progressAt): a run of
// steps needs no sum of its own, and since the expression never falls as
// the steps grow, the first step whose progress reaches 1 ends the segment
// and a run whose last progress stays below 1 ends none.
struct WobbleCursor {
    static constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
    static constexpr int kGroup = TapeWobble::kGroup;
    TapeWobble& w;
    float phase; // after the latest step
    float groupBase;
    float groupSum;
    int groupCount;
    double start;
    std::int64_t steps;
    double perSample;
    // A term moves the phase by at most |increment| + 0.002 (and a rounding
    // of its sum far below the margin).
    float largestMove;
    float terms[TapeWobble::kMaxSteps];
    // Where run takes the chunk's terms: `terms` (begin), or the rest's
    // look-ahead (beginAtRest), `stride` floats apart.
    const float* source = terms;
    int stride = 1;

    explicit WobbleCursor(TapeWobble& wobble)
        : w(wobble), phase(wobble.flutterPhase), groupBase(wobble.flutterBase), groupSum(wobble.flutterSum),
          groupCount(wobble.flutterCount), start(wobble.segmentStart), steps(wobble.segmentSteps),
          perSample(wobble.perSample), largestMove(std::fabs(wobble.flutterIncrement) + 0.0021f) {}

    // The next `count` terms (at most TapeWobble::kMaxSteps).
    void begin(int count) {
        flutterTermsAhead(w.flutterGenerator, w.flutterIncrement, terms, count, w.simdLevel() >= SimdLevel::Avx2);
        source = terms;
        stride = 1;
    }

    // The progress `ahead` steps after the latest one, within the segment.
    LUMO_TAPE_STAGE double progressAt(std::int64_t ahead) const {
        return start + static_cast<double>(steps + ahead) * perSample;
    }

    // The chunk's samples k .. end - 1 (sample `base` + k for the callbacks).
    // Runs of Run samples that can neither wrap the phase nor end the segment
    // go without those tests: a run starting Run largest moves from both
    // ends stays within 0 .. 2 pi, and one whose last progress is below 1
    // ends no segment. A run that starts a group takes its groups' sums
    // without counting their steps. NaN never passes.
    template <int Run, class SampleMoved, class SegmentEnds>
    LUMO_TAPE_STAGE void run(int base, int k, int end, SampleMoved& sampleMoved, SegmentEnds& segmentEnds) {
        const float reach = static_cast<float>(Run) * largestMove;
        while (k + Run <= end) {
            if (!(phase >= reach && phase < kTwoPi - reach && progressAt(Run) < 1.0)) {
                single(base + k, source[stride * k], sampleMoved, segmentEnds);
                ++k;
                continue;
            }
            const float* moves = source + stride * k;
            if (Run % kGroup == 0 && groupCount == 0) {
                for (int g = 0; g < Run; g += kGroup) {
                    float sum = -0.0f;
                    for (int j = g; j < g + kGroup; ++j) {
                        sum += moves[stride * j];
                        sampleMoved(base + k + j, groupBase + sum, progressAt(j + 1));
                    }
                    groupBase = groupBase + sum;
                }
                phase = groupBase;
            } else {
                for (int j = 0; j < Run; ++j) {
                    groupSum += moves[stride * j];
                    phase = groupBase + groupSum;
                    if (++groupCount == kGroup) endGroup();
                    sampleMoved(base + k + j, phase, progressAt(j + 1));
                }
            }
            steps += Run;
            k += Run;
        }
        for (; k < end; ++k) single(base + k, source[stride * k], sampleMoved, segmentEnds);
    }

    template <class SampleMoved, class SegmentEnds>
    LUMO_TAPE_STAGE void single(int i, float term, SampleMoved& sampleMoved, SegmentEnds& segmentEnds) {
        movePhase(term);
        moveProgress(i, segmentEnds);
        sampleMoved(i, phase, progressAt(0));
    }

    // The phase after a term, wrapped into 0 .. 2 pi; a group's last term
    // starts the next group there.
    LUMO_TAPE_STAGE void movePhase(float term) {
        groupSum += term;
        phase = wrapped(groupBase + groupSum);
        if (++groupCount == kGroup) endGroup();
    }

    LUMO_TAPE_STAGE void endGroup() {
        groupBase = phase;
        groupSum = -0.0f;
        groupCount = 0;
    }

    static LUMO_TAPE_STAGE float wrapped(float phase) {
        if (phase >= kTwoPi) phase -= kTwoPi;
        else if (phase < 0.0f) phase += kTwoPi;
        return phase;
    }

    // The progress one sample on, into the next segment at its end: the
    // excess over 1 carried at the new segment's pace.
    template <class SegmentEnds>
    LUMO_TAPE_STAGE void moveProgress(int i, SegmentEnds& segmentEnds) {
        ++steps;
        const double progress = progressAt(0);
        if (progress >= 1.0) {
            segmentEnds(i);
            const double oldDuration = w.duration;
            w.nextSegment();
            start = (progress - 1.0) * oldDuration / w.duration;
            steps = 0;
            perSample = w.perSample;
        }
    }

    void finish() {
        w.flutterPhase = phase;
        w.flutterBase = groupBase;
        w.flutterSum = groupSum;
        w.flutterCount = groupCount;
        w.progress = progressAt(0);
        w.segmentStart = start;
        w.segmentSteps = steps;
    }

    // A whole chunk of TapeWobble::kMaxSteps samples that nothing watches,
    // its terms `Stride` floats apart from `moves` on, and its groups' sums
    // as far apart from `sums` on. A chunk that starts a group moves the
    // phase by the sums, its groups' ends alone (the phases within a group
    // change no later one), and without the wrap where the whole chunk
    // cannot wrap the phase; the progress moves by the whole chunk at once
    // where the chunk ends no segment.
    template <int Stride>
    LUMO_TAPE_STAGE void restChunk(const float* moves, const float* sums) {
        constexpr int kSteps = TapeWobble::kMaxSteps;
        if (groupCount == 0) {
            const float chunkReach = static_cast<float>(kSteps) * largestMove;
            float b = groupBase;
            if (b >= chunkReach && b < kTwoPi - chunkReach) {
                for (int g = 0; g < kSteps / kGroup; ++g) b += sums[Stride * g];
            } else {
                for (int g = 0; g < kSteps / kGroup; ++g) b = wrapped(b + sums[Stride * g]);
            }
            groupBase = b;
            phase = b;
        } else {
            for (int i = 0; i < kSteps; ++i) movePhase(moves[Stride * i]);
        }
        if (progressAt(kSteps) < 1.0) {
            steps += kSteps;
            return;
        }
        const NoSegmentEnds noSegment;
        for (int i = 0; i < kSteps; ++i) moveProgress(0, noSegment);
    }
};

// advance() `frames` times, a chunk of terms at a time, in runs of 16.
template <class SampleMoved, class SegmentEnds>
void advanceEach(TapeWobble& w, int frames, SampleMoved sampleMoved, SegmentEnds segmentEnds) {
    WobbleCursor cursor(w);
    for (int begin = 0; begin < frames; begin += TapeWobble::kMaxSteps) {
        const int count = std::min(frames - begin, TapeWobble::kMaxSteps);
        cursor.begin(count);
        cursor.run<16>(begin, 0, count, sampleMoved, segmentEnds);
    }
    cursor.finish();
}

// The rest's look-ahead from eight lanes of the generator (four without
// AVX2), or sixteen with AVX-512.
__attribute__((target("avx2"))) void flutterRestTermsEight(TapeWobble::RestTerms& ahead, std::uint32_t generator,
                                                           float increment, bool withTerms) {
    flutterRestTermsLanes<8>(ahead, generator, increment, withTerms);
}

__attribute__((LUMO_AVX512VL_TARGET)) void flutterRestTermsSixteen(TapeWobble::RestTerms& ahead,
                                                                  std::uint32_t generator, float increment,
                                                                  bool withTerms) {
    static_assert(TapeWobble::RestTerms::kMostChunks == 16);
    flutterRestTermsLanes<16>(ahead, generator, increment, withTerms);
}

// The look-ahead holding the whole chunk the generator stands at, with its
// terms where `withTerms`, made anew unless it does. The terms and sums are
// those of the generator's state and the increment alone, so the look-ahead
// serves whatever moved the generator in between, and one made again from
// the same state holds the same sums.
TapeWobble::RestTerms& restTermsHere(TapeWobble& w, bool withTerms) {
    TapeWobble::RestTerms& ahead = w.restTerms;
    if (!(ahead.next < ahead.chunks && ahead.starts[ahead.next] == w.flutterGenerator &&
          ahead.increment == w.flutterIncrement && (ahead.withTerms || !withTerms))) {
        if (w.simdLevel() >= SimdLevel::Avx512)
            flutterRestTermsSixteen(ahead, w.flutterGenerator, w.flutterIncrement, withTerms);
        else if (w.simdLevel() >= SimdLevel::Avx2)
            flutterRestTermsEight(ahead, w.flutterGenerator, w.flutterIncrement, withTerms);
        else
            flutterRestTermsLanes<4>(ahead, w.flutterGenerator, w.flutterIncrement, withTerms);
    }
    return ahead;
}

// The generator past the look-ahead's chunk it stands at.
void takeRestChunk(TapeWobble& w) {
    TapeWobble::RestTerms& ahead = w.restTerms;
    ++ahead.next;
    w.flutterGenerator = ahead.starts[ahead.next];
}

// A whole chunk at rest, its terms from the look-ahead: only its groups'
// sums where the chunk starts a group.
void restChunk(WobbleCursor& cursor) {
    const TapeWobble::RestTerms& ahead = restTermsHere(cursor.w, cursor.groupCount != 0);
    const float* moves = ahead.terms + ahead.next;
    const float* sums = ahead.groupSums + ahead.next;
    if (ahead.chunks == 16) cursor.restChunk<16>(moves, sums);
    else if (ahead.chunks == 8) cursor.restChunk<8>(moves, sums);
    else cursor.restChunk<4>(moves, sums);
    takeRestChunk(cursor.w);
}

// begin(TapeWobble::kMaxSteps) with the whole chunk's terms from the
// look-ahead, where run then reads them: the same terms and generator.
void beginAtRest(WobbleCursor& cursor) {
    const TapeWobble::RestTerms& ahead = restTermsHere(cursor.w, true);
    cursor.source = ahead.terms + ahead.next;
    cursor.stride = ahead.chunks;
    takeRestChunk(cursor.w);
}

} // namespace

// Whole chunks with their terms from the rest's look-ahead; the rest as
// advanceEach.
void TapeWobble::advance(int frames) {
    WobbleCursor cursor(*this);
    int done = 0;
    for (; done + kMaxSteps <= frames; done += kMaxSteps) restChunk(cursor);
    if (done < frames) {
        NoSampleMoved noSample;
        NoSegmentEnds noSegment;
        cursor.begin(frames - done);
        cursor.run<16>(done, 0, frames - done, noSample, noSegment);
    }
    cursor.finish();
}

// The phases and progresses first; then the wows, a run of samples of one
// segment at a time (the expression of smoothWow), and the sines.
void TapeWobble::steps(float* out, int frames) {
    float phases[kMaxSteps];
    double progresses[kMaxSteps];
    float wows[kMaxSteps];
    auto wowsOf = [&](int begin, int end) {
        const double a = from;
        const double b = to;
        for (int i = begin; i < end; ++i) {
            const double p = progresses[i];
            wows[i] = static_cast<float>(a + (b - a) * (3.0 - 2.0 * p) * p * p);
        }
    };
    int segmentStart = 0;
    advanceEach(
        *this, frames,
        [&](int i, float phase, double progress) {
            phases[i] = phase;
            progresses[i] = progress;
        },
        [&](int i) {
            wowsOf(segmentStart, i);
            segmentStart = i;
        });
    wowsOf(segmentStart, frames);
    sineRun(phases, phases, frames);
    for (int i = 0; i < frames; ++i) out[i] = phases[i] * flutterDepth + wows[i] * wowDepth;
}

double TapeWobble::smoothWow() const {
    const double p = progress;
    return from + (to - from) * (3.0 - 2.0 * p) * p * p;
}

float TapeWobble::step() {
    advance();
    return sineOf(flutterPhase) * flutterDepth + static_cast<float>(smoothWow()) * wowDepth;
}

void Tape::prepare(double rate) {
    sampleRate = rate;
    lineLength = 4 + static_cast<std::int32_t>(std::trunc(0.064 * rate));
    lineLeft.assign(static_cast<std::size_t>(lineLength), 0.0f);
    lineRight.assign(static_cast<std::size_t>(lineLength), 0.0f);
    baseDelay = static_cast<float>(0.01 * rate);
    wobble.prepare(rate);
    emphasis = static_cast<float>(std::exp(-17119.1666879415 / rate));
    emphasisTerms[0] = 1.0f - emphasis;
    emphasisTerms[1] = 1.0f + 0.7f * emphasis;
    emphasisTerms[2] = 1.7f * emphasis;
    dcCoefficient = static_cast<float>(std::exp(-240.58316541190635 / rate));
    setTone(tone);
    mix.prepare(rate);
    reset();
}

void Tape::reset() {
    wobble.flutterPhase = 0.0f; // where the seeding starts the phase's groups
    wobble.seedGenerators(wobble.seed);
    mix.rest();
    std::fill(lineLeft.begin(), lineLeft.end(), 0.0f);
    std::fill(lineRight.begin(), lineRight.end(), 0.0f);
    writeIndex = 0;
    for (int c = 0; c < 2; ++c) {
        preEmphasisStates[c] = 0.0f;
        deEmphasisInput[c] = deEmphasisOutput[c] = 0.0f;
        dcInput[c] = dcOutput[c] = 0.0f;
        toneLowPassStates[c] = 0.0f;
        toneShelfStates[c].reset();
    }
}

void Tape::setSeed(std::uint32_t seed) { wobble.seedGenerators(seed); }

void Tape::setDrive(float drive) {
    if (drive == designedDrive) return;
    designedDrive = drive;
    driveGain = exp2Float(4.0f * std::clamp(drive, 0.0f, 1.0f));
    const float t = tanhFloat(0.7f * driveGain);
    makeUpGain = t > 0.0001f ? 0.7f / t : 1.0f;
}

void Tape::setTone(float newTone) {
    const float t = std::clamp(newTone, 0.0f, 1.0f);
    if (t == tone && toneDesignedAt == sampleRate) return;
    tone = t;
    toneDesignedAt = sampleRate;
    if (t < 0.5f) {
        const double k = 1.0 - 2.0 * static_cast<double>(t);
        toneLowPassCoefficient = static_cast<float>(1.0 - std::exp(-2.0 * std::numbers::pi * (2000.0 / (k * k)) / sampleRate));
    } else if (t > 0.5f) {
        toneShelf = Biquad::highShelf(sampleRate, 4000.0, 0.7071067811865476, (static_cast<double>(t) - 0.5) * 12.0);
    }
}

float Tape::preEmphasis(float x, float& state) const {
    state = flushTiny(state + (x - state) * emphasisTerms[0]);
    return x + 0.7f * (x - state);
}

float Tape::deEmphasis(float y, float& previousInput, float& previousOutput) const {
    const float d = (y - emphasis * previousInput + emphasisTerms[2] * previousOutput) * deEmphasisScale();
    previousInput = y;
    previousOutput = flushTiny(d);
    return previousOutput;
}


namespace {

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
// the floor, the chunk's input goes back and the equaliser runs on its own.
// Without WithEq every step is empty.
template <bool WithEq>
struct EqAlongside {
    LUMO_LANES_INLINE explicit EqAlongside(Eq3*) {}
    LUMO_LANES_INLINE void begin(float*, float*, float (&)[2][TapeWobble::kMaxSteps], int) {}
    LUMO_LANES_INLINE void fourFrames(float*, float*, int, int) {}
    LUMO_LANES_INLINE bool finish(float*, float*, const float (&)[2][TapeWobble::kMaxSteps], int, int) {
        return false;
    }
};

template <>
struct EqAlongside<true> {
    Eq3& eq;
    eq3wide::Pipeline steps;
    bool equalised = false; // all its steps done

    LUMO_AVX2_INLINE explicit EqAlongside(Eq3* equaliser) : eq(*equaliser), steps(*equaliser) {}

    // Its first two steps, the input held in `held` to go back to.
    LUMO_AVX2_INLINE void begin(float* left, float* right, float (&held)[2][TapeWobble::kMaxSteps], int frames) {
        std::copy_n(left, frames, held[0]);
        std::copy_n(right, frames, held[1]);
        steps.endStep(left, right, frames, 0);
        steps.endStep(left, right, frames, 1);
    }
    // The steps that give frames e .. e + 3, or the last ones.
    LUMO_AVX2_INLINE void fourFrames(float* left, float* right, int frames, int e) {
        if (e + 6 <= frames) {
            steps.fourSteps<false>(left, right, e + 2);
        } else {
            steps.lastSteps(left, right, frames, e + 2);
            equalised = true;
        }
    }
    // The steps left after frame e; returns whether the equaliser ran again
    // on its own (the chunk's input then changed after the loop read it).
    LUMO_AVX2_INLINE bool finish(float* left, float* right, const float (&held)[2][TapeWobble::kMaxSteps], int frames,
                                 int e) {
        if (!equalised) steps.lastSteps(left, right, frames, e + 2);
        if (steps.belowFloor()) {
            std::copy_n(held[0], frames, left);
            std::copy_n(held[1], frames, right);
            eq.process(left, right, frames);
            return true;
        }
        steps.store(eq);
        return false;
    }
};

// Saturate in a direct chunk: the next group of frames from `ahead`, both
// channels in one sixteen-lane register where W is 16 (AVX-512), else by
// saturateAhead. Returns the frame after.
template <int W>
LUMO_LANES_INLINE int saturateNext(const Tape& tape, const SaturationLanes<W>& lanes,
                                   const float* const (&runs)[2], const float* fractions, float* satLeft,
                                   float* satRight, int ahead, int rounded) {
    if constexpr (W == 16)
        return saturateAheadSixteen(tape, lanes, runs, fractions, satLeft, satRight, ahead, rounded);
    else
        return saturateAhead(tape, lanes, runs, fractions, satLeft, satRight, ahead, rounded);
}

// How far the saturation runs ahead of the blocker in directStages: two
// groups of eight frames. A group's tanh is a long chain of its own (its
// division among it); one group ahead, the blocker would still wait on it.
constexpr int kSaturationLead = 16;

// A chunk that reads its taps straight from the line (processStages' direct
// path, the taps and fractions given for `rounded` frames): the saturation,
// the pre-emphasis and the DC blocker with the de-emphasis in one loop, the
// saturation kSaturationLead frames ahead of the blocker, so that its work
// fills the waits of the blocker's recursion. The blocker's steps go
// unflushed first, as in blockFourFramesEach. The still wobble advances
// sixteen samples every fourth group beside them: its phase and progress
// are recursions of their own. The pre-emphasis ends with the chunk; the
// blocker goes out in `blocker` with the frames before the returned one
// done. The same floats as the saturate stage and TapeWobble::advance followed by
// the four-lane stages.
//
// The blocker's lanes stay in a copy of their own through the loop, where
// the stores through the output pointers cannot reach them.
//
// With an equaliser (WithEq), the chunk's input is the equaliser's input:
// its steps (EqAlongside) run in the same loop, each group of four just
// before the pre-emphasis of the frames they give, so that its recursion and
// the blocker's overlap (neither the saturation nor the blocker reads this
// chunk's input). If the equaliser ran again on its own, so does the
// pre-emphasis after it.
//
// The pre-emphasis goes unflushed too, its states checked once per group of
// four frames; if one came below the floor, it runs again with the flush
// over the loop's frames.
//
// The body of directStagesWide and directStagesAvx512: always inlined into
// each, so that each compiles it for its own instruction set; the saturation
// on W lanes, 16 (AVX-512 only) taking saturateAheadSixteen.
template <bool WithEq, int W>
LUMO_AVX2_INLINE int directStages(Tape& tape, Eq3* eq, const float* const (&reads)[2][4], const float* fractions,
                                  float* left, float* right, float* emphasisedLeft, float* emphasisedRight,
                                  float* satLeft, float* satRight, float* deEmphasised,
                                  BlockAndDeEmphasisLanes& blocker, int frames, int rounded) {
    // The taps are four successive runs of each line (readStraight): each
    // channel's loads go from one pointer.
    const float* const runs[2] = {reads[0][0], reads[1][0]};
    const SaturationLanes<W> gains(tape);
    // Frames before `ahead` are saturated.
    int ahead = 0;
    while (ahead < kSaturationLead && ahead < rounded)
        ahead = saturateNext<W>(tape, gains, runs, fractions, satLeft, satRight, ahead, rounded);
    BlockAndDeEmphasisLanes lanes(tape, pairOf(satLeft[0], satRight[0]));
    PreEmphasisLanes emphasis(tape);
    const BlockAndDeEmphasisLanes start = lanes;
    WobbleCursor wobble(tape.wobble);
    NoSampleMoved unwatched;
    NoSegmentEnds unmarked;
    // A whole chunk takes its terms from the look-ahead that TapeWobble::advance
    // keeps, made for many chunks at once.
    if (frames == TapeWobble::kMaxSteps) beginAtRest(wobble);
    else wobble.begin(frames);
    Pair least(kDenormalFloor);
    Pair emphasisLeast = least;
    [[maybe_unused]] alignas(32) float held[2][TapeWobble::kMaxSteps];
    EqAlongside<WithEq> equaliser(eq);
    equaliser.begin(left, right, held, frames);
    int e = 0;
    int moved = 0; // the wobble's samples done
    for (; e + 5 <= frames; e += 4) {
        equaliser.fourFrames(left, right, frames, e);
        if (ahead <= e + kSaturationLead && ahead < rounded)
            ahead = saturateNext<W>(tape, gains, runs, fractions, satLeft, satRight, ahead, rounded);
        if (moved == e && e + 16 <= frames) {
            wobble.run<16>(0, e, e + 16, unwatched, unmarked);
            moved = e + 16;
        }
        emphasis.fourFrames<false>(left + e, right + e, emphasisedLeft + e, emphasisedRight + e, emphasisLeast);
        lanes.fourFrames<false>(satLeft + e + 1, satRight + e + 1, deEmphasised + 2 * e, least);
    }
    const bool equalisedAgain = equaliser.finish(left, right, held, frames, e);
    if (equalisedAgain || !noneBelowFloor(emphasisLeast)) {
        emphasis = PreEmphasisLanes(tape);
        for (int g = 0; g < e; g += 4)
            emphasis.fourFrames(left + g, right + g, emphasisedLeft + g, emphasisedRight + g);
    }
    wobble.run<16>(0, moved, frames, unwatched, unmarked);
    wobble.finish();
    while (ahead < rounded)
        ahead = saturateNext<W>(tape, gains, runs, fractions, satLeft, satRight, ahead, rounded);
    flushedAgainIfBelowFloor(lanes, start, least, satLeft, satRight, deEmphasised, 1, e / 4);
    preEmphasise(tape, emphasis, left, right, emphasisedLeft, emphasisedRight, e, frames);
    blocker = lanes;
    return e + 1;
}

template <bool WithEq>
__attribute__((target("avx2"))) int directStagesWide(Tape& tape, Eq3* eq, const float* const (&reads)[2][4],
                                                     const float* fractions, float* left, float* right,
                                                     float* emphasisedLeft, float* emphasisedRight, float* satLeft,
                                                     float* satRight, float* deEmphasised,
                                                     BlockAndDeEmphasisLanes& blocker, int frames, int rounded) {
    return directStages<WithEq, 8>(tape, eq, reads, fractions, left, right, emphasisedLeft, emphasisedRight,
                                       satLeft, satRight, deEmphasised, blocker, frames, rounded);
}

// directStagesWide compiled for AVX-512 (a tape at SimdLevel::Avx512): the same
// operations, with 32 registers, where the loop's lanes, coefficients and
// states all stay in registers (with the 16 of AVX2 some go through memory
// every group), and the saturation of both channels' eight frames on one
// sixteen-lane register (half the instructions).
template <bool WithEq>
__attribute__((LUMO_AVX512VL_TARGET, flatten)) int directStagesAvx512(
    Tape& tape, Eq3* eq, const float* const (&reads)[2][4], const float* fractions, float* left, float* right,
    float* emphasisedLeft, float* emphasisedRight, float* satLeft, float* satRight, float* deEmphasised,
    BlockAndDeEmphasisLanes& blocker, int frames, int rounded) {
    return directStages<WithEq, 16>(tape, eq, reads, fractions, left, right, emphasisedLeft, emphasisedRight,
                                      satLeft, satRight, deEmphasised, blocker, frames, rounded);
}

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

// ---- a chunk's stages -------------------------------------------------------

constexpr int kChunk = TapeWobble::kMaxSteps;

// Mix: the ramp's value at each frame of the chunk.
LUMO_TAPE_STAGE void mixesOf(Tape& tape, float* mixes, int frames) {
    if (tape.mix.ramp.moving()) {
        for (int i = 0; i < frames; ++i) mixes[i] = tape.mix.next();
    } else {
        // At rest every next() is the mix it holds: the whole array at once.
        std::fill(mixes, mixes + kChunk, tape.mix.ramp.current);
    }
}

// A still tape (no wow, no flutter) reads every frame the same distance
// behind its write: with D the base delay, the position w - D is exact in
// double precision, its floor is w + floor(-D) and its fraction
// -D - floor(-D) whatever the write index w. The four taps of frames
// i .. i + 3 are then the four runs of four samples from the oldest tap of
// frame i on. Used where D lies within 6 .. n - 8 samples (n the line).
struct StillReads {
    bool inRange;
    std::int32_t offset; // from a frame's write to its oldest tap
    Lanes<4> fraction;

    StillReads(const Tape& tape, bool still)
        : inRange(still && tape.baseDelay > 6.0f && tape.baseDelay < static_cast<float>(tape.lineLength - 8)) {
        const double whole = std::floor(-static_cast<double>(tape.baseDelay));
        offset = inRange ? static_cast<std::int32_t>(whole) - 1 : 0;
        fraction = Lanes<4>(static_cast<float>(-static_cast<double>(tape.baseDelay) - whole));
    }
};

// Read, straight: where no frame of the chunk reads what an earlier frame of
// it writes (the newest tap of its last frame older than its first write)
// and its reads do not wrap, `reads` point into the line, the four-frame
// padding included, and the fractions are the still fraction. Returns
// whether they do; the reads then come before the chunk's writes.
LUMO_TAPE_STAGE bool readStraight(const Tape& tape, const StillReads& still, float* const (&lines)[2],
                                  const float* (&reads)[2][4], float* fractions, int frames, int rounded) {
    if (!still.inRange || -still.offset < frames + 3) return false;
    const std::int32_t n = tape.lineLength;
    std::int32_t k = tape.writeIndex + still.offset;
    if (k < 0) k += n;
    if (k + rounded + 3 > n) return false;
    for (int c = 0; c < 2; ++c)
        for (int t = 0; t < 4; ++t) reads[c][t] = lines[c] + k + t;
    for (int j = 0; j < rounded; j += 4) still.fraction.store(fractions + j);
    return true;
}

// The wobble's move of each frame's delay, the wobble moved on by the chunk.
// Without wow and flutter each move is a zero (of either sign: the depths
// times finite values), and the delay is exactly the base; a direct chunk
// reads no delays, and at Wide its loop (directStages) moves the wobble.
template <bool Wide>
LUMO_TAPE_STAGE void wobbleDelays(Tape& tape, bool still, bool direct, float* delays, int frames) {
    if (!still) {
        tape.wobble.steps(delays, frames);
        return;
    }
    if (!(Wide && direct)) tape.wobble.advance(frames);
    if (!direct) std::fill(delays, delays + frames, 0.0f);
}

// Read, gathered: the four taps and the fraction of each frame's read from
// the line, the frame's pre-emphasised input written to the line after its
// read. Four frames at a time where their reads all lie behind the four
// writes (delays above 6 samples and below the line less 8, no wrap of the
// writes or of any read's taps): the reads may then go first.
struct TapGather {
    Tape& tape;
    const std::int32_t n;
    float* const (&lines)[2];
    const float* delays;
    const float (&emphasised)[2][kChunk];
    float (&taps)[2][4][kChunk];
    float* fractions;
    const StillReads& still;
    const __m128 nearest, farthest, base;

    TapGather(Tape& t, float* const (&l)[2], const float* d, const float (&e)[2][kChunk], float (&y)[2][4][kChunk],
              float* f, const StillReads& s)
        : tape(t), n(t.lineLength), lines(l), delays(d), emphasised(e), taps(y), fractions(f), still(s),
          nearest(_mm_set1_ps(6.0f)), farthest(_mm_set1_ps(static_cast<float>(n - 8))),
          base(_mm_set1_ps(t.baseDelay)) {}

    LUMO_TAPE_STAGE void all(int frames) {
        int i = 0;
        for (; i + 4 <= frames; i += 4)
            if (!stillFour(i)) four(i);
        for (; i < frames; ++i) one(i);
    }

    // Frame i alone, any delay.
    LUMO_TAPE_STAGE void one(int i) {
        const float delay = delays[i] + tape.baseDelay;
        const double position = static_cast<double>(tape.writeIndex) - static_cast<double>(delay);
        const double fl = std::floor(position);
        fractions[i] = static_cast<float>(position - fl);
        std::int32_t k = static_cast<std::int32_t>(fl) - 1; // the oldest of the four samples
        if (k < 0) k += n;
        if (static_cast<std::uint32_t>(k) >= static_cast<std::uint32_t>(n)) {
            k %= n;
            if (k < 0) k += n;
        }
        const std::int32_t k1 = k + 1 == n ? 0 : k + 1;
        const std::int32_t k2 = k1 + 1 == n ? 0 : k1 + 1;
        const std::int32_t k3 = k2 + 1 == n ? 0 : k2 + 1;
        for (int c = 0; c < 2; ++c) {
            float* line = lines[c];
            taps[c][0][i] = line[k];
            taps[c][1][i] = line[k1];
            taps[c][2][i] = line[k2];
            taps[c][3][i] = line[k3];
            line[tape.writeIndex] = emphasised[c][i];
        }
        tape.writeIndex = tape.writeIndex + 1 == n ? 0 : tape.writeIndex + 1;
    }

    // Frames i .. i + 3 of a still tape, as four runs of the line; false
    // (nothing done) where the writes or the taps would wrap.
    LUMO_TAPE_STAGE bool stillFour(int i) {
        if (!still.inRange || tape.writeIndex + 4 > n) return false;
        std::int32_t k = tape.writeIndex + still.offset;
        if (k < 0) k += n;
        if (k > n - 7) return false;
        still.fraction.store(fractions + i);
        for (int c = 0; c < 2; ++c) {
            float* line = lines[c];
            for (int t = 0; t < 4; ++t) Lanes<4>::load(line + k + t).store(taps[c][t] + i);
            Lanes<4>::load(emphasised[c] + i).store(line + tape.writeIndex);
        }
        tape.writeIndex = tape.writeIndex + 4 == n ? 0 : tape.writeIndex + 4;
        return true;
    }

    // The floor of two positions as two ints in the low lanes, and their
    // fractions: one's operations, two lanes of doubles at a time.
    static LUMO_TAPE_STAGE __m128i floorOf(__m128d position, __m128d& fraction) {
        const __m128i truncated = _mm_cvttpd_epi32(position);
        const __m128d t = _mm_cvtepi32_pd(truncated);
        const __m128d above = _mm_cmpgt_pd(t, position);
        const __m128d fl = _mm_sub_pd(t, _mm_and_pd(above, _mm_set1_pd(1.0)));
        fraction = _mm_sub_pd(position, fl);
        // Minus one where t was above.
        return _mm_add_epi32(truncated, _mm_shuffle_epi32(_mm_castpd_si128(above), 0x08));
    }

    // Frames i .. i + 3 with their reads first where they may go first, else
    // one by one.
    LUMO_TAPE_STAGE void four(int i) {
        const __m128 delay = _mm_add_ps(_mm_loadu_ps(delays + i), base);
        const bool inRange =
            _mm_movemask_ps(_mm_and_ps(_mm_cmpgt_ps(delay, nearest), _mm_cmplt_ps(delay, farthest))) == 0xF;
        if (!inRange || tape.writeIndex + 4 > n) {
            for (int j = i; j < i + 4; ++j) one(j);
            return;
        }
        const __m128i w = _mm_add_epi32(_mm_set1_epi32(tape.writeIndex), _mm_setr_epi32(0, 1, 2, 3));
        __m128d fractionLow, fractionHigh;
        const __m128i wholeLow = floorOf(_mm_sub_pd(_mm_cvtepi32_pd(w), _mm_cvtps_pd(delay)), fractionLow);
        const __m128i wholeHigh = floorOf(
            _mm_sub_pd(_mm_cvtepi32_pd(_mm_shuffle_epi32(w, 0xEE)), _mm_cvtps_pd(_mm_movehl_ps(delay, delay))),
            fractionHigh);
        __m128i k = _mm_sub_epi32(_mm_unpacklo_epi64(wholeLow, wholeHigh), _mm_set1_epi32(1));
        k = _mm_add_epi32(k, _mm_and_si128(_mm_cmplt_epi32(k, _mm_setzero_si128()), _mm_set1_epi32(n)));
        alignas(16) std::int32_t at[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(at), k);
        if (std::max(std::max(at[0], at[1]), std::max(at[2], at[3])) > n - 4) {
            for (int j = i; j < i + 4; ++j) one(j);
            return;
        }
        _mm_store_ps(fractions + i, _mm_movelh_ps(_mm_cvtpd_ps(fractionLow), _mm_cvtpd_ps(fractionHigh)));
        for (int c = 0; c < 2; ++c) {
            float* line = lines[c];
            __m128 r0 = _mm_loadu_ps(line + at[0]);
            __m128 r1 = _mm_loadu_ps(line + at[1]);
            __m128 r2 = _mm_loadu_ps(line + at[2]);
            __m128 r3 = _mm_loadu_ps(line + at[3]);
            _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
            _mm_store_ps(taps[c][0] + i, r0);
            _mm_store_ps(taps[c][1] + i, r1);
            _mm_store_ps(taps[c][2] + i, r2);
            _mm_store_ps(taps[c][3] + i, r3);
            _mm_storeu_ps(line + tape.writeIndex, _mm_loadu_ps(emphasised[c] + i));
        }
        tape.writeIndex = tape.writeIndex + 4 == n ? 0 : tape.writeIndex + 4;
    }
};

// The gathered lanes past the chunk's end read zeros: the saturation goes
// four frames at a time.
LUMO_TAPE_STAGE void padTaps(float (&taps)[2][4][kChunk], float* fractions, int frames, int rounded) {
    for (int i = frames; i < rounded; ++i) {
        fractions[i] = 0.0f;
        for (auto& channel : taps)
            for (auto& tap : channel) tap[i] = 0.0f;
    }
}

// Saturate: tanh(read drive + bias) makeUp of each frame's cubic read from
// `reads`, `rounded` frames, four at a time (eight at Wide).
template <bool Wide>
LUMO_TAPE_STAGE void saturate(const Tape& tape, const float* const (&reads)[2][4], const float* fractions,
                              float (&saturated)[2][kChunk], int rounded) {
    for (int c = 0; c < 2; ++c) saturateChannel<Wide ? 8 : 4>(tape, reads[c], fractions, saturated[c], 0, rounded);
}

// A direct chunk's pre-emphasis beside its DC blocker and de-emphasis, four
// lanes: two recursions independent of each other, whose steps the
// processor overlaps. The blocker's steps go unflushed first, as in
// blockFourFramesEach. Returns the first frame the blocker left.
LUMO_TAPE_STAGE int directStagesNarrow(Tape& tape, float* left, float* right, float (&emphasised)[2][kChunk],
                                       const float (&saturated)[2][kChunk], float* deEmphasised,
                                       BlockAndDeEmphasisLanes& blocker, int frames) {
    blocker = BlockAndDeEmphasisLanes(tape, pairOf(saturated[0][0], saturated[1][0]));
    PreEmphasisLanes emphasis(tape);
    const BlockAndDeEmphasisLanes start = blocker;
    Pair least(kDenormalFloor);
    int e = 0;
    for (; e + 5 <= frames; e += 4) {
        emphasis.fourFrames(left + e, right + e, emphasised[0] + e, emphasised[1] + e);
        blocker.fourFrames<false>(saturated[0] + e + 1, saturated[1] + e + 1, deEmphasised + 2 * e, least);
    }
    flushedAgainIfBelowFloor(blocker, start, least, saturated[0], saturated[1], deEmphasised, 1, e / 4);
    preEmphasise(tape, emphasis, left, right, emphasised[0], emphasised[1], e, frames);
    return e + 1;
}

// Read, straight: the chunk's writes, after its reads.
LUMO_TAPE_STAGE void writeLines(Tape& tape, float* const (&lines)[2], const float (&emphasised)[2][kChunk],
                                int frames) {
    const std::int32_t n = tape.lineLength;
    for (int c = 0; c < 2; ++c) {
        const int first = std::min(frames, n - tape.writeIndex);
        std::copy(emphasised[c], emphasised[c] + first, lines[c] + tape.writeIndex);
        std::copy(emphasised[c] + first, emphasised[c] + frames, lines[c]);
    }
    tape.writeIndex = tape.writeIndex + frames >= n ? tape.writeIndex + frames - n : tape.writeIndex + frames;
}

// Tone, then mix: the low-pass below a tone of 0.5, the shelf above it,
// neither at 0.5 (eight frames at a time at Wide).
template <bool Wide>
LUMO_TAPE_STAGE void toneThenMix(Tape& tape, const float* deEmphasised, const float* mixes, float* left,
                                 float* right, int frames) {
    if (tape.tone < 0.5f) {
        toneAndMix<-1>(tape, deEmphasised, mixes, left, right, 0, frames);
    } else if (tape.tone > 0.5f) {
        toneAndMix<1>(tape, deEmphasised, mixes, left, right, 0, frames);
    } else {
        int mixed = 0;
        if constexpr (Wide) mixed = mixLanes<8>(deEmphasised, mixes, left, right, 0, frames);
        toneAndMix<0>(tape, deEmphasised, mixes, left, right, mixed, frames);
    }
}

// One chunk (at most kChunk frames) in place, its frames through the stages
// in this order:
//   pre-emphasis  the lift of the highs, into the line;
//   read          the cubic read from the line at the wobbling delay;
//   saturate      tanh of the read times the drive, plus the bias, made up;
//   DC block and de-emphasis, one register a frame apart;
//   tone and mix  the low-pass or shelf, then the dry sound towards it.
// Each stage is a loop over the chunk that the compiler keeps tight; every
// frame sees the operations of the one-frame chain in the same order, so
// the same floats at every width. A still tape whose reads lie behind the
// chunk's writes (direct) reads straight from the line and runs its
// pre-emphasis beside the blocker, its writes after.
// Wide: compiled for AVX2, eight frames at a time where a stage can.
// WithEq (Wide only): the chunk's input goes through the equaliser first.
template <bool Wide, bool WithEq = false>
LUMO_TAPE_STAGE void processStages(Tape& tape, float* left, float* right, int frames,
                                   [[maybe_unused]] Eq3* eq = nullptr) {
    float* const lines[2] = {tape.lineLeft.data(), tape.lineRight.data()};
    const int rounded = (frames + 3) & ~3;
    const bool still = tape.wobble.wowDepth == 0.0f && tape.wobble.flutterDepth == 0.0f;
    float mixes[kChunk];
    mixesOf(tape, mixes, frames);

    alignas(32) float fractions[kChunk];
    alignas(32) float taps[2][4][kChunk];
    // Where the saturation reads the taps: the gathered ones, or runs of the line.
    const float* reads[2][4] = {{taps[0][0], taps[0][1], taps[0][2], taps[0][3]},
                                {taps[1][0], taps[1][1], taps[1][2], taps[1][3]}};
    const StillReads stillReads(tape, still);
    const bool direct = readStraight(tape, stillReads, lines, reads, fractions, frames, rounded);
    // Only a direct chunk takes the equaliser's steps in its own loop.
    if constexpr (WithEq) {
        if (!direct) eq->process(left, right, frames);
    }

    float delays[kChunk];
    wobbleDelays<Wide>(tape, still, direct, delays, frames);
    float emphasised[2][kChunk];
    if (!direct) {
        preEmphasise(tape, PreEmphasisLanes(tape), left, right, emphasised[0], emphasised[1], 0, frames);
        TapGather(tape, lines, delays, emphasised, taps, fractions, stillReads).all(frames);
        padTaps(taps, fractions, frames, rounded);
    }

    alignas(32) float saturated[2][kChunk];
    // A direct chunk at Wide saturates in directStages.
    if (!(Wide && direct)) saturate<Wide>(tape, reads, fractions, saturated, rounded);

    alignas(16) float deEmphasised[2 * kChunk];
    BlockAndDeEmphasisLanes blocker;
    int blocked = 1;
    if (!direct) {
        blocker = BlockAndDeEmphasisLanes(tape, pairOf(saturated[0][0], saturated[1][0]));
    } else if constexpr (Wide) {
        blocked = (tape.simdLevel() == SimdLevel::Avx512 ? directStagesAvx512<WithEq> : directStagesWide<WithEq>)(
            tape, eq, reads, fractions, left, right, emphasised[0], emphasised[1], saturated[0], saturated[1],
            deEmphasised, blocker, frames, rounded);
    } else {
        blocked = directStagesNarrow(tape, left, right, emphasised, saturated, deEmphasised, blocker, frames);
    }
    if (direct) writeLines(tape, lines, emphasised, frames);
    blockAndDeEmphasise(tape, blocker, saturated[0], saturated[1], deEmphasised, blocked, frames);
    toneThenMix<Wide>(tape, deEmphasised, mixes, left, right, frames);
}

__attribute__((target("avx2"))) void processStagesWide(Tape& tape, float* left, float* right, int frames) {
    processStages<true>(tape, left, right, frames);
}

__attribute__((target("avx2"))) void processStagesWideAfterEq(Eq3& eq, Tape& tape, float* left, float* right,
                                                              int frames) {
    processStages<true, true>(tape, left, right, frames, &eq);
}

} // namespace

void Tape::process(float* left, float* right, int frames) {
    mix.begin();
    if (inactive || frames <= 0 || lineLeft.empty() || mix.silent()) return;
    for (int done = 0; done < frames; done += TapeWobble::kMaxSteps)
        processChunk(left + done, right + done, std::min(frames - done, TapeWobble::kMaxSteps));
}

void Tape::processChunk(float* left, float* right, int frames) {
    if (simd_ >= SimdLevel::Avx2) {
        processStagesWide(*this, left, right, frames);
        return;
    }
    processStages<false>(*this, left, right, frames);
}

void processEqThenTape(Eq3& eq, Tape& tape, float* left, float* right, int frames) {
    // One chunk through both, where both run compiled for AVX2.
    if (!eq.inactive && eq.simdLevel() >= SimdLevel::Avx2 && tape.simdLevel() >= SimdLevel::Avx2 && frames > 0 &&
        frames <= TapeWobble::kMaxSteps) {
        tape.mix.begin();
        if (!tape.inactive && !tape.lineLeft.empty() && !tape.mix.silent()) {
            processStagesWideAfterEq(eq, tape, left, right, frames);
            return;
        }
    }
    eq.process(left, right, frames);
    tape.process(left, right, frames);
}

#undef LUMO_TAPE_STAGE

void Tape::advanceSilent(int frames) {
    mix.begin();
    if (inactive || frames <= 0 || lineLeft.empty() || mix.silent()) return;
    mix.advance(frames);
    wobble.advance(frames);
    writeIndex = ringAdvance(writeIndex, frames, lineLength);
}

std::uint32_t tapeFlutterSeed(std::uint64_t engineSeed) { return foldRaw32(streamKey("tape-flutter", engineSeed)); }

} // namespace lumo::dsp

#include "engine/dsp/effects/chorus.h"

#include "engine/dsp/common/avx2.h"
#include "engine/dsp/common/interpolate.h"
#include "engine/dsp/common/sine_run.h"
#include "engine/dsp/effects/chorus_lanes.h"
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
constexpr int kChunkLength = 64; // Chorus::kChunk: the samples of one pass

// The library's double sine and cosine rounded to float (the reference).
float exactSineOf(float x) { return static_cast<float>(std::sin(static_cast<double>(x))); }
float exactCosineOf(float x) { return static_cast<float>(std::cos(static_cast<double>(x))); }

// Catmull-Rom at delay d (2 .. n - 2) behind w, the index just written, in
// a ring whose samples also lie a whole ring before it (see Chorus::lineLeft):
// t = 0 is the sample i behind w, t = 1 the one before it.
float readLine(const float* ring, int w, float d) {
    return chorus_lanes::readLanes<1>(ring, &w, d).v;
}

} // namespace

void Chorus::prepare(double newRate) {
    sampleRate = newRate;
    // 21 ms plus the 1.5 ms sweep must fit with the 4-point read's margin.
    lineLength = std::max(kMinLineLength, static_cast<std::int32_t>(std::ceil(0.0225 * newRate)) + 8);
    zeroLine(lineLeft, static_cast<std::size_t>(2 * lineLength + kLineTail));
    zeroLine(lineRight, static_cast<std::size_t>(2 * lineLength + kLineTail));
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
    mode = 0;
    previousMode = 0;
    blend.jump(0.0f);
    mix.rest();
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
    s.d1 = static_cast<float>(0.007 * sampleRate);
    s.delays[0] = s.d1;
    s.delays[1] = static_cast<float>(0.013 * sampleRate);
    s.delays[2] = static_cast<float>(0.021 * sampleRate);
    s.classicSweep = static_cast<float>(depth * 0.005 * sampleRate);
    s.ensembleSweep = static_cast<float>(0.0015 * sampleRate);
    s.hi = static_cast<float>(lineLength - 2);
    phaseSteps(s);
    return s;
}

void Chorus::phaseSteps(Sweep& s) const {
    s.runClassic = blend.current < 1.0f || blend.moving();
    s.runEnsemble = blend.current > 0.0f || blend.moving();
    if (s.runClassic) s.classicInc = static_cast<float>(rate / sampleRate);
    if (s.runEnsemble) {
        const float rateF = static_cast<float>(sampleRate);
        for (int v = 0; v < 3; ++v) s.ensembleInc[v] = kTwoPi * kEnsembleHz[v] / rateF;
    }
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

// sineRun for the ensemble's phases, within [0, 2 pi): four to a vector
// (AVX2), sixteen side by side, by sinesOfTurn4, the same bits there.
__attribute__((target("avx2"))) void turnSinesWide(const float* x, float* out, int len) {
    int i = 0;
    for (; i + 16 <= len; i += 16) {
        Lanes<4> v[4];
        for (int k = 0; k < 4; ++k) v[k] = Lanes<4>::load(x + i + 4 * k);
        avx2::sinesOfTurn4(v);
        for (int k = 0; k < 4; ++k) v[k].store(out + i + 4 * k);
    }
    for (; i + 4 <= len; i += 4) avx2::sineOfTurn4(Lanes<4>::load(x + i)).store(out + i);
    for (; i < len; ++i) out[i] = sineOf(x[i]);
}

// out[i] = the sine (or cosine) of x[i], i < len, for x[i] within [0, 2 pi);
// the sines through `sines`, the level's run.
void sinesOf(const float* x, float* out, int len, bool cosine, bool exact, void (*sines)(const float*, float*, int)) {
    if (exact) {
        for (int i = 0; i < len; ++i) out[i] = cosine ? exactCosineOf(x[i]) : exactSineOf(x[i]);
    } else if (cosine) {
        cosineRun(x, out, len);
    } else {
        sines(x, out, len);
    }
}

using chorus_lanes::readLanes;

// out[i] = v, i < len: sixteen to a pass (the compiler's loop stores four).
void fillWith(float* out, int len, float v) {
    const Lanes<4> four(v);
    int i = 0;
    for (; i + 16 <= len; i += 16)
        for (int k = 0; k < 16; k += 4) four.store(out + i + k);
    for (; i < len; ++i) out[i] = v;
}

// out[i] = from + i, i < len, sixteen to a pass.
void countFrom(std::int32_t* out, int len, std::int32_t from) {
    using I = IntLanes<4>;
    I four(I::Ints{from, from + 1, from + 2, from + 3});
    const I step(4);
    int i = 0;
    for (; i + 16 <= len; i += 16) {
        for (int k = 0; k < 16; k += 4) {
            four.store(out + i + k);
            four = four + step;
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
// p >= 1) and their delays (DelayClamp). rising: inc is no negative number
// (nor NaN), so that each addition of it keeps or raises a phase.
struct ClassicLanes {
    Lanes<4> inc;
    bool rising;
    float d1, sweep, lo, hi;

    ClassicLanes(float classicInc, float centre, float swing, float low, float high)
        : inc(classicInc), rising(classicInc >= 0.0f), d1(centre), sweep(swing), lo(low), hi(high) {}

    template <int W>
    LUMO_LANES_INLINE DelayClamp<W> clampOn() const {
        return DelayClamp<W>(d1, sweep, lo, hi);
    }
};

// The voices' sine arguments 2 pi p, and their phases one step on. With
// q = p + inc the step back is chosen by q < 1: q there, q - 1 elsewhere
// (NaN included), the phases of subtracting (q >= 1 ? 1 : 0) from q.
LUMO_LANES_INLINE Lanes<4> stepArgument(const ClassicLanes& c, Lanes<4>& p) {
    const Lanes<4> x = kTwoPi * p;
    const Lanes<4> q = p + c.inc;
    p = select(lessThan(q, 1.0f), q, q - 1.0f);
    return x;
}

// The sine arguments of the next N samples into e and the phases on past
// them, as N stepArguments give them. stepArgument keeps q = p + inc where
// q < 1, so where no phase comes to 1 within the N steps (mostly) the
// additions alone give the same phases: a chain of N additions instead of N
// addition-comparison-selection steps. Where one does (or some phase is no
// number), the N stepArguments. Where inc is rising the additions never
// lower a phase (rounding keeps their order), so the last one below 1 says
// every one is; a NaN phase stays NaN to the last.
template <int N>
LUMO_LANES_INLINE void stepArguments(const ClassicLanes& c, Lanes<4>& p, Lanes<4> (&e)[N]) {
    Lanes<4> q = p;
    Lanes<4>::Mask below{~Lanes<4>::MaskVector{}};
    for (Lanes<4>& x : e) {
        x = kTwoPi * q;
        q = q + c.inc;
        if (!c.rising) below = below & (q < Lanes<4>(1.0f));
    }
    if (c.rising) below = q < Lanes<4>(1.0f);
    if (all(below)) {
        p = q;
        return;
    }
    for (Lanes<4>& x : e) x = stepArgument(c, p);
}

// The library's sines of four arguments (the reference).
inline Lanes<4> exactSines(const Lanes<4>& x) {
    alignas(16) float v[4];
    x.store(v);
    for (float& e : v) e = exactSineOf(e);
    return Lanes<4>::load(v);
}

// Samples s, s + 4, ... of e (lanes: voices) side by side, H / 4 of them.
template <int H, int N>
LUMO_LANES_INLINE Lanes<H> quartersFrom(const Lanes<4> (&e)[N], int s) {
    if constexpr (H == 4)
        return e[s];
    else
        return joinLanes(quartersFrom<H / 2>(e, s), quartersFrom<H / 2>(e, s + H / 2));
}

// The sines of W samples' arguments e[s] (lanes: voices) into r[k]: quarter
// q of r[k] holds sample 4 q + k's four voices. The arguments lie within one
// turn, [0, 2 pi], where sinesOfTurn gives sineOf's bits; their doubles go
// W / 2 to a vector (two-double vectors at four samples, four-double at
// eight, eight-double at sixteen), eight vectors side by side. Exact: the
// library's sines, at four samples.
template <int W, bool Exact>
LUMO_LANES_INLINE void classicSines(const Lanes<4> (&e)[W], Lanes<W> (&r)[4]) {
    if constexpr (Exact) {
        static_assert(W == 4);
        for (int k = 0; k < 4; ++k) r[k] = exactSines(e[k]);
    } else if constexpr (W == 4) {
        DoubleLanes<2> x[8];
        for (int k = 0; k < 4; ++k) {
            const DoublesOf<2, 4> parts = toDoubles<2>(e[k]);
            x[2 * k] = parts.part[0];
            x[2 * k + 1] = parts.part[1];
        }
        sine_detail::sinesOfTurn(x);
        for (int k = 0; k < 4; ++k) r[k] = toFloats(DoublesOf<2, 4>{{x[2 * k], x[2 * k + 1]}});
    } else {
        constexpr int H = W / 2;
        DoubleLanes<H> x[8];
        for (int k = 0; k < 4; ++k)
            for (int h = 0; h < 2; ++h) x[2 * k + h] = toDoubles<H>(quartersFrom<H>(e, k + H * h)).part[0];
        sine_detail::sinesOfTurn(x);
        for (int k = 0; k < 4; ++k)
            r[k] = joinLanes(toFloats(DoublesOf<H, H>{{x[2 * k]}}), toFloats(DoublesOf<H, H>{{x[2 * k + 1]}}));
    }
}

// The next W samples' delays, d[voice] lane s for sample s, and the phases
// on past them. The clamp goes lane by lane, before the transposition.
template <int W, bool Exact>
LUMO_LANES_INLINE void classicDelayGroup(const ClassicLanes& c, const DelayClamp<W>& delay, Lanes<4>& p,
                                         Lanes<W> (&d)[4]) {
    Lanes<4> e[W];
    stepArguments(c, p, e);
    classicSines<W, Exact>(e, d);
    for (Lanes<W>& v : d) v = delay(v);
    transposeFours(d);
}

// A ramp's values over a chunk, or its one value where it rests (values null).
struct RampValues {
    const float* values = nullptr;
    float rest = 0.0f;
};

// RampValues on W lanes, the value at rest broadcast once.
template <int W>
struct RampLanes {
    const float* values;
    Lanes<W> rest;

    LUMO_LANES_INLINE explicit RampLanes(const RampValues& r) : values(r.values), rest(r.rest) {}
    LUMO_LANES_INLINE Lanes<W> at(int i) const { return values ? Lanes<W>::load(values + i) : rest; }
};

// What the classic voices read from and write to over a chunk. The kernels
// take it, and ClassicLanes, by value: their stores may alias anything, so
// values behind a reference would be loaded again after each.
struct ClassicChunk {
    const float* left;           // the lines, counted from their second copy
    const float* right;
    const std::int32_t* written; // the position of each input
    RampValues blend;
    RampValues mix;
    bool finish;                 // with the mix into the outputs; else the wet sums into wetL and wetR
    float* wetL;
    float* wetR;
    float* outL;
    float* outR;
    float* delays;               // the delays between the two passes, voice v's from v kChunk on
};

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

// The reads of samples i .. i + W - 1 at their delays d[voice] (voices 0, 1
// left; 2, 3 right) and their wet sums.
template <int W>
LUMO_LANES_INLINE void classicReadGroup(const ClassicChunk& k, const RampLanes<W>& blend, const RampLanes<W>& mix,
                                        int i, const Lanes<W> (&d)[4]) {
    const std::int32_t* w = k.written + i;
    const Lanes<W> y[4] = {readLanes<W>(k.left, w, d[0]), readLanes<W>(k.left, w, d[1]),
                           readLanes<W>(k.right, w, d[2]), readLanes<W>(k.right, w, d[3])};
    const Lanes<W> m = mix.at(i);
    finishWet<W>(y, blend.at(i), k.wetL + i, k.wetR + i, k.finish ? &m : nullptr, k.outL + i, k.outR + i);
}

// The classic voices on whole groups of W samples from `from` on, in two
// passes: all the groups' delays into k.delays, then their reads (the sines
// and the reads each run faster in a loop of their own). Returns where the
// groups stop.
template <int W, bool Exact>
LUMO_LANES_INLINE int classicGroups(const ClassicLanes& c, Lanes<4>& p, const ClassicChunk& k, int from, int len) {
    const DelayClamp<W> delay = c.clampOn<W>();
    const RampLanes<W> blend(k.blend), mix(k.mix);
    float* const at = k.delays;
    int i = from;
    for (; i + W <= len; i += W) {
        Lanes<W> d[4];
        classicDelayGroup<W, Exact>(c, delay, p, d);
        for (int v = 0; v < 4; ++v) d[v].store(at + v * kChunkLength + i);
    }
    for (int j = from; j < i; j += W) {
        Lanes<W> d[4];
        for (int v = 0; v < 4; ++v) d[v] = Lanes<W>::load(at + v * kChunkLength + j);
        classicReadGroup<W>(k, blend, mix, j, d);
    }
    return i;
}

// The classic voices on sample i alone.
template <bool Exact>
LUMO_LANES_INLINE void classicSample(const ClassicLanes& c, Lanes<4>& p, const ClassicChunk& k, int i) {
    const Lanes<4> x = stepArgument(c, p);
    Lanes<4> sine;
    if constexpr (Exact) {
        sine = exactSines(x);
    } else {
        DoublesOf<2, 4> parts = toDoubles<2>(x);
        sine_detail::sinesOfTurn(parts.part);
        sine = toFloats(parts);
    }
    alignas(16) float d[4];
    c.clampOn<4>()(sine).store(d);
    const std::int32_t* w = k.written + i;
    const Lanes<1> y[4] = {readLanes<1>(k.left, w, d[0]), readLanes<1>(k.left, w, d[1]),
                           readLanes<1>(k.right, w, d[2]), readLanes<1>(k.right, w, d[3])};
    const Lanes<1> m = RampLanes<1>(k.mix).at(i);
    finishWet<1>(y, RampLanes<1>(k.blend).at(i), k.wetL + i, k.wetR + i, k.finish ? &m : nullptr, k.outL + i,
                 k.outR + i);
}

// The classic voices on len samples: groups of W, then of four, then one by
// one. The phases in p go on past them.
template <int W, bool Exact = false>
LUMO_LANES_INLINE void classicVoices(const ClassicLanes c, Lanes<4>& phases, const ClassicChunk k, int len) {
    Lanes<4> p = phases;
    int i = classicGroups<W, Exact>(c, p, k, 0, len);
    if constexpr (W > 4) i = classicGroups<4, Exact>(c, p, k, i, len);
    for (; i < len; ++i) classicSample<Exact>(c, p, k, i);
    phases = p;
}

// classicVoices per SIMD level: four samples at a time at SSE2 (two-double
// sines), eight at AVX2 (four-double sines), sixteen at AVX-512
// (eight-double sines); the library's sines four at a time.
void classicSse2(const ClassicLanes& c, Lanes<4>& p, const ClassicChunk& k, int len) {
    classicVoices<4>(c, p, k, len);
}

void classicExact(const ClassicLanes& c, Lanes<4>& p, const ClassicChunk& k, int len) {
    classicVoices<4, true>(c, p, k, len);
}

__attribute__((target("avx2"), noinline)) void classicAvx2(const ClassicLanes& c, Lanes<4>& p,
                                                          const ClassicChunk& k, int len) {
    classicVoices<8>(c, p, k, len);
}

__attribute__((LUMO_AVX512VL_TARGET, noinline)) void classicAvx512(const ClassicLanes& c, Lanes<4>& p,
                                                                   const ClassicChunk& k, int len) {
    classicVoices<16>(c, p, k, len);
}


// The ensemble voices' phases side by side (lane v: voice v; lane 3 idle),
// each its own sequence of steps, p += inc, then p -= 2 pi where p >= 2 pi
// (q < 2 pi keeps q = p + inc, elsewhere q - 2 pi, NaN included: the same
// phases): each sample's phases, before its step, into arg[voice][i] for
// len samples, four at a time transposed; the phases after them back.
LUMO_LANES_INLINE Lanes<4> ensembleStep(const Lanes<4>& p, const Lanes<4>& step) {
    const Lanes<4> on = p + step;
    return select(lessThan(on, kTwoPi), on, on - kTwoPi);
}

void ensembleSteps(float* phases, const float* inc, float (&arg)[4][kChunkLength], int len) {
    const float start[4] = {phases[0], phases[1], phases[2], 0.0f};
    const float steps[4] = {inc[0], inc[1], inc[2], 0.0f};
    const Lanes<4> step = Lanes<4>::load(steps);
    Lanes<4> p = Lanes<4>::load(start);
    const Lanes<4> turn(kTwoPi);
    int i = 0;
    for (; i + 4 <= len; i += 4) {
        // Where no phase comes to 2 pi within the four steps (mostly), the
        // additions alone give the same phases: a chain of additions, the
        // comparisons beside it.
        Lanes<4> r[4], q = p;
        Lanes<4>::Mask below{~Lanes<4>::MaskVector{}};
        for (Lanes<4>& x : r) {
            x = q;
            q = q + step;
            below = below & (q < turn);
        }
        if (all(below)) {
            p = q;
        } else {
            for (Lanes<4>& x : r) {
                x = p;
                p = ensembleStep(p, step);
            }
        }
        transposeFours(r);
        for (int v = 0; v < 4; ++v) r[v].store(arg[v] + i);
    }
    alignas(16) float now[4];
    for (; i < len; ++i) {
        p.store(now);
        for (int v = 0; v < 3; ++v) arg[v][i] = now[v];
        p = ensembleStep(p, step);
    }
    p.store(now);
    std::copy(now, now + 3, phases);
}

// What the ensemble voices read from and add to over a chunk: their delays
// d[voice][i], the blend's values b.
struct EnsembleChunk {
    const float* left;
    const float* right;
    const std::int32_t* written;
    const float (*d)[kChunkLength];
    const float* b;
    float* wetL;
    float* wetR;
};

// The ensemble voices' reads of samples i .. i + W - 1, each voice from both
// lines at once, added to the wet sums weighted by the blend: the sums
// gather voice by voice, as (0 + voice 0) + voice 1 + voice 2 with each read
// weighted, then a third.
template <int W>
LUMO_LANES_INLINE void ensembleAdd(const EnsembleChunk& k, int i) {
    using L = Lanes<W>;
    const std::int32_t* w = k.written + i;
    L sumL(0.0f), sumR(0.0f);
    for (int v = 0; v < 3; ++v) {
        const L at = L::load(k.d[v] + i);
        sumL = sumL + readLanes<W>(k.left, w, at) * kEnsembleLeft[v];
        sumR = sumR + readLanes<W>(k.right, w, at) * kEnsembleRight[v];
    }
    const L blendNow = L::load(k.b + i);
    (L::load(k.wetL + i) + sumL / 3.0f * blendNow).store(k.wetL + i);
    (L::load(k.wetR + i) + sumR / 3.0f * blendNow).store(k.wetR + i);
}

// The ensemble voices on len samples: groups of W, then of four, then one by
// one.
template <int W>
LUMO_LANES_INLINE void ensembleVoices(const EnsembleChunk k, int len) {
    int i = 0;
    for (; i + W <= len; i += W) ensembleAdd<W>(k, i);
    if constexpr (W > 4)
        for (; i + 4 <= len; i += 4) ensembleAdd<4>(k, i);
    for (; i < len; ++i) ensembleAdd<1>(k, i);
}

// ensembleVoices per SIMD level: four, eight or sixteen reads at a time.
void ensembleSse2(const EnsembleChunk& k, int len) { ensembleVoices<4>(k, len); }

__attribute__((target("avx2"), noinline)) void ensembleAvx2(const EnsembleChunk& k, int len) {
    ensembleVoices<8>(k, len);
}

__attribute__((LUMO_AVX512VL_TARGET, noinline)) void ensembleAvx512(const EnsembleChunk& k, int len) {
    ensembleVoices<16>(k, len);
}

} // namespace

// The chorus's sweeps and reads at each SIMD level.
struct ChorusKernels {
    // The classic voices of a chunk (classicVoices).
    void (*classic)(const ClassicLanes& c, Lanes<4>& p, const ClassicChunk& k, int len);
    // The ensemble voices' reads of a chunk (ensembleVoices).
    void (*ensemble)(const EnsembleChunk& k, int len);
    // The sines of the ensemble's phases, within [0, 2 pi) (sineRun's bits).
    void (*sines)(const float* x, float* out, int len);
};

const ChorusKernels& chorusKernels(SimdLevel level) {
    static constexpr ChorusKernels sse2{&classicSse2, &ensembleSse2, &sineRun};
    static constexpr ChorusKernels avx2{&classicAvx2, &ensembleAvx2, &turnSinesWide};
    static constexpr ChorusKernels avx512{&classicAvx512, &ensembleAvx512, &turnSinesWide};
    return kernelsForLevel(level, sse2, avx2, avx512);
}

// process in chunks: the chunk's inputs written first, then the voices:
// each group of samples' delays (the phases stepping in the per-sample
// order), then their reads, four, eight or sixteen at a time. Sums gather in
// the per-sample loop's order, so every output is the same bits.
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
        // sums) and, heard alone, finish the outputs themselves.
        if (s.runClassic) {
            if (addClassic(s, written, blendRun, len, wetL, wetR, s.runEnsemble ? nullptr : &mixRun, outL, outR))
                continue;
        } else {
            fillWith(wetL, len, 0.0f);
            fillWith(wetR, len, 0.0f);
        }
        if (s.runEnsemble) addEnsemble(s, written, blendRun.all(), len, wetL, wetR);
        const float* mv = mixRun.all();
        for (int i = 0; i < len; ++i) {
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

bool Chorus::addClassic(const Sweep& s, const std::int32_t* written, ChunkRamp& blendRun, int len, float* wetL,
                       float* wetR, ChunkRamp* mixRun, float* outL, float* outR) {
    static_assert(kChunk == kChunkLength);
    alignas(64) float delays[4 * kChunk];
    const int n = lineLength;
    const ClassicLanes lanes(s.classicInc, s.d1, s.classicSweep, s.lo, s.hi);
    // A ramp at rest is read as its one value.
    const auto valuesOf = [](const ChunkRamp& r) { return RampValues{r.resting ? nullptr : r.values, r.value}; };
    const ClassicChunk chunk{lineLeft.data() + n, lineRight.data() + n, written, valuesOf(blendRun),
                             mixRun ? valuesOf(*mixRun) : RampValues{}, mixRun != nullptr, wetL, wetR, outL, outR,
                             delays};
    Lanes<4> p = Lanes<4>::load(classicPhases);
    if (exactSine)
        classicExact(lanes, p, chunk, len);
    else
        kernels().classic(lanes, p, chunk, len);
    p.store(classicPhases);
    return mixRun != nullptr;
}

void Chorus::addEnsemble(const Sweep& s, const std::int32_t* written, const float* b, int len, float* wetL,
                         float* wetR) {
    alignas(16) float arg[4][kChunk], d[3][kChunk];
    static_assert(kChunk == kChunkLength);
    ensembleSteps(ensemblePhases, s.ensembleInc, arg, len);
    for (int v = 0; v < 3; ++v) {
        sinesOf(arg[v], d[v], len, v == 2, exactSine, kernels().sines);
        for (int i = 0; i < len; ++i) d[v][i] = std::clamp(s.delays[v] + s.ensembleSweep * d[v][i], s.lo, s.hi);
    }
    const EnsembleChunk chunk{lineLeft.data() + lineLength, lineRight.data() + lineLength, written, d, b, wetL, wetR};
    kernels().ensemble(chunk, len);
}

void Chorus::advanceSilent(int frames) {
    if (!beginCall(frames)) return;
    // Only the phases move: their steps, not the delays.
    Sweep s;
    phaseSteps(s);
    blend.advance(frames);
    mix.advance(frames);
    // Each phase follows its own sequence of additions, four side by side.
    if (s.runClassic) {
        const float inc[4] = {s.classicInc, s.classicInc, s.classicInc, s.classicInc};
        advanceWrappedPhases4(classicPhases, inc, 1.0f, frames);
    }
    if (s.runEnsemble) {
        // The fourth lane repeats the first and is dropped.
        float phases[4] = {ensemblePhases[0], ensemblePhases[1], ensemblePhases[2], ensemblePhases[0]};
        const float inc[4] = {s.ensembleInc[0], s.ensembleInc[1], s.ensembleInc[2], s.ensembleInc[0]};
        advanceWrappedPhases4(phases, inc, kTwoPi, frames);
        for (int v = 0; v < 3; ++v) ensemblePhases[v] = phases[v];
    }
    writeIndex = ringAdvance(writeIndex, frames, lineLength);
}

} // namespace lumo::dsp

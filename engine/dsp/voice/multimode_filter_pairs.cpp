// The multimode filters side by side: a voice's two sides in one loop, and
// the filters of many voices in the lanes of vectors, grouped by type.
#include "engine/dsp/voice/multimode_filter_lanes.h"

#include "engine/dsp/common/exp_run.h"

#include <type_traits>

namespace lumo::dsp {
namespace {

using namespace multimode_detail;
using L = Lanes<4>;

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

// svfStep's arithmetic with its outputs written to band and low: on eight
// lanes GCC moves a returned pair of vectors through memory piece by piece,
// which puts a stalled load in the recurrence.
template <int W>
LUMO_LANES_INLINE void svfStepTo(Lanes<W>& s1, Lanes<W>& s2, const Lanes<W>& x, const Lanes<W>& g,
                                 const Lanes<W>& a1, Lanes<W>& band, Lanes<W>& low) {
    if constexpr (W == 4) {
        const SvfLaneOutputs<4> o = svfStep<4>(s1, s2, x, g, a1);
        band = o.band;
        low = o.low;
    } else {
        using L = Lanes<W>;
        const L t = g * (x - s2) + s1;
        band = t * a1;
        const L ga1 = g * a1;
        low = t * ga1 + s2;
        s1 = 2.0f * band - s1;
        s2 = t * (ga1 + ga1) + s2;
    }
}

// Up to 4 NV filters of type T (linear, no drive), one per lane, each on its
// own buffer of n samples with its own settings; lanes past `used` run on
// silence and are dropped. The recurrences run on vectors of W lanes (4, or
// 8 where compiled for AVX2). Per lane, exactly the arithmetic of runSvf.
template <std::uint32_t T, int NV, int W>
__attribute__((always_inline)) inline void svfLanes(MultimodeFilter* const* filt, float* const* buffers,
                                                    const LaneBlock* blocks, int used, int n) {
    using F = MultimodeFilter;
    using V = Lanes<W>;
    constexpr int kLanes = 4 * NV;
    static_assert(kLanes % W == 0);
    constexpr int kVectors = kLanes / W;
    alignas(16) float g[kLanes] = {};
    alignas(16) float k[kLanes] = {};
    alignas(16) float a1[kLanes];
    alignas(16) float scale[kLanes] = {};
    alignas(16) float st[4][kLanes] = {};
    alignas(16) float silence[laneChunk<NV>] = {};
    float* buf[kLanes];
    for (int c = 0; c < kLanes; ++c) {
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
    V vg[kVectors], vk[kVectors], va1[kVectors], vscale[kVectors], s1a[kVectors], s2a[kVectors], s1b[kVectors],
        s2b[kVectors];
    for (int v = 0; v < kVectors; ++v) {
        vg[v] = V::load(g + W * v);
        vk[v] = V::load(k + W * v);
        va1[v] = V::load(a1 + W * v);
        vscale[v] = V::load(scale + W * v);
        s1a[v] = V::load(st[0] + W * v);
        s2a[v] = V::load(st[1] + W * v);
        s1b[v] = V::load(st[2] + W * v);
        s2b[v] = V::load(st[3] + W * v);
    }
    const V zero(0.0f);
    forEachLaneRow<NV>(buf, silence, used, n, [&](float* row) {
        for (int v = 0; v < kVectors; ++v) {
            const V x = vscale[v] * V::load(row + W * v) + zero;
            V band;
            V low;
            svfStepTo<W>(s1a[v], s2a[v], x, vg[v], va1[v], band, low);
            V y;
            if constexpr (T == F::Lp12) {
                y = low;
            } else if constexpr (T == F::Lp24) {
                V band2;
                svfStepTo<W>(s1b[v], s2b[v], low, vg[v], va1[v], band2, y);
            } else if constexpr (T == F::Hp12) {
                y = x - vk[v] * band - low;
            } else if constexpr (T == F::Hp24) {
                const V h = x - vk[v] * band - low;
                V band2;
                V low2;
                svfStepTo<W>(s1b[v], s2b[v], h, vg[v], va1[v], band2, low2);
                y = h - vk[v] * band2 - low2;
            } else if constexpr (T == F::Bp) {
                y = band;
            } else {
                y = low + (x - vk[v] * band - low);
            }
            y.store(row + W * v);
        }
    });
    for (int v = 0; v < kVectors; ++v) {
        s1a[v].store(st[0] + W * v);
        s2a[v].store(st[1] + W * v);
        s1b[v].store(st[2] + W * v);
        s2b[v].store(st[3] + W * v);
    }
    for (int c = 0; c < used; ++c) {
        filt[c]->svf[0].s1 = flushTiny(st[0][c]);
        filt[c]->svf[0].s2 = flushTiny(st[1][c]);
        filt[c]->svf[1].s1 = flushTiny(st[2][c]);
        filt[c]->svf[1].s2 = flushTiny(st[3][c]);
    }
}

template <std::uint32_t T, int NV>
__attribute__((noinline)) void runSvfLanes(MultimodeFilter* const* filt, float* const* buffers,
                                           const LaneBlock* blocks, int used, int n) {
    svfLanes<T, NV, 4>(filt, buffers, blocks, used, n);
}

// The same on eight-lane vectors (NV 2 or 4), for filters at AVX2 or above:
// the steps of a sample on half as many vectors.
template <std::uint32_t T, int NV>
__attribute__((target("avx2"), noinline)) void runSvfLanesEight(MultimodeFilter* const* filt,
                                                                float* const* buffers, const LaneBlock* blocks,
                                                                int used, int n) {
    svfLanes<T, NV, 8>(filt, buffers, blocks, used, n);
}

// A filter's input, in place: tanhOf((x + offset) D) when driven, else
// x + offset, as runShaped shapes it.
void shapeInput(float* buffer, int n, bool driven, float drive, float offset) {
    if (!driven) {
        for (int i = 0; i < n; ++i) buffer[i] = buffer[i] + offset;
        return;
    }
    const L vOffset(offset);
    const L gain(drive);
    int i = 0;
    for (; i + 4 <= n; i += 4)
        exp_detail::tanhOf<2, false>((L::load(buffer + i) + vOffset) * gain).store(buffer + i);
    for (; i < n; ++i) buffer[i] = tanhOf((buffer[i] + offset) * drive);
}

// The factors ladderTick works a sample out with, lane by lane.
template <int NV>
struct LadderLanes {
    L G[NV], A[NV], G2[NV], G3[NV], G4[NV], inv[NV], k[NV];
};

// Up to 4 NV ladders, one per lane, each on its own buffer of n samples with
// its own settings, as runSvfLanes runs state-variable filters. The input
// shaping runs first over each whole buffer (it does not depend on the
// state); per lane, exactly the arithmetic of ladderTick. The feedback's tanh
// of four lanes costs little more than one lane's, and the lanes' recurrences
// overlap.
template <int NV>
__attribute__((noinline)) void runLadderLanes(MultimodeFilter* const* filt, float* const* buffers,
                                              const LadderBlock* blocks, int used, int n) {
    constexpr int kLanes = 4 * NV;
    alignas(16) float c[7][kLanes];
    alignas(16) float st[4][kLanes] = {};
    alignas(16) float silence[laneChunk<NV>] = {};
    float* buf[kLanes];
    for (int l = 0; l < kLanes; ++l) {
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
    LadderLanes<NV> f;
    L s0[NV], s1[NV], s2[NV], s3[NV];
    for (int v = 0; v < NV; ++v) {
        f.G[v] = L::load(c[0] + 4 * v);
        f.A[v] = L::load(c[1] + 4 * v);
        f.G2[v] = L::load(c[2] + 4 * v);
        f.G3[v] = L::load(c[3] + 4 * v);
        f.G4[v] = L::load(c[4] + 4 * v);
        f.inv[v] = L::load(c[5] + 4 * v);
        f.k[v] = L::load(c[6] + 4 * v);
        s0[v] = L::load(st[0] + 4 * v);
        s1[v] = L::load(st[1] + 4 * v);
        s2[v] = L::load(st[2] + 4 * v);
        s3[v] = L::load(st[3] + 4 * v);
    }
    const L two(2.0f);
    // y = u G + s A, s = flushTiny(2 y - s): one stage.
    auto stage = [two](const L& u, L& s, const L& G, const L& A) {
        const L y = u * G + s * A;
        s = flushTiny<4>(two * y - s);
        return y;
    };
    forEachLaneRow<NV>(buf, silence, used, n, [&](float* row) {
        for (int v = 0; v < NV; ++v) {
            const L x = L::load(row + 4 * v);
            const L S = (((f.G3[v] * s0[v] + f.G2[v] * s1[v]) + f.G[v] * s2[v]) + s3[v]) * f.A[v];
            const L t = exp_detail::tanhOf<2, false>((S + f.G4[v] * x) * f.inv[v]);
            const L u = x - f.k[v] * t;
            const L y1 = stage(u, s0[v], f.G[v], f.A[v]);
            const L y2 = stage(y1, s1[v], f.G[v], f.A[v]);
            const L y3 = stage(y2, s2[v], f.G[v], f.A[v]);
            stage(y3, s3[v], f.G[v], f.A[v]).store(row + 4 * v);
        }
    });
    for (int v = 0; v < NV; ++v) {
        s0[v].store(st[0] + 4 * v);
        s1[v].store(st[1] + 4 * v);
        s2[v].store(st[2] + 4 * v);
        s3[v].store(st[3] + 4 * v);
    }
    for (int l = 0; l < used; ++l)
        for (int s = 0; s < 4; ++s) filt[l]->ladder[s] = st[s][l];
}

// Up to 4 NV formant filters, one per lane, as runLadderLanes runs ladders:
// per lane, exactly the arithmetic of formantTick and the division by norm.
template <int NV>
__attribute__((noinline)) void runFormantLanes(MultimodeFilter* const* filt, float* const* buffers,
                                               const FormantBlock* blocks, int used, int n) {
    constexpr int kLanes = 4 * NV;
    alignas(16) float g[3][kLanes] = {};
    alignas(16) float a1[3][kLanes];
    alignas(16) float norm[kLanes];
    alignas(16) float st[6][kLanes] = {};
    alignas(16) float silence[laneChunk<NV>] = {};
    float* buf[kLanes];
    for (int l = 0; l < kLanes; ++l) {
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
    L vg[3][NV], va1[3][NV], vNorm[NV], s1[3][NV], s2[3][NV];
    for (int v = 0; v < NV; ++v) {
        for (int b = 0; b < 3; ++b) {
            vg[b][v] = L::load(g[b] + 4 * v);
            va1[b][v] = L::load(a1[b] + 4 * v);
            s1[b][v] = L::load(st[2 * b] + 4 * v);
            s2[b][v] = L::load(st[2 * b + 1] + 4 * v);
        }
        vNorm[v] = L::load(norm + 4 * v);
    }
    // svfTick's band output: the step, then both states flushed.
    auto band = [](L& a, L& b, const L& x, const L& gain, const L& inv) {
        const SvfLaneOutputs<4> o = svfStep<4>(a, b, x, gain, inv);
        a = flushTiny<4>(a);
        b = flushTiny<4>(b);
        return o.band;
    };
    const L w2(0.85f);
    const L w3(0.45f);
    const L mix(0.6f);
    forEachLaneRow<NV>(buf, silence, used, n, [&](float* row) {
        for (int v = 0; v < NV; ++v) {
            const L x = L::load(row + 4 * v);
            const L b1 = band(s1[0][v], s2[0][v], x, vg[0][v], va1[0][v]);
            const L b2 = band(s1[1][v], s2[1][v], x, vg[1][v], va1[1][v]);
            const L b3 = band(s1[2][v], s2[2][v], x, vg[2][v], va1[2][v]);
            const L y = ((b1 + w2 * b2) + w3 * b3) * mix;
            (y / vNorm[v]).store(row + 4 * v);
        }
    });
    for (int v = 0; v < NV; ++v) {
        for (int b = 0; b < 3; ++b) {
            s1[b][v].store(st[2 * b] + 4 * v);
            s2[b][v].store(st[2 * b + 1] + 4 * v);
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
        runSvfChain(T, false, t.filt, t.buffers, g.blocks, n);
        g.used = 0;
        return;
    }
    if (g.used > 4 && t.filt[0]->kernels().eightLaneGroups) {
        if (g.used > 8)
            runSvfLanesEight<T, 4>(t.filt, t.buffers, g.blocks, g.used, n);
        else
            runSvfLanesEight<T, 2>(t.filt, t.buffers, g.blocks, g.used, n);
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
__attribute__((always_inline))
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
        if (n > 0) runSvfChain(first.a->type, true, filt, buffers, blocks, n);
        return;
    }
    processSideBySide(&first, 1, n);
    processSideBySide(&second, 1, n);
}

} // namespace lumo::dsp

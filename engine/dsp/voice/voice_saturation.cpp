// The bloom saturation of several voices side by side.
#include "engine/dsp/voice/voice_saturation.h"

#include "engine/dsp/common/lane_groups.h"

namespace lumo::dsp {

namespace {

// The curves four, eight and sixteen values at a time (saturation_curves),
// the rest one by one.
LUMO_HOT_CALL void warmthFour(float* x, int n, float drive, float g, float w) {
    const int i = saturation_curves::warmth<4>(x, n, drive, g, w);
    saturation_curves::warmth<1>(x + i, n - i, drive, g, w);
}
__attribute__((target("avx2"))) LUMO_HOT_CALL void warmthEight(float* x, int n, float drive, float g, float w) {
    const int i = saturation_curves::warmth<8>(x, n, drive, g, w);
    warmthFour(x + i, n - i, drive, g, w);
}
__attribute__((LUMO_AVX512VL_TARGET)) LUMO_HOT_CALL void warmthSixteen(float* x, int n, float drive, float g,
                                                                       float w) {
    const int i = saturation_curves::warmth<16>(x, n, drive, g, w);
    warmthEight(x + i, n - i, drive, g, w);
}

LUMO_HOT_CALL void curveFour(const float* x, float* y, int m, float d) {
    const int i = saturation_curves::bloom<4>(x, y, m, d);
    saturation_curves::bloom<1>(x + i, y + i, m - i, d);
}
__attribute__((target("avx2"))) LUMO_HOT_CALL void curveEight(const float* x, float* y, int m, float d) {
    const int i = saturation_curves::bloom<8>(x, y, m, d);
    curveFour(x + i, y + i, m - i, d);
}
__attribute__((LUMO_AVX512VL_TARGET)) LUMO_HOT_CALL void curveSixteen(const float* x, float* y, int m, float d) {
    const int i = saturation_curves::bloom<16>(x, y, m, d);
    curveEight(x + i, y + i, m - i, d);
}

// The side-by-side bloom works on chunks of lane-interleaved samples (sample
// i of lane c at i L + c) of kLaneScratch floats: 64 samples of four lanes,
// 16 of sixteen. Its frame stays well below the 4 KB past which Windows
// builds probe the stack page by page on every call.
constexpr int kLaneScratch = 256;

// y = t + d t^2 with t = tanhApprox x over lane-interleaved values, W at a
// time: value i takes the d of its lane, dRow[i % 16] (dRow holds the lanes'
// d over 32 values, repeated every L, so that dRow + 8 and dRow + 12 are
// rows too). Each value gets bloom's operations. Stops before the last
// count % W values and returns where it stopped.
template <int W>
LUMO_LANES_INLINE int bloomRows(const float* x, float* y, int count, const float* dRow) {
    using L = Lanes<W>;
    int i = 0;
    for (; i + W <= count; i += W) {
        const L t = tanhApprox(L::load(x + i));
        (t + L::load(dRow + (i & 15)) * (t * t)).store(y + i);
    }
    return i;
}

// bloomRows over all `count` values (a multiple of four), four, eight or
// sixteen at a time.
LUMO_HOT_CALL void curveRowsFour(const float* x, float* y, int count, const float* dRow) {
    const int i = bloomRows<4>(x, y, count, dRow);
    bloomRows<1>(x + i, y + i, count - i, dRow + (i & 15));
}
__attribute__((target("avx2"))) LUMO_HOT_CALL void curveRowsEight(const float* x, float* y, int count,
                                                                 const float* dRow) {
    const int i = bloomRows<8>(x, y, count, dRow);
    curveRowsFour(x + i, y + i, count - i, dRow + (i & 15));
}
__attribute__((LUMO_AVX512VL_TARGET)) LUMO_HOT_CALL void curveRowsSixteen(const float* x, float* y, int count,
                                                                          const float* dRow) {
    const int i = bloomRows<16>(x, y, count, dRow);
    curveRowsEight(x + i, y + i, count - i, dRow + (i & 15));
}

} // namespace

void BloomSaturator::runFour(float* left, float* right, int n, float k, float d, float norm, float c) {
    run<false>(left, right, n, k, d, norm, c);
}

__attribute__((target("avx2"))) void BloomSaturator::runEight(float* left, float* right, int n, float k, float d,
                                                              float norm, float c) {
    run<false>(left, right, n, k, d, norm, c);
}

const SaturationKernels& saturationKernels(SimdLevel level) {
    static constexpr SaturationKernels sse2{&warmthFour, &BloomSaturator::runFour, &curveFour, &curveRowsFour,
                                            false};
    static constexpr SaturationKernels avx2{&warmthEight, &BloomSaturator::runEight, &curveEight, &curveRowsEight,
                                            true};
    static constexpr SaturationKernels avx512{&warmthSixteen, &BloomSaturator::runEight, &curveSixteen,
                                              &curveRowsSixteen, true};
    return kernelsForLevel(level, sse2, avx2, avx512);
}

namespace {

// Saturators gathered for one run side by side.
struct Group {
    static constexpr int kMaxLanes = 16;
    BloomSaturator* sat[kMaxLanes / 2];
    float* x[kMaxLanes];
    float k[kMaxLanes] = {};
    float norm[kMaxLanes] = {};
    float c[kMaxLanes] = {};
    float d[kMaxLanes / 2] = {};
    int used = 0;
};

// Up to 4 NV sides (two per saturator) of a group through the curve, the DC
// blockers and the blend, a chunk at a time: the sides transposed into
// lanes, the curve over the chunk's rows, then the blockers and the blend
// row by row. Per lane exactly the arithmetic of BloomSaturator::run. Lanes
// past `used` run on silence and are dropped. The blockers and the blend
// run on vectors of W lanes (4, or 8 where compiled for AVX2).
template <int NV, int W>
__attribute__((always_inline)) inline void saturationLanes(const Group& g, int n, const SaturationKernels& kernels) {
    constexpr int kLanes = 4 * NV;
    static_assert(kLanes % W == 0);
    constexpr int kVectors = kLanes / W;
    constexpr int kRows = kLaneScratch / kLanes;
    alignas(16) float xs[kLaneScratch];
    alignas(16) float ys[kLaneScratch];
    alignas(16) float zeros[kRows] = {};
    alignas(16) float dRow[32];
    alignas(16) float prev[kLanes] = {};
    alignas(16) float hp[kLanes] = {};
    const int used = g.used;
    for (int j = 0; j < 32; ++j) dRow[j] = j % kLanes < used ? g.d[(j % kLanes) / 2] : 0.0f;
    for (int j = 0; j < used / 2; ++j) {
        prev[2 * j] = g.sat[j]->prevLeft;
        hp[2 * j] = g.sat[j]->hpLeft;
        prev[2 * j + 1] = g.sat[j]->prevRight;
        hp[2 * j + 1] = g.sat[j]->hpRight;
    }
    using L = Lanes<4>;
    using V = Lanes<W>;
    V vc[kVectors], vn[kVectors], vk[kVectors], vp[kVectors], vh[kVectors];
    for (int v = 0; v < kVectors; ++v) {
        vc[v] = V::load(g.c + W * v);
        vn[v] = V::load(g.norm + W * v);
        vk[v] = V::load(g.k + W * v);
        vp[v] = V::load(prev + W * v);
        vh[v] = V::load(hp + W * v);
    }
    for (int start = 0; start < n; start += kRows) {
        const int m = std::min(kRows, n - start);
        // Lanes in: four samples of four lanes at a time.
        for (int v = 0; v < NV; ++v) {
            const float* r[4];
            for (int j = 0; j < 4; ++j) r[j] = 4 * v + j < used ? g.x[4 * v + j] + start : zeros;
            int i = 0;
            for (; i + 4 <= m; i += 4) {
                L rows[4] = {L::load(r[0] + i), L::load(r[1] + i), L::load(r[2] + i), L::load(r[3] + i)};
                transposeFours(rows);
                for (int j = 0; j < 4; ++j) rows[j].store(xs + (i + j) * kLanes + 4 * v);
            }
            for (; i < m; ++i)
                for (int j = 0; j < 4; ++j) xs[i * kLanes + 4 * v + j] = r[j][i];
        }
        kernels.curveRows(xs, ys, m * kLanes, dRow);
        for (int i = 0; i < m; ++i) {
            for (int v = 0; v < kVectors; ++v) {
                const V yi = V::load(ys + i * kLanes + W * v);
                const V xi = V::load(xs + i * kLanes + W * v);
                vh[v] = vc[v] * vh[v] + (yi - vp[v]);
                vp[v] = yi;
                (xi + (vh[v] * vn[v] - xi) * vk[v]).store(xs + i * kLanes + W * v);
            }
        }
        // Lanes out; silent lanes are not written.
        for (int v = 0; v < NV; ++v) {
            int i = 0;
            for (; i + 4 <= m; i += 4) {
                L rows[4];
                for (int j = 0; j < 4; ++j) rows[j] = L::load(xs + (i + j) * kLanes + 4 * v);
                transposeFours(rows);
                for (int j = 0; j < 4; ++j)
                    if (4 * v + j < used) rows[j].store(g.x[4 * v + j] + start + i);
            }
            for (; i < m; ++i)
                for (int j = 0; j < 4; ++j)
                    if (4 * v + j < used) g.x[4 * v + j][start + i] = xs[i * kLanes + 4 * v + j];
        }
    }
    for (int v = 0; v < kVectors; ++v) {
        vp[v].store(prev + W * v);
        vh[v].store(hp + W * v);
    }
    for (int j = 0; j < used / 2; ++j) {
        g.sat[j]->prevLeft = prev[2 * j];
        g.sat[j]->prevRight = prev[2 * j + 1];
        g.sat[j]->hpLeft = flushTiny(hp[2 * j]);
        g.sat[j]->hpRight = flushTiny(hp[2 * j + 1]);
    }
}

template <int NV>
__attribute__((noinline)) void runLanes(const Group& g, int n, const SaturationKernels& kernels) {
    saturationLanes<NV, 4>(g, n, kernels);
}

// The same with the blockers on eight-lane vectors (NV 2 or 4), for
// saturators at AVX2 or above: a row's recurrences on half as many vectors.
template <int NV>
__attribute__((target("avx2"), noinline)) void runLanesEight(const Group& g, int n,
                                                             const SaturationKernels& kernels) {
    saturationLanes<NV, 8>(g, n, kernels);
}

void runGroup(Group& g, int n, const SaturationKernels& kernels) {
    if (g.used > 4 && kernels.eightLaneGroups) {
        if (g.used > 8)
            runLanesEight<4>(g, n, kernels);
        else
            runLanesEight<2>(g, n, kernels);
    } else if (g.used > 8)
        runLanes<4>(g, n, kernels);
    else if (g.used > 4)
        runLanes<2>(g, n, kernels);
    else
        runLanes<1>(g, n, kernels);
    g.used = 0;
}

} // namespace

float OscWarmth::blockPeak(const float* left, const float* right, int n) {
    auto both = [&](int i) { return std::max(std::fabs(left[i]), std::fabs(right[i])); };
    float m[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    int i = 0;
    // std::max(a, b) is a < b ? b : a, and max(b, a) is b > a ? b : a: the
    // same choice, NaN included.
    using L = Lanes<4>;
    L peak(0.0f);
    for (; i + 4 <= n; i += 4) peak = max(max(abs(L::load(right + i)), abs(L::load(left + i))), peak);
    peak.store(m);
    for (; i < n; ++i) m[0] = std::max(m[0], both(i));
    return std::max(std::max(m[0], m[1]), std::max(m[2], m[3]));
}

void BloomSaturator::processSideBySide(const Job* jobs, int count, int n) {
    if (jobs == nullptr || count <= 0 || n <= 0) return;
    if (count == 1) {
        jobs[0].saturator->process(jobs[0].left, jobs[0].right, n, jobs[0].bloom, jobs[0].dcCoeff);
        return;
    }
    Group g;
    const SaturationKernels& kernels = jobs[0].saturator->kernels();
    for (int j = 0; j < count; ++j) {
        const Job& job = jobs[j];
        if (!(job.bloom >= 0.0001f)) continue;
        const float k = 0.3f * std::min(job.bloom, 1.0f);
        const float d = 2.0f * k;
        const float norm = 1.0f / (d + 1.0f);
        const int p = g.used / 2;
        g.sat[p] = job.saturator;
        g.d[p] = d;
        for (int side = 0; side < 2; ++side) {
            const int c = g.used + side;
            g.x[c] = side == 0 ? job.left : job.right;
            g.k[c] = k;
            g.norm[c] = norm;
            g.c[c] = job.dcCoeff;
        }
        g.used += 2;
        if (g.used == Group::kMaxLanes) runGroup(g, n, kernels);
    }
    if (g.used > 0) runGroup(g, n, kernels);
}

} // namespace lumo::dsp

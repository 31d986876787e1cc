// The bloom saturation of several voices side by side.
#include "engine/dsp/voice/voice_saturation.h"

#include "engine/dsp/common/sse2.h"

namespace lumo::dsp {

#if defined(LUMO_AVX2)
namespace {

// The curves eight and sixteen values at a time (saturation_curves).
__attribute__((target("avx2"))) LUMO_HOT_CALL int warmthShape8(float* x, int n, float drive, float g, float w) {
    return saturation_curves::warmth<8>(x, n, drive, g, w);
}
__attribute__((target("avx2"))) LUMO_HOT_CALL int bloomCurve8(const float* x, float* y, int m, float d) {
    return saturation_curves::bloom<8>(x, y, m, d);
}
__attribute__((LUMO_AVX512VL_TARGET)) LUMO_HOT_CALL int warmthShape16(float* x, int n, float drive, float g, float w) {
    return saturation_curves::warmth<16>(x, n, drive, g, w);
}
__attribute__((LUMO_AVX512VL_TARGET)) LUMO_HOT_CALL int bloomCurve16(const float* x, float* y, int m, float d) {
    return saturation_curves::bloom<16>(x, y, m, d);
}

} // namespace
#endif

void OscWarmth::shapeWide(float* x, int n, float drive, float g, float w, [[maybe_unused]] bool sixteen) {
#if defined(LUMO_AVX2)
    int done = sixteen ? warmthShape16(x, n, drive, g, w) : 0;
    done += warmthShape8(x + done, n - done, drive, g, w);
    shape<false>(x + done, n - done, drive, g, w);
#endif
}

#if defined(LUMO_AVX2)
__attribute__((target("avx2")))
#endif
void BloomSaturator::runWide(float* left, float* right, int n, float k, float d, float norm, float c) {
    run<false>(left, right, n, k, d, norm, c);
}

void BloomSaturator::approximateCurve(const float* x, float* y, int m, float d, [[maybe_unused]] SimdLevel level) {
    int i = 0;
#if defined(LUMO_AVX2)
    if (level >= SimdLevel::Avx2) {
        if (level == SimdLevel::Avx512) i = bloomCurve16(x, y, m, d);
        i += bloomCurve8(x + i, y + i, m - i, d);
    }
#endif
    i += saturation_curves::bloom<4>(x + i, y + i, m - i, d);
    saturation_curves::bloom<1>(x + i, y + i, m - i, d);
}

#if defined(LUMO_SSE2)
namespace {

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

#if defined(LUMO_AVX2)
__attribute__((target("avx2"))) LUMO_HOT_CALL int bloomRows8(const float* x, float* y, int count, const float* dRow) {
    return bloomRows<8>(x, y, count, dRow);
}
__attribute__((LUMO_AVX512VL_TARGET)) LUMO_HOT_CALL int bloomRows16(const float* x, float* y, int count,
                                                                  const float* dRow) {
    return bloomRows<16>(x, y, count, dRow);
}
#endif

// bloomRows over all `count` values (a multiple of four) at the widest form
// the level runs, as approximateCurve picks it.
void bloomCurveRows(const float* x, float* y, int count, const float* dRow, [[maybe_unused]] SimdLevel level) {
    int i = 0;
#if defined(LUMO_AVX2)
    if (level >= SimdLevel::Avx2) {
        if (level == SimdLevel::Avx512) i = bloomRows16(x, y, count, dRow);
        i += bloomRows8(x + i, y + i, count - i, dRow + (i & 15));
    }
#endif
    i += bloomRows<4>(x + i, y + i, count - i, dRow + (i & 15));
    bloomRows<1>(x + i, y + i, count - i, dRow + (i & 15));
}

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
// past `used` run on silence and are dropped.
template <int NV>
void runLanes(const Group& g, int n, SimdLevel level) {
    constexpr int L = 4 * NV;
    constexpr int kRows = kLaneScratch / L;
    alignas(16) float xs[kLaneScratch];
    alignas(16) float ys[kLaneScratch];
    alignas(16) float zeros[kRows] = {};
    alignas(16) float dRow[32];
    alignas(16) float prev[L] = {};
    alignas(16) float hp[L] = {};
    const int used = g.used;
    for (int j = 0; j < 32; ++j) dRow[j] = j % L < used ? g.d[(j % L) / 2] : 0.0f;
    for (int j = 0; j < used / 2; ++j) {
        prev[2 * j] = g.sat[j]->prevLeft;
        hp[2 * j] = g.sat[j]->hpLeft;
        prev[2 * j + 1] = g.sat[j]->prevRight;
        hp[2 * j + 1] = g.sat[j]->hpRight;
    }
    __m128 vc[NV], vn[NV], vk[NV], vp[NV], vh[NV];
    for (int v = 0; v < NV; ++v) {
        vc[v] = _mm_loadu_ps(g.c + 4 * v);
        vn[v] = _mm_loadu_ps(g.norm + 4 * v);
        vk[v] = _mm_loadu_ps(g.k + 4 * v);
        vp[v] = _mm_load_ps(prev + 4 * v);
        vh[v] = _mm_load_ps(hp + 4 * v);
    }
    for (int start = 0; start < n; start += kRows) {
        const int m = std::min(kRows, n - start);
        // Lanes in: four samples of four lanes at a time.
        for (int v = 0; v < NV; ++v) {
            const float* r[4];
            for (int j = 0; j < 4; ++j) r[j] = 4 * v + j < used ? g.x[4 * v + j] + start : zeros;
            int i = 0;
            for (; i + 4 <= m; i += 4) {
                __m128 r0 = _mm_loadu_ps(r[0] + i);
                __m128 r1 = _mm_loadu_ps(r[1] + i);
                __m128 r2 = _mm_loadu_ps(r[2] + i);
                __m128 r3 = _mm_loadu_ps(r[3] + i);
                _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
                _mm_store_ps(xs + (i + 0) * L + 4 * v, r0);
                _mm_store_ps(xs + (i + 1) * L + 4 * v, r1);
                _mm_store_ps(xs + (i + 2) * L + 4 * v, r2);
                _mm_store_ps(xs + (i + 3) * L + 4 * v, r3);
            }
            for (; i < m; ++i)
                for (int j = 0; j < 4; ++j) xs[i * L + 4 * v + j] = r[j][i];
        }
        bloomCurveRows(xs, ys, m * L, dRow, level);
        for (int i = 0; i < m; ++i) {
            for (int v = 0; v < NV; ++v) {
                const __m128 yi = _mm_load_ps(ys + i * L + 4 * v);
                const __m128 xi = _mm_load_ps(xs + i * L + 4 * v);
                vh[v] = _mm_add_ps(_mm_mul_ps(vc[v], vh[v]), _mm_sub_ps(yi, vp[v]));
                vp[v] = yi;
                _mm_store_ps(xs + i * L + 4 * v,
                             _mm_add_ps(xi, _mm_mul_ps(_mm_sub_ps(_mm_mul_ps(vh[v], vn[v]), xi), vk[v])));
            }
        }
        // Lanes out; silent lanes are not written.
        for (int v = 0; v < NV; ++v) {
            int i = 0;
            for (; i + 4 <= m; i += 4) {
                __m128 r0 = _mm_load_ps(xs + (i + 0) * L + 4 * v);
                __m128 r1 = _mm_load_ps(xs + (i + 1) * L + 4 * v);
                __m128 r2 = _mm_load_ps(xs + (i + 2) * L + 4 * v);
                __m128 r3 = _mm_load_ps(xs + (i + 3) * L + 4 * v);
                _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
                const __m128 rows[4] = {r0, r1, r2, r3};
                for (int j = 0; j < 4; ++j)
                    if (4 * v + j < used) _mm_storeu_ps(g.x[4 * v + j] + start + i, rows[j]);
            }
            for (; i < m; ++i)
                for (int j = 0; j < 4; ++j)
                    if (4 * v + j < used) g.x[4 * v + j][start + i] = xs[i * L + 4 * v + j];
        }
    }
    for (int v = 0; v < NV; ++v) {
        _mm_store_ps(prev + 4 * v, vp[v]);
        _mm_store_ps(hp + 4 * v, vh[v]);
    }
    for (int j = 0; j < used / 2; ++j) {
        g.sat[j]->prevLeft = prev[2 * j];
        g.sat[j]->prevRight = prev[2 * j + 1];
        g.sat[j]->hpLeft = flushTiny(hp[2 * j]);
        g.sat[j]->hpRight = flushTiny(hp[2 * j + 1]);
    }
}

void runGroup(Group& g, int n, SimdLevel level) {
    if (g.used > 8)
        runLanes<4>(g, n, level);
    else if (g.used > 4)
        runLanes<2>(g, n, level);
    else
        runLanes<1>(g, n, level);
    g.used = 0;
}

} // namespace
#endif

float OscWarmth::blockPeak(const float* left, const float* right, int n) {
    auto both = [&](int i) { return std::max(std::fabs(left[i]), std::fabs(right[i])); };
    float m[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    int i = 0;
#if defined(LUMO_SSE2)
    // std::max(a, b) is a < b ? b : a, and _mm_max_ps(b, a) is b > a ? b : a:
    // the same choice, NaN included.
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    __m128 peak = _mm_setzero_ps();
    for (; i + 4 <= n; i += 4) {
        const __m128 l = _mm_and_ps(_mm_loadu_ps(left + i), magnitude);
        const __m128 r = _mm_and_ps(_mm_loadu_ps(right + i), magnitude);
        peak = _mm_max_ps(_mm_max_ps(r, l), peak);
    }
    _mm_storeu_ps(m, peak);
#endif
    for (; i < n; ++i) m[0] = std::max(m[0], both(i));
    return std::max(std::max(m[0], m[1]), std::max(m[2], m[3]));
}

void BloomSaturator::processSideBySide(const Job* jobs, int count, int n) {
    if (jobs == nullptr || count <= 0 || n <= 0) return;
#if defined(LUMO_SSE2)
    if (count == 1) {
        jobs[0].saturator->process(jobs[0].left, jobs[0].right, n, jobs[0].bloom, jobs[0].dcCoeff);
        return;
    }
    Group g;
    const SimdLevel level = jobs[0].saturator->simdLevel();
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
        if (g.used == Group::kMaxLanes) runGroup(g, n, level);
    }
    if (g.used > 0) runGroup(g, n, level);
#endif
}

} // namespace lumo::dsp

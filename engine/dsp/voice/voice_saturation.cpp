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
__attribute__((target("avx2"))) int bloomCurve8(const float* x, float* y, int m, float d) {
    return saturation_curves::bloom<8>(x, y, m, d);
}
__attribute__((LUMO_AVX512VL_TARGET)) LUMO_HOT_CALL int warmthShape16(float* x, int n, float drive, float g, float w) {
    return saturation_curves::warmth<16>(x, n, drive, g, w);
}
__attribute__((LUMO_AVX512VL_TARGET)) int bloomCurve16(const float* x, float* y, int m, float d) {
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

constexpr int kChunk = 64;

// Up to 4 NV sides (two per saturator) through the DC blockers and the blend,
// the curve already applied: y holds each side's curve, x its input, which the
// blend overwrites. Per lane exactly the arithmetic of BloomSaturator::run.
// Lanes past `used` run on silence and are dropped.
template <int NV>
void runLanes(float* const* x, float* const* y, const float* c, const float* norm, const float* k, float* prev,
              float* hp, int used, int m) {
    constexpr int L = 4 * NV;
    alignas(16) float xs[kChunk * L];
    alignas(16) float ys[kChunk * L];
    alignas(16) float zeros[kChunk] = {};
    // Lanes in: four samples of four lanes at a time.
    auto in = [&](float* const* src, float* dst) {
        for (int v = 0; v < NV; ++v) {
            const float* r[4];
            for (int j = 0; j < 4; ++j) r[j] = 4 * v + j < used ? src[4 * v + j] : zeros;
            int i = 0;
            for (; i + 4 <= m; i += 4) {
                __m128 r0 = _mm_loadu_ps(r[0] + i);
                __m128 r1 = _mm_loadu_ps(r[1] + i);
                __m128 r2 = _mm_loadu_ps(r[2] + i);
                __m128 r3 = _mm_loadu_ps(r[3] + i);
                _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
                _mm_store_ps(dst + (i + 0) * L + 4 * v, r0);
                _mm_store_ps(dst + (i + 1) * L + 4 * v, r1);
                _mm_store_ps(dst + (i + 2) * L + 4 * v, r2);
                _mm_store_ps(dst + (i + 3) * L + 4 * v, r3);
            }
            for (; i < m; ++i)
                for (int j = 0; j < 4; ++j) dst[i * L + 4 * v + j] = r[j][i];
        }
    };
    in(x, xs);
    in(y, ys);
    __m128 vc[NV], vn[NV], vk[NV], vp[NV], vh[NV];
    for (int v = 0; v < NV; ++v) {
        vc[v] = _mm_loadu_ps(c + 4 * v);
        vn[v] = _mm_loadu_ps(norm + 4 * v);
        vk[v] = _mm_loadu_ps(k + 4 * v);
        vp[v] = _mm_loadu_ps(prev + 4 * v);
        vh[v] = _mm_loadu_ps(hp + 4 * v);
    }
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
    for (int v = 0; v < NV; ++v) {
        _mm_storeu_ps(prev + 4 * v, vp[v]);
        _mm_storeu_ps(hp + 4 * v, vh[v]);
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
                if (4 * v + j < used) _mm_storeu_ps(x[4 * v + j] + i, rows[j]);
        }
        for (; i < m; ++i)
            for (int j = 0; j < 4; ++j)
                if (4 * v + j < used) x[4 * v + j][i] = xs[i * L + 4 * v + j];
    }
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

void runGroup(Group& g, int n, SimdLevel level) {
    const int pairs = g.used / 2;
    alignas(16) float yBuf[Group::kMaxLanes][kChunk];
    float* y[Group::kMaxLanes] = {};
    alignas(16) float prev[Group::kMaxLanes] = {};
    alignas(16) float hp[Group::kMaxLanes] = {};
    for (int j = 0; j < pairs; ++j) {
        prev[2 * j] = g.sat[j]->prevLeft;
        hp[2 * j] = g.sat[j]->hpLeft;
        prev[2 * j + 1] = g.sat[j]->prevRight;
        hp[2 * j + 1] = g.sat[j]->hpRight;
    }
    for (int c = 0; c < g.used; ++c) y[c] = yBuf[c];
    for (int start = 0; start < n; start += kChunk) {
        const int m = std::min(kChunk, n - start);
        float* x[Group::kMaxLanes] = {};
        for (int c = 0; c < g.used; ++c) {
            x[c] = g.x[c] + start;
            BloomSaturator::approximateCurve(x[c], y[c], m, g.d[c / 2], level);
        }
        if (g.used > 8)
            runLanes<4>(x, y, g.c, g.norm, g.k, prev, hp, g.used, m);
        else if (g.used > 4)
            runLanes<2>(x, y, g.c, g.norm, g.k, prev, hp, g.used, m);
        else
            runLanes<1>(x, y, g.c, g.norm, g.k, prev, hp, g.used, m);
    }
    for (int j = 0; j < pairs; ++j) {
        g.sat[j]->prevLeft = prev[2 * j];
        g.sat[j]->prevRight = prev[2 * j + 1];
        g.sat[j]->hpLeft = flushTiny(hp[2 * j]);
        g.sat[j]->hpRight = flushTiny(hp[2 * j + 1]);
    }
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

// 2^x and tanh x of floats in double precision: against the library's double
// functions rounded to float, at the edges of their ranges, in their run
// forms, and the same bits on every platform the engine is built for.
#include "engine/dsp/common/exp_run.h"
#include "engine/dsp/common/sine_run.h"
#include "engine/dsp/voice/sub_oscillator.h"

#include "float_bits.h"
#include "tests/support/simd_levels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace {
namespace exp_run_test {

using namespace lumo::dsp;
using namespace float_bits;

namespace {

// Every stride-th float of one sign from 2^-40 up to `limit`, both signs.
std::vector<float> sweep(float limit, std::uint32_t stride) {
    std::vector<float> x;
    for (std::uint32_t u = bitsOf(0x1p-40f); fromBits(u) <= limit; u += stride) {
        x.push_back(fromBits(u));
        x.push_back(-fromBits(u));
    }
    return x;
}

} // namespace

TEST(ExpRun, MatchesTheRoundedDoubleFunctionsOverSweeps) {
    struct Case {
        const char* name;
        float (*own)(float);
        double (*reference)(double);
        float limit;
    };
    const Case cases[] = {
        {"exp2", exp2Of, [](double v) { return std::exp2(v); }, 160.0f},
        {"tanh", tanhOf, [](double v) { return std::tanh(v); }, 20.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto x = sweep(c.limit, 700);
        ASSERT_GT(x.size(), 1'000'000u);
        std::size_t off = 0;
        for (float v : x) {
            const float got = c.own(v);
            const auto want = static_cast<float>(c.reference(static_cast<double>(v)));
            ASSERT_LE(ulpsApart(got, want), 1) << v;
            off += got != want;
        }
        // Off by one only where the exact value all but ties between two floats.
        EXPECT_LE(off, x.size() / 100'000);
    }
}

TEST(ExpRun, EdgesAndValuesThatAreNotFinite) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float x, exp2, tanh;
    };
    const Case cases[] = {
        {0.0f, 1.0f, 0.0f},
        {1.0f, 2.0f, static_cast<float>(std::tanh(1.0))},
        {-1.0f, 0.5f, static_cast<float>(std::tanh(-1.0))},
        {10.0f, 1024.0f, 1.0f},
        {-126.0f, 0x1p-126f, -1.0f},  // the smallest normal float
        {-149.0f, 0x1p-149f, -1.0f},  // the smallest subnormal
        {-150.0f, 0.0f, -1.0f},       // half of it ties to even: zero
        {-1000.0f, 0.0f, -1.0f},
        {127.0f, 0x1p127f, 1.0f},
        {128.0f, inf, 1.0f},
        {1000.0f, inf, 1.0f},
        {inf, inf, 1.0f},
        {-inf, 0.0f, -1.0f},
        {0x1p-30f, 1.0f, 0x1p-30f},
        {0.0625f, static_cast<float>(std::exp2(0.0625)), static_cast<float>(std::tanh(0.0625))},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(exp2Of(c.x), c.exp2) << c.x;
        EXPECT_EQ(tanhOf(c.x), c.tanh) << c.x;
    }
    EXPECT_EQ(bitsOf(tanhOf(-0.0f)), bitsOf(-0.0f));
    EXPECT_EQ(bitsOf(tanhOf(0.0f)), bitsOf(0.0f));
    EXPECT_TRUE(std::isnan(exp2Of(nan)));
    EXPECT_TRUE(std::isnan(tanhOf(nan)));
    // Whole powers come out exact.
    for (int k = -149; k <= 127; ++k) ASSERT_EQ(exp2Of(static_cast<float>(k)), std::ldexp(1.0f, k)) << k;
}

TEST(ExpRun, RunFormsGiveTheOneValueBits) {
    auto x = sweep(160.0f, 100'003);
    x.push_back(std::numeric_limits<float>::infinity());
    const int n = static_cast<int>(x.size());
    std::vector<float> e(x.size()), t(x.size());
    exp2Run(x.data(), e.data(), n);
    tanhRun(x.data(), t.data(), n);
    for (std::size_t i = 0; i < x.size(); ++i) {
        ASSERT_EQ(bitsOf(e[i]), bitsOf(exp2Of(x[i]))) << x[i];
        ASSERT_EQ(bitsOf(t[i]), bitsOf(tanhOf(x[i]))) << x[i];
    }
    exp2Run(x.data(), x.data(), n);  // in place
    EXPECT_EQ(x, e);
}

namespace {

// The lane forms on sixteen values: tanhOf and its picking form on the
// floats x, exp2Double on the doubles y. Sixteen at a time in eight-double
// vectors (AVX-512; the picking form there on four-double ones), four at a
// time in four-double vectors (AVX2), or in pairs of two-double vectors and
// two at a time (SSE2).
struct ExpRows {
    float tanh[16], picking[16];
    double exp2[16];
};
using ExpForm = void (*)(const float*, const double*, ExpRows&);

__attribute__((LUMO_AVX512VL_TARGET)) void expSixteen(const float* x, const double* y, ExpRows& out) {
    for (int k = 0; k < 16; k += 8) {
        exp_detail::tanhOf<8, false>(Lanes<8>::load(x + k)).store(out.tanh + k);
        _mm512_storeu_pd(out.exp2 + k, exp_detail::exp2Double(DoubleLanes<8>(_mm512_loadu_pd(y + k))).v);
    }
    for (int k = 0; k < 16; k += 4) _mm_storeu_ps(out.picking + k, avx2::tanhOf4Picking(_mm_loadu_ps(x + k)));
}
__attribute__((target("avx2"))) void expEights(const float* x, const double* y, ExpRows& out) {
    for (int k = 0; k < 16; k += 4) {
        _mm_storeu_ps(out.tanh + k, avx2::tanhOf4(_mm_loadu_ps(x + k)));
        _mm_storeu_ps(out.picking + k, avx2::tanhOf4Picking(_mm_loadu_ps(x + k)));
        _mm256_storeu_pd(out.exp2 + k, avx2::exp2Of4(_mm256_loadu_pd(y + k)));
    }
}
void expFours(const float* x, const double* y, ExpRows& out) {
    for (int k = 0; k < 16; k += 4) {
        _mm_storeu_ps(out.tanh + k, sse2::tanhOf4(_mm_loadu_ps(x + k)));
        _mm_storeu_ps(out.picking + k, sse2::tanhOf4Picking(_mm_loadu_ps(x + k)));
    }
    for (int k = 0; k < 16; k += 2) _mm_storeu_pd(out.exp2 + k, sse2::exp2Of2(_mm_loadu_pd(y + k)));
}

ExpForm expFormAt(SimdLevel level) {
    return orvanta::test::laneFormAt<ExpForm>(level, expFours, expEights, expSixteen);
}

std::uint64_t doubleBits(double d) {
    std::uint64_t u;
    std::memcpy(&u, &d, 8);
    return u;
}

class ExpRunLanes : public orvanta::test::AtSimdLevel {};

} // namespace

TEST_P(ExpRunLanes, EveryWidthGivesTheOneValueBits) {
    // tanh: a sweep across both sides of the series' edge and the clamp;
    // exp2: the clamped range [-152, 129] and its ends, whole and half
    // arguments (where k's rounding ties), the subnormal results. Then each
    // value whose sign or magnitude takes a special path in every lane, the
    // lanes beside it alternately below and above the series' edge (so a
    // vector needs the series in some lanes only, or in none).
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> x = sweep(40.0f, 997);
    std::vector<double> y;
    for (double v = -152.0; v <= 129.0; v += 0.01171875) y.push_back(v);
    for (double v : {-152.0, 129.0, -149.5, -150.0, -126.5, -0.5, 0.5, 1.5, 127.5, 128.5, 0x1p-1074, -0x1p-1074})
        y.push_back(v);
    const float special[] = {0.0f, -0.0f, 0x1p-149f, -0x1p-130f, 0x1p-126f, 0.01f, std::nextafter(0.0625f, 0.0f),
                             0.0625f, -0.0625f, -std::nextafter(0.0625f, 1.0f), -0.7f, 3.0f,
                             std::nextafter(20.0f, 0.0f), 20.0f, -20.0f, std::nextafter(20.0f, 30.0f), 1e30f,
                             std::numeric_limits<float>::max(), inf, -inf, nan, -nan, fromBits(0x7FC00123u)};
    for (int lane = 0; lane < 16; ++lane)
        for (float v : special)
            for (int k = 0; k < 16; ++k) {
                x.push_back(k == lane ? v : (k % 2 == 0 ? 0.03f * static_cast<float>(k) : 0.5f + static_cast<float>(k)));
                y.push_back(k == lane ? static_cast<double>(v) : -3.25 * static_cast<double>(k));
            }
    // The doubles' special values that exp2Double passes through: NaN, and
    // zeros of both signs.
    y.push_back(std::numeric_limits<double>::quiet_NaN());
    y.push_back(-0.0);
    const std::size_t n = (std::max(x.size(), y.size()) + 15) / 16 * 16;
    x.resize(n, 0.5f);
    y.resize(n, 1.0);
    // exp2Double is defined on [-152, 129] and NaN: keep the rest out.
    for (double& v : y)
        if (!(std::isnan(v) || (v >= -152.0 && v <= 129.0))) v = 2.0;
    const ExpForm form = expFormAt(GetParam());
    for (std::size_t i = 0; i < x.size(); i += 16) {
        ExpRows out;
        form(x.data() + i, y.data() + i, out);
        for (std::size_t k = 0; k < 16; ++k) {
            const float tanh = tanhOf(x[i + k]);
            const double exp2 = exp_detail::exp2Double(y[i + k]);
            if (std::isnan(tanh)) {
                ASSERT_TRUE(std::isnan(out.tanh[k]) && std::isnan(out.picking[k])) << x[i + k];
            } else {
                ASSERT_EQ(bitsOf(out.tanh[k]), bitsOf(tanh)) << x[i + k];
                ASSERT_EQ(bitsOf(out.picking[k]), bitsOf(tanh)) << x[i + k];
            }
            if (std::isnan(exp2))
                ASSERT_TRUE(std::isnan(out.exp2[k])) << y[i + k];
            else
                ASSERT_EQ(doubleBits(out.exp2[k]), doubleBits(exp2)) << y[i + k];
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, ExpRunLanes, orvanta::test::kEverySimdLevel, orvanta::test::simdLevelName);

TEST(ExpRun, PickingTanhGivesTheOneValueBits) {
    // Every four-lane combination of values on both sides of the series' edge
    // (so each pair of lanes is all below it, all at or above it, or mixed),
    // with the clamp, infinities and NaN among them.
    const float v[] = {0.0f, -0.0f, 0.01f, -0.05f, std::nextafter(0.0625f, 0.0f), 0x1p-149f, 0.0625f, -0.0625f,
                       0.5f, -3.0f, 25.0f, -std::numeric_limits<float>::infinity(),
                       std::numeric_limits<float>::quiet_NaN()};
    for (float a : v)
        for (float b : v)
            for (float c : v)
                for (float d : v) {
                    alignas(16) float got[4];
                    _mm_store_ps(got, sse2::tanhOf4Picking(_mm_setr_ps(a, b, c, d)));
                    const float x[4] = {a, b, c, d};
                    for (int k = 0; k < 4; ++k) {
                        const float want = tanhOf(x[k]);
                        if (std::isnan(want))
                            ASSERT_TRUE(std::isnan(got[k]));
                        else
                            ASSERT_EQ(bitsOf(got[k]), bitsOf(want)) << a << " " << b << " " << c << " " << d;
                    }
                }
}

namespace {

// The AVX2 forms on the four floats at x (compiled for AVX2 here, called only
// where the processor has it).
__attribute__((target("avx2"))) void wideTanhOf4(const float* x, float* plain, float* picking) {
    const __m128 v = _mm_loadu_ps(x);
    _mm_storeu_ps(plain, avx2::tanhOf4(v));
    _mm_storeu_ps(picking, avx2::tanhOf4Picking(v));
}

} // namespace

TEST(ExpRun, AvxTanhGivesTheSseBits) {
    ORVANTA_SKIP_WITHOUT_SIMD_LEVEL(SimdLevel::Avx2);
    // Every four-lane combination of values around the series' edge and the
    // clamp, signed zeros, denormals, infinities and NaNs of either sign; the
    // bits must match the SSE2 forms' exactly, NaNs included.
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float v[] = {0.0f, -0.0f, 0x1p-149f, -0x1p-130f, 0.01f, std::nextafter(0.0625f, 0.0f), 0.0625f,
                       -std::nextafter(0.0625f, 1.0f), -0.7f, 3.0f, std::nextafter(20.0f, 0.0f), -20.0f,
                       std::nextafter(20.0f, 30.0f), 1e30f, inf, -inf, nan, -nan};
    for (float a : v)
        for (float b : v)
            for (float c : v)
                for (float d : v) {
                    const float x[4] = {a, b, c, d};
                    alignas(16) float sse[4], ssePicking[4];
                    float avx[4], avxPicking[4];
                    _mm_store_ps(sse, sse2::tanhOf4(_mm_loadu_ps(x)));
                    _mm_store_ps(ssePicking, sse2::tanhOf4Picking(_mm_loadu_ps(x)));
                    wideTanhOf4(x, avx, avxPicking);
                    for (int k = 0; k < 4; ++k) {
                        ASSERT_EQ(bitsOf(avx[k]), bitsOf(sse[k])) << a << " " << b << " " << c << " " << d;
                        ASSERT_EQ(bitsOf(avxPicking[k]), bitsOf(ssePicking[k])) << a << " " << b << " " << c << " " << d;
                    }
                }
    // And a sweep across both bounds, four lanes at a time.
    auto x = sweep(25.0f, 997);
    while (x.size() % 4 != 0) x.push_back(0.5f);
    for (std::size_t i = 0; i < x.size(); i += 4) {
        alignas(16) float sse[4];
        float avx[4], avxPicking[4];
        _mm_store_ps(sse, sse2::tanhOf4(_mm_loadu_ps(x.data() + i)));
        wideTanhOf4(x.data() + i, avx, avxPicking);
        for (int k = 0; k < 4; ++k) {
            ASSERT_EQ(bitsOf(avx[k]), bitsOf(sse[k])) << x[i + k];
            ASSERT_EQ(bitsOf(avxPicking[k]), bitsOf(sse[k])) << x[i + k];
        }
    }
}

TEST(ExpRun, EveryPlatformComputesTheSameBits) {
    // One digest over the own sine, 2^x and tanh on a sweep and over a
    // sub-oscillator render (whose pitch factors are all exactly 1 here):
    // the Linux and the Windows build must both give this constant, at every
    // SIMD level (ctest's simd.engine.<level> entries).
    ORVANTA_AT_THE_SIMD_LEVEL_ASKED();
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (float v : sweep(20.0f, 4099)) {
        h = fnv1a(h, exp2Of(v * 7.0f));
        h = fnv1a(h, tanhOf(v));
        h = fnv1a(h, sineOf(v * 0.3f));
    }
    const SubSettings s{0.7f, 0.0f, 0.0f, 0.0f, 0.0f};
    float phase = 0.0f;
    std::vector<float> l(48000, 0.0f), r(48000, 0.0f);
    for (int i = 0; i < 48000; i += 100)
        renderSub(phase, l.data() + i, r.data() + i, 100, s, 261.6256f, 48000.0, engineSimdLevel());
    for (float v : l) h = fnv1a(h, v);
    EXPECT_EQ(h, 0x4aa8cd1b0f209c49ull);
}

} // namespace exp_run_test
} // namespace

// tanh x evaluated in float arithmetic: within its stated two float steps of
// the correctly rounded tanh over the whole float range, at the edges of its
// two pieces and for values that are not finite, and the same bits from the
// one-value, SSE2 and AVX2 forms and on every platform.
#include "engine/dsp/common/exp_run.h"
#include "engine/dsp/common/tanh_single.h"

#include "float_bits.h"
#include "tests/support/simd_levels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace {
namespace tanh_single_test {

using namespace lumo::dsp;
using namespace float_bits;

namespace {

const float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Every stride-th float from +0 up to +inf, both signs.
std::vector<float> sweep(std::uint32_t stride) {
    std::vector<float> x;
    for (std::uint32_t u = 0; u <= bitsOf(kInf); u += stride) {
        x.push_back(fromBits(u));
        x.push_back(-fromBits(u));
    }
    return x;
}

// Values around the two pieces' edge, the clamp and the point from which
// tanh rounds to 1, signed zeros, subnormals, infinities and NaNs of either
// sign.
std::vector<float> awkward() {
    std::vector<float> v{0.0f, 0x1p-149f, 0x1p-126f, 0x1p-60f, 0x1p-12f, 0.3f, 0.55f, std::nextafter(0.55f, 0.0f),
                         std::nextafter(0.55f, 1.0f), 1.0f, 9.0f, 9.1f, 10.0f, std::nextafter(10.0f, 11.0f), 1e30f,
                         std::numeric_limits<float>::max(), kInf};
    const std::size_t positive = v.size();
    for (std::size_t i = 0; i < positive; ++i) v.push_back(-v[i]);
    v.push_back(kNaN);
    v.push_back(-kNaN);
    v.push_back(fromBits(0x7F800001u)); // signalling, smallest payload
    v.push_back(fromBits(0xFFC00123u));
    return v;
}

void expectSameBits(float got, float want, float x) {
    if (std::isnan(want))
        ASSERT_TRUE(std::isnan(got)) << x;
    else
        ASSERT_EQ(bitsOf(got), bitsOf(want)) << x;
}

} // namespace

TEST(TanhSingle, WithinTwoStepsOfTheRoundedTanhOverEveryRange) {
    // Against the double-precision form (the correctly rounded float) on a
    // sweep of the whole float line. Over all four billion floats the result
    // is that float on 99.8 % of them, one step away on 8.8 million and two
    // steps away on 31 thousand, all of those between 0.55 and 1 in magnitude.
    const auto x = sweep(613);
    ASSERT_GT(x.size(), 6'900'000u);
    std::size_t off = 0;
    for (float v : x) {
        const float got = tanhSingle(v);
        const float want = tanhOf(v);
        ASSERT_LE(ulpsApart(got, want), 2) << v;
        off += got != want;
    }
    EXPECT_LE(off, x.size() / 100);
}

TEST(TanhSingle, EdgesAndValuesThatAreNotFinite) {
    struct Case {
        float x, tanh;
    };
    const Case cases[] = {
        {0x1p-149f, 0x1p-149f}, // tanh x = x in float below about 2^-12
        {0x1p-13f, 0x1p-13f},
        {9.1f, 1.0f},           // rounds to 1 from about 9.02 on
        {10.0f, 1.0f},
        {1e30f, 1.0f},
        {kInf, 1.0f},
        {-kInf, -1.0f},
        {-std::numeric_limits<float>::max(), -1.0f},
    };
    for (const Case& c : cases) EXPECT_EQ(tanhSingle(c.x), c.tanh) << c.x;
    EXPECT_EQ(bitsOf(tanhSingle(0.0f)), bitsOf(0.0f));
    EXPECT_EQ(bitsOf(tanhSingle(-0.0f)), bitsOf(-0.0f));
    for (float nan : {kNaN, -kNaN, fromBits(0x7F800001u), fromBits(0xFFC00123u)})
        EXPECT_TRUE(std::isnan(tanhSingle(nan))) << bitsOf(nan);
    // Odd.
    for (float v : awkward()) {
        if (!std::isnan(v)) {
            EXPECT_EQ(bitsOf(tanhSingle(-v)), bitsOf(-tanhSingle(v))) << v;
        }
    }
}

TEST(TanhSingle, RunFormGivesTheOneValueBits) {
    auto x = sweep(100'003);
    for (float v : awkward()) x.push_back(v);
    std::vector<float> t(x.size());
    tanhSingleRun(x.data(), t.data(), static_cast<int>(x.size()));
    for (std::size_t i = 0; i < x.size(); ++i) expectSameBits(t[i], tanhSingle(x[i]), x[i]);
    tanhSingleRun(x.data(), x.data(), static_cast<int>(x.size())); // in place
    for (std::size_t i = 0; i < x.size(); ++i) expectSameBits(x[i], t[i], t[i]);
}

namespace {

// The lane forms on the sixteen floats at x: sixteen lanes (AVX-512), eight
// twice (AVX2) or four four times (SSE2).
__attribute__((LUMO_AVX512VL_TARGET)) void tanhSixteen(const float* x, float* out) {
    _mm512_storeu_ps(out, avx2::tanhSingle16(_mm512_loadu_ps(x)));
}
__attribute__((target("avx2"))) void tanhEights(const float* x, float* out) {
    for (int k = 0; k < 16; k += 8) _mm256_storeu_ps(out + k, avx2::tanhSingle8(_mm256_loadu_ps(x + k)));
}
void tanhFours(const float* x, float* out) {
    for (int k = 0; k < 16; k += 4) _mm_storeu_ps(out + k, sse2::tanhSingle4(_mm_loadu_ps(x + k)));
}

void (*tanhFormAt(SimdLevel level))(const float*, float*) {
    return orvanta::test::laneFormAt(level, tanhFours, tanhEights, tanhSixteen);
}

class TanhSingleLanes : public orvanta::test::AtSimdLevel {};

} // namespace

TEST_P(TanhSingleLanes, GiveTheOneValueBits) {
    // A sweep of the whole float line and every awkward value in every lane.
    auto x = sweep(9973);
    const auto v = awkward();
    for (int lane = 0; lane < 16; ++lane)
        for (float a : v) {
            for (int k = 0; k < 16; ++k) x.push_back(k == lane ? a : 0.25f * static_cast<float>(k));
        }
    while (x.size() % 16 != 0) x.push_back(0.75f);
    const auto form = tanhFormAt(GetParam());
    for (std::size_t i = 0; i < x.size(); i += 16) {
        float lanes[16];
        form(x.data() + i, lanes);
        for (std::size_t k = 0; k < 16; ++k) expectSameBits(lanes[k], tanhSingle(x[i + k]), x[i + k]);
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, TanhSingleLanes, orvanta::test::kEverySimdLevel, orvanta::test::simdLevelName);

TEST(TanhSingle, EveryPlatformComputesTheSameBits) {
    // The Linux and the Windows build must both give this constant.
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (float v : sweep(40'009)) h = fnv1a(h, tanhSingle(v));
    EXPECT_EQ(h, 0x1f5d5510bae0a0fdull);
}

} // namespace tanh_single_test
} // namespace

// The double-precision sine and cosine of float arguments used by the chorus's
// sweeps: against the library's double sine rounded to float over the
// arguments the sweeps produce, and the run forms against the one-value forms.
#include "engine/dsp/common/sine_run.h"

#include "float_bits.h"
#include "tests/support/simd_levels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numbers>
#include <vector>

namespace {
namespace sine_run_test {

using namespace lumo::dsp;
using namespace float_bits;

namespace {

// The arguments: every 13th float in [2^-12, 7.25] (past 2 pi plus the largest
// phase step), every float within 3000 of each multiple of pi/2 up to 2 pi (where
// the results are smallest and the reduction matters most), the classic sweep's
// 2 pi x phase on a grid of 2^-18 cycles, and the same arguments negated.
std::vector<float> sweepArguments() {
    std::vector<float> x;
    for (std::uint32_t u = bitsOf(0x1p-12f); fromBits(u) <= 7.25f; u += 13) x.push_back(fromBits(u));
    for (int k = 1; k <= 4; ++k) {
        const std::uint32_t at = bitsOf(static_cast<float>(k * std::numbers::pi / 2.0));
        for (std::uint32_t u = at - 3000; u <= at + 3000; ++u) x.push_back(fromBits(u));
    }
    constexpr float twoPi = 2.0f * std::numbers::pi_v<float>;
    for (int i = 0; i < (1 << 18); ++i) x.push_back(twoPi * (static_cast<float>(i) * 0x1p-18f));
    const std::size_t positive = x.size();
    for (std::size_t i = 0; i < positive; ++i) x.push_back(-x[i]);
    return x;
}

// sinesOfTurn8 of x[0 .. 7], two to an eight-double vector (AVX-512).
__attribute__((LUMO_AVX512VL_TARGET, noinline)) void sinesOnEightDoubles(const __m128 (&x)[8], __m128 (&out)[8]) {
    __m512d wide[4];
    for (int k = 0; k < 4; ++k) wide[k] = _mm512_cvtps_pd(_mm256_set_m128(x[2 * k + 1], x[2 * k]));
    __m256 sines[4];
    avx2::sinesOfTurn8(wide, sines);
    for (int k = 0; k < 4; ++k) {
        out[2 * k] = _mm256_castps256_ps128(sines[k]);
        out[2 * k + 1] = _mm256_extractf128_ps(sines[k], 1);
    }
}

// How many of the floats from `from` to `to` (bit patterns, `to` included,
// every `stride`th) sineOfTurn4, sinesOfTurn4 on eight vectors side by side,
// or (eightDoubles, AVX-512) sinesOfTurn8, gives other bits for than
// sineOf4; the first such argument into *first.
__attribute__((target("avx2"))) std::uint64_t turnFormsDiffering(std::uint32_t from, std::uint32_t to,
                                                                 std::uint32_t stride, float* first,
                                                                 bool eightDoubles) {
    std::uint64_t differing = 0;
    const auto s = static_cast<std::int32_t>(stride);
    const __m128i step = _mm_set1_epi32(4 * s);
    const __m128i end = _mm_set1_epi32(static_cast<std::int32_t>(to));
    __m128i u = _mm_add_epi32(_mm_set1_epi32(static_cast<std::int32_t>(from)), _mm_setr_epi32(0, s, 2 * s, 3 * s));
    for (std::uint64_t at = from; at <= to; at += 32ull * stride) {
        // Lanes past `to` (positive floats, whose patterns compare as signed
        // integers) repeat it.
        __m128 x[8], side[8];
        for (int k = 0; k < 8; ++k, u = _mm_add_epi32(u, step))
            x[k] = side[k] = _mm_castsi128_ps(_mm_min_epi32(u, end));
        __m128 eight[8];
        if (eightDoubles) sinesOnEightDoubles(x, eight);
        avx2::sinesOfTurn4(side);
        for (int k = 0; k < 8; ++k) {
            const __m128i reference = _mm_castps_si128(avx2::sineOf4(x[k]));
            __m128i same = _mm_and_si128(_mm_cmpeq_epi32(_mm_castps_si128(avx2::sineOfTurn4(x[k])), reference),
                                         _mm_cmpeq_epi32(_mm_castps_si128(side[k]), reference));
            if (eightDoubles) same = _mm_and_si128(same, _mm_cmpeq_epi32(_mm_castps_si128(eight[k]), reference));
            const int mask = _mm_movemask_ps(_mm_castsi128_ps(same));
            if (mask == 0xF) continue;
            alignas(16) float xs[4];
            _mm_store_ps(xs, x[k]);
            for (int lane = 0; lane < 4; ++lane) {
                if ((mask & (1 << lane)) != 0) continue;
                if (differing == 0) *first = xs[lane];
                ++differing;
            }
        }
    }
    return differing;
}

// The float next above 2 pi: the largest 2 pi x phase for a phase below 1.
constexpr float kTurn = 2.0f * std::numbers::pi_v<float>;

// The one-turn forms of a level above SSE2: on four-double vectors (AVX2),
// and on eight-double ones besides (AVX-512).
class SineRunTurnForms : public orvanta::test::AtSimdLevel {};

} // namespace

TEST_P(SineRunTurnForms, GiveTheSameBitsOverATurn) {
    // Every 1009th float from 0 to a few past 2 pi, and every float within
    // 2^16 of each multiple of pi/2 (near pi and 2 pi the reduced argument is
    // small and its rounding matters most).
    const bool eightDoubles = GetParam() == SimdLevel::Avx512;
    ASSERT_GT(static_cast<double>(kTurn), 2.0 * std::numbers::pi);
    float first = 0.0f;
    EXPECT_EQ(turnFormsDiffering(0, bitsOf(kTurn) + 3, 1009, &first, eightDoubles), 0u) << "first at " << first;
    for (int k = 1; k <= 4; ++k) {
        const std::uint32_t at = bitsOf(static_cast<float>(k * std::numbers::pi / 2.0));
        EXPECT_EQ(turnFormsDiffering(at - (1u << 16), std::min(at + (1u << 16), bitsOf(kTurn) + 3), 1, &first,
                                     eightDoubles), 0u)
            << "first at " << first;
    }
}

// Every float of the turn, about 1.09e9 of them: a minute under the
// sanitizers, a few seconds optimised (--gtest_also_run_disabled_tests).
TEST_P(SineRunTurnForms, DISABLED_GiveTheSameBitsForEveryFloatOfATurn) {
    float first = 0.0f;
    EXPECT_EQ(turnFormsDiffering(0, bitsOf(kTurn) + 3, 1, &first, GetParam() == SimdLevel::Avx512), 0u)
        << "first at " << first;
}

INSTANTIATE_TEST_SUITE_P(Levels, SineRunTurnForms, orvanta::test::kWideSimdLevels, orvanta::test::simdLevelName);

TEST(SineRun, MatchesTheRoundedDoubleSineAndCosineOverTheSweepArguments) {
    const auto x = sweepArguments();
    ASSERT_GT(x.size(), 1'000'000u);
    std::vector<float> runSine(x.size()), runCosine(x.size());
    sineRun(x.data(), runSine.data(), static_cast<int>(x.size()));
    cosineRun(x.data(), runCosine.data(), static_cast<int>(x.size()));
    std::size_t sineOff = 0, cosineOff = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const float s = sineOf(x[i]);
        const float c = cosineOf(x[i]);
        const auto refS = static_cast<float>(std::sin(static_cast<double>(x[i])));
        const auto refC = static_cast<float>(std::cos(static_cast<double>(x[i])));
        ASSERT_LE(ulpsApart(s, refS), 1) << "sin " << x[i];
        ASSERT_LE(ulpsApart(c, refC), 1) << "cos " << x[i];
        sineOff += s != refS;
        cosineOff += c != refC;
        // The run forms give the same bits as the one-value forms.
        ASSERT_EQ(bitsOf(runSine[i]), bitsOf(s)) << x[i];
        ASSERT_EQ(bitsOf(runCosine[i]), bitsOf(c)) << x[i];
    }
    // Off by one only where the exact value all but ties between two floats:
    // a handful in a million at most (none against a correctly rounded
    // library sine).
    EXPECT_LE(sineOff, x.size() / 200'000);
    EXPECT_LE(cosineOff, x.size() / 200'000);
}

namespace {

// The lane forms of the sine and the cosine on sixteen floats: in eight-double
// vectors (AVX-512), four-double ones (AVX2) or pairs of two-double ones
// (SSE2); the sine through the shipped four-lane forms where there are.
template <int DW, int W>
LUMO_LANES_INLINE void sineLanes(const float* x, float* sine, float* cosine) {
    for (int k = 0; k < 16; k += W) {
        sine_detail::sineShiftedOf<false, DW>(Lanes<W>::load(x + k)).store(sine + k);
        sine_detail::sineShiftedOf<true, DW>(Lanes<W>::load(x + k)).store(cosine + k);
    }
}
__attribute__((LUMO_AVX512VL_TARGET)) void sinesSixteen(const float* x, float* sine, float* cosine) {
    sineLanes<8, 8>(x, sine, cosine);
}
__attribute__((target("avx2"))) void sinesEights(const float* x, float* sine, float* cosine) {
    sineLanes<4, 4>(x, sine, cosine);
    for (int k = 0; k < 16; k += 4) _mm_storeu_ps(sine + k, avx2::sineOf4(_mm_loadu_ps(x + k)));
}
void sinesFours(const float* x, float* sine, float* cosine) {
    sineLanes<2, 4>(x, sine, cosine);
    for (int k = 0; k < 16; k += 4) _mm_storeu_ps(sine + k, sse2::sineOf4(_mm_loadu_ps(x + k)));
}

using SineForm = void (*)(const float*, float*, float*);
SineForm sineFormAt(SimdLevel level) {
    return orvanta::test::laneFormAt<SineForm>(level, sinesFours, sinesEights, sinesSixteen);
}

void expectSameBits(float got, float want, float x) {
    if (std::isnan(want))
        ASSERT_TRUE(std::isnan(got)) << x;
    else
        ASSERT_EQ(bitsOf(got), bitsOf(want)) << x;
}

class SineRunLanes : public orvanta::test::AtSimdLevel {};

} // namespace

TEST_P(SineRunLanes, EveryWidthGivesTheOneValueBits) {
    // The sweep arguments (every float near the multiples of pi/2 up to 2 pi
    // among them), the floats nearest the multiples of pi up to 2^16 (the
    // supported range), and signed zeros, subnormals, infinities and NaN in
    // every lane.
    auto x = sweepArguments();
    for (int k = 1; k < 20000; k += 7) {
        const float atPi = static_cast<float>(k * std::numbers::pi);
        for (float v : {atPi, std::nextafter(atPi, 0.0f), std::nextafter(atPi, 1e9f)}) {
            x.push_back(v);
            x.push_back(-v);
        }
    }
    const float inf = std::numeric_limits<float>::infinity();
    const float special[] = {0.0f, -0.0f, 0x1p-149f, -0x1p-149f, 0x1p-126f, 0x1p-30f, 65535.0f, -65535.0f,
                             inf, -inf, std::numeric_limits<float>::quiet_NaN(), fromBits(0xFFC00123u)};
    for (int lane = 0; lane < 16; ++lane)
        for (float v : special)
            for (int k = 0; k < 16; ++k) x.push_back(k == lane ? v : 0.4f * static_cast<float>(k));
    while (x.size() % 16 != 0) x.push_back(0.5f);
    const SineForm form = sineFormAt(GetParam());
    for (std::size_t i = 0; i < x.size(); i += 16) {
        float sine[16], cosine[16];
        form(x.data() + i, sine, cosine);
        for (std::size_t k = 0; k < 16; ++k) {
            expectSameBits(sine[k], sineOf(x[i + k]), x[i + k]);
            expectSameBits(cosine[k], cosineOf(x[i + k]), x[i + k]);
        }
        if (HasFatalFailure()) return;
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, SineRunLanes, orvanta::test::kEverySimdLevel, orvanta::test::simdLevelName);

TEST(SineRun, FourDoubleRunGivesTheRunBits) {
    // The run on four-double vectors (AVX2), over the sweep arguments and in
    // place, with each length of rest after the vectors.
    ORVANTA_SKIP_WITHOUT_SIMD_LEVEL(SimdLevel::Avx2);
    const auto x = sweepArguments();
    std::vector<float> runSine(x.size()), wide(x.size());
    sineRun(x.data(), runSine.data(), static_cast<int>(x.size()));
    avx2::sineRun(x.data(), wide.data(), static_cast<int>(x.size()));
    for (std::size_t i = 0; i < x.size(); ++i) ASSERT_EQ(bitsOf(wide[i]), bitsOf(runSine[i])) << x[i];
    for (int len = 0; len <= 9; ++len) {
        std::vector<float> inPlace(x.begin() + 4000, x.begin() + 4010);
        avx2::sineRun(inPlace.data(), inPlace.data(), len);
        for (int i = 0; i < 10; ++i)
            ASSERT_EQ(bitsOf(inPlace[i]), bitsOf(i < len ? runSine[4000 + i] : x[4000 + i])) << len << " " << i;
    }
}

TEST(SineRun, ZerosSignsAndValuesThatAreNotFinite) {
    EXPECT_EQ(bitsOf(sineOf(0.0f)), bitsOf(0.0f));
    EXPECT_EQ(sineOf(-0.0f), 0.0f); // a zero (its sign is not kept)
    EXPECT_EQ(cosineOf(0.0f), 1.0f);
    EXPECT_EQ(cosineOf(-0.0f), 1.0f);
    EXPECT_EQ(sineOf(0x1p-30f), 0x1p-30f); // sin x = x to float precision
    EXPECT_EQ(sineOf(static_cast<float>(std::numbers::pi / 2.0)), 1.0f);
    EXPECT_EQ(cosineOf(static_cast<float>(std::numbers::pi)), -1.0f);
    // A float next to pi: the result is the float's own tiny distance to pi.
    const float nearPi = static_cast<float>(std::numbers::pi);
    EXPECT_EQ(sineOf(nearPi), static_cast<float>(std::sin(static_cast<double>(nearPi))));
    EXPECT_LT(sineOf(nearPi), -8e-8f); // float pi lies about 8.7e-8 above pi
    // Larger phases, within the supported range.
    for (float v : {100.0f, -1234.5f, 40000.0f}) {
        EXPECT_LE(ulpsApart(sineOf(v), static_cast<float>(std::sin(static_cast<double>(v)))), 1) << v;
        EXPECT_LE(ulpsApart(cosineOf(v), static_cast<float>(std::cos(static_cast<double>(v)))), 1) << v;
    }
    const float inf = std::numeric_limits<float>::infinity();
    for (float v : {std::numeric_limits<float>::quiet_NaN(), inf, -inf}) {
        EXPECT_TRUE(std::isnan(sineOf(v))) << v;
        EXPECT_TRUE(std::isnan(cosineOf(v))) << v;
    }
}

} // namespace sine_run_test
} // namespace

// The lane types and the kernels written over them: each width gives, lane by
// lane, the bits of the one-value form (Lanes<1>, plain float), with NaNs,
// infinities, signed zeros and subnormals in every lane; the minimum and
// maximum keep the SSE rules for NaN and zeros, on floats and doubles; a
// broadcast keeps -0 and NaN payloads; masks compare patterns and put lane 0
// in the lowest bit; integer lanes, 32 and 64 bits wide, wrap around, and
// the 32-bit ones convert to and from floats as the SSE instructions do,
// 0x80000000 for NaN and for what lies outside their range.
#include "engine/dsp/common/avx2.h"
#include "engine/dsp/common/interpolate.h"
#include "engine/dsp/common/lanes.h"
#include "engine/dsp/common/sse2.h"

#include "float_bits.h"
#include "tests/support/simd_levels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace {
namespace lanes_test {

using namespace lumo::dsp;
using namespace float_bits;

namespace {

const float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Signed zeros, subnormals, ordinary and huge values, infinities and NaNs
// with payloads.
std::vector<float> awkward() {
    std::vector<float> v{0.0f, 0x1p-149f, 0x1p-126f, 0.25f, 0.5f, 1.0f, 1.5f, 3.0f, 1e20f,
                         std::numeric_limits<float>::max(), kInf};
    const std::size_t positive = v.size();
    for (std::size_t i = 0; i < positive; ++i) v.push_back(-v[i]);
    v.push_back(kNaN);
    v.push_back(fromBits(0xFFC00123u));
    return v;
}

void expectSameBits(float got, float want) {
    if (std::isnan(want))
        EXPECT_TRUE(std::isnan(got)) << bitsOf(want);
    else
        EXPECT_EQ(bitsOf(got), bitsOf(want)) << want;
}

// What each lane's operations give for the lanes of the rows in[0 .. 4]
// (x, y, and the cubic's taps y0 .. y3 in rows 0 .. 3 and its position t in
// row 4): minimum, selection on a comparison, quotient, integer work on the
// patterns, a broadcast of y's first lane, and the cubic read written over
// the lanes; the shipped read of the width (cubic4, cubic8, cubic16) goes
// into out[6].
constexpr int kOutputs = 7;
using Rows = const float* const*;

template <int W>
LUMO_LANES_INLINE void laneOps(Rows in, int at, float (*out)[16]) {
    using L = Lanes<W>;
    const L x = L::load(in[0] + at);
    const L y = L::load(in[1] + at);
    min(x, y).store(out[0] + at);
    select(lessThan(x, y), y, x).store(out[1] + at);
    (x / y).store(out[2] + at);
    L::fromBits(((bits(x) ^ bits(y)) + 0x00800001u) << 1).store(out[3] + at);
    L(in[1][0]).store(out[4] + at);
    cubicInterpolate<L>(x, y, L::load(in[2] + at), L::load(in[3] + at), L::load(in[4] + at)).store(out[5] + at);
}

// Sixteen lanes at a time: one step of sixteen, two of eight or four of four.
__attribute__((LUMO_AVX512VL_TARGET)) void opsSixteen(Rows in, float (*out)[16]) {
    laneOps<16>(in, 0, out);
    _mm512_storeu_ps(out[6], avx2::cubic16(_mm512_loadu_ps(in[0]), _mm512_loadu_ps(in[1]), _mm512_loadu_ps(in[2]),
                                           _mm512_loadu_ps(in[3]), _mm512_loadu_ps(in[4])));
}
__attribute__((target("avx2"))) void opsEights(Rows in, float (*out)[16]) {
    for (int k = 0; k < 16; k += 8) {
        laneOps<8>(in, k, out);
        _mm256_storeu_ps(out[6] + k, avx2::cubic8(_mm256_loadu_ps(in[0] + k), _mm256_loadu_ps(in[1] + k),
                                                  _mm256_loadu_ps(in[2] + k), _mm256_loadu_ps(in[3] + k),
                                                  _mm256_loadu_ps(in[4] + k)));
    }
}
void opsFours(Rows in, float (*out)[16]) {
    for (int k = 0; k < 16; k += 4) {
        laneOps<4>(in, k, out);
        _mm_storeu_ps(out[6] + k, sse2::cubic4(_mm_loadu_ps(in[0] + k), _mm_loadu_ps(in[1] + k),
                                               _mm_loadu_ps(in[2] + k), _mm_loadu_ps(in[3] + k),
                                               _mm_loadu_ps(in[4] + k)));
    }
}

void (*opsAt(SimdLevel level))(Rows, float (*)[16]) {
    return orvanta::test::laneFormAt(level, opsFours, opsEights, opsSixteen);
}

// The odd floats of pairs[2 at .. 2 at + 2W) into odd[at ..], and the
// lanes where they hold y's patterns as bits at .. at + W - 1.
template <int W>
LUMO_LANES_INLINE std::uint32_t maskOps(const float* pairs, const float* y, int at, float* odd) {
    using L = Lanes<W>;
    const L x = oddLanes(L::load(pairs + 2 * at), L::load(pairs + 2 * at + W));
    x.store(odd + at);
    return sameBitsMask(x, L::load(y + at)) << at;
}

// Sixteen lanes at a time, as opsAt.
using MaskOps = std::uint32_t (*)(const float*, const float*, float*);
__attribute__((LUMO_AVX512VL_TARGET)) std::uint32_t maskSixteen(const float* pairs, const float* y, float* odd) {
    return maskOps<16>(pairs, y, 0, odd);
}
__attribute__((target("avx2"))) std::uint32_t maskEights(const float* pairs, const float* y, float* odd) {
    return maskOps<8>(pairs, y, 0, odd) | maskOps<8>(pairs, y, 8, odd);
}
std::uint32_t maskFours(const float* pairs, const float* y, float* odd) {
    std::uint32_t set = 0;
    for (int k = 0; k < 16; k += 4) set |= maskOps<4>(pairs, y, k, odd);
    return set;
}

MaskOps maskOpsAt(SimdLevel level) {
    return orvanta::test::laneFormAt<MaskOps>(level, maskFours, maskEights, maskSixteen);
}

// The mask and selection operations on lanes at .. at + W - 1 of x and y:
// the bits, all and any of x < y and of x >= y, then out[0]
// selectBySign(x, x, y), out[1] |x|, out[2] trunc x. The results come as one
// word: the bits of x < y shifted to `at`; all and any at bits 16 .. 19 (of
// the W lanes together); bit 20 whether !(x < y) & (x >= y) has the bits of
// x >= y (both false where a NaN is compared).
constexpr int kSelectOutputs = 3;
template <int W>
LUMO_LANES_INLINE std::uint32_t maskSelect(const float* x, const float* y, int at, float (*out)[16]) {
    using L = Lanes<W>;
    const L a = L::load(x + at);
    const L b = L::load(y + at);
    const auto below = a < b;
    selectBySign(a, a, b).store(out[0] + at);
    abs(a).store(out[1] + at);
    truncateLanes<W>(a).store(out[2] + at);
    const std::uint32_t complement = maskBits((!below) & (a >= b)) == maskBits(a >= b) ? 1u : 0u;
    return maskBits(below) << at | std::uint32_t{all(below)} << 16 | std::uint32_t{any(below)} << 17 |
           std::uint32_t{all(a >= b)} << 18 | std::uint32_t{any(a >= b)} << 19 | complement << 20;
}

// All sixteen lanes at the widest width of a level, and the all and any bits
// of each width-sized group gathered as groups: got[g] for group g.
using SelectOps = void (*)(const float*, const float*, float (*)[16], std::uint32_t*);
template <int W>
LUMO_LANES_INLINE void selectGroups(const float* x, const float* y, float (*out)[16], std::uint32_t* got) {
    for (int g = 0; g < 16 / W; ++g) got[g] = maskSelect<W>(x, y, g * W, out);
}
__attribute__((LUMO_AVX512VL_TARGET)) void selectSixteen(const float* x, const float* y, float (*out)[16],
                                                         std::uint32_t* got) {
    selectGroups<16>(x, y, out, got);
}
__attribute__((target("avx2"))) void selectEights(const float* x, const float* y, float (*out)[16],
                                                  std::uint32_t* got) {
    selectGroups<8>(x, y, out, got);
}
void selectFours(const float* x, const float* y, float (*out)[16], std::uint32_t* got) {
    selectGroups<4>(x, y, out, got);
}

// The operations of integer lanes of either size on a and b, in order: the
// sums, the bitwise ones, shifts by 1, 7 and the element's bits - 1, the
// comparisons and a broadcast of b0.
constexpr int kIntegerOps = 13;
template <class T, int W>
LUMO_LANES_INLINE void integerOps(const LaneVector<T, W>& a, const LaneVector<T, W>& b, T b0,
                                  LaneVector<T, W>* out) {
    using I = LaneVector<T, W>;
    constexpr int kTop = static_cast<int>(sizeof(T)) * 8 - 1;
    const I results[kIntegerOps] = {a + b,   a - b,      a & b,      a | b,   a ^ b,
                                    a << 1,  a << kTop,  a >> 7,     a >> kTop,
                                    shiftRightLogical(a, 7),         select(lessThan(a, b), a, b),
                                    select(equal(a, b), I(-5), b),   I(b0) + I(0)};
    for (int r = 0; r < kIntegerOps; ++r) out[r] = results[r];
}

// Integer lanes: for the rows a and b of integers and x of floats, the
// integer operations into ints[0 .. kIntOutputs), the conversions of x into
// ints[kIntOutputs ..] and a's floats into floats.
constexpr int kIntOutputs = kIntegerOps;
constexpr int kIntRows = kIntOutputs + 2;
using IntRows = std::int32_t (*)[16];

template <int W>
LUMO_LANES_INLINE void intOps(const std::int32_t* ap, const std::int32_t* bp, const float* xp, int at, IntRows ints,
                              float* floats) {
    using I = IntLanes<W>;
    I results[kIntRows];
    integerOps(I::load(ap + at), I::load(bp + at), bp[0], results);
    results[kIntOutputs] = truncateToInts(Lanes<W>::load(xp + at));
    results[kIntOutputs + 1] = roundToInts(Lanes<W>::load(xp + at));
    for (int r = 0; r < kIntRows; ++r) results[r].store(ints[r] + at);
    const I a = I::load(ap + at);
    toFloats(a).store(floats + at);
}

using IntForm = void (*)(const std::int32_t*, const std::int32_t*, const float*, IntRows, float*);
__attribute__((LUMO_AVX512VL_TARGET)) void intsSixteen(const std::int32_t* a, const std::int32_t* b, const float* x,
                                                       IntRows ints, float* floats) {
    intOps<16>(a, b, x, 0, ints, floats);
}
__attribute__((target("avx2"))) void intsEights(const std::int32_t* a, const std::int32_t* b, const float* x,
                                                IntRows ints, float* floats) {
    for (int k = 0; k < 16; k += 8) intOps<8>(a, b, x, k, ints, floats);
}
void intsFours(const std::int32_t* a, const std::int32_t* b, const float* x, IntRows ints, float* floats) {
    for (int k = 0; k < 16; k += 4) intOps<4>(a, b, x, k, ints, floats);
}

IntForm intFormAt(SimdLevel level) { return orvanta::test::laneFormAt<IntForm>(level, intsFours, intsEights, intsSixteen); }

constexpr std::int32_t kIntMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kIntMax = std::numeric_limits<std::int32_t>::max();

// 64-bit integer lanes: for the rows a and b, the operations into
// out[0 .. kInt64Outputs), eight lanes a row.
constexpr int kInt64Outputs = kIntegerOps;
using Int64Rows = std::int64_t (*)[8];

template <int W>
LUMO_LANES_INLINE void int64Ops(const std::int64_t* ap, const std::int64_t* bp, int at, Int64Rows out) {
    using I = Int64Lanes<W>;
    I results[kInt64Outputs];
    integerOps(I::load(ap + at), I::load(bp + at), bp[0], results);
    for (int r = 0; r < kInt64Outputs; ++r) results[r].store(out[r] + at);
}

using Int64Form = void (*)(const std::int64_t*, const std::int64_t*, Int64Rows);
__attribute__((LUMO_AVX512VL_TARGET)) void int64Eights(const std::int64_t* a, const std::int64_t* b, Int64Rows out) {
    int64Ops<8>(a, b, 0, out);
}
__attribute__((target("avx2"))) void int64Fours(const std::int64_t* a, const std::int64_t* b, Int64Rows out) {
    for (int k = 0; k < 8; k += 4) int64Ops<4>(a, b, k, out);
}
void int64Twos(const std::int64_t* a, const std::int64_t* b, Int64Rows out) {
    for (int k = 0; k < 8; k += 2) int64Ops<2>(a, b, k, out);
}

Int64Form int64FormAt(SimdLevel level) {
    return orvanta::test::laneFormAt<Int64Form>(level, int64Twos, int64Fours, int64Eights);
}

constexpr std::int64_t kInt64Min = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();

class LanesAtLevel : public orvanta::test::AtSimdLevel {};

} // namespace

TEST(Lanes, MinimumMaximumAndBroadcastFollowTheSseRules) {
    // min(a, b) = a < b ? a : b and max(a, b) = a > b ? a : b: the second
    // operand where either is NaN, and of two zeros; the same on doubles.
    struct Case {
        float a, b, least, most;
    } const cases[] = {
        {1.0f, 2.0f, 1.0f, 2.0f},     {2.0f, 1.0f, 1.0f, 2.0f},       {kNaN, 1.0f, 1.0f, 1.0f},
        {1.0f, kNaN, kNaN, kNaN},     {0.0f, -0.0f, -0.0f, -0.0f},    {-0.0f, 0.0f, 0.0f, 0.0f},
        {-kInf, kInf, -kInf, kInf},   {kInf, kNaN, kNaN, kNaN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.a << " " << c.b);
        expectSameBits(min(Lanes<1>(c.a), Lanes<1>(c.b)).v, c.least);
        expectSameBits(max(Lanes<1>(c.a), Lanes<1>(c.b)).v, c.most);
        float a[4] = {c.a, c.a, c.a, c.a};
        float b[4] = {c.b, c.b, c.b, c.b};
        float out[4];
        min(Lanes<4>::load(a), Lanes<4>::load(b)).store(out);
        for (float v : out) expectSameBits(v, c.least);
        max(Lanes<4>::load(a), Lanes<4>::load(b)).store(out);
        for (float v : out) expectSameBits(v, c.most);
        // Doubles: the floats widened exactly, NaN to NaN.
        const double da[2] = {c.a, c.a}, db[2] = {c.b, c.b};
        double dout[2];
        for (const bool most : {false, true}) {
            const double one = most ? max(DoubleLanes<1>(c.a), DoubleLanes<1>(c.b)).v
                                    : min(DoubleLanes<1>(c.a), DoubleLanes<1>(c.b)).v;
            const auto two = most ? max(DoubleLanes<2>::load(da), DoubleLanes<2>::load(db))
                                  : min(DoubleLanes<2>::load(da), DoubleLanes<2>::load(db));
            two.store(dout);
            for (double v : {one, dout[0], dout[1]}) expectSameBits(static_cast<float>(v), most ? c.most : c.least);
        }
    }
    // A broadcast is the value itself in every lane, -0 and NaN payloads too.
    for (float v : {-0.0f, fromBits(0xFFC00123u), 0x1p-149f}) {
        float out[4];
        Lanes<4>(v).store(out);
        for (float o : out) EXPECT_EQ(bitsOf(o), bitsOf(v));
    }
}

TEST_P(LanesAtLevel, EveryWidthGivesTheOneValueBits) {
    // Every pair of awkward values for x and y, each in every lane beside
    // others; the cubic's positions awkward in every fourth lane, within a
    // step elsewhere. The rows start one float past an alignment boundary.
    const std::vector<float> v = awkward();
    const std::size_t n = v.size();
    const auto ops = opsAt(GetParam());
    alignas(64) float rows[5][17];
    const float* in[5];
    for (int r = 0; r < 5; ++r) in[r] = rows[r] + 1;
    for (std::size_t p = 0; p < n; ++p)
        for (std::size_t q = 0; q < n; ++q) {
            for (std::size_t k = 0; k < 16; ++k) {
                rows[0][k + 1] = k % 2 == 0 ? v[p] : v[q];
                rows[1][k + 1] = k % 3 == 0 ? v[q] : v[(k * 7 + p) % n];
                rows[2][k + 1] = v[(p + q + k) % n];
                rows[3][k + 1] = v[(p * 3 + k) % n];
                rows[4][k + 1] = k % 4 == 0 ? v[q] : 0.0625f * static_cast<float>(k);
            }
            float out[kOutputs][16];
            ops(in, out);
            for (int k = 0; k < 16; ++k) {
                float want[kOutputs][16];
                laneOps<1>(in, k, want);
                want[4][k] = in[1][0];
                want[6][k] = cubicInterpolate(in[0][k], in[1][k], in[2][k], in[3][k], in[4][k]);
                for (int o = 0; o < kOutputs; ++o) {
                    SCOPED_TRACE(::testing::Message() << "output " << o << " lane " << k);
                    expectSameBits(out[o][k], want[o][k]);
                }
            }
        }
}

TEST(Lanes, SameBitsMaskComparesPatternsWithLaneZeroLowest) {
    // Patterns, not values: -0 and +0 differ, a NaN matches only its own
    // payload and sign.
    struct Case {
        float a, b;
        bool same;
    } const cases[] = {
        {1.0f, 1.0f, true},           {0.0f, -0.0f, false},
        {kNaN, kNaN, true},           {kNaN, fromBits(0x7FC00001u), false},
        {kNaN, -kNaN, false},         {fromBits(0xFFC00123u), fromBits(0xFFC00123u), true},
        {0x1p-149f, 0.0f, false},     {kInf, kInf, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sameBitsMask(Lanes<1>(c.a), Lanes<1>(c.b)), c.same ? 1u : 0u) << c.a << " " << c.b;
        // Each case alone in one lane of four, the others equal: only that
        // lane's bit can be clear.
        for (int lane = 0; lane < 4; ++lane) {
            float a[4] = {2.0f, 2.0f, 2.0f, 2.0f};
            float b[4] = {2.0f, 2.0f, 2.0f, 2.0f};
            a[lane] = c.a;
            b[lane] = c.b;
            const std::uint32_t want = c.same ? 0xFu : 0xFu & ~(1u << lane);
            EXPECT_EQ(sameBitsMask(Lanes<4>::load(a), Lanes<4>::load(b)), want) << "lane " << lane;
        }
    }
}

TEST_P(LanesAtLevel, MasksAndOddLanesGiveTheOneValueResults) {
    // Pairs of awkward values and NaNs of several payloads; y matches a
    // lane's odd float in some lanes, holds its even float or another
    // pattern in others. The rows start one float past an alignment
    // boundary.
    std::vector<float> v = awkward();
    v.push_back(fromBits(0x7FC00001u));
    v.push_back(fromBits(0x7F800001u));
    const std::size_t n = v.size();
    const MaskOps ops = maskOpsAt(GetParam());
    alignas(64) float pairs[33];
    alignas(64) float ys[17];
    for (std::size_t p = 0; p < n; ++p)
        for (std::size_t q = 0; q < n; ++q) {
            for (std::size_t k = 0; k < 16; ++k) {
                pairs[1 + 2 * k] = v[(p + 3 * k) % n];
                pairs[2 + 2 * k] = k % 2 == 0 ? v[q] : v[(q + k) % n];
                ys[1 + k] = k % 3 == 0 ? pairs[2 + 2 * k] : (k % 3 == 1 ? pairs[1 + 2 * k] : v[(p + q + k) % n]);
            }
            float odd[16];
            const std::uint32_t got = ops(pairs + 1, ys + 1, odd);
            std::uint32_t want = 0;
            for (int k = 0; k < 16; ++k) {
                float oddOne[16];
                want |= maskOps<1>(pairs + 1, ys + 1, k, oddOne);
                EXPECT_EQ(bitsOf(odd[k]), bitsOf(oddOne[k])) << "lane " << k;
            }
            ASSERT_EQ(got, want) << "p " << p << " q " << q;
        }
}

TEST_P(LanesAtLevel, MaskBitsAllAnyAndSelectionsGiveTheOneValueResults) {
    // Every pair of awkward values somewhere among the lanes, NaNs included
    // (a comparison with NaN holds in no lane, and neither does its
    // opposite); the level's width looks at its lanes together.
    const std::vector<float> v = awkward();
    const std::size_t n = v.size();
    const int width = GetParam() == SimdLevel::Avx512 ? 16 : (GetParam() == SimdLevel::Avx2 ? 8 : 4);
    const SelectOps ops = orvanta::test::laneFormAt<SelectOps>(GetParam(), selectFours, selectEights, selectSixteen);
    for (std::size_t p = 0; p < n; ++p)
        for (std::size_t q = 0; q < n; ++q) {
            float x[16];
            float y[16];
            for (std::size_t k = 0; k < 16; ++k) {
                x[k] = v[(p + k) % n];
                y[k] = k % 2 == 0 ? v[q] : v[(q + 5 * k) % n];
            }
            float out[kSelectOutputs][16];
            std::uint32_t got[4] = {};
            ops(x, y, out, got);
            for (int g = 0; g < 16 / width; ++g) {
                std::uint32_t bits = 0;
                bool every = true, some = false, everyNot = true, someNot = false;
                for (int k = g * width; k < (g + 1) * width; ++k) {
                    float one[kSelectOutputs][16];
                    const std::uint32_t lane = maskSelect<1>(x, y, k, one);
                    bits |= lane & 0xFFFFu;
                    every = every && (lane >> 16 & 1u) != 0;
                    some = some || (lane >> 17 & 1u) != 0;
                    everyNot = everyNot && (lane >> 18 & 1u) != 0;
                    someNot = someNot || (lane >> 19 & 1u) != 0;
                    EXPECT_EQ(lane >> 20, 1u);
                    for (int o = 0; o < kSelectOutputs; ++o) expectSameBits(out[o][k], one[o][k]);
                }
                const std::uint32_t want = bits | std::uint32_t{every} << 16 | std::uint32_t{some} << 17 |
                                           std::uint32_t{everyNot} << 18 | std::uint32_t{someNot} << 19 | 1u << 20;
                ASSERT_EQ(got[g], want) << "p " << p << " q " << q << " group " << g;
            }
        }
}

TEST(Lanes, OneValueIntegersWrapAndConvertAsTheInstructions) {
    // Sums and shifts wrap around in 32 bits; >> copies the sign and
    // shiftRightLogical shifts in zeros; comparisons are signed.
    using I = IntLanes<1>;
    EXPECT_EQ((I(kIntMax) + I(1)).v, kIntMin);
    EXPECT_EQ((I(kIntMin) - I(1)).v, kIntMax);
    EXPECT_EQ((I(-1) << 31).v, kIntMin);
    EXPECT_EQ((I(0x40000000) << 1).v, kIntMin);
    EXPECT_EQ((I(-8) >> 1).v, -4);
    EXPECT_EQ(shiftRightLogical(I(-8), 1).v, 0x7FFFFFFC);
    EXPECT_TRUE(lessThan(I(-1), I(0)));
    EXPECT_FALSE(lessThan(I(kIntMax), I(kIntMin)));
    // Floats to integers: toward zero, or to nearest with ties to even (the
    // default rounding mode); 0x80000000 for NaN, infinities and anything
    // outside [-2^31, 2^31). 2147483520 is the float next below 2^31,
    // -2147483904 the one next below -2^31.
    struct ToInt {
        float x;
        std::int32_t truncated, rounded;
    } const toInts[] = {
        {0.0f, 0, 0},
        {-0.0f, 0, 0},
        {0x1p-149f, 0, 0},
        {0.49999997f, 0, 0},
        {0.5f, 0, 0},
        {-0.5f, 0, 0},
        {1.5f, 1, 2},
        {-1.5f, -1, -2},
        {2.5f, 2, 2},
        {-2.5f, -2, -2},
        {3.5f, 3, 4},
        {2.75f, 2, 3},
        {-2.75f, -2, -3},
        {8388609.0f, 8388609, 8388609},
        {2147483520.0f, 2147483520, 2147483520},
        {-2147483648.0f, kIntMin, kIntMin},
        {2147483648.0f, kIntMin, kIntMin},
        {-2147483904.0f, kIntMin, kIntMin},
        {1e30f, kIntMin, kIntMin},
        {kInf, kIntMin, kIntMin},
        {-kInf, kIntMin, kIntMin},
        {kNaN, kIntMin, kIntMin},
        {-kNaN, kIntMin, kIntMin},
    };
    for (const ToInt& c : toInts) {
        EXPECT_EQ(truncateToInts(Lanes<1>(c.x)).v, c.truncated) << c.x;
        EXPECT_EQ(roundToInts(Lanes<1>(c.x)).v, c.rounded) << c.x;
    }
    // Integers to floats: exact up to 2^24, then to nearest with ties to
    // even (16777217 lies halfway between 16777216 and 16777218).
    struct ToFloat {
        std::int32_t i;
        float want;
    } const toFloatCases[] = {
        {0, 0.0f},
        {-1, -1.0f},
        {16777216, 16777216.0f},
        {16777217, 16777216.0f},
        {16777219, 16777220.0f},
        {-16777217, -16777216.0f},
        {kIntMax, 2147483648.0f},
        {kIntMin, -2147483648.0f},
    };
    for (const ToFloat& c : toFloatCases) EXPECT_EQ(bitsOf(toFloats(I(c.i)).v), bitsOf(c.want)) << c.i;
}

TEST_P(LanesAtLevel, EveryWidthGivesTheOneValueIntegers) {
    // Every pair of awkward integers for a and b, each in every lane beside
    // others, equal in some lanes; the floats converted awkward in every lane
    // (NaN, infinities, +-2^31 and the floats next to it, signed zeros,
    // halves, ties on both sides of an even integer). The rows start one value past an alignment boundary.
    const std::vector<std::int32_t> v{0,        1,        -1,        2,          -8,       12345,
                                      kIntMax,  kIntMin,  kIntMin + 1, 0x40000000, 16777217, -16777219,
                                      0x7FFFFF80, 0x55555555};
    std::vector<float> x = awkward();
    for (float f : {-0.5f, 0.5f, 1.5f, -1.5f, 2.5f, -2.5f, 0.49999997f, 2147483648.0f, -2147483648.0f,
                    2147483520.0f, -2147483904.0f, 4194304.5f, -4194305.5f})
        x.push_back(f);
    const std::size_t n = v.size();
    const std::size_t nx = x.size();
    const IntForm form = intFormAt(GetParam());
    alignas(64) std::int32_t a[17], b[17];
    alignas(64) float xs[17];
    for (std::size_t p = 0; p < n; ++p)
        for (std::size_t q = 0; q < n; ++q) {
            for (std::size_t k = 0; k < 16; ++k) {
                a[k + 1] = k % 2 == 0 ? v[p] : v[q];
                b[k + 1] = k % 3 == 0 ? a[k + 1] : v[(q + k) % n];
                xs[k + 1] = x[(p * n + q + k) % nx];
            }
            std::int32_t ints[kIntRows][16];
            float floats[16];
            form(a + 1, b + 1, xs + 1, ints, floats);
            for (int k = 0; k < 16; ++k) {
                std::int32_t wantInts[kIntRows][16];
                float wantFloats[16];
                intOps<1>(a + 1, b + 1, xs + 1, k, wantInts, wantFloats);
                for (int r = 0; r < kIntRows; ++r)
                    ASSERT_EQ(ints[r][k], wantInts[r][k])
                        << "output " << r << " lane " << k << " a " << a[k + 1] << " b " << b[k + 1] << " x "
                        << xs[k + 1];
                ASSERT_EQ(bitsOf(floats[k]), bitsOf(wantFloats[k])) << "lane " << k << " a " << a[k + 1];
            }
        }
}

TEST(Lanes, OneValue64BitIntegersWrapAsTheInstructions) {
    // Sums and left shifts wrap around in 64 bits; >> copies the sign and
    // shiftRightLogical shifts in zeros; comparisons are signed.
    using I = Int64Lanes<1>;
    EXPECT_EQ((I(kInt64Max) + I(1)).v, kInt64Min);
    EXPECT_EQ((I(kInt64Min) - I(1)).v, kInt64Max);
    EXPECT_EQ((I(-1) << 63).v, kInt64Min);
    EXPECT_EQ((I(std::int64_t{1} << 62) << 1).v, kInt64Min);
    EXPECT_EQ((I(-8) >> 1).v, -4);
    EXPECT_EQ(shiftRightLogical(I(-8), 1).v, kInt64Max - 3);
    EXPECT_TRUE(lessThan(I(-1), I(0)));
    EXPECT_FALSE(lessThan(I(kInt64Max), I(kInt64Min)));
}

TEST_P(LanesAtLevel, EveryWidthGivesTheOneValue64BitIntegers) {
    // Every pair of awkward 64-bit integers for a and b, each in every lane
    // beside others, equal in some lanes; and the lanes' patterns seen as
    // floats, the low half of each first.
    const std::vector<std::int64_t> v{0,         1,         -1,        2,
                                      -8,        0x123456789ALL, kInt64Max, kInt64Min,
                                      kInt64Min + 1, std::int64_t{1} << 62, 0xFFFFFFFFLL, -0x100000000LL,
                                      0x5555555555555555LL};
    const std::size_t n = v.size();
    const Int64Form form = int64FormAt(GetParam());
    alignas(64) std::int64_t a[9], b[9];
    for (std::size_t p = 0; p < n; ++p)
        for (std::size_t q = 0; q < n; ++q) {
            for (std::size_t k = 0; k < 8; ++k) {
                a[k + 1] = k % 2 == 0 ? v[p] : v[q];
                b[k + 1] = k % 3 == 0 ? a[k + 1] : v[(q + k) % n];
            }
            std::int64_t got[kInt64Outputs][8];
            form(a + 1, b + 1, got);
            for (int k = 0; k < 8; ++k) {
                std::int64_t want[kInt64Outputs][8];
                int64Ops<1>(a + 1, b + 1, k, want);
                for (int r = 0; r < kInt64Outputs; ++r)
                    ASSERT_EQ(got[r][k], want[r][k])
                        << "output " << r << " lane " << k << " a " << a[k + 1] << " b " << b[k + 1];
            }
        }
    const Int64Lanes<2> pair = Int64Lanes<2>::load(v.data() + 5);
    alignas(16) float seen[4];
    floatsOf(pair).store(seen);
    for (int k = 0; k < 2; ++k) {
        const auto pattern = static_cast<std::uint64_t>(v[static_cast<std::size_t>(5 + k)]);
        EXPECT_EQ(bitsOf(seen[2 * k]), static_cast<std::uint32_t>(pattern)) << k;
        EXPECT_EQ(bitsOf(seen[2 * k + 1]), static_cast<std::uint32_t>(pattern >> 32)) << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, LanesAtLevel, orvanta::test::kEverySimdLevel, orvanta::test::simdLevelName);

} // namespace lanes_test
} // namespace

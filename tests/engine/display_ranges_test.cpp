// The display ranges' step: one row's rule on hand-worked values, then every
// form (one row at a time, four, eight and sixteen, and the dispatch at each
// SIMD level) against the one-row step, compared as bits over values that
// reach every branch and over ranges creeping for hundreds of steps.
#include "engine/dsp/common/display_ranges.h"
#include "engine/dsp/common/random.h"
#include "tests/support/simd_levels.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

namespace {
namespace display_ranges_test {

using namespace lumo::dsp;
using lumo::instrument::kParamCount;

namespace {

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

std::uint32_t bitsOf(float f) { return std::bit_cast<std::uint32_t>(f); }

TEST(DisplayRange, JumpsOutwardsAndCreepsBack) {
    struct Case {
        const char* name;
        float shown, low, high, m;
        float wantLow, wantHigh;
        bool changed;
    };
    const Case cases[] = {
        {"m below the range: low jumps, high creeps", 0.5f, 0.25f, 1.0f, 0.0f, 0.0f, 1.0f + (0.0f - 1.0f) * kRangeCreep, true},
        {"m above the range: high jumps, low creeps", 0.5f, 0.0f, 0.75f, 1.0f, 0.0f + 1.0f * kRangeCreep, 1.0f, true},
        {"m inside: both creep", 0.5f, 0.0f, 1.0f, 0.5f, 0.5f * kRangeCreep, 1.0f - 0.5f * kRangeCreep, true},
        {"settled: nothing changes", 2.0f, 2.0f, 2.0f, 2.0f, 2.0f, 2.0f, false},
        {"one step short of settled stays put", 1.0f, std::nextafter(1.0f, 0.0f), 1.0f, 1.0f,
         std::nextafter(1.0f, 0.0f), 1.0f, false},
        {"zeros of both signs: the creep's sum is +0", 0.0f, -0.0f, -0.0f, -0.0f, 0.0f, 0.0f, true},
        {"m NaN: both creep to NaN", 0.5f, 0.0f, 1.0f, kNan, kNan, kNan, true},
        {"m infinite: high jumps, low goes infinite", 0.0f, 0.0f, 1.0f, kInf, kInf, kInf, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        float shown = c.shown;
        float low = c.low;
        float high = c.high;
        EXPECT_EQ(stepRange(shown, low, high, c.m), c.changed);
        EXPECT_EQ(bitsOf(shown), bitsOf(c.m));
        EXPECT_EQ(bitsOf(low), bitsOf(c.wantLow));
        EXPECT_EQ(bitsOf(high), bitsOf(c.wantHigh));
    }
}

using Form = std::function<RowMask(const ParamSlot*, float*, float*, float*)>;
using Forms = std::vector<std::pair<const char*, Form>>;

// The forms a level runs: its own width and the dispatch at that level
// (stepEveryRangeEach, one row at a time, is what they are held to).
Forms formsAt(SimdLevel level) {
    using Named = std::pair<const char*, Form>;
    Forms f = {{"dispatch", [level](const ParamSlot* s, float* shown, float* low, float* high) {
                    return rowKernels(level).stepEveryRange(s, shown, low, high);
                }}};
    f.push_back(orvanta::test::laneFormAt<Named>(level, {"four", stepEveryRangeFour}, {"eight", stepEveryRangeEight},
                                                 {"sixteen", stepEveryRangeSixteen}));
    return f;
}

struct Rows {
    std::array<ParamSlot, kParamCount> slots{};
    alignas(16) std::array<float, kParamCount> shown{};
    alignas(16) std::array<float, kParamCount> low{};
    alignas(16) std::array<float, kParamCount> high{};
};

// Steps `rows` with the one-row form and with `form`, and expects the same
// bits and the same changed rows.
void expectSameStep(const Rows& rows, const Form& form, const char* name) {
    Rows want = rows;
    Rows got = rows;
    const RowMask wantMoving = stepEveryRangeEach(want.slots.data(), want.shown.data(), want.low.data(), want.high.data());
    const RowMask gotMoving = form(got.slots.data(), got.shown.data(), got.low.data(), got.high.data());
    EXPECT_EQ(gotMoving, wantMoving) << name;
    for (std::uint32_t r = 0; r < static_cast<std::uint32_t>(kParamCount); ++r) {
        ASSERT_EQ(bitsOf(got.shown[r]), bitsOf(want.shown[r])) << name << " row " << r;
        ASSERT_EQ(bitsOf(got.low[r]), bitsOf(want.low[r])) << name << " row " << r;
        ASSERT_EQ(bitsOf(got.high[r]), bitsOf(want.high[r])) << name << " row " << r;
    }
}

class DisplayRanges : public orvanta::test::AtSimdLevel {};

} // namespace

// The count that picks between stepping some rows and stepping all: each
// word's bits, the words' sums past a byte's worth, and every row at once.
TEST(RowMask, CountsItsMembers) {
    const auto counted = [](const RowMask& m) {
        int n = 0;
        for (const std::uint64_t w : m.words) n += std::popcount(w);
        return n;
    };
    std::vector<RowMask> masks = {RowMask{}, RowMask::all()};
    for (const std::uint32_t row : {0u, 63u, 64u, 200u, 383u}) {
        RowMask one;
        one.set(row);
        masks.push_back(one);
    }
    RowMask alternate;
    for (auto& w : alternate.words) w = 0xAAAAAAAAAAAAAAAAull;
    masks.push_back(alternate);
    RowMask topBytes;  // every byte's count at its largest in the top bytes
    for (auto& w : topBytes.words) w = 0xFFFF000000000000ull;
    masks.push_back(topBytes);
    std::uint32_t state = 0x2545F491u;
    for (int i = 0; i < 200; ++i) {
        RowMask m;
        for (auto& w : m.words) {
            w = static_cast<std::uint64_t>(xorshift32(state)) << 32 | xorshift32(state);
            // Sparse and dense words as well as even ones.
            if (i % 3 == 1) w &= static_cast<std::uint64_t>(xorshift32(state)) << 32 | xorshift32(state);
            if (i % 3 == 2) w |= static_cast<std::uint64_t>(xorshift32(state)) << 32 | xorshift32(state);
        }
        masks.push_back(m);
    }
    for (const RowMask& m : masks) EXPECT_EQ(m.count(), counted(m));
    EXPECT_EQ(RowMask::all().count(), kParamCount);
}

// The set holds the table's rows and nothing past them, also where the last
// word has room for more.
TEST(RowMask, HoldsOnlyTheTablesRows) {
    const auto rows = static_cast<std::uint32_t>(kParamCount);
    RowMask past;
    for (std::uint32_t r = rows; r < RowMask::kWords * 64 + 64; ++r) past.set(r);
    EXPECT_FALSE(past.any());
    EXPECT_FALSE(RowMask::all().test(rows));
    EXPECT_TRUE(RowMask::all().test(rows - 1));
    RowMask every;
    for (std::uint32_t r = 0; r < rows; ++r) every.set(r);
    EXPECT_TRUE(every.full());
    EXPECT_EQ(every, RowMask::all());
    every.words[0] &= ~std::uint64_t{1};
    EXPECT_FALSE(every.full());
    std::uint32_t visited = 0;
    std::uint32_t last = 0;
    RowMask::all().forEach([&](std::uint32_t r) {
        ++visited;
        last = r;
    });
    EXPECT_EQ(visited, rows);
    EXPECT_EQ(last, rows - 1);
}

TEST_P(DisplayRanges, EveryFormStepsEveryBranchAsTheOneRowStep) {
    // Each row takes one kind of value from the list, so every lane of every
    // width meets each (the list's length is prime to the widths); the slots'
    // own values differ from their working values, so a read of the wrong
    // half of a slot shows.
    const float kinds[][4] = {
        // shown, low, high, m
        {0.5f, 0.25f, 1.0f, 0.0f},   {0.5f, 0.0f, 0.75f, 1.0f},   {0.5f, 0.0f, 1.0f, 0.5f},
        {2.0f, 2.0f, 2.0f, 2.0f},    {0.0f, -0.0f, -0.0f, -0.0f}, {0.5f, 0.0f, 1.0f, kNan},
        {0.0f, kNan, kNan, 3.0f},    {0.0f, 0.0f, 1.0f, kInf},    {0.0f, 0.0f, 1.0f, -kInf},
        {1.0f, 0x1p-149f, 0x1p-148f, 0x1p-140f}, {-5.0f, -8.0f, 12.0f, -5.0f},
    };
    constexpr std::uint32_t kKinds = sizeof(kinds) / sizeof(kinds[0]);
    Rows rows;
    for (std::uint32_t r = 0; r < static_cast<std::uint32_t>(kParamCount); ++r) {
        const float* k = kinds[r % kKinds];
        rows.slots[r] = {k[3] + 100.0f, k[3]};
        rows.shown[r] = k[0];
        rows.low[r] = k[1];
        rows.high[r] = k[2];
    }
    for (const auto& [name, form] : formsAt(GetParam())) expectSameStep(rows, form, name);
}

TEST_P(DisplayRanges, FormsFollowCreepingRanges) {
    // Random ranges around random values, stepped 400 times (most ranges
    // settle bit for bit within it, some later), with a few rows moving on
    // the way: the forms keep the one-row step's bits and changed rows at
    // every step, while every row and then fewer and fewer creep.
    std::uint32_t state = 0x13579BDFu;
    const auto next = [&state] { return xorshift32(state); };
    const auto value = [&next] { return static_cast<float>(static_cast<std::int32_t>(next() % 20001u) - 10000) / 1000.0f; };
    for (const auto& [name, form] : formsAt(GetParam())) {
        Rows want;
        for (std::uint32_t r = 0; r < static_cast<std::uint32_t>(kParamCount); ++r) {
            const float m = value();
            want.slots[r] = {m, m};
            want.shown[r] = value();
            want.low[r] = std::min(m, value());
            want.high[r] = std::max(m, value());
        }
        Rows got = want;
        for (int step = 0; step < 400; ++step) {
            if (step % 50 == 0)
                for (int k = 0; k < 8; ++k) {
                    const std::uint32_t r = next() % static_cast<std::uint32_t>(kParamCount);
                    want.slots[r].working = got.slots[r].working = value();
                }
            const RowMask wantMoving =
                stepEveryRangeEach(want.slots.data(), want.shown.data(), want.low.data(), want.high.data());
            const RowMask moving = form(got.slots.data(), got.shown.data(), got.low.data(), got.high.data());
            ASSERT_EQ(moving, wantMoving) << name << " step " << step;
            ASSERT_EQ(got.low, want.low) << name << " step " << step;
            ASSERT_EQ(got.high, want.high) << name << " step " << step;
            ASSERT_EQ(got.shown, want.shown) << name << " step " << step;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, DisplayRanges, orvanta::test::kEverySimdLevel, orvanta::test::simdLevelName);

} // namespace display_ranges_test
} // namespace

// The rows a span's working values would show differently: every form (one
// row, four, eight and sixteen at a time, each at its SIMD level) against the
// rows a case changed on purpose, compared as bits (so -0 differs from +0, and
// a NaN equals its own bits and no other NaN's).
#include "engine/dsp/common/display_ranges.h"
#include "engine/dsp/common/rows_differing.h"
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
namespace rows_differing_test {

using namespace lumo::dsp;
using lumo::instrument::kParamCount;

namespace {

struct Change {
    std::uint32_t row;
    float working;  // the slot's working value; the shown value stays
};

struct Case {
    const char* name;
    std::vector<Change> changes;
};

using Form = std::function<RowMask(const ParamSlot*, const float*)>;
using Forms = std::vector<std::pair<const char*, Form>>;

// The forms a level runs: one row at a time, the level's own width and the
// dispatch at that level.
Forms formsAt(SimdLevel level) {
    Forms f = {{"each", rowsDifferingEach},
               {"dispatch",
                [level](const ParamSlot* s, const float* shown) { return rowKernels(level).rowsDiffering(s, shown); }}};
    using Named = std::pair<const char*, Form>;
    f.push_back(orvanta::test::laneFormAt<Named>(level, {"four", rowsDifferingFour}, {"eight", rowsDifferingEight},
                                                 {"sixteen", rowsDifferingSixteen}));
    return f;
}

class RowsDiffering : public orvanta::test::AtSimdLevel {};

} // namespace

TEST_P(RowsDiffering, EveryFormFindsExactlyTheRowsWhoseBitsDiffer) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {"nothing differs", {}},
        {"first and last row", {{0, 0.5f}, {383, -7.0f}}},
        {"both sides of every word edge", {{63, 1.0f}, {64, 1.0f}, {127, 1.0f}, {128, 1.0f}, {191, 2.0f},
                                           {192, 2.0f}, {255, 3.0f}, {256, 3.0f}, {319, 4.0f}, {320, 4.0f}}},
        {"each row of a group of eight", {{200, 9.0f}, {201, 9.0f}, {202, 9.0f}, {203, 9.0f},
                                          {204, 9.0f}, {205, 9.0f}, {206, 9.0f}, {207, 9.0f}}},
        {"rows 1 4 6 of a group (the lanes the eight-row shuffle moves)", {{97, 1.5f}, {100, 1.5f}, {102, 1.5f}}},
        {"rows 7 8 9 15 of a group of sixteen (both halves the sixteen-row permute joins)",
         {{231, 2.5f}, {232, 2.5f}, {233, 2.5f}, {239, 2.5f}}},
        {"minus zero against zero, a NaN, the smallest step", {{10, -0.0f}, {11, nan}, {12, 0x1p-149f},
                                                               {13, std::nextafter(0.25f, 1.0f)}}},
        {"zero against minus zero", {{14, 0.0f}}},
        {"NaNs of another payload or sign against NaNs",
         {{300, std::bit_cast<float>(0x7FC00001u)}, {301, std::bit_cast<float>(0x7FC00123u)},
          {302, std::bit_cast<float>(0x7F800001u)}}},
        {"part of the last group of sixteen", {{369, 5.0f}, {374, 5.0f}, {376, 5.0f}, {382, 5.0f}}},
    };
    // Shown values: a spread of ordinary values, zeros of both signs, NaNs of
    // several payloads (each slot's working value the same pattern: a form
    // that compared them as floats would find them different) and the
    // slots' own values made different, so a read of the wrong half of a
    // slot shows.
    alignas(16) std::array<float, kParamCount> shown{};
    std::array<ParamSlot, kParamCount> base{};
    for (std::uint32_t r = 0; r < static_cast<std::uint32_t>(kParamCount); ++r)
        shown[r] = r == 10 || r == 12 ? 0.0f : 0.25f * static_cast<float>(r) - 40.0f;
    shown[14] = -0.0f;
    shown[300] = nan;
    shown[301] = std::bit_cast<float>(0xFFC00123u);
    shown[302] = std::bit_cast<float>(0x7F800002u);
    for (std::uint32_t r = 0; r < static_cast<std::uint32_t>(kParamCount); ++r)
        base[r] = {shown[r] + 1000.0f, shown[r]};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto slots = base;
        RowMask want;
        for (const Change& ch : c.changes) {
            slots[ch.row].working = ch.working;
            want.set(ch.row);
        }
        for (const auto& [name, form] : formsAt(GetParam())) EXPECT_EQ(form(slots.data(), shown.data()), want) << name;
    }
}

TEST_P(RowsDiffering, FormsAgreeOnRandomChanges) {
    // Many random sets of changed rows, at every density.
    alignas(16) std::array<float, kParamCount> shown{};
    std::uint32_t state = 0x2468ACE1u;
    const auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    for (int round = 0; round < 200; ++round) {
        std::array<ParamSlot, kParamCount> slots{};
        RowMask want;
        const std::uint32_t density = static_cast<std::uint32_t>(round % 8);
        for (std::uint32_t r = 0; r < static_cast<std::uint32_t>(kParamCount); ++r) {
            shown[r] = std::bit_cast<float>(next() & 0x7F7FFFFFu);
            const bool differs = (next() & 7u) < density;
            slots[r] = {shown[r], differs ? std::bit_cast<float>(std::bit_cast<std::uint32_t>(shown[r]) ^ (1u << (next() % 32))) : shown[r]};
            if (differs) want.set(r);
        }
        for (const auto& [name, form] : formsAt(GetParam()))
            ASSERT_EQ(form(slots.data(), shown.data()), want) << name << " round " << round;
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, RowsDiffering, orvanta::test::kEverySimdLevel, orvanta::test::simdLevelName);

} // namespace rows_differing_test
} // namespace

// Float-to-integer conversion of values read from files.
#include "presets/saturating_int.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {
namespace saturating_int_test {

namespace {

using lumo::instrument::saturatingInt;

// Each row converts one double to three integer types, so one input can truncate in one column and
// clamp in another: 4294967296.0 stops at both 32-bit maxima but passes unchanged as int64.
TEST(SaturatingInt, NaNIsZeroAndEverythingElseTruncatesIntoRange) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double in;
        std::int32_t i32;
        std::uint32_t u32;
        std::int64_t i64;
    };
    // A fraction can cross a limit without changing the result: -2147483648.9 lies below the int32
    // minimum yet truncates onto it. 9.3e18 is past 2^63, about 9.22e18, so even int64 clamps.
    const Case cases[] = {
        {nan, 0, 0u, 0},
        {0.0, 0, 0u, 0},
        {-0.0, 0, 0u, 0},
        {2.9, 2, 2u, 2},
        {-2.9, -2, 0u, -2},
        {-0.5, 0, 0u, 0},
        {2147483647.9, 2147483647, 2147483647u, 2147483647},
        {2147483648.0, 2147483647, 2147483648u, 2147483648},
        {-2147483648.9, -2147483647 - 1, 0u, -2147483648},
        {4294967295.5, 2147483647, 4294967295u, 4294967295},
        {4294967296.0, 2147483647, 4294967295u, 4294967296},
        {9.3e18, 2147483647, 4294967295u, std::numeric_limits<std::int64_t>::max()},
        {-9.3e18, -2147483647 - 1, 0u, std::numeric_limits<std::int64_t>::min()},
        {inf, 2147483647, 4294967295u, std::numeric_limits<std::int64_t>::max()},
        {-inf, -2147483647 - 1, 0u, std::numeric_limits<std::int64_t>::min()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(saturatingInt<std::int32_t>(c.in), c.i32) << c.in;
        EXPECT_EQ(saturatingInt<std::uint32_t>(c.in), c.u32) << c.in;
        EXPECT_EQ(saturatingInt<std::int64_t>(c.in), c.i64) << c.in;
    }
    // This double is exactly 2^64, one above the largest uint64. That maximum itself rounds up to
    // 2^64 as a double, so a range check with > against it would let this input reach an undefined
    // cast.
    EXPECT_EQ(saturatingInt<std::uint64_t>(1.8446744073709552e19), std::numeric_limits<std::uint64_t>::max());
    // Wrapping modulo 256 would give 44 here, not the limit.
    EXPECT_EQ(saturatingInt<std::uint8_t>(300.0), 255);
}

} // namespace

} // namespace saturating_int_test
} // namespace

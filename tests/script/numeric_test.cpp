// Conversions of script values to integers: the range is checked in double
// before any cast (UBSan's float-cast-overflow check guards these tests).
#include "script/numeric.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {
namespace numeric_test {

using namespace lumoscript;

TEST(ScriptNumeric, SaturatingConversions) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double in;
        std::int64_t i64;
        std::uint64_t u64;
        std::int32_t i32;
        std::int32_t rounded;
    };
    const Case cases[] = {
        {0.0, 0, 0, 0, 0},
        {7.9, 7, 7, 7, 8},
        {-7.9, -7, 0, -7, -8},
        {2.5, 2, 2, 2, 3},
        {-2.5, -2, 0, -2, -3},
        {nan, 0, 0, 0, 0},
        {inf, INT64_MAX, UINT64_MAX, INT32_MAX, INT32_MAX},
        {-inf, INT64_MIN, 0, INT32_MIN, INT32_MIN},
        {1e300, INT64_MAX, UINT64_MAX, INT32_MAX, INT32_MAX},
        {-1e300, INT64_MIN, 0, INT32_MIN, INT32_MIN},
        // 2^63 and 2^64 are the first doubles out of range.
        {9223372036854775808.0, INT64_MAX, 9223372036854775808ull, INT32_MAX, INT32_MAX},
        {18446744073709551616.0, INT64_MAX, UINT64_MAX, INT32_MAX, INT32_MAX},
        {-9223372036854775808.0, INT64_MIN, 0, INT32_MIN, INT32_MIN},
        {2147483647.5, 2147483647, 2147483647, INT32_MAX, INT32_MAX},
        {-2147483648.5, -2147483648, 0, INT32_MIN, INT32_MIN},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(saturateToInt64(c.in), c.i64) << c.in;
        EXPECT_EQ(saturateToUint64(c.in), c.u64) << c.in;
        EXPECT_EQ(saturateToInt32(c.in), c.i32) << c.in;
        EXPECT_EQ(roundToInt32(c.in), c.rounded) << c.in;
    }
}

} // namespace numeric_test
} // namespace

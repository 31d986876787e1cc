#pragma once
// Double-to-integer conversions for values that come from scripts, which can
// be NaN, infinite or huge. The range is checked in double before the cast,
// because a cast of an out-of-range double is undefined. Usable on any thread.
#include <cmath>
#include <cstdint>

namespace lumoscript {

// Truncates toward zero; NaN gives 0, values beyond the range give its ends.
constexpr std::int64_t saturateToInt64(double v) {
    if (!(v == v)) return 0;
    if (v >= 9223372036854775808.0) return INT64_MAX;   // 2^63
    if (v < -9223372036854775808.0) return INT64_MIN;
    return static_cast<std::int64_t>(v);
}

// Truncates toward zero; NaN and negatives give 0, values of 2^64 and above the maximum.
constexpr std::uint64_t saturateToUint64(double v) {
    if (!(v > 0.0)) return 0;
    if (v >= 18446744073709551616.0) return UINT64_MAX;  // 2^64
    return static_cast<std::uint64_t>(v);
}

// Truncates toward zero into an int; NaN gives 0, values beyond the range give its ends.
constexpr std::int32_t saturateToInt32(double v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<std::int32_t>(v);
}

// Rounds to nearest with halves away from zero (std::round), then saturates.
inline std::int32_t roundToInt32(double v) { return saturateToInt32(std::round(v)); }

} // namespace lumoscript

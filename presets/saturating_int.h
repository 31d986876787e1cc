#pragma once
// The one road from a floating-point value that came out of a file to an
// integer: NaN gives 0, everything else is truncated toward zero and held in
// the integer type's range, so no file can make a conversion undefined.
#include <cmath>
#include <limits>
#include <type_traits>

namespace lumo::instrument {

template <class Int>
constexpr Int saturatingInt(double x) {
    static_assert(std::is_integral_v<Int>);
    using Limits = std::numeric_limits<Int>;
    if (x != x) return 0;
    // Both bounds are exact as doubles for every integer type up to 64 bits:
    // the minimum is 0 or minus a power of two, and the maximum plus one is a
    // power of two.
    const double low = static_cast<double>(Limits::min());
    const double highPlusOne = 2.0 * static_cast<double>(Limits::max() / 2 + 1);
    if (x <= low) return Limits::min();
    if (x >= highPlusOne) return Limits::max();
    return static_cast<Int>(x);
}

} // namespace lumo::instrument

#include "documents/whole_numbers.h"

#include <charconv>

namespace lumo::doc {

std::optional<std::int32_t> parseWholeInt32(std::string_view text) {
    if (text.empty() || text[0] == '+') return std::nullopt;
    std::int32_t value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value, 10);
    if (result.ec != std::errc{} || result.ptr != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<std::int32_t> truncateToInt32(double value) {
    // Truncation lands in [-2^31, 2^31 - 1] exactly for doubles strictly
    // between -2^31 - 1 and 2^31; the comparisons are false for NaN.
    if (!(value > -2147483649.0 && value < 2147483648.0)) return std::nullopt;
    return static_cast<std::int32_t>(value);
}

} // namespace lumo::doc

#include "documents/json_number.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace lumo::json {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// True when the mantissa (the text up to an exponent) holds a digit other
// than zero: such a number must not read as zero.
bool hasNonZeroMantissaDigit(std::string_view text) {
    for (char c : text) {
        if (c == 'e' || c == 'E') break;
        if (c >= '1' && c <= '9') return true;
    }
    return false;
}

// Largest double that still rounds to a finite float: FLT_MAX plus half a
// unit in its last place (2^103); that halfway point itself rounds to even,
// which is infinity because FLT_MAX's mantissa is odd.
constexpr double kFloatOverflow = 0x1.ffffffp+127;

} // namespace

std::optional<NumberScan> scanNumber(std::string_view text) {
    // Only a minus sign or a digit may start a number; this also keeps the
    // words inf and nan, which from_chars would take, out after no sign.
    // After a minus sign a point may start the fraction ("-.5"), as the
    // general form allows; without a sign the first byte must be a digit.
    if (text.empty()) return std::nullopt;
    if (text[0] == '-') {
        if (text.size() < 2 || !(isDigit(text[1]) || text[1] == '.')) return std::nullopt;
    } else if (!isDigit(text[0])) {
        return std::nullopt;
    }
    double value = 0.0;
    const char* first = text.data();
    const auto result = std::from_chars(first, first + text.size(), value, std::chars_format::general);
    if (result.ec != std::errc{}) return std::nullopt;
    if (!std::isfinite(value)) return std::nullopt;
    const auto length = static_cast<std::size_t>(result.ptr - first);
    if (value == 0.0 && hasNonZeroMantissaDigit(text.substr(0, length))) return std::nullopt;
    return NumberScan{value, length};
}

std::optional<double> readNumberText(std::string_view text) {
    const auto scan = scanNumber(text);
    if (!scan || scan->length != text.size()) return std::nullopt;
    return scan->value;
}

std::string shortestDoubleText(double value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string shortestFloatText(float value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

float roundToFloat(double value) {
    if (std::isnan(value)) return std::numeric_limits<float>::quiet_NaN();
    if (std::fabs(value) >= kFloatOverflow) {
        return std::signbit(value) ? -std::numeric_limits<float>::infinity()
                                   : std::numeric_limits<float>::infinity();
    }
    return static_cast<float>(value);
}

bool isFloatExact(double value) {
    if (!std::isfinite(value) || std::fabs(value) > std::numeric_limits<float>::max()) return false;
    return static_cast<double>(static_cast<float>(value)) == value;
}

bool numbersMatch(double a, double b) {
    if (a == b) return true;
    return isFloatExact(b) && roundToFloat(a) == static_cast<float>(b);
}

} // namespace lumo::json

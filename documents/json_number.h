#pragma once
// Number texts of the JSON layer: the one conversion from text to double that
// the reader, the writer and the number-keeping rules share, and the shortest
// round-trip texts of floats and doubles. Built on std::from_chars and
// std::to_chars, so nothing depends on the C locale.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace lumo::json {

struct NumberScan {
    double value = 0.0;
    std::size_t length = 0;  // bytes consumed from the start of the text
};

// The longest prefix of `text` that reads as a decimal number (optional minus
// sign, digits with an optional point, fraction and exponent; leading zeros,
// "1." and "-.5" included), converted to the nearest double. Fails on a text
// that starts with no number, on a number that overflows the double range or
// has non-zero digits but rounds to zero, and on the words inf, infinity and
// nan: no file this system writes may hold a number that is not JSON.
std::optional<NumberScan> scanNumber(std::string_view text);

// The same conversion over a whole text: fails unless every byte is consumed.
std::optional<double> readNumberText(std::string_view text);

// Shortest digits that read back as exactly the same value, in plain notation
// or exponent notation ("1e+05", "1.5e-07") whichever is shorter, plain on a
// tie; negative zero gives "-0". The value must be finite.
std::string shortestDoubleText(double value);
std::string shortestFloatText(float value);

// `value` rounded to float with IEEE rules (ties to even), without relying on
// undefined out-of-range conversions: beyond the float range it gives an
// infinity of the same sign, NaN stays NaN.
float roundToFloat(double value);

// True when the double is finite and a float holds it exactly.
bool isFloatExact(double value);

// The rule that lets a float's short text stand for the widened float: true
// when `a` equals `b`, or when `b` is a float exactly and `a` rounded to float
// is that float. NaN never matches.
bool numbersMatch(double a, double b);

} // namespace lumo::json

#pragma once
// Whole numbers in documents. Texts ("1.0", "com.quorvale.voices/1", "1/16")
// hold signed 32-bit decimal integers; numbers that must become integers
// (format versions, meter numerators and denominators, swing bars) arrive as
// doubles that may be NaN, infinite or huge, so they are range-checked as
// doubles before any conversion.
#include <cstdint>
#include <optional>
#include <string_view>

namespace lumo::doc {

// A signed 32-bit decimal integer filling the whole text: an optional minus
// sign, then digits (leading zeros allowed); no blanks, no plus sign, no
// overflow.
std::optional<std::int32_t> parseWholeInt32(std::string_view text);

// The double truncated toward zero when the result fits a signed 32-bit
// integer; nothing for NaN, infinities and doubles outside that range.
std::optional<std::int32_t> truncateToInt32(double value);

} // namespace lumo::doc

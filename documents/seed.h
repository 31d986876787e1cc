#pragma once
// The text form of the 64-bit document seed: exactly 16 hexadecimal digits,
// most significant first.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lumo::doc {

// Accepts digits in either case; any other length or byte gives nothing.
std::optional<std::uint64_t> parseSeed(std::string_view text);

// 16 lowercase digits with leading zeros.
std::string seedHex(std::uint64_t seed);

} // namespace lumo::doc

#pragma once
// SHA-256 (FIPS 180-4) of a byte range in one pass. A package names each asset
// by the digest of its bytes, so the same audio is stored once and a damaged
// asset can be told from a good one. Pure functions, usable from any thread.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace lumo::doc {

// Exactly 64 lowercase hexadecimal digits, most significant byte first.
std::string sha256Hex(const std::uint8_t* data, std::size_t length);

// The compression function: folds one 64-byte block into the eight state words.
void sha256Transform(std::array<std::uint32_t, 8>& state, const std::uint8_t* block);

} // namespace lumo::doc

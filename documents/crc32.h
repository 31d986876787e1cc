#pragma once
// CRC-32 of zip entries (the CRC-32 of zip, zlib and PNG: reflected polynomial
// 0xEDB88320, initial value 0xFFFFFFFF, final complement). It detects damage;
// it is no security measure. Pure function, usable from any thread.
#include <cstddef>
#include <cstdint>

namespace lumo::zip {

// The CRC of `length` bytes at `data`; 0 for no bytes.
std::uint32_t crc32(const std::uint8_t* data, std::size_t length);

} // namespace lumo::zip

#pragma once
// Copies of bytes with memmove's contract (the two blocks may overlap), fast
// on the short copies the engine makes by the hundred in a block (a span's
// 64 floats, 256 bytes): no call through a dynamic library's table, a few
// 16-byte loads and stores. The Windows build takes it for the C library's
// memcpy and memmove (byte_moves_windows.cpp): there those come from the
// system's DLL, several times slower on such copies than the Linux C
// library's.
#include <cstddef>

namespace lumo::dsp {

// Copies `bytes` bytes from `source` to `destination` as if through a
// temporary block; returns `destination`.
void* moveBytes(void* destination, const void* source, std::size_t bytes) noexcept;

} // namespace lumo::dsp

#pragma once
// Decoder of raw DEFLATE streams (RFC 1951, no zlib wrapper): stored, fixed-
// and dynamic-Huffman blocks. The input is untrusted: every way a stream can be
// bad ends the decode with a short English message, and the output never grows
// beyond the size the caller expects (the size a zip entry declares, which the
// caller's limits bound in turn). Usable from any thread.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace lumo::zip {

// Decodes `length` bytes at `data` and appends the result to `out`. True when a
// final block was decoded completely; bytes after it are ignored. False with
// `error` set at the first problem; `out` then holds what was decoded so far.
// At most `expectedSize` bytes are appended, and back-references reach only the
// bytes this call appended. The vector's capacity grows with the real output
// and never beyond its size at the call plus `expectedSize`, so a declared size
// that lies cannot make it reserve memory the stream never fills.
bool inflate(const std::uint8_t* data, std::size_t length, std::uint64_t expectedSize,
             std::vector<std::uint8_t>& out, std::string& error);

} // namespace lumo::zip

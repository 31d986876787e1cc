#pragma once
// A small, predictable DEFLATE encoder (RFC 1951, raw stream): one final block
// with the fixed Huffman codes and a greedy LZ77 match search over hash chains
// within a 32 KiB window. Any DEFLATE decoder reads its output. Usable from any
// thread.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace lumo::zip {

// The raw DEFLATE stream of `length` bytes at `data`; never fails. Besides the
// output, memory is a hash table of 32768 positions and at most 32768 chain
// links, whatever the input's size; time is bounded by 64 chain steps of at
// most 258 byte comparisons per position.
std::vector<std::uint8_t> deflateFixed(const std::uint8_t* data, std::size_t length);

} // namespace lumo::zip

// The byte copies that stand for memcpy and memmove on Windows: every length
// up to past the unrolled loop's group and a few long ones, at every alignment
// of the two blocks, apart and overlapping in both directions, against a copy
// through a temporary block. The bytes around the destination stay untouched.
#include "engine/dsp/common/byte_moves.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {
namespace byte_moves_test {

using lumo::dsp::moveBytes;

namespace {

std::vector<unsigned char> pattern(std::size_t size) {
    std::vector<unsigned char> v(size);
    std::uint32_t x = 0x9E3779B9u;
    for (auto& b : v) {
        x = x * 1664525u + 1013904223u;
        b = static_cast<unsigned char>(x >> 24);
    }
    return v;
}

// Moves `length` bytes at `from` to `to` within one buffer; false when the
// result differs from the copy through a temporary block.
bool movesLikeATemporary(std::size_t from, std::size_t to, std::size_t length) {
    std::vector<unsigned char> buffer = pattern(from + to + length + 64);
    std::vector<unsigned char> expected = buffer;
    const std::vector<unsigned char> temporary(buffer.begin() + static_cast<std::ptrdiff_t>(from),
                                               buffer.begin() + static_cast<std::ptrdiff_t>(from + length));
    std::copy(temporary.begin(), temporary.end(), expected.begin() + static_cast<std::ptrdiff_t>(to));
    void* result = moveBytes(buffer.data() + to, buffer.data() + from, length);
    return result == buffer.data() + to && buffer == expected;
}

} // namespace

TEST(ByteMoves, EveryLengthAndAlignmentApart) {
    for (std::size_t length = 0; length <= 300; ++length)
        for (std::size_t from = 0; from < 16; ++from)
            for (std::size_t to : {std::size_t{0}, std::size_t{3}, std::size_t{8}, std::size_t{15}})
                ASSERT_TRUE(movesLikeATemporary(from, to + length + 16, length))
                    << "length " << length << " from " << from << " to " << to;
}

// Overlaps by a distance below a vector, near the group size and just below
// the length, with the destination before and after the source.
TEST(ByteMoves, OverlappingEitherWay) {
    for (std::size_t length : {2u, 7u, 17u, 31u, 33u, 64u, 65u, 100u, 256u, 1000u, 4099u})
        for (std::size_t distance : {1u, 5u, 16u, 17u, 63u, 64u, 65u, 200u})
            if (distance < length) {
                ASSERT_TRUE(movesLikeATemporary(0, distance, length)) << length << " later by " << distance;
                ASSERT_TRUE(movesLikeATemporary(distance, 0, length)) << length << " earlier by " << distance;
                ASSERT_TRUE(movesLikeATemporary(3, 3 + distance, length)) << length << " later by " << distance;
                ASSERT_TRUE(movesLikeATemporary(5 + distance, 5, length)) << length << " earlier by " << distance;
            }
}

TEST(ByteMoves, LongBlocksAndOntoItself) {
    for (std::size_t length : {4096u, 65536u + 13u})
        for (std::size_t from : {0u, 1u, 9u}) ASSERT_TRUE(movesLikeATemporary(from, length + 40, length)) << length;
    EXPECT_TRUE(movesLikeATemporary(7, 7, 300));
}

} // namespace byte_moves_test
} // namespace

#pragma once
// Float bit patterns and distances in floats, for the tests of the engine's
// own maths functions.
#include <cstdint>
#include <cstring>

namespace float_bits {

inline float fromBits(std::uint32_t u) {
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

inline std::uint32_t bitsOf(float f) {
    std::uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// The same bits, or NaN in both: which NaN comes out where two NaNs meet
// depends on the order of an operation's operands, which a compiler may
// choose, so forms held to each other bit for bit may differ in that alone.
inline bool sameBitsOrBothNaN(float a, float b) { return bitsOf(a) == bitsOf(b) || (a != a && b != b); }

// Distance in floats between two finite values (zeros of either sign count
// as one place).
inline std::int64_t ulpsApart(float a, float b) {
    auto key = [](float f) {
        const auto u = static_cast<std::int64_t>(bitsOf(f));
        return (u & 0x80000000) != 0 ? -(u & 0x7FFFFFFF) : u;
    };
    const std::int64_t d = key(a) - key(b);
    return d < 0 ? -d : d;
}

// h folded with the four bytes of v, low first (FNV-1a), for digests of
// renders that every platform must give alike.
inline std::uint64_t fnv1a(std::uint64_t h, float v) {
    const std::uint32_t u = bitsOf(v);
    for (int i = 0; i < 4; ++i) {
        h ^= (u >> (8 * i)) & 0xFFu;
        h *= 0x100000001b3ull;
    }
    return h;
}

} // namespace float_bits

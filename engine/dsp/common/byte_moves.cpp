#include "engine/dsp/common/byte_moves.h"

#include <cstdint>
#include <emmintrin.h>

namespace lumo::dsp {

namespace {

// Unaligned integers that may alias any object.
using Bytes8 = std::uint64_t __attribute__((may_alias, aligned(1)));
using Bytes4 = std::uint32_t __attribute__((may_alias, aligned(1)));
using Bytes2 = std::uint16_t __attribute__((may_alias, aligned(1)));

inline __m128i load16(const unsigned char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void store16(unsigned char* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// Up to 32 bytes: every load before the first store, so overlap does not
// matter; the head and the tail pieces overlap each other when n is not a
// power of two.
inline void moveShort(unsigned char* d, const unsigned char* s, std::size_t n) {
    if (n > 16) {
        const __m128i head = load16(s), tail = load16(s + n - 16);
        store16(d, head);
        store16(d + n - 16, tail);
    } else if (n >= 8) {
        const std::uint64_t head = *reinterpret_cast<const Bytes8*>(s);
        const std::uint64_t tail = *reinterpret_cast<const Bytes8*>(s + n - 8);
        *reinterpret_cast<Bytes8*>(d) = head;
        *reinterpret_cast<Bytes8*>(d + n - 8) = tail;
    } else if (n >= 4) {
        const std::uint32_t head = *reinterpret_cast<const Bytes4*>(s);
        const std::uint32_t tail = *reinterpret_cast<const Bytes4*>(s + n - 4);
        *reinterpret_cast<Bytes4*>(d) = head;
        *reinterpret_cast<Bytes4*>(d + n - 4) = tail;
    } else if (n >= 2) {
        const std::uint16_t head = *reinterpret_cast<const Bytes2*>(s);
        const std::uint16_t tail = *reinterpret_cast<const Bytes2*>(s + n - 2);
        *reinterpret_cast<Bytes2*>(d) = head;
        *reinterpret_cast<Bytes2*>(d + n - 2) = tail;
    } else if (n == 1) {
        *d = *s;
    }
}

// More than 32 bytes, from the front: right when the destination starts
// before the source or the blocks do not overlap. Each group's loads come
// before its stores, and a store reaches only source bytes already loaded.
// The last 16 bytes are loaded first and stored last.
inline void moveForward(unsigned char* d, const unsigned char* s, std::size_t n) {
    const __m128i last = load16(s + n - 16);
    std::size_t i = 0;
    for (; n - i > 64; i += 64) {
        const __m128i a = load16(s + i), b = load16(s + i + 16), c = load16(s + i + 32), e = load16(s + i + 48);
        store16(d + i, a);
        store16(d + i + 16, b);
        store16(d + i + 32, c);
        store16(d + i + 48, e);
    }
    for (; n - i > 16; i += 16) store16(d + i, load16(s + i));
    store16(d + n - 16, last);
}

// The mirror image from the back, for a destination that starts inside the source.
inline void moveBackward(unsigned char* d, const unsigned char* s, std::size_t n) {
    const __m128i first = load16(s);
    std::size_t i = n;
    for (; i > 64; i -= 64) {
        const __m128i a = load16(s + i - 64), b = load16(s + i - 48), c = load16(s + i - 32), e = load16(s + i - 16);
        store16(d + i - 16, e);
        store16(d + i - 32, c);
        store16(d + i - 48, b);
        store16(d + i - 64, a);
    }
    for (; i > 16; i -= 16) store16(d + i - 16, load16(s + i - 16));
    store16(d, first);
}

} // namespace

void* moveBytes(void* destination, const void* source, std::size_t bytes) noexcept {
    auto* d = static_cast<unsigned char*>(destination);
    const auto* s = static_cast<const unsigned char*>(source);
    if (bytes <= 32)
        moveShort(d, s, bytes);
    else if (reinterpret_cast<std::uintptr_t>(d) - reinterpret_cast<std::uintptr_t>(s) >= bytes)
        moveForward(d, s, bytes);  // the destination starts before the source or past its end
    else
        moveBackward(d, s, bytes);
    return destination;
}

} // namespace lumo::dsp

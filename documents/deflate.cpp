#include "documents/deflate.h"

#include "documents/deflate_tables.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

namespace lumo::zip {
namespace {

constexpr std::size_t kWindow = 32768;          // the farthest distance DEFLATE can express
constexpr std::size_t kWindowMask = kWindow - 1; // the link of position p lives at p & mask
constexpr std::size_t kHashSize = 32768;
constexpr std::size_t kMinMatch = 3;
constexpr std::size_t kMaxMatch = 258;
constexpr int kMaxChain = 64;
constexpr int kEndOfBlock = 256;

using namespace deflate_tables;

constexpr std::uint32_t reverseBits(std::uint32_t code, int length) {
    std::uint32_t r = 0;
    for (int i = 0; i < length; ++i) r |= ((code >> i) & 1u) << (length - 1 - i);
    return r;
}

struct Code {
    std::uint16_t bits; // reversed, so it goes out least significant bit first
    std::uint8_t length;
};

// The fixed literal/length code of RFC 1951 3.2.2 as canonical codes, assigned
// by length and then symbol value: 7 bits for 256..279, 8 for 0..143 and
// 280..287, 9 for 144..255.
constexpr std::array<Code, 288> makeFixedCodes() {
    std::array<Code, 288> codes{};
    int lengths[288] = {};
    for (int s = 0; s < 288; ++s) lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
    int count[16] = {};
    for (int s = 0; s < 288; ++s) ++count[lengths[s]];
    std::uint32_t next[16] = {};
    std::uint32_t code = 0;
    for (int len = 1; len < 16; ++len) {
        code = (code + static_cast<std::uint32_t>(count[len - 1])) << 1;
        next[len] = code;
    }
    for (int s = 0; s < 288; ++s) {
        const int len = lengths[s];
        codes[s] = Code{static_cast<std::uint16_t>(reverseBits(next[len]++, len)), static_cast<std::uint8_t>(len)};
    }
    return codes;
}

// Constant data computed at compile time: built once, shared by every thread.
constexpr std::array<Code, 288> kFixedCodes = makeFixedCodes();

struct BitOutput {
    std::vector<std::uint8_t> bytes;
    std::uint32_t bitBuffer = 0;
    int bitCount = 0;

    // Adds n (at most 16) bits above those held and appends every full byte.
    void put(std::uint32_t value, int n) {
        bitBuffer |= value << bitCount;
        bitCount += n;
        while (bitCount >= 8) {
            bytes.push_back(static_cast<std::uint8_t>(bitBuffer));
            bitBuffer >>= 8;
            bitCount -= 8;
        }
    }
    void flush() {
        if (bitCount > 0) bytes.push_back(static_cast<std::uint8_t>(bitBuffer));
        bitBuffer = 0;
        bitCount = 0;
    }
};

// The largest table index whose base is not above `value`.
template <std::size_t N>
int symbolFor(const std::uint16_t (&base)[N], std::size_t value) {
    int s = static_cast<int>(N) - 1;
    while (base[s] > value) --s;
    return s;
}

} // namespace

std::vector<std::uint8_t> deflateFixed(const std::uint8_t* data, std::size_t length) {
    BitOutput out;
    out.bytes.reserve(length / 2 + 16);
    out.put(1, 1); // BFINAL
    out.put(1, 2); // BTYPE 1: fixed codes

    // Positions are absolute offsets into the input, so nothing wraps; -1 is
    // "none". A position's link is only followed while it lies within the
    // window, before a later position can have reused its slot, so a window of
    // links finds exactly the candidates a link per input byte would.
    // Below the window size every position has its own slot anyway. Both
    // tables start all -1; every bit set is -1 in two's complement, so one
    // memset fills them.
    const std::size_t linkSize = std::min(kWindow, std::max<std::size_t>(length, 1));
    const auto head = std::make_unique_for_overwrite<std::int64_t[]>(kHashSize);
    const auto link = std::make_unique_for_overwrite<std::int64_t[]>(linkSize);
    std::memset(head.get(), 0xFF, kHashSize * sizeof(std::int64_t));
    std::memset(link.get(), 0xFF, linkSize * sizeof(std::int64_t));
    const auto hashAt = [data](std::size_t i) {
        return ((std::size_t{data[i]} * 32u ^ data[i + 1]) * 32u ^ data[i + 2]) & (kHashSize - 1);
    };
    const auto insert = [&](std::size_t p) {
        const std::size_t h = hashAt(p);
        link[p & kWindowMask] = head[h];
        head[h] = static_cast<std::int64_t>(p);
    };

    std::size_t i = 0;
    while (i < length) {
        std::size_t bestLength = 0, bestDistance = 0;
        if (i + 2 < length) {
            std::int64_t candidate = head[hashAt(i)];
            const std::size_t maxLength = std::min(kMaxMatch, length - i);
            for (int tried = 0; candidate != -1 && tried < kMaxChain; ++tried) {
                const std::size_t c = static_cast<std::size_t>(candidate);
                const std::size_t distance = i - c;
                if (distance > kWindow) break;
                std::size_t n = 0;
                while (n < maxLength && data[c + n] == data[i + n]) ++n;
                if (n > bestLength) {
                    bestLength = n;
                    bestDistance = distance;
                    if (n == maxLength) break;
                }
                candidate = link[c & kWindowMask];
            }
        }
        if (bestLength >= kMinMatch) {
            const int ls = symbolFor(kLengthBase, bestLength);
            const Code& lc = kFixedCodes[static_cast<std::size_t>(257 + ls)];
            out.put(lc.bits, lc.length);
            out.put(static_cast<std::uint32_t>(bestLength - kLengthBase[ls]), kLengthExtra[ls]);
            const int ds = symbolFor(kDistBase, bestDistance);
            out.put(reverseBits(static_cast<std::uint32_t>(ds), 5), 5);
            out.put(static_cast<std::uint32_t>(bestDistance - kDistBase[ds]), kDistExtra[ds]);
            for (std::size_t p = i; p < i + bestLength; ++p)
                if (p + 2 < length) insert(p);
            i += bestLength;
        } else {
            const Code& c = kFixedCodes[data[i]];
            out.put(c.bits, c.length);
            if (i + 2 < length) insert(i);
            ++i;
        }
    }
    const Code& eob = kFixedCodes[kEndOfBlock];
    out.put(eob.bits, eob.length);
    out.flush();
    return std::move(out.bytes);
}

} // namespace lumo::zip

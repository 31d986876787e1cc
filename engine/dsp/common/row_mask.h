#pragma once
// A set of parameter rows as 64-bit words, one bit a row of the table: which
// rows a render span wrote, which display ranges are still moving. Setting,
// merging and visiting the members cost a few instructions per word, so a
// span that touches three rows visits three rows, not every row.
#include "engine/param_table.h"

#include <array>
#include <bit>
#include <cstdint>

namespace lumo::dsp {

struct RowMask {
    static constexpr std::size_t kRows = static_cast<std::size_t>(lumo::instrument::kParamCount);
    static constexpr std::size_t kWords = (kRows + 63) / 64;
    // Rows of the last word, from bit 0 on (every bit when the rows fill it).
    static constexpr std::uint64_t kLastWord =
        kRows % 64 == 0 ? ~std::uint64_t{0} : (std::uint64_t{1} << (kRows % 64)) - 1;
    static_assert(kWords <= 31, "count() sums each byte's bits over all words in one byte");

    std::array<std::uint64_t, kWords> words{};

    static constexpr RowMask all() {
        RowMask m;
        m.words.fill(~std::uint64_t{0});
        m.words[kWords - 1] = kLastWord;
        return m;
    }

    // Rows past the table are not members and are ignored.
    constexpr void set(std::uint32_t row) {
        if (row < kRows) words[row >> 6] |= std::uint64_t{1} << (row & 63u);
    }
    constexpr bool test(std::uint32_t row) const { return row < kRows && ((words[row >> 6] >> (row & 63u)) & 1u) != 0; }
    constexpr void clear() { words.fill(0); }
    constexpr bool any() const {
        std::uint64_t x = 0;
        for (const std::uint64_t w : words) x |= w;
        return x != 0;
    }
    constexpr bool full() const {
        std::uint64_t x = ~std::uint64_t{0};
        for (std::size_t i = 0; i + 1 < kWords; ++i) x &= words[i];
        return x == ~std::uint64_t{0} && (words[kWords - 1] & kLastWord) == kLastWord;
    }

    // The number of members. The engine is built for processors that may
    // lack a count instruction, where std::popcount is a library call per
    // word: here each word's bits are summed per byte, the words' byte sums
    // added (at most 8 per word a byte), and the bytes summed once at the end.
    constexpr int count() const {
        constexpr std::uint64_t kOdd = 0x5555555555555555ull;
        constexpr std::uint64_t kPairs = 0x3333333333333333ull;
        constexpr std::uint64_t kNibbles = 0x0F0F0F0F0F0F0F0Full;
        constexpr std::uint64_t kBytes = 0x00FF00FF00FF00FFull;
        std::uint64_t bytes = 0;
        for (std::uint64_t w : words) {
            w -= (w >> 1) & kOdd;
            w = (w & kPairs) + ((w >> 2) & kPairs);
            bytes += (w + (w >> 4)) & kNibbles;
        }
        // Four 16-bit sums of two bytes each, then their total (at most
        // 64 per word) in the top 16 bits.
        const std::uint64_t halves = (bytes & kBytes) + ((bytes >> 8) & kBytes);
        return static_cast<int>((halves * 0x0001000100010001ull) >> 48);
    }

    constexpr RowMask& operator|=(const RowMask& other) {
        for (std::size_t i = 0; i < kWords; ++i) words[i] |= other.words[i];
        return *this;
    }
    friend constexpr RowMask operator|(RowMask a, const RowMask& b) { return a |= b; }
    friend constexpr RowMask operator&(RowMask a, const RowMask& b) {
        for (std::size_t i = 0; i < kWords; ++i) a.words[i] &= b.words[i];
        return a;
    }
    friend constexpr bool operator==(const RowMask&, const RowMask&) = default;

    // f(row) for every member, in ascending row order.
    template <class F>
    constexpr void forEach(F&& f) const {
        for (std::size_t i = 0; i < kWords; ++i) {
            std::uint64_t bits = words[i];
            while (bits != 0) {
                f(static_cast<std::uint32_t>(i * 64 + static_cast<std::size_t>(std::countr_zero(bits))));
                bits &= bits - 1;
            }
        }
    }
};

} // namespace lumo::dsp

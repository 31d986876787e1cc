#include "engine/dsp/common/rows_differing.h"

#include "engine/dsp/common/lanes.h"

#include <bit>
#include <cstdint>

namespace lumo::dsp {

namespace {

using lumo::instrument::kParamCount;

static_assert(sizeof(ParamSlot) == 2 * sizeof(float));

// Rows from `first` on, one at a time.
void rowsDifferingFrom(std::uint32_t first, const ParamSlot* slots, const float* shown, RowMask& rows) {
    for (std::uint32_t r = first; r < static_cast<std::uint32_t>(kParamCount); ++r)
        if (std::bit_cast<std::uint32_t>(slots[r].working) != std::bit_cast<std::uint32_t>(shown[r])) rows.set(r);
}

// Sixty-four rows a word, W at a time: the working values of W slots (value,
// working, value, working, ...) are the odd floats of 2W, compared with W
// shown values as patterns; the word collects the rows that match, one bit a
// row, and is inverted once. Rows past the last whole word go one by one.
template <int W>
LUMO_LANES_INLINE RowMask rowsDifferingOver(const ParamSlot* slots, const float* shown) {
    using L = Lanes<W>;
    RowMask rows;
    const auto* flat = reinterpret_cast<const float*>(slots);
    // shown's alignment lets the four-lane comparison read it in place.
    const auto* aligned = static_cast<const float*>(__builtin_assume_aligned(shown, 16));
    constexpr std::size_t kWholeWords = static_cast<std::size_t>(kParamCount) / 64;
    for (std::size_t word = 0; word < kWholeWords; ++word) {
        const float* from = flat + 128 * word;
        const float* against = aligned + 64 * word;
        std::uint64_t same = 0;
#pragma GCC unroll 16
        for (std::uint32_t k = 0; k < 64 / W; ++k) {
            const L working = oddLanes(L::load(from + 2 * W * k), L::load(from + 2 * W * k + W));
            same |= std::uint64_t{sameBitsMask(working, L::load(against + W * k))} << (W * k);
        }
        rows.words[word] = ~same;
    }
    rowsDifferingFrom(static_cast<std::uint32_t>(64 * kWholeWords), slots, shown, rows);
    return rows;
}

} // namespace

RowMask rowsDifferingEach(const ParamSlot* slots, const float* shown) {
    RowMask rows;
    rowsDifferingFrom(0, slots, shown, rows);
    return rows;
}

RowMask rowsDifferingFour(const ParamSlot* slots, const float* shown) { return rowsDifferingOver<4>(slots, shown); }

__attribute__((target("avx2"))) RowMask rowsDifferingEight(const ParamSlot* slots, const float* shown) {
    return rowsDifferingOver<8>(slots, shown);
}

__attribute__((LUMO_AVX512VL_TARGET)) RowMask rowsDifferingSixteen(const ParamSlot* slots, const float* shown) {
    return rowsDifferingOver<16>(slots, shown);
}

} // namespace lumo::dsp

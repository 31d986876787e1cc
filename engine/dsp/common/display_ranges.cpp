#include "engine/dsp/common/display_ranges.h"

#include "engine/dsp/common/avx2.h"
#include "engine/dsp/common/lanes.h"

#include <cstddef>

namespace lumo::dsp {

namespace {

using lumo::instrument::kParamCount;

static_assert(sizeof(ParamSlot) == 2 * sizeof(float) && offsetof(ParamSlot, working) == sizeof(float));

// stepRange on the rows from `first` on, one at a time.
void stepRangesFrom(std::uint32_t first, const ParamSlot* slots, float* shown, float* low, float* high,
                    RowMask& moving) {
    for (std::uint32_t r = first; r < static_cast<std::uint32_t>(kParamCount); ++r)
        if (stepRange(shown[r], low[r], high[r], slots[r].working)) moving.set(r);
}

// Sixty-four rows a word, W at a time: m is the odd floats of the slots'
// 2W (value, working, ...), then stepRange's operations lane by lane. The
// word collects the rows whose three values all kept their bits, and is
// inverted once. Rows past the last whole word go one by one.
template <int W>
LUMO_LANES_INLINE RowMask stepEveryRangeOver(const ParamSlot* slots, float* shown, float* low, float* high) {
    using L = Lanes<W>;
    const auto* flat = reinterpret_cast<const float*>(slots);
    const L creep(kRangeCreep);
    RowMask moving;
    constexpr std::size_t kWholeWords = static_cast<std::size_t>(kParamCount) / 64;
    for (std::size_t word = 0; word < kWholeWords; ++word) {
        std::uint64_t kept = 0;
#pragma GCC unroll 4
        for (std::uint32_t k = 0; k < 64 / W; ++k) {
            const std::size_t row = 64 * word + W * k;
            const L m = oddLanes(L::load(flat + 2 * row), L::load(flat + 2 * row + W));
            const L lo = L::load(low + row);
            const L hi = L::load(high + row);
            const L newLow = select(lessThan(m, lo), m, lo + (m - lo) * creep);
            const L newHigh = select(lessThan(hi, m), m, hi + (m - hi) * creep);
            const std::uint32_t same =
                sameBitsMask(m, L::load(shown + row)) & sameBitsMask(newLow, lo) & sameBitsMask(newHigh, hi);
            kept |= std::uint64_t{same} << (W * k);
            m.store(shown + row);
            newLow.store(low + row);
            newHigh.store(high + row);
        }
        moving.words[word] = ~kept;
    }
    stepRangesFrom(static_cast<std::uint32_t>(64 * kWholeWords), slots, shown, low, high, moving);
    return moving;
}

} // namespace

RowMask stepEveryRangeEach(const ParamSlot* slots, float* shown, float* low, float* high) {
    RowMask moving;
    stepRangesFrom(0, slots, shown, low, high, moving);
    return moving;
}

RowMask stepEveryRangeFour(const ParamSlot* slots, float* shown, float* low, float* high) {
    return stepEveryRangeOver<4>(slots, shown, low, high);
}

__attribute__((target("avx2"))) RowMask stepEveryRangeEight(const ParamSlot* slots, float* shown, float* low,
                                                            float* high) {
    return stepEveryRangeOver<8>(slots, shown, low, high);
}

__attribute__((LUMO_AVX512VL_TARGET)) RowMask stepEveryRangeSixteen(const ParamSlot* slots, float* shown,
                                                                    float* low, float* high) {
    return stepEveryRangeOver<16>(slots, shown, low, high);
}

const RowKernels& rowKernels(SimdLevel level) {
    static constexpr RowKernels sse2{&rowsDifferingFour, &stepEveryRangeFour, 112};
    static constexpr RowKernels avx2{&rowsDifferingEight, &stepEveryRangeEight, 48};
    static constexpr RowKernels avx512{&rowsDifferingSixteen, &stepEveryRangeSixteen, 48};
    return kernelsForLevel(level, sse2, avx2, avx512);
}

} // namespace lumo::dsp

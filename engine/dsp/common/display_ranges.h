#pragma once
// The editor's display range of a parameter row: the span its modulation
// sweeps. After each render span, with m the value the row shows, low
// follows m at once where m is below it and otherwise creeps towards it by
// kRangeCreep of the gap, and high the same way from above: the range jumps
// outwards and narrows back by 5 % a span.
//
// stepRange is one row's step. stepEveryRange steps every row shown as the
// working values of the engine's slots, four rows at a time with SSE2, eight
// with AVX2 and sixteen with AVX-512, as the caller's level asks (rows past
// the last 64 one by one); every form does each row's operations in
// stepRange's order, so all give its floats.
#include "engine/dsp/common/param_slot.h"
#include "engine/dsp/common/row_mask.h"
#include "engine/dsp/common/rows_differing.h"
#include "engine/dsp/common/simd_level.h"

#include <bit>
#include <cstdint>

namespace lumo::dsp {

// 1 - 0.95 in single precision.
inline constexpr float kRangeCreep = 0.050000012f;

// One step of a row now showing m, whose last shown value and range are
// shown, low and high. Returns whether any of the three changed, bit for bit.
inline bool stepRange(float& shown, float& low, float& high, float m) {
    const float newLow = low > m ? m : low + (m - low) * kRangeCreep;
    const float newHigh = m > high ? m : high + (m - high) * kRangeCreep;
    const bool changed = std::bit_cast<std::uint32_t>(m) != std::bit_cast<std::uint32_t>(shown) ||
                         std::bit_cast<std::uint32_t>(newLow) != std::bit_cast<std::uint32_t>(low) ||
                         std::bit_cast<std::uint32_t>(newHigh) != std::bit_cast<std::uint32_t>(high);
    shown = m;
    low = newLow;
    high = newHigh;
    return changed;
}

// The row passes of the display ranges at each SIMD level, chosen once where
// the engine is made.
struct RowKernels {
    // The rows whose working value differs from the one shown
    // (rows_differing.h).
    RowMask (*rowsDiffering)(const ParamSlot* slots, const float* shown);
    // stepRange on every row with m = slots[r].working; shown, low and high
    // hold kParamCount values each. Returns the rows whose shown value or
    // range changed.
    RowMask (*stepEveryRange)(const ParamSlot* slots, float* shown, float* low, float* high);
    // From how many rows to visit stepEveryRange costs less than the rows
    // stepped one by one: the pass over the whole table costs about as much
    // as some 110 rows stepped one by one with SSE2 (four rows a step), 45
    // with AVX2.
    int everyRowFrom;
};
const RowKernels& rowKernels(SimdLevel level);

// The forms of stepEveryRange, each for its level's target; the tests hold
// them to one another.
RowMask stepEveryRangeEach(const ParamSlot* slots, float* shown, float* low, float* high);
RowMask stepEveryRangeFour(const ParamSlot* slots, float* shown, float* low, float* high);
RowMask stepEveryRangeEight(const ParamSlot* slots, float* shown, float* low, float* high);
RowMask stepEveryRangeSixteen(const ParamSlot* slots, float* shown, float* low, float* high);

} // namespace lumo::dsp

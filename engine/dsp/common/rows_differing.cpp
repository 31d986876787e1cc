#include "engine/dsp/common/rows_differing.h"

#include <bit>
#include <cstdint>

namespace lumo::dsp {

namespace {

using lumo::instrument::kParamCount;

static_assert(sizeof(ParamSlot) == 2 * sizeof(float));
static_assert(RowMask::kWords * 64 == static_cast<std::size_t>(kParamCount));

} // namespace

RowMask rowsDifferingEach(const ParamSlot* slots, const float* shown) {
    RowMask rows;
    for (std::uint32_t r = 0; r < static_cast<std::uint32_t>(kParamCount); ++r)
        if (std::bit_cast<std::uint32_t>(slots[r].working) != std::bit_cast<std::uint32_t>(shown[r])) rows.set(r);
    return rows;
}

RowMask rowsDifferingFour(const ParamSlot* slots, const float* shown) {
    RowMask rows;
    const auto* flat = reinterpret_cast<const float*>(slots);
    for (std::size_t word = 0; word < RowMask::kWords; ++word) {
        // Sixty-four rows, four at a time: the working values of four slots
        // (value, working, value, working, ...) side by side, compared as
        // integers; the word collects the rows that match and is inverted once.
        const float* from = flat + 128 * word;
        const float* against = shown + 64 * word;
        std::uint64_t same = 0;
#pragma GCC unroll 16
        for (std::uint32_t k = 0; k < 16; ++k) {
            const __m128 a = _mm_loadu_ps(from + 8 * k);
            const __m128 b = _mm_loadu_ps(from + 8 * k + 4);
            const __m128i working = _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
            const __m128i equal = _mm_cmpeq_epi32(working, _mm_castps_si128(_mm_load_ps(against + 4 * k)));
            same |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(equal))))
                    << (4 * k);
        }
        rows.words[word] = ~same;
    }
    return rows;
}

#if defined(LUMO_AVX2)
__attribute__((target("avx2"))) RowMask rowsDifferingEight(const ParamSlot* slots, const float* shown) {
    RowMask rows;
    const auto* flat = reinterpret_cast<const float*>(slots);
    for (std::size_t word = 0; word < RowMask::kWords; ++word) {
        const float* from = flat + 128 * word;
        const float* against = shown + 64 * word;
        std::uint64_t same = 0;
#pragma GCC unroll 8
        for (std::uint32_t k = 0; k < 8; ++k) {
            // Slots 0..3 and 4..7; the odd floats of each half give the
            // working values of rows 0 1 4 5 | 2 3 6 7, and the 64-bit pairs
            // put back in order give rows 0..7.
            const __m256 a = _mm256_loadu_ps(from + 16 * k);
            const __m256 b = _mm256_loadu_ps(from + 16 * k + 8);
            const __m256i odd = _mm256_castps_si256(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
            const __m256i working = _mm256_permute4x64_epi64(odd, _MM_SHUFFLE(3, 1, 2, 0));
            const __m256i equal = _mm256_cmpeq_epi32(working, _mm256_castps_si256(_mm256_loadu_ps(against + 8 * k)));
            same |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(equal))))
                    << (8 * k);
        }
        rows.words[word] = ~same;
    }
    return rows;
}
#endif

#if defined(LUMO_AVX2)
__attribute__((target("avx512f"))) RowMask rowsDifferingSixteen(const ParamSlot* slots, const float* shown) {
    RowMask rows;
    const auto* flat = reinterpret_cast<const float*>(slots);
    // The odd floats of 32 (value, working, value, working, ...): the working
    // values of sixteen slots in row order.
    const __m512i working = _mm512_setr_epi32(1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31);
    for (std::size_t word = 0; word < RowMask::kWords; ++word) {
        const float* from = flat + 128 * word;
        const float* against = shown + 64 * word;
        std::uint64_t differ = 0;
#pragma GCC unroll 4
        for (std::uint32_t k = 0; k < 4; ++k) {
            const __m512i a = _mm512_loadu_si512(from + 32 * k);
            const __m512i b = _mm512_loadu_si512(from + 32 * k + 16);
            const __mmask16 unequal = _mm512_cmpneq_epi32_mask(_mm512_permutex2var_epi32(a, working, b),
                                                               _mm512_loadu_si512(against + 16 * k));
            differ |= static_cast<std::uint64_t>(unequal) << (16 * k);
        }
        rows.words[word] = differ;
    }
    return rows;
}
#endif

RowMask rowsDiffering(const ParamSlot* slots, const float* shown, [[maybe_unused]] SimdLevel level) {
#if defined(LUMO_AVX2)
    if (level == SimdLevel::Avx512) return rowsDifferingSixteen(slots, shown);
    if (level == SimdLevel::Avx2) return rowsDifferingEight(slots, shown);
#endif
    return rowsDifferingFour(slots, shown);
}

} // namespace lumo::dsp

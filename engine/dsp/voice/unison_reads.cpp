#include "engine/dsp/voice/unison_reads.h"

namespace lumo::dsp::unison {

#if defined(LUMO_AVX2)
__attribute__((target("avx2"))) LUMO_HOT_CALL void rampFrames8(const Reader& r, std::int32_t i0, std::int32_t len,
                                                 std::int32_t* frame, float* mix) {
    const __m256 pos0 = _mm256_set1_ps(r.pos0);
    const __m256 diff = _mm256_set1_ps(r.posDiff);
    const __m256 n = _mm256_set1_ps(r.n);
    const __m256 last = _mm256_set1_ps(static_cast<float>(r.lastFrame));
    const __m256i lastInt = _mm256_set1_epi32(r.lastFrame);
    std::int32_t j = 0;
    for (; j + 8 <= len; j += 8) {
        const __m256 i =
            _mm256_cvtepi32_ps(_mm256_add_epi32(_mm256_set1_epi32(i0 + j), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)));
        const __m256 p = _mm256_mul_ps(last, _mm256_add_ps(pos0, _mm256_div_ps(_mm256_mul_ps(i, diff), n)));
        const __m256 whole = _mm256_round_ps(p, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
        const __m256i f = _mm256_min_epi32(_mm256_max_epi32(_mm256_cvttps_epi32(whole), _mm256_setzero_si256()), lastInt);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(frame + j), f);
        _mm256_storeu_ps(mix + j, _mm256_sub_ps(p, whole));
    }
    if (j < len) rampFrames(r, i0 + j, len - j, frame + j, mix + j);
}

#endif

} // namespace lumo::dsp::unison

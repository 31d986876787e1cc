#pragma once
// Two gentle saturations of a voice's oscillator groups, each applied in place
// to a group's left and right buffers on the audio thread, once per block.
//
// OscWarmth (osc_warmth w): x + (tanh(D x) gain - x) w with D = 3 w + 1. The
// makeup gain maps the block's peak p back onto itself, p / tanh(D p), and
// follows it with a 10 ms time constant applied once per block, so warmth
// changes the shape more than the level.
//
// BloomSaturator (note bloom b): t = tanh x, y = t + 2k t^2 with k = 0.3 b, an
// even-harmonic curve; a one-pole DC blocker hp = c hp + (y - y[n-1]) with
// c = 1 - 31.415928 / fs (corner near 5 Hz) removes the offset the square adds,
// and x + (hp / (2k + 1) - x) k blends it in: at full bloom 30 % of the signal.
// A DC-blocker state below 1e-15 is flushed to 0 at the end of each block.
//
// The per-sample curves use tanhApprox (within 4e-7 of tanh); exact = true
// runs them through tanhFloat instead, the reference the approximation is
// measured against. At the SIMD level AVX2 (simd_level.h) the approximated
// curves run eight values at a time, with the same floats as four at a time,
// and at AVX-512 sixteen at a time.
#include "engine/dsp/common/avx2.h"
#include "engine/dsp/common/denormal.h"
#include "engine/dsp/common/hot_call.h"
#include "engine/dsp/common/float_functions.h"
#include "engine/dsp/common/lanes.h"
#include "engine/dsp/common/sse2.h"
#include "engine/dsp/common/tanh_approx.h"

#include <algorithm>
#include <cmath>

namespace lumo::dsp {

// The approximated curves written once over the lane type (lanes.h): W values
// a step, each lane the one-value form's operations in the same order, so
// every width gives the same floats. They stop before the last n % W values
// and return where they stopped. Audio thread.
namespace saturation_curves {

// x = x + (tanhApprox(D x) g - x) w in place.
template <int W>
LUMO_LANES_INLINE int warmth(float* x, int n, float drive, float g, float w) {
    using L = Lanes<W>;
    int i = 0;
    for (; i + W <= n; i += W) {
        const L xi = L::load(x + i);
        const L t = tanhApprox(xi * drive);
        (xi + (t * g - xi) * w).store(x + i);
    }
    return i;
}

// y = t + d t^2 with t = tanhApprox x.
template <int W>
LUMO_LANES_INLINE int bloom(const float* x, float* y, int m, float d) {
    using L = Lanes<W>;
    int i = 0;
    for (; i + W <= m; i += W) {
        const L t = tanhApprox(L::load(x + i));
        (t + d * (t * t)).store(y + i);
    }
    return i;
}

} // namespace saturation_curves

// Warmth of one oscillator group (0 main, 1 split); restarted at each note.
struct OscWarmth {
    float gain = 1.0f;  // makeup gain
    bool first = true;  // the next block takes its makeup gain directly
    // The gain's smoothing step for blocks of `stepSeconds` (blocks mostly
    // keep their length, so the exponential is rarely computed again).
    double stepSeconds = -1.0;
    float step = 0.0f;

    void restart() {
        gain = 1.0f;
        first = true;
    }

    // Audio thread. Nothing happens below an amount of 0.0001.
    void process(float* left, float* right, int n, float amount, double sampleRate, bool exact = false) {
        if (!(amount >= 0.0001f)) return;
        const float w = std::min(amount, 1.0f);
        const float p = std::max(blockPeak(left, right, n), 0.0001f);
        const float drive = 3.0f * w + 1.0f;
        const float target = p / tanhFloat(p * drive);
        if (first) {
            gain = target;
            first = false;
        } else {
            const double blockSeconds = sampleRate > 0.0 ? static_cast<double>(n) / sampleRate : 0.0;
            if (blockSeconds != stepSeconds) {
                stepSeconds = blockSeconds;
                step = static_cast<float>(1.0 - std::exp(-blockSeconds / 0.01));
            }
            gain += step * (target - gain);
        }
        if (exact) {
            shape<true>(left, n, drive, gain, w);
            shape<true>(right, n, drive, gain, w);
        } else if (simd_ >= SimdLevel::Avx2) {
            shapeWide(left, n, drive, gain, w, simd_ == SimdLevel::Avx512);
            shapeWide(right, n, drive, gain, w, simd_ == SimdLevel::Avx512);
        } else {
            shape<false>(left, n, drive, gain, w);
            shape<false>(right, n, drive, gain, w);
        }
    }

    // The SIMD level the approximated curve runs at: four, eight or sixteen
    // values at a time, the same floats. Capped at what the processor runs.
    void setSimdLevel(SimdLevel level) { simd_ = runnableSimdLevel(level); }
    SimdLevel simdLevel() const { return simd_; }

private:
    SimdLevel simd_ = engineSimdLevel();

    // max(peak, max(|left|, |right|)) over the block from 0, as four running
    // maxima so that the comparisons do not wait for each other. None of them
    // is ever NaN, so the largest of the four is what one running maximum
    // gives. Defined in voice_saturation.cpp.
    static float blockPeak(const float* left, const float* right, int n);
    // shape<false> eight values at a time, sixteen where `sixteen`
    // (shape<false> where AVX2 is not compiled). Defined in
    // voice_saturation.cpp.
    static void shapeWide(float* x, int n, float drive, float g, float w, bool sixteen);

    template <bool Exact>
    static void shape(float* x, int n, float drive, float g, float w) {
        if constexpr (Exact) {
            for (int i = 0; i < n; ++i) {
                const float t = tanhFloat(x[i] * drive);
                x[i] = x[i] + (t * g - x[i]) * w;
            }
        } else {
            const int i = saturation_curves::warmth<4>(x, n, drive, g, w);
            saturation_curves::warmth<1>(x + i, n - i, drive, g, w);
        }
    }
};

// DC-blocker corner of the bloom saturation: near 5 Hz at any rate.
inline float bloomDcCoefficient(double sampleRate) {
    return static_cast<float>(1.0 - 31.415928 / sampleRate);
}

// The bloom saturation of one oscillator group with its own DC-blocker state,
// so that groups rendered one after the other never share a filter history.
// Restarted at each note and at the voice's reset.
struct BloomSaturator {
    float prevLeft = 0.0f;   // last shaped value, left
    float hpLeft = 0.0f;     // DC-blocker output, left
    float prevRight = 0.0f;
    float hpRight = 0.0f;

    void reset() { prevLeft = hpLeft = prevRight = hpRight = 0.0f; }

    // One process call of a batch (the approximated curve).
    struct Job {
        BloomSaturator* saturator;
        float* left;
        float* right;
        float bloom;
        float dcCoeff;
    };
    // process(left, right, n, bloom, dcCoeff) for each of `count` jobs (no two
    // share a saturator or a buffer), with the same results: up to eight
    // saturators' DC blockers run side by side, one side per lane, so that
    // their recurrences overlap; the curves run at the first job's
    // saturator's level. Audio thread, no allocation.
    static void processSideBySide(const Job* jobs, int count, int n);

    // Audio thread. Nothing happens below a bloom of 0.0001.
    void process(float* left, float* right, int n, float bloom, float dcCoeff, bool exact = false) {
        if (!(bloom >= 0.0001f)) return;
        const float k = 0.3f * std::min(bloom, 1.0f);
        const float d = 2.0f * k;
        const float norm = 1.0f / (d + 1.0f);
        if (exact)
            run<true>(left, right, n, k, d, norm, dcCoeff);
        else if (simd_ >= SimdLevel::Avx2)
            runWide(left, right, n, k, d, norm, dcCoeff);
        else
            run<false>(left, right, n, k, d, norm, dcCoeff);
    }

    // The SIMD level the approximated curve runs at: four, eight or sixteen
    // values at a time, the same floats. Capped at what the processor runs.
    void setSimdLevel(SimdLevel level) { simd_ = runnableSimdLevel(level); }
    SimdLevel simdLevel() const { return simd_; }

    // y = t + d t^2 with t = tanhApprox x, over m values; four at a time at
    // SimdLevel::Sse2, eight at Avx2 (where AVX2 is compiled), sixteen at
    // Avx512, with the same floats. Defined in voice_saturation.cpp.
    static void approximateCurve(const float* x, float* y, int m, float d, SimdLevel level);

private:
    SimdLevel simd_ = engineSimdLevel();

    // run<false> compiled for AVX2 (run<false> where AVX2 is not compiled):
    // the same operations, the blend eight values at a time. Defined in
    // voice_saturation.cpp.
    void runWide(float* left, float* right, int n, float k, float d, float norm, float c);

    // y = t + d t^2 with t = tanh x, over m values.
    template <bool Exact>
    void curve(const float* x, float* y, int m, float d) const {
        if constexpr (Exact) {
            for (int i = 0; i < m; ++i) {
                const float t = tanhFloat(x[i]);
                y[i] = t + d * (t * t);
            }
        } else {
            approximateCurve(x, y, m, d, simd_);
        }
    }

    // The curve runs over a chunk first (a loop without a carried value, so
    // it vectorises), then the DC blockers sample by sample, the two sides in
    // one loop so their recurrences overlap, then the blend (vectorised
    // again). DC-blocker states below the flush floor are set to 0 at the end
    // of the call. Inlined into runWide too.
    template <bool Exact>
#if defined(__GNUC__)
    __attribute__((always_inline))
#endif
    void run(float* left, float* right, int n, float k, float d, float norm, float c) {
        constexpr int kChunk = 64;
        float yl[kChunk];
        float yr[kChunk];
        float pl = prevLeft;
        float pr = prevRight;
        float hl = hpLeft;
        float hr = hpRight;
        for (int start = 0; start < n; start += kChunk) {
            const int m = std::min(kChunk, n - start);
            float* xl = left + start;
            float* xr = right + start;
            curve<Exact>(xl, yl, m, d);
            curve<Exact>(xr, yr, m, d);
            int i = 0;
#if defined(LUMO_SSE2)
            // The two blockers in lanes 0 and 1 of one vector (2 and 3 run
            // along and are dropped), four samples at a time.
            const __m128 vc = _mm_set1_ps(c);
            __m128 h = _mm_setr_ps(hl, hr, 0.0f, 0.0f);
            __m128 p = _mm_setr_ps(pl, pr, 0.0f, 0.0f);
            auto step = [&](__m128 y) {
                h = _mm_add_ps(_mm_mul_ps(vc, h), _mm_sub_ps(y, p));
                p = y;
                return h;
            };
            for (; i + 4 <= m; i += 4) sse2::tickFourFrames(yl + i, yr + i, yl + i, yr + i, step);
            alignas(16) float lanes[4];
            _mm_store_ps(lanes, h);
            hl = lanes[0];
            hr = lanes[1];
            _mm_store_ps(lanes, p);
            pl = lanes[0];
            pr = lanes[1];
#endif
            for (; i < m; ++i) {
                hl = c * hl + (yl[i] - pl);
                hr = c * hr + (yr[i] - pr);
                pl = yl[i];
                pr = yr[i];
                yl[i] = hl;
                yr[i] = hr;
            }
            for (int i = 0; i < m; ++i) xl[i] = xl[i] + (yl[i] * norm - xl[i]) * k;
            for (int i = 0; i < m; ++i) xr[i] = xr[i] + (yr[i] * norm - xr[i]) * k;
        }
        prevLeft = pl;
        prevRight = pr;
        hpLeft = flushTiny(hl);
        hpRight = flushTiny(hr);
    }
};

} // namespace lumo::dsp

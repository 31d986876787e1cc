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
#include "engine/dsp/common/lane_groups.h"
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

struct BloomSaturator;

// The saturations' approximated curves at each SIMD level (four, eight or
// sixteen values at a time, the same floats), chosen once where a saturator
// is given its level.
// The function entries take the kernels' calling convention (hot_call.h).
struct SaturationKernels {
    // OscWarmth's approximated curve over n values in place.
    void(LUMO_HOT_CALL* warmth)(float* x, int n, float drive, float g, float w);
    // BloomSaturator's run<false>.
    void (BloomSaturator::*bloom)(float* left, float* right, int n, float k, float d, float norm, float c);
    // y = t + d t^2 with t = tanhApprox x, over m values.
    void(LUMO_HOT_CALL* curve)(const float* x, float* y, int m, float d);
    // The same over lane-interleaved values, value i with the d of its lane,
    // dRow[i % 16] (processSideBySide).
    void(LUMO_HOT_CALL* curveRows)(const float* x, float* y, int count, const float* dRow);
    // Whether processSideBySide runs the blockers and the blend of more than
    // four sides on eight-lane vectors (AVX2 and above).
    bool eightLaneGroups;
};
const SaturationKernels& saturationKernels(SimdLevel level);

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
            shapeExact(left, n, drive, gain, w);
            shapeExact(right, n, drive, gain, w);
        } else {
            kernels_->warmth(left, n, drive, gain, w);
            kernels_->warmth(right, n, drive, gain, w);
        }
    }

    // The SIMD level the approximated curve runs at: four, eight or sixteen
    // values at a time, the same floats. Capped at what the processor runs.
    void setSimdLevel(SimdLevel level) {
        simd_ = runnableSimdLevel(level);
        kernels_ = &saturationKernels(simd_);
    }
    SimdLevel simdLevel() const { return simd_; }

private:
    SimdLevel simd_ = engineSimdLevel();
    const SaturationKernels* kernels_ = &saturationKernels(simd_);

    // max(peak, max(|left|, |right|)) over the block from 0, as four running
    // maxima so that the comparisons do not wait for each other. None of them
    // is ever NaN, so the largest of the four is what one running maximum
    // gives. Defined in voice_saturation.cpp.
    static float blockPeak(const float* left, const float* right, int n);

    // The exact curve (tanhFloat), the reference of the approximated one.
    static void shapeExact(float* x, int n, float drive, float g, float w) {
        for (int i = 0; i < n; ++i) {
            const float t = tanhFloat(x[i] * drive);
            x[i] = x[i] + (t * g - x[i]) * w;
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
        else
            (this->*(kernels_->bloom))(left, right, n, k, d, norm, dcCoeff);
    }

    // The SIMD level the approximated curve runs at: four, eight or sixteen
    // values at a time, the same floats. Capped at what the processor runs.
    void setSimdLevel(SimdLevel level) {
        simd_ = runnableSimdLevel(level);
        kernels_ = &saturationKernels(simd_);
    }
    SimdLevel simdLevel() const { return simd_; }
    const SaturationKernels& kernels() const { return *kernels_; }

    // run<false> as it is, and compiled for AVX2 (the same operations, the
    // blend eight values at a time). Defined in voice_saturation.cpp.
    void runFour(float* left, float* right, int n, float k, float d, float norm, float c);
    void runEight(float* left, float* right, int n, float k, float d, float norm, float c);

private:
    SimdLevel simd_ = engineSimdLevel();
    const SaturationKernels* kernels_ = &saturationKernels(simd_);

    // y = t + d t^2 with t = tanh x, over m values.
    template <bool Exact>
    void curve(const float* x, float* y, int m, float d) const {
        if constexpr (Exact) {
            for (int i = 0; i < m; ++i) {
                const float t = tanhFloat(x[i]);
                y[i] = t + d * (t * t);
            }
        } else {
            kernels_->curve(x, y, m, d);
        }
    }

    // The curve runs over a chunk first (a loop without a carried value, so
    // it vectorises), then the DC blockers sample by sample, the two sides in
    // one loop so their recurrences overlap, then the blend (vectorised
    // again). DC-blocker states below the flush floor are set to 0 at the end
    // of the call. Inlined into runWide too.
    template <bool Exact>
    __attribute__((always_inline)) void run(float* left, float* right, int n, float k, float d, float norm, float c) {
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
            // The two blockers in lanes 0 and 1 of one vector (2 and 3 run
            // along and are dropped), four samples at a time.
            using L = Lanes<4>;
            const L vc(c);
            L h(L::Float{hl, hr, 0.0f, 0.0f});
            L p(L::Float{pl, pr, 0.0f, 0.0f});
            for (; i + 4 <= m; i += 4) {
                L frame[4];
                framePairs(yl + i, yr + i, frame);
                for (L& y : frame) {
                    h = vc * h + (y - p);
                    p = y;
                    y = h;
                }
                storeFramePairs(yl + i, yr + i, frame);
            }
            alignas(16) float lanes[4];
            h.store(lanes);
            hl = lanes[0];
            hr = lanes[1];
            p.store(lanes);
            pl = lanes[0];
            pr = lanes[1];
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

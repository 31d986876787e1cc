#include "engine/dsp/effects/eq3.h"
#include "engine/dsp/effects/eq3_wide.h"
#include "engine/dsp/common/float_functions.h"
#include "engine/dsp/common/sse2.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace lumo::dsp {

namespace {

// The cookbook shelf of slope 1 at w (radians a sample), in single
// precision: the low shelf at side 1, the high shelf at side -1. The two
// formulas differ only in the signs of cos w and of b1 and a1; a sign change
// is exact, so each comes out as written out on its own.
Biquad::Coefficients shelf(float gainDb, float w, float side) {
    const float A = std::pow(10.0f, gainDb / 40.0f);
    const float alpha = sinFloat(w) / 2.0f * std::sqrt(2.0f);
    const float c = side * cosFloat(w);
    const float t = 2.0f * std::sqrt(A) * alpha;
    const float a0 = (A + 1.0f) + (A - 1.0f) * c + t;
    Biquad::Coefficients out;
    out.b0 = A * ((A + 1.0f) - (A - 1.0f) * c + t) / a0;
    out.b1 = side * (2.0f * A * ((A - 1.0f) - (A + 1.0f) * c) / a0);
    out.b2 = A * ((A + 1.0f) - (A - 1.0f) * c - t) / a0;
    out.a1 = side * (-2.0f * ((A - 1.0f) + (A + 1.0f) * c) / a0);
    out.a2 = ((A + 1.0f) + (A - 1.0f) * c - t) / a0;
    return out;
}

} // namespace

void Eq3::updateCoefficients() {
    designed = {sampleRate, lowGain, midGain, highGain, midFrequency};
    constexpr float twoPi = 2.0f * std::numbers::pi_v<float>;
    const float rate = static_cast<float>(sampleRate);

    lowShelf = shelf(lowGain, twoPi * kLowShelfHz / rate, 1.0f);
    {   // peak
        const float A = std::pow(10.0f, midGain / 40.0f);
        const float w = twoPi * midFrequency / rate;
        const float alpha = sinFloat(w) / 2.0f;
        const float a0 = 1.0f + alpha / A;
        peak.b0 = (1.0f + alpha * A) / a0;
        peak.b1 = -2.0f * cosFloat(w) / a0;
        peak.b2 = (1.0f - alpha * A) / a0;
        peak.a1 = peak.b1;
        peak.a2 = (1.0f - alpha / A) / a0;
    }
    highShelf = shelf(highGain, twoPi * kHighShelfHz / rate, -1.0f);
}

void Eq3::setGains(float lowDb, float midDb, float highDb) {
    if (designed.rate == sampleRate && designed.midFrequency == midFrequency && designed.low == lowDb &&
        designed.mid == midDb && designed.high == highDb) {
        lowGain = lowDb;
        midGain = midDb;
        highGain = highDb;
        return;
    }
    lowGain = lowDb;
    midGain = midDb;
    highGain = highDb;
    updateCoefficients();
}

void Eq3::prepare(double rate) {
    sampleRate = rate;
    updateCoefficients();
}

void Eq3::reset() {
    for (auto& channel : states)
        for (Biquad::State& s : channel) s.reset();
}

namespace {

using L4 = Lanes<4>;

// a in the lanes where mask is set, b elsewhere.
L4 select(__m128 mask, const L4& a, const L4& b) {
    return _mm_or_ps(_mm_and_ps(mask, a.v), _mm_andnot_ps(mask, b.v));
}

// The three sections as a pipeline over two four-lane registers, as SSE2
// code. At step j the first runs the low shelf on frame j (lanes 0 and 1:
// left and right) and the peak on frame j - 1 (lanes 2 and 3), the second
// the high shelf on frame j - 2 (lanes 0 and 1). Each lane does one
// channel's ticks of one section in order, as the one-value cascade does. In
// the two steps at either end a section without a frame leaves its states as
// they were. (The eight-lane pipeline's layout, a group of lanes a channel,
// takes more shuffles and register copies on four lanes.)
class FourLanePipeline {
public:
    explicit FourLanePipeline(const Eq3& eq)
        : first{pair(eq.lowShelf.b0, eq.peak.b0), pair(eq.lowShelf.b1, eq.peak.b1), pair(eq.lowShelf.b2, eq.peak.b2),
                pair(eq.lowShelf.a1, eq.peak.a1), pair(eq.lowShelf.a2, eq.peak.a2)},
          second(Biquad::inLanes<4>(eq.highShelf)) {
        const Biquad::State(&st)[2][3] = eq.states;
        s1a = _mm_setr_ps(st[0][0].s1, st[1][0].s1, st[0][1].s1, st[1][1].s1);
        s2a = _mm_setr_ps(st[0][0].s2, st[1][0].s2, st[0][1].s2, st[1][1].s2);
        s1b = _mm_setr_ps(st[0][2].s1, st[1][2].s1, 0.0f, 0.0f);
        s2b = _mm_setr_ps(st[0][2].s2, st[1][2].s2, 0.0f, 0.0f);
    }

    void run(float* left, float* right, int frames) {
        endStep(left, right, frames, 0);
        endStep(left, right, frames, 1);
        int j = 2;
        // Four steps at a time: frames j .. j + 3 in (read before frames
        // j - 2 .. j + 1 are written over them), j - 2 .. j + 1 out.
        auto step = [this](__m128 in) { return this->step(in).v; };
        for (; j + 4 <= frames; j += 4) sse2::tickFourFrames(left + j, right + j, left + j - 2, right + j - 2, step);
        for (; j < frames; ++j) output(left, right, j - 2, step(input(left, right, j)));
        for (j = std::max(2, frames); j < frames + 2; ++j) endStep(left, right, frames, j);
    }

    void store(Eq3& eq) const {
        alignas(16) float a1[4], a2[4], b1[4], b2[4];
        s1a.store(a1);
        s2a.store(a2);
        s1b.store(b1);
        s2b.store(b2);
        for (int c = 0; c < 2; ++c) {
            eq.states[c][0] = {a1[c], a2[c]};
            eq.states[c][1] = {a1[2 + c], a2[2 + c]};
            eq.states[c][2] = {b1[c], b2[c]};
        }
    }

private:
    BiquadLaneCoefficients<4> first, second;
    L4 s1a, s2a, s1b, s2b;
    L4 ya = L4(0.0f); // the first register's last outputs

    static L4 pair(float a, float b) { return _mm_setr_ps(a, a, b, b); }
    static __m128 input(const float* left, const float* right, int j) {
        return _mm_unpacklo_ps(_mm_load_ss(left + j), _mm_load_ss(right + j));
    }
    static void output(float* left, float* right, int j, __m128 y) {
        _mm_store_ss(left + j, y);
        _mm_store_ss(right + j, _mm_shuffle_ps(y, y, 1));
    }
    // A step with every section on a frame; its output is frame j - 2's.
    L4 step(__m128 in) {
        const L4 xb = _mm_movehl_ps(ya.v, ya.v);
        ya = biquadTick<4>(first, s1a, s2a, _mm_movelh_ps(in, ya.v));
        return biquadTick<4>(second, s1b, s2b, xb);
    }
    void endStep(float* left, float* right, int frames, int j) {
        const bool low = j < frames;
        const bool mid = j >= 1 && j <= frames;
        const L4 xb = _mm_movehl_ps(ya.v, ya.v);
        if (low || mid) {
            const __m128 on = _mm_castsi128_ps(_mm_set1_epi32(-1));
            const __m128 lowOnly = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, 0, 0));
            const __m128 keep = low && mid ? on : (low ? lowOnly : _mm_xor_ps(on, lowOnly));
            L4 n1 = s1a, n2 = s2a;
            ya = biquadTick<4>(first, n1, n2, _mm_movelh_ps(low ? input(left, right, j) : _mm_setzero_ps(), ya.v));
            s1a = select(keep, n1, s1a);
            s2a = select(keep, n2, s2a);
        }
        if (j >= 2) output(left, right, j - 2, biquadTick<4>(second, s1b, s2b, xb).v);
    }
};

void processFour(Eq3& eq, float* left, float* right, int frames) {
    FourLanePipeline pipeline(eq);
    pipeline.run(left, right, frames);
    pipeline.store(eq);
}

// The pipeline of eq3_wide.h on eight lanes, compiled for AVX2.
__attribute__((target("avx2"))) void processEight(Eq3& eq, float* left, float* right, int frames) {
    eq3wide::runPipeline(eq, left, right, frames);
}

} // namespace

void Eq3::process(float* left, float* right, int frames) {
    if (inactive || frames <= 0) return;
    (simd_ >= SimdLevel::Avx2 ? processEight : processFour)(*this, left, right, frames);
}

// Nothing in the equaliser moves with time alone.
void Eq3::advanceSilent(int) {}

} // namespace lumo::dsp

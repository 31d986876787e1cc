#include "engine/dsp/effects/eq3.h"
#include "engine/dsp/effects/eq3_wide.h"
#include "engine/dsp/common/float_functions.h"
#include "engine/dsp/common/sse2.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace lumo::dsp {

void Eq3::updateCoefficients() {
    designed = {sampleRate, lowGain, midGain, highGain, midFrequency};
    constexpr float twoPi = 2.0f * std::numbers::pi_v<float>;
    const float rate = static_cast<float>(sampleRate);
    const float sqrt2 = std::sqrt(2.0f);

    {   // low shelf
        const float A = std::pow(10.0f, lowGain / 40.0f);
        const float w = twoPi * kLowShelfHz / rate;
        const float alpha = sinFloat(w) / 2.0f * sqrt2;
        const float c = cosFloat(w);
        const float t = 2.0f * std::sqrt(A) * alpha;
        const float a0 = (A + 1.0f) + (A - 1.0f) * c + t;
        lowShelf.b0 = A * ((A + 1.0f) - (A - 1.0f) * c + t) / a0;
        lowShelf.b1 = 2.0f * A * ((A - 1.0f) - (A + 1.0f) * c) / a0;
        lowShelf.b2 = A * ((A + 1.0f) - (A - 1.0f) * c - t) / a0;
        lowShelf.a1 = -2.0f * ((A - 1.0f) + (A + 1.0f) * c) / a0;
        lowShelf.a2 = ((A + 1.0f) + (A - 1.0f) * c - t) / a0;
    }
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
    {   // high shelf
        const float A = std::pow(10.0f, highGain / 40.0f);
        const float w = twoPi * kHighShelfHz / rate;
        const float alpha = sinFloat(w) / 2.0f * sqrt2;
        const float c = cosFloat(w);
        const float t = 2.0f * std::sqrt(A) * alpha;
        const float a0 = (A + 1.0f) - (A - 1.0f) * c + t;
        highShelf.b0 = A * ((A + 1.0f) + (A - 1.0f) * c + t) / a0;
        highShelf.b1 = -2.0f * A * ((A - 1.0f) + (A + 1.0f) * c) / a0;
        highShelf.b2 = A * ((A + 1.0f) + (A - 1.0f) * c - t) / a0;
        highShelf.a1 = 2.0f * ((A - 1.0f) - (A + 1.0f) * c) / a0;
        highShelf.a2 = ((A + 1.0f) - (A - 1.0f) * c - t) / a0;
    }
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

// a in the lanes where mask is set, b elsewhere.
__m128 select(__m128 mask, __m128 a, __m128 b) { return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b)); }

} // namespace

#if defined(LUMO_AVX2)
namespace {

using namespace eq3wide;

// The three sections of both channels in one register. At step j the low
// shelf takes frame j, the peak frame j - 1 and the high shelf frame j - 2,
// the sections' ticks in the scalar cascade's order, as in the SSE2
// pipeline.
__attribute__((target("avx2"))) void processWide(Eq3& eq, float* left, float* right, int frames) {
    const avx2::BiquadLanes c = sectionsOf(eq);
    __m256 s1, s2;
    loadStates(eq, s1, s2);
    __m256 y = _mm256_setzero_ps();
    endStep(c, s1, s2, y, left, right, frames, 0);
    endStep(c, s1, s2, y, left, right, frames, 1);
    int j = 2;
    // Runs of whole groups of four steps, first without the states' flush,
    // which sits on every section's recurrence. The flush changes nothing
    // unless some state comes below the floor (0 included: only the flush
    // turns -0 into +0); if one did, the run's inputs, states and pipeline
    // are put back and the run goes again with the flush.
    constexpr int kRun = 64;
    while (j + 4 <= frames) {
        const int run = std::min(frames - j, kRun) & ~3;
        alignas(32) float heldLeft[kRun], heldRight[kRun];
        std::copy_n(left + j, run, heldLeft);
        std::copy_n(right + j, run, heldRight);
        const __m256 s1Start = s1, s2Start = s2, yStart = y;
        __m256 least = _mm256_set1_ps(kDenormalFloor);
        for (int k = j; k < j + run; k += 4) fourSteps<false>(c, s1, s2, y, least, left, right, k);
        if (belowFloor(least)) {
            std::copy_n(heldLeft, run, left + j);
            std::copy_n(heldRight, run, right + j);
            s1 = s1Start;
            s2 = s2Start;
            y = yStart;
            for (int k = j; k < j + run; k += 4) fourSteps<true>(c, s1, s2, y, least, left, right, k);
        }
        j += run;
    }
    lastSteps(c, s1, s2, y, left, right, frames, j);
    storeStates(eq, s1, s2);
}

} // namespace
#endif

void Eq3::process(float* left, float* right, int frames) {
    if (inactive || frames <= 0) return;
#if defined(LUMO_AVX2)
    if (simd_ >= SimdLevel::Avx2) {
        processWide(*this, left, right, frames);
        return;
    }
#endif
    // The three sections as a pipeline over two vectors. At step j the first
    // runs the low shelf on frame j (lanes 0 and 1: left and right) and the
    // peak on frame j - 1 (lanes 2 and 3), the second the high shelf on frame
    // j - 2 (lanes 0 and 1). Each lane does one channel's ticks of one section
    // in order, as the scalar cascade does. In the two steps at either end a
    // section without a frame leaves its states as they were.
    auto pair = [](float a, float b) { return _mm_setr_ps(a, a, b, b); };
    const sse2::BiquadLanes first{pair(lowShelf.b0, peak.b0), pair(lowShelf.b1, peak.b1), pair(lowShelf.b2, peak.b2),
                                  pair(lowShelf.a1, peak.a1), pair(lowShelf.a2, peak.a2)};
    const sse2::BiquadLanes second{_mm_set1_ps(highShelf.b0), _mm_set1_ps(highShelf.b1), _mm_set1_ps(highShelf.b2),
                                   _mm_set1_ps(highShelf.a1), _mm_set1_ps(highShelf.a2)};
    __m128 s1a = _mm_setr_ps(states[0][0].s1, states[1][0].s1, states[0][1].s1, states[1][1].s1);
    __m128 s2a = _mm_setr_ps(states[0][0].s2, states[1][0].s2, states[0][1].s2, states[1][1].s2);
    __m128 s1b = _mm_setr_ps(states[0][2].s1, states[1][2].s1, 0.0f, 0.0f);
    __m128 s2b = _mm_setr_ps(states[0][2].s2, states[1][2].s2, 0.0f, 0.0f);
    __m128 ya = _mm_setzero_ps(); // the first vector's last outputs
    auto input = [&](int j) { return _mm_unpacklo_ps(_mm_load_ss(left + j), _mm_load_ss(right + j)); };
    auto output = [&](int j, __m128 y) {
        _mm_store_ss(left + j, y);
        _mm_store_ss(right + j, _mm_shuffle_ps(y, y, 1));
    };
    const __m128 on = _mm_castsi128_ps(_mm_set1_epi32(-1));
    const __m128 lowOnly = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, 0, 0));
    auto endStep = [&](int j) {
        const bool low = j < frames;
        const bool mid = j >= 1 && j <= frames;
        const __m128 xb = _mm_movehl_ps(ya, ya);
        if (low || mid) {
            const __m128 keep = low && mid ? on : (low ? lowOnly : _mm_xor_ps(on, lowOnly));
            __m128 n1 = s1a, n2 = s2a;
            ya = sse2::biquadTick4(first, n1, n2, _mm_movelh_ps(low ? input(j) : _mm_setzero_ps(), ya));
            s1a = select(keep, n1, s1a);
            s2a = select(keep, n2, s2a);
        }
        if (j >= 2) output(j - 2, sse2::biquadTick4(second, s1b, s2b, xb));
    };
    // A step with every section on a frame; its output is frame j - 2's.
    auto step = [&](__m128 in) {
        const __m128 xb = _mm_movehl_ps(ya, ya);
        ya = sse2::biquadTick4(first, s1a, s2a, _mm_movelh_ps(in, ya));
        return sse2::biquadTick4(second, s1b, s2b, xb);
    };
    endStep(0);
    endStep(1);
    int j = 2;
    // Four steps at a time: frames j .. j + 3 in (read before frames j - 2 ..
    // j + 1 are written over them), j - 2 .. j + 1 out.
    for (; j + 4 <= frames; j += 4) sse2::tickFourFrames(left + j, right + j, left + j - 2, right + j - 2, step);
    for (; j < frames; ++j) output(j - 2, step(input(j)));
    for (int j = std::max(2, frames); j < frames + 2; ++j) endStep(j);
    alignas(16) float a1[4], a2[4], b1[4], b2[4];
    _mm_store_ps(a1, s1a);
    _mm_store_ps(a2, s2a);
    _mm_store_ps(b1, s1b);
    _mm_store_ps(b2, s2b);
    for (int c = 0; c < 2; ++c) {
        states[c][0] = {a1[c], a2[c]};
        states[c][1] = {a1[2 + c], a2[2 + c]};
        states[c][2] = {b1[c], b2[c]};
    }
}

// Nothing in the equaliser moves with time alone.
void Eq3::advanceSilent(int) {}

} // namespace lumo::dsp

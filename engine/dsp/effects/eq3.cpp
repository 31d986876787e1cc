#include "engine/dsp/effects/eq3.h"
#include "engine/dsp/common/float_functions.h"
#include "engine/dsp/common/sse2.h"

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

void Eq3::process(float* left, float* right, int frames) {
    if (inactive || frames <= 0) return;
#if defined(LUMO_SSE2)
    // Left in lane 0, right in lane 1: each lane does one channel's ticks.
    auto lanes = [](const Biquad::Coefficients& c) {
        return sse2::BiquadLanes{_mm_set1_ps(c.b0), _mm_set1_ps(c.b1), _mm_set1_ps(c.b2), _mm_set1_ps(c.a1),
                                 _mm_set1_ps(c.a2)};
    };
    const sse2::BiquadLanes sections[3] = {lanes(lowShelf), lanes(peak), lanes(highShelf)};
    __m128 s1[3], s2[3];
    for (int k = 0; k < 3; ++k) {
        s1[k] = _mm_setr_ps(states[0][k].s1, states[1][k].s1, 0.0f, 0.0f);
        s2[k] = _mm_setr_ps(states[0][k].s2, states[1][k].s2, 0.0f, 0.0f);
    }
    for (int i = 0; i < frames; ++i) {
        __m128 x = _mm_setr_ps(left[i], right[i], 0.0f, 0.0f);
        for (int k = 0; k < 3; ++k) x = sse2::biquadTick4(sections[k], s1[k], s2[k], x);
        _mm_store_ss(left + i, x);
        _mm_store_ss(right + i, _mm_shuffle_ps(x, x, 1));
    }
    for (int k = 0; k < 3; ++k) {
        alignas(16) float a[4], b[4];
        _mm_store_ps(a, s1[k]);
        _mm_store_ps(b, s2[k]);
        for (int c = 0; c < 2; ++c) {
            states[c][k].s1 = a[c];
            states[c][k].s2 = b[c];
        }
    }
#else
    float* io[2] = {left, right};
    for (int c = 0; c < 2; ++c) {
        Biquad::State* s = states[c];
        float* x = io[c];
        for (int i = 0; i < frames; ++i)
            x[i] = Biquad::tick(highShelf, s[2], Biquad::tick(peak, s[1], Biquad::tick(lowShelf, s[0], x[i])));
    }
#endif
}

// Nothing in the equaliser moves with time alone.
void Eq3::advanceSilent(int) {}

} // namespace lumo::dsp

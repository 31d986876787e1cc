#include "engine/dsp/effects/eq3.h"
#include "engine/dsp/effects/eq3_wide.h"
#include "engine/dsp/common/float_functions.h"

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

// The pipeline of eq3_wide.h on two four-lane registers, as SSE2 code.
void processFour(Eq3& eq, float* left, float* right, int frames) {
    eq3wide::runPipeline<eq3wide::SectionPairs>(eq, left, right, frames);
}

// The same pipeline on eight lanes, compiled for AVX2.
__attribute__((target("avx2"))) void processEight(Eq3& eq, float* left, float* right, int frames) {
    eq3wide::runPipeline<eq3wide::ChannelHalves>(eq, left, right, frames);
}

} // namespace

const Eq3Kernels& eq3Kernels(SimdLevel level) {
    static constexpr Eq3Kernels sse2{&processFour, false};
    static constexpr Eq3Kernels avx2{&processEight, true};
    return kernelsForLevel(level, sse2, avx2, avx2);
}

void Eq3::process(float* left, float* right, int frames) {
    if (inactive || frames <= 0) return;
    kernels().process(*this, left, right, frames);
}

} // namespace lumo::dsp

#include "engine/dsp/effects/eq3.h"
#include "engine/dsp/common/float_functions.h"

#include <cmath>
#include <numbers>

namespace lumo::dsp {

void Eq3::updateCoefficients() {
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
    float* io[2] = {left, right};
    for (int c = 0; c < 2; ++c) {
        Biquad::State* s = states[c];
        float* x = io[c];
        for (int i = 0; i < frames; ++i)
            x[i] = Biquad::tick(highShelf, s[2], Biquad::tick(peak, s[1], Biquad::tick(lowShelf, s[0], x[i])));
    }
}

// Nothing in the equaliser moves with time alone.
void Eq3::advanceSilent(int) {}

} // namespace lumo::dsp

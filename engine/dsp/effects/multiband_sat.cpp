/*
 * Splits each channel into three bands, adds high-passed saturation to each driven band and sums
 * them again under a smoothed mix. The design methods turn sampleRate and the crossover
 * frequencies into coefficients, which both channels share, while each Channel holds its own
 * filter states. process advances those states frame by frame; prepare and reset clear them, and
 * setCrossovers leaves them as they are.
 */
#include "engine/dsp/effects/multiband_sat.h"

#include "engine/dsp/common/exp_run.h"

#include <cmath>

namespace lumo::dsp {

namespace {

float saturate(float b, float d) {
    const float k = 3.0f * d + 1.0f;
    // Quiet input gets nearly 1 + 3d of gain: with d = 1, b = 0.05 gives u = 0.141, and the
    // function returns about 0.98.
    float u = b * (1.0f + 3.0f * d * expOf(-std::fabs(b) / 0.1f));
    if (std::fabs(u) > 0.5f) u = std::copysign(0.5f + (std::fabs(u) - 0.5f) / k, u);
    const float g = 15.0f * d + 1.0f;
    return tanhOf(g * u) / tanhOf(g);
}

} // namespace

MultibandSat::MultibandSat() {
    designLowCrossover();
    designHighCrossover();
}

void MultibandSat::designLowCrossover() {
    lowLowPass = Biquad::butterworthLowPass(sampleRate, lowCrossover);
    lowHighPass = Biquad::butterworthHighPass(sampleRate, lowCrossover);
    subsonicHighPass = Biquad::butterworthHighPass(sampleRate, 8.0f);
}

void MultibandSat::designHighCrossover() {
    highLowPass = Biquad::butterworthLowPass(sampleRate, highCrossover);
    highHighPass = Biquad::butterworthHighPass(sampleRate, highCrossover);
    // Derived from highLowPass, so it has to come after that design.
    phaseAllpass = Biquad::allpassFrom(highLowPass);
}

void MultibandSat::setCrossovers(float lowHz, float highHz) {
    if (lowHz != lowCrossover) {
        lowCrossover = lowHz;
        designLowCrossover();
    }
    if (highHz != highCrossover) {
        highCrossover = highHz;
        designHighCrossover();
    }
}

void MultibandSat::prepare(double rate) {
    sampleRate = rate;
    mix.prepare(rate);
    designLowCrossover();
    designHighCrossover();
    reset();
}

void MultibandSat::reset() {
    for (Channel& ch : channels) ch = Channel{};
    mix.rest();
}

void MultibandSat::process(float* left, float* right, int frames) {
    // Runs before the early return, so the mix is told of the start of a block even when the unit
    // is inactive.
    mix.begin();
    if (inactive || frames <= 0) return;
    const Biquad::Coefficients* satDesign[3] = {&subsonicHighPass, &lowHighPass, &highHighPass};
    float* io[2] = {left, right};
    for (int i = 0; i < frames; ++i) {
        const float m = mix.next();
        for (int c = 0; c < 2; ++c) {
            Channel& ch = channels[c];
            const float x = io[c][i];
            float low = Biquad::tick(lowLowPass, ch.lowLp[1], Biquad::tick(lowLowPass, ch.lowLp[0], x));
            const float rest = Biquad::tick(lowHighPass, ch.lowHp[1], Biquad::tick(lowHighPass, ch.lowHp[0], x));
            float band[3];
            band[1] = Biquad::tick(highLowPass, ch.highLp[1], Biquad::tick(highLowPass, ch.highLp[0], rest));
            band[2] = Biquad::tick(highHighPass, ch.highHp[1], Biquad::tick(highHighPass, ch.highHp[0], rest));
            low = Biquad::tick(phaseAllpass, ch.allpass, low);
            band[0] = low;
            for (int b = 0; b < 3; ++b) {
                const float d = drive[b];
                // At d = 0 saturate would still return tanh(b) / tanh(1), about 1.31 b for small
                // b, so an undriven band has to bypass it.
                if (d < 0.0001f) continue;
                const float diff = saturate(band[b], d) - band[b];
                const Biquad::Coefficients& hp = *satDesign[b];
                const float filtered = Biquad::tick(hp, ch.satFilter[b][1], Biquad::tick(hp, ch.satFilter[b][0], diff));
                band[b] += filtered * bandMix[b];
            }
            io[c][i] = m * (band[0] + band[1] + band[2]) + (1.0f - m) * x;
        }
    }
}

void MultibandSat::advanceSilent(int frames) {
    mix.begin();
    if (inactive || frames <= 0) return;
    // There is no sweep or ring index here, so the mix ramp is all that moves.
    mix.advance(frames);
}

} // namespace lumo::dsp

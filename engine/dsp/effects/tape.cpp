#include "engine/dsp/effects/tape.h"
#include "engine/dsp/common/float_functions.h"

#include "engine/dsp/common/denormal.h"
#include "engine/dsp/common/exp_run.h"
#include "engine/dsp/common/interpolate.h"
#include "engine/dsp/common/random.h"
#include "engine/dsp/common/sine_run.h"
#include "engine/dsp/effects/silent_advance.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace lumo::dsp {

void TapeWobble::prepare(double rate) {
    sampleRate = rate;
    flutterIncrement = static_cast<float>(2.0 * std::numbers::pi * 6.0 / rate);
    secondsPerSample = 1.0 / rate;
    setDepths(wow, flutter);
}

void TapeWobble::setDepths(float wowAmount, float flutterAmount) {
    wow = wowAmount;
    flutter = flutterAmount;
    wowDepth = static_cast<float>(0.008 * sampleRate) * wow;
    flutterDepth = static_cast<float>(0.0005 * sampleRate) * flutter;
}

void TapeWobble::seedGenerators(std::uint32_t newSeed) {
    seed = newSeed;
    flutterGenerator = seed == 0 ? 1u : seed;
    wowGenerator = seed == 0x9e3779b9u ? 1u : seed ^ 0x9e3779b9u;
    to = 0.0;
    nextSegment();
    progress = 0.0;
}

void TapeWobble::nextSegment() {
    from = to;
    const double u1 = xorshiftUniform(wowGenerator);
    const double lo = std::max(0.0, from + 0.5); // length of -1 .. from - 0.5
    const double hi = std::max(0.0, 0.5 - from); // length of from + 0.5 .. 1
    const double v = (lo + hi) * u1;
    to = v < lo ? v - 1.0 : v - lo + from + 0.5;
    const double u2 = xorshiftUniform(wowGenerator);
    duration = std::fabs(to - from) / ((0.6 + 0.4 * u2) * 1.153);
}

void TapeWobble::advance() {
    constexpr float twoPi = 2.0f * std::numbers::pi_v<float>;
    const float u = xorshiftUniform(flutterGenerator);
    flutterPhase += 0.002f * (2.0f * u - 1.0f) + flutterIncrement;
    if (flutterPhase >= twoPi) flutterPhase -= twoPi;
    else if (flutterPhase < 0.0f) flutterPhase += twoPi;

    progress += secondsPerSample / duration;
    if (progress >= 1.0) {
        const double oldDuration = duration;
        nextSegment();
        progress = (progress - 1.0) * oldDuration / duration;
    }
}

void TapeWobble::advance(int frames) {
    constexpr float twoPi = 2.0f * std::numbers::pi_v<float>;
    // The progress per sample changes only with the segment: one division per
    // segment instead of one per sample, the same quotient either way.
    double perSample = secondsPerSample / duration;
    for (int i = 0; i < frames; ++i) {
        const float u = xorshiftUniform(flutterGenerator);
        flutterPhase += 0.002f * (2.0f * u - 1.0f) + flutterIncrement;
        if (flutterPhase >= twoPi) flutterPhase -= twoPi;
        else if (flutterPhase < 0.0f) flutterPhase += twoPi;

        progress += perSample;
        if (progress >= 1.0) {
            const double oldDuration = duration;
            nextSegment();
            progress = (progress - 1.0) * oldDuration / duration;
            perSample = secondsPerSample / duration;
        }
    }
}
float TapeWobble::step() {
    advance();
    const double p = progress;
    const double smooth = from + (to - from) * (3.0 - 2.0 * p) * p * p;
    return sineOf(flutterPhase) * flutterDepth + static_cast<float>(smooth) * wowDepth;
}

void Tape::prepare(double rate) {
    sampleRate = rate;
    lineLength = 4 + static_cast<std::int32_t>(std::trunc(0.064 * rate));
    lineLeft.assign(static_cast<std::size_t>(lineLength), 0.0f);
    lineRight.assign(static_cast<std::size_t>(lineLength), 0.0f);
    baseDelay = static_cast<float>(0.01 * rate);
    wobble.prepare(rate);
    emphasis = static_cast<float>(std::exp(-17119.1666879415 / rate));
    emphasisTerms[0] = 1.0f - emphasis;
    emphasisTerms[1] = 1.0f + 0.7f * emphasis;
    emphasisTerms[2] = 1.7f * emphasis;
    dcCoefficient = static_cast<float>(std::exp(-240.58316541190635 / rate));
    setTone(tone);
    mix.prepare(rate);
    reset();
}

void Tape::reset() {
    wobble.seedGenerators(wobble.seed);
    wobble.flutterPhase = 0.0f;
    mix.rest();
    std::fill(lineLeft.begin(), lineLeft.end(), 0.0f);
    std::fill(lineRight.begin(), lineRight.end(), 0.0f);
    writeIndex = 0;
    for (int c = 0; c < 2; ++c) {
        preEmphasisStates[c] = 0.0f;
        deEmphasisInput[c] = deEmphasisOutput[c] = 0.0f;
        dcInput[c] = dcOutput[c] = 0.0f;
        toneLowPassStates[c] = 0.0f;
        toneShelfStates[c].reset();
    }
}

void Tape::setSeed(std::uint32_t seed) { wobble.seedGenerators(seed); }

void Tape::setDrive(float drive) {
    driveGain = exp2Float(4.0f * std::clamp(drive, 0.0f, 1.0f));
    const float t = tanhFloat(0.7f * driveGain);
    makeUpGain = t > 0.0001f ? 0.7f / t : 1.0f;
}

void Tape::setTone(float newTone) {
    const float t = std::clamp(newTone, 0.0f, 1.0f);
    tone = t;
    if (t < 0.5f) {
        const double k = 1.0 - 2.0 * static_cast<double>(t);
        toneLowPassCoefficient = static_cast<float>(1.0 - std::exp(-2.0 * std::numbers::pi * (2000.0 / (k * k)) / sampleRate));
    } else if (t > 0.5f) {
        toneShelf = Biquad::highShelf(sampleRate, 4000.0, 0.7071067811865476, (static_cast<double>(t) - 0.5) * 12.0);
    }
}

float Tape::preEmphasis(float x, float& state) const {
    state = flushTiny(state + (x - state) * emphasisTerms[0]);
    return x + 0.7f * (x - state);
}

float Tape::deEmphasis(float y, float& previousInput, float& previousOutput) const {
    const float d = (y - emphasis * previousInput + emphasisTerms[2] * previousOutput) / emphasisTerms[1];
    previousInput = y;
    previousOutput = flushTiny(d);
    return previousOutput;
}

void Tape::process(float* left, float* right, int frames) {
    mix.begin();
    if (inactive || frames <= 0 || lineLeft.empty() || mix.silent()) return;
    const std::int32_t n = lineLength;
    float* lines[2] = {lineLeft.data(), lineRight.data()};
    float* io[2] = {left, right};
    const int toneMode = tone < 0.5f ? -1 : (tone > 0.5f ? 1 : 0);
    for (int i = 0; i < frames; ++i) {
        float emphasised[2];
        for (int c = 0; c < 2; ++c) emphasised[c] = preEmphasis(io[c][i], preEmphasisStates[c]);

        const float delay = wobble.step() + baseDelay;
        const double position = static_cast<double>(writeIndex) - static_cast<double>(delay);
        const double fl = std::floor(position);
        const auto t = static_cast<float>(position - fl);
        std::int32_t k = static_cast<std::int32_t>(fl) - 1; // the oldest of the four samples
        k %= n;
        if (k < 0) k += n;
        const std::int32_t k1 = k + 1 == n ? 0 : k + 1;
        const std::int32_t k2 = k1 + 1 == n ? 0 : k1 + 1;
        const std::int32_t k3 = k2 + 1 == n ? 0 : k2 + 1;

        const float m = mix.next();
        for (int c = 0; c < 2; ++c) {
            const float* line = lines[c];
            const float read = cubicInterpolate(line[k], line[k1], line[k2], line[k3], t);
            lines[c][writeIndex] = emphasised[c];
            const float s = tanhOf(read * driveGain + bias) * makeUpGain;
            const float dc = flushTiny(s - dcInput[c] + dcCoefficient * dcOutput[c]);
            dcInput[c] = s;
            dcOutput[c] = dc;
            float d = deEmphasis(dc, deEmphasisInput[c], deEmphasisOutput[c]);
            if (toneMode < 0) {
                toneLowPassStates[c] = flushTiny(toneLowPassStates[c] + (d - toneLowPassStates[c]) * toneLowPassCoefficient);
                d = toneLowPassStates[c];
            } else if (toneMode > 0) {
                d = Biquad::tick(toneShelf, toneShelfStates[c], d);
            }
            const float in = io[c][i];
            io[c][i] = in + (d - in) * m;
        }
        writeIndex = writeIndex + 1 == n ? 0 : writeIndex + 1;
    }
}

void Tape::advanceSilent(int frames) {
    mix.begin();
    if (inactive || frames <= 0 || lineLeft.empty() || mix.silent()) return;
    mix.advance(frames);
    wobble.advance(frames);
    writeIndex = ringAdvance(writeIndex, frames, lineLength);
}

std::uint32_t tapeFlutterSeed(std::uint64_t engineSeed) { return foldRaw32(streamKey("tape-flutter", engineSeed)); }

} // namespace lumo::dsp

#include "engine/dsp/effects/chorus.h"

#include "engine/dsp/common/interpolate.h"
#include "engine/dsp/effects/silent_advance.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <numbers>

namespace lumo::dsp {

namespace {

constexpr float kInitialClassic[4] = {0.0f, 0.25f, 0.5f, 0.75f};
constexpr float kInitialEnsemble[3] = {0.0f, 1.0471976f, 0.4487989f};
constexpr float kEnsembleHz[3] = {0.5f, 0.31f, 0.19f};
constexpr float kEnsembleLeft[3] = {0.7f, 0.5f, 0.3f};
constexpr float kEnsembleRight[3] = {0.3f, 0.5f, 0.7f};

int wrap(int i, int n) { return i < 0 ? i + n : (i >= n ? i - n : i); }

// Catmull-Rom at delay d (2 .. n - 2) behind w, the index just written:
// t = 0 is the sample i behind w, t = 1 the one before it.
float readLine(const float* line, int n, int w, float d) {
    const int i = static_cast<int>(d);
    const float t = d - static_cast<float>(i);
    const float xm = line[wrap(w - i + 1, n)];
    const float x0 = line[wrap(w - i, n)];
    const float x1 = line[wrap(w - i - 1, n)];
    const float x2 = line[wrap(w - i - 2, n)];
    return cubicInterpolate(xm, x0, x1, x2, t);
}

} // namespace

void Chorus::prepare(double newRate) {
    sampleRate = newRate;
    // 21 ms plus the 1.5 ms sweep must fit with the 4-point read's margin.
    lineLength = std::max(kMinLineLength, static_cast<std::int32_t>(std::ceil(0.0225 * newRate)) + 8);
    lineLeft.assign(static_cast<std::size_t>(lineLength), 0.0f);
    lineRight.assign(static_cast<std::size_t>(lineLength), 0.0f);
    writeIndex = 0;
    std::copy(std::begin(kInitialClassic), std::end(kInitialClassic), classicPhases);
    std::copy(std::begin(kInitialEnsemble), std::end(kInitialEnsemble), ensemblePhases);
    mode = 0;
    previousMode = 0;
    blend.jump(0.0f);
    mix.prepare(newRate);
}

void Chorus::reset() {
    std::fill(lineLeft.begin(), lineLeft.end(), 0.0f);
    std::fill(lineRight.begin(), lineRight.end(), 0.0f);
    writeIndex = 0;
    std::copy(std::begin(kInitialClassic), std::end(kInitialClassic), classicPhases);
    std::copy(std::begin(kInitialEnsemble), std::end(kInitialEnsemble), ensemblePhases);
}

void Chorus::process(float* left, float* right, int frames) {
    mix.begin();
    if (inactive || lineLeft.empty() || frames <= 0) return;
    if (mode != previousMode) {
        previousMode = mode;
        blend.setTarget(mode == 1 ? 1.0f : 0.0f,
                        std::max(1, static_cast<std::int32_t>(std::trunc(0.01 * sampleRate))));
    }
    const int n = lineLength;
    const float rateF = static_cast<float>(sampleRate);
    const float d1 = static_cast<float>(0.007 * sampleRate);
    const float delays[3] = {d1, static_cast<float>(0.013 * sampleRate), static_cast<float>(0.021 * sampleRate)};
    const float classicSweep = static_cast<float>(depth * 0.005 * sampleRate);
    const float ensembleSweep = static_cast<float>(0.0015 * sampleRate);
    const float classicInc = static_cast<float>(rate / sampleRate);
    constexpr float twoPi = 2.0f * std::numbers::pi_v<float>;
    float ensembleInc[3];
    for (int v = 0; v < 3; ++v) ensembleInc[v] = twoPi * kEnsembleHz[v] / rateF;
    const bool runClassic = blend.current < 1.0f || blend.moving();
    const bool runEnsemble = blend.current > 0.0f || blend.moving();
    const float lo = 2.0f, hi = static_cast<float>(n - 2);

    float* lines[2] = {lineLeft.data(), lineRight.data()};
    for (int i = 0; i < frames; ++i) {
        const float inL = left[i], inR = right[i];
        const int w = writeIndex;
        lines[0][w] = inL;
        lines[1][w] = inR;
        const float b = blend.next();

        float wetL = 0.0f, wetR = 0.0f;
        if (runClassic) {
            float sum[2] = {0.0f, 0.0f};
            for (int v = 0; v < 4; ++v) {
                const int ch = v / 2; // voices 0, 1 left; 2, 3 right
                const float d = std::clamp(d1 + classicSweep * std::sin(twoPi * classicPhases[v]), lo, hi);
                sum[ch] += readLine(lines[ch], n, w, d);
                classicPhases[v] += classicInc;
                if (classicPhases[v] >= 1.0f) classicPhases[v] -= 1.0f;
            }
            wetL += sum[0] * 0.5f * (1.0f - b);
            wetR += sum[1] * 0.5f * (1.0f - b);
        }
        if (runEnsemble) {
            float sumL = 0.0f, sumR = 0.0f;
            for (int v = 0; v < 3; ++v) {
                const float s = v < 2 ? std::sin(ensemblePhases[v]) : std::cos(ensemblePhases[v]);
                const float d = std::clamp(delays[v] + ensembleSweep * s, lo, hi);
                sumL += readLine(lines[0], n, w, d) * kEnsembleLeft[v];
                sumR += readLine(lines[1], n, w, d) * kEnsembleRight[v];
                ensemblePhases[v] += ensembleInc[v];
                if (ensemblePhases[v] >= twoPi) ensemblePhases[v] -= twoPi;
            }
            wetL += sumL / 3.0f * b;
            wetR += sumR / 3.0f * b;
        }
        const float m = mix.next();
        left[i] = (1.0f - m) * inL + m * wetL;
        right[i] = (1.0f - m) * inR + m * wetR;
        writeIndex = w + 1 == n ? 0 : w + 1;
    }
}

void Chorus::advanceSilent(int frames) {
    mix.begin();
    if (inactive || lineLeft.empty() || frames <= 0) return;
    if (mode != previousMode) {
        previousMode = mode;
        blend.setTarget(mode == 1 ? 1.0f : 0.0f,
                        std::max(1, static_cast<std::int32_t>(std::trunc(0.01 * sampleRate))));
    }
    const float rateF = static_cast<float>(sampleRate);
    const float classicInc = static_cast<float>(rate / sampleRate);
    constexpr float twoPi = 2.0f * std::numbers::pi_v<float>;
    const bool runClassic = blend.current < 1.0f || blend.moving();
    const bool runEnsemble = blend.current > 0.0f || blend.moving();
    blend.advance(frames);
    mix.advance(frames);
    // The phases side by side: each follows its own sequence of additions.
    if (runClassic) {
        float p[4] = {classicPhases[0], classicPhases[1], classicPhases[2], classicPhases[3]};
        for (int i = 0; i < frames; ++i)
            for (float& x : p) {
                x += classicInc;
                if (x >= 1.0f) x -= 1.0f;
            }
        std::copy(std::begin(p), std::end(p), classicPhases);
    }
    if (runEnsemble) {
        for (int v = 0; v < 3; ++v) advanceWrappedPhase(ensemblePhases[v], twoPi * kEnsembleHz[v] / rateF, twoPi, frames);
    }
    writeIndex = ringAdvance(writeIndex, frames, lineLength);
}

} // namespace lumo::dsp

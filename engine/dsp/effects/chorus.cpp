#include "engine/dsp/effects/chorus.h"

#include "engine/dsp/common/interpolate.h"
#include "engine/dsp/common/sine_run.h"
#include "engine/dsp/common/sse2.h"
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

// The library's double sine and cosine rounded to float (the reference).
float exactSineOf(float x) { return static_cast<float>(std::sin(static_cast<double>(x))); }
float exactCosineOf(float x) { return static_cast<float>(std::cos(static_cast<double>(x))); }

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
#if defined(LUMO_SSE2)
    // In chunks, the inputs are written ahead of the reads: fine while no read
    // reaches back to a position the chunk writes later (every read is at
    // least one sample old and at most `reach` + 2).
    float reach = lo;
    if (runClassic) reach = std::max(reach, d1 + std::fabs(classicSweep));
    if (runEnsemble) reach = std::max(reach, delays[2] + ensembleSweep);
    reach = std::min(reach, hi);
    const int chunk = reach >= lo ? std::min(kChunk, n - static_cast<int>(reach) - 4) : 0;
    if (chunk >= 4) {
        processChunks(left, right, frames, chunk, d1, delays, classicSweep, ensembleSweep, classicInc, ensembleInc,
                      runClassic, runEnsemble);
        return;
    }
#endif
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
                const float x = twoPi * classicPhases[v];
                const float d = std::clamp(d1 + classicSweep * (exactSine ? exactSineOf(x) : sineOf(x)), lo, hi);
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
                const float x = ensemblePhases[v];
                const float s = exactSine ? (v < 2 ? exactSineOf(x) : exactCosineOf(x)) : (v < 2 ? sineOf(x) : cosineOf(x));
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

#if defined(LUMO_SSE2)
// process in chunks, voice by voice: each voice's delays for the chunk first
// (its phase steps in the per-sample order), then four reads at a time. Sums
// gather in the per-sample loop's order, so every output is the same bits.
void Chorus::processChunks(float* left, float* right, int frames, int chunk, float d1, const float* delays,
                           float classicSweep, float ensembleSweep, float classicInc, const float* ensembleInc,
                           bool runClassic, bool runEnsemble) {
    const int n = lineLength;
    constexpr float twoPi = 2.0f * std::numbers::pi_v<float>;
    const float lo = 2.0f, hi = static_cast<float>(n - 2);
    float* lines[2] = {lineLeft.data(), lineRight.data()};
    alignas(16) std::int32_t written[kChunk];
    alignas(16) float b[kChunk], m[kChunk], wetL[kChunk], wetR[kChunk], sumL[kChunk], sumR[kChunk], d[kChunk];
    alignas(16) float arg[4][kChunk], sine[kChunk];
    // sine[i] = the sine (or cosine) of x[i], i < len.
    auto sines = [&](const float* x, int len, bool cosine) {
        if (exactSine) {
            for (int i = 0; i < len; ++i) sine[i] = cosine ? exactCosineOf(x[i]) : exactSineOf(x[i]);
        } else if (cosine) {
            cosineRun(x, sine, len);
        } else {
            sineRun(x, sine, len);
        }
    };
    // sums[i] += the read of `line` at delay d[i] behind written[i].
    auto readAdd = [&](const float* line, int len, float* sums, float gain, bool scaled) {
        int i = 0;
        const __m128 g = _mm_set1_ps(gain);
        for (; i + 4 <= len; i += 4) {
            __m128 y = sse2::readBehind4(line, n, _mm_load_si128(reinterpret_cast<const __m128i*>(written + i)),
                                         _mm_load_ps(d + i));
            if (scaled) y = _mm_mul_ps(y, g);
            _mm_store_ps(sums + i, _mm_add_ps(_mm_load_ps(sums + i), y));
        }
        for (; i < len; ++i) {
            const float y = readLine(line, n, written[i], d[i]);
            sums[i] += scaled ? y * gain : y;
        }
    };
    for (int start = 0; start < frames; start += chunk) {
        const int len = std::min(chunk, frames - start);
        float* outL = left + start;
        float* outR = right + start;
        for (int i = 0; i < len; ++i) {
            const int w = writeIndex;
            lines[0][w] = outL[i];
            lines[1][w] = outR[i];
            written[i] = w;
            b[i] = blend.next();
            m[i] = mix.next();
            wetL[i] = 0.0f;
            wetR[i] = 0.0f;
            writeIndex = w + 1 == n ? 0 : w + 1;
        }
        if (runClassic) {
            for (int i = 0; i < len; ++i) sumL[i] = sumR[i] = 0.0f;
            // The four phases side by side, one per lane (each its own
            // sequence of steps: p += inc, then p -= 1 where p >= 1), then
            // each voice's sines for the chunk in one run.
            const __m128 inc = _mm_set1_ps(classicInc);
            const __m128 one = _mm_set1_ps(1.0f);
            const __m128 scale = _mm_set1_ps(twoPi);
            __m128 p = _mm_loadu_ps(classicPhases);
            for (int i = 0; i < len; ++i) {
                alignas(16) float x[4];
                _mm_store_ps(x, _mm_mul_ps(scale, p));
                arg[0][i] = x[0];
                arg[1][i] = x[1];
                arg[2][i] = x[2];
                arg[3][i] = x[3];
                p = _mm_add_ps(p, inc);
                p = _mm_sub_ps(p, _mm_and_ps(_mm_cmpge_ps(p, one), one));
            }
            _mm_storeu_ps(classicPhases, p);
            for (int v = 0; v < 4; ++v) {
                sines(arg[v], len, false);
                for (int i = 0; i < len; ++i) d[i] = std::clamp(d1 + classicSweep * sine[i], lo, hi);
                // Voices 0, 1 left; 2, 3 right.
                readAdd(lines[v / 2], len, v < 2 ? sumL : sumR, 1.0f, false);
            }
            for (int i = 0; i < len; ++i) {
                wetL[i] += sumL[i] * 0.5f * (1.0f - b[i]);
                wetR[i] += sumR[i] * 0.5f * (1.0f - b[i]);
            }
        }
        if (runEnsemble) {
            for (int i = 0; i < len; ++i) sumL[i] = sumR[i] = 0.0f;
            float p[3] = {ensemblePhases[0], ensemblePhases[1], ensemblePhases[2]};
            for (int i = 0; i < len; ++i)
                for (int v = 0; v < 3; ++v) {
                    arg[v][i] = p[v];
                    p[v] += ensembleInc[v];
                    if (p[v] >= twoPi) p[v] -= twoPi;
                }
            std::copy(std::begin(p), std::end(p), ensemblePhases);
            for (int v = 0; v < 3; ++v) {
                sines(arg[v], len, v == 2);
                for (int i = 0; i < len; ++i) d[i] = std::clamp(delays[v] + ensembleSweep * sine[i], lo, hi);
                readAdd(lines[0], len, sumL, kEnsembleLeft[v], true);
                readAdd(lines[1], len, sumR, kEnsembleRight[v], true);
            }
            for (int i = 0; i < len; ++i) {
                wetL[i] += sumL[i] / 3.0f * b[i];
                wetR[i] += sumR[i] / 3.0f * b[i];
            }
        }
        for (int i = 0; i < len; ++i) {
            outL[i] = (1.0f - m[i]) * outL[i] + m[i] * wetL[i];
            outR[i] = (1.0f - m[i]) * outR[i] + m[i] * wetR[i];
        }
    }
}
#endif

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
    // Each phase follows its own sequence of additions.
    if (runClassic)
        for (float& p : classicPhases) advanceWrappedPhase(p, classicInc, 1.0f, frames);
    if (runEnsemble) {
        for (int v = 0; v < 3; ++v) advanceWrappedPhase(ensemblePhases[v], twoPi * kEnsembleHz[v] / rateF, twoPi, frames);
    }
    writeIndex = ringAdvance(writeIndex, frames, lineLength);
}

} // namespace lumo::dsp

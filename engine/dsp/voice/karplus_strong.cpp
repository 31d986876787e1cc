#include "engine/dsp/voice/karplus_strong.h"
#include "engine/dsp/voice/zero_fill.h"

#include "engine/dsp/common/clamp_finite.h"
#include "engine/dsp/common/denormal.h"
#include "engine/dsp/common/interpolate.h"
#include "engine/dsp/common/module_buffers.h"
#include "engine/dsp/common/random.h"

#include <algorithm>
#include <cmath>

namespace lumo::dsp {

namespace {

double validRate(double sampleRate) { return sampleRate >= 1000.0 && sampleRate <= 1.0e7 ? sampleRate : 44100.0; }

} // namespace

std::size_t KarplusStrong::lineLengthFor(double sampleRate) {
    return static_cast<std::size_t>(std::ceil(validRate(sampleRate) / kLowestFrequency)) + 4;
}

void KarplusStrong::prepare(double sampleRate, float* shared) {
    rate = validRate(sampleRate);
    const std::size_t length = lineLengthFor(rate);
    sizeModuleBuffer(line, length, lineHeld);
    sharedBurst = shared;
    if (shared != nullptr) {
        burst.clear();
        burst.shrink_to_fit();
    } else {
        burst.assign(length, 0.0f);
    }
    frequency = 440.0f;
    previous = 0.0f;
    writeIndex = 0;
    period = 0;
    fraction = 0.0f;
    active = false;
}

void KarplusStrong::reset() {
    std::fill(line.begin(), line.end(), 0.0f);
    writeIndex = 0;
    previous = 0.0f;
    active = false;
}

void KarplusStrong::excite(std::uint32_t& randomState, float freq, float velocity,
                           const KarplusStrongSettings& settings) {
    const int L = lineLength();
    if (L < 8) return;  // never prepared

    const float f = clampFinite(freq, kLowestFrequency, static_cast<float>(rate * 0.25));
    frequency = f;
    // The averaging filter adds half a sample, so the line holds rate / f - 0.5.
    const double d = rate / static_cast<double>(f) - 0.5;
    const int N = std::clamp(static_cast<int>(std::floor(d)), 2, L - 4);
    period = N;
    fraction = static_cast<float>(d - N);

    std::fill(line.begin(), line.end(), 0.0f);
    writeIndex = 0;
    previous = 0.0f;

    const float v = clampFinite(velocity, 0.0f, 1.0f);
    const float b = clampFinite((0.5f + 0.5f * v) * settings.brightness, 0.05f, 1.0f);

    // White burst, then a one-pole low-pass whose corner follows brightness and
    // velocity (harder plucks are brighter).
    float* c = sharedBurst != nullptr ? sharedBurst : burst.data();
    for (int i = 0; i < N; ++i) c[i] = (2.0f * xorshiftUniform(randomState) - 1.0f) * v;
    float y = 0.0f;
    for (int i = 0; i < N; ++i) {
        y = b * c[i] + (1.0f - b) * y;
        c[i] = y;
    }

    // Pick position: the burst minus (down) or plus (up) itself shifted by D
    // samples, a comb that removes the harmonics with a node at the pick point.
    const float p = clampFinite(settings.pickPosition, 0.02f, 0.5f);
    const int D = std::max(1, static_cast<int>(std::lround(static_cast<float>(N) * p)));
    const float sign = settings.pickDirection != 0 ? -1.0f : 1.0f;
    float* out = line.data();
    float peak = 0.0f;
    for (int i = 0; i < N; ++i) {
        int j = N - D + i;
        if (j >= N) j -= N;
        out[i] = c[i] - sign * c[j];
        peak = std::max(peak, std::fabs(out[i]));
    }
    if (peak > 1e-6f) {
        const float scale = v / peak;
        for (int i = 0; i < N; ++i) out[i] *= scale;
    }
    writeIndex = N;
    active = true;
}

float KarplusStrong::loopGain(float freq, float damping, float stretch) {
    const float k = 0.96f + 0.039f * clampFinite(damping, 0.0f, 1.0f);
    const float loss = std::pow(40.0f / freq, clampFinite(stretch, 0.0f, 1.0f)) * (1.0f - k);
    return clampFinite(1.0f - loss, 0.0f, 0.9999f);
}

void KarplusStrong::render(float* out, int n, const KarplusStrongSettings& settings) {
    if (n <= 0) return;
    if (!active) {
        zeroFloats(out, n);
        return;
    }
    const int L = lineLength();
    const float g = loopGain(frequency, settings.damping, settings.stretch);

    // Read point N + fraction behind the write index: the Catmull-Rom read
    // between samples i and i + 1 at t. The offset is fixed for the note, so the
    // four read indices and t are constant apart from advancing by one.
    int i0 = writeIndex + L - period;
    float t = 0.0f;
    if (fraction > 0.0f) {
        i0 -= 1;
        t = 1.0f - fraction;
    }
    i0 %= L;
    int im1 = i0 == 0 ? L - 1 : i0 - 1;
    int i1 = i0 + 1 == L ? 0 : i0 + 1;
    int i2 = i1 + 1 == L ? 0 : i1 + 1;
    int w = writeIndex;
    float prev = previous;
    float* ln = line.data();
    const float halfGain = 0.5f * g;
    for (int j = 0; j < n; ++j) {
        const float y = cubicInterpolate(ln[im1], ln[i0], ln[i1], ln[i2], t);
        out[j] = y;
        ln[w] = flushTiny((y + prev) * halfGain);
        prev = y;
        if (++w == L) w = 0;
        im1 = i0;
        i0 = i1;
        i1 = i2;
        if (++i2 == L) i2 = 0;
    }
    writeIndex = w;
    previous = prev;
}

} // namespace lumo::dsp

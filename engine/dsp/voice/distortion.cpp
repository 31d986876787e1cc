/*
 * Distorts one voice's audio in place, one channel per call, and blends the result with the dry
 * input through a per-sample ramp. One call stores the settings, and the stored mode then picks
 * the loop that runs. Each channel has its own ramp, hold phase and held sample, so running left
 * does not disturb right. Settings go in before the audio, because a channel's first call jumps to
 * the mix requested by then. Bypass returns before a sample or ramp step is touched.
 */
#include "engine/dsp/voice/distortion.h"

#include "engine/dsp/common/exp_run.h"

#include <cmath>

namespace lumo::dsp {
namespace {

// The first test fails for NaN, so NaN comes out as lo.
inline float clampSafe(float x, float lo, float hi) { return x >= lo ? (x <= hi ? x : hi) : lo; }

constexpr float kMinDrive = 0.001f;

// Waveshaper of modes 0..2; any mode without a shaper gives 0 (silence at
// full mix).
constexpr std::uint32_t kNoShaper = 0xFFFFFFFFu;

template <std::uint32_t M>
inline float shape(float u) {
    if constexpr (M == static_cast<std::uint32_t>(DistortionMode::SoftClip)) return tanhOf(u);
    else if constexpr (M == static_cast<std::uint32_t>(DistortionMode::HardClip)) return u < -1.0f ? -1.0f : (u > 1.0f ? 1.0f : u);
    else if constexpr (M == static_cast<std::uint32_t>(DistortionMode::FoldBack)) return foldBack(u);
    else return 0.0f;
}

template <std::uint32_t M>
void runShaper(float* buffer, int n, float drive, MixSmoother& s) {
    // Dividing by g afterwards keeps quiet input near its own level while peaks shrink: at drive
    // 1, g is 16 and a hard-clipped 0.5 goes to 8, then 1, then 0.0625.
    const float g = 15.0f * drive + 1.0f;
    for (int i = 0; i < n; ++i) {
        s.tick();
        const float x = buffer[i];
        buffer[i] = x + (shape<M>(g * x) / g - x) * s.current;
    }
}

void runBitCrush(float* buffer, int n, float drive, MixSmoother& s) {
    const float levels = (1.0f - drive) * 252.0f + 4.0f;
    for (int i = 0; i < n; ++i) {
        s.tick();
        const float x = buffer[i];
        buffer[i] = x + (std::round(x * levels) / levels - x) * s.current;
    }
}

} // namespace

float foldBack(float u) {
    if (u >= -1.0f && u <= 1.0f) return u;
    if (!std::isfinite(u)) return 0.0f;
    // The fold is a triangle of period 4: bring u into -1..3 by whole periods
    // (exact in double for every float), then mirror the upper half at 1.
    const double x = static_cast<double>(u);
    // For u = 2.5, v stays 2.5 and folds to -0.5. The two checks below catch a quotient that
    // rounded across a period boundary.
    double v = x - 4.0 * std::floor((x + 1.0) / 4.0);
    if (v >= 3.0) v -= 4.0;
    else if (v < -1.0) v += 4.0;
    return static_cast<float>(v <= 1.0 ? v : 2.0 - v);
}

void MixSmoother::setMix(float mix) {
    // Compared with the last request rather than current, so repeating a mix in mid-ramp does not
    // restart the ramp.
    if (mix == lastSet) return;
    lastSet = mix;
    if (rampLength > 0 && mix != current) {
        remaining = rampLength;
        step = (mix - current) / static_cast<float>(rampLength);
    } else {
        current = mix;
        step = 0.0f;
        remaining = 0;
    }
    target = mix;
}

void MixSmoother::snap() {
    current = lastSet;
    target = lastSet;
    step = 0.0f;
    remaining = 0;
}

void Distortion::setFromRows(float modeValue, float driveValue, float mixValue, float bypassValue) {
    mode = static_cast<std::uint32_t>(clampSafe(modeValue, 0.0f, 4.0f));
    drive = clampSafe(driveValue, 0.0f, 1.0f);
    mix = clampSafe(mixValue, 0.0f, 1.0f);
    for (auto& s : smoothers) s.setMix(mix);
    bypass = bypassValue > 0.5f;
}

void Distortion::reset() {
    for (auto& s : smoothers) {
        s.lastSet = mix;
        s.snap();
    }
    holdPhase[0] = holdPhase[1] = 1.0f;
    held[0] = held[1] = 0.0f;
}

void Distortion::process(float* buffer, int n, std::uint32_t channel) {
    if (channel > 1) return;
    MixSmoother& s = smoothers[channel];
    if (!s.ready) {
        s.ready = true;
        s.snap();
    }
    if (bypass || buffer == nullptr || n <= 0) return;

    if (mode == static_cast<std::uint32_t>(DistortionMode::Decimate)) {
        // Below the drive floor the decimator and its ramp stand still.
        if (!(drive >= kMinDrive)) return;
        // Drive 1 gives 1/50, a new sample every 50. Keeping the fraction of phase at each wrap
        // makes a period such as 25.5, at drive 0.5, hold on average.
        const float advance = 1.0f / (49.0f * drive + 1.0f);
        float phase = holdPhase[channel];
        float h = held[channel];
        for (int i = 0; i < n; ++i) {
            const float x = buffer[i];
            phase += advance;
            if (phase >= 1.0f) {
                phase -= std::floor(phase);
                h = x;
            }
            s.tick();
            buffer[i] = x + (h - x) * s.current;
        }
        holdPhase[channel] = phase;
        held[channel] = h;
        return;
    }

    // The samples stay dry here, but the ramp keeps counting, so a mix change is not delayed until
    // drive rises.
    if (!(drive >= kMinDrive)) {
        for (int i = 0; i < n; ++i) s.tick();
        return;
    }
    switch (mode) {
    case 0: runShaper<0>(buffer, n, drive, s); break;
    case 1: runShaper<1>(buffer, n, drive, s); break;
    case 2: runShaper<2>(buffer, n, drive, s); break;
    case 3: runBitCrush(buffer, n, drive, s); break;
    default: runShaper<kNoShaper>(buffer, n, drive, s); break;
    }
}

} // namespace lumo::dsp

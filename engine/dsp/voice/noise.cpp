/*
 * Renders the voice's noise in blocks. renderNoise works out one gain from the noise level and the
 * pick burst, has renderColouredNoise fill the scratch buffer, and adds that buffer to both sides.
 * Filter memory and generator live in NoiseState and carry over between blocks, while PickNoise
 * holds the burst's progress, which start rewinds at a note.
 */
#include "engine/dsp/voice/noise.h"

#include "engine/dsp/common/clamp_finite.h"
#include "engine/dsp/common/denormal.h"
#include "engine/dsp/common/random.h"

#include <algorithm>
#include <cmath>

namespace lumo::dsp {

namespace {

constexpr double kTwoPi = 6.283185307179586;

enum class NoiseMode { LowPass, HighPass, BandPass };

template <NoiseMode Mode>
void colouredNoise(NoiseState& st, float* out, int n, float a) {
    float y1 = st.low, y2 = st.band;
    std::uint32_t x32 = st.random;
    for (int i = 0; i < n; ++i) {
        const float x = 2.0f * xorshiftUniform(x32) - 1.0f;
        y1 = flushTiny(y1 + (x - y1) * a);
        if constexpr (Mode == NoiseMode::LowPass) {
            out[i] = y1;
        } else if constexpr (Mode == NoiseMode::HighPass) {
            out[i] = x - y1;
        } else {
            // Only band-pass moves y2; the other modes write it back unchanged.
            y2 = flushTiny(y2 + (y1 - y2) * a);
            out[i] = y1 - y2;
        }
    }
    st.low = y1;
    st.band = y2;
    st.random = x32;
}

} // namespace

void PickNoise::start(double rate) {
    pickRising = true;
    pickLevel = 0.0f;
    // The bounds keep the conversion to a 32-bit integer in range.
    const double ramp = clampFinite(rate * 0.001, 1.0, 1.0e6);
    pickRampSamples = std::max(static_cast<std::int32_t>(ramp), 1);
}

void renderColouredNoise(NoiseState& state, float* out, int n, float cutoff, double rate,
                         std::uint32_t mode) {
    if (n <= 0) return;
    const double fc = clampFinite(static_cast<double>(cutoff), 20.0, 20000.0);
    const double dt = 1.0 / rate;
    // a lies in (0, 1) for any positive rate; a rate that is not gives white noise.
    const auto a = dt > 0.0 && std::isfinite(dt) ? static_cast<float>(dt / (1.0 / (kTwoPi * fc) + dt)) : 1.0f;
    switch (mode) {
    case 0: colouredNoise<NoiseMode::LowPass>(state, out, n, a); break;
    case 1: colouredNoise<NoiseMode::HighPass>(state, out, n, a); break;
    default: colouredNoise<NoiseMode::BandPass>(state, out, n, a); break;
    }
}

void renderNoise(NoiseState& state, PickNoise& pick, float* outLeft, float* outRight,
                 float* scratch, int n, const NoiseSettings& s, double rate) {
    if (n <= 0) return;
    const float level = clampFinite(s.level, 0.0f, 1.0f);
    const float attack = clampFinite(s.pickAttack, 0.0f, 1.0f);
    // On this return the pick ramp stands still as well.
    if (level <= 0.0001f && pick.pickLevel < 1e-5f && attack <= 0.0001f) return;

    const auto mode = static_cast<std::uint32_t>(std::lround(clampFinite(s.filterMode, 0.0f, 2.0f)));

    // Pick level, once per block: a ramp over the first millisecond, then an
    // exponential decay with tau = pick_attack x 500 ms.
    if (pick.pickRising) {
        const std::int32_t r0 = pick.pickRampSamples;
        pick.pickRampSamples = r0 - n;
        // The step is the block's share of r0 + n. With 48 samples left and blocks of 16, the
        // level goes 0.25, 0.58, then 1, where the countdown reaches 0.
        pick.pickLevel = std::min(static_cast<float>(n) / static_cast<float>(r0 + n) + pick.pickLevel, 1.0f);
        if (pick.pickRampSamples <= 0) {
            pick.pickLevel = 1.0f;
            pick.pickRising = false;
        }
    } else if (pick.pickLevel > 1e-5f && attack > 0.0001f) {
        // tau is in samples: an attack of 0.1 at 48 kHz gives 2400, so a block of 240 multiplies
        // the level by exp(-0.1), about 0.905.
        const double tau = std::max(static_cast<double>(attack) * 500.0, 1.0) * 0.001 * rate;
        pick.pickLevel = static_cast<float>(std::exp(-n / tau)) * pick.pickLevel;
    } else {
        // An exact zero lets the early return above apply once level and attack are negligible
        // too.
        pick.pickLevel = 0.0f;
    }

    renderColouredNoise(state, scratch, n, s.cutoff, rate, mode);
    const float g = attack * pick.pickLevel + level;
    for (int i = 0; i < n; ++i) {
        outLeft[i] += g * scratch[i];
        outRight[i] += g * scratch[i];
    }
}

} // namespace lumo::dsp

/*
 * Sweeps a short delay on two channels and averages it with the dry signal in place. For each
 * sample, process takes the sweep value from phase, fetches the delayed sample through read, then
 * stores input plus feedback at writeIndex, which both channels share and which moves once per
 * frame. prepare has to run first, since it sizes the lines; while they are empty, process and
 * advanceSilent return at once.
 */
#include "engine/dsp/effects/flanger.h"

#include "engine/dsp/common/denormal.h"
#include "engine/dsp/effects/silent_advance.h"
#include "engine/dsp/effects/drift_lfo.h"
#include "engine/dsp/common/interpolate.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace lumo::dsp {

// The qualified name reaches the free function; unqualified, the call would find this member and
// recurse.
float Flanger::driftLfo(float x, std::uint32_t isOrganic) { return lumo::dsp::driftLfo(x, isOrganic != 0); }

float Flanger::read(const float* line, std::int32_t n, std::int32_t w, float d) {
    const double p = static_cast<double>(w) - static_cast<double>(d);
    const double fl = std::floor(p);
    const auto t = static_cast<float>(p - fl);
    std::int32_t i = static_cast<std::int32_t>(fl);
    // With n = 1415, w = 1 and d = 3.5, p is -2.5, so i goes from -3 to 1412 and t is 0.5.
    if (i < 0) i += n;
    const std::int32_t i1 = i + 1 == n ? 0 : i + 1;
    // Between delays 1 and 2 the cubic's fourth point would be line[w], which process has not yet
    // overwritten when it fetches the swept tap.
    if (d < 2.0f) return line[i] + (line[i1] - line[i]) * t;
    const std::int32_t im = i == 0 ? n - 1 : i - 1;
    const std::int32_t i2 = i1 + 1 == n ? 0 : i1 + 1;
    return cubicInterpolate(line[im], line[i], line[i1], line[i2], t);
}

void Flanger::prepare(double newRate) {
    sampleRate = newRate;
    // The 4 extra cells keep n - 2 at 2 or more, so the clamps in process have a valid range;
    // 44100 Hz gives 1415 cells.
    lineLength = 4 + static_cast<std::int32_t>(std::trunc(0.032 * newRate));
    lineLeft.assign(static_cast<std::size_t>(lineLength), 0.0f);
    lineRight.assign(static_cast<std::size_t>(lineLength), 0.0f);
    writeIndex = 0;
    phase = 0.0f;
}

void Flanger::reset() {
    std::fill(lineLeft.begin(), lineLeft.end(), 0.0f);
    std::fill(lineRight.begin(), lineRight.end(), 0.0f);
    writeIndex = 0;
    phase = 0.0f;
}

void Flanger::process(float* left, float* right, int frames) {
    if (inactive || frames <= 0 || mix < 0.0001f || lineLeft.empty()) return;
    constexpr float twoPi = 2.0f * std::numbers::pi_v<float>;
    const std::int32_t n = lineLength;
    const float increment = static_cast<float>(rate * 2.0 * std::numbers::pi / sampleRate);
    const float c = static_cast<float>(manual * 0.001 * sampleRate);
    const float offset = spread * std::numbers::pi_v<float>;
    // The limit c - 1 keeps centre - sweep at one sample or more: 1.5 ms at 44100 Hz is c = 66.15,
    // and depth 1 then sweeps by 65.15.
    const float sweep = std::max(0.0f, std::min(c - 1.0f, c * depth));
    const float hi = static_cast<float>(n - 2);
    const float centre = std::clamp(c, 1.0f, hi);
    const bool isOrganic = organic != 0;
    float* lines[2] = {lineLeft.data(), lineRight.data()};
    float* io[2] = {left, right};
    for (int s = 0; s < frames; ++s) {
        const float lfo[2] = {lumo::dsp::driftLfo(phase, isOrganic), lumo::dsp::driftLfo(phase + offset, isOrganic)};
        phase += increment;
        if (phase >= twoPi) phase -= twoPi;
        for (int ch = 0; ch < 2; ++ch) {
            float* line = lines[ch];
            const float x = io[ch][s];
            const float d = std::clamp(centre + sweep * lfo[ch], 1.0f, hi);
            const float delayed = read(line, n, writeIndex, d);
            line[writeIndex] = flushTiny(x + feedback * delayed);
            const float reference = throughZero ? read(line, n, writeIndex, centre) : x;
            io[ch][s] = reference + ((reference + delayed) * 0.5f - reference) * mix;
        }
        writeIndex = writeIndex + 1 == n ? 0 : writeIndex + 1;
    }
}

void Flanger::advanceSilent(int frames) {
    if (inactive || frames <= 0 || mix < 0.0001f || lineLeft.empty()) return;
    advanceWrappedPhase(phase, static_cast<float>(rate * 2.0 * std::numbers::pi / sampleRate),
                        2.0f * std::numbers::pi_v<float>, frames);
    writeIndex = ringAdvance(writeIndex, frames, lineLength);
}

} // namespace lumo::dsp

#include "editor/spectrum/spectrum_analysis.h"

#include <algorithm>
#include <cmath>

#include "engine/dsp/views/spectrum.h"
#include "plugin/core/live_engine.h"

namespace lumo::editor {
namespace {

constexpr double kFallbackRate = 48000.0;
// Goertzel magnitude of a full-scale sine on a band: 2,048 / 2 times the
// Hann window's mean of 0.5.
constexpr float kFullScale = 512.0f;

} // namespace

static_assert(SpectrumAnalysis::kInputSize == lumo::instrument::ScopeCapture::kSize);

SpectrumAnalysis::SpectrumAnalysis() {
    lumo::dsp::logFrequencies(20.0f, 20000.0f, kBands, frequencies.data());
    levels.fill(kFloorDb);
}

void SpectrumAnalysis::update(lumo::instrument::ScopeCapture& capture, double sampleRate) {
    if (!capture.take(input.data())) return;
    analyse(sampleRate);
}

void SpectrumAnalysis::analyse(double sampleRate) {
    const double rate = sampleRate > 0.0 && std::isfinite(sampleRate) ? sampleRate : kFallbackRate;
    std::array<float, kBands> magnitudes{};
    lumo::dsp::magnitudeSpectrum(input.data(), static_cast<std::int32_t>(kInputSize), rate, frequencies.data(),
                                 static_cast<std::int32_t>(kBands), magnitudes.data(), false);
    active = false;
    for (std::uint32_t i = 0; i < kBands; ++i) {
        const float x = magnitudes[i] / kFullScale;
        // A non-finite block (a broken voice) reads as silence, not as a NaN
        // that would stick in the levels.
        float level = x > 0.000001f && std::isfinite(x) ? 20.0f * std::log10(x) : kFloorDb;
        level = std::max(level, kFloorDb);
        if (level > levels[i])
            levels[i] = level;
        else
            levels[i] += (level - levels[i]) * 0.25f;
        active = active || levels[i] > kActiveDb;
    }
}

} // namespace lumo::editor

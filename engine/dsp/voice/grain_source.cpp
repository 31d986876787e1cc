#include "engine/dsp/voice/grain_source.h"

#include "engine/dsp/voice/grain_engine.h"

#include <algorithm>
#include <cmath>

namespace lumo::dsp {

void renderGrainSource(const Wavetable& table, double rate, float* out) {
    const std::int32_t level = Wavetable::mipLevelFor(kGrainSourcePitch, static_cast<float>(rate));
    const double period = rate / static_cast<double>(kGrainSourcePitch);  // samples per cycle
    for (std::int32_t i = 0; i < kGrainSourceLength; ++i) {
        const double c = static_cast<double>(i) / period;
        const auto position = static_cast<float>(i) / static_cast<float>(kGrainSourceLength);
        out[i] = table.read(level, position, static_cast<float>(c - std::floor(c)));
    }
}

void WavetableGrainSource::build(const Wavetable& table, double sampleRate) {
    if (!(sampleRate > 0.0 && std::isfinite(sampleRate))) {
        clear();
        return;
    }
    samples.resize(static_cast<std::size_t>(kGrainSourceLength));
    renderGrainSource(table, sampleRate, samples.data());
    rate = sampleRate;
}

void WavetableGrainSource::clear() {
    samples.clear();
    rate = 0.0;
}

std::optional<GrainSourceView> sampleGrainSource(const SampleBuffer* sample) {
    if (!sample) return std::nullopt;
    if (!(sample->sampleRate > 0.0 && std::isfinite(sample->sampleRate))) return std::nullopt;
    const std::size_t stored = std::min(sample->left.size(), sample->right.size());
    const auto declared = static_cast<std::size_t>(std::max<std::int32_t>(sample->length, 0));
    const std::size_t frames = std::min(declared, stored);
    if (frames == 0) return std::nullopt;
    return GrainSourceView{sample->left.data(), sample->right.data(), static_cast<std::int32_t>(frames),
                           sample->sampleRate};
}

GrainSourceView chooseGrainSource(float granSource, const SampleBuffer* sample,
                                  const WavetableGrainSource& rendering) {
    if (std::round(granSource) == 1.0f) {
        if (auto view = sampleGrainSource(sample)) return *view;
    }
    const float* data = rendering.samples.empty() ? nullptr : rendering.samples.data();
    return GrainSourceView{data, data, static_cast<std::int32_t>(rendering.samples.size()),
                           rendering.rate};
}

} // namespace lumo::dsp
